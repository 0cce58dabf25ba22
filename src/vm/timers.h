// The four script timers.
// A timer's elapsed time is (now or the moment it was switched off) - its base. The bases live
// in RunState::timer_base_ms; the on/off state lives here.
#pragma once

#include <cstdint>

#include "base/run_state.h"

namespace talven {

struct TimerState {
  uint8_t on[4] = {1, 1, 1, 1};
  uint32_t off_at_ms[4] = {0, 0, 0, 0};

  // Elapsed milliseconds of timer k (0-3).
  uint32_t Elapsed(const RunState& rs, int k, uint32_t now_ms) const {
    return (on[k] ? now_ms : off_at_ms[k]) - rs.timer_base_ms[k];
  }
  // Switches timer k; switching on adds the time spent off to the base.
  void Switch(RunState& rs, int k, bool turn_on, uint32_t now_ms) {
    if (on[k] && !turn_on) {
      on[k] = 0;
      off_at_ms[k] = now_ms;
    } else if (!on[k] && turn_on) {
      on[k] = 1;
      rs.timer_base_ms[k] += now_ms - off_at_ms[k];
    }
  }
};

}  // namespace talven
