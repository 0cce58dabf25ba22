// 32-byte vector operations for the kernel templates (AVX2). A block is 8 pixels; the 256-bit
// unpack and pack instructions work within each 128-bit half, so Lo16 widens pixels 0, 1, 4, 5
// and Hi16 pixels 2, 3, 6, 7, and Pack puts them back in order.
// Include only from a file compiled for AVX2 (see fast_kernels_avx2.cpp).
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace talven::blend_detail {
namespace {

struct Avx2Ops {
  using R = __m256i;
  static constexpr int kBytes = 32;
  static constexpr int kPixels = 8;
  static constexpr int kHalfPixels = 4;
  static constexpr int kHalfPixel[2][4] = {{0, 1, 4, 5}, {2, 3, 6, 7}};

  static R Load(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }
  static void Store(uint8_t* p, R v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
  static R Zero() { return _mm256_setzero_si256(); }
  static R Lo16(R v) { return _mm256_unpacklo_epi8(v, _mm256_setzero_si256()); }
  static R Hi16(R v) { return _mm256_unpackhi_epi8(v, _mm256_setzero_si256()); }
  static R Pack(R lo, R hi) { return _mm256_packus_epi16(lo, hi); }
  static R Set16(int x) { return _mm256_set1_epi16(static_cast<int16_t>(x)); }
  static R Set32(uint32_t x) { return _mm256_set1_epi32(static_cast<int>(x)); }
  static R Add16(R a, R b) { return _mm256_add_epi16(a, b); }
  static R Sub16(R a, R b) { return _mm256_sub_epi16(a, b); }
  static R Mullo16(R a, R b) { return _mm256_mullo_epi16(a, b); }
  static R MulhiU16(R a, R b) { return _mm256_mulhi_epu16(a, b); }
  template <int kN>
  static R Srli16(R a) {
    return _mm256_srli_epi16(a, kN);
  }
  template <int kN>
  static R Slli16(R a) {
    return _mm256_slli_epi16(a, kN);
  }
  static R Min16(R a, R b) { return _mm256_min_epi16(a, b); }
  static R Max16(R a, R b) { return _mm256_max_epi16(a, b); }
  static R CmpEq16(R a, R b) { return _mm256_cmpeq_epi16(a, b); }
  static R CmpGt16(R a, R b) { return _mm256_cmpgt_epi16(a, b); }
  static R And(R a, R b) { return _mm256_and_si256(a, b); }
  static R Or(R a, R b) { return _mm256_or_si256(a, b); }
  static R Select(R mask, R a, R b) { return _mm256_blendv_epi8(b, a, mask); }
  static R SplatAlpha16(R v) {
    return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(v, 0xFF), 0xFF);
  }
  static R ColourLanes16() {
    return _mm256_set_epi16(0, -1, -1, -1, 0, -1, -1, -1, 0, -1, -1, -1, 0, -1, -1, -1);
  }
  static bool AllAlphaOpaque(R v) {
    return _mm256_testc_si256(v, _mm256_set1_epi32(static_cast<int>(0xFF000000u))) != 0;
  }
  static bool AllAlphaZero(R v) {
    return _mm256_testz_si256(v, _mm256_set1_epi32(static_cast<int>(0xFF000000u))) != 0;
  }
  // sa + 1 in the colour lanes and 0 in the alpha lanes of the pixels that Lo16 (Hi16) widens,
  // picked straight from the source bytes: one shuffle puts each pixel's alpha byte under its
  // three colour lanes (and zero elsewhere), one addition adds the 1.
  static R AlphaWeightsLo16(const uint8_t* src, R /*wide*/) {
    const R pick = _mm256_setr_epi8(3, -1, 3, -1, 3, -1, -1, -1, 7, -1, 7, -1, 7, -1, -1, -1,  //
                                    3, -1, 3, -1, 3, -1, -1, -1, 7, -1, 7, -1, 7, -1, -1, -1);
    return _mm256_add_epi16(_mm256_shuffle_epi8(Load(src), pick), ColourOnes16());
  }
  static R AlphaWeightsHi16(const uint8_t* src, R /*wide*/) {
    const R pick =
        _mm256_setr_epi8(11, -1, 11, -1, 11, -1, -1, -1, 15, -1, 15, -1, 15, -1, -1, -1,  //
                         11, -1, 11, -1, 11, -1, -1, -1, 15, -1, 15, -1, 15, -1, -1, -1);
    return _mm256_add_epi16(_mm256_shuffle_epi8(Load(src), pick), ColourOnes16());
  }
  static R ColourOnes16() {
    return _mm256_setr_epi16(1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 0);
  }
  static R Set8(int x) { return _mm256_set1_epi8(static_cast<char>(x)); }
  static R LessU8(R a, R b) {
    return _mm256_andnot_si256(_mm256_cmpeq_epi8(_mm256_subs_epu8(b, a), _mm256_setzero_si256()),
                               _mm256_set1_epi8(-1));
  }
  static R Add8(R a, R b) { return _mm256_add_epi8(a, b); }
  static bool AnyBits(R v) { return _mm256_movemask_epi8(v) != 0; }

  // Reads table[(s << 8) | d] for every byte pair of the block, straight into the 16-bit lane
  // layout of Lo16 and Hi16. Each gather loads a 32-bit word at a byte offset and keeps its low
  // byte; the table must have 3 readable bytes after its last entry.
  static constexpr bool kHasGather = true;
  static void GatherTable(const uint8_t* table, R s, R d, R& f_lo, R& f_hi) {
    const int* base = reinterpret_cast<const int*>(table);
    const R idx_lo = _mm256_unpacklo_epi8(d, s);  // 16-bit lanes d | s << 8
    const R idx_hi = _mm256_unpackhi_epi8(d, s);
    f_lo = _mm256_packus_epi32(Gather8(base, _mm256_unpacklo_epi16(idx_lo, Zero())),
                               Gather8(base, _mm256_unpackhi_epi16(idx_lo, Zero())));
    f_hi = _mm256_packus_epi32(Gather8(base, _mm256_unpacklo_epi16(idx_hi, Zero())),
                               Gather8(base, _mm256_unpackhi_epi16(idx_hi, Zero())));
  }
  static R Gather8(const int* base, R idx32) {
    return _mm256_and_si256(_mm256_i32gather_epi32(base, idx32, 1), _mm256_set1_epi32(0xFF));
  }
  static R PixelWeights16(const int* w) {
    const int16_t a = static_cast<int16_t>(w[0]), b = static_cast<int16_t>(w[1]);
    const int16_t c = static_cast<int16_t>(w[2]), e = static_cast<int16_t>(w[3]);
    return _mm256_set_epi16(0, e, e, e, 0, c, c, c, 0, b, b, b, 0, a, a, a);
  }
  static R MulShift16(R x, const int* w) {
    const R x7 = _mm256_slli_epi16(x, 7);
    const R lo = _mm256_unpacklo_epi16(x, x7);  // pixels w[0] | w[2]
    const R hi = _mm256_unpackhi_epi16(x, x7);  // pixels w[1] | w[3]
    const R wl = _mm256_set_epi32(0, Pair(w[2]), Pair(w[2]), Pair(w[2]), 0, Pair(w[0]), Pair(w[0]),
                                  Pair(w[0]));
    const R wh = _mm256_set_epi32(0, Pair(w[3]), Pair(w[3]), Pair(w[3]), 0, Pair(w[1]), Pair(w[1]),
                                  Pair(w[1]));
    const R p0 = _mm256_srai_epi32(_mm256_madd_epi16(lo, wl), 16);
    const R p1 = _mm256_srai_epi32(_mm256_madd_epi16(hi, wh), 16);
    return _mm256_packs_epi32(p0, p1);
  }
  static int Pair(int w) { return (w & 0xFF) | ((w >> 8) << 17); }
};

}  // namespace
}  // namespace talven::blend_detail
