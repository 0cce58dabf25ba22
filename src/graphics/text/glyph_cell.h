// The arithmetic that turns a rendered character into pixels: the fixed tables, the reduction of
// a 1-bit bitmap (4x4 supersampled, or plain) to one coverage value per cell pixel, and the
// composition of a cell onto a 32-bit B, G, R, A surface with a vertical colour gradient.
//
// The glyph bitmap is square, `side` pixels a side (a multiple of 32), one bit per pixel, rows
// top to bottom, most significant bit the leftmost pixel, 1 = ink.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/pixel_view.h"

namespace talven {

constexpr int32_t kMaxGlyphSize = 256;

// Ink counts of the left and right four pixels of a bitmap byte, packed as left * 256 + right.
const std::array<uint16_t, 256>& InkCountTable();
// Alpha of an ink count 0..31: count * 16 below 16, 255 from 16 on.
const std::array<uint8_t, 32>& CoverageAlphaTable();
// Side of the glyph bitmap for a cell width 0..256: 4 * size + 32 rounded down to a multiple of
// 32, plus 32 (128 for the default size 20), so every bitmap row is whole 32-bit words.
constexpr int32_t GlyphBitmapSide(int32_t size_x) {
  return ((4 * size_x + 32) / 32) * 32 + 32;
}

struct GlyphBitmap {
  int32_t side = 0;
  std::vector<uint8_t> bits;  // side rows of side / 8 bytes
  int32_t row_bytes() const { return side / 8; }
  void Reset(int32_t new_side) {
    side = new_side;
    bits.assign(static_cast<size_t>(side) * static_cast<size_t>(side / 8), 0);
  }
  bool Ink(int32_t x, int32_t y) const {
    return (bits[static_cast<size_t>(y) * static_cast<size_t>(row_bytes()) +
                 static_cast<size_t>(x >> 3)] >>
            (7 - (x & 7))) &
           1;
  }
};

// A cell pixel that the bitmap does not reach (its bitmap row lies past the bitmap's end): the
// surface pixel is left as it is.
constexpr uint8_t kCellUntouched = 0xFF;

// The bitmap row that cell row `r` starts reading for a cell of `size_x` x `size_y`.
// Anti-aliased cells read four rows from there, 1-bit cells one.
int32_t CellSourceRow(int32_t r, int32_t size_x, int32_t size_y, bool anti_alias);

// One coverage value per cell pixel (size_x * size_y values, rows top to bottom): anti-aliased,
// the ink count 0..16 of the 4x4 block; 1-bit, 1 for ink and 0 without; kCellUntouched past the
// bitmap's end.
void ComputeCellCoverage(const GlyphBitmap& bitmap, int32_t size_x, int32_t size_y, bool anti_alias,
                         uint8_t* coverage);

// The colour (0xRRGGBB) of cell row `r` of `size_y` rows: colour 1 at the top, colour 2 at the
// bottom, per channel linear with truncating division. colour 2 = -1 means colour 1; a cell of
// one row takes colour 1.
uint32_t GradientRowColour(uint32_t colour1, int64_t colour2, int32_t r, int32_t size_y);

struct CellPaint {
  uint32_t colour1 = 0xFFFFFF;
  int64_t colour2 = -1;
  bool anti_alias = true;
  bool blend = false;
};

// Whether a cell of size_x x size_y at (x, y) lies wholly inside the surface (cells that cross an
// edge are not drawn at all).
bool CellFits(const MutablePixelView& surface, int32_t x, int32_t y, int32_t size_x,
              int32_t size_y);

// Composes a cell's coverage onto the surface at (x, y). Returns false (and draws nothing) when
// the cell does not fit or is empty.
bool CompositeCell(const MutablePixelView& surface, int32_t x, int32_t y, int32_t size_x,
                   int32_t size_y, const uint8_t* coverage, const CellPaint& paint);

}  // namespace talven
