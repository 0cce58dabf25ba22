#include "graphics/present/scale.h"

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "graphics/blend/blend_kernels.h"
#include "graphics/layers/row_jobs.h"

namespace talven {

namespace {

// ---- Nearest neighbour --------------------------------------------------------------------------

struct NearestJob {
  const PixelView* src = nullptr;
  const PixelTarget* dst = nullptr;
  const int32_t* columns = nullptr;  // source column of each destination column, -1 outside
  int64_t step_y = 0;                // 16.16
};

void RunNearestRows(const RowJob& job, int32_t first_row, int32_t end_row) {
  const auto& n = *static_cast<const NearestJob*>(job.data);
  const int32_t width = n.dst->width_px;
  for (int32_t j = first_row; j < end_row; ++j) {
    auto* out = reinterpret_cast<uint32_t*>(n.dst->pixels + int64_t{j} * n.dst->stride_bytes);
    const int64_t sy = (int64_t{j} * n.step_y) >> 16;
    if (sy < 0 || sy >= n.src->height_px) {
      std::memset(out, 0, static_cast<size_t>(width) * 4);
      continue;
    }
    const auto* in = reinterpret_cast<const uint32_t*>(n.src->pixels + sy * n.src->stride_bytes);
    for (int32_t i = 0; i < width; ++i) {
      const int32_t sx = n.columns[i];
      uint32_t pixel = 0;
      if (sx >= 0) std::memcpy(&pixel, in + sx, 4);
      std::memcpy(out + i, &pixel, 4);
    }
  }
}

// ---- Bilinear
// -------------------------------------------------------------------------------------

struct BilinearJob {
  const PixelView* src = nullptr;
  const PixelTarget* dst = nullptr;
  const int32_t* x_index = nullptr;
  const uint16_t* x_weights = nullptr;  // per column: 256 - fx four times, then fx four times
  const int32_t* y_index = nullptr;
  const int32_t* y_frac = nullptr;
  int32_t simd_columns = 0;  // columns whose right neighbour is inside the row
};

inline void BilinearPixelScalar(const uint8_t* top, const uint8_t* bottom, int32_t x, int32_t x1,
                                int fx, int fy, uint8_t* out) {
  for (int c = 0; c < 4; ++c) {
    const int t = ((256 - fx) * top[x * 4 + c] + fx * top[x1 * 4 + c]) >> 8;
    const int b = ((256 - fx) * bottom[x * 4 + c] + fx * bottom[x1 * 4 + c]) >> 8;
    out[c] = static_cast<uint8_t>(((256 - fy) * t + fy * b) >> 8);
  }
}

void RunBilinearRows(const RowJob& job, int32_t first_row, int32_t end_row) {
  const auto& b = *static_cast<const BilinearJob*>(job.data);
  const int32_t width = b.dst->width_px;
  const int32_t src_w = b.src->width_px;
  const int32_t src_h = b.src->height_px;
  for (int32_t j = first_row; j < end_row; ++j) {
    const int32_t y = b.y_index[j];
    const int fy = b.y_frac[j];
    const uint8_t* top = b.src->pixels + int64_t{y} * b.src->stride_bytes;
    const uint8_t* bottom = y + 1 < src_h ? top + b.src->stride_bytes : top;
    uint8_t* out = b.dst->pixels + int64_t{j} * b.dst->stride_bytes;
    int32_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i wy_top = _mm_set1_epi16(static_cast<int16_t>(256 - fy));
    const __m128i wy_bottom = _mm_set1_epi16(static_cast<int16_t>(fy));
    auto across = [&](int32_t col, __m128i* t, __m128i* bt) {
      const int32_t x = b.x_index[col];
      const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b.x_weights + col * 8));
      const __m128i pt = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(top + x * 4));
      const __m128i pb = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bottom + x * 4));
      *t = _mm_mullo_epi16(_mm_unpacklo_epi8(pt, zero), w);
      *bt = _mm_mullo_epi16(_mm_unpacklo_epi8(pb, zero), w);
    };
    for (; i + 1 < b.simd_columns; i += 2) {
      __m128i ta, ba, tb, bb;
      across(i, &ta, &ba);
      across(i + 1, &tb, &bb);
      // Lanes 0-3 pixel i, lanes 4-7 pixel i + 1: p0 share plus p1 share, then >> 8.
      const __m128i t =
          _mm_srli_epi16(_mm_add_epi16(_mm_unpacklo_epi64(ta, tb), _mm_unpackhi_epi64(ta, tb)), 8);
      const __m128i bo =
          _mm_srli_epi16(_mm_add_epi16(_mm_unpacklo_epi64(ba, bb), _mm_unpackhi_epi64(ba, bb)), 8);
      const __m128i v = _mm_srli_epi16(
          _mm_add_epi16(_mm_mullo_epi16(t, wy_top), _mm_mullo_epi16(bo, wy_bottom)), 8);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i * 4), _mm_packus_epi16(v, zero));
    }
#endif
    for (; i < width; ++i) {
      const int32_t x = b.x_index[i];
      const int32_t x1 = std::min(x + 1, src_w - 1);
      BilinearPixelScalar(top, bottom, x, x1, b.x_weights[i * 8 + 4], fy, out + i * 4);
    }
  }
}

// ---- Reduction --------------------------------------------------------------------------------

struct ReduceJob {
  const PixelView* src = nullptr;
  const PixelTarget* dst = nullptr;
  int n = 2;
};

void RunReduceRows(const RowJob& job, int32_t first_row, int32_t end_row) {
  const auto& r = *static_cast<const ReduceJob*>(job.data);
  const int32_t width = r.dst->width_px;
  const int n = r.n;
  const BoxHalvingOp halve = ActivePixelOps().box_halving;
  for (int32_t j = first_row; j < end_row; ++j) {
    uint8_t* out = r.dst->pixels + int64_t{j} * r.dst->stride_bytes;
    const uint8_t* in = r.src->pixels + int64_t{j} * n * r.src->stride_bytes;
    if (n == 2 && halve != nullptr) {
      halve(out, in, in + r.src->stride_bytes, width * 4);
      continue;
    }
    for (int32_t i = 0; i < width; ++i) {
      for (int c = 0; c < 4; ++c) {
        int sum = 0;
        for (int dy = 0; dy < n; ++dy) {
          const uint8_t* row = in + int64_t{dy} * r.src->stride_bytes + int64_t{i} * n * 4;
          for (int dx = 0; dx < n; ++dx) sum += row[dx * 4 + c];
        }
        out[i * 4 + c] = static_cast<uint8_t>(sum / (n * n));
      }
    }
  }
}

}  // namespace

void ScaleNearest(WorkerSet& workers, const PixelView& src, const PixelTarget& dst) {
  if (dst.width_px <= 0 || dst.height_px <= 0 || src.width_px <= 0 || src.height_px <= 0) return;
  const int64_t step_x = (int64_t{src.width_px} << 16) / dst.width_px;
  std::vector<int32_t> columns(static_cast<size_t>(dst.width_px));
  for (int32_t i = 0; i < dst.width_px; ++i) {
    const int64_t sx = (int64_t{i} * step_x) >> 16;
    columns[static_cast<size_t>(i)] = sx < src.width_px ? static_cast<int32_t>(sx) : -1;
  }
  NearestJob data{&src, &dst, columns.data(), (int64_t{src.height_px} << 16) / dst.height_px};
  RowJob job{RowJobKind::kScaleNearest, dst.height_px, &RunNearestRows, &data};
  RunRowJob(workers, job);
}

int SharpenedFraction(int f) {
  const int v = static_cast<int>((f - 128) * 1.25 + 128);
  return std::clamp(v, 0, 255);
}

int64_t BilinearPosition(int64_t i, int32_t src_extent, int32_t dst_extent) {
  const int64_t divisor = dst_extent == 1 ? 100 : 100 * int64_t{dst_extent} - 100;
  return i * 256 * (100 * int64_t{src_extent} - 100) / divisor;
}

void ScaleBilinear(WorkerSet& workers, const PixelView& src, const PixelTarget& dst,
                   bool on_workers) {
  if (dst.width_px <= 0 || dst.height_px <= 0 || src.width_px <= 0 || src.height_px <= 0) return;
  const auto width = static_cast<size_t>(dst.width_px);
  std::vector<int32_t> x_index(width);
  std::vector<uint16_t> x_weights(width * 8);
  int32_t simd_columns = 0;
  for (size_t i = 0; i < width; ++i) {
    const int64_t p = BilinearPosition(static_cast<int64_t>(i), src.width_px, dst.width_px);
    x_index[i] = static_cast<int32_t>(p >> 8);
    const int fx = SharpenedFraction(static_cast<int>(p & 255));
    for (int c = 0; c < 4; ++c) {
      x_weights[i * 8 + c] = static_cast<uint16_t>(256 - fx);
      x_weights[i * 8 + 4 + c] = static_cast<uint16_t>(fx);
    }
    if (x_index[i] + 1 < src.width_px) simd_columns = static_cast<int32_t>(i) + 1;
  }
  std::vector<int32_t> y_index(static_cast<size_t>(dst.height_px));
  std::vector<int32_t> y_frac(static_cast<size_t>(dst.height_px));
  for (int32_t j = 0; j < dst.height_px; ++j) {
    const int64_t p = BilinearPosition(j, src.height_px, dst.height_px);
    y_index[static_cast<size_t>(j)] = static_cast<int32_t>(p >> 8);
    y_frac[static_cast<size_t>(j)] = SharpenedFraction(static_cast<int>(p & 255));
  }
  BilinearJob data{&src,           &dst,          x_index.data(), x_weights.data(),
                   y_index.data(), y_frac.data(), simd_columns};
  RowJob job{RowJobKind::kScaleBilinear, dst.height_px, &RunBilinearRows, &data};
  if (on_workers) {
    RunRowJob(workers, job);
  } else {
    RunBilinearRows(job, 0, dst.height_px);
  }
}

void ReduceBy(WorkerSet& workers, const PixelView& src, const PixelTarget& dst, int n) {
  if (n < 2 || dst.width_px <= 0 || dst.height_px <= 0) return;
  if (int64_t{dst.width_px} * n > src.width_px || int64_t{dst.height_px} * n > src.height_px) {
    return;
  }
  ReduceJob data{&src, &dst, n};
  RowJob job{RowJobKind::kReduce, dst.height_px, &RunReduceRows, &data};
  RunRowJob(workers, job);
}

}  // namespace talven
