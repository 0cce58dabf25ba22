// How the kernel sets are put together; shared by the files that build them.
#pragma once

#include "graphics/blend/blend_kernels.h"

namespace talven {

// Points the primitive operations that are also kernel-table entries at the set's table entries.
void FillTableOps(BlendKernelSet& set);

// The vector sets, built by their own files (compiled for their instruction sets). Only call
// one when the processor has that instruction set. Null where the build has no vector code.
const BlendKernelSet* Sse2KernelSet();
const BlendKernelSet* Avx2KernelSet();

}  // namespace talven
