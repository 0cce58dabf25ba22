/*
 * Drives one SDL window and routes finished screens to its presenter. A Present call on the main
 * thread draws at once; from another thread it copies the pixels under present_mutex_, and
 * PresentPending draws that copy later on the main thread. Both paths end in PresentNow, which
 * reads the present area under the same mutex. Destroy sets an atomic flag that the SDL-calling
 * methods test first, so they do nothing to the window after it is gone.
 */
#include "platform/sdl/sdl_window.h"

#include <algorithm>
#include <thread>

#include "platform/sdl/sdl_platform.h"
#include "platform/text_codec.h"

namespace talven::sdl {

// A request without a frame also sets the tool style: framed false gives {false, resizable, true}.
SdlWindow::SdlWindow(SdlPlatform* owner, SDL_Window* window, const WindowRequest& layout)
    : owner_(owner),
      window_(window),
      id_(SDL_GetWindowID(window)),
      style_{layout.framed, layout.resizable, !layout.framed},
      presenter_(CreatePresenter(window)) {}

SdlWindow::~SdlWindow() {
  Destroy();
}

void SdlWindow::PostClose() {
  if (!destroyed_) owner_->events().Post({PlatformEvent::Kind::kCloseRequested, id_, 0});
}

void SdlWindow::Destroy() {
  // The exchange lets one call through, so the destructor does nothing after an explicit Destroy.
  if (destroyed_.exchange(true)) return;
  visible_ = false;
  owner_->Forget(this);
  // The presenter holds the raw window pointer, so it goes before the window does.
  presenter_.reset();
  SDL_DestroyWindow(window_);
  if (owner_->IsMainWindow(id_)) owner_->PostQuit(0);
}

int SdlWindow::Present(const PixelView& screen) {
  if (destroyed_) return 1;
  if (std::this_thread::get_id() == owner_->main_thread()) {
    PresentPending();  // an older hand-over must not overwrite this frame later
    return PresentNow(screen);
  }
  // The frame thread: copy the screen; the main thread shows it at its next poll.
  std::lock_guard<std::mutex> lock(present_mutex_);
  const size_t bytes = static_cast<size_t>(screen.stride_bytes) * screen.height_px;
  // A null screen becomes an empty buffer. An undrawn older frame is overwritten, so the newest
  // one wins.
  pending_pixels_.assign(screen.pixels, screen.pixels + (screen.pixels ? bytes : 0));
  pending_ = screen;
  pending_.pixels = pending_pixels_.empty() ? nullptr : pending_pixels_.data();
  has_pending_ = true;
  // Zero here means the frame was queued; a later failure to draw it does not reach this caller.
  return 0;
}

void SdlWindow::PresentPending() {
  std::vector<uint8_t> pixels;
  PixelView view;
  {
    // The lock covers just the swap. PresentNow locks the same non-recursive mutex, so calling it
    // inside this block would deadlock, and drawing would hold up the frame thread.
    std::lock_guard<std::mutex> lock(present_mutex_);
    if (!has_pending_) return;
    pixels.swap(pending_pixels_);
    view = pending_;
    view.pixels = pixels.empty() ? nullptr : pixels.data();
    has_pending_ = false;
  }
  PresentNow(view);
}

int SdlWindow::PresentNow(const PixelView& screen) {
  if (destroyed_ || !presenter_) return 1;
  SDL_Rect area;
  {
    std::lock_guard<std::mutex> lock(present_mutex_);
    area = area_;
  }
  return presenter_->Present(screen, area);
}

bool SdlWindow::EnterFullScreen(const DisplayMode& mode) {
  if (destroyed_) return false;
  // Switching from one full-screen mode to another keeps the windowed size saved on first entry.
  if (!full_screen_) SDL_GetWindowSize(window_, &windowed_w_, &windowed_h_);
  SDL_DisplayMode wanted{};
  wanted.w = mode.width_px;
  wanted.h = mode.height_px;
  wanted.refresh_rate = mode.refresh_hz;
  SDL_DisplayMode closest{};
  const int display = std::max(SDL_GetWindowDisplayIndex(window_), 0);
  // SDL may offer a larger mode than asked for, so the size must match exactly: a wish for 640x480
  // answered with 800x600 is refused. The refresh rate may differ.
  if (SDL_GetClosestDisplayMode(display, &wanted, &closest) == nullptr ||
      closest.w != mode.width_px || closest.h != mode.height_px) {
    return false;
  }
  if (SDL_SetWindowDisplayMode(window_, &closest) != 0 ||
      SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN) != 0) {
    SDL_SetWindowFullscreen(window_, 0);
    return false;
  }
  full_screen_ = true;
  // The cursor goes to the middle of the monitor.
  SDL_WarpMouseInWindow(window_, mode.width_px / 2, mode.height_px / 2);
  return true;
}

void SdlWindow::LeaveFullScreen() {
  if (destroyed_ || !full_screen_) return;
  SDL_SetWindowFullscreen(window_, 0);
  full_screen_ = false;
  // SDL does not change the border of a full-screen window, so the stored style is applied after
  // leaving, including one given to SetStyle meanwhile.
  SDL_SetWindowBordered(window_, style_.framed ? SDL_TRUE : SDL_FALSE);
  SDL_SetWindowResizable(window_, style_.resizable ? SDL_TRUE : SDL_FALSE);
  if (windowed_w_ > 0 && windowed_h_ > 0) SDL_SetWindowSize(window_, windowed_w_, windowed_h_);
  int w = 0, h = 0;
  SDL_GetWindowSize(window_, &w, &h);
  SDL_WarpMouseInWindow(window_, w / 2, h / 2);
}

void SdlWindow::SetTitle(std::string_view title) {
  if (!destroyed_) SDL_SetWindowTitle(window_, Cp932ToUtf8(title).c_str());
}

void SdlWindow::Show(bool visible) {
  if (destroyed_) return;
  if (visible) {
    SDL_ShowWindow(window_);
    SDL_RaiseWindow(window_);
  } else {
    SDL_HideWindow(window_);
  }
  visible_ = visible;
}

void SdlWindow::GetClientSize(int32_t* width_px, int32_t* height_px) const {
  int w = 0, h = 0;
  if (!destroyed_) SDL_GetWindowSize(window_, &w, &h);
  *width_px = w;
  *height_px = h;
}

void SdlWindow::SetClientSize(int32_t width_px, int32_t height_px) {
  if (!destroyed_ && !full_screen_) SDL_SetWindowSize(window_, width_px, height_px);
}

void SdlWindow::SetSizeLimits(int32_t min_w, int32_t min_h, int32_t max_w, int32_t max_h) {
  if (destroyed_) return;
  if (min_w > 0 && min_h > 0) SDL_SetWindowMinimumSize(window_, min_w, min_h);
  if (max_w > 0 && max_h > 0) SDL_SetWindowMaximumSize(window_, max_w, max_h);
}

void SdlWindow::SetStyle(const WindowStyle& style) {
  if (destroyed_) return;
  style_ = style;
  SDL_SetWindowBordered(window_, style.framed ? SDL_TRUE : SDL_FALSE);
  SDL_SetWindowResizable(window_, style.resizable ? SDL_TRUE : SDL_FALSE);
}

void SdlWindow::Maximise() {
  if (destroyed_) return;
  // style_ stays unchanged here, so Restore can put the caller's own resizable choice back.
  SDL_SetWindowResizable(window_, SDL_TRUE);  // a maximised window has a sizing frame
  SDL_MaximizeWindow(window_);
}

void SdlWindow::Restore() {
  if (destroyed_) return;
  SDL_RestoreWindow(window_);
  SDL_SetWindowResizable(window_, style_.resizable ? SDL_TRUE : SDL_FALSE);
}

bool SdlWindow::maximised() const {
  return !destroyed_ && (SDL_GetWindowFlags(window_) & SDL_WINDOW_MAXIMIZED) != 0;
}

void SdlWindow::Centre() {
  if (destroyed_) return;
  // SDL reports a failed lookup as a negative index; the first display is used then.
  const int display = std::max(SDL_GetWindowDisplayIndex(window_), 0);
  SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED_DISPLAY(display),
                        SDL_WINDOWPOS_CENTERED_DISPLAY(display));
}

int32_t SdlWindow::monitor() const {
  return destroyed_ ? 0 : std::max(SDL_GetWindowDisplayIndex(window_), 0);
}

void SdlWindow::SetPresentArea(int32_t x, int32_t y, int32_t width_px, int32_t height_px) {
  // A frame already queued is drawn with the area in force when it is shown, not when it was
  // handed over.
  std::lock_guard<std::mutex> lock(present_mutex_);
  area_ = {x, y, width_px, height_px};
}

}  // namespace talven::sdl
