// Pixel blend kernels: the row functions that do every piece of pixel arithmetic of layer
// composition, the lookup tables they read, and the tables of kernels the compositor indexes.
//
// Pixels are 4 bytes B, G, R, A. In the comments below s is a source byte, d the destination
// byte at the same place, sa the source pixel's alpha, o the layer opacity (0-256, 256 = full)
// and W a mask weight from a MaskWeights table. A kernel blends one row: it never allocates,
// never fails, and its byte count is always a multiple of 4. Source and destination rows may
// start at any address.
//
// Two kernel sets exist: the reference set (plain scalar code, the definition of every result)
// and the fast set (SSE2, with AVX2 paths where the processor has them), which gives exactly the
// same bytes for every input. Start-up calls SelectPixelOps once; after that ActivePixelOps() and
// ActiveKernelTables() hand out the chosen set.
#pragma once

#include <cstdint>

namespace talven {

// The nineteen blend modes, numbered as the layer record stores them.
enum class BlendMode : uint8_t {
  kNormal = 0,
  kAdd = 1,
  kSubtract = 2,  // source minus destination
  kMultiply = 3,
  kDivide = 4,
  kScreen = 5,
  kLighten = 6,
  kDarken = 7,
  kDifference = 8,
  kExclusion = 9,
  kOverlay = 10,
  kColourDodge = 11,
  kColourBurn = 12,
  kLinearBurn = 13,
  kHardLight = 14,
  kSoftLight = 15,
  kVividLight = 16,
  kLinearLight = 17,
  kPinLight = 18,
};
inline constexpr int kBlendModeCount = 19;
// Each kernel table has 20 rows of two entries (row 19 is never used): entry 0 serves opacities
// below 256, entry 1 opacity 256.
inline constexpr int kKernelTableRows = 20;
inline constexpr int kKernelTableEntries = kKernelTableRows * 2;

// The entry of a kernel table for a mode and an opacity: mode * 2 + opacity / 256.
constexpr int KernelEntry(int mode, int opacity) {
  return mode * 2 + opacity / 256;
}

// F(s, d) of one colour channel for a mode, straight from the mode's definition (no tables).
// The tables and every kernel agree with it; tools and tests use it to state expectations.
int BlendModeFunction(int mode, int s, int d);

// ---- Lookup tables ---------------------------------------------------------------------------

// The mask weights of one masked job: W[m] for each value m of a mask pixel's first (blue) byte,
// with the child's mask level, vagueness and opacity folded in. Kernels leave a pixel untouched
// where W <= 1. Values run from negative up to 256.
struct MaskWeights {
  int32_t w[256] = {};
};

// Builds the weights for a mask level (0-255 here; 256 means the mask is not used), a mask
// vagueness (0-256, 256 = hard edge) and the child's opacity (0-256).
MaskWeights BuildMaskWeights(int mask_level, int mask_vagueness, int opacity);

// The fixed tables. The build computes them and compiles them in as constant data.
struct BlendLookupTables {
  // F(s, d) for each of modes 3-18, indexed [mode - 3][s][d]. Mode 8 holds abs(s - d).
  uint8_t mode[16][256][256];
  // min(255, s + d) indexed by s + d (mode 1); max(0, s - d) indexed by s - d + 255 (mode 2).
  uint8_t add[511];
  uint8_t subtract[511];
  // L[a][x + 255] = (a * x) / 256 and M[a][x + 255] = (a * x) / 255, truncated toward zero,
  // for a = 0-256 and x = -255-256.
  int16_t lerp[257][512];
  int16_t scale[257][512];
  // R[c][k] = (256 * k) / c for c = 1-255, k = 0-255; row 0 stays 0.
  uint16_t reciprocal[256][256];
};

// The tables.
const BlendLookupTables& BlendTables();
inline const uint8_t* ModeTable(int mode) {
  return &BlendTables().mode[mode - 3][0][0];
}
inline int Lerp(int a, int x) {
  return BlendTables().lerp[a][x + 255];
}
inline int Scale(int a, int x) {
  return BlendTables().scale[a][x + 255];
}

// ---- Kernel signatures -----------------------------------------------------------------------

// Blends a source row into a destination row at an opacity (kinds 101 and 103).
using BlendKernel = void (*)(uint8_t* dst, const uint8_t* src, int opacity, int byte_count);
// Blends a source row into a destination row through a mask row (kinds 102 and 104): the weight
// of each pixel is weights.w[mask pixel's blue byte]; level, vagueness and opacity are in it.
using MaskedBlendKernel = void (*)(uint8_t* dst, const uint8_t* src, const uint8_t* mask,
                                   const MaskWeights& weights, int byte_count);
using ZeroFillOp = void (*)(uint8_t* dst, int byte_count);
using ByteFillOp = void (*)(uint8_t* dst, uint8_t value, int byte_count);
// Fills with a repeated 32-bit value (little-endian: 0xFF000000 is opaque black).
using WordFillOp = void (*)(uint8_t* dst, uint32_t value, int byte_count);
using CopyOp = void (*)(uint8_t* dst, const uint8_t* src, int byte_count);
// out = a + (((b - a) * opacity) >> 8) for every byte; out may be a or b.
using CrossFadeOp = void (*)(uint8_t* out, const uint8_t* a, const uint8_t* b, int opacity,
                             int byte_count);
// 2:1 reduction: output pixel i is, per byte, (top[2i] + top[2i+1] + bottom[2i] +
// bottom[2i+1]) >> 2. byte_count counts output bytes; each source row holds twice as many.
using BoxHalvingOp = void (*)(uint8_t* dst, const uint8_t* top, const uint8_t* bottom,
                              int byte_count);
// Alpha-correct compositing onto a destination whose alpha matters; the faded forms first
// replace every destination alpha da by (fade * da) >> 8 (fade 0-256).
using FadedOverOp = void (*)(uint8_t* dst, const uint8_t* src, int fade, int opacity,
                             int byte_count);

// ---- Kernel tables ---------------------------------------------------------------------------

// Indexed by KernelEntry(mode, opacity).
//   opaque         (kind 101): source without alpha;
//   alpha          (kind 103): source alpha used;
//   opaque_masked  (kind 102): both entries of a row hold the same kernel, except mode 0, whose
//                              entry 1 is PixelOps::mask_normal;
//   alpha_masked   (kind 104): only entry 0 of each row is filled; always use entry 0.
// Unused entries are null.
struct BlendKernelTables {
  BlendKernel opaque[kKernelTableEntries] = {};
  BlendKernel alpha[kKernelTableEntries] = {};
  MaskedBlendKernel opaque_masked[kKernelTableEntries] = {};
  MaskedBlendKernel alpha_masked[kKernelTableEntries] = {};
};

// The primitive row operations (24 entries). Blend entries take the BlendKernel arguments; an
// entry made for opacity 256 ignores its opacity argument.
struct PixelOps {
  ZeroFillOp zero_fill = nullptr;
  ByteFillOp byte_fill = nullptr;
  WordFillOp word_fill = nullptr;
  CopyOp copy = nullptr;
  BlendKernel normal_with_opacity = nullptr;  // mode 0, opaque source, o < 256
  BlendKernel alpha = nullptr;                // mode 0, alpha source, o = 256
  BlendKernel alpha_with_opacity = nullptr;   // mode 0, alpha source, o < 256
  MaskedBlendKernel mask_normal = nullptr;    // mode 0, opaque source, mask
  CrossFadeOp cross_fade = nullptr;
  BlendKernel add = nullptr;  // mode 1, opaque source
  BlendKernel add_with_opacity = nullptr;
  BlendKernel subtract = nullptr;  // mode 2, opaque source, o = 256
  BlendKernel multiply = nullptr;  // mode 3, opaque source, o = 256
  BlendKernel screen = nullptr;    // mode 5, opaque source
  BlendKernel screen_with_opacity = nullptr;
  BlendKernel lighten = nullptr;       // mode 6, opaque source, o = 256
  BlendKernel darken = nullptr;        // mode 7, opaque source, o = 256
  BlendKernel linear_burn = nullptr;   // mode 13, opaque source, o = 256
  BlendKernel linear_light = nullptr;  // mode 17, opaque source, o = 256
  BoxHalvingOp box_halving = nullptr;
  // over: new alpha a = da + sa - M[da][sa], colour weight w = R[a][sa],
  //       each of B, G, R = d + (((s - d) * w) >> 8);
  // over with opacity: a = da + (((sa - M[da][sa]) * o) >> 8), w = min(65536, R[a][sa] * o),
  //       each of B, G, R = d + (((s - d) * w) >> 16). New alphas are stored as their low byte.
  BlendKernel over = nullptr;
  BlendKernel over_with_opacity = nullptr;
  FadedOverOp faded_over = nullptr;  // over after the fade; ignores opacity
  FadedOverOp faded_over_with_opacity = nullptr;
};

// ---- Selection at start-up --------------------------------------------------------------------

// What the processor offers (read with CPUID where there is one; all false elsewhere).
struct ProcessorFeatures {
  bool mmx = false;
  bool sse = false;
  bool sse2 = false;
  bool sse3 = false;
  bool ssse3 = false;
  bool sse41 = false;
  bool sse42 = false;
  bool amd_3dnow = false;
  bool amd_3dnow_ext = false;
  bool sse4a = false;
  bool ext_ecx_bit11 = false;  // extended leaf 0x80000001, ECX bit 11
  bool avx2 = false;           // usable: CPU and operating system both support it
};

ProcessorFeatures ReadProcessorFeatures();

// The two settings that allow the vector set (both on by default), and one that forces the
// reference set whatever the processor offers (for tests and comparisons).
struct PixelOpsSettings {
  bool use_sse = true;
  bool use_sse2 = true;
  bool force_reference = false;
};

enum class KernelSetKind : uint8_t {
  kReference,  // plain scalar code
  kSse2,       // vector code, 16 bytes a step
  kAvx2,       // vector code, 32 bytes a step where it pays
};

// One complete set: the primitive operations and the four kernel tables.
struct BlendKernelSet {
  KernelSetKind kind = KernelSetKind::kReference;
  const char* name = "";
  PixelOps ops;
  BlendKernelTables tables;
};

// The reference set, and the fastest set this processor can run (the reference set when it has
// no vector unit we use). Both are complete and may be used side by side.
const BlendKernelSet& ReferenceKernelSet();
const BlendKernelSet& FastKernelSet(const ProcessorFeatures& features);

// Level 1 (reference set); level 2 when SSE is present and allowed; level 3 when SSE2 is
// present and allowed. Levels 2 and 3 install the fast set. Fills the active PixelOps and
// kernel tables and returns the set installed. Called once at start-up; calling it again
// re-selects (tests only).
KernelSetKind SelectPixelOps(const ProcessorFeatures& features, const PixelOpsSettings& settings);

// Installs the reference set if SelectPixelOps has not run yet; does nothing otherwise. Must run
// before the first kernel call when SelectPixelOps has not.
void EnsurePixelOps();

// The active set, as installed by SelectPixelOps.
const PixelOps& ActivePixelOps();
KernelSetKind ActiveKernelSetKind();
const BlendKernelTables& ActiveKernelTables();

}  // namespace talven
