// The reference kernel set: plain loops over the per-pixel formulas. Every other set must give
// exactly these bytes.
#include <cstring>
#include <utility>

#include "graphics/blend/blend_kernels.h"
#include "graphics/blend/private/kernel_sets.h"
#include "graphics/blend/private/pixel_formulas.h"

namespace talven {
namespace {

using namespace blend_detail;

// The unused opacity keeps this signature the same as OpaquePartial, so both fit the one `opaque`
// table. The loop advances a whole pixel at a time: byte_count should be a multiple of 4, since a
// count of 6 would still process 8 bytes. Zero or a negative count does nothing.
template <int kMode>
void OpaqueFull(uint8_t* dst, const uint8_t* src, int /*opacity*/, int byte_count) {
  for (int i = 0; i < byte_count; i += 4) PixelOpaqueFull<kMode>(dst + i, src + i);
}

template <int kMode>
void OpaquePartial(uint8_t* dst, const uint8_t* src, int opacity, int byte_count) {
  for (int i = 0; i < byte_count; i += 4) PixelOpaquePartial<kMode>(dst + i, src + i, opacity);
}

template <int kMode>
void AlphaFull(uint8_t* dst, const uint8_t* src, int /*opacity*/, int byte_count) {
  for (int i = 0; i < byte_count; i += 4) PixelAlphaFull<kMode>(dst + i, src + i);
}

template <int kMode>
void AlphaPartial(uint8_t* dst, const uint8_t* src, int opacity, int byte_count) {
  for (int i = 0; i < byte_count; i += 4) PixelAlphaPartial<kMode>(dst + i, src + i, opacity);
}

// The mask advances four bytes per pixel, in step with dst and src. There is no opacity argument:
// the strength comes through `weights`, which is why one function can serve both the even and the
// odd entry of a mode.
template <int kMode>
void OpaqueMasked(uint8_t* dst, const uint8_t* src, const uint8_t* mask, const MaskWeights& weights,
                  int byte_count) {
  for (int i = 0; i < byte_count; i += 4) {
    PixelOpaqueMasked<kMode>(dst + i, src + i, mask + i, weights);
  }
}

template <int kMode>
void AlphaMasked(uint8_t* dst, const uint8_t* src, const uint8_t* mask, const MaskWeights& weights,
                 int byte_count) {
  for (int i = 0; i < byte_count; i += 4) {
    PixelAlphaMasked<kMode>(dst + i, src + i, mask + i, weights);
  }
}

void ZeroFill(uint8_t* dst, int byte_count) {
  for (int i = 0; i < byte_count; ++i) dst[i] = 0;
}

void ByteFill(uint8_t* dst, uint8_t value, int byte_count) {
  for (int i = 0; i < byte_count; ++i) dst[i] = value;
}

// Writes the low byte of value first whatever the byte order of the machine: 0x11223344 is stored
// as 44 33 22 11.
void WordFill(uint8_t* dst, uint32_t value, int byte_count) {
  for (int i = 0; i < byte_count; i += 4) {
    dst[i] = static_cast<uint8_t>(value);
    dst[i + 1] = static_cast<uint8_t>(value >> 8);
    dst[i + 2] = static_cast<uint8_t>(value >> 16);
    dst[i + 3] = static_cast<uint8_t>(value >> 24);
  }
}

void Copy(uint8_t* dst, const uint8_t* src, int byte_count) {
  // memmove lets the two rows overlap. The guard matters because a negative count would turn into
  // a huge size_t.
  if (byte_count > 0) std::memmove(dst, src, static_cast<size_t>(byte_count));
}

// Works byte by byte, so byte_count need not be a multiple of 4. Opacity weighs b against a: with
// a = 100, b = 200 and opacity 128 the result is 100 + ((100 * 128) >> 8) = 150.
void CrossFade(uint8_t* out, const uint8_t* a, const uint8_t* b, int opacity, int byte_count) {
  for (int i = 0; i < byte_count; ++i) out[i] = CrossFadeByte(a[i], b[i], opacity);
}

// byte_count measures the output row. Both source rows advance eight bytes for every four written,
// so the output pixel at byte 4 starts reading at byte 8 of top and bottom.
void BoxHalving(uint8_t* dst, const uint8_t* top, const uint8_t* bottom, int byte_count) {
  for (int i = 0; i < byte_count; i += 4) PixelBoxHalving(dst + i, top + 2 * i, bottom + 2 * i);
}

void Over(uint8_t* dst, const uint8_t* src, int /*opacity*/, int byte_count) {
  for (int i = 0; i < byte_count; i += 4) PixelOver(dst + i, src + i);
}

void OverWithOpacity(uint8_t* dst, const uint8_t* src, int opacity, int byte_count) {
  for (int i = 0; i < byte_count; i += 4) PixelOverWithOpacity(dst + i, src + i, opacity);
}

void FadedOver(uint8_t* dst, const uint8_t* src, int fade, int /*opacity*/, int byte_count) {
  for (int i = 0; i < byte_count; i += 4) {
    // The fade rewrites the destination pixel in place and must come first, so that the source is
    // composited over the faded pixel and is not faded itself.
    FadeAlpha(dst + i, fade);
    PixelOver(dst + i, src + i);
  }
}

void FadedOverWithOpacity(uint8_t* dst, const uint8_t* src, int fade, int opacity, int byte_count) {
  for (int i = 0; i < byte_count; i += 4) {
    FadeAlpha(dst + i, fade);
    PixelOverWithOpacity(dst + i, src + i, opacity);
  }
}

// Each mode owns two neighbouring entries, the even one for partial and the odd one for full
// opacity: mode 3 fills 6 and 7. The fold expressions expand to one assignment per mode.
template <int... kModes>
void FillModeRows(BlendKernelTables& t, std::integer_sequence<int, kModes...>) {
  ((t.opaque[kModes * 2] = &OpaquePartial<kModes>), ...);
  ((t.opaque[kModes * 2 + 1] = &OpaqueFull<kModes>), ...);
  ((t.alpha[kModes * 2] = &AlphaPartial<kModes>), ...);
  ((t.alpha[kModes * 2 + 1] = &AlphaFull<kModes>), ...);
  ((t.opaque_masked[kModes * 2] = &OpaqueMasked<kModes>), ...);
  ((t.opaque_masked[kModes * 2 + 1] = &OpaqueMasked<kModes>), ...);
  ((t.alpha_masked[kModes * 2] = &AlphaMasked<kModes>), ...);
}

BlendKernelSet MakeReferenceSet() {
  BlendKernelSet set;
  set.kind = KernelSetKind::kReference;
  set.name = "reference";
  // Must run before the assignment below, which replaces the generic full-opacity entry of mode 0;
  // in the other order the generic kernel would overwrite the copy.
  FillModeRows(set.tables, std::make_integer_sequence<int, kBlendModeCount>());
  // The plain copy is the opaque, full-opacity normal kernel.
  set.tables.opaque[KernelEntry(0, 256)] = [](uint8_t* dst, const uint8_t* src, int, int n) {
    Copy(dst, src, n);
  };
  PixelOps& ops = set.ops;
  ops.zero_fill = &ZeroFill;
  ops.byte_fill = &ByteFill;
  ops.word_fill = &WordFill;
  ops.copy = &Copy;
  ops.cross_fade = &CrossFade;
  ops.box_halving = &BoxHalving;
  ops.over = &Over;
  ops.over_with_opacity = &OverWithOpacity;
  ops.faded_over = &FadedOver;
  ops.faded_over_with_opacity = &FadedOverWithOpacity;
  // Comes last because it copies function pointers out of the tables: an entry changed afterwards
  // would leave the matching operation pointing at the old kernel.
  FillTableOps(set);
  return set;
}

}  // namespace

// The primitive operations that are kernel-table entries come from the set's own tables, so the
// two never disagree.
void FillTableOps(BlendKernelSet& set) {
  const BlendKernelTables& t = set.tables;
  PixelOps& ops = set.ops;
  // The 0 only selects the partial-opacity entry; the real opacity is still passed when the kernel
  // is called.
  ops.normal_with_opacity = t.opaque[KernelEntry(0, 0)];
  ops.alpha = t.alpha[KernelEntry(0, 256)];
  ops.alpha_with_opacity = t.alpha[KernelEntry(0, 0)];
  ops.mask_normal = t.opaque_masked[KernelEntry(0, 256)];
  ops.add = t.opaque[KernelEntry(1, 256)];
  ops.add_with_opacity = t.opaque[KernelEntry(1, 0)];
  ops.subtract = t.opaque[KernelEntry(2, 256)];
  ops.multiply = t.opaque[KernelEntry(3, 256)];
  ops.screen = t.opaque[KernelEntry(5, 256)];
  ops.screen_with_opacity = t.opaque[KernelEntry(5, 0)];
  ops.lighten = t.opaque[KernelEntry(6, 256)];
  ops.darken = t.opaque[KernelEntry(7, 256)];
  ops.linear_burn = t.opaque[KernelEntry(13, 256)];
  ops.linear_light = t.opaque[KernelEntry(17, 256)];
}

const BlendKernelSet& ReferenceKernelSet() {
  // Built on the first call, once even if several threads arrive together, and then constant, so
  // callers may keep the reference.
  static const BlendKernelSet set = MakeReferenceSet();
  return set;
}

}  // namespace talven
