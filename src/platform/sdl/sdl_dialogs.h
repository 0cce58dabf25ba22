// Dialogs through SDL's message boxes: the engine's Shift-JIS texts become UTF-8 here. A queued
// answer (scripted input) answers without showing the box and writes the headless backend's line
// to stderr instead, so unattended runs never wait for a user.
#pragma once

#include <SDL2/SDL_video.h>

#include <atomic>

#include "platform/dialogs.h"

namespace talven::sdl {

class SdlDialogs final : public Dialogs {
 public:
  // The parent window of the boxes (may be null; set when the main window exists).
  void set_parent(SDL_Window* parent) { parent_ = parent; }

  void ShowError(const ErrorDialogContent& content) override;
  void MessageBox(std::string_view caption, std::string_view text) override;
  bool AskYesNo(std::string_view caption, std::string_view text) override;
  // SDL's message box with the request's buttons (Return presses the default, Escape Cancel or,
  // without Cancel, No); kNotShown when SDL cannot show one.
  BoxButton AskButtons(const MessageBoxRequest& request) override;
  // A scripted answer answers as headless; a box drawn in the window does not exist yet, so
  // without one the box is not shown (false, with a line on stderr).
  bool AskLine(const InputBoxRequest& request, std::string* text) override;

 private:
  std::atomic<SDL_Window*> parent_{nullptr};
};

}  // namespace talven::sdl
