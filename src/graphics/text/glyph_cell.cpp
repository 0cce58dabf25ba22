/*
 * Reduces a glyph bitmap to one coverage value per cell pixel, then paints such cells onto a
 * 32-bit surface. Both steps must use the same anti-aliasing mode, since coverage is an ink count
 * up to 16 in one mode and 0 or 1 in the other. Cell rows past the bitmap's end are marked
 * untouched and leave the surface as it was.
 */
#include "graphics/text/glyph_cell.h"

#include <algorithm>
#include <cstring>

namespace talven {

// Packs the ink counts of two four-pixel halves into one number: 0xF3 gives 4 * 256 + 2 = 1026.
// Summed over four rows a half reaches at most 16, so the low count never carries into the high
// one.
const std::array<uint16_t, 256>& InkCountTable() {
  static const std::array<uint16_t, 256> table = [] {
    std::array<uint16_t, 256> t{};
    for (int b = 0; b < 256; ++b) {
      const int left = __builtin_popcount(static_cast<unsigned>(b >> 4));
      const int right = __builtin_popcount(static_cast<unsigned>(b & 15));
      t[static_cast<size_t>(b)] = static_cast<uint16_t>(left * 256 + right);
    }
    return t;
  }();
  return table;
}

const std::array<uint8_t, 32>& CoverageAlphaTable() {
  static const std::array<uint8_t, 32> table = [] {
    std::array<uint8_t, 32> t{};
    for (int c = 0; c < 32; ++c)
      t[static_cast<size_t>(c)] = static_cast<uint8_t>(c < 16 ? c * 16 : 255);
    return t;
  }();
  return table;
}

// The bitmap's scale follows size X, so size Y is applied by choosing rows. Anti-aliased row 3
// starts at 1200 / 100 = 12 in a 20 x 20 cell and at 1200 / 50 = 24 in a 20 x 10 one.
int32_t CellSourceRow(int32_t r, int32_t size_x, int32_t size_y, bool anti_alias) {
  // Rows per cell row in hundredths of the cell's width-to-height ratio. A cell far wider than
  // tall would make this 0; it is held at 1 so the row stays defined (and lies past the end).
  const int32_t step = size_x > 0 ? std::max(1, (100 * size_y) / size_x) : 1;
  return ((anti_alias ? 400 : 100) * r) / step;
}

void ComputeCellCoverage(const GlyphBitmap& bitmap, int32_t size_x, int32_t size_y, bool anti_alias,
                         uint8_t* coverage) {
  const auto& ink = InkCountTable();
  const int32_t row_bytes = bitmap.row_bytes();
  const uint8_t* bits = bitmap.bits.data();
  for (int32_t r = 0; r < size_y; ++r) {
    uint8_t* out = coverage + static_cast<size_t>(r) * static_cast<size_t>(size_x);
    const int32_t q = CellSourceRow(r, size_x, size_y, anti_alias);
    if (q >= bitmap.side) {
      std::memset(out, kCellUntouched, static_cast<size_t>(size_x));
      continue;
    }
    if (!anti_alias) {
      const uint8_t* row = bits + static_cast<size_t>(q) * static_cast<size_t>(row_bytes);
      for (int32_t i = 0; i < size_x; ++i) out[i] = (row[i >> 3] >> (7 - (i & 7))) & 1;
      continue;
    }
    const int32_t rows = std::min(4, bitmap.side - q);
    for (int32_t n = 0; n < size_x; n += 2) {
      uint32_t sum = 0;
      for (int32_t k = 0; k < rows; ++k) {
        sum += ink[bits[static_cast<size_t>(q + k) * static_cast<size_t>(row_bytes) +
                        static_cast<size_t>(n >> 1)]];
      }
      out[n] = static_cast<uint8_t>(sum >> 8);
      if (n + 1 < size_x) out[n + 1] = static_cast<uint8_t>(sum & 0xFF);
    }
  }
}

// Row 0 gets colour 1 and the last row colour 2: a channel going from 0 to 255 over 20 rows is 255
// * 10 / 19 = 134 at row 10. The early return also avoids dividing by zero for a single row.
uint32_t GradientRowColour(uint32_t colour1, int64_t colour2, int32_t r, int32_t size_y) {
  const uint32_t c2 = colour2 == -1 ? colour1 : static_cast<uint32_t>(colour2);
  if (size_y <= 1 || c2 == colour1) return colour1 & 0xFFFFFF;
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const int32_t a = static_cast<int32_t>((colour1 >> shift) & 0xFF);
    const int32_t b = static_cast<int32_t>((c2 >> shift) & 0xFF);
    const int32_t v = a + (b - a) * r / (size_y - 1);
    out |= static_cast<uint32_t>(v & 0xFF) << shift;
  }
  return out;
}

// Cells are not clipped, so the whole cell must lie inside: on a surface 640 wide, a cell 20 wide
// fits at x 620 but not at 621. The 64-bit sums can't overflow.
bool CellFits(const MutablePixelView& surface, int32_t x, int32_t y, int32_t size_x,
              int32_t size_y) {
  return !surface.empty() && x >= 0 && y >= 0 && int64_t{x} + size_x - 1 < surface.width_px &&
         int64_t{y} + size_y - 1 < surface.height_px;
}

bool CompositeCell(const MutablePixelView& surface, int32_t x, int32_t y, int32_t size_x,
                   int32_t size_y, const uint8_t* coverage, const CellPaint& paint) {
  if (size_x <= 0 || size_y <= 0 || !CellFits(surface, x, y, size_x, size_y)) return false;
  const auto& alpha = CoverageAlphaTable();
  for (int32_t r = 0; r < size_y; ++r) {
    const uint32_t colour = GradientRowColour(paint.colour1, paint.colour2, r, size_y);
    const uint8_t* cov = coverage + static_cast<size_t>(r) * static_cast<size_t>(size_x);
    uint8_t* px = surface.pixels + static_cast<ptrdiff_t>(y + r) * surface.stride_bytes +
                  static_cast<ptrdiff_t>(x) * 4;
    for (int32_t n = 0; n < size_x; ++n, px += 4) {
      const uint8_t c = cov[n];
      if (c == kCellUntouched) continue;
      if (paint.anti_alias) {
        if (!paint.blend) {
          const uint32_t v = colour | (uint32_t{alpha[c & 31]} << 24);
          std::memcpy(px, &v, 4);
          continue;
        }
        // g runs from 1 to 256. Over an opaque pixel, coverage 8 gives g = 129 and a2 = 255 + 129
        // - 128 - 1 = 255, moving each channel 129/256 of the way; over alpha 0, a2 + 1 equals g
        // and the channel becomes the target.
        const int32_t g = alpha[c & 31] + 1;
        const int32_t a = px[3];
        const int32_t a2 = (a + g - ((a * g) >> 8) - 1) & 255;
        for (int ch = 0; ch < 3; ++ch) {
          const int32_t old = px[ch];
          const int32_t target = static_cast<int32_t>((colour >> (8 * ch)) & 0xFF);
          px[ch] = static_cast<uint8_t>(old + (target - old) * g / (a2 + 1));
        }
        px[3] = static_cast<uint8_t>(a2);
        continue;
      }
      // Coverage 0 differs from untouched here: without blending it paints opaque black, with
      // blending it leaves the pixel.
      if (c != 0) {
        const uint32_t v = colour | 0xFF000000u;
        std::memcpy(px, &v, 4);
      } else if (!paint.blend) {
        const uint32_t v = 0xFF000000u;
        std::memcpy(px, &v, 4);
      }
    }
  }
  return true;
}

}  // namespace talven
