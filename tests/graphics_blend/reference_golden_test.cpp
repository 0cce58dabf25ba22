// The reference kernels and lookup tables against values worked out here from the definitions
// of the modes and variants (never against the library's own output): a table of hand-worked
// mode values at every branch boundary, the definitions written out in floating point over every
// byte pair, and each variant over the opacities and alphas where rounding turns.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "graphics/blend/blend_kernels.h"

namespace talven {
namespace {

// Division rounded toward minus infinity (what an arithmetic shift does), written through
// floating point so that it shares nothing with the code under test; exact for every operand
// used here.
int Div(double a, double b) {
  return static_cast<int>(std::floor(a / b));
}
int Clamp(int x) {
  return x < 0 ? 0 : (x > 255 ? 255 : x);
}

// F(s, d) from the definitions.
int ExpectedMode(int mode, int s, int d) {
  const auto t1 = [](int x) { return static_cast<int>(std::floor(16384 - std::sqrt(256.0 - x))); };
  const auto t2 = [](int x) {
    return static_cast<int>(std::floor(16384 - (768 - 8.0 * x) * std::sqrt(256.0 - x)));
  };
  // (x * t) >> n with an arithmetic shift is floor(x * t / 2^n).
  const auto shift = [](int x, int n) {
    return static_cast<int>(std::floor(x / std::ldexp(1.0, n)));
  };
  switch (mode) {
    case 0:
      return s;
    case 1:
      return std::min(255, s + d);
    case 2:
      return std::max(0, s - d);
    case 3:
      return Div(s * d, 255);
    case 4:
      return d == 0 ? (s == 0 ? 0 : 255) : std::min(255, Div(255 * s, d));
    case 5:
      return s + d - Div(s * d, 255);
    case 6:
      return std::max(s, d);
    case 7:
      return std::min(s, d);
    case 8:
      return std::abs(s - d);
    case 9:
      return s + d - 2 * Div(s * d, 255);
    case 10:
      if (d < 128) return Div(2 * s * d, 255);
      return d == 128 ? s : Div(s * (512 - 2 * d), 255) + 2 * d - 257;
    case 11:
      return std::min(255, Div(256 * d, 256 - s));
    case 12:
      return std::max(0, 255 - Div(256 * (255 - d), s + 1));
    case 13:
      return Clamp(s + d - 255);
    case 14:
      if (s < 128) return Div(2 * s * d, 255);
      return s == 128 ? d : Div(d * (512 - 2 * s), 255) + 2 * s - 257;
    case 15:
      if (s < 128) return Clamp(d + shift((s - 128) * t1(d), 15));
      if (d <= 32) return Clamp(d + shift((s - 128) * t2(d), 15));
      return Clamp(d + shift((s - 128) * t1(d), 16));
    case 16:
      if (s == 0) return 0;
      if (s < 128) {
        return std::max(0, static_cast<int>(std::trunc((510.0 * s - 65025 + 255.0 * d) / (2 * s))));
      }
      return s < 255 ? std::min(255, Div(255 * d, 510 - 2 * s)) : 255;
    case 17:
      return Clamp(2 * s + d - 256);
    case 18:
      return s < 128 ? std::min(d, 2 * s) : std::max(d, 2 * s - 255);
  }
  return -1;
}

class ReferenceGoldenTest : public ::testing::Test {
 protected:
  void SetUp() override { EnsurePixelOps(); }
  const BlendKernelSet& ref() { return ReferenceKernelSet(); }
};

// Worked by hand from the definitions, at the branch boundaries of each mode.
TEST_F(ReferenceGoldenTest, ModeValuesAtBranchBoundaries) {
  struct Case {
    int mode, s, d, f;
  };
  const Case cases[] = {
      {1, 200, 100, 255},  // add saturates
      {2, 0, 200, 0},      // subtract: a black source gives black
      {2, 255, 0, 255},    // a white source over black gives white
      {2, 100, 30, 70},    // source minus destination
      {3, 128, 255, 128},  {3, 100, 100, 39},   {4, 0, 0, 0},  // divide: 0 / 0 gives 0
      {4, 1, 0, 255},  // any other source over a zero destination gives 255
      {4, 100, 200, 127},  {4, 200, 100, 255},  {5, 100, 100, 161},  {6, 30, 40, 40},
      {7, 30, 40, 30},     {8, 30, 200, 170},   {9, 200, 200, 88},   {10, 200, 127, 199},
      {10, 200, 128, 200}, {10, 200, 129, 200}, {10, 77, 255, 253},  {11, 255, 1, 255},
      {11, 128, 100, 200}, {11, 0, 77, 77},     {12, 0, 254, 0},     {12, 255, 100, 100},
      {12, 100, 200, 116}, {13, 100, 100, 0},   {13, 200, 200, 145}, {14, 127, 200, 199},
      {14, 128, 200, 200}, {14, 129, 200, 200}, {15, 0, 100, 36},    {15, 255, 32, 65},
      {15, 255, 33, 64},   {15, 200, 0, 9},     {16, 0, 200, 0},     {16, 1, 200, 0},
      {16, 64, 100, 0},    {16, 128, 100, 100}, {16, 200, 100, 231}, {16, 255, 0, 255},
      {17, 100, 100, 44},  {17, 200, 200, 255}, {18, 50, 200, 100},  {18, 50, 30, 30},
      {18, 200, 100, 145}, {18, 200, 250, 250},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExpectedMode(c.mode, c.s, c.d), c.f)
        << "mode " << c.mode << " s " << c.s << " d " << c.d;
    // The opaque full-opacity kernel stores F in every byte.
    uint8_t dst[4] = {static_cast<uint8_t>(c.d), static_cast<uint8_t>(c.d),
                      static_cast<uint8_t>(c.d), static_cast<uint8_t>(c.d)};
    const uint8_t src[4] = {static_cast<uint8_t>(c.s), static_cast<uint8_t>(c.s),
                            static_cast<uint8_t>(c.s), static_cast<uint8_t>(c.s)};
    ref().tables.opaque[KernelEntry(c.mode, 256)](dst, src, 256, 4);
    for (int ch = 0; ch < 4; ++ch) {
      EXPECT_EQ(dst[ch], c.f) << "mode " << c.mode << " s " << c.s << " d " << c.d;
    }
  }
}

TEST_F(ReferenceGoldenTest, LookupTablesHoldTheDefinitionsForEveryBytePair) {
  const BlendLookupTables& t = BlendTables();
  for (int mode = 3; mode < kBlendModeCount; ++mode) {
    for (int s = 0; s < 256; ++s) {
      for (int d = 0; d < 256; ++d) {
        ASSERT_EQ(t.mode[mode - 3][s][d], ExpectedMode(mode, s, d))
            << "mode " << mode << " s " << s << " d " << d;
      }
    }
  }
  for (int s = 0; s < 256; ++s) {
    for (int d = 0; d < 256; ++d) {
      ASSERT_EQ(t.add[s + d], std::min(255, s + d));
      ASSERT_EQ(t.subtract[s - d + 255], std::max(0, s - d));
    }
  }
  for (int a = 0; a <= 256; ++a) {
    for (int x = -255; x <= 256; ++x) {
      // Truncation toward zero: -1 * 255 / 256 is 0, not -1.
      ASSERT_EQ(t.lerp[a][x + 255], static_cast<int>(std::trunc(a * x / 256.0))) << a << ' ' << x;
      ASSERT_EQ(t.scale[a][x + 255], static_cast<int>(std::trunc(a * x / 255.0))) << a << ' ' << x;
    }
  }
  EXPECT_EQ(Lerp(255, -1), 0);
  EXPECT_EQ(Scale(256, -255), -256);
  for (int k = 0; k < 256; ++k) {
    ASSERT_EQ(t.reciprocal[0][k], 0);
    for (int c = 1; c < 256; ++c) ASSERT_EQ(t.reciprocal[c][k], Div(256 * k, c)) << c << ' ' << k;
  }
}

// Each variant over opacities 0, 1, 255, 256 and source alphas 0, 1, 254, 255, for every mode,
// with colour pairs chosen to cross each mode's branches.
TEST_F(ReferenceGoldenTest, VariantsOverOpacitiesAndAlphas) {
  const int pairs[][2] = {{0, 0},    {0, 255},   {255, 0},   {255, 255}, {10, 200},
                          {200, 10}, {127, 128}, {128, 127}, {129, 33},  {1, 254}};
  const int n_pairs = static_cast<int>(std::size(pairs));
  for (int mode = 0; mode < kBlendModeCount; ++mode) {
    for (int opacity : {0, 1, 255, 256}) {
      for (int sa : {0, 1, 254, 255}) {
        // One pixel per colour pair: B and R carry the pair, G the pair crossed.
        std::vector<uint8_t> src(n_pairs * 4), dst(n_pairs * 4);
        for (int p = 0; p < n_pairs; ++p) {
          src[p * 4] = uint8_t(pairs[p][0]);
          dst[p * 4] = uint8_t(pairs[p][1]);
          src[p * 4 + 1] = uint8_t(pairs[p][1]);
          dst[p * 4 + 1] = uint8_t(pairs[p][0]);
          src[p * 4 + 2] = uint8_t(pairs[p][0]);
          dst[p * 4 + 2] = uint8_t(pairs[p][1]);
          src[p * 4 + 3] = uint8_t(sa);
          dst[p * 4 + 3] = uint8_t(pairs[p][1] ^ 0x5A);
        }
        std::vector<uint8_t> opaque = dst, alpha = dst;
        const int entry = KernelEntry(mode, opacity);
        ref().tables.opaque[entry](opaque.data(), src.data(), opacity, n_pairs * 4);
        ref().tables.alpha[entry](alpha.data(), src.data(), opacity, n_pairs * 4);
        for (int i = 0; i < n_pairs * 4; ++i) {
          const int s = src[i], d = dst[i], f = ExpectedMode(mode, s, d);
          int want_opaque = f;
          if (opacity < 256) {
            want_opaque = mode == 8 ? d + static_cast<int>(std::trunc(opacity * (f - d) / 256.0))
                                    : d + Div(opacity * (f - d), 256);
          }
          // Colour bytes move by w / 256 toward F; the destination alpha stays.
          const int w = opacity == 256 ? sa + 1 : Div(opacity * sa + opacity, 256);
          const int want_alpha = i % 4 == 3 ? d : d + Div((f - d) * w, 256);
          ASSERT_EQ(opaque[i], want_opaque)
              << "opaque mode " << mode << " opacity " << opacity << " s " << s << " d " << d;
          ASSERT_EQ(alpha[i], want_alpha) << "alpha mode " << mode << " opacity " << opacity
                                          << " sa " << sa << " s " << s << " d " << d;
        }
      }
    }
  }
}

TEST_F(ReferenceGoldenTest, NamedEdgeCases) {
  // Mode 0, opaque, opacity 256 copies the row exactly, alpha bytes included.
  const uint8_t src[8] = {1, 2, 3, 4, 250, 251, 252, 0};
  uint8_t dst[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  ref().tables.opaque[KernelEntry(0, 256)](dst, src, 256, 8);
  EXPECT_EQ(std::vector<uint8_t>(dst, dst + 8), std::vector<uint8_t>(src, src + 8));

  // A fully transparent source pixel still pulls a brighter destination down by one.
  const uint8_t clear[4] = {10, 200, 200, 0};
  uint8_t under[4] = {200, 200, 10, 77};
  ref().tables.alpha[KernelEntry(0, 256)](under, clear, 256, 4);
  EXPECT_EQ(under[0], 199);  // darker source: (10 - 200) >> 8 is -1
  EXPECT_EQ(under[1], 200);  // equal
  EXPECT_EQ(under[2], 10);   // brighter source: (190 >> 8) is 0
  EXPECT_EQ(under[3], 77);   // the destination alpha stays
}

// Masked variants: W <= 1 leaves a pixel alone (W = 1 included); otherwise B, G, R move by
// W / 256 (opaque source) or W * (sa + 1) / 65536 (alpha source; mode 0 uses W * sa).
TEST_F(ReferenceGoldenTest, MaskedVariantsFollowTheWeights) {
  const int weights_to_try[] = {-40, 0, 1, 2, 100, 255, 256};
  MaskWeights weights;
  for (int m = 0; m < 256; ++m) weights.w[m] = weights_to_try[m % 7];
  for (int mode = 0; mode < kBlendModeCount; ++mode) {
    for (int sa : {0, 1, 254, 255}) {
      std::vector<uint8_t> src, dst, mask;
      for (int m = 0; m < 7; ++m) {
        const uint8_t px_s[4] = {200, 10, 128, static_cast<uint8_t>(sa)};
        const uint8_t px_d[4] = {30, 240, 127, 66};
        src.insert(src.end(), px_s, px_s + 4);
        dst.insert(dst.end(), px_d, px_d + 4);
        const uint8_t px_m[4] = {static_cast<uint8_t>(m), 0, 0, 0};
        mask.insert(mask.end(), px_m, px_m + 4);
      }
      std::vector<uint8_t> opaque = dst, alpha = dst;
      const int n = static_cast<int>(dst.size());
      ref().tables.opaque_masked[KernelEntry(mode, 0)](opaque.data(), src.data(), mask.data(),
                                                       weights, n);
      ref().tables.alpha_masked[KernelEntry(mode, 0)](alpha.data(), src.data(), mask.data(),
                                                      weights, n);
      for (int i = 0; i < n; ++i) {
        const int w = weights_to_try[i / 4];
        const int s = src[i], d = dst[i], f = ExpectedMode(mode, s, d);
        int want_opaque = d, want_alpha = d;
        if (w > 1 && i % 4 != 3) {
          want_opaque = d + Div((f - d) * w, 256);
          const int wa = w * (mode == 0 ? sa : sa + 1);
          want_alpha = d + Div(double(f - d) * wa, 65536);
        }
        ASSERT_EQ(opaque[i], want_opaque) << "mode " << mode << " W " << w << " byte " << i;
        ASSERT_EQ(alpha[i], want_alpha)
            << "mode " << mode << " W " << w << " sa " << sa << " byte " << i;
      }
    }
  }
  // Both entries of an opaque masked row draw alike; mode 0's full entry is the mask normal op.
  EXPECT_EQ(ref().tables.opaque_masked[KernelEntry(0, 256)], ref().ops.mask_normal);
}

TEST_F(ReferenceGoldenTest, MaskWeightTable) {
  struct Case {
    int level, vagueness, opacity, m, w;
  };
  const Case cases[] = {
      // Hard edge: 256 from mask value 256 - level on, 0 below; opacity scales it.
      {100, 256, 256, 156, 256},
      {100, 256, 256, 155, 0},
      {100, 256, 128, 200, 128},
      {0, 256, 256, 255, 0},
      // No vagueness: level + 1 everywhere.
      {100, 0, 256, 0, 101},
      {100, 0, 256, 255, 101},
      {0, 0, 256, 7, 1},
      // Vagueness 128, level 128: base = 64 * 128 + 128 - 128 * 128 = -8064; W = min(255,
      // 64 m - 8064) + 1.
      {128, 128, 256, 0, -8063},
      {128, 128, 256, 126, 1},
      {128, 128, 256, 127, 65},
      {128, 128, 256, 130, 256},
      {128, 128, 256, 255, 256},
      // Opacity folds in with an arithmetic shift: (-8063 * 200) >> 8 = -6300 (not -6299).
      {128, 128, 200, 0, -6300},
      {128, 128, 200, 127, 50},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BuildMaskWeights(c.level, c.vagueness, c.opacity).w[c.m], c.w)
        << "level " << c.level << " vagueness " << c.vagueness << " opacity " << c.opacity << " m "
        << c.m;
  }
}

TEST_F(ReferenceGoldenTest, PrimitiveOperations) {
  const PixelOps& ops = ref().ops;
  uint8_t row[12] = {};
  ops.byte_fill(row, 0x7E, 8);
  EXPECT_EQ(row[7], 0x7E);
  EXPECT_EQ(row[8], 0);
  ops.word_fill(row, 0xFF000000u, 12);
  EXPECT_EQ((std::vector<uint8_t>(row, row + 8)),
            (std::vector<uint8_t>{0, 0, 0, 255, 0, 0, 0, 255}));
  ops.zero_fill(row, 4);
  EXPECT_EQ(row[3], 0);
  EXPECT_EQ(row[7], 255);

  // Cross-fade: a + (((b - a) * o) >> 8), into a third row.
  const uint8_t a[4] = {0, 255, 100, 7}, b[4] = {255, 0, 101, 7};
  uint8_t out[4];
  for (int o : {0, 1, 128, 255, 256}) {
    ops.cross_fade(out, a, b, o, 4);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(out[i], a[i] + Div((b[i] - a[i]) * o, 256)) << "o " << o;
    }
  }

  // Box halving: per channel, the sum of a 2 x 2 block >> 2.
  const uint8_t top[8] = {0, 255, 3, 100, 1, 255, 0, 100};
  const uint8_t bottom[8] = {1, 255, 0, 100, 1, 254, 0, 103};
  uint8_t half[4];
  ops.box_halving(half, top, bottom, 4);
  EXPECT_EQ((std::vector<uint8_t>(half, half + 4)), (std::vector<uint8_t>{0, 254, 0, 100}));
}

// Over with its own destination alpha, from the definition with M = (x * y) / 255 and
// R = (256 * k) / c.
TEST_F(ReferenceGoldenTest, OverOntoADestinationWithAlpha) {
  const PixelOps& ops = ref().ops;
  const int alphas[] = {0, 1, 128, 254, 255};
  for (int sa : alphas) {
    for (int da : alphas) {
      for (int opacity : {1, 100, 255, 256}) {
        for (int fade : {0, 128, 256}) {
          const uint8_t src[4] = {0, 255, 90, static_cast<uint8_t>(sa)};
          const uint8_t dst0[4] = {255, 0, 91, static_cast<uint8_t>(da)};
          uint8_t plain[4], with_opacity[4];
          std::copy(dst0, dst0 + 4, plain);
          std::copy(dst0, dst0 + 4, with_opacity);
          ops.faded_over(plain, src, fade, opacity, 4);
          ops.faded_over_with_opacity(with_opacity, src, fade, opacity, 4);
          const int faded = Div(fade * da, 256);
          const int m = Div(faded * sa, 255);
          const int a1 = faded + sa - m;
          const int w1 = a1 == 0 ? 0 : Div(256 * sa, a1);
          const int a2 = faded + Div((sa - m) * opacity, 256);
          const int w2 = a2 == 0 ? 0 : std::min(65536, Div(256 * sa, a2) * opacity);
          for (int c = 0; c < 3; ++c) {
            const int s = src[c], d = dst0[c];
            EXPECT_EQ(plain[c], d + Div((s - d) * w1, 256))
                << "sa " << sa << " da " << da << " fade " << fade << " c " << c;
            EXPECT_EQ(with_opacity[c], d + Div(double(s - d) * w2, 65536))
                << "sa " << sa << " da " << da << " o " << opacity << " fade " << fade << " c "
                << c;
          }
          EXPECT_EQ(plain[3], a1);
          EXPECT_EQ(with_opacity[3], a2);
        }
      }
    }
  }
  // An opaque black source at half opacity onto transparent white: the source's share of the
  // new alpha rounds above one, and is held there instead of wrapping the colour around.
  const uint8_t black[4] = {0, 0, 0, 255};
  uint8_t white[4] = {255, 255, 255, 0};
  ops.over_with_opacity(white, black, 128, 4);
  EXPECT_EQ(white[0], 0);
  EXPECT_EQ(white[3], 127);
}

}  // namespace
}  // namespace talven
