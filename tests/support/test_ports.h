// Test-side implementations of the engine's ports: a clock the test sets by hand and a report
// display that hands dialogs and message boxes to the test's own functions.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/clock.h"
#include "vm/error_report.h"

namespace talven::test {

// Reads the test's millisecond counter `now_ms`; a sleep moves it forward.
class CounterClock final : public Clock {
 public:
  explicit CounterClock(uint32_t& now_ms) : now_ms_(now_ms) {}
  uint32_t NowMs() override { return now_ms_; }
  void SleepMs(uint32_t ms) override { now_ms_ += ms; }
  bool is_virtual() const override { return true; }

 private:
  uint32_t& now_ms_;
};

// The dialog and the message box go to these functions (either may be empty).
struct CallbackReportDisplay final : ReportDisplay {
  std::function<void(int code, std::string_view title, std::string_view message)> on_error;
  std::function<void(std::string_view caption, std::string_view text)> on_box;

  void ShowErrorDialog(int code, std::string_view title, std::string_view message) override {
    if (on_error) on_error(code, title, message);
  }
  void ShowMessageBox(std::string_view caption, std::string_view text) override {
    if (on_box) on_box(caption, text);
  }
};

}  // namespace talven::test
