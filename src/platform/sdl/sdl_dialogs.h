// Dialogs through SDL's message boxes: the engine's Shift-JIS texts become UTF-8 here. A queued
// answer (scripted input) answers without showing the box and writes the headless backend's line
// to stderr instead, so unattended runs never wait for a user.
//
// When SDL cannot show a box (no dialog helper, no fonts for it), the box is drawn by the player
// in the main window instead (sdl_drawn_box.h); the one-line input box is always drawn there.
// Setting the environment variable TALVEN_DRAWN_BOXES=1 skips SDL's boxes and draws every box
// (used by the tests of the drawn boxes). A box that can be shown in neither way is never read
// as a button.
#pragma once

#include <SDL2/SDL_messagebox.h>
#include <SDL2/SDL_video.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "platform/dialogs.h"
#include "platform/font_source.h"

namespace talven::sdl {

struct DrawnBoxRequest;

class SdlDialogs final : public Dialogs {
 public:
  // The parent window of the boxes (may be null; set when the main window exists).
  void set_parent(SDL_Window* parent) { parent_ = parent; }

  void ShowError(const ErrorDialogContent& content) override;
  void MessageBox(std::string_view caption, std::string_view text) override;
  // No when no box can be shown (with a line on stderr): closing the game is never confirmed
  // by a failure.
  bool AskYesNo(std::string_view caption, std::string_view text) override;
  // The request's buttons (Return presses the default, Escape Cancel or, without Cancel, No);
  // kNotShown when no box can be shown.
  BoxButton AskButtons(const MessageBoxRequest& request) override;
  // A scripted answer answers as headless; otherwise the box is drawn in the main window (false,
  // with a line on stderr, when it cannot be).
  bool AskLine(const InputBoxRequest& request, std::string* text) override;

 private:
  // SDL's message box: the id of the button pressed, -1 when it was closed without one, -2 when
  // SDL cannot show a box (or drawn boxes were asked for).
  int ShowSystemBox(Uint32 flags, const std::string& title, const std::string& text,
                    const SDL_MessageBoxButtonData* buttons, int count);
  // A box drawn in the main window: the index of the button chosen, or -1 when it cannot be
  // drawn (no main window, or not called on the main thread).
  int ShowDrawnBox(const DrawnBoxRequest& request, std::string* line);

  std::atomic<SDL_Window*> parent_{nullptr};
  const std::thread::id main_thread_ = std::this_thread::get_id();
  const bool drawn_only_ = DrawnOnlyRequested();
  std::unique_ptr<FontSource> fonts_;  // made the first time a box is drawn

  static bool DrawnOnlyRequested();
};

}  // namespace talven::sdl
