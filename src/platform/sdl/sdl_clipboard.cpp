#include "platform/sdl/sdl_clipboard.h"

#include <SDL2/SDL.h>

namespace talven::sdl {

bool SdlClipboard::SetUtf8(std::string_view utf8) {
  return SDL_SetClipboardText(std::string(utf8).c_str()) == 0;
}

std::optional<std::string> SdlClipboard::GetUtf8() {
  // One request of the selection: SDL_HasClipboardText would ask the owner once more.
  char* text = SDL_GetClipboardText();
  if (text == nullptr) return std::nullopt;
  std::string out(text);
  SDL_free(text);
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace talven::sdl
