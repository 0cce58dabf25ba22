/*
 * Turns error codes into message text, records the latest report and shows it to the user. Report
 * clears the old location, asks the locator for the new one, composes and limits the message, sets
 * the quit flag and only then opens the dialog, so the display is called with the report state
 * already complete. Reports, message boxes and warnings take the same recursive mutex, which lets
 * a display callback on the same thread report again without deadlock.
 */
#include "vm/error_report.h"

#include <algorithm>

#include "base/sjis.h"
#include "vm/error_report_format.h"

namespace talven {

namespace {

// "[対象ファイル]\n%s\n\n[場所]\n%d 行目\n\n[内容]\n\n" in CP932.
constexpr std::string_view kLocationHeader =
    "[\x91\xCE\x8F\xDB\x83\x74\x83\x40\x83\x43\x83\x8B]\n%s\n\n"
    "[\x8F\xEA\x8F\x8A]\n%d \x8D\x73\x96\xDA\n\n"
    "[\x93\xE0\x97\x65]\n\n";

}  // namespace

// The first match wins, and on failure *text is left untouched. The scan stops at 256 entries even
// if count is larger.
bool ErrorMessageTable::Find(int32_t code, std::string_view* text) const {
  for (int32_t i = 0; i < count && i < 256; ++i) {
    if (codes[static_cast<size_t>(i)] == code) {
      *text = texts[static_cast<size_t>(i)];
      return true;
    }
  }
  return false;
}

// Cuts in place at a character boundary, so a double-byte character is dropped whole. A newline
// costs 2: with limit 5, "ab\ncd" uses 1, 2, 4, 5 and is cut before the d.
void LimitMessage(std::string& message, size_t limit) {
  size_t used = 0;
  size_t pos = 0;
  while (pos < message.size()) {
    const size_t len = SjisCharLength(message, pos);
    const size_t cost = message[pos] == '\n' ? 2 : len;
    if (used + cost > limit) {
      message.resize(pos);
      return;
    }
    used += cost;
    pos += len;
  }
}

ErrorReports::ErrorReports(RunState& run) : run_(run) {}
ErrorReports::~ErrorReports() = default;

// Built-in texts take precedence over the loaded table, and an unknown code still yields the
// internal error text.
std::string_view ErrorReports::MessageText(int code) const {
  std::string_view text;
  if (BuiltInText(code, &text)) return text;
  if (table_.Find(code, &text)) return text;
  return InternalErrorText();
}

NullReportDisplay& NullReportDisplay::Shared() {
  static NullReportDisplay display;
  return display;
}

// If the locator cannot give a position, the header is left out and the text stands alone. The
// limit covers header and text together, so a long file name shortens the text.
std::string ErrorReports::ComposeMessage(int code, bool located,
                                         std::span<const ReportArg> args) const {
  std::string message;
  if (located && locator_ != nullptr) {
    std::string_view file;
    int32_t line = 0;
    if (locator_->Locate(&file, &line)) {
      const ReportArg header_args[] = {ReportArg::Text(file), ReportArg::Int(line)};
      FormatReport(kLocationHeader, header_args, message);
    }
  }
  const std::string_view text = MessageText(code);
  // Reports without arguments use the text as it is.
  if (args.empty()) {
    message.append(text);
  } else {
    FormatReport(text, args, message);
  }
  LimitMessage(message, kMessageLimit);
  return message;
}

int ErrorReports::Report(int code, bool stop, bool located, std::span<const ReportArg> args) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  ++report_count_;
  last_code_ = code;
  // 1. Clear the last location.
  last_file_.clear();
  last_line_ = 1;
  // 3. Located reports remember the location.
  if (located && locator_ != nullptr) {
    std::string_view file;
    int32_t line = 0;
    if (locator_->Locate(&file, &line)) {
      last_file_ = file;
      last_line_ = line;
    }
  }
  last_message_ = ComposeMessage(code, located, args);
  // 5. The quit flag follows `stop`: a non-fatal report clears a pending quit.
  run_.SetQuit(stop);
  // 6. The dialog, once per run.
  if (!dialog_shown_) {
    // Set before the call so that a report raised while the dialog is open does not open a second
    // one.
    dialog_shown_ = true;
    display_->ShowErrorDialog(code, dialog_title_, last_message_);
  }
  return stop ? -1 : 0;
}

void ErrorReports::MessageBox(std::string_view caption, std::string_view text) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // One byte beyond the limit is kept so that a double-byte character straddling it can be
  // measured whole. Starting at byte 1022 it would end at 1024, so the text is cut to 1022 bytes.
  std::string limited(text.substr(0, std::min(text.size(), kMessageBoxLimit + 1)));
  // The 1024-byte buffer: at most 1023 bytes, never half a double-byte character.
  size_t pos = 0;
  while (pos < limited.size()) {
    const size_t len = SjisCharLength(limited, pos);
    if (pos + len > kMessageBoxLimit) break;
    pos += len;
  }
  limited.resize(pos);
  display_->ShowMessageBox(caption, limited);
}

void ErrorReports::Warn(std::string_view text) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Without a sink the warning is dropped; the report count and quit flag are not touched.
  if (warning_sink_ != nullptr) warning_sink_->Line(text);
}

}  // namespace talven
