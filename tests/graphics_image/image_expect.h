// Comparing decoded pictures: the first differing pixel is named.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include "graphics/image/image.h"

namespace talven::test {

// Every pixel of `image` against `expected(x, y)`, each channel within `tolerance`.
inline ::testing::AssertionResult PixelsMatch(const Image& image, int width, int height,
                                              const std::function<uint32_t(int, int)>& expected,
                                              int tolerance = 0) {
  // The size comes first because the indexing below relies on it. A wrong size fails with both
  // sizes in the message and never calls `expected`.
  if (image.width != width || image.height != height) {
    return ::testing::AssertionFailure() << "size " << image.width << "x" << image.height
                                         << ", expected " << width << "x" << height;
  }
  // One factor is widened to size_t so that the product can't overflow int. A buffer of any other
  // length would be read out of bounds or out of step below.
  if (image.pixels.size() != static_cast<size_t>(width) * height) {
    return ::testing::AssertionFailure() << "pixel buffer of " << image.pixels.size();
  }
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t got = image.pixels[static_cast<size_t>(y) * width + x];
      const uint32_t want = expected(x, y);
      // Channels are compared apart so that `tolerance` can't carry between them: 0x0100 and
      // 0x00FF differ by 1 as numbers, but by 1 and 255 as channels.
      for (int shift = 0; shift < 32; shift += 8) {
        const int a = static_cast<int>((got >> shift) & 0xFF);
        const int b = static_cast<int>((want >> shift) & 0xFF);
        if (std::abs(a - b) > tolerance) {
          char text[96];
          std::snprintf(text, sizeof text, "pixel (%d, %d) is %08X, expected %08X", x, y, got,
                        want);
          return ::testing::AssertionFailure() << text;
        }
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// What normalisation makes of an expected pixel.
inline uint32_t Normalised(uint32_t pixel) {
  // Only alpha 0 collapses to the one transparent value; a pixel with alpha 1 keeps its colour.
  return (pixel >> 24) == 0 ? kTransparentPixel : pixel;
}

}  // namespace talven::test
