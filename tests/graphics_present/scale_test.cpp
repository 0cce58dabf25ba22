// The engine's CPU scaling against its formulas, computed here pixel by pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "graphics/blend/blend_kernels.h"
#include "graphics/layers/row_jobs.h"
#include "graphics/present/scale.h"

namespace talven {
namespace {

// Checks the three CPU scalers on noise images by working out each output byte a second time with
// plain, slow arithmetic. An Image supplies the source and an Output receives the result, both as
// tightly packed four-byte pixels, and the fixture lends the workers that share the rows. The
// comparisons are exact, so the order of the truncations in the expected formulas matters as much
// as the formulas. The seeds are fixed, which makes a failure repeat.
struct Image {
  int32_t w = 0;
  int32_t h = 0;
  std::vector<uint8_t> bytes;  // with a spare row and pixel, as layer buffers have
  // The extra row and pixel are just enough for the neighbour right of and below the last pixel.
  // At 5x4 that is pixel 4 * 5 + 5 = 25, bytes 100 to 103, and the buffer holds 80 + 20 + 4 = 104.
  Image(int32_t width, int32_t height, uint32_t seed) : w(width), h(height) {
    bytes.resize(static_cast<size_t>(w) * 4 * h + w * 4 + 4);
    for (auto& b : bytes) {
      seed = seed * 1664525u + 1013904223u;
      b = static_cast<uint8_t>(seed >> 24);
    }
  }
  PixelView view() const { return {bytes.data(), w, h, w * 4}; }
  uint8_t at(int32_t x, int32_t y, int c) const { return bytes[(y * w + x) * 4 + c]; }
};

struct Output {
  std::vector<uint8_t> bytes;
  MutablePixelView target;
  // The fill makes pixels that were never written stand out. The target points into this object's
  // own bytes, so a copied Output would still write to the original.
  Output(int32_t w, int32_t h) : bytes(static_cast<size_t>(w) * h * 4, 0xCD) {
    target = {bytes.data(), w, h, w * 4};
  }
  uint8_t at(int32_t x, int32_t y, int c) const { return bytes[(y * target.width_px + x) * 4 + c]; }
};

class ScaleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsurePixelOps();
    workers.Start(2, &RunGraphicsWorkerJob);
  }
  void TearDown() override { workers.Stop(); }
  WorkerSet workers;
};

struct Size {
  int32_t sw, sh, dw, dh;
};

TEST_F(ScaleTest, NearestTakesTheSourcePixelOfEachSixteenSixteenStep) {
  for (const Size s : {Size{5, 4, 13, 7}, Size{13, 7, 5, 4}, Size{7, 3, 7, 3}, Size{3, 3, 1, 1}}) {
    const Image src(s.sw, s.sh, 11);
    Output out(s.dw, s.dh);
    ScaleNearest(workers, src.view(), out.target);
    // The step is rounded down, so the last index stays inside the source. For 5 to 13 it is
    // 25206, and column 12 gives 302472 >> 16 = 4.
    const int64_t sx = (int64_t{s.sw} << 16) / s.dw;
    const int64_t sy = (int64_t{s.sh} << 16) / s.dh;
    for (int32_t j = 0; j < s.dh; ++j) {
      for (int32_t i = 0; i < s.dw; ++i) {
        for (int c = 0; c < 4; ++c) {
          ASSERT_EQ(out.at(i, j, c), src.at(static_cast<int32_t>((i * sx) >> 16),
                                            static_cast<int32_t>((j * sy) >> 16), c))
              << s.sw << "x" << s.sh << "->" << s.dw << "x" << s.dh << " at " << i << "," << j;
        }
      }
    }
  }
}

// The bilinear filter of one output pixel, straight from its definition.
int BilinearExpected(const Image& src, int32_t dw, int32_t dh, int32_t i, int32_t j, int c) {
  // The result is in 1/256 of a source pixel and maps the first and last output pixels onto the
  // first and last source pixels. For 32 to 48, column 10 gives 10 * 256 * 3100 / 4700 = 1688,
  // which is pixel 6 and fraction 152.
  auto position = [](int64_t k, int32_t from, int32_t to) {
    const int64_t divisor = to == 1 ? 100 : 100 * int64_t{to} - 100;
    return k * 256 * (100 * int64_t{from} - 100) / divisor;
  };
  // Fractions up to 26 become 0 and those from 230 become 255, so blending happens only in
  // between; 152 becomes 158. At the last column and row the fraction is 0, so the spare bytes are
  // read but carry no weight.
  auto sharpen = [](int f) { return std::clamp(static_cast<int>((f - 128) * 1.25 + 128), 0, 255); };
  const int64_t px = position(i, src.w, dw);
  const int64_t py = position(j, src.h, dh);
  const auto x = static_cast<int32_t>(px >> 8);
  const auto y = static_cast<int32_t>(py >> 8);
  const int fx = sharpen(static_cast<int>(px & 255));
  const int fy = sharpen(static_cast<int>(py & 255));
  // The neighbours right and below are read even at the edge; the spare row and pixel are there.
  auto p = [&](int32_t xx, int32_t yy) { return int{src.bytes[(yy * src.w + xx) * 4 + c]}; };
  // Each row is blended and truncated first, and the two results are then blended and truncated
  // again. A single combined shift would differ in the last bit for some pixels.
  const int top = ((256 - fx) * p(x, y) + fx * p(x + 1, y)) >> 8;
  const int bottom = ((256 - fx) * p(x, y + 1) + fx * p(x + 1, y + 1)) >> 8;
  return ((256 - fy) * top + fy * bottom) >> 8;
}

TEST_F(ScaleTest, BilinearFollowsTheSharpenedEightBitFilter) {
  const Size sizes[] = {
      {32, 18, 48, 27},  // 1280x720 -> 1920x1080 in small
      {9, 7, 4, 3},      // reduction
      {6, 5, 6, 5},      // the same size gives the source back
      {5, 4, 1, 1},      // one pixel: divisor 100 instead of 0
      {2, 2, 17, 9},    {40, 3, 41, 8},
  };
  for (const Size s : sizes) {
    // Both ways of running must give the same bytes, since the split into rows may not affect the
    // result.
    for (bool on_workers : {true, false}) {
      const Image src(s.sw, s.sh, 5);
      Output out(s.dw, s.dh);
      ScaleBilinear(workers, src.view(), out.target, on_workers);
      for (int32_t j = 0; j < s.dh; ++j) {
        for (int32_t i = 0; i < s.dw; ++i) {
          for (int c = 0; c < 4; ++c) {
            ASSERT_EQ(out.at(i, j, c), BilinearExpected(src, s.dw, s.dh, i, j, c))
                << s.sw << "x" << s.sh << "->" << s.dw << "x" << s.dh << " at " << i << "," << j
                << " byte " << c;
          }
        }
      }
      if (s.sw == s.dw && s.sh == s.dh) {
        EXPECT_TRUE(std::equal(out.bytes.begin(), out.bytes.end(), src.bytes.begin()));
      }
    }
  }
  EXPECT_EQ(SharpenedFraction(0), 0);
  EXPECT_EQ(SharpenedFraction(128), 128);
  EXPECT_EQ(SharpenedFraction(255), 255);
  EXPECT_EQ(SharpenedFraction(30), 5);  // trunc(-98 * 1.25 + 128) = trunc(5.5)
}

TEST_F(ScaleTest, ReductionAveragesEachBlock) {
  for (int n : {2, 3}) {
    const Image src(12, 9, 21);
    // With n = 2 the nine rows give four output rows, and the ninth source row is left out.
    Output out(12 / n, 9 / n);
    ReduceBy(workers, src.view(), out.target, n);
    for (int32_t j = 0; j < 9 / n; ++j) {
      for (int32_t i = 0; i < 12 / n; ++i) {
        for (int c = 0; c < 4; ++c) {
          int sum = 0;
          for (int dy = 0; dy < n; ++dy) {
            for (int dx = 0; dx < n; ++dx) sum += src.at(i * n + dx, j * n + dy, c);
          }
          // The average is truncated, not rounded: a block sum of 11 over four pixels gives 2.
          ASSERT_EQ(out.at(i, j, c), sum / (n * n)) << n << " at " << i << "," << j;
        }
      }
    }
  }
}

}  // namespace
}  // namespace talven
