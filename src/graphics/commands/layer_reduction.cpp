/*
 * Shrinks a rectangle of a picture into a smaller buffer, treating all four bytes of a pixel
 * alike. ScaleReduced handles uneven ratios by averaging a few samples per output pixel, either
 * interpolated or taken directly, while ReduceByWholeFactor averages complete square blocks. The
 * rectangle may reach outside the picture, where pixels count as 0. Neither entry point reports
 * anything: a size it cannot serve leaves the output, or part of it, as it was, so the caller has
 * to prepare the buffer.
 */
#include "graphics/commands/layer_reduction.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "graphics/present/scale.h"

namespace talven {
namespace {

// One source pixel as four bytes; outside the picture all four are 0.
struct Sampler {
  // Held by reference, so the view must live at least as long as the sampler.
  const PixelView& src;
  // Outside positions get a pointer to static zeros, so callers can read four bytes without a test
  // of their own.
  const uint8_t* At(int64_t x, int64_t y) const {
    static constexpr uint8_t kNothing[4] = {0, 0, 0, 0};
    if (x < 0 || y < 0 || x >= src.width_px || y >= src.height_px) return kNothing;
    return src.At(x, y);
  }
  bool Inside(int64_t x, int64_t y) const {
    return x >= 0 && y >= 0 && x < src.width_px && y < src.height_px;
  }
};

// Position of sample k of `count` across `extent` pixels, in 1/256 pixel.
int64_t SubPosition(int64_t k, int64_t count, int64_t extent) {
  // The first division truncates to 1/65536 of the extent. Sample 1 of 4 across 10 pixels gives
  // 16384 * 10 >> 8 = 640, which is pixel 2 and a half.
  return ((k * 65536 / count) * extent) >> 8;
}

// Takes two by two samples per output pixel, each interpolated from the four source pixels around
// it, and averages them. The loop bounds leave the last two rows and the last column of `out`
// unwritten.
void BilinearFour(const Sampler& s, const LayerRect& rect, const MutablePixelView& out) {
  const int64_t w = rect.width();
  const int64_t h = rect.height();
  // Column positions are the same for every row, so they are computed once, two per output column.
  std::vector<int64_t> xs(static_cast<size_t>(out.width_px) * 2);
  for (size_t k = 0; k < xs.size(); ++k) {
    xs[k] = SubPosition(static_cast<int64_t>(k), int64_t{out.width_px} * 2, w);
  }
  for (int32_t j = 0; j + 2 < out.height_px; ++j) {
    const int64_t ys[2] = {SubPosition(2 * j, int64_t{out.height_px} * 2, h),
                           SubPosition(2 * j + 1, int64_t{out.height_px} * 2, h)};
    const int64_t first_row = rect.y1 + (ys[0] >> 8);
    const bool row_inside = first_row >= 0 && first_row < s.src.height_px;
    for (int32_t i = 0; i + 1 < out.width_px; ++i) {
      uint8_t* o = out.At(i, j);
      const int64_t first_column = rect.x1 + (xs[2 * static_cast<size_t>(i)] >> 8);
      // The first sample alone decides whether the pixel is dropped to 0; when it lies inside, any
      // later sample or neighbour outside merely adds zeros.
      if (!row_inside || first_column < 0 || first_column >= s.src.width_px) {
        std::memset(o, 0, 4);
        continue;
      }
      int sum[4] = {0, 0, 0, 0};
      for (const int64_t y : ys) {
        const int64_t sy = rect.y1 + (y >> 8);
        const int fy = static_cast<int>(y & 255);
        for (int k = 0; k < 2; ++k) {
          const int64_t x = xs[2 * static_cast<size_t>(i) + k];
          const int64_t sx = rect.x1 + (x >> 8);
          const int fx = static_cast<int>(x & 255);
          const uint8_t* c00 = s.At(sx, sy);
          const uint8_t* c01 = s.At(sx + 1, sy);
          const uint8_t* c10 = s.At(sx, sy + 1);
          const uint8_t* c11 = s.At(sx + 1, sy + 1);
          for (int c = 0; c < 4; ++c) {
            // The fraction runs from 0 to 255: going from 100 to 200 with fx = 128 gives 100 +
            // (12800 >> 8) = 150.
            const int top = c00[c] + (((c01[c] - c00[c]) * fx) >> 8);
            const int bottom = c10[c] + (((c11[c] - c10[c]) * fx) >> 8);
            sum[c] += top + (((bottom - top) * fy) >> 8);
          }
        }
      }
      for (int c = 0; c < 4; ++c) o[c] = static_cast<uint8_t>(sum[c] >> 2);
    }
  }
}

// Methods with point samples: `columns` and `rows` per output pixel, the first of each deciding
// whether the pixel lies inside.
void PointSamples(const Sampler& s, const LayerRect& rect, const MutablePixelView& out,
                  int per_axis_x, int rows_per_pixel, bool rounded_chain) {
  const int64_t w = rect.width();
  const int64_t h = rect.height();
  // Column samples: every second of 4w' positions (k = 4i, 4i + 2) for eight samples, both of
  // 2w' positions (k = 2i, 2i + 1) for four.
  const int64_t column_count = int64_t{out.width_px} * per_axis_x;
  // There are two columns per pixel in both modes, so eight samples are two columns by four rows.
  // With 300 source columns, 100 output columns and per_axis_x = 4, output column 1 reads 4 * 300
  // / 400 = 3 and 6 * 300 / 400 = 4.
  const int64_t column_step = per_axis_x / 2;
  const int64_t row_count = int64_t{out.height_px} * rows_per_pixel;
  for (int32_t j = 0; j < out.height_px; ++j) {
    const bool last_row = j + 1 == out.height_px;
    int64_t sy[4] = {};
    for (int r = 0; r < rows_per_pixel; ++r) {
      sy[r] = rect.y1 + (int64_t{j} * rows_per_pixel + r) * h / row_count;
    }
    for (int32_t i = 0; i < out.width_px; ++i) {
      uint8_t* o = out.At(i, j);
      const int64_t sx[2] = {rect.x1 + int64_t{i} * per_axis_x * w / column_count,
                             rect.x1 + (int64_t{i} * per_axis_x + column_step) * w / column_count};
      if (!s.Inside(sx[0], sy[0])) {
        std::memset(o, 0, 4);
        continue;
      }
      const uint8_t* a = s.At(sx[0], sy[0]);
      const uint8_t* b = s.At(sx[1], sy[0]);
      // The last output row averages only the two samples of its first source row.
      if (last_row) {
        for (int c = 0; c < 4; ++c) o[c] = static_cast<uint8_t>((a[c] + b[c]) >> 1);
        continue;
      }
      // Averaging in a chain and rounding up each time weights later samples more: 10, 20, 30, 40
      // gives 15, then 23, then 32, where the plain average below would give 25.
      if (rows_per_pixel == 2 && rounded_chain) {
        const uint8_t* d = s.At(sx[0], sy[1]);
        const uint8_t* e = s.At(sx[1], sy[1]);
        for (int c = 0; c < 4; ++c) {
          int v = (a[c] + b[c] + 1) >> 1;
          v = (v + d[c] + 1) >> 1;
          o[c] = static_cast<uint8_t>((v + e[c] + 1) >> 1);
        }
        continue;
      }
      int sum[4] = {0, 0, 0, 0};
      for (int r = 0; r < rows_per_pixel; ++r) {
        for (const int64_t x : sx) {
          const uint8_t* p = s.At(x, sy[r]);
          for (int c = 0; c < 4; ++c) sum[c] += p[c];
        }
      }
      const int shift = rows_per_pixel == 4 ? 3 : 2;
      for (int c = 0; c < 4; ++c) o[c] = static_cast<uint8_t>(sum[c] >> shift);
    }
  }
}

// The box reduction of a rectangle that reaches outside the picture: pixels outside count as 0,
// so each block sums only its part inside the picture (blocks do not overlap, so the work stays
// within the picture's size).
void BoxesReachingOutside(const LayerRecord& src, const LayerRect& rect, int64_t n, int32_t rows,
                          const MutablePixelView& out) {
  // Sums of a block stay below 2^34 (an 8192 x 8192 picture); from n = 2^20 on they divide to 0.
  const int64_t area = n < (int64_t{1} << 20) ? n * n : int64_t{1} << 40;
  for (int32_t j = 0; j < rows; ++j) {
    // Clipping can leave an empty range, in which case the sums stay 0 and the output pixel is
    // cleared.
    const int64_t top = std::max<int64_t>(rect.y1 + j * n, 0);
    const int64_t bottom = std::min<int64_t>(rect.y1 + (j + 1) * n, src.height);
    for (int32_t i = 0; i < out.width_px; ++i) {
      const int64_t left = std::max<int64_t>(rect.x1 + i * n, 0);
      const int64_t right = std::min<int64_t>(rect.x1 + (i + 1) * n, src.width);
      int64_t sum[4] = {0, 0, 0, 0};
      for (int64_t y = top; y < bottom; ++y) {
        for (int64_t x = left; x < right; ++x) {
          const uint8_t* p = src.Row(y) + x * 4;
          for (int c = 0; c < 4; ++c) sum[c] += p[c];
        }
      }
      uint8_t* o = out.At(i, j);
      // Dividing by the whole block, not by the part inside, fades the border: with x1 = -3 and n
      // = 4, the first block has one column inside, so a uniform 200 becomes 50.
      for (int c = 0; c < 4; ++c) o[c] = static_cast<uint8_t>(sum[c] / area);
    }
  }
}

}  // namespace

void ScaleReduced(Reduction kind, const PixelView& src, const LayerRect& rect,
                  const MutablePixelView& out, bool rounded_chain) {
  // Reduction only: if either side would grow, `out` is left untouched.
  if (out.width_px > rect.width() || out.height_px > rect.height()) return;
  const Sampler s{src};
  switch (kind) {
    case Reduction::kBilinearFour:
      BilinearFour(s, rect, out);
      break;
    case Reduction::kPointEight:
      PointSamples(s, rect, out, 4, 4, false);
      break;
    case Reduction::kPointFour:
      PointSamples(s, rect, out, 2, 2, rounded_chain);
      break;
  }
}

// The factor comes from the widths alone and is truncated, so surplus columns on the right are
// ignored: 810 columns into 200 gives n = 4 and uses 800. `out` must be at least one pixel wide,
// because its width is the divisor.
void ReduceByWholeFactor(WorkerSet& workers, const LayerRecord& src, const LayerRect& rect,
                         const MutablePixelView& out) {
  const int64_t n = rect.width() / out.width_px;
  if (n <= 0) return;
  // Only rows with a full block behind them are produced. A height of 450 with n = 4 yields 112,
  // so an output of 120 rows keeps its last 8 unchanged.
  const int32_t rows = static_cast<int32_t>(std::min<int64_t>(out.height_px, rect.height() / n));
  if (rows <= 0) return;
  // The paths below address the pixel buffer directly without bounds tests, so a rectangle
  // reaching outside must be diverted here.
  if (rect.x1 < 0 || rect.y1 < 0 || rect.x2 >= src.width || rect.y2 >= src.height) {
    BoxesReachingOutside(src, rect, n, rows, out);
    return;
  }
  const uint8_t* first = src.pixels.data() + (rect.y1 * src.width + rect.x1) * 4;
  if (n == 1) {
    for (int32_t j = 0; j < rows; ++j) {
      std::memcpy(out.Row(j), first + static_cast<size_t>(j) * src.width * 4,
                  static_cast<size_t>(out.width_px) * 4);
    }
    return;
  }
  // The view covers just the rectangle, but its stride is that of the whole picture, so stepping
  // down a row lands in the same column.
  const PixelView view{first, static_cast<int32_t>(rect.width()),
                       static_cast<int32_t>(rect.height()), src.width * 4};
  ReduceBy(workers, view, MutablePixelView{out.pixels, out.width_px, rows, out.stride_bytes},
           static_cast<int>(n));
}

}  // namespace talven
