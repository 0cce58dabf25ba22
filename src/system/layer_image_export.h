// Layer images as files: an uncompressed 24-bit bottom-up BMP (alpha dropped), an 8-bit RGBA PNG
// or a baseline JPEG, named with the format's extension.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "system/os_commands.h"

namespace talven {

enum class ImageFileFormat : uint8_t { kBmp, kPng, kJpeg };

// `path` with ".bmp", ".png" or ".jpg" appended unless it already ends in it (the path is in the
// lowered form of the file commands, so the test is exact).
std::string ImageFileName(std::string_view path, ImageFileFormat format);

// The default and the range of the quality argument: the PNG compression level 5 in 0..9, the
// JPEG quality 90 in 1..100.
int ImageQuality(ImageFileFormat format, bool given, int64_t value);

// The file's bytes; false when the image is empty or the encoder failed.
bool EncodeLayerImage(const LayerPixels& layer, ImageFileFormat format, int quality,
                      std::vector<uint8_t>* out);

// The 54-byte-header BMP alone.
std::vector<uint8_t> EncodeBmp(const LayerPixels& layer);

}  // namespace talven
