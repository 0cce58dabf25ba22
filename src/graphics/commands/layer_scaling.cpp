/*
 * Resamples a rectangle of the source picture into the output with weights that separate into a
 * column and a row part. The taps of each axis are worked out once, base pixel and weights
 * together, and the pixel loop then multiplies one row weight by one column weight per tap.
 * Weights are integers scaled by 256, and dividing by their sum at the end removes the scale.
 */
#include "graphics/commands/layer_scaling.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace talven {
namespace {

// K[d] for d = 0..512 (1/256 pixel): the cubic kernel scaled by 256.
const std::array<int64_t, 513>& CubicTable() {
  static const std::array<int64_t, 513> table = [] {
    std::array<int64_t, 513> k{};
    for (int d = 0; d <= 512; ++d) {
      const double t = d / 256.0;
      const double v = t <= 1 ? 1 - 2 * t * t + t * t * t : 4 - 8 * t + 5 * t * t - t * t * t;
      // The cast truncates toward zero: d = 128 gives 160 and d = 384 gives -32, so a point midway
      // between pixels weighs -32, 160, 160, -32.
      k[static_cast<size_t>(d)] = static_cast<int64_t>(v * 256);
    }
    return k;
  }();
  return table;
}

// Zero is answered directly because the quotient would be 0/0, a NaN that SincWeight would then
// cast to an integer.
double Sinc(double x) {
  if (x == 0) return 1;
  return std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
}

int64_t SincWeight(int c, int64_t f) {
  const double x = std::abs(256.0 * c - static_cast<double>(f)) / 256.0;
  if (static_cast<int64_t>(x) > 2) return 0;
  return static_cast<int64_t>(Sinc(x) * Sinc(x / 2) * 256);
}

struct Taps {
  int64_t base = 0;  // source pixel of offset 0
  bool inside = false;
  std::array<int64_t, 5> weight{};
};

// The taps of every output index along one axis.
std::vector<Taps> AxisTaps(ScaleFilter filter, int32_t out_extent, int64_t extent, int64_t start,
                           int64_t image_extent) {
  std::vector<Taps> taps(static_cast<size_t>(out_extent));
  const auto& cubic = CubicTable();
  for (int32_t i = 0; i < out_extent; ++i) {
    // For 2 pixels scaled to 3, i = 2 gives 43690 * 2 >> 8 = 341: base pixel 1, fraction 85.
    const int64_t position = ((int64_t{i} * 65536 / out_extent) * extent) >> 8;
    Taps& t = taps[static_cast<size_t>(i)];
    t.base = start + (position >> 8);
    t.inside = t.base >= 0 && t.base < image_extent;
    const int64_t f = position & 255;
    if (filter == ScaleFilter::kBicubic) {
      // Distances from the sample point to taps -1, 0, 1 and 2; f = 0 makes the last one 512,
      // hence the table's 513 entries.
      const int64_t distances[4] = {256 + f, f, 256 - f, 512 - f};
      for (int k = 0; k < 4; ++k)
        t.weight[static_cast<size_t>(k)] = cubic[static_cast<size_t>(distances[k])];
    } else {
      for (int k = 0; k < 5; ++k) t.weight[static_cast<size_t>(k)] = SincWeight(k - 2, f);
    }
  }
  return taps;
}

}  // namespace

void ScaleFiltered(ScaleFilter filter, const PixelView& src, const LayerRect& rect,
                   const MutablePixelView& out) {
  const int first = filter == ScaleFilter::kBicubic ? -1 : -2;
  const int count = filter == ScaleFilter::kBicubic ? 4 : 5;
  const std::vector<Taps> columns =
      AxisTaps(filter, out.width_px, rect.width(), rect.x1, src.width_px);
  const std::vector<Taps> rows =
      AxisTaps(filter, out.height_px, rect.height(), rect.y1, src.height_px);
  for (int32_t j = 0; j < out.height_px; ++j) {
    const Taps& row = rows[static_cast<size_t>(j)];
    for (int32_t i = 0; i < out.width_px; ++i) {
      const Taps& column = columns[static_cast<size_t>(i)];
      uint8_t* o = out.At(i, j);
      if (!row.inside || !column.inside) {
        std::memset(o, 0, 4);
        continue;
      }
      int64_t sum[4] = {0, 0, 0, 0};
      int64_t weights = 0;
      for (int ky = 0; ky < count; ++ky) {
        const int64_t sy = row.base + first + ky;
        // A skipped tap adds neither colour nor weight, so picture edges are not darkened.
        if (sy < 0 || sy >= src.height_px) continue;
        for (int kx = 0; kx < count; ++kx) {
          const int64_t sx = column.base + first + kx;
          if (sx < 0 || sx >= src.width_px) continue;
          const int64_t wy = row.weight[static_cast<size_t>(ky)];
          const int64_t wx = column.weight[static_cast<size_t>(kx)];
          // The two filters keep different scales here, which cancel in the division by `weights`.
          const int64_t w = filter == ScaleFilter::kBicubic ? (wy * wx) / 256 : wy * wx;
          const uint8_t* p = src.At(sx, sy);
          for (int c = 0; c < 4; ++c) sum[c] += w * p[c];
          weights += w;
        }
      }
      if (weights == 0) weights = 1;
      // Negative weights can push the quotient below 0 or above 255.
      for (int c = 0; c < 4; ++c)
        o[c] = static_cast<uint8_t>(std::clamp<int64_t>(sum[c] / weights, 0, 255));
    }
  }
}

}  // namespace talven
