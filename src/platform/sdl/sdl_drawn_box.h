// The boxes the player draws itself in the game window: the one-line input box, and a message
// box when SDL cannot show its own. A dark panel with a light frame over the dimmed game screen,
// a caption strip, the text, an edit line with a caret (typed through SDL's text input, so an
// input method composes into it) and up to three buttons.
//
// Modal on the main thread: the box runs its own event loop and draws through the window's
// surface until a button is chosen. Return presses the focused button (at first the default),
// Escape the Escape button, Tab and the arrow keys move between buttons, the mouse clicks them.
// Close requests that arrive meanwhile are kept and handed back to the event queue afterwards.
#pragma once

#include <SDL2/SDL_video.h>

#include <string>
#include <vector>

#include "platform/font_source.h"

namespace talven::sdl {

struct DrawnBoxRequest {
  std::string caption;               // UTF-8
  std::string text;                  // UTF-8; the prompt of an input box
  std::vector<std::string> buttons;  // UTF-8 labels, one to three, left to right
  int default_index = 0;             // the button Return presses at first
  int escape_index = -1;             // the button Escape presses; -1: Escape does nothing
  bool input = false;                // an edit line above the buttons
  std::string initial;               // UTF-8: the edit line's first text
  size_t max_bytes = 0;              // the edit line's limit in Shift-JIS bytes; 0: 4,095
};

// Shows the box in `window` (not owned) with text from `fonts` (not owned, may be null): the
// index of the chosen button, with the edit line (UTF-8) in `*line` for an input box; -1 when
// the box cannot be drawn (no window surface).
int RunDrawnBox(SDL_Window* window, FontSource* fonts, const DrawnBoxRequest& request,
                std::string* line);

}  // namespace talven::sdl
