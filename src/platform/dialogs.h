// Dialogs the engine shows: the error dialog, the message box of error reporting and
// the Yes/No question of the main window's close mode 1. All texts arrive as the
// engine's Shift-JIS bytes; a backend converts them to UTF-8 at its edge (platform/text_codec.h).
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string_view>

namespace talven {

// What the error dialog shows. The editor button (debug mode) opens `source_file` at
// `source_line`; a backend that cannot open editors ignores both.
struct ErrorDialogContent {
  int code = 0;                  // the error number (100000-901040)
  std::string_view title;        // Shift-JIS; the current dialog title text of the error dialog
  std::string_view text;         // Shift-JIS; the assembled message, lines end in "\n"
  bool offer_editor = false;     // debug mode: show the open-in-editor button
  std::string_view source_file;  // Shift-JIS; empty when the report had no location
  int source_line = 1;
};

// A scripted answer to the next dialog (--input): kDefault takes the dialog's default button.
enum class DialogAnswer : uint8_t { kDefault, kYes, kNo, kOk };

// Threads: any thread may show a dialog (the frame thread asks the close question in frame-thread
// mode); QueueAnswer may be called from any thread.
class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // Modal; returns when the user (or, headless, the default button) closed it.
  virtual void ShowError(const ErrorDialogContent& content) = 0;
  // A system-modal message box with one OK button.
  virtual void MessageBox(std::string_view caption, std::string_view text) = 0;
  // A Yes/No question; returns true for Yes. The default button is Yes.
  virtual bool AskYesNo(std::string_view caption, std::string_view text) = 0;
  // A message of the game has been typed out (Shift-JIS, without control sequences). A backend
  // with a window has shown it already; the headless one prints it.
  virtual void ShowMessageText(std::string_view text) { (void)text; }
  // A note for the game's author (Shift-JIS) that needs no answer: written to stderr as
  // "warning: <text>" (UTF-8).
  virtual void ShowWarning(std::string_view text);

  // Queues an answer for the next dialog: that dialog is not shown to anyone; it is answered
  // at once (a backend still writes its diagnostic line). Answers are used in the order queued.
  void QueueAnswer(DialogAnswer answer) {
    std::lock_guard<std::mutex> lock(answers_mutex_);
    answers_.push_back(answer);
  }

 protected:
  // The oldest queued answer, or kDefault when none is queued (the dialog is then shown).
  bool TakeQueuedAnswer(DialogAnswer* answer) {
    std::lock_guard<std::mutex> lock(answers_mutex_);
    if (answers_.empty()) return false;
    *answer = answers_.front();
    answers_.pop_front();
    return true;
  }

 private:
  std::mutex answers_mutex_;
  std::deque<DialogAnswer> answers_;
};

}  // namespace talven
