// Error reports by number, as every subsystem raises them.
//
// A report names an error code (100000-901040), whether it is fatal (`stop`), whether the
// location of the running script command is prefixed (`located`), and the arguments that fill
// the message text's printf-style directives ("%s", "%d", ...). 64-bit values travel as two
// 32-bit halves, low half first, exactly as the message texts expect. The texts themselves and
// the dialog belong to the script machine's error reporter, which implements this interface.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace talven {

struct ReportArg {
  enum class Kind : uint8_t { kInt, kText };
  Kind kind = Kind::kInt;
  int64_t number = 0;
  std::string_view text;  // not owned; valid for the duration of the report call

  static ReportArg Int(int64_t value) { return {Kind::kInt, value, {}}; }
  static ReportArg Text(std::string_view value) { return {Kind::kText, 0, value}; }
  // The two halves of a 64-bit value, low first.
  static ReportArg Low(int64_t value) { return Int(static_cast<int32_t>(value & 0xFFFFFFFF)); }
  static ReportArg High(int64_t value) { return Int(static_cast<int32_t>(value >> 32)); }
};

class Reporter {
 public:
  virtual ~Reporter() = default;
  // Returns -1 when the report was fatal, 0 otherwise, so handlers can `return rep.Report(...)`.
  virtual int Report(int code, bool stop, bool located, std::span<const ReportArg> args) = 0;
  // A system-modal message box with a caption and a text (Shift-JIS), for start-up problems and
  // a few commands. Returns nothing: the default button is taken where one must be.
  virtual void MessageBox(std::string_view caption, std::string_view text) = 0;

  // A note for the game's author (Shift-JIS text) about damaged data that was used anyway, such
  // as a picture cut short. It has no number and changes nothing in the run; the engine core shows
  // it only in a development start (no pack holds the configuration script).
  virtual void Warn(std::string_view text) { (void)text; }

  int Report(int code, bool stop, std::initializer_list<ReportArg> args = {}) {
    return Report(code, stop, false, std::span<const ReportArg>(args.begin(), args.size()));
  }
  int ReportLocated(int code, bool stop, std::initializer_list<ReportArg> args = {}) {
    return Report(code, stop, true, std::span<const ReportArg>(args.begin(), args.size()));
  }
};

// The diagnostic trace: several subsystems write lines to it; the player discards them.
class Trace {
 public:
  virtual ~Trace() = default;
  virtual void Line(std::string_view text) { (void)text; }
};

}  // namespace talven
