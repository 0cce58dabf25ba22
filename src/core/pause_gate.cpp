/*
 * Detects the start and end of a pause by comparing the window state with `pausing_`, while Wait
 * polls until the pause ends or the run stops.
 */
#include "core/pause_gate.h"

namespace talven {

bool PauseGate::UpdatePauseState() {
  bool active = !hooks_.window_active || hooks_.window_active();
  bool pause = run_.run_while_inactive == 0 && !active;
  if (pause && !pausing_) {
    pausing_ = true;
    pause_started_ms_ = clock_.NowMs();
  } else if (!pause && pausing_) {
    pausing_ = false;
    // Unsigned subtraction survives a timer wrap: 0x10 - 0xFFFFFFF0 gives 32 ms.
    uint32_t paused_ms = clock_.NowMs() - pause_started_ms_;
    for (int i = 0; i < 4; ++i) {
      if (run_.timer_stops_while_inactive[i] != 0) run_.timer_base_ms[i] += paused_ms;
    }
  }
  run_.paused = pause ? 1 : 0;
  return pause;
}

int PauseGate::Wait() {
  while (UpdatePauseState()) {
    if (hooks_.pump) hooks_.pump();
    if (run_.running == 0 || run_.Quitting()) return 1;
    clock_.SleepMs(kPollMs);
  }
  return 0;
}

}  // namespace talven
