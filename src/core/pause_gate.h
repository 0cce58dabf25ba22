// The inactive-window pause of the engine core. When run-while-inactive is off and
// the main window is inactive, every command dispatch waits in the gate: update the pause state,
// pump messages, stop the pass when the running flag dropped or the quit flag is set, else sleep 10
// ms; once the window is active again the command runs normally. The paused time is added to each
// of the four timer bases whose stop-while-inactive setting is on.
#pragma once

#include <cstdint>
#include <functional>

#include "base/run_state.h"
#include "platform/clock.h"

namespace talven {

class PauseGate {
 public:
  struct Hooks {
    std::function<bool()> window_active;  // whether the main window has the focus
    std::function<void()> pump;           // one message pump (it may clear the running flag)
  };

  static constexpr uint32_t kPollMs = 10;

  PauseGate(RunState& run, Clock& clock, Hooks hooks)
      : run_(run), clock_(clock), hooks_(std::move(hooks)) {}

  // Sets run.paused from the window state; when a pause ends, shifts the timer bases. Returns
  // whether the game is paused now (run-while-inactive off and the window inactive).
  bool UpdatePauseState();

  // The gate itself: returns 0 when the command may run (not paused, or the pause ended), 1 when
  // the pass must stop (the running flag dropped or the quit flag is set).
  int Wait();

  uint32_t pause_started_ms() const { return pause_started_ms_; }

 private:
  RunState& run_;
  Clock& clock_;
  Hooks hooks_;
  bool pausing_ = false;
  uint32_t pause_started_ms_ = 0;
};

}  // namespace talven
