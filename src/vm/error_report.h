// Error reporting by number: the message table of kxe.kbn, the 15 built-in texts,
// the location header, the dialog shown once per run and the quit-flag rule.
//
// Texts are Shift-JIS (CP932) throughout. The dialog and the message box go through a
// ReportDisplay port that the engine core implements (the headless backend prints them); the
// null display shows nothing, but the last assembled message stays readable through
// last_message() for tests and tools.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/report.h"
#include "base/run_state.h"

namespace talven {

// The message table of kxe.kbn: at most 256 (code, text) pairs. The texts point into
// `bytes`, which the table owns.
struct ErrorMessageTable {
  std::vector<uint8_t> bytes;
  int32_t count = 0;
  std::array<int32_t, 256> codes{};
  std::array<std::string_view, 256> texts{};

  ErrorMessageTable() = default;
  ErrorMessageTable(ErrorMessageTable&&) = default;
  ErrorMessageTable& operator=(ErrorMessageTable&&) = default;
  ErrorMessageTable(const ErrorMessageTable&) = delete;
  ErrorMessageTable& operator=(const ErrorMessageTable&) = delete;

  // The text of the first entry with `code`; false when the table has none.
  bool Find(int32_t code, std::string_view* text) const;
};

// Where reports are shown: implemented by the engine core over the platform's dialogs.
struct ReportDisplay {
  virtual ~ReportDisplay() = default;
  // Shows the error dialog: the code, the dialog title (CP932) and the message (CP932, "\n"
  // line ends). Called at most once per run. It also makes the mouse cursor visible and owns the
  // dialog by the main window when it exists; it returns when the dialog is closed.
  virtual void ShowErrorDialog(int code, std::string_view title, std::string_view message) = 0;
  // Shows a system-modal message box (caption and text, CP932).
  virtual void ShowMessageBox(std::string_view caption, std::string_view text) = 0;
};

// Shows nothing (tests and tools that read last_message()).
struct NullReportDisplay final : ReportDisplay {
  void ShowErrorDialog(int /*code*/, std::string_view /*title*/,
                       std::string_view /*message*/) override {}
  void ShowMessageBox(std::string_view /*caption*/, std::string_view /*text*/) override {}
  static NullReportDisplay& Shared();
};

// The location of the running command, for located reports: implemented by the script machine.
struct ReportLocator {
  virtual ~ReportLocator() = default;
  // The current process's script source-file name and the current command's line; false when
  // there is no current process or the script list is not loaded (then a located report has no
  // header).
  virtual bool Locate(std::string_view* file, int32_t* line) = 0;
};

class ErrorReports : public Reporter {
 public:
  static constexpr size_t kMessageLimit = 2047;  // after "\n" -> "\r\n" conversion
  static constexpr size_t kMessageBoxLimit = 1023;

  explicit ErrorReports(RunState& run);
  ~ErrorReports() override;

  // Reporter.
  int Report(int code, bool stop, bool located, std::span<const ReportArg> args) override;
  void MessageBox(std::string_view caption, std::string_view text) override;
  // Passes the note to the warning sink, when there is one.
  void Warn(std::string_view text) override;
  using Reporter::Report;

  // The message table of kxe.kbn; replaces any earlier one.
  void SetMessageTable(ErrorMessageTable table) { table_ = std::move(table); }
  const ErrorMessageTable& message_table() const { return table_; }

  // The text a report of `code` uses: built-in first, then kxe.kbn, then the internal-error text.
  std::string_view MessageText(int code) const;
  // The built-in text of `code` (CP932), or false when `code` is not one of the 15.
  static bool BuiltInText(int code, std::string_view* text);
  // The internal-error text (CP932) used for codes without any text.
  static std::string_view InternalErrorText();

  // Assembles the message of a report without showing it or touching any state (the header
  // comes from the locate callback when `located`). Exposed for tests and tools.
  std::string ComposeMessage(int code, bool located, std::span<const ReportArg> args) const;

  // The display (not owned; nullptr: the null display) and the locator (not owned; nullptr:
  // reports carry no location header).
  void set_display(ReportDisplay* display) {
    display_ = display != nullptr ? display : &NullReportDisplay::Shared();
  }
  void set_locator(ReportLocator* locator) { locator_ = locator; }
  // Where Warn's notes go (not owned; null: nowhere, as in a released game).
  void set_warning_sink(Trace* sink) { warning_sink_ = sink; }

  // The dialog title (CP932). Default "TALVEN Debug Info."; the core may set the game
  // title, and the "/info" start sets "License Information".
  void set_dialog_title(std::string_view title) { dialog_title_ = title; }
  const std::string& dialog_title() const { return dialog_title_; }

  // Last location: the file and line of the last located report;
  // every report resets it to no file and line 1.
  const std::string& last_location_file() const { return last_file_; }
  int32_t last_location_line() const { return last_line_; }

  bool dialog_shown() const { return dialog_shown_; }
  // The last report's code and assembled message (whether shown or not), and the count of
  // reports so far.
  int last_code() const { return last_code_; }
  const std::string& last_message() const { return last_message_; }
  int report_count() const { return report_count_; }

 private:
  // Reports may come from any thread (the sound thread, workers); one at a time.
  std::recursive_mutex mutex_;
  RunState& run_;
  ErrorMessageTable table_;
  ReportDisplay* display_ = &NullReportDisplay::Shared();  // not owned
  ReportLocator* locator_ = nullptr;                       // not owned
  Trace* warning_sink_ = nullptr;                          // not owned
  std::string dialog_title_ = "TALVEN Debug Info.";
  std::string last_file_;
  int32_t last_line_ = 1;
  bool dialog_shown_ = false;
  int last_code_ = 0;
  std::string last_message_;
  int report_count_ = 0;
};

// Cuts a CP932 message so that it holds at most `limit` bytes once every "\n" becomes "\r\n";
// never splits a double-byte character.
void LimitMessage(std::string& message, size_t limit);

}  // namespace talven
