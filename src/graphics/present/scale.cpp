/*
 * Scales images of four bytes per pixel by nearest neighbour, by a sharpened bilinear filter or by
 * averaging blocks. The public functions check the sizes, build the per-axis tables on the calling
 * thread and describe the work in a struct on their own stack; RunRowJob then has the row
 * functions fill the destination in chunks. It returns only when the rows are done, which keeps
 * those tables and structs alive long enough. Chunks share the description read-only and write
 * separate destination rows, so they need no lock, but source and destination must not overlap.
 */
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
  // These pointers are borrowed from the frame of ScaleNearestArea, which waits for the job.
  const PixelView* src = nullptr;
  const MutablePixelView* dst = nullptr;
  const int32_t* columns = nullptr;  // source column of each destination column, -1 outside
  int64_t step_y = 0;                // 16.16
  int64_t first_row = 0;             // source row of destination row 0
};

void RunNearestRows(const RowJob& job, int32_t first_row, int32_t end_row) {
  const auto& n = *static_cast<const NearestJob*>(job.data);
  const int32_t width = n.dst->width_px;
  for (int32_t j = first_row; j < end_row; ++j) {
    auto* out = reinterpret_cast<uint32_t*>(n.dst->pixels + int64_t{j} * n.dst->stride_bytes);
    // Computed from j itself instead of added up row by row, so a chunk can start anywhere. From
    // 600 rows to 400 the step is 98304 (1.5), and row 3 takes source row 4.
    const int64_t sy = n.first_row + ((int64_t{j} * n.step_y) >> 16);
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
  const MutablePixelView* dst = nullptr;
  const int32_t* x_index = nullptr;
  // The order matches two neighbouring pixels widened to 16-bit lanes, so one multiply weights
  // both. fx = 64 is stored as 192 four times, then 64 four times.
  const uint16_t* x_weights = nullptr;  // per column: 256 - fx four times, then fx four times
  const int32_t* y_index = nullptr;
  const int32_t* y_frac = nullptr;
  int32_t simd_first = 0;  // columns simd_first .. simd_end - 1 have both pixels inside the row
  int32_t simd_end = 0;
};

// Pixel x of a row, zero outside it.
inline int RowByte(const uint8_t* row, int32_t width, int32_t x, int c) {
  // Callers may ask for x + 1 past the last column. When a whole picture is scaled, the last
  // destination column falls exactly on the last source pixel with fraction 0, so that zero
  // neighbour does not darken the edge.
  return x >= 0 && x < width ? row[x * 4 + c] : 0;
}

// One source row blended across: out[i * 4 + c] = ((256 - fx) * p0 + fx * p1) >> 8, the first
// half of the filter, kept in 16-bit lanes for the blend down.
void BlendAcross(const BilinearJob& b, const uint8_t* row, uint16_t* out) {
  const int32_t width = b.dst->width_px;
  const int32_t src_w = b.src->width_px;
  // Handles one column with bounds checks: the columns at the edges, an odd one left by the paired
  // loop, and all of them without SSE2.
  const auto scalar = [&](int32_t i) {
    const int32_t x = b.x_index[i];
    // The fifth weight of a column is fx; the first four are 256 - fx.
    const int fx = b.x_weights[i * 8 + 4];
    for (int c = 0; c < 4; ++c) {
      out[i * 4 + c] = static_cast<uint16_t>(
          ((256 - fx) * RowByte(row, src_w, x, c) + fx * RowByte(row, src_w, x + 1, c)) >> 8);
    }
  };
  int32_t i = 0;
  // With no column fully inside the source row, simd_first is the destination width and this loop
  // does the whole row.
  for (; i < std::min(b.simd_first, width); ++i) scalar(i);
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  // Takes two columns at a time and needs both inside the range; a single one left over goes to
  // the last loop.
  for (; i + 1 < b.simd_end; i += 2) {
    const __m128i wa = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b.x_weights + i * 8));
    const __m128i wb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b.x_weights + i * 8 + 8));
    // Reads 8 bytes, pixel x and pixel x + 1 together, without a bounds check. This is why the
    // range holds only columns with both pixels inside the row.
    const __m128i pa = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + b.x_index[i] * 4));
    const __m128i pb =
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + b.x_index[i + 1] * 4));
    // The low 16 bits are enough: the weights add up to 256, so the weighted sum is at most 255 *
    // 256 = 65280.
    const __m128i ma = _mm_mullo_epi16(_mm_unpacklo_epi8(pa, zero), wa);
    const __m128i mb = _mm_mullo_epi16(_mm_unpacklo_epi8(pb, zero), wb);
    // Lanes 0-3 pixel i, lanes 4-7 pixel i + 1: the p0 share plus the p1 share, then >> 8.
    const __m128i sum = _mm_add_epi16(_mm_unpacklo_epi64(ma, mb), _mm_unpackhi_epi64(ma, mb));
    // The shift must be the logical one, since sums above 32767 would count as negative in an
    // arithmetic shift.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i * 4), _mm_srli_epi16(sum, 8));
  }
#endif
  for (; i < width; ++i) scalar(i);
}

// The second half: out = ((256 - fy) * top + fy * bottom) >> 8 per byte.
void BlendDown(const uint16_t* top, const uint16_t* bottom, int fy, int32_t count, uint8_t* out) {
  // `count` is in channel values, four per pixel. The vector loop takes 16 of them, and the plain
  // loop below does the rest with the same formula: 801 pixels are 3204 values, so 200 vector
  // steps and 4 single values.
  int32_t k = 0;
#if defined(__SSE2__)
  const __m128i wt = _mm_set1_epi16(static_cast<int16_t>(256 - fy));
  const __m128i wb = _mm_set1_epi16(static_cast<int16_t>(fy));
  for (; k + 16 <= count; k += 16) {
    const __m128i t0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + k));
    const __m128i t1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + k + 8));
    const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + k));
    const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + k + 8));
    const __m128i v0 =
        _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(t0, wt), _mm_mullo_epi16(b0, wb)), 8);
    const __m128i v1 =
        _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(t1, wt), _mm_mullo_epi16(b1, wb)), 8);
    // Both halves are at most 255 here, so the saturating pack only narrows and never clips.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_packus_epi16(v0, v1));
  }
#endif
  for (; k < count; ++k) {
    out[k] = static_cast<uint8_t>(((256 - fy) * top[k] + fy * bottom[k]) >> 8);
  }
}

// The two row buffers belong to this call, so chunks running at the same time do not disturb each
// other. Each chunk starts without blended rows and computes its first ones itself.
void RunBilinearRows(const RowJob& job, int32_t first_row, int32_t end_row) {
  const auto& b = *static_cast<const BilinearJob*>(job.data);
  const int32_t count = b.dst->width_px * 4;
  const int32_t src_h = b.src->height_px;
  // Two source rows blended across, reused while the destination rows fall between them.
  std::vector<uint16_t> rows[2] = {std::vector<uint16_t>(static_cast<size_t>(count)),
                                   std::vector<uint16_t>(static_cast<size_t>(count))};
  // The source row each buffer holds. -1 is a true entry from the start: the buffers begin as
  // zeros, which is what the row above the picture reads as.
  int32_t held[2] = {-1, -1};
  // Returns source row y blended across, computing it only if neither buffer has it. `keep` is the
  // other row the current destination row needs and must not be overwritten.
  auto across = [&](int32_t y, int32_t keep) -> const uint16_t* {
    for (int k = 0; k < 2; ++k) {
      if (held[k] == y) return rows[k].data();
    }
    // With rows 4 and 5 held and 5 and 6 wanted, row 5 is found in its buffer and row 6 replaces
    // row 4. Choosing the slot without looking at `keep` could overwrite a row about to be used.
    const int slot = held[0] == keep ? 1 : 0;
    held[slot] = y;
    if (y < 0 || y >= src_h) {
      std::fill(rows[slot].begin(), rows[slot].end(), uint16_t{0});  // a row outside the picture
    } else {
      BlendAcross(b, b.src->pixels + int64_t{y} * b.src->stride_bytes, rows[slot].data());
    }
    return rows[slot].data();
  };
  for (int32_t j = first_row; j < end_row; ++j) {
    const int32_t y = b.y_index[j];
    const int32_t y1 = y + 1;
    const uint16_t* top = across(y, y1);
    const uint16_t* bottom = across(y1, y);
    BlendDown(top, bottom, b.y_frac[j], count, b.dst->pixels + int64_t{j} * b.dst->stride_bytes);
  }
}

// ---- Reduction --------------------------------------------------------------------------------

struct ReduceJob {
  const PixelView* src = nullptr;
  const MutablePixelView* dst = nullptr;
  int n = 2;
};

void RunReduceRows(const RowJob& job, int32_t first_row, int32_t end_row) {
  const auto& r = *static_cast<const ReduceJob*>(job.data);
  const int32_t width = r.dst->width_px;
  const int n = r.n;
  // Fetched once per chunk. It may be null, and then the general loop below does the halving too.
  const BoxHalvingOp halve = ActivePixelOps().box_halving;
  for (int32_t j = first_row; j < end_row; ++j) {
    uint8_t* out = r.dst->pixels + int64_t{j} * r.dst->stride_bytes;
    // Destination row j covers source rows j * n to j * n + n - 1, so chunks need nothing from
    // each other.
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
        // The division drops the remainder: a 2 x 2 block with sum 10 gives 2.
        out[i * 4 + c] = static_cast<uint8_t>(sum / (n * n));
      }
    }
  }
}

}  // namespace

void ScaleNearest(WorkerSet& workers, const PixelView& src, const MutablePixelView& dst) {
  ScaleNearestArea(workers, src, NearestArea{0, 0, src.width_px, src.height_px}, dst);
}

void ScaleNearestArea(WorkerSet& workers, const PixelView& src, const NearestArea& area,
                      const MutablePixelView& dst) {
  // Returns with the destination untouched. The limit on the extents also keeps the shift by 16
  // below in range, as 2^33 becomes 2^49.
  if (dst.width_px <= 0 || dst.height_px <= 0 || src.width_px <= 0 || src.height_px <= 0 ||
      area.width <= 0 || area.height <= 0 || area.width > kMaxNearestExtent ||
      area.height > kMaxNearestExtent) {
    return;
  }
  // Rounded down, so the last column cannot pass the area's end: 800 columns to 300 give step
  // 174762, and column 299 takes source column 797.
  const int64_t step_x = (area.width << 16) / dst.width_px;
  std::vector<int32_t> columns(static_cast<size_t>(dst.width_px));
  // The column mapping is the same for each row, so it is worked out once here. -1 marks a column
  // outside the picture, which the row function writes as zero.
  for (int32_t i = 0; i < dst.width_px; ++i) {
    const int64_t sx = area.x + ((int64_t{i} * step_x) >> 16);
    columns[static_cast<size_t>(i)] = sx >= 0 && sx < src.width_px ? static_cast<int32_t>(sx) : -1;
  }
  NearestJob data{&src, &dst, columns.data(), (area.height << 16) / dst.height_px, area.y};
  RowJob job{RowJobKind::kScaleNearest, dst.height_px, &RunNearestRows, &data};
  RunRowJob(workers, job);
}

// Pushes fractions away from the middle: 64 becomes 48, 128 stays and 192 becomes 208. Up to 26
// the result is 0 and from 230 on it is 255.
int SharpenedFraction(int f) {
  const int v = static_cast<int>((f - 128) * 1.25 + 128);
  return std::clamp(v, 0, 255);
}

int64_t BilinearPosition(int64_t i, int32_t src_extent, int32_t dst_extent) {
  return BilinearPosition(i, BilinearSpan{0, 100 * int64_t{src_extent}}, dst_extent);
}

int64_t BilinearPosition(int64_t i, const BilinearSpan& span, int32_t dst_extent) {
  // A single destination pixel would otherwise make the divisor zero.
  const int64_t divisor = dst_extent == 1 ? 100 : 100 * int64_t{dst_extent} - 100;
  // For a start of 150 this is 128, half a pixel. A negative start gives a negative fraction: -50
  // gives -128, which the caller splits into pixel -1 and fraction 128.
  const int64_t start_fraction = (span.start % 100) * 256 / 100;
  // The branches differ only in whether the start's fraction is scaled along with the index. From
  // 7 pixels to 4, index 1 lands on 512, which is pixel 2; from 4 to 7 it lands on 128, half a
  // pixel.
  if (100 * int64_t{dst_extent} < span.extent) {
    return (i * 256 + start_fraction) * (span.extent - 100) / divisor;
  }
  return i * 256 * (span.extent - 100) / divisor + start_fraction;
}

void ScaleBilinear(WorkerSet& workers, const PixelView& src, const MutablePixelView& dst,
                   bool on_workers) {
  ScaleBilinearArea(workers, src, BilinearSpan{0, 100 * int64_t{src.width_px}},
                    BilinearSpan{0, 100 * int64_t{src.height_px}}, dst, on_workers);
}

void ScaleBilinearArea(WorkerSet& workers, const PixelView& src, const BilinearSpan& x,
                       const BilinearSpan& y, const MutablePixelView& dst, bool on_workers) {
  if (dst.width_px <= 0 || dst.height_px <= 0 || src.width_px <= 0 || src.height_px <= 0) return;
  // Source pixel and sharpened fraction of destination index i along one axis.
  const auto place = [](int64_t i, const BilinearSpan& span, int32_t dst_extent, int32_t src_extent,
                        int* fraction) {
    // The low 8 bits are the fraction and the shift rounds down, so positions left of the start
    // split correctly as well.
    const int64_t p = BilinearPosition(i, span, dst_extent);
    *fraction = SharpenedFraction(static_cast<int>(p & 255));
    // Every pixel before -1 or from the extent on reads as zero, as -2 and the extent do.
    return static_cast<int32_t>(std::clamp<int64_t>(span.start / 100 + (p >> 8), -2, src_extent));
  };
  const auto width = static_cast<size_t>(dst.width_px);
  std::vector<int32_t> x_index(width);
  std::vector<uint16_t> x_weights(width * 8);
  // These starting values describe an empty range, which stands if no column has both its pixels
  // inside the picture.
  int32_t simd_first = dst.width_px;
  int32_t simd_end = 0;
  for (size_t i = 0; i < width; ++i) {
    int fx = 0;
    x_index[i] = place(static_cast<int64_t>(i), x, dst.width_px, src.width_px, &fx);
    for (int c = 0; c < 4; ++c) {
      x_weights[i * 8 + c] = static_cast<uint16_t>(256 - fx);
      x_weights[i * 8 + 4 + c] = static_cast<uint16_t>(fx);
    }
    // Positions move in one direction along the row, so the columns that pass this test are
    // contiguous and their first and last describe them all.
    if (x_index[i] >= 0 && x_index[i] + 1 < src.width_px) {
      simd_first = std::min(simd_first, static_cast<int32_t>(i));
      simd_end = static_cast<int32_t>(i) + 1;
    }
  }
  std::vector<int32_t> y_index(static_cast<size_t>(dst.height_px));
  std::vector<int32_t> y_frac(static_cast<size_t>(dst.height_px));
  for (int32_t j = 0; j < dst.height_px; ++j) {
    y_index[static_cast<size_t>(j)] =
        place(j, y, dst.height_px, src.height_px, &y_frac[static_cast<size_t>(j)]);
  }
  // Points into the local tables, which stay valid because both branches below finish the rows
  // before returning.
  BilinearJob data{&src,           &dst,          x_index.data(), x_weights.data(),
                   y_index.data(), y_frac.data(), simd_first,     simd_end};
  RowJob job{RowJobKind::kScaleBilinear, dst.height_px, &RunBilinearRows, &data};
  if (on_workers) {
    RunRowJob(workers, job);
  } else {
    // The same row function over the whole height in one call, so the pixels come out the same as
    // on the workers.
    RunBilinearRows(job, 0, dst.height_px);
  }
}

void ReduceBy(WorkerSet& workers, const PixelView& src, const MutablePixelView& dst, int n) {
  if (n < 2 || dst.width_px <= 0 || dst.height_px <= 0) return;
  // Each block must lie inside the source; the product is taken in 64 bits. Leftover source
  // columns and rows are not read: a source 801 wide halved to 400 uses 800 columns.
  if (int64_t{dst.width_px} * n > src.width_px || int64_t{dst.height_px} * n > src.height_px) {
    return;
  }
  ReduceJob data{&src, &dst, n};
  RowJob job{RowJobKind::kReduce, dst.height_px, &RunReduceRows, &data};
  RunRowJob(workers, job);
}

}  // namespace talven
