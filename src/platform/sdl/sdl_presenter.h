// Presenting a finished screen into an SDL window: the one place the picture reaches the window.
// The window owns one presenter; the default puts the screen through the window's surface (the
// CPU path, scaled to the present area with black letterbox bars). A GPU presenter replaces it by
// implementing the same interface (CreatePresenter chooses).
//
// Threads: every call runs on the main thread (the window hands frames from the frame thread
// over to it).
#pragma once

#include <SDL2/SDL_rect.h>
#include <SDL2/SDL_video.h>

#include <memory>

#include "base/pixel_view.h"

namespace talven::sdl {

class Presenter {
 public:
  virtual ~Presenter() = default;
  // Draws `screen` scaled into `area` of the client area (a zero-sized area: the whole client
  // area) and shows it. 0, or non-zero when presenting failed.
  virtual int Present(const PixelView& screen, const SDL_Rect& area) = 0;
};

// The presenter for `window` (not owned; outlives the presenter).
std::unique_ptr<Presenter> CreatePresenter(SDL_Window* window);

}  // namespace talven::sdl
