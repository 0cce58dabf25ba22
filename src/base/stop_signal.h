// A stop request for a background thread that pauses between passes: the pause is a timed wait
// that the request ends at once, so stopping the thread never waits out a pause.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace talven {

class StopSignal {
 public:
  // Asks the thread to stop and wakes it from its pause.
  void Request() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requested_.store(true);
    }
    wake_.notify_all();
  }
  // Takes the request back (before the thread is started again).
  void Reset() { requested_.store(false); }
  bool requested() const { return requested_.load(); }
  // Pauses for `ms` milliseconds of real time, or until a stop is requested.
  void PauseMs(uint32_t ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return requested_.load(); });
  }

 private:
  std::atomic<bool> requested_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
};

}  // namespace talven
