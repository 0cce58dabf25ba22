// Reading a window's pixels back from the X server (kept apart: Xlib's macros clash with other
// headers).
#pragma once

#include <SDL2/SDL_video.h>

#include <cstdint>
#include <string>
#include <vector>

namespace talven::test {

// The top-left `width` x `height` client pixels of `window` as 0xRRGGBB, row by row; false
// (with `why`) when they cannot be read.
bool ReadWindowPixels(SDL_Window* window, int width, int height, std::vector<uint32_t>* pixels,
                      std::string* why);

// All pixels of an X window by its id, with its size, through a connection of its own (so
// another thread may read while the window's owner waits in its event loop).
bool ReadXWindowPixels(unsigned long xid, int* width, int* height, std::vector<uint32_t>* pixels,
                       std::string* why);

}  // namespace talven::test
