// Engine-wide run flags and counters. Owned by the engine core, read and written by the script
// machine and the subsystems. Plain values: only the thread that runs frames touches them, except
// the quit byte, which other threads read and a few set.
//
// The quit byte holds two bits: the quit flag proper (kQuitFlag), which reports set and clear,
// and a stop request from outside the game (kStopRequest: SIGINT or SIGTERM), which nothing
// clears. Either ends the run; the dispatch loop tests the whole byte between commands.
#pragma once

#include <atomic>
#include <cstdint>

namespace talven {

struct RunState {
  static constexpr uint8_t kQuitFlag = 1;
  static constexpr uint8_t kStopRequest = 2;

  std::atomic<uint8_t> quit{0};  // non-zero when the engine must end (bits above)
  uint8_t running = 1;           // cleared when the platform delivers the quit message
  uint8_t restart = 0;           // set by the end-program command with a restart request
  // Set while the exit confirmation is open; written by the main thread, read by the thread that
  // runs frames.
  std::atomic<uint8_t> frame_hold{0};
  uint8_t run_while_inactive = 1;
  uint8_t paused = 0;      // the main window is inactive and the game pauses
  uint8_t debug_mode = 0;  // from the configuration script
  uint64_t frame_counter = 0;
  uint64_t script_pass_counter = 0;
  uint32_t run_again = 0;        // set by a command to run one more script pass this frame
  uint32_t current_time_ms = 0;  // the frame's time stamp that timers read
  uint32_t timer_base_ms[4] = {0, 0, 0, 0};
  uint8_t timer_stops_while_inactive[4] = {0, 0, 0, 0};
  int32_t target_fps = 60;
  uint8_t frame_skip_allowed = 1;
  int32_t fps_frames_last_second = 0;
  int32_t fps_drawn_last_second = 0;

  bool Quitting() const { return quit.load(std::memory_order_relaxed) != 0; }
  // Sets or clears the quit flag (a non-fatal report clears it); a stop request stays.
  void SetQuit(bool value) {
    if (value) {
      quit.fetch_or(kQuitFlag, std::memory_order_relaxed);
    } else {
      quit.fetch_and(static_cast<uint8_t>(~kQuitFlag), std::memory_order_relaxed);
    }
  }
  bool StopRequested() const { return (quit.load(std::memory_order_relaxed) & kStopRequest) != 0; }
};

}  // namespace talven
