#include "window/x11_readback.h"

#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace talven::test {

bool ReadWindowPixels(SDL_Window* window, int width, int height, std::vector<uint32_t>* pixels,
                      std::string* why) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
    *why = "no X11 window";
    return false;
  }
  ::Display* display = info.info.x11.display;
  XSync(display, False);  // whatever was drawn has reached the server
  XImage* image = XGetImage(display, info.info.x11.window, 0, 0, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (image == nullptr) {
    *why = "XGetImage failed";
    return false;
  }
  pixels->clear();
  pixels->reserve(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      pixels->push_back(static_cast<uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF));
    }
  }
  XDestroyImage(image);
  return true;
}

}  // namespace talven::test
