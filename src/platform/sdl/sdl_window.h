// One SDL window with its frame style, full screen in a display mode, and presenting.
//
// Threads: SDL's video calls run on the main thread only. PostClose posts to the backend's event
// queue; Present from the frame thread hands the screen over to the main thread, which shows it
// at its next event poll (PresentPending).
#pragma once

#include <SDL2/SDL.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/sdl/sdl_presenter.h"
#include "platform/window.h"

namespace talven::sdl {

class SdlPlatform;

class SdlWindow final : public Window {
 public:
  // Takes `window` over; `owner` outlives its windows.
  SdlWindow(SdlPlatform* owner, SDL_Window* window, const WindowRequest& layout);
  ~SdlWindow() override;

  uint32_t id() const override { return id_; }
  void SetTitle(std::string_view title) override;
  void Show(bool visible) override;
  bool visible() const override { return visible_; }
  bool active() const override { return !destroyed_ && active_; }
  void PostClose() override;
  void Destroy() override;
  int Present(const PixelView& screen) override;

  void GetClientSize(int32_t* width_px, int32_t* height_px) const override;
  void SetClientSize(int32_t width_px, int32_t height_px) override;
  void SetSizeLimits(int32_t min_w, int32_t min_h, int32_t max_w, int32_t max_h) override;
  void SetStyle(const WindowStyle& style) override;
  void Maximise() override;
  void Restore() override;
  bool maximised() const override;
  void Centre() override;
  int32_t monitor() const override;
  bool EnterFullScreen(const DisplayMode& mode) override;
  void LeaveFullScreen() override;
  bool full_screen() const override { return full_screen_; }
  void SetPresentArea(int32_t x, int32_t y, int32_t width_px, int32_t height_px) override;

  // Main thread.
  SDL_Window* sdl() const { return window_; }
  void set_active(bool active) { active_ = active; }
  // Shows a screen the frame thread handed over, if any.
  void PresentPending();

 private:
  int PresentNow(const PixelView& screen);

  SdlPlatform* owner_;  // not owned; outlives its windows
  SDL_Window* window_;
  uint32_t id_;
  WindowStyle style_;
  std::unique_ptr<Presenter> presenter_;
  std::atomic<bool> visible_{false};
  std::atomic<bool> active_{false};
  std::atomic<bool> destroyed_{false};
  std::atomic<bool> full_screen_{false};
  int windowed_w_ = 0;
  int windowed_h_ = 0;
  std::mutex present_mutex_;  // the area and the handed-over screen
  SDL_Rect area_{0, 0, 0, 0};
  std::vector<uint8_t> pending_pixels_;
  PixelView pending_{};
  bool has_pending_ = false;
};

}  // namespace talven::sdl
