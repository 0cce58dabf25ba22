// The mixer's resampling filters: 16-tap windowed-sinc kernels at 512 phases, one table per
// playback ratio. The tables are fixed; the build computes them (FillFilterKernels, run by
// talven_filter_kernel_generator) and compiles the result in as constant data.
#pragma once

#include <array>

namespace talven {

constexpr int kFilterTaps = 16;
constexpr int kFilterPhases = 512;
constexpr int kFilterTables = 6;

// Playback ratios (source frames per output frame) the tables are made for: a voice uses the
// first table whose ratio is not below its own, so its cut-off lies under the output's Nyquist
// frequency.
constexpr std::array<double, kFilterTables> kFilterTableRatios = {1.0, 1.25, 1.5, 2.0, 3.0, 4.0};

using FilterKernelTable = float[kFilterPhases][kFilterTaps];

// Computes table `table`: for each phase, taps at frames i-7 .. i+8, normalised to sum 1.
void FillFilterKernels(int table, FilterKernelTable& out);

// The built-in tables (generated at build time from FillFilterKernels).
const FilterKernelTable& BuiltInFilterKernels(int table);

}  // namespace talven
