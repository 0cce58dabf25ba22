// Processor features, the choice of kernel set at start-up, and the active set.
#include <atomic>

#include "graphics/blend/blend_kernels.h"
#include "graphics/blend/private/kernel_sets.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace talven {
namespace {

// The installed set. Written at start-up (and by tests between runs), read by every composition.
std::atomic<const BlendKernelSet*> g_active_set{nullptr};

}  // namespace

ProcessorFeatures ReadProcessorFeatures() {
  ProcessorFeatures f;
#if defined(__x86_64__) || defined(__i386__)
  // __get_cpuid checks the highest leaf (and on 32-bit x86 whether CPUID exists at all) first.
  unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
    f.mmx = (edx >> 23) & 1;
    f.sse = (edx >> 25) & 1;
    f.sse2 = (edx >> 26) & 1;
    f.sse3 = ecx & 1;
    f.ssse3 = (ecx >> 9) & 1;
    f.sse41 = (ecx >> 19) & 1;
    f.sse42 = (ecx >> 20) & 1;
  }
  if (__get_cpuid(0x80000001u, &eax, &ebx, &ecx, &edx)) {
    f.amd_3dnow = (edx >> 31) & 1;
    f.amd_3dnow_ext = (edx >> 30) & 1;
    f.sse4a = (ecx >> 6) & 1;
    f.ext_ecx_bit11 = (ecx >> 11) & 1;
  }
  // Also asks whether the operating system saves the wide registers.
  __builtin_cpu_init();
  f.avx2 = __builtin_cpu_supports("avx2");
#endif
  return f;
}

const BlendKernelSet& FastKernelSet(const ProcessorFeatures& features) {
  if (features.avx2 && features.sse2) {
    if (const BlendKernelSet* set = Avx2KernelSet()) return *set;
  }
  if (features.sse2) {
    if (const BlendKernelSet* set = Sse2KernelSet()) return *set;
  }
  return ReferenceKernelSet();
}

KernelSetKind SelectPixelOps(const ProcessorFeatures& features, const PixelOpsSettings& settings) {
  int level = 1;
  if (features.sse && settings.use_sse) level = 2;
  if (features.sse2 && settings.use_sse2) level = 3;
  const BlendKernelSet* set = &ReferenceKernelSet();
  if (level >= 2 && !settings.force_reference) set = &FastKernelSet(features);
  g_active_set.store(set, std::memory_order_release);
  return set->kind;
}

void EnsurePixelOps() {
  const BlendKernelSet* expected = nullptr;
  g_active_set.compare_exchange_strong(expected, &ReferenceKernelSet());
}

const PixelOps& ActivePixelOps() {
  return g_active_set.load(std::memory_order_acquire)->ops;
}

KernelSetKind ActiveKernelSetKind() {
  const BlendKernelSet* set = g_active_set.load(std::memory_order_acquire);
  return set != nullptr ? set->kind : KernelSetKind::kReference;
}

const BlendKernelTables& ActiveKernelTables() {
  return g_active_set.load(std::memory_order_acquire)->tables;
}

}  // namespace talven
