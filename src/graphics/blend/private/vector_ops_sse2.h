// 16-byte vector operations for the kernel templates (SSE2). A block is 4 pixels; Lo16 widens
// pixels 0-1 to 16-bit lanes and Hi16 pixels 2-3.
#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace talven::blend_detail {
namespace {

struct Sse2Ops {
  using R = __m128i;
  static constexpr int kBytes = 16;
  static constexpr int kPixels = 4;
  // The pixels of a block whose lanes each widened half holds, in lane order.
  static constexpr int kHalfPixels = 2;
  static constexpr int kHalfPixel[2][2] = {{0, 1}, {2, 3}};

  static R Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static void Store(uint8_t* p, R v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
  static R Zero() { return _mm_setzero_si128(); }
  static R Lo16(R v) { return _mm_unpacklo_epi8(v, _mm_setzero_si128()); }
  static R Hi16(R v) { return _mm_unpackhi_epi8(v, _mm_setzero_si128()); }
  static R Pack(R lo, R hi) { return _mm_packus_epi16(lo, hi); }
  static R Set16(int x) { return _mm_set1_epi16(static_cast<int16_t>(x)); }
  static R Set32(uint32_t x) { return _mm_set1_epi32(static_cast<int>(x)); }
  static R Add16(R a, R b) { return _mm_add_epi16(a, b); }
  static R Sub16(R a, R b) { return _mm_sub_epi16(a, b); }
  static R Mullo16(R a, R b) { return _mm_mullo_epi16(a, b); }
  static R MulhiU16(R a, R b) { return _mm_mulhi_epu16(a, b); }
  template <int kN>
  static R Srli16(R a) {
    return _mm_srli_epi16(a, kN);
  }
  template <int kN>
  static R Slli16(R a) {
    return _mm_slli_epi16(a, kN);
  }
  static R Min16(R a, R b) { return _mm_min_epi16(a, b); }
  static R Max16(R a, R b) { return _mm_max_epi16(a, b); }
  static R CmpEq16(R a, R b) { return _mm_cmpeq_epi16(a, b); }
  static R CmpGt16(R a, R b) { return _mm_cmpgt_epi16(a, b); }
  static R And(R a, R b) { return _mm_and_si128(a, b); }
  static R Or(R a, R b) { return _mm_or_si128(a, b); }
  // mask ? a : b, lane by lane (mask lanes all ones or all zeros).
  static R Select(R mask, R a, R b) {
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
  }
  // Each pixel's alpha lane copied to its four lanes.
  static R SplatAlpha16(R v) { return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xFF), 0xFF); }
  // All ones in the colour lanes, zero in the alpha lanes.
  static R ColourLanes16() { return _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1); }
  // Whether every pixel's alpha byte is 255, respectively 0.
  static bool AllAlphaOpaque(R v) {
    return (_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(-1))) & 0x8888) == 0x8888;
  }
  static bool AllAlphaZero(R v) {
    return (_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())) & 0x8888) == 0x8888;
  }
  // sa + 1 in the colour lanes and 0 in the alpha lanes of the pixels that Lo16 (Hi16) widens;
  // `wide` is that widened source.
  static R AlphaWeightsLo16(const uint8_t* /*src*/, R wide) { return AlphaWeights16(wide); }
  static R AlphaWeightsHi16(const uint8_t* /*src*/, R wide) { return AlphaWeights16(wide); }
  static R AlphaWeights16(R wide) {
    return _mm_and_si128(_mm_add_epi16(SplatAlpha16(wide), Set16(1)), ColourLanes16());
  }
  static R Set8(int x) { return _mm_set1_epi8(static_cast<char>(x)); }
  // Byte lanes: all ones where a < b (unsigned).
  static R LessU8(R a, R b) {
    return _mm_andnot_si128(_mm_cmpeq_epi8(_mm_subs_epu8(b, a), _mm_setzero_si128()),
                            _mm_set1_epi8(-1));
  }
  static R Add8(R a, R b) { return _mm_add_epi8(a, b); }
  static bool AnyBits(R v) { return _mm_movemask_epi8(v) != 0; }
  static constexpr bool kHasGather = false;
  // Per-pixel 16-bit weights of one half in its colour lanes (alpha lanes 0).
  static R PixelWeights16(const int* w) {
    return _mm_set_epi16(0, static_cast<int16_t>(w[1]), static_cast<int16_t>(w[1]),
                         static_cast<int16_t>(w[1]), 0, static_cast<int16_t>(w[0]),
                         static_cast<int16_t>(w[0]), static_cast<int16_t>(w[0]));
  }
  // (x * w) >> 16 per lane for signed 16-bit x and per-pixel weights w (0-65536) of one half;
  // the alpha lanes give 0.
  static R MulShift16(R x, const int* w) {
    const R x7 = _mm_slli_epi16(x, 7);
    const R lo = _mm_unpacklo_epi16(x, x7);  // pixel 0: (x, x << 7) pairs
    const R hi = _mm_unpackhi_epi16(x, x7);  // pixel 1
    const R w0 = PairWeights(w[0]);
    const R w1 = PairWeights(w[1]);
    const R p0 = _mm_srai_epi32(_mm_madd_epi16(lo, w0), 16);
    const R p1 = _mm_srai_epi32(_mm_madd_epi16(hi, w1), 16);
    return _mm_packs_epi32(p0, p1);
  }
  // w = 256 a + b as the int16 pairs (b, 2a) of three colour lanes; x * b + (x << 7) * 2a is
  // then x * w.
  static R PairWeights(int w) {
    const int pair = (w & 0xFF) | ((w >> 8) << 17);
    return _mm_set_epi32(0, pair, pair, pair);
  }
};

}  // namespace
}  // namespace talven::blend_detail
