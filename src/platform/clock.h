// The millisecond timer of the engine (the multimedia timer): unsigned 32-bit
// milliseconds that wrap around, and the sleep the engine uses for pacing and waiting.
//
// Two kinds (chosen by `--virtual-clock`):
//   real     std::chrono::steady_clock, truncated to 32 bits; SleepMs really sleeps.
//   virtual  starts at 0 and advances only when the engine sleeps or waits, and then at once,
//            so a run is fast and repeatable. Reads are thread-safe.
#pragma once

#include <cstdint>
#include <memory>

namespace talven {

class Clock {
 public:
  virtual ~Clock() = default;
  // The current time in milliseconds (wraps around every 2^32 ms).
  virtual uint32_t NowMs() = 0;
  // The engine's sleep (pacing, pause gate, busy waits): a real clock sleeps, a virtual clock
  // moves forward by `ms` at once.
  virtual void SleepMs(uint32_t ms) = 0;
  // A short wait of a background thread (sound thread, state-byte polling). It never moves a
  // virtual clock, so only the engine's own sleeps define virtual time; it yields for about `ms`
  // milliseconds of real time in both modes.
  virtual void BackgroundWaitMs(uint32_t ms);
  virtual bool is_virtual() const = 0;
};

std::unique_ptr<Clock> CreateRealClock();
std::unique_ptr<Clock> CreateVirtualClock(uint32_t start_ms = 0);

}  // namespace talven
