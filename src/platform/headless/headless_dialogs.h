// Dialogs of the headless backend: printed, never waited for (the README's headless contract).
//   error dialog  "error <code>\n" then the message text in UTF-8, ending in a line end
//   message box   "message: <caption>: <text>\n"
//   Yes/No        "question: <caption>: <text> -> yes\n" (the default button, Yes, unless an
//                 answer was queued: "-> no" for a queued No)
//   message text  "text: <text>\n", line ends inside the text turned into spaces
//   script box    "message: <caption>: <text>\n" for a box with OK alone, else
//                 "question: <caption>: <text> -> <ok|cancel|yes|no>\n": the queued answer's
//                 button when the box has it, else the default button
//   input box     "input: <caption>: <prompt> -> <text>\n": the queued answer's text (answer ok
//                 TEXT), else the initial text, cut to the box's byte limit
// Any other control byte (below 0x20, and DEL) in a text is written as \xNN (two upper-case hex
// digits), so every line holds printable text only.
#pragma once

#include <functional>
#include <string_view>

#include "platform/dialogs.h"

namespace talven {

class HeadlessDialogs final : public Dialogs {
 public:
  // `sink` receives every line; empty means the process's stderr.
  explicit HeadlessDialogs(std::function<void(std::string_view)> sink = {});
  void ShowError(const ErrorDialogContent& content) override;
  void MessageBox(std::string_view caption, std::string_view text) override;
  bool AskYesNo(std::string_view caption, std::string_view text) override;
  void ShowMessageText(std::string_view text) override;
  BoxButton AskButtons(const MessageBoxRequest& request) override;
  bool AskLine(const InputBoxRequest& request, std::string* text) override;
  void ShowWarning(std::string_view text) override;

 private:
  void Write(std::string_view text);
  std::function<void(std::string_view)> sink_;
};

}  // namespace talven
