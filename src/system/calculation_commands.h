// Calculation commands: math-function (slot 46) and depth-position (slot 47).
//
// Choices made here:
//   - an absent operand evaluates as 0 (0.0); an absent result variable (`out`) does
//     nothing;
//   - a random range spanning all 2^64 values (hi - lo + 1 wraps to 0) returns lo + u, where u is
//     the 32-bit draw; no division by zero happens anywhere;
//   - depth-position reads B3-B27 through the store's decimal read whatever B's type (an integer
//     array's elements are converted, a text variable reads 0.0).
#pragma once

#include <cstdint>
#include <random>

namespace talven {

class Machine;

struct CalculationState {
  std::mt19937 random;  // MT19937 with the reference seeding; seeded once by the core
  void Seed(uint32_t tick_ms) { random.seed(tick_ms); }
};

// Installs 46 and 47; `state` must outlive the machine's use of them.
void InstallCalculationCommands(Machine& m, CalculationState& state);

int MathFunctionCommand(Machine& m, void* /*state*/);   // 46
int DepthPositionCommand(Machine& m, void* /*state*/);  // 47

// Random integer of `random`: lo + (u mod (hi - lo + 1)) with lo <= hi after ordering.
int64_t RandomInRange(int64_t a, int64_t b, uint32_t u);

}  // namespace talven
