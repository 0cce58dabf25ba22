// The pixel work of the layer effects: colour filters over a rectangle, fills, flips, pastes,
// trimming and canvas margins. Every function reads 32-bit B, G, R, A pixels of a record and
// writes into a buffer it is given; none allocates, none reports. The images passed in have
// packed rows (stride: width x 4 bytes), as a layer's pixels and the effects' buffers do.
#pragma once

#include <cstdint>

#include "base/pixel_view.h"
#include "graphics/layers/layer_record.h"

namespace talven {

// A layer's pixels as an image the effects read or write (its rows are packed).
inline MutablePixelView ImageOf(LayerRecord& r) {
  return MutablePixelView::Packed(r.pixels.data(), r.width, r.height);
}

// The colour filters that work pixel by pixel on B, G, R (alpha stays): the output is the
// rectangle's size and pixel (i, j) is computed from source pixel (x1 + i, y1 + j).
enum class ColourFilter : uint8_t {
  kSaturation,     // V 0-256, 128 unchanged, 0 grey
  kColourBalance,  // V = 0xRRGGBB, 0x80 per channel unchanged
  kSepia,
  kBrightness,  // V 0-256, 128 unchanged
  kInvert,
};
void ApplyColourFilter(ColourFilter filter, const PixelView& src, const LayerRect& rect,
                       int64_t value, const MutablePixelView& out);

// Threshold on a copy of the whole image (`out` has the source's size): inside the rectangle,
// B, G and R become 255 where B + G + R >= 3 V, else 0.
void ApplyThreshold(const PixelView& src, const LayerRect& rect, int64_t value,
                    const MutablePixelView& out);

// Mirror images into a rectangle-sized output: horizontal (column x - x1 takes source column
// width - 1 - x) or vertical (row k takes source row y2 - y1 - k, columns x1..x2).
void FlipHorizontal(const PixelView& src, const LayerRect& rect, const MutablePixelView& out);
void FlipVertical(const PixelView& src, const LayerRect& rect, const MutablePixelView& out);

// The fills on a copy of the whole image: the colour V with alpha 255, the alpha V, or the
// 32-bit value V, inside the rectangle.
enum class FillKind : uint8_t { kColour, kAlpha, kValue };
void ApplyFill(FillKind kind, const PixelView& src, const LayerRect& rect, int64_t value,
               const MutablePixelView& out);

// Copies the rectangle into a rectangle-sized output.
void CopyRectangle(const PixelView& src, const LayerRect& rect, const MutablePixelView& out);

// The pastes of `src` at (x, y) in `dst`, clipped to `dst`.
enum class PasteKind : uint8_t { kOver, kFadedOver, kDifferenceMask, kEqualityMask };
void Paste(PasteKind kind, const PixelView& src, int src_opacity, const MutablePixelView& dst,
           int dst_opacity, int64_t x, int64_t y);
// Cross-fade: out pixel (x + i, y + j) = a + (((b - a) * weight) >> 8) with a the source pixel
// (i, j) and b the first destination's pixel (i, j); clipped to every image.
void CrossFade(const PixelView& src, const PixelView& first, const MutablePixelView& out,
               int weight, int64_t x, int64_t y);

// The smallest box holding every pixel with alpha above 0; false when there is none.
bool OpaqueBox(const PixelView& src, LayerRect* box);

// Places `src` at (left, top) in `out`, which is first filled with 0x00808080; clipped.
void PlaceOnCanvas(const PixelView& src, int64_t left, int64_t top, const MutablePixelView& out);

}  // namespace talven

namespace talven {

struct EngineRandom;

// Mosaic over the rectangle into a rectangle-sized output: blocks of n = max(V, 1) pixels whose
// edges fall on the rectangle's centre column and row, each filled with its average B, G, R.
void Mosaic(const PixelView& src, const LayerRect& rect, int64_t value,
            const MutablePixelView& out);

// Box blur of radius max(V, 1), horizontal then vertical, windows clipped to the rectangle; the
// alpha bytes are averaged too when `with_alpha`. The output is the rectangle's size.
void Blur(const PixelView& src, const LayerRect& rect, int64_t value, bool with_alpha,
          const MutablePixelView& out);

// Waves of amplitude V and phase P (degrees) into a rectangle-sized output: horizontal shifts
// column reads by V sin(y + P), vertical shifts row reads by V cos(x + P), both does both.
void Wave(bool horizontal, bool vertical, const PixelView& src, const LayerRect& rect,
          int64_t amplitude, int64_t phase, const MutablePixelView& out);

// Swirl of the rectangle by V / 10 degrees at its centre, fading to nothing at its corners.
void Swirl(const PixelView& src, const LayerRect& rect, int64_t value, const MutablePixelView& out);

// Rotation of the whole picture about its centre (width / 2, height / 2) by `degrees` (0-359;
// clockwise on screen) into an output of the same size, by nearest neighbour in 16.16 steps;
// 0 copies, 180 reverses the pixels, 90 and 270 are exact quarter turns. Output pixels that no
// source pixel maps to become 0 when `clear_uncovered`, else they keep what `out` held.
void Rotate(const PixelView& src, int64_t degrees, bool clear_uncovered,
            const MutablePixelView& out);

// Scatter on a copy of the whole image (`out` holds the copy): floor(V / 2) passes of random
// permutations of the colours inside 2 x 2 blocks, drawn from the engine's generator.
void Scatter(int64_t value, EngineRandom& random, const MutablePixelView& out);

}  // namespace talven
