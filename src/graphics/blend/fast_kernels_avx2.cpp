// The AVX2 kernel set: the vector kernels on 32-byte blocks. Only this file is compiled for
// AVX2 (through the target option below, not a build-wide flag), so the program still runs on
// processors without it; the set is installed only where the processor reports AVX2. Everything
// defined here has internal linkage, so no AVX2 code can stand in for a function of another file.
#include "graphics/blend/private/kernel_sets.h"

#if defined(__SSE2__)

#include <cstring>
#include <utility>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#include "graphics/blend/private/vector_kernels.h"
#include "graphics/blend/private/vector_ops_avx2.h"

namespace talven {
namespace {

using namespace blend_detail;

// Runs only on a processor with AVX2 (Avx2KernelSet is asked for only then).
void FillAvx2Kernels(BlendKernelSet& set) {
  FillVectorRows<Avx2Ops>(set.tables, std::make_integer_sequence<int, kBlendModeCount>());
  set.ops.word_fill = &WordFillV<Avx2Ops>;
  set.ops.cross_fade = &CrossFadeV<Avx2Ops>;
}

}  // namespace
}  // namespace talven

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace talven {
namespace {

BlendKernelSet MakeAvx2Set() {
  // The SSE2 set supplies what has no wider form here (copies, fills, box halving, over).
  BlendKernelSet set = *Sse2KernelSet();
  set.kind = KernelSetKind::kAvx2;
  set.name = "avx2";
  const BlendKernel copy_kernel = set.tables.opaque[KernelEntry(0, 256)];
  FillAvx2Kernels(set);
  set.tables.opaque[KernelEntry(0, 256)] = copy_kernel;
  FillTableOps(set);
  return set;
}

}  // namespace

const BlendKernelSet* Avx2KernelSet() {
  static const BlendKernelSet set = MakeAvx2Set();
  return &set;
}

}  // namespace talven

#else

namespace talven {
const BlendKernelSet* Avx2KernelSet() {
  return nullptr;
}
}  // namespace talven

#endif
