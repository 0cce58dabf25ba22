#include "core/frame_pacer.h"

namespace talven {

void FrameRateCounter::Reset(uint32_t now_ms) {
  second_start_ms_ = now_ms;
  frames_ = 0;
  drawn_ = 0;
  frames_last_second_ = 0;
  drawn_last_second_ = 0;
}

bool FrameRateCounter::CountFrame(uint32_t now_ms) {
  if (now_ms / 1000 == second_start_ms_ / 1000) {
    ++frames_;
    return false;
  }
  frames_last_second_ = frames_;
  drawn_last_second_ = drawn_;
  drawn_ = 0;
  second_start_ms_ = now_ms;
  frames_ = 1;
  return true;
}

void FramePacer::Reset(uint32_t now_ms) {
  accumulator_ = 0;
  rate_.Reset(now_ms);
}

PaceResult FramePacer::Pace(uint32_t now_ms, int32_t target_fps, bool skip_allowed) {
  PaceResult result;
  // 1. The period in 16.16 fixed point; only the fraction of the accumulator carries over.
  uint32_t period = PeriodFixed(target_fps < 1 ? 1 : target_fps);
  accumulator_ = (accumulator_ & 0xFFFFu) + period;
  uint32_t whole = accumulator_ >> 16;
  result.whole_ms = whole;
  // 2. Elapsed time since the reference (a reference in the future gives a huge value).
  uint32_t elapsed = now_ms - last_frame_ms_;
  if (elapsed < whole) {
    // 3. Early: sleep the rest of the frame; the reference moves by exactly one period.
    result.sleep_ms = whole - elapsed;
    result.current_time_ms = now_ms;
    last_frame_ms_ += whole;
    result.skip = false;
  } else {
    // 4. Late: forget a stall of 250 ms or more; skip the next drawing after an overrun of
    // three periods when allowed; the reference moves past now by the overrun.
    uint32_t over = elapsed - whole;
    if (over >= kStallLimitMs) over = 0;
    result.skip = skip_allowed && over >= 3 * whole;
    result.current_time_ms = now_ms + over;
    last_frame_ms_ = now_ms + over;
  }
  // 5. Frame-rate counters.
  result.second_ended = rate_.CountFrame(now_ms);
  return result;
}

}  // namespace talven
