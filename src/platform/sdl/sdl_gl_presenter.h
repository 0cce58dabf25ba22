// The GPU presenter of the SDL backend: an OpenGL 3.3 core context on the main window (functions
// loaded through libepoxy), the screen uploaded into one power-of-two texture, and a screen quad
// drawn through a fragment program that scales it with the sharpened bilinear filter (level 2)
// or the bicubic filter (level 3).
//
// Threads: the context is made current on the thread that calls; after Init it is left free so
// that the thread running frames can take it.
#pragma once

#include <SDL2/SDL_video.h>

#include <memory>

#include "platform/gpu_presenter.h"

namespace talven::sdl {

// A presenter for `window` (not owned; outlives the presenter). Init fails when the window was
// not made for OpenGL or no context can be created.
std::unique_ptr<GpuPresenter> CreateGlPresenter(SDL_Window* window);

}  // namespace talven::sdl
