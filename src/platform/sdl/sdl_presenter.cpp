#include "platform/sdl/sdl_presenter.h"

#include <SDL2/SDL_surface.h>

namespace talven::sdl {

namespace {

// The CPU path: the screen (B, G, R, A bytes = ARGB8888 on a little-endian machine) blitted
// through the window surface; the alpha channel is ignored.
class SurfacePresenter final : public Presenter {
 public:
  explicit SurfacePresenter(SDL_Window* window) : window_(window) {}

  int Present(const PixelView& screen, const SDL_Rect& area) override {
    SDL_Surface* target = SDL_GetWindowSurface(window_);
    if (target == nullptr) return 1;
    SDL_FillRect(target, nullptr, SDL_MapRGB(target->format, 0, 0, 0));
    if (screen.pixels != nullptr && screen.width_px > 0 && screen.height_px > 0) {
      SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(
          const_cast<uint8_t*>(screen.pixels), screen.width_px, screen.height_px, 32,
          screen.stride_bytes, SDL_PIXELFORMAT_ARGB8888);
      if (source == nullptr) return 1;
      SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
      SDL_Rect dst = area;
      if (dst.w <= 0 || dst.h <= 0) dst = {0, 0, target->w, target->h};
      const int rc = SDL_BlitScaled(source, nullptr, target, &dst);
      SDL_FreeSurface(source);
      if (rc != 0) return 1;
    }
    return SDL_UpdateWindowSurface(window_) == 0 ? 0 : 1;
  }

 private:
  SDL_Window* window_;  // not owned
};

}  // namespace

std::unique_ptr<Presenter> CreatePresenter(SDL_Window* window) {
  return std::make_unique<SurfacePresenter>(window);
}

}  // namespace talven::sdl
