// The script-level utilities of error switches (13), frame rate (23), label check (38),
// clear memory files (70), timer switches (76), wait (86), and 64, 93, 94 through the machine's
// ports.
#include <charconv>
#include <cstdio>
#include <string>

#include "base/byte_reader.h"
#include "vm/command_catalogue.h"
#include "vm/control_flow.h"
#include "vm/machine.h"

namespace talven {

// Switch numbers map to consecutive parameters, so switch n reads parameter kCheck1 + n - 1.
// Switches whose parameter was omitted keep their earlier value, which starts as 1, and element 0
// is never written here.
int ErrorSwitchesCommand(Machine& m, void* /*state*/) {
  // Switch n (1-98) is parameter check<n>.
  constexpr int kCheck1 = ParamIndex(Cmd::kErrorCheck, "check1");
  // Everything from check1 to the end of the parameter list is a switch, so the loop's last index
  // is ParamCount - 1. Another parameter appended after the switches would be taken for one.
  constexpr int kLastSwitch = ParamCount(Cmd::kErrorCheck) - kCheck1;
  if (m.BindArguments() != 0) return -1;
  ControlFlowState* state = ControlFlowStateOf(m);
  if (state == nullptr) return 0;
  for (int n = 1; n <= kLastSwitch; ++n) {
    const int param = kCheck1 + n - 1;
    if (m.bound.Given(param)) state->error_switches[n] = static_cast<uint8_t>(m.bound.Value(param));
  }
  return 0;
}

// The two settings are independent, and an omitted one is left as it was. A rejected rate returns
// before either is changed, so frame_skip does not take effect from a call with a bad fps.
int FrameRateCommand(Machine& m, void* /*state*/) {
  constexpr int kFps = ParamIndex(Cmd::kFrameRate, "fps");
  constexpr int kFrameSkip = ParamIndex(Cmd::kFrameRate, "frame_skip");
  if (m.BindArguments() != 0) return -1;
  if (m.bound.Given(kFps)) {
    const int64_t fps = m.bound.Value(kFps);
    if (fps < 1) {
      const std::string name(m.commands.Name(Cmd::kFrameRate));
      const std::string param(m.commands.ParamName(Cmd::kFrameRate, kFps));
      return m.reports.ReportLocated(
          kErrRangeMin, true,
          {ReportArg::Text(name), ReportArg::Text(param), ReportArg::Low(fps), ReportArg::High(fps),
           ReportArg::Int(1)});
    }
    // The bound value is 64-bit and the pacing field 32-bit, so larger rates are clamped rather
    // than wrapped: 3000000000 becomes 2147483647.
    m.run.target_fps = static_cast<int32_t>(fps > INT32_MAX ? INT32_MAX : fps);
    m.ports.host->RestartFrameCount();
  }
  if (m.bound.Given(kFrameSkip)) {
    m.run.frame_skip_allowed = static_cast<uint8_t>(m.bound.Value(kFrameSkip) != 0);
  }
  return 0;
}

// Looks the name up in m.labels and writes the answer to the out variable in that variable's own
// type. Without both check and out the call succeeds and leaves the variable alone.
int LabelExistsCommand(Machine& m, void* /*state*/) {
  constexpr int kLabel = ParamIndex(Cmd::kLabelExists, "label");
  constexpr int kOut = ParamIndex(Cmd::kLabelExists, "out");
  constexpr int kCheck = ParamIndex(Cmd::kLabelExists, "check");
  if (m.BindArguments() != 0) return -1;
  const BoundArguments& b = m.bound;
  if (!b.Given(kCheck) || !b.Given(kOut)) return 0;
  // Binding can leave the label as an unevaluated expression instead of text. In that case it is
  // evaluated here as text (type 3), and a non-text result leaves the name as bound.
  std::string name(b.Text(kLabel));
  if (const BoundArgument* a = b.Param(kLabel);
      a != nullptr && a->text == nullptr && a->expression) {
    bool is_text = false;
    const std::string_view t =
        m.expressions.EvaluateTextView(a->expression, a->expression_size, 3, &is_text);
    if (is_text) name.assign(t);
  }
  const bool exists = m.labels.Find(name) >= 0;
  const ExpressionMachine::LastVariable out = b.Param(kOut)->target;
  switch (m.variables.ReadType(out.number)) {
    case VarType::kInteger:
      return m.variables.StoreNumber(out.number, out.element, exists ? 1 : 0) != 0 ? -1 : 0;
    case VarType::kDecimal:
      return m.variables.StoreDecimal(out.number, out.element, exists ? 1.0 : 0.0) != 0 ? -1 : 0;
    default:
      return m.reports.ReportLocated(kErrWrongVariableType, true);
  }
}

int ClearMemoryFilesCommand(Machine& m, void* /*state*/) {
  if (m.BindArguments() != 0) return -1;
  m.ports.memory_files->ClearMemoryFiles();
  return 0;
}

// Omitted parameters leave their setting unchanged. The run_inactive value is also ignored while
// the main window is inactive, so a script cannot alter that flag from the background.
int TimerSwitchesCommand(Machine& m, void* /*state*/) {
  constexpr int kScreensaver = ParamIndex(Cmd::kTimerSwitch, "screensaver");
  constexpr int kRunInactive = ParamIndex(Cmd::kTimerSwitch, "run_inactive");
  constexpr int kTimers[] = {
      ParamIndex(Cmd::kTimerSwitch, "timer1"), ParamIndex(Cmd::kTimerSwitch, "timer2"),
      ParamIndex(Cmd::kTimerSwitch, "timer3"), ParamIndex(Cmd::kTimerSwitch, "timer4")};
  if (m.BindArguments() != 0) return -1;
  ControlFlowState* state = ControlFlowStateOf(m);
  if (state == nullptr) return 0;
  const BoundArguments& b = m.bound;
  if (b.Given(kScreensaver)) {
    state->screen_saver_allowed = static_cast<uint8_t>(b.Value(kScreensaver) != 0);
  }
  if (b.Given(kRunInactive) && state->main_window_active) {
    m.run.run_while_inactive = static_cast<uint8_t>(b.Value(kRunInactive) != 0);
    m.NoteRunFlagsChanged();
  }
  // The clock is read once so that timers switched by the same command share one timestamp. Timer
  // index k is 0-based: timer1 is 0.
  const uint32_t now = m.NowMs();
  for (int k = 0; k < 4; ++k) {
    const int param = kTimers[k];
    if (b.Given(param)) state->timers.Switch(m.run, k, b.Value(param) != 0, now);
  }
  return 0;
}

// Stores the wait in the current process record and returns -1; a call with nothing to wait for
// returns 0. A nonzero frame count wins over ms, so frames 5 with ms 100 sets only frames_to_wait,
// while frames 0 falls through to ms.
int WaitCommand(Machine& m, void* /*state*/) {
  constexpr int kFrames = ParamIndex(Cmd::kWait, "frames");
  constexpr int kMs = ParamIndex(Cmd::kWait, "ms");
  if (m.BindArguments() != 0) return -1;
  ProcessRecord& p = *m.current_process();
  const BoundArguments& b = m.bound;
  if (b.Given(kFrames) && b.Value(kFrames) != 0) {
    p.frames_to_wait = static_cast<int32_t>(b.Value(kFrames));
    return -1;
  }
  if (b.Given(kMs) && b.Value(kMs) != 0) {
    // Unsigned addition wraps with the 32-bit clock. At 4294967290 a wait of 6 gives exactly 0,
    // which is moved to 1 so that the process still counts as sleeping.
    uint32_t wake = m.NowMs() + static_cast<uint32_t>(b.Value(kMs));
    if (wake == 0) wake = 1;  // 0 means "not sleeping"
    p.wake_up_ms = wake;
    return -1;
  }
  return 0;
}

// The message port appends the closing control codes.
int TextEndCommand(Machine& m, void* /*state*/) {
  ProcessRecord& p = *m.current_process();
  constexpr int kIdRecord = Machine::RecordPosition(ParamIndex(Cmd::kTextEnd, "id"));
  // The eight record bytes are kept raw, as two words, without binding or evaluation. When the
  // record is absent the words from an earlier call stay.
  if (const uint8_t* r = m.ArgumentRecord(kIdRecord)) {
    p.text_end_words[0] = LoadU32(r);
    p.text_end_words[1] = LoadU32(r + 4);
  }
  m.ports.message->EndMessage(m);
  p.text_wait = 1;
  return -1;
}

// The message port appends the characters (and applies 102000 / 102030).
int PrintValueCommand(Machine& m, void* /*state*/) {
  uint32_t length = 0;
  constexpr int kValueRecord = Machine::RecordPosition(ParamIndex(Cmd::kPrint, "value"));
  // The record is read directly instead of through BindArguments: byte 2 is the value type, the
  // word at 4 the expression length and the word at 8 its offset in the process's expression data.
  const uint8_t* r = m.ArgumentRecord(kValueRecord);
  const ProcessRecord* p = m.current_process();
  if (r == nullptr) return 0;
  length = LoadU32(r + 4);
  const uint32_t offset = LoadU32(r + 8);
  // Testing the offset first keeps the subtraction from wrapping. With 100 bytes of data, offset
  // 90 and length 20 fail because only 10 bytes remain, and nothing is printed.
  if (offset > p->expression_size || length > p->expression_size - offset) return 0;
  const uint8_t* code = p->expression_data + offset;
  char buf[400];
  std::string_view chars;
  switch (r[2]) {
    case 2: {
      // The largest double needs 317 characters in this format, sign included, so it fits in buf.
      // The clamp covers snprintf's return value, which is negative on error and can exceed what
      // was written.
      const int n =
          std::snprintf(buf, sizeof buf, "%f", m.expressions.EvaluateDecimal(code, length, 2));
      chars = std::string_view(buf, static_cast<size_t>(n < 0 ? 0 : std::min(n, 399)));
      break;
    }
    case 3:
    case 4: {
      // A text value: type 4 is a text built with decimal arithmetic, so `str(2.5)` inside it
      // prints "2.500000" here just as it reads in an assignment.
      bool is_text = false;
      chars = m.expressions.EvaluateTextView(code, length, r[2], &is_text);
      if (!is_text) chars = {};
      break;
    }
    default: {
      const auto res =
          std::to_chars(buf, buf + sizeof buf, m.expressions.EvaluateInteger(code, length, 1));
      chars = std::string_view(buf, static_cast<size_t>(res.ptr - buf));
      break;
    }
  }
  // A failed evaluation suppresses the output only when the run is also quitting. After a
  // non-fatal failure, whatever value resulted is still printed.
  if (m.expressions.failed() && m.run.Quitting()) return -1;
  return m.ports.message->PrintValue(m, chars);
}

// The image header port supplies the header counts of the file last loaded by command 91.
int FileHeaderQueryCommand(Machine& m, void* /*state*/) {
  constexpr int kOut = ParamIndex(Cmd::kFileHeaderQuery, "out");
  constexpr int kCounts[] = {
      ParamIndex(Cmd::kFileHeaderQuery, "count1"), ParamIndex(Cmd::kFileHeaderQuery, "count2"),
      ParamIndex(Cmd::kFileHeaderQuery, "count3"), ParamIndex(Cmd::kFileHeaderQuery, "count4")};
  if (m.BindArguments() != 0) return -1;
  const BoundArguments& b = m.bound;
  if (!b.Given(kOut)) return 0;
  // The command has a single out variable, so the first given count in parameter order decides
  // what is stored. With count2 and count4 both given, HeaderCount(1) is stored and count4 is not
  // looked at.
  for (int k = 0; k < 4; ++k) {
    if (!b.Given(kCounts[k])) continue;
    const int64_t value = m.ports.image_headers->HeaderCount(k);
    return m.StoreNumber(kOut, value);
  }
  return 0;
}

}  // namespace talven
