// The scaled copies that weigh several source pixels per output pixel: bicubic (method 31, taps
// -1..2) and the windowed sinc (method 51, taps -2..2). Both read the whole-pixel rectangle W x H
// at (x1, y1); output column i samples source position ((floor(i * 65536 / w') * W) >> 8) in
// 1/256 pixel from x1 (rows likewise). Taps outside the source image are skipped and the rest
// normalised by the sum of their weights; an output column or row whose base pixel lies outside
// the image is 0.
#pragma once

#include <cstdint>

#include "graphics/commands/layer_effects.h"

namespace talven {

enum class ScaleFilter : uint8_t { kBicubic, kWindowedSinc };

void ScaleFiltered(ScaleFilter filter, const PixelView& src, const LayerRect& rect,
                   const MutablePixelView& out);

}  // namespace talven
