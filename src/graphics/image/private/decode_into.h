// The decoders that can write a picture straight into memory the caller owns.
#pragma once

#include <cstdint>
#include <span>

#include "graphics/image/image.h"

namespace talven {

// Decodes into `store` when it is given, else into image->pixels. With `normalise` every pixel
// whose alpha is 0 becomes kTransparentPixel, row by row while the row is still in the cache.
int DecodePngInto(std::span<const uint8_t> file, Image* image, PixelStore* store, bool normalise);

// Decodes a JPEG file into `store` (opaque pixels; nothing to normalise).
int DecodeJpegInto(std::span<const uint8_t> file, Image* image, PixelStore& store);

// The transparent pixel rule on one run of pixels.
inline void NormaliseRow(uint32_t* pixels, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (pixels[i] < 0x01000000u) pixels[i] = kTransparentPixel;
  }
}

}  // namespace talven
