// The engine's one linear congruential generator. Effects that scatter pixels draw from it.
#pragma once

#include <cstdint>

namespace talven {

struct EngineRandom {
  uint32_t state = 0;

  void Seed(uint32_t seed) { state = seed; }
  // state = state * 214013 + 2531011 (mod 2^32); a draw is bits 16..30 of the new state.
  int Next() {
    state = state * 214013u + 2531011u;
    return static_cast<int>((state >> 16) & 0x7FFF);
  }
};

}  // namespace talven
