/*
 * Computes one table of low-pass interpolation kernels, a row of taps per fractional source
 * position: a sinc shaped by a Blackman window. Larger table ratios lower the cutoff.
 */
#include "sound/private/filter_kernels.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace talven {

void FillFilterKernels(int table, FilterKernelTable& out) {
  constexpr int kPad = kFilterTaps / 2;
  const double cutoff = 0.45 / kFilterTableRatios[static_cast<size_t>(table)];  // cycles/sample
  for (int phase = 0; phase < kFilterPhases; ++phase) {
    float* k = out[phase];
    const double frac = static_cast<double>(phase) / kFilterPhases;
    double sum = 0;
    for (int t = 0; t < kFilterTaps; ++t) {
      const double x = (t - (kPad - 1)) - frac;  // taps at frames i-7 .. i+8
      const double arg = 2.0 * cutoff * x;
      // At phase 0, tap 7 gives x = 0, where the quotient would be 0/0; the limit is 1.
      const double sinc =
          std::abs(arg) < 1e-12 ? 1.0 : std::sin(std::numbers::pi * arg) / (std::numbers::pi * arg);
      const double w = 0.42 + 0.5 * std::cos(std::numbers::pi * x / kPad) +
                       0.08 * std::cos(2.0 * std::numbers::pi * x / kPad);
      const double value = 2.0 * cutoff * sinc * std::max(0.0, w);
      k[t] = static_cast<float>(value);
      sum += value;
    }
    // Scaling each row to sum to 1 keeps a constant signal's level the same at every phase.
    for (int t = 0; t < kFilterTaps; ++t) k[t] = static_cast<float>(k[t] / sum);
  }
}

}  // namespace talven
