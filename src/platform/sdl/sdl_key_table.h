// SDL scancodes to the Windows virtual-key codes the engine's key table uses (the one table of
// sdl_key_table.cpp). Scancodes name physical keys, so the table follows the US layout's key
// positions, as virtual-key codes do for letters, digits and the OEM punctuation keys.
#pragma once

#include <SDL2/SDL_scancode.h>

#include <cstdint>

namespace talven::sdl {

// The virtual-key code of a scancode; 0 for a key the engine does not know.
uint8_t VirtualKeyOf(SDL_Scancode scancode);

}  // namespace talven::sdl
