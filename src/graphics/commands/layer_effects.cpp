/*
 * Pixel effects for layers held as four bytes per pixel, in B, G, R, alpha order. The routines
 * allocate nothing: the caller supplies an output view, and its size often decides how much is
 * processed. Two conventions exist side by side. Filters, flips and the rectangle copy write a
 * rectangle-sized result starting at the output's origin, while threshold and fill write a
 * full-size image and change just the rectangle inside it. Pasting, cross-fading and canvas
 * placement instead take an offset, which may be negative, and share one clipping step before
 * touching pixels.
 */
#include "graphics/commands/layer_effects.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "graphics/blend/blend_kernels.h"

namespace talven {
namespace {

uint8_t Clamp255(int64_t v) {
  return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255));
}

// Saturation of one pixel's B, G, R (V >= 128 raises it, limited so no channel leaves 0..255).
void Saturate(uint8_t* p, int64_t value) {
  const int64_t g = (int64_t{p[0]} + p[1] + p[2]) / 3;
  // Below 128 each channel moves toward the mean g by (128 - value)/128 of its distance, so 0
  // gives plain grey. g is computed beforehand because the loop overwrites the channels it came
  // from.
  if (value < 128) {
    for (int c = 0; c < 3; ++c) p[c] = Clamp255(p[c] + (((g - p[c]) * (128 - value)) >> 7));
    return;
  }
  int64_t f = value - 128;
  // This pass only lowers f, and the write waits until all channels have been checked, so one
  // shared factor keeps the channels' proportions. For B, G, R = 230, 150, 100 and value 255, g is
  // 160 and f starts at 127; B would reach 299, so f drops to 25 * 128 / 70 = 45, and the result
  // is 254, 146, 78.
  for (int c = 0; c < 3; ++c) {
    const int64_t d = int64_t{p[c]} - g;
    if (d == 0) continue;
    const int64_t next = p[c] + ((d * f) >> 7);
    if (next > 255) f = std::min(f, ((255 - p[c]) * 128) / d);
    if (next < 0) f = std::min(f, (-int64_t{p[c]} * 128) / d);
  }
  for (int c = 0; c < 3; ++c) p[c] = Clamp255(p[c] + (((int64_t{p[c]} - g) * f) >> 7));
}

struct BalanceTables {
  std::array<std::array<uint8_t, 256>, 3> t{};  // B, G, R
};

// Builds one lookup table per channel from a packed value, where 128 in a byte leaves that channel
// alone. Lower bytes scale toward 0 and higher ones toward 255: an input of 200 becomes 100 at 64
// and 227 at 192.
BalanceTables MakeBalance(int64_t value) {
  BalanceTables out;
  for (int c = 0; c < 3; ++c) {
    const int64_t v = (value >> (8 * c)) & 0xFF;  // B from the low byte, then G, then R
    for (int64_t x = 0; x < 256; ++x) {
      int64_t y = x;
      if (v < 128) y = x - ((x * (128 - v)) >> 7);
      if (v > 128) y = x + (((255 - x) * (v - 128)) >> 7);
      out.t[static_cast<size_t>(c)][static_cast<size_t>(x)] = Clamp255(y);
    }
  }
  return out;
}

void Sepia(uint8_t* p) {
  // The weights add up to 1024, so y is the weighted brightness times 2^20, and the offsets below
  // are on that same scale. A grey of 128 becomes B 83, G 127, R 145.
  const int64_t y = (117 * int64_t{p[0]} + 601 * int64_t{p[1]} + 306 * int64_t{p[2]}) * 1024;
  p[0] = Clamp255(std::max<int64_t>(0, (y - 46347025) / (int64_t{1} << 20)));
  p[1] = Clamp255(std::max<int64_t>(0, (y - 287585) / (int64_t{1} << 20)));
  p[2] = Clamp255(std::min<int64_t>(255, (y + 18748416) >> 20));
}

}  // namespace

void ApplyColourFilter(ColourFilter filter, const PixelView& src, const LayerRect& rect,
                       int64_t value, const MutablePixelView& out) {
  // The tables are built once per call, since they depend on value alone and not on the pixel.
  const BalanceTables balance =
      filter == ColourFilter::kColourBalance ? MakeBalance(value) : BalanceTables{};
  const int64_t d = value - 128;
  for (int32_t j = 0; j < out.height_px; ++j) {
    // The row is copied first and then edited in place, which carries alpha over unchanged. Only
    // the rectangle's top-left corner is read; the extent comes from out.
    std::memcpy(out.Row(j), src.At(rect.x1, rect.y1 + j), static_cast<size_t>(out.width_px) * 4);
    uint8_t* p = out.Row(j);
    for (int32_t i = 0; i < out.width_px; ++i, p += 4) {
      switch (filter) {
        case ColourFilter::kSaturation:
          Saturate(p, value);
          break;
        case ColourFilter::kColourBalance:
          for (int c = 0; c < 3; ++c) p[c] = balance.t[static_cast<size_t>(c)][p[c]];
          break;
        case ColourFilter::kSepia:
          Sepia(p);
          break;
        case ColourFilter::kBrightness:
          for (int c = 0; c < 3; ++c) p[c] = Clamp255(p[c] + d);
          break;
        case ColourFilter::kInvert:
          for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(255 - p[c]);
          break;
      }
    }
  }
}

void ApplyThreshold(const PixelView& src, const LayerRect& rect, int64_t value,
                    const MutablePixelView& out) {
  // The whole image is copied so that pixels outside the rectangle survive, which requires out to
  // have the same dimensions as src. When both share one buffer the copy is skipped.
  if (out.pixels != src.pixels) {
    std::memcpy(out.pixels, src.pixels, static_cast<size_t>(src.width_px) * src.height_px * 4);
  }
  // x2 and y2 are inclusive, and the rectangle must already lie within the image because nothing
  // is clipped here.
  for (int64_t y = rect.y1; y <= rect.y2; ++y) {
    for (int64_t x = rect.x1; x <= rect.x2; ++x) {
      uint8_t* p = out.At(x, y);
      // Comparing the sum with 3 * value avoids rounding a mean: at value 128 a sum of 384 turns
      // white and 383 black.
      const uint8_t v = int64_t{p[0]} + p[1] + p[2] >= 3 * value ? 255 : 0;
      p[0] = p[1] = p[2] = v;
    }
  }
}

void FlipHorizontal(const PixelView& src, const LayerRect& rect, const MutablePixelView& out) {
  for (int32_t j = 0; j < out.height_px; ++j) {
    for (int32_t i = 0; i < out.width_px; ++i) {
      // The mirror axis is the centre of the whole source, not of the rectangle: with width 100
      // and x1 = 10, output column 0 reads column 89. Source and output must not overlap, or
      // pixels would be overwritten before being read.
      std::memcpy(out.At(i, j), src.At(src.width_px - 1 - (rect.x1 + i), rect.y1 + j), 4);
    }
  }
}

void FlipVertical(const PixelView& src, const LayerRect& rect, const MutablePixelView& out) {
  for (int32_t k = 0; k < out.height_px; ++k) {
    std::memcpy(out.Row(k), src.At(rect.x1, rect.y2 - rect.y1 - k),
                static_cast<size_t>(out.width_px) * 4);
  }
}

void ApplyFill(FillKind kind, const PixelView& src, const LayerRect& rect, int64_t value,
               const MutablePixelView& out) {
  if (out.pixels != src.pixels) {
    std::memcpy(out.pixels, src.pixels, static_cast<size_t>(src.width_px) * src.height_px * 4);
  }
  // A colour fill drops the top byte of value and forces alpha to 255, so 0x123456 is stored as
  // 0xFF123456. Other kinds keep all 32 bits, though an alpha fill ignores this word and writes
  // just the low byte of value to p[3].
  const uint32_t word = kind == FillKind::kColour
                            ? (static_cast<uint32_t>(value) & 0xFFFFFFu) | 0xFF000000u
                            : static_cast<uint32_t>(value);
  for (int64_t y = rect.y1; y <= rect.y2; ++y) {
    for (int64_t x = rect.x1; x <= rect.x2; ++x) {
      uint8_t* p = out.At(x, y);
      if (kind == FillKind::kAlpha) {
        p[3] = static_cast<uint8_t>(value);
      } else {
        std::memcpy(p, &word, 4);
      }
    }
  }
}

void CopyRectangle(const PixelView& src, const LayerRect& rect, const MutablePixelView& out) {
  for (int32_t j = 0; j < out.height_px; ++j) {
    std::memcpy(out.Row(j), src.At(rect.x1, rect.y1 + j), static_cast<size_t>(out.width_px) * 4);
  }
}

namespace {

// The part of a `w` x `h` image placed at (x, y) that lies inside a `dw` x `dh` image: source
// and destination starts and the extent; false when nothing overlaps.
struct Overlap {
  int64_t sx = 0, sy = 0, dx = 0, dy = 0, w = 0, h = 0;
};
// A negative offset skips that many source pixels: w = 100, x = -30, dw = 50 gives sx = 30, dx = 0
// and a width of min(70, 50) = 50. On false the extent may be zero or negative, so callers must
// return without using it.
bool Clip(int64_t w, int64_t h, int64_t x, int64_t y, int64_t dw, int64_t dh, Overlap* o) {
  o->sx = x < 0 ? -x : 0;
  o->sy = y < 0 ? -y : 0;
  o->dx = x < 0 ? 0 : x;
  o->dy = y < 0 ? 0 : y;
  o->w = std::min(w - o->sx, dw - o->dx);
  o->h = std::min(h - o->sy, dh - o->dy);
  return o->w > 0 && o->h > 0;
}

}  // namespace

void Paste(PasteKind kind, const PixelView& src, int src_opacity, const MutablePixelView& dst,
           int dst_opacity, int64_t x, int64_t y) {
  Overlap o;
  if (!Clip(src.width_px, src.height_px, x, y, dst.width_px, dst.height_px, &o)) return;
  const PixelOps& ops = ActivePixelOps();
  const int bytes = static_cast<int>(o.w * 4);
  for (int64_t j = 0; j < o.h; ++j) {
    uint8_t* d = dst.At(o.dx, o.dy + j);
    const uint8_t* s = src.At(o.sx, o.sy + j);
    switch (kind) {
      case PasteKind::kOver:
        // Nothing would be drawn, so the destination stays untouched. The faded kind has no such
        // exit and still passes dst_opacity to its kernel.
        if (src_opacity <= 0) return;
        if (src_opacity >= 256) {
          ops.over(d, s, 256, bytes);
        } else {
          ops.over_with_opacity(d, s, src_opacity, bytes);
        }
        break;
      case PasteKind::kFadedOver:
        if (src_opacity >= 256) {
          ops.faded_over(d, s, dst_opacity, 256, bytes);
        } else {
          ops.faded_over_with_opacity(d, s, dst_opacity, src_opacity, bytes);
        }
        break;
      case PasteKind::kDifferenceMask:
      case PasteKind::kEqualityMask:
        for (int64_t i = 0; i < o.w; ++i) {
          uint8_t* dp = d + i * 4;
          const uint8_t* sp = s + i * 4;
          const bool equal = std::memcmp(dp, sp, 4) == 0;
          // The difference mask clears equal pixels and the equality mask clears unequal ones;
          // otherwise the source pixel is kept. Alpha takes part in the comparison, so two fully
          // transparent pixels with different colours count as different.
          if ((kind == PasteKind::kDifferenceMask) == equal) {
            std::memset(dp, 0, 4);
          } else {
            std::memcpy(dp, sp, 4);
          }
        }
        break;
    }
  }
}

void CrossFade(const PixelView& src, const PixelView& first, const MutablePixelView& out,
               int weight, int64_t x, int64_t y) {
  Overlap o;
  // Both sources are read at the same offsets, so the area is limited to the size they have in
  // common.
  const int64_t w = std::min(src.width_px, first.width_px);
  const int64_t h = std::min(src.height_px, first.height_px);
  if (!Clip(w, h, x, y, out.width_px, out.height_px, &o)) return;
  const PixelOps& ops = ActivePixelOps();
  for (int64_t j = 0; j < o.h; ++j) {
    ops.cross_fade(out.At(o.dx, o.dy + j), src.At(o.sx, o.sy + j), first.At(o.sx, o.sy + j), weight,
                   static_cast<int>(o.w * 4));
  }
}

bool OpaqueBox(const PixelView& src, LayerRect* box) {
  bool any = false;
  // The box starts inside out so the first hit sets all four edges; a lone pixel at (3, 5) gives
  // 3, 5, 3, 5, with inclusive ends. Any non-zero alpha counts, and *box is left alone when there
  // is no hit.
  LayerRect b{src.width_px, src.height_px, -1, -1};
  for (int32_t y = 0; y < src.height_px; ++y) {
    const uint8_t* row = src.Row(y);
    for (int32_t x = 0; x < src.width_px; ++x) {
      if (row[x * 4 + 3] == 0) continue;
      any = true;
      b.x1 = std::min<int64_t>(b.x1, x);
      b.y1 = std::min<int64_t>(b.y1, y);
      b.x2 = std::max<int64_t>(b.x2, x);
      b.y2 = std::max<int64_t>(b.y2, y);
    }
  }
  if (any) *box = b;
  return any;
}

void PlaceOnCanvas(const PixelView& src, int64_t left, int64_t top, const MutablePixelView& out) {
  constexpr uint32_t kGrey = 0x00808080u;
  // The background is laid down first, as grey with zero alpha, so it remains wherever the source
  // does not reach, even when there is no overlap.
  for (int32_t y = 0; y < out.height_px; ++y) {
    uint8_t* row = out.Row(y);
    for (int32_t x = 0; x < out.width_px; ++x) std::memcpy(row + x * 4, &kGrey, 4);
  }
  Overlap o;
  if (!Clip(src.width_px, src.height_px, left, top, out.width_px, out.height_px, &o)) return;
  for (int64_t j = 0; j < o.h; ++j) {
    // Pixels replace the background, alpha included, with no blending.
    std::memcpy(out.At(o.dx, o.dy + j), src.At(o.sx, o.sy + j), static_cast<size_t>(o.w) * 4);
  }
}

}  // namespace talven
