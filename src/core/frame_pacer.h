// Frame pacing of the engine core, as a pure unit: all arithmetic in unsigned 32-bit
// milliseconds of the multimedia timer, the frame period in 16.16 fixed point so that 60 fps
// (16.667 ms) averages out to 16, 17, 16, 17, 17, ... and 999 ms for 60 frames.
//
// The engine calls Pace(now) once per frame, sleeps `sleep_ms` when it is non-zero and then
// takes the timer again as the current time (Pace reports the current time to use otherwise),
// and keeps `skip` as the next frame's skip-drawing flag.
#pragma once

#include <cstdint>

namespace talven {

struct PaceResult {
  bool skip = false;      // the next frame skips composing and presenting
  uint32_t sleep_ms = 0;  // the engine sleeps this long now (0: no sleep)
  uint32_t whole_ms = 0;  // the whole milliseconds of this frame's period
  // When sleep_ms is 0: the frame's current time (now + over). When sleep_ms is non-zero the
  // current time is the timer read again after the sleep; this holds `now` until then.
  uint32_t current_time_ms = 0;
  bool second_ended = false;  // the frame-rate counters published a finished second
};

// Frames and drawn frames per second, published once a second.
class FrameRateCounter {
 public:
  void Reset(uint32_t now_ms);
  // Counts one frame at `now_ms`; returns true when a second ended and its counts were published.
  bool CountFrame(uint32_t now_ms);
  void CountDrawn() { ++drawn_; }
  int32_t frames_last_second() const { return frames_last_second_; }
  int32_t drawn_last_second() const { return drawn_last_second_; }
  int32_t frames() const { return frames_; }
  int32_t drawn() const { return drawn_; }

 private:
  uint32_t second_start_ms_ = 0;
  int32_t frames_ = 0;
  int32_t drawn_ = 0;
  int32_t frames_last_second_ = 0;
  int32_t drawn_last_second_ = 0;
};

class FramePacer {
 public:
  static constexpr uint32_t kStallLimitMs = 250;  // an overrun this long is forgotten

  // 16.16 fixed-point period of a frame rate; `fps` must be at least 1.
  static uint32_t PeriodFixed(int32_t fps) { return 65536000u / static_cast<uint32_t>(fps); }

  // One frame's pacing at timer value `now_ms`.
  PaceResult Pace(uint32_t now_ms, int32_t target_fps, bool skip_allowed);

  // Start-up step 13: an empty accumulator, fresh frame-rate counters counting from `now_ms`.
  void Reset(uint32_t now_ms);

  uint32_t accumulator() const { return accumulator_; }
  uint32_t last_frame_ms() const { return last_frame_ms_; }
  void set_last_frame_ms(uint32_t ms) { last_frame_ms_ = ms; }
  FrameRateCounter& rate() { return rate_; }
  const FrameRateCounter& rate() const { return rate_; }

 private:
  uint32_t accumulator_ = 0;    // 16.16 fixed-point ms; only the fraction carries over
  uint32_t last_frame_ms_ = 0;  // the pacing reference
  FrameRateCounter rate_;
};

}  // namespace talven
