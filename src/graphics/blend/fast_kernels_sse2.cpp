// The SSE2 kernel set: the vector kernels on 16-byte blocks. SSE2 is part of every x86-64
// processor, so this file needs no special compiler options there.
#include "graphics/blend/private/kernel_sets.h"

#if defined(__SSE2__)

#include <cstring>
#include <utility>

#include "graphics/blend/private/vector_kernels.h"
#include "graphics/blend/private/vector_ops_sse2.h"

namespace talven {
namespace {

using namespace blend_detail;

void ZeroFillFast(uint8_t* dst, int byte_count) {
  if (byte_count > 0) std::memset(dst, 0, static_cast<size_t>(byte_count));
}
void ByteFillFast(uint8_t* dst, uint8_t value, int byte_count) {
  if (byte_count > 0) std::memset(dst, value, static_cast<size_t>(byte_count));
}
void CopyFast(uint8_t* dst, const uint8_t* src, int byte_count) {
  if (byte_count > 0) std::memmove(dst, src, static_cast<size_t>(byte_count));
}
void CopyKernel(uint8_t* dst, const uint8_t* src, int /*opacity*/, int byte_count) {
  CopyFast(dst, src, byte_count);
}

// 2:1 reduction on 16-bit lanes: one output pixel from two of each row.
void BoxHalvingSse2(uint8_t* dst, const uint8_t* top, const uint8_t* bottom, int byte_count) {
  const __m128i zero = _mm_setzero_si128();
  int i = 0;
  for (; i + 8 <= byte_count; i += 8) {  // two output pixels from four of each row
    const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + 2 * i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + 2 * i));
    const __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(t, zero), _mm_unpacklo_epi8(b, zero));
    const __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(t, zero), _mm_unpackhi_epi8(b, zero));
    // Add each pixel's lanes to its right neighbour's: lanes 0-3 of each result hold the sum.
    const __m128i sum_lo = _mm_add_epi16(lo, _mm_srli_si128(lo, 8));
    const __m128i sum_hi = _mm_add_epi16(hi, _mm_srli_si128(hi, 8));
    const __m128i sums = _mm_srli_epi16(_mm_unpacklo_epi64(sum_lo, sum_hi), 2);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(sums, sums));
  }
  for (; i < byte_count; i += 4) PixelBoxHalving(dst + i, top + 2 * i, bottom + 2 * i);
}

BlendKernelSet MakeSse2Set() {
  BlendKernelSet set;
  set.kind = KernelSetKind::kSse2;
  set.name = "sse2";
  FillVectorRows<Sse2Ops>(set.tables, std::make_integer_sequence<int, kBlendModeCount>());
  set.tables.opaque[KernelEntry(0, 256)] = &CopyKernel;
  const PixelOps& reference = ReferenceKernelSet().ops;
  PixelOps& ops = set.ops;
  ops.zero_fill = &ZeroFillFast;
  ops.byte_fill = &ByteFillFast;
  ops.word_fill = &WordFillV<Sse2Ops>;
  ops.copy = &CopyFast;
  ops.cross_fade = &CrossFadeV<Sse2Ops>;
  ops.box_halving = &BoxHalvingSse2;
  // The compositing helpers of the effects read two tables per pixel; they stay scalar.
  ops.over = reference.over;
  ops.over_with_opacity = reference.over_with_opacity;
  ops.faded_over = reference.faded_over;
  ops.faded_over_with_opacity = reference.faded_over_with_opacity;
  FillTableOps(set);
  return set;
}

}  // namespace

const BlendKernelSet* Sse2KernelSet() {
  static const BlendKernelSet set = MakeSse2Set();
  return &set;
}

}  // namespace talven

#else

namespace talven {
const BlendKernelSet* Sse2KernelSet() {
  return nullptr;
}
}  // namespace talven

#endif
