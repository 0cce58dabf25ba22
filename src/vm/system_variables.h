// The system variables the engine core can supply without the later subsystems.
//
// EngineSystemVariables answers, once registered with Install():
//   0  date and time now (elements 0-7) and at start-up (8-15): year, month, day, weekday,
//      hour, minute, second, millisecond (local time; a test may replace the clock)
//   1  element 0 the millisecond timer now, 1-4 elapsed ms of timers 1-4 (vm/timers.h)
//   2-7, 9, 92-94, 102   plain values the core publishes with SetPlain()
//   10 pi, 49 999, 86 473, 8 and 91 always 0
//   11 debug mode (RunState::debug_mode)
//   12 command-line argument 0-8 (empty when absent), 13 their count after the program (<= 8)
//   81-85 folders the core publishes with SetPlainText()
//   87 frame counter, 88 script-pass counter (RunState), 89 elapsed ms of timer 1
//   105 the one-character text of the element's code (two bytes for codes above 0xFF)
//   15, 95-98, 110 writable integers, 100, 101, 106, 108, 109 writable texts: kept here until the
//      owning subsystem registers its own source for them
// Numbers the control-flow commands supply (48, 50-60, 103, 104) are registered by
// InstallControlFlowCommands. Everything else below 1000 reads 0, 0.0 or an empty text until its
// subsystem registers a source: 14 (dropped files), 90, 99, 121, 111-120 and 122-525
// (input).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/run_state.h"
#include "vm/timers.h"
#include "vm/variables.h"

namespace talven {

class Clock;

struct LocalDateTime {
  int64_t fields[8] = {};  // year, month, day, weekday (0 = Sunday), hour, minute, second, ms
};

// A replacement for the host's local date and time (tests).
struct DateTimeSource {
  virtual ~DateTimeSource() = default;
  virtual LocalDateTime Now() = 0;
};

class EngineSystemVariables : public SystemVariableSource {
 public:
  EngineSystemVariables(RunState& run_state, TimerState& timers)
      : run_state_(run_state), timers_(timers) {}

  // Registers this source for every number it answers.
  void Install(VariableStore& store);

  // The clocks (not owned): local date and time, and the millisecond timer. nullptr: the host's.
  void SetDateTimeSource(DateTimeSource* source) { date_time_ = source; }
  void SetMillisecondClock(Clock* clock) { clock_ = clock; }
  uint32_t NowMs() const;
  void CaptureStartTime();  // start-up: the fields of elements 8-15

  void SetCommandLine(std::vector<std::string> arguments);  // [0] = the program
  // Only the numbers this source answers (all below kPlainCount) are kept.
  static constexpr int kPlainCount = 111;
  void SetPlain(int number, int64_t value) {
    if (HasSlot(number)) plain_[number] = value;
  }
  void SetPlainText(int number, std::string value) {
    if (HasSlot(number)) plain_texts_[number] = std::move(value);
  }

  bool GetInteger(int number, int64_t element, int64_t* value) override;
  bool GetDecimal(int number, int64_t element, double* value) override;
  bool GetText(int number, int64_t element, std::string* value) override;
  bool SetInteger(int number, int64_t element, int64_t value) override;
  bool SetText(int number, int64_t element, std::string_view value) override;

 private:
  LocalDateTime Now() const;
  static bool HasSlot(int number) { return number >= 0 && number < kPlainCount; }

  RunState& run_state_;
  TimerState& timers_;
  DateTimeSource* date_time_ = nullptr;  // not owned
  Clock* clock_ = nullptr;               // not owned
  LocalDateTime start_{};
  std::vector<std::string> arguments_;
  std::array<int64_t, kPlainCount> plain_{};
  std::array<std::string, kPlainCount> plain_texts_{};
};

}  // namespace talven
