// Image files from the layer model's pixels (32-bit B, G, R, A rows): the PNG of `--screenshot`,
// and the PNG and JPEG encoders of the layer image export (the file is written by the caller).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/pixel_view.h"

namespace talven {

// Returns true on success; on failure `error` (if not null) says why.
// The alpha channel is written as it is.
bool WritePngFile(const std::filesystem::path& path, const PixelView& image, std::string* error);

// 8-bit RGBA, no interlace, every row filter tried, zlib level `level` (clamped to 0..9).
// False (and `out` empty) for an empty image or a libpng failure.
bool EncodePng(const PixelView& image, int level, std::vector<uint8_t>* out);

// A baseline JPEG of the colour channels at `quality` (clamped to 1..100), alpha dropped.
bool EncodeJpeg(const PixelView& image, int quality, std::vector<uint8_t>* out);

}  // namespace talven
