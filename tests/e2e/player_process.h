// Runs build/talven as a subprocess for end-to-end tests: arguments, captured stdout and stderr,
// exit status, wall time. Every run gets its own runtime folder ($XDG_RUNTIME_DIR) so parallel
// tests never meet at the start-up lock, and no display ($DISPLAY, $WAYLAND_DISPLAY unset) unless
// the options name one.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace talven::test {

struct PlayerRun {
  int exit_status = -1;    // -1: did not end normally (signal or time-out)
  bool timed_out = false;  // killed after the options' time-out
  int signal = 0;          // the signal that ended it (not the time-out's kill)
  std::string out;
  std::string err;
  double seconds = 0;
  double signal_sent_at = -1;  // seconds after the start; -1: no signal was sent
};

struct PlayerRunOptions {
  std::filesystem::path runtime_dir;  // $XDG_RUNTIME_DIR for the run (required)
  std::filesystem::path working_dir;  // empty: the test's own
  double timeout_seconds = 60;
  std::string display;  // $DISPLAY for the run; empty: none
  // Sends `signal` to the player once `send_when` (called with the stderr written so far)
  // returns true; PlayerRun::signal_sent_at says when.
  int signal = 0;
  std::function<bool(const std::string& err)> send_when;
  // A file-size limit for the player (RLIMIT_FSIZE, with SIGXFSZ ignored: a write past it
  // fails with EFBIG); 0: none.
  uint64_t file_size_limit_bytes = 0;
};

std::filesystem::path PlayerPath();  // TALVEN_BUILD_DIR "/talven"

PlayerRun RunPlayer(const std::vector<std::string>& args, const PlayerRunOptions& options);

}  // namespace talven::test
