// The arithmetic behind the fixed lookup tables, shared by the table generator of the build and
// the test that checks the engine's built-in tables against it.
#pragma once

#include "graphics/blend/blend_kernels.h"

namespace talven {

// Fills every table of `t` from the mode functions.
void FillBlendLookupTables(BlendLookupTables& t);

}  // namespace talven
