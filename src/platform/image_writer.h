// Writes a screen (32-bit B, G, R, A rows, the layer model's format) as a PNG file (libpng). Used
// by
// `--screenshot`; the alpha channel is written as it is.
#pragma once

#include <filesystem>
#include <string>

#include "base/pixel_view.h"

namespace talven {

// Returns true on success; on failure `error` (if not null) says why.
bool WritePngFile(const std::filesystem::path& path, const PixelView& image, std::string* error);

}  // namespace talven
