// Dialogs the engine shows: the error dialog, the message box of error reporting and
// the Yes/No question of the main window's close mode 1. All texts arrive as the
// engine's Shift-JIS bytes; a backend converts them to UTF-8 at its edge (base/text_codec.h).
#pragma once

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
};

}  // namespace talven
