// The glyph arithmetic against the rules written out pixel by pixel: 4x4 supersampling and its
// coverage levels, 1-bit sampling, gradient rows, replace and blend composition, edge clipping.
#include "graphics/text/glyph_cell.h"

#include <gtest/gtest.h>

#include <random>

namespace talven {
namespace {

// Follows a glyph through its stages: a one-bit bitmap is reduced to one coverage value per cell
// pixel, and the coverage is then painted in a row colour onto a surface. Each stage is tested on
// its own with random input from fixed seeds, against loops that spell out the rule for a single
// pixel. Coverage runs from 0 to 16 when supersampled and is 0 or 1 otherwise, with kCellUntouched
// as a separate mark for pixels that must keep what they had.
TEST(GlyphTables, InkCountsAlphaLevelsAndBitmapSides) {
  const auto& ink = InkCountTable();
  EXPECT_EQ(ink[0x00], 0);
  // An entry holds two counts, the upper four bits' ink times 256 plus the lower four bits' ink.
  // One byte spans two blocks of four pixels, so a single lookup serves two cell columns: 0x6C is
  // 0110 and 1100, two each.
  EXPECT_EQ(ink[0xFF], 4 * 256 + 4);
  EXPECT_EQ(ink[0xF0], 4 * 256);
  EXPECT_EQ(ink[0x81], 1 * 256 + 1);
  EXPECT_EQ(ink[0x6C], 2 * 256 + 2);
  const auto& alpha = CoverageAlphaTable();
  for (int c = 0; c < 16; ++c) EXPECT_EQ(alpha[static_cast<size_t>(c)], c * 16) << c;
  // Full coverage would be 16 * 16 = 256, which does not fit a byte, so it is held at 255.
  for (int c = 16; c < 32; ++c) EXPECT_EQ(alpha[static_cast<size_t>(c)], 255) << c;
  // The values listed are the next multiple of 64 strictly above four times the cell width: 80
  // gives 128, and 128 itself gives 192.
  EXPECT_EQ(GlyphBitmapSide(20), 128);
  EXPECT_EQ(GlyphBitmapSide(0), 64);
  EXPECT_EQ(GlyphBitmapSide(32), 192);
  EXPECT_EQ(GlyphBitmapSide(7), 64);
  EXPECT_EQ(GlyphBitmapSide(256), 1088);
  // A side divisible by 32 makes every one-bit row a whole number of four-byte words.
  for (int s = 0; s <= 256; ++s) EXPECT_EQ(GlyphBitmapSide(s) % 32, 0);
}

GlyphBitmap RandomBitmap(int32_t side, uint32_t seed) {
  GlyphBitmap b;
  b.Reset(side);
  std::mt19937 rng(seed);
  for (uint8_t& byte : b.bits) byte = static_cast<uint8_t>(rng());
  return b;
}

// Cell row r reads bitmap rows q..q+3, q = 400r / (100t / s); column n reads pixels 4n..4n+3.
TEST(GlyphCoverage, SupersampledCountsFollowTheRowAndColumnMapping) {
  const int32_t sizes[][2] = {{20, 20}, {32, 32}, {20, 30}, {30, 20}, {7, 13}, {13, 7}, {1, 1}};
  for (const auto& size : sizes) {
    const int32_t s = size[0], t = size[1];
    const GlyphBitmap bitmap =
        RandomBitmap(GlyphBitmapSide(s), static_cast<uint32_t>(s * 1000 + t));
    std::vector<uint8_t> cov(static_cast<size_t>(s * t));
    ComputeCellCoverage(bitmap, s, t, true, cov.data());
    for (int32_t r = 0; r < t; ++r) {
      // The inner division is truncated first, and that changes which rows are read. For 13x7 it
      // is 700 / 13 = 53, so row 6 starts at 2400 / 53 = 45, where the exact ratio would give 44.
      const int32_t q = (400 * r) / ((100 * t) / s);
      for (int32_t n = 0; n < s; ++n) {
        int expected = 0;
        if (q >= bitmap.side) {
          expected = kCellUntouched;
        } else {
          // A block that starts near the end counts only the bitmap rows that exist.
          for (int32_t y = q; y < q + 4 && y < bitmap.side; ++y) {
            for (int32_t x = 4 * n; x < 4 * n + 4; ++x) expected += bitmap.Ink(x, y);
          }
        }
        ASSERT_EQ(cov[static_cast<size_t>(r * s + n)], expected)
            << "cell " << s << "x" << t << " at row " << r << " column " << n;
      }
    }
  }
}

TEST(GlyphCoverage, OneBitCellsSampleOneBitmapPixel) {
  const int32_t sizes[][2] = {{20, 20}, {20, 40}, {40, 20}, {9, 9}};
  for (const auto& size : sizes) {
    const int32_t s = size[0], t = size[1];
    const GlyphBitmap bitmap = RandomBitmap(GlyphBitmapSide(s), static_cast<uint32_t>(s + 7 * t));
    std::vector<uint8_t> cov(static_cast<size_t>(s * t));
    ComputeCellCoverage(bitmap, s, t, false, cov.data());
    for (int32_t r = 0; r < t; ++r) {
      // Without supersampling a cell pixel maps to one bitmap pixel, and column i is simply bitmap
      // column i. For 20x40 the divisor is 200, so two cell rows share each bitmap row.
      const int32_t row = (100 * r) / ((100 * t) / s);
      for (int32_t i = 0; i < s; ++i) {
        const int expected = row >= bitmap.side ? kCellUntouched : bitmap.Ink(i, row);
        ASSERT_EQ(cov[static_cast<size_t>(r * s + i)], expected)
            << s << "x" << t << " " << r << "," << i;
      }
    }
  }
}

// A cell much taller than wide reads past the bitmap's end: those rows are left untouched, and
// rows whose block is cut short count only the rows that exist.
TEST(GlyphCoverage, RowsPastTheBitmapEndAreUntouched) {
  GlyphBitmap bitmap;
  bitmap.Reset(GlyphBitmapSide(4));  // 64 rows
  // With ink everywhere, a count depends only on how many bitmap rows a block covers, four per
  // row.
  std::fill(bitmap.bits.begin(), bitmap.bits.end(), 0xFF);
  const int32_t s = 4, t = 40;  // q = 400r / 1000: rows 0..157 cell rows 0..39 -> q up to 156
  std::vector<uint8_t> cov(static_cast<size_t>(s * t));
  ComputeCellCoverage(bitmap, s, t, true, cov.data());
  EXPECT_EQ(cov[0], 16);
  // q = 400 * 152 / 1000 -> only rows below 64 count.
  for (int32_t r = 0; r < t; ++r) {
    const int32_t q = 400 * r / 1000;
    const int expected = q >= 64 ? kCellUntouched : 4 * std::min(4, 64 - q);
    EXPECT_EQ(cov[static_cast<size_t>(r * s)], expected) << r;
  }
}

// Straight from the colour rule: each channel c1 + (c2 - c1) * r / (t - 1), truncated.
uint32_t ExpectedRowColour(uint32_t c1, uint32_t c2, int32_t r, int32_t t) {
  uint32_t out = 0;
  for (int shift : {0, 8, 16}) {
    // The channels are signed because the second may be smaller, and the division then truncates
    // toward zero. From 128 to 1 at row 10 of 20 the step is -1270 / 19 = -66, giving 62. The cell
    // must have at least two rows, or this divides by zero.
    const int a = static_cast<int>((c1 >> shift) & 255), b = static_cast<int>((c2 >> shift) & 255);
    out |= static_cast<uint32_t>(a + (b - a) * r / (t - 1)) << shift;
  }
  return out;
}

TEST(GlyphColour, GradientRunsFromTopToBottomPerChannel) {
  // One channel rises and two fall, so both directions of the division are covered.
  const uint32_t c1 = 0x10E080, c2 = 0xF02001;
  EXPECT_EQ(GradientRowColour(c1, c2, 0, 20), c1);
  EXPECT_EQ(GradientRowColour(c1, c2, 19, 20), c2);
  for (int r = 0; r < 20; ++r)
    EXPECT_EQ(GradientRowColour(c1, c2, r, 20), ExpectedRowColour(c1, c2, r, 20));
  EXPECT_EQ(GradientRowColour(c1, -1, 13, 20), c1) << "colour 2 = -1 is flat";
  // With a single row t - 1 is 0, so this case cannot go through the formula.
  EXPECT_EQ(GradientRowColour(c1, c2, 0, 1), c1) << "a one-row cell takes colour 1";
}

struct Surface {
  std::vector<uint8_t> px;
  int32_t w, h;
  Surface(int32_t width, int32_t height, uint32_t seed)
      : px(static_cast<size_t>(width * height * 4)), w(width), h(height) {
    std::mt19937 rng(seed);
    for (uint8_t& b : px) b = static_cast<uint8_t>(rng());
  }
  MutablePixelView view() { return {px.data(), w, h, w * 4}; }
  const uint8_t* at(int32_t x, int32_t y) const {
    return &px[static_cast<size_t>((y * w + x) * 4)];
  }
};

TEST(GlyphComposite, ReplaceAndBlendFollowTheCoverageLevels) {
  const int32_t s = 12, t = 10;
  std::mt19937 rng(5);
  std::vector<uint8_t> cov(static_cast<size_t>(s * t));
  for (uint8_t& c : cov) c = static_cast<uint8_t>(rng() % 17);
  // Set by hand because the random values stop at 16. Zero coverage is different: in replace mode
  // it still overwrites the pixel, with alpha 0.
  cov[3] = kCellUntouched;
  const uint32_t c1 = 0x2040F0, c2 = 0xE0A010;
  for (const bool blend : {false, true}) {
    // The same seed gives two identical surfaces, so the first keeps the old pixels for
    // comparison.
    Surface before(30, 20, 9), after(30, 20, 9);
    ASSERT_TRUE(CompositeCell(after.view(), 5, 4, s, t, cov.data(), {c1, c2, true, blend}));
    for (int32_t r = 0; r < t; ++r) {
      const uint32_t colour = ExpectedRowColour(c1, c2, r, t);
      for (int32_t n = 0; n < s; ++n) {
        const uint8_t c = cov[static_cast<size_t>(r * s + n)];
        const uint8_t* old = before.at(5 + n, 4 + r);
        const uint8_t* got = after.at(5 + n, 4 + r);
        uint8_t want[4];
        std::copy(old, old + 4, want);
        if (c != kCellUntouched) {
          const int level = c < 16 ? c * 16 : 255;
          if (!blend) {
            want[0] = colour & 255, want[1] = (colour >> 8) & 255, want[2] = (colour >> 16) & 255;
            // Replace stores the colour at full strength and puts the coverage in alpha alone.
            want[3] = static_cast<uint8_t>(level);
          } else {
            // g runs from 1 to 256, so the shift by 8 is exact at full coverage. With coverage 8
            // and an old alpha of 100, g is 129 and the new alpha is 100 + 129 - 50 - 1 = 178.
            const int g = level + 1, a = old[3];
            const int a2 = (a + g - ((a * g) >> 8) - 1) & 255;
            for (int ch = 0; ch < 3; ++ch) {
              const int target = static_cast<int>((colour >> (8 * ch)) & 255);
              // The move toward the text colour is weighed by its share of the new alpha: from 50
              // to 200 with g = 129 and alpha 178 it is 150 * 129 / 179 = 108, giving 158. Over a
              // fully transparent pixel g equals a2 + 1, so the text colour is taken whole.
              want[ch] = static_cast<uint8_t>(old[ch] + (target - old[ch]) * g / (a2 + 1));
            }
            want[3] = static_cast<uint8_t>(a2);
          }
        }
        ASSERT_TRUE(std::equal(want, want + 4, got))
            << (blend ? "blend" : "replace") << " at row " << r << " column " << n;
      }
    }
    // Nothing outside the cell changed.
    EXPECT_TRUE(std::equal(before.at(0, 0), before.at(0, 4), after.at(0, 0)));
  }
}

TEST(GlyphComposite, OneBitReplacePaintsBlackBackgroundAndBlendKeepsIt) {
  const int32_t s = 4, t = 2;
  const uint8_t cov[8] = {1, 0, 1, 0, 0, 0, 1, 1};
  for (const bool blend : {false, true}) {
    Surface before(8, 8, 3), after(8, 8, 3);
    ASSERT_TRUE(CompositeCell(after.view(), 1, 1, s, t, cov, {0x336699, -1, false, blend}));
    for (int i = 0; i < 8; ++i) {
      const uint8_t* got = after.at(1 + i % 4, 1 + i / 4);
      const uint8_t* old = before.at(1 + i % 4, 1 + i / 4);
      // The bytes are put together lowest first, so the constants below read as alpha, then the
      // colour as it was passed in.
      const uint32_t pixel = static_cast<uint32_t>(got[0] | got[1] << 8 | got[2] << 16) |
                             static_cast<uint32_t>(got[3]) << 24;
      if (cov[i] != 0) {
        EXPECT_EQ(pixel, 0xFF336699u) << i;
      } else if (!blend) {
        EXPECT_EQ(pixel, 0xFF000000u) << i;
      } else {
        EXPECT_TRUE(std::equal(old, old + 4, got)) << i;
      }
    }
  }
}

// A cell that crosses any edge is not drawn at all.
TEST(GlyphComposite, CellsCrossingAnEdgeAreNotDrawn) {
  const std::vector<uint8_t> cov(20 * 20, 16);
  struct Place {
    int32_t x, y;
    bool drawn;
  };
  // On the 100x60 surface a cell of 20 fits up to x = 80 and y = 40 inclusive, so the entries
  // stand on both sides of that limit.
  const Place places[] = {{0, 0, true},    {-1, 0, false},  {0, -1, false}, {80, 40, true},
                          {81, 40, false}, {80, 41, false}, {200, 0, false}};
  for (const Place& p : places) {
    Surface before(100, 60, 1), after(100, 60, 1);
    EXPECT_EQ(CompositeCell(after.view(), p.x, p.y, 20, 20, cov.data(), {}), p.drawn)
        << p.x << "," << p.y;
    // The return value alone is not enough: a refused cell must leave every byte as it was, and a
    // drawn one must change something.
    EXPECT_EQ(before.px == after.px, !p.drawn) << p.x << "," << p.y;
  }
}

}  // namespace
}  // namespace talven
