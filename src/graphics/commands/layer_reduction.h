// The reducing scaled copies: several samples of the whole-pixel rectangle W x H at (x1, y1)
// averaged into each output pixel, all four bytes alike.
//   kBilinearFour  four bilinear samples at X_k = (floor(k * 65536 / (2w')) * W) >> 8 in 1/256
//                  pixel for k = 2i, 2i + 1 (rows likewise), summed >> 2; the last output column
//                  and the last two output rows are left as they are;
//   kPointEight    columns floor(k * W / (4w')) for k = 4i, 4i + 2 and rows floor(r * H / (4h'))
//                  for r = 4j .. 4j + 3, summed >> 3; the last row averages its first sample row;
//   kPointFour     columns floor(k * W / (2w')) for k = 2i, 2i + 1 and rows likewise, summed >> 2
//                  (or averaged in a rounded chain, as the vector pixel operations do); the last
//                  row averages its first sample row.
// Nothing is written when the new size exceeds the rectangle. An output column whose first
// sample column lies outside the source picture is 0, and likewise a row; any other sample that
// falls outside the picture counts as 0.
#pragma once

#include <cstdint>

#include "core/worker_set.h"
#include "graphics/commands/layer_effects.h"

namespace talven {

enum class Reduction : uint8_t { kBilinearFour, kPointEight, kPointFour };

void ScaleReduced(Reduction kind, const PixelView& src, const LayerRect& rect,
                  const MutablePixelView& out, bool rounded_chain);

// The box reduction on the workers: factor n = W / w'; each output pixel is the per-byte average
// of an n x n block (the box halving for n = 2, a copy for n = 1), pixels outside the picture
// counting as 0 (a rectangle reaching outside is reduced on the calling thread). Rows whose block
// would reach below the rectangle, and every pixel when n is 0, are left as they are.
void ReduceByWholeFactor(WorkerSet& workers, const LayerRecord& src, const LayerRect& rect,
                         const MutablePixelView& out);

}  // namespace talven
