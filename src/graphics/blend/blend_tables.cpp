// The mode functions, the arithmetic that fills the fixed lookup tables from them, and the mask
// weights. The build runs the table fill once, in a generator program, and compiles its output
// into the engine as constant data (blend_table_generator.cpp), so no run pays for it.
#include <cmath>
#include <cstdlib>
#include <utility>

#include "graphics/blend/blend_kernels.h"
#include "graphics/blend/private/table_fill.h"

namespace talven {

namespace {

int Clamp255(int x) {
  return x < 0 ? 0 : (x > 255 ? 255 : x);
}

// Soft light's two curves of the destination.
int SoftLightT1(int d) {
  return static_cast<int>(std::floor(16384.0 - std::sqrt(256.0 - d)));
}
int SoftLightT2(int d) {
  return static_cast<int>(std::floor(16384.0 - (768.0 - 8.0 * d) * std::sqrt(256.0 - d)));
}

}  // namespace

namespace {

// The mode functions; t1 and t2 are SoftLightT1(d) and SoftLightT2(d), read by mode 15 only (the
// table fill computes them once per d).
[[gnu::always_inline]] inline int ModeFormula(int mode, int s, int d, int t1, int t2) {
  switch (mode) {
    case 0:
      return s;
    case 1:
      return s + d > 255 ? 255 : s + d;
    case 2:
      return s - d < 0 ? 0 : s - d;
    case 3:
      return (s * d) / 255;
    case 4:
      if (d == 0) return s == 0 ? 0 : 255;
      return Clamp255((255 * s) / d);
    case 5:
      return s + d - (s * d) / 255;
    case 6:
      return s > d ? s : d;
    case 7:
      return s < d ? s : d;
    case 8:
      return std::abs(s - d);
    case 9:
      return s + d - 2 * ((s * d) / 255);
    case 10:
      if (d < 128) return (2 * s * d) / 255;
      if (d == 128) return s;
      return (s * (512 - 2 * d)) / 255 + 2 * d - 257;
    case 11:
      return Clamp255((256 * d) / (256 - s));
    case 12:
      return Clamp255(255 - (256 * (255 - d)) / (s + 1));
    case 13:
      return Clamp255(s + d - 255);
    case 14:
      if (s < 128) return (2 * s * d) / 255;
      if (s == 128) return d;
      return (d * (512 - 2 * s)) / 255 + 2 * s - 257;
    case 15:
      if (s < 128) return Clamp255(d + (((s - 128) * t1) >> 15));
      if (d <= 32) return Clamp255(d + (((s - 128) * t2) >> 15));
      return Clamp255(d + (((s - 128) * t1) >> 16));
    case 16:
      if (s == 0) return 0;
      if (s < 128) return Clamp255((510 * s - 65025 + 255 * d) / (2 * s));
      if (s < 255) return Clamp255((255 * d) / (510 - 2 * s));
      return 255;
    case 17:
      return Clamp255(2 * s + d - 256);
    case 18:
      if (s < 128) return d < 2 * s ? d : 2 * s;
      return d > 2 * s - 255 ? d : 2 * s - 255;
    default:
      return d;
  }
}

}  // namespace

int BlendModeFunction(int mode, int s, int d) {
  return mode == 15 ? ModeFormula(15, s, d, SoftLightT1(d), SoftLightT2(d))
                    : ModeFormula(mode, s, d, 0, 0);
}

MaskWeights BuildMaskWeights(int mask_level, int mask_vagueness, int opacity) {
  MaskWeights weights;
  const int a = mask_level;
  const int v = mask_vagueness;
  const int base = (v / 2) * a + a - 128 * v;
  for (int m = 0; m < 256; ++m) {
    int w = 0;
    if (v == 256) {
      w = m >= 256 - a ? 256 : 0;
    } else {
      const int ramp = (m * v) >> 1;
      w = (ramp + base < 255 ? ramp + base : 255) + 1;
    }
    weights.w[m] = (w * opacity) >> 8;
  }
  return weights;
}

namespace {

// One mode's table, with the mode fixed at compile time (no dispatch per entry, a loop the
// compiler can vectorise) and the soft light curves computed once per destination value.
template <int kMode>
void FillModeTable(uint8_t (&table)[256][256], const int (&t1)[256], const int (&t2)[256]) {
  for (int s = 0; s < 256; ++s) {
    for (int d = 0; d < 256; ++d) {
      table[s][d] = static_cast<uint8_t>(ModeFormula(kMode, s, d, t1[d], t2[d]));
    }
  }
}

template <int... kModes>
void FillModeTables(BlendLookupTables& t, std::integer_sequence<int, kModes...>) {
  int t1[256], t2[256];
  for (int d = 0; d < 256; ++d) {
    t1[d] = SoftLightT1(d);
    t2[d] = SoftLightT2(d);
  }
  (FillModeTable<kModes + 3>(t.mode[kModes], t1, t2), ...);
}

}  // namespace

void FillBlendLookupTables(BlendLookupTables& t) {
  static_assert(kBlendModeCount - 3 == 16);
  FillModeTables(t, std::make_integer_sequence<int, kBlendModeCount - 3>{});
  for (int i = 0; i < 511; ++i) {
    t.add[i] = static_cast<uint8_t>(i > 255 ? 255 : i);           // i = s + d
    t.subtract[i] = static_cast<uint8_t>(i < 255 ? 0 : i - 255);  // i = s - d + 255
  }
  for (int a = 0; a <= 256; ++a) {
    for (int x = -255; x <= 256; ++x) {
      // C++ division truncates toward zero, as both tables want.
      t.lerp[a][x + 255] = static_cast<int16_t>((a * x) / 256);
      t.scale[a][x + 255] = static_cast<int16_t>((a * x) / 255);
    }
  }
  for (int k = 0; k < 256; ++k) t.reciprocal[0][k] = 0;
  for (int c = 1; c < 256; ++c) {
    for (int k = 0; k < 256; ++k) t.reciprocal[c][k] = static_cast<uint16_t>((256 * k) / c);
  }
}

}  // namespace talven
