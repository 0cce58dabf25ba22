// The engine's own scaling of a screen image, on the worker threads: nearest neighbour (job 11),
// the sharpened bilinear filter (job 21) and integer reduction (job 41).
#pragma once

#include <cstdint>

#include "base/pixel_view.h"
#include "core/worker_set.h"

namespace talven {

// Nearest neighbour in 16.16 steps: column i takes source column (i * ((w << 16) / W)) >> 16,
// row j likewise; what would map outside the source is zero.
void ScaleNearest(WorkerSet& workers, const PixelView& src, const MutablePixelView& dst);

// An area of a picture in whole pixels; it may reach outside the picture. Extents above
// kMaxNearestExtent (far beyond any picture) are not scaled.
struct NearestArea {
  int64_t x = 0;
  int64_t y = 0;
  int64_t width = 0;
  int64_t height = 0;
};
inline constexpr int64_t kMaxNearestExtent = int64_t{1} << 33;
// The same over `area` of `src`: destination pixels whose source pixel lies outside the picture
// are zero.
void ScaleNearestArea(WorkerSet& workers, const PixelView& src, const NearestArea& area,
                      const MutablePixelView& dst);

// The sharpening applied to every bilinear fraction f (1/256 pixel):
// clamp(trunc((f - 128) * 1.25 + 128), 0, 255).
int SharpenedFraction(int f);

// Source position of destination index i in 1/256 pixel: the first and last destination pixels
// fall on the first and last source pixels.
int64_t BilinearPosition(int64_t i, int32_t src_extent, int32_t dst_extent);

// One axis of a source area in hundredths of a pixel: it starts at `start` and reaches over
// `extent` (100 x the pixel count for whole pixels; the last pixel sits at start + extent - 100).
struct BilinearSpan {
  int64_t start = 0;
  int64_t extent = 0;
};

// Source position of destination index i along `span`, in 1/256 pixel counted from pixel
// start / 100: i * 256 * (extent - 100) / (100 * dst_extent - 100) (divisor 100 for one pixel),
// with the start's own fraction r = (start mod 100) * 256 / 100 added to i * 256 before the
// multiplication when the destination is the smaller, else to the result.
int64_t BilinearPosition(int64_t i, const BilinearSpan& span, int32_t dst_extent);

// Bilinear scaling with 8-bit weights and sharpened fractions: per channel the two source rows
// are blended across with ((256 - fx) * p0 + fx * p1) >> 8, then down with
// ((256 - fy) * top + fy * bottom) >> 8. `on_workers` false runs it on the calling thread.
void ScaleBilinear(WorkerSet& workers, const PixelView& src, const MutablePixelView& dst,
                   bool on_workers = true);
// The same over the area of `src` that the two spans describe, which may reach outside the
// picture: source pixels outside it (the neighbours of the last column and row too) are zero.
void ScaleBilinearArea(WorkerSet& workers, const PixelView& src, const BilinearSpan& x,
                       const BilinearSpan& y, const MutablePixelView& dst, bool on_workers = true);

// Reduction by an integer factor n >= 2: each output pixel is, per channel, the sum of an n x n
// block divided by n * n (box halving for n = 2). The destination is (w / n) x (h / n).
void ReduceBy(WorkerSet& workers, const PixelView& src, const MutablePixelView& dst, int n);

}  // namespace talven
