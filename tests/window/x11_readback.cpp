/*
 * Copies what an X server holds for a window into a vector of 0xRRGGBB values. Both entry points
 * end in ReadImage and differ in the connection: one borrows SDL's and leaves it open, the other
 * opens its own and closes it on each path out. A failed step returns false with a reason in
 * `why`.
 */
#include "window/x11_readback.h"

#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace talven::test {

namespace {

bool ReadImage(::Display* display, ::Window window, int width, int height,
               std::vector<uint32_t>* pixels, std::string* why) {
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (image == nullptr) {
    *why = "XGetImage failed";
    return false;
  }
  pixels->clear();
  pixels->reserve(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The mask keeps the low 24 bits, so 0xFF102030 becomes 0x102030. The value is not passed
      // through the visual's colour masks, so red comes out on top only where the visual stores it
      // there.
      pixels->push_back(static_cast<uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF));
    }
  }
  XDestroyImage(image);
  return true;
}

}  // namespace

bool ReadXWindowPixels(unsigned long xid, int* width, int* height, std::vector<uint32_t>* pixels,
                       std::string* why) {
  ::Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    *why = "cannot open the display";
    return false;
  }
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, static_cast<::Window>(xid), &attributes) == 0) {
    XCloseDisplay(display);
    *why = "no such window";
    return false;
  }
  *width = attributes.width;
  *height = attributes.height;
  const bool ok = ReadImage(display, static_cast<::Window>(xid), *width, *height, pixels, why);
  XCloseDisplay(display);
  return ok;
}

bool ReadWindowPixels(SDL_Window* window, int width, int height, std::vector<uint32_t>* pixels,
                      std::string* why) {
  SDL_SysWMinfo info;
  // SDL reads the version from the struct to know which layout the caller was built with, so it
  // must be filled in before the query.
  SDL_VERSION(&info.version);
  if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
    *why = "no X11 window";
    return false;
  }
  ::Display* display = info.info.x11.display;
  XSync(display, False);  // whatever was drawn has reached the server
  return ReadImage(display, info.info.x11.window, width, height, pixels, why);
}

}  // namespace talven::test
