// Dialogs the engine shows: the error dialog, the message box of error reporting, the Yes/No
// question of the main window's close mode 1, and the script's message boxes with their button
// sets and one-line input box. All texts arrive as the
// engine's Shift-JIS bytes; a backend converts them to UTF-8 at its edge (platform/text_codec.h).
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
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
enum class DialogAnswer : uint8_t { kDefault, kYes, kNo, kOk, kCancel };

// A script's message box.
enum class BoxButtons : uint8_t { kOk, kOkCancel, kYesNo, kYesNoCancel };
enum class BoxIcon : uint8_t { kNone, kInformation, kQuestion, kWarning, kError };
// The button that closed a box; kNotShown when the box could not be shown at all (never an
// answer).
enum class BoxButton : uint8_t { kNotShown, kOk, kCancel, kYes, kNo };

// The button's word in the headless lines and their scripted answers ("ok", "cancel", "yes",
// "no"; "none" for a box that was not shown).
const char* BoxButtonWord(BoxButton button);

struct MessageBoxRequest {
  std::string_view caption;  // Shift-JIS
  std::string_view text;     // Shift-JIS
  BoxButtons buttons = BoxButtons::kOk;
  int default_index = 0;  // 0 first button, 1 second, 2 third (kept within the set)
  BoxIcon icon = BoxIcon::kNone;
};

// The one-line input box: a caption, a centred prompt, an edit line and OK.
struct InputBoxRequest {
  std::string_view caption;  // Shift-JIS
  std::string_view prompt;   // Shift-JIS
  std::string_view initial;  // Shift-JIS: the edit line's first text
  size_t max_bytes = 0;      // the edit line's limit in Shift-JIS bytes; 0 none
};

// The buttons of a set in their order on screen, and the one a default index names.
inline int ButtonCount(BoxButtons buttons) {
  return buttons == BoxButtons::kOk ? 1 : (buttons == BoxButtons::kYesNoCancel ? 3 : 2);
}
inline BoxButton ButtonAt(BoxButtons buttons, int index) {
  static constexpr BoxButton kSets[4][3] = {
      {BoxButton::kOk, BoxButton::kOk, BoxButton::kOk},
      {BoxButton::kOk, BoxButton::kCancel, BoxButton::kCancel},
      {BoxButton::kYes, BoxButton::kNo, BoxButton::kNo},
      {BoxButton::kYes, BoxButton::kNo, BoxButton::kCancel},
  };
  const int last = ButtonCount(buttons) - 1;
  return kSets[static_cast<int>(buttons)][index < 0 ? 0 : (index > last ? last : index)];
}

// Cuts a Shift-JIS text to at most `max_bytes` bytes without splitting a double-byte character.
std::string_view CutShiftJis(std::string_view text, size_t max_bytes);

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
  // A script's message box, modal: the button that closed it, or kNotShown when no box could be
  // shown (a backend without one).
  virtual BoxButton AskButtons(const MessageBoxRequest& request) {
    (void)request;
    return BoxButton::kNotShown;
  }
  // The one-line input box, modal: true with `text` (Shift-JIS, within the limit) when OK closed
  // it, false when it could not be shown.
  virtual bool AskLine(const InputBoxRequest& request, std::string* text) {
    (void)request;
    (void)text;
    return false;
  }
  // A note for the game's author (Shift-JIS) that needs no answer: written to stderr as
  // "warning: <text>" (UTF-8).
  virtual void ShowWarning(std::string_view text);

  // Queues an answer for the next dialog: that dialog is not shown to anyone; it is answered
  // at once (a backend still writes its diagnostic line). Answers are used in the order queued.
  // `text` is what was typed into an input box (UTF-8).
  void QueueAnswer(DialogAnswer answer, std::string text = {}) {
    std::lock_guard<std::mutex> lock(answers_mutex_);
    answers_.push_back({answer, std::move(text)});
  }

 protected:
  // The oldest queued answer, or kDefault when none is queued (the dialog is then shown).
  // `text` (if not null) receives the answer's typed text.
  bool TakeQueuedAnswer(DialogAnswer* answer, std::string* text = nullptr) {
    std::lock_guard<std::mutex> lock(answers_mutex_);
    if (answers_.empty()) return false;
    *answer = answers_.front().answer;
    if (text != nullptr) *text = std::move(answers_.front().text);
    answers_.pop_front();
    return true;
  }

  // The answer a queued answer gives in a box of `buttons`: the button it names when the set has
  // it (ok and yes name the first button, no and cancel the second or the Cancel button), else
  // the default button.
  static BoxButton AnswerButton(DialogAnswer answer, const MessageBoxRequest& request);

 private:
  struct QueuedAnswer {
    DialogAnswer answer = DialogAnswer::kDefault;
    std::string text;
  };
  std::mutex answers_mutex_;
  std::deque<QueuedAnswer> answers_;
};

}  // namespace talven
