// The per-pixel arithmetic of every kernel, written once. The reference set loops over these;
// the vector sets use them for the bytes that do not fill a whole vector step, so their edges
// agree with the reference by construction.
//
// Everything here has internal linkage (unnamed namespace): the vector files are compiled for
// other instruction sets, and no inline function of theirs may be merged with one of another
// file. For the same reason nothing here calls into the standard library.
#pragma once

#include <cstdint>

#include "graphics/blend/blend_kernels.h"

namespace talven {

// The tables themselves (constant data made by the build); BlendTables() hands out the same
// object.
extern const BlendLookupTables g_blend_lookup;

namespace blend_detail {
namespace {

inline int MinI(int a, int b) {
  return a < b ? a : b;
}
inline int MaxI(int a, int b) {
  return a > b ? a : b;
}

// F(s, d) of one channel for a mode, through the lookup tables.
template <int kMode>
inline int ModeValue(int s, int d) {
  if constexpr (kMode == 0) {
    return s;
  } else if constexpr (kMode == 1) {
    return g_blend_lookup.add[s + d];
  } else if constexpr (kMode == 2) {
    return g_blend_lookup.subtract[s - d + 255];
  } else {
    return g_blend_lookup.mode[kMode - 3][s][d];
  }
}

// Opaque source, opacity 256: every byte (alpha too) becomes F.
template <int kMode>
inline void PixelOpaqueFull(uint8_t* dst, const uint8_t* src) {
  for (int c = 0; c < 4; ++c) dst[c] = static_cast<uint8_t>(ModeValue<kMode>(src[c], dst[c]));
}

// Opaque source, opacity below 256: every byte becomes d + ((o * (F - d)) >> 8); mode 8 moves
// by the lerp table instead (truncation toward zero).
template <int kMode>
inline void PixelOpaquePartial(uint8_t* dst, const uint8_t* src, int opacity) {
  for (int c = 0; c < 4; ++c) {
    const int d = dst[c];
    const int f = ModeValue<kMode>(src[c], d);
    if constexpr (kMode == 8) {
      dst[c] = static_cast<uint8_t>(d + g_blend_lookup.lerp[opacity][f - d + 255]);
    } else {
      dst[c] = static_cast<uint8_t>(d + ((opacity * (f - d)) >> 8));
    }
  }
}

// B, G, R move toward F by w / 256; the destination alpha stays.
template <int kMode>
inline void PixelWeighted8(uint8_t* dst, const uint8_t* src, int w) {
  for (int c = 0; c < 3; ++c) {
    const int d = dst[c];
    dst[c] = static_cast<uint8_t>(d + (((ModeValue<kMode>(src[c], d) - d) * w) >> 8));
  }
}

// B, G, R move toward F by w / 65536; the destination alpha stays.
template <int kMode>
inline void PixelWeighted16(uint8_t* dst, const uint8_t* src, int w) {
  for (int c = 0; c < 3; ++c) {
    const int d = dst[c];
    dst[c] = static_cast<uint8_t>(d + (((ModeValue<kMode>(src[c], d) - d) * w) >> 16));
  }
}

// Alpha source, opacity 256: w = sa + 1.
template <int kMode>
inline void PixelAlphaFull(uint8_t* dst, const uint8_t* src) {
  PixelWeighted8<kMode>(dst, src, src[3] + 1);
}

// Alpha source, opacity below 256: w = (o * sa + o) >> 8.
template <int kMode>
inline void PixelAlphaPartial(uint8_t* dst, const uint8_t* src, int opacity) {
  PixelWeighted8<kMode>(dst, src, (opacity * src[3] + opacity) >> 8);
}

// Opaque source through a mask: nothing where W <= 1, else B, G, R move by W / 256.
template <int kMode>
inline void PixelOpaqueMasked(uint8_t* dst, const uint8_t* src, const uint8_t* mask,
                              const MaskWeights& weights) {
  const int w = weights.w[mask[0]];
  if (w > 1) PixelWeighted8<kMode>(dst, src, w);
}

// Alpha source through a mask: nothing where W <= 1, else B, G, R move by W * (sa + 1) / 65536
// (mode 0: W * sa / 65536).
template <int kMode>
inline void PixelAlphaMasked(uint8_t* dst, const uint8_t* src, const uint8_t* mask,
                             const MaskWeights& weights) {
  const int w = weights.w[mask[0]];
  if (w <= 1) return;
  const int sa = kMode == 0 ? src[3] : src[3] + 1;
  PixelWeighted16<kMode>(dst, src, w * sa);
}

// Cross-fade of one byte: a + (((b - a) * o) >> 8).
inline uint8_t CrossFadeByte(int a, int b, int opacity) {
  return static_cast<uint8_t>(a + (((b - a) * opacity) >> 8));
}

// One output pixel of the 2:1 reduction.
inline void PixelBoxHalving(uint8_t* dst, const uint8_t* top, const uint8_t* bottom) {
  for (int c = 0; c < 4; ++c) {
    dst[c] = static_cast<uint8_t>((top[c] + top[c + 4] + bottom[c] + bottom[c + 4]) >> 2);
  }
}

// Over onto a destination with its own alpha; opacity 256 takes the plain form.
inline void PixelOver(uint8_t* dst, const uint8_t* src) {
  const int sa = src[3];
  const int da = dst[3];
  const int a = (da + sa - g_blend_lookup.scale[da][sa + 255]) & 0xFF;
  const int w = g_blend_lookup.reciprocal[a][sa];
  for (int c = 0; c < 3; ++c) {
    const int d = dst[c];
    dst[c] = static_cast<uint8_t>(d + (((src[c] - d) * w) >> 8));
  }
  dst[3] = static_cast<uint8_t>(a);
}

// The source's share of the new alpha can come out above one through rounding when the
// destination is (nearly) transparent; it is held at one so a colour never overshoots the
// source and wraps around.
inline void PixelOverWithOpacity(uint8_t* dst, const uint8_t* src, int opacity) {
  const int sa = src[3];
  const int da = dst[3];
  const int a = (da + (((sa - g_blend_lookup.scale[da][sa + 255]) * opacity) >> 8)) & 0xFF;
  const int w = MinI(65536, g_blend_lookup.reciprocal[a][sa] * opacity);
  for (int c = 0; c < 3; ++c) {
    const int d = dst[c];
    dst[c] = static_cast<uint8_t>(d + (((src[c] - d) * w) >> 16));
  }
  dst[3] = static_cast<uint8_t>(a);
}

inline void FadeAlpha(uint8_t* dst, int fade) {
  dst[3] = static_cast<uint8_t>((fade * dst[3]) >> 8);
}

}  // namespace
}  // namespace blend_detail
}  // namespace talven
