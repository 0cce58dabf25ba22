/*
 * Implements a steady-clock timer and a simulated one whose time is a single atomic counter; both
 * inherit the background wait, which really sleeps and leaves that counter alone.
 */
#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace talven {

void Clock::BackgroundWaitMs(uint32_t ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

namespace {

class RealClock final : public Clock {
 public:
  uint32_t NowMs() override {
    auto since = std::chrono::steady_clock::now().time_since_epoch();
    // The epoch is arbitrary and the cast keeps the low 32 bits, so only unsigned differences
    // between readings are meaningful.
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
  }
  void SleepMs(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
  bool is_virtual() const override { return false; }
};

class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(uint32_t start_ms) : now_ms_(start_ms) {}
  uint32_t NowMs() override { return now_ms_.load(std::memory_order_acquire); }
  // A single atomic add, so concurrent sleeps add up; it wraps modulo 2^32: 4294967290 plus 10
  // gives 4.
  void SleepMs(uint32_t ms) override { now_ms_.fetch_add(ms, std::memory_order_acq_rel); }
  bool is_virtual() const override { return true; }

 private:
  std::atomic<uint32_t> now_ms_;
};

}  // namespace

std::unique_ptr<Clock> CreateRealClock() {
  return std::make_unique<RealClock>();
}
std::unique_ptr<Clock> CreateVirtualClock(uint32_t start_ms) {
  return std::make_unique<VirtualClock>(start_ms);
}

}  // namespace talven
