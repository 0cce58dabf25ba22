// The vector kernels, written once over a set of vector operations V (Sse2Ops or Avx2Ops) and
// included by the file compiled for that instruction set. Each kernel handles whole blocks of
// V::kPixels pixels with 16-bit lanes and finishes the rest of the row with the per-pixel
// formulas, so it gives exactly the bytes of the reference kernel.
//
// The per-lane arithmetic rests on one identity: for 0 <= w <= 256,
//   d + (((f - d) * w) >> 8) == (f * w + d * (256 - w)) >> 8,
// because 256 d is a multiple of 256; both products and their sum fit in 16 unsigned bits.
#pragma once

#include <cstdint>
#include <utility>

#include "graphics/blend/blend_kernels.h"
#include "graphics/blend/private/pixel_formulas.h"

namespace talven::blend_detail {
namespace {

// Modes whose function is read from the lookup tables byte by byte in the vector sets too.
constexpr bool IsTableMode(int mode) {
  return mode == 4 || mode == 11 || mode == 12 || mode == 15 || mode == 16;
}

// x / 255 for 0 <= x <= 65535 (exact over the whole range).
template <class V>
inline typename V::R Div255(typename V::R x) {
  return V::template Srli16<7>(V::MulhiU16(x, V::Set16(0x8081)));
}

// F(s, d) on 16-bit lanes for the modes with an arithmetic form.
template <class V, int kMode>
inline typename V::R ModeLanes(typename V::R s, typename V::R d) {
  using R = typename V::R;
  if constexpr (kMode == 0) {
    return s;
  } else if constexpr (kMode == 1) {
    return V::Min16(V::Add16(s, d), V::Set16(255));
  } else if constexpr (kMode == 2) {
    return V::Max16(V::Sub16(s, d), V::Zero());
  } else if constexpr (kMode == 3) {
    return Div255<V>(V::Mullo16(s, d));
  } else if constexpr (kMode == 5) {
    return V::Sub16(V::Add16(s, d), Div255<V>(V::Mullo16(s, d)));
  } else if constexpr (kMode == 6) {
    return V::Max16(s, d);
  } else if constexpr (kMode == 7) {
    return V::Min16(s, d);
  } else if constexpr (kMode == 8) {
    return V::Sub16(V::Max16(s, d), V::Min16(s, d));
  } else if constexpr (kMode == 9) {
    const R p = Div255<V>(V::Mullo16(s, d));
    return V::Sub16(V::Add16(s, d), V::Add16(p, p));
  } else if constexpr (kMode == 10 || kMode == 14) {
    // Overlay keys on d, hard light on s; the formulas are otherwise the same.
    const R key = kMode == 10 ? d : s;
    const R other = kMode == 10 ? s : d;
    const R key2 = V::Add16(key, key);
    const R low = Div255<V>(V::Mullo16(other, key2));
    const R high = V::Sub16(
        V::Add16(Div255<V>(V::Mullo16(other, V::Sub16(V::Set16(512), key2))), key2), V::Set16(257));
    const R is_low = V::CmpGt16(V::Set16(128), key);
    const R is_mid = V::CmpEq16(key, V::Set16(128));
    return V::Select(is_low, low, V::Select(is_mid, other, high));
  } else if constexpr (kMode == 13) {
    return V::Max16(V::Sub16(V::Add16(s, d), V::Set16(255)), V::Zero());
  } else if constexpr (kMode == 17) {
    const R x = V::Sub16(V::Add16(V::Add16(s, s), d), V::Set16(256));
    return V::Min16(V::Max16(x, V::Zero()), V::Set16(255));
  } else if constexpr (kMode == 18) {
    const R s2 = V::Add16(s, s);
    const R low = V::Min16(d, s2);
    const R high = V::Max16(d, V::Sub16(s2, V::Set16(255)));
    return V::Select(V::CmpGt16(V::Set16(128), s), low, high);
  } else {
    static_assert(!IsTableMode(kMode), "table modes are read from the lookup tables");
    return s;
  }
}

// One block: the source and destination widened to 16-bit lanes, and F for both halves.
template <class V>
struct Block {
  typename V::R s_lo, s_hi, d_lo, d_hi, f_lo, f_hi;
};

template <class V, int kMode>
inline Block<V> LoadBlock(const uint8_t* dst, const uint8_t* src) {
  Block<V> b;
  const typename V::R s = V::Load(src);
  const typename V::R d = V::Load(dst);
  b.s_lo = V::Lo16(s);
  b.s_hi = V::Hi16(s);
  b.d_lo = V::Lo16(d);
  b.d_hi = V::Hi16(d);
  if constexpr (IsTableMode(kMode) && V::kHasGather) {
    V::GatherTable(&g_blend_lookup.mode[kMode - 3][0][0], s, d, b.f_lo, b.f_hi);
  } else if constexpr (IsTableMode(kMode)) {
    alignas(32) uint8_t f[V::kBytes];
    const uint8_t* table = &g_blend_lookup.mode[kMode - 3][0][0];
    for (int i = 0; i < V::kBytes; ++i) f[i] = table[(src[i] << 8) | dst[i]];
    const typename V::R fv = V::Load(f);
    b.f_lo = V::Lo16(fv);
    b.f_hi = V::Hi16(fv);
  } else {
    b.f_lo = ModeLanes<V, kMode>(b.s_lo, b.d_lo);
    b.f_hi = ModeLanes<V, kMode>(b.s_hi, b.d_hi);
  }
  return b;
}

// (f * w + d * (256 - w)) >> 8 per lane, 0 <= w <= 256, computed as (256 d + (f - d) w) >> 8:
// the sum lies in 0-65280, so it comes out right in wrapping 16-bit arithmetic, with one
// multiplication instead of two.
template <class V>
inline typename V::R Mix8(typename V::R f, typename V::R d, typename V::R w) {
  return V::template Srli16<8>(V::Add16(V::template Slli16<8>(d), V::Mullo16(V::Sub16(f, d), w)));
}

// d moves toward f by (o * |f - d|) >> 8: the step rounds toward d.
template <class V>
inline typename V::R StepTowardZero(typename V::R f, typename V::R d, typename V::R o) {
  const typename V::R t =
      V::template Srli16<8>(V::Mullo16(V::Sub16(V::Max16(f, d), V::Min16(f, d)), o));
  return V::Select(V::CmpGt16(d, f), V::Sub16(d, t), V::Add16(d, t));
}

template <class V, int kMode>
void OpaqueFullV(uint8_t* dst, const uint8_t* src, int /*opacity*/, int byte_count) {
  int i = 0;
  for (; i + V::kBytes <= byte_count; i += V::kBytes) {
    const Block<V> b = LoadBlock<V, kMode>(dst + i, src + i);
    V::Store(dst + i, V::Pack(b.f_lo, b.f_hi));
  }
  for (; i < byte_count; i += 4) PixelOpaqueFull<kMode>(dst + i, src + i);
}

template <class V, int kMode>
void OpaquePartialV(uint8_t* dst, const uint8_t* src, int opacity, int byte_count) {
  using R = typename V::R;
  const R o = V::Set16(opacity);
  int i = 0;
  for (; i + V::kBytes <= byte_count; i += V::kBytes) {
    const Block<V> b = LoadBlock<V, kMode>(dst + i, src + i);
    R lo, hi;
    if constexpr (kMode == 8) {
      lo = StepTowardZero<V>(b.f_lo, b.d_lo, o);
      hi = StepTowardZero<V>(b.f_hi, b.d_hi, o);
    } else {
      lo = Mix8<V>(b.f_lo, b.d_lo, o);
      hi = Mix8<V>(b.f_hi, b.d_hi, o);
    }
    V::Store(dst + i, V::Pack(lo, hi));
  }
  for (; i < byte_count; i += 4) PixelOpaquePartial<kMode>(dst + i, src + i, opacity);
}

// Alpha source: w = sa + 1 at opacity 256, (o * (sa + 1)) >> 8 below; alpha lanes keep d.
template <class V, int kMode, bool kFull>
void AlphaV(uint8_t* dst, const uint8_t* src, int opacity, int byte_count) {
  using R = typename V::R;
  const R o = V::Set16(opacity);
  const R alpha_bytes = V::Set32(0xFF000000u);
  const R colour_bytes = V::Set32(0x00FFFFFFu);
  int i = 0;
  for (; i + V::kBytes <= byte_count; i += V::kBytes) {
    if constexpr (kMode == 0 && kFull) {
      // Where every source pixel of the block is opaque the weight is 256 and the colours are
      // the source's; the destination alpha bytes stay.
      const R s = V::Load(src + i);
      if (V::AllAlphaOpaque(s)) {
        const R d = V::Load(dst + i);
        V::Store(dst + i, V::Or(V::And(d, alpha_bytes), V::And(s, colour_bytes)));
        continue;
      }
      // Where every source pixel is transparent the weight is 1: (s - d) >> 8 takes one from
      // each colour byte whose source is darker and leaves the rest.
      if (V::AllAlphaZero(s)) {
        const R d = V::Load(dst + i);
        const R darker = V::And(V::LessU8(s, d), colour_bytes);
        if (V::AnyBits(darker)) V::Store(dst + i, V::Add8(d, darker));
        continue;
      }
    }
    const Block<V> b = LoadBlock<V, kMode>(dst + i, src + i);
    // sa + 1 in the colour lanes, 0 in the alpha lanes (which then keep d).
    R w_lo = V::AlphaWeightsLo16(src + i, b.s_lo);
    R w_hi = V::AlphaWeightsHi16(src + i, b.s_hi);
    if constexpr (!kFull) {
      w_lo = V::template Srli16<8>(V::Mullo16(w_lo, o));
      w_hi = V::template Srli16<8>(V::Mullo16(w_hi, o));
    }
    V::Store(dst + i, V::Pack(Mix8<V>(b.f_lo, b.d_lo, w_lo), Mix8<V>(b.f_hi, b.d_hi, w_hi)));
  }
  for (; i < byte_count; i += 4) {
    if constexpr (kFull) {
      PixelAlphaFull<kMode>(dst + i, src + i);
    } else {
      PixelAlphaPartial<kMode>(dst + i, src + i, opacity);
    }
  }
}

template <class V, int kMode>
void AlphaFullV(uint8_t* dst, const uint8_t* src, int opacity, int byte_count) {
  AlphaV<V, kMode, true>(dst, src, opacity, byte_count);
}

template <class V, int kMode>
void AlphaPartialV(uint8_t* dst, const uint8_t* src, int opacity, int byte_count) {
  AlphaV<V, kMode, false>(dst, src, opacity, byte_count);
}

// Reads the block's mask weights, with 0 where a pixel is to stay (W <= 1). Returns false when
// no pixel of the block is drawn.
template <class V>
inline bool BlockWeights(const uint8_t* mask, const MaskWeights& weights, int* w) {
  int any = 0;
  for (int p = 0; p < V::kPixels; ++p) {
    const int x = weights.w[mask[p * 4]];
    w[p] = x > 1 ? x : 0;
    any |= w[p];
  }
  return any != 0;
}

template <class V, int kMode>
void OpaqueMaskedV(uint8_t* dst, const uint8_t* src, const uint8_t* mask,
                   const MaskWeights& weights, int byte_count) {
  int i = 0;
  for (; i + V::kBytes <= byte_count; i += V::kBytes) {
    int w[V::kPixels];
    if (!BlockWeights<V>(mask + i, weights, w)) continue;
    int half_w[2][V::kHalfPixels];
    for (int h = 0; h < 2; ++h) {
      for (int k = 0; k < V::kHalfPixels; ++k) half_w[h][k] = w[V::kHalfPixel[h][k]];
    }
    const Block<V> b = LoadBlock<V, kMode>(dst + i, src + i);
    const typename V::R lo = Mix8<V>(b.f_lo, b.d_lo, V::PixelWeights16(half_w[0]));
    const typename V::R hi = Mix8<V>(b.f_hi, b.d_hi, V::PixelWeights16(half_w[1]));
    V::Store(dst + i, V::Pack(lo, hi));
  }
  for (; i < byte_count; i += 4) PixelOpaqueMasked<kMode>(dst + i, src + i, mask + i, weights);
}

template <class V, int kMode>
void AlphaMaskedV(uint8_t* dst, const uint8_t* src, const uint8_t* mask, const MaskWeights& weights,
                  int byte_count) {
  int i = 0;
  for (; i + V::kBytes <= byte_count; i += V::kBytes) {
    int w[V::kPixels];
    if (!BlockWeights<V>(mask + i, weights, w)) continue;
    int half_w[2][V::kHalfPixels];
    for (int h = 0; h < 2; ++h) {
      for (int k = 0; k < V::kHalfPixels; ++k) {
        const int p = V::kHalfPixel[h][k];
        const int sa = kMode == 0 ? src[i + p * 4 + 3] : src[i + p * 4 + 3] + 1;
        half_w[h][k] = w[p] * sa;
      }
    }
    const Block<V> b = LoadBlock<V, kMode>(dst + i, src + i);
    const typename V::R lo = V::Add16(b.d_lo, V::MulShift16(V::Sub16(b.f_lo, b.d_lo), half_w[0]));
    const typename V::R hi = V::Add16(b.d_hi, V::MulShift16(V::Sub16(b.f_hi, b.d_hi), half_w[1]));
    V::Store(dst + i, V::Pack(lo, hi));
  }
  for (; i < byte_count; i += 4) PixelAlphaMasked<kMode>(dst + i, src + i, mask + i, weights);
}

// ---- Primitive operations ----

template <class V>
void WordFillV(uint8_t* dst, uint32_t value, int byte_count) {
  const typename V::R v = V::Set32(value);
  int i = 0;
  for (; i + V::kBytes <= byte_count; i += V::kBytes) V::Store(dst + i, v);
  for (; i < byte_count; i += 4) {
    dst[i] = static_cast<uint8_t>(value);
    dst[i + 1] = static_cast<uint8_t>(value >> 8);
    dst[i + 2] = static_cast<uint8_t>(value >> 16);
    dst[i + 3] = static_cast<uint8_t>(value >> 24);
  }
}

template <class V>
void CrossFadeV(uint8_t* out, const uint8_t* a, const uint8_t* b, int opacity, int byte_count) {
  const typename V::R o = V::Set16(opacity);
  int i = 0;
  for (; i + V::kBytes <= byte_count; i += V::kBytes) {
    const typename V::R va = V::Load(a + i);
    const typename V::R vb = V::Load(b + i);
    const typename V::R lo = Mix8<V>(V::Lo16(vb), V::Lo16(va), o);
    const typename V::R hi = Mix8<V>(V::Hi16(vb), V::Hi16(va), o);
    V::Store(out + i, V::Pack(lo, hi));
  }
  for (; i < byte_count; ++i) out[i] = CrossFadeByte(a[i], b[i], opacity);
}

// Fills one kernel set's tables with the vector kernels of every mode.
template <class V, int... kModes>
void FillVectorRows(BlendKernelTables& t, std::integer_sequence<int, kModes...>) {
  ((t.opaque[kModes * 2] = &OpaquePartialV<V, kModes>), ...);
  ((t.opaque[kModes * 2 + 1] = &OpaqueFullV<V, kModes>), ...);
  ((t.alpha[kModes * 2] = &AlphaPartialV<V, kModes>), ...);
  ((t.alpha[kModes * 2 + 1] = &AlphaFullV<V, kModes>), ...);
  ((t.opaque_masked[kModes * 2] = &OpaqueMaskedV<V, kModes>), ...);
  ((t.opaque_masked[kModes * 2 + 1] = &OpaqueMaskedV<V, kModes>), ...);
  ((t.alpha_masked[kModes * 2] = &AlphaMaskedV<V, kModes>), ...);
}

}  // namespace
}  // namespace talven::blend_detail
