// The SDL backend: SDL2 windows with their frame styles, monitors and display modes, full screen,
// keyboard, mouse, wheel, dropped files and joysticks, and message boxes.
//
// Threads: SDL's video and event calls run on the main thread only. Calls the engine may make
// from the frame thread are made safe here: PostClose posts to the event queue, Present hands the
// screen over to the main thread (it is shown at the next event poll), joysticks are read under
// SDL's joystick lock.
//
// The window system has no system menu to add our items to: the window-size reset (menu command
// 30001) is bound to Ctrl+Alt+Home. A double click on the title bar cannot be observed through
// SDL, so the title-bar full-screen request is not recorded.
#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/sdl/sdl_audio_device.h"
#include "platform/sdl/sdl_dialogs.h"
#include "platform/sdl/sdl_gl_presenter.h"
#include "platform/sdl/sdl_key_table.h"
#include "platform/sdl/sdl_presenter.h"
#include "platform/text_codec.h"

namespace talven {

namespace {

constexpr int32_t kResetSizeCommand = 30001;
constexpr int kMaxJoysticks = 16;

// The desktop's clipboard through SDL (its text is UTF-8). Called on the thread that runs
// scripts, which is the main thread unless frame-thread mode is on.
class SdlClipboard final : public Clipboard {
 public:
  bool SetUtf8(std::string_view utf8) override {
    return SDL_SetClipboardText(std::string(utf8).c_str()) == 0;
  }
  std::optional<std::string> GetUtf8() override {
    // One request of the selection: SDL_HasClipboardText would ask the owner once more.
    char* text = SDL_GetClipboardText();
    if (text == nullptr) return std::nullopt;
    std::string out(text);
    SDL_free(text);
    if (out.empty()) return std::nullopt;
    return out;
  }
};

class SdlPlatform;

class SdlWindow final : public Window {
 public:
  SdlWindow(SdlPlatform* owner, SDL_Window* window, const WindowRequest& layout);
  ~SdlWindow() override;

  uint32_t id() const override { return id_; }
  void SetTitle(std::string_view title) override {
    if (!destroyed_) SDL_SetWindowTitle(window_, Cp932ToUtf8(title).c_str());
  }
  void Show(bool visible) override {
    if (destroyed_) return;
    if (visible) {
      SDL_ShowWindow(window_);
      SDL_RaiseWindow(window_);
    } else {
      SDL_HideWindow(window_);
    }
    visible_ = visible;
  }
  bool visible() const override { return visible_; }
  bool active() const override { return !destroyed_ && active_; }
  void PostClose() override;
  void Destroy() override;
  int Present(const PixelView& screen) override;

  void GetClientSize(int32_t* width_px, int32_t* height_px) const override {
    int w = 0, h = 0;
    if (!destroyed_) SDL_GetWindowSize(window_, &w, &h);
    *width_px = w;
    *height_px = h;
  }
  void SetClientSize(int32_t width_px, int32_t height_px) override {
    if (!destroyed_ && !full_screen_) SDL_SetWindowSize(window_, width_px, height_px);
  }
  void SetSizeLimits(int32_t min_w, int32_t min_h, int32_t max_w, int32_t max_h) override {
    if (destroyed_) return;
    if (min_w > 0 && min_h > 0) SDL_SetWindowMinimumSize(window_, min_w, min_h);
    if (max_w > 0 && max_h > 0) SDL_SetWindowMaximumSize(window_, max_w, max_h);
  }
  void SetStyle(const WindowStyle& style) override {
    if (destroyed_) return;
    style_ = style;
    SDL_SetWindowBordered(window_, style.framed ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowResizable(window_, style.resizable ? SDL_TRUE : SDL_FALSE);
  }
  void Maximise() override {
    if (destroyed_) return;
    SDL_SetWindowResizable(window_, SDL_TRUE);  // a maximised window has a sizing frame
    SDL_MaximizeWindow(window_);
  }
  void Restore() override {
    if (destroyed_) return;
    SDL_RestoreWindow(window_);
    SDL_SetWindowResizable(window_, style_.resizable ? SDL_TRUE : SDL_FALSE);
  }
  bool maximised() const override {
    return !destroyed_ && (SDL_GetWindowFlags(window_) & SDL_WINDOW_MAXIMIZED) != 0;
  }
  void Centre() override {
    if (destroyed_) return;
    const int display = std::max(SDL_GetWindowDisplayIndex(window_), 0);
    SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED_DISPLAY(display),
                          SDL_WINDOWPOS_CENTERED_DISPLAY(display));
  }
  int32_t monitor() const override {
    return destroyed_ ? 0 : std::max(SDL_GetWindowDisplayIndex(window_), 0);
  }
  bool EnterFullScreen(const DisplayMode& mode) override;
  void LeaveFullScreen() override;
  bool full_screen() const override { return full_screen_; }
  void SetPresentArea(int32_t x, int32_t y, int32_t width_px, int32_t height_px) override {
    std::lock_guard<std::mutex> lock(present_mutex_);
    area_ = {x, y, width_px, height_px};
  }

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
  std::unique_ptr<sdl::Presenter> presenter_;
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

class SdlInput final : public InputDevices {
 public:
  void Open() {
    const int count = std::min(SDL_NumJoysticks(), kMaxJoysticks);
    for (int i = 0; i < count; ++i) {
      if (SDL_Joystick* j = SDL_JoystickOpen(i)) joysticks_.push_back(j);
    }
  }
  void Close() {
    for (SDL_Joystick* j : joysticks_) SDL_JoystickClose(j);
    joysticks_.clear();
  }

  // Main thread: what the event pump saw.
  void OnEvent(const SDL_Event& e, SDL_Window* main_window) {
    switch (e.type) {
      case SDL_KEYDOWN: {
        const uint8_t vk = sdl::VirtualKeyOf(e.key.keysym.scancode);
        if (vk != 0) last_key_down_ = vk;
        const Uint16 mods = e.key.keysym.mod;
        if (e.key.keysym.scancode == SDL_SCANCODE_HOME && (mods & KMOD_CTRL) && (mods & KMOD_ALT)) {
          menu_command_ = kResetSizeCommand;
        }
        break;
      }
      case SDL_MOUSEBUTTONDOWN:
        if (e.button.button == SDL_BUTTON_LEFT) last_button_ = 1;
        if (e.button.button == SDL_BUTTON_RIGHT) last_button_ = 2;
        if (e.button.button == SDL_BUTTON_MIDDLE) last_button_ = 4;
        break;
      case SDL_MOUSEWHEEL: {
        const int notches = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
        wheel_units_ += notches * 120;
        break;
      }
      case SDL_MOUSEMOTION:
        moved_ = true;
        break;
      case SDL_DROPFILE:
        if (e.drop.file != nullptr) {
          if (!in_drop_) dropped_.clear();
          in_drop_ = true;
          dropped_.emplace_back(e.drop.file);
          SDL_free(e.drop.file);
        }
        break;
      case SDL_DROPBEGIN:
        in_drop_ = true;
        dropped_.clear();
        if (e.drop.file != nullptr) SDL_free(e.drop.file);
        break;
      case SDL_DROPCOMPLETE:
        in_drop_ = false;
        drop_ready_ = true;
        if (e.drop.file != nullptr) SDL_free(e.drop.file);
        break;
      default:
        break;
    }
    (void)main_window;
  }

  void set_main_window(SDL_Window* window) { main_window_ = window; }

  void Sample(InputSample* s) override {
    *s = InputSample{};
    SDL_Window* focus = SDL_GetKeyboardFocus();
    s->any_window_active = main_window_ != nullptr && focus == main_window_;
    if (s->any_window_active) {
      int count = 0;
      const Uint8* keys = SDL_GetKeyboardState(&count);
      for (int sc = 0; sc < count; ++sc) {
        if (keys[sc] == 0) continue;
        const uint8_t vk = sdl::VirtualKeyOf(static_cast<SDL_Scancode>(sc));
        if (vk != 0) s->down[vk] = true;
      }
      s->down[16] = s->down[0xA0] || s->down[0xA1];  // Shift
      s->down[17] = s->down[0xA2] || s->down[0xA3];  // Ctrl
      s->down[18] = s->down[0xA4] || s->down[0xA5];  // Alt
    }
    int gx = 0, gy = 0;
    const Uint32 buttons = SDL_GetGlobalMouseState(&gx, &gy);
    if (main_window_ != nullptr) {
      int wx = 0, wy = 0;
      SDL_GetWindowPosition(main_window_, &wx, &wy);
      s->cursor_known = true;
      s->client_x = gx - wx;
      s->client_y = gy - wy;
      s->desktop_x = gx;
      s->desktop_y = gy;
    }
    if (s->any_window_active) {
      s->down[kVkLeftButton] = (buttons & SDL_BUTTON(SDL_BUTTON_LEFT)) != 0;
      s->down[kVkRightButton] = (buttons & SDL_BUTTON(SDL_BUTTON_RIGHT)) != 0;
      s->down[kVkMiddleButton] = (buttons & SDL_BUTTON(SDL_BUTTON_MIDDLE)) != 0;
      s->down[kVkExtraButton1] = (buttons & SDL_BUTTON(SDL_BUTTON_X1)) != 0;
      s->down[kVkExtraButton2] = (buttons & SDL_BUTTON(SDL_BUTTON_X2)) != 0;
    }
    s->wheel_units = std::exchange(wheel_units_, 0);
    s->moved = std::exchange(moved_, false);
    s->last_key_down = std::exchange(last_key_down_, 0);
    s->last_button = std::exchange(last_button_, 0);
    s->menu_command = std::exchange(menu_command_, 0);
    if (drop_ready_ || (!in_drop_ && !dropped_.empty())) {
      s->dropped_files = std::move(dropped_);
      dropped_.clear();
      drop_ready_ = false;
    }
  }
  void ReleaseKeys() override { SDL_ResetKeyboard(); }
  void SetCursorVisible(bool visible) override {
    SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
  }
  int JoystickCount() override { return static_cast<int>(joysticks_.size()); }
  bool ReadJoystick(int slot, JoystickPosition* position) override {
    if (slot < 0 || slot >= static_cast<int>(joysticks_.size())) return false;
    SDL_LockJoysticks();
    SDL_Joystick* j = joysticks_[static_cast<size_t>(slot)];
    const bool attached = SDL_JoystickGetAttached(j) == SDL_TRUE;
    if (attached) {
      // SDL's axes run -32768..32767 with 0 at rest; ours 0..65535 with 32767 at rest.
      auto axis = [&](int n) {
        if (n >= SDL_JoystickNumAxes(j)) return uint32_t{32767};
        return static_cast<uint32_t>(std::clamp(SDL_JoystickGetAxis(j, n) + 32767, 0, 65535));
      };
      position->x = axis(0);
      position->y = axis(1);
      position->buttons = 0;
      const int buttons = std::min(SDL_JoystickNumButtons(j), 32);
      for (int b = 0; b < buttons; ++b) {
        if (SDL_JoystickGetButton(j, b)) position->buttons |= 1u << b;
      }
    }
    SDL_UnlockJoysticks();
    return attached;
  }

 private:
  SDL_Window* main_window_ = nullptr;  // not owned
  std::vector<SDL_Joystick*> joysticks_;
  int32_t wheel_units_ = 0;
  bool moved_ = false;
  int32_t last_key_down_ = 0;
  int32_t last_button_ = 0;
  int32_t menu_command_ = 0;
  std::vector<std::string> dropped_;
  bool in_drop_ = false;
  bool drop_ready_ = false;
};

class SdlPlatform final : public Platform {
 public:
  explicit SdlPlatform(const PlatformOptions& options)
      : clock_(options.virtual_clock ? CreateVirtualClock() : CreateRealClock()) {
    input_.Open();
  }
  ~SdlPlatform() override {
    input_.Close();
    SDL_Quit();
  }

  std::string_view backend_name() const override { return "sdl"; }
  Clock& clock() override { return *clock_; }
  // The sound card through SDL; the virtual clock keeps the device without hardware, whose
  // output follows the virtual timeline.
  std::unique_ptr<AudioDevice> CreateAudioDevice() override {
    if (clock_->is_virtual()) return Platform::CreateAudioDevice();
    return CreateSdlAudioDevice();
  }
  Dialogs& dialogs() override { return dialogs_; }
  Clipboard& clipboard() override { return clipboard_; }
  DesktopInfo desktop() const override {
    SDL_DisplayMode mode{};
    DesktopInfo info;
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
      info.width_px = mode.w;
      info.height_px = mode.h;
      info.bits_per_pixel = static_cast<int32_t>(SDL_BYTESPERPIXEL(mode.format) * 8);
      info.refresh_hz = mode.refresh_rate;
    }
    return info;
  }
  std::unique_ptr<Window> CreateWindow(const WindowRequest& layout) override {
    Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI;
    if (!layout.framed) flags |= SDL_WINDOW_BORDERLESS | SDL_WINDOW_SKIP_TASKBAR;
    if (layout.resizable) flags |= SDL_WINDOW_RESIZABLE;
    flags &= ~SDL_WINDOW_ALLOW_HIGHDPI;
    const std::string title = Cp932ToUtf8(layout.title);
    // The main window is made for OpenGL, so that the GPU presenter can draw into it; without
    // OpenGL it is made as a plain window and the engine draws through the CPU.
    SDL_Window* w = nullptr;
    if (windows_.empty()) {
      w = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                           layout.width_px, layout.height_px, flags | SDL_WINDOW_OPENGL);
    }
    if (w == nullptr) {
      w = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                           layout.width_px, layout.height_px, flags);
    }
    if (w == nullptr) return nullptr;
    auto window = std::make_unique<SdlWindow>(this, w, layout);
    if (windows_.empty()) {
      main_id_ = window->id();
      input_.set_main_window(w);
      dialogs_.set_parent(w);
    }
    windows_.push_back(window.get());
    return window;
  }
  std::unique_ptr<GpuPresenter> CreateGpuPresenter(Window& window) override {
    for (SdlWindow* w : windows_) {
#if defined(TALVEN_HAVE_GL)
      if (w == &window) return sdl::CreateGlPresenter(w->sdl());
#else
      (void)w;
#endif
    }
    return nullptr;
  }
  bool PollEvent(PlatformEvent* event) override {
    if (events_.empty()) Pump();
    return events_.Poll(event);
  }
  void PostQuit(int32_t exit_code) override {
    events_.Post({PlatformEvent::Kind::kQuit, 0, exit_code});
  }
  void PollInput() override {
    Pump();
  }
  InputDevices& input() override {
    return input_;
  }
  std::vector<MonitorRect> Monitors() const override {
    std::vector<MonitorRect> monitors;
    const int count = std::min(SDL_GetNumVideoDisplays(), 16);
    for (int i = 0; i < count; ++i) {
      SDL_Rect r{};
      if (SDL_GetDisplayBounds(i, &r) == 0) monitors.push_back({r.x, r.y, r.w, r.h});
    }
    return monitors;
  }
  std::vector<DisplayMode> DisplayModes(int32_t monitor) const override {
    std::vector<DisplayMode> modes;
    const int count = std::min(SDL_GetNumDisplayModes(monitor), 10000);
    for (int i = 0; i < count; ++i) {
      SDL_DisplayMode m{};
      if (SDL_GetDisplayMode(monitor, i, &m) != 0) continue;
      modes.push_back(
          {m.w, m.h, static_cast<int32_t>(SDL_BYTESPERPIXEL(m.format) * 8), m.refresh_rate});
    }
    return modes;
  }

  EventQueue& events() {
    return events_;
  }
  bool IsMainWindow(uint32_t id) const {
    return id == main_id_;
  }
  void Forget(SdlWindow* window) {
    windows_.erase(std::remove(windows_.begin(), windows_.end(), window), windows_.end());
    if (IsMainWindow(window->id())) {
      input_.set_main_window(nullptr);
      dialogs_.set_parent(nullptr);
    }
  }

 private:
  // Main thread: SDL's events into ours and the input state; screens handed over are shown.
  void Pump() {
    SDL_Event e;
    while (SDL_PollEvent(&e) != 0) {
      input_.OnEvent(e, nullptr);
      if (e.type == SDL_QUIT) {
        if (main_id_ != 0) events_.Post({PlatformEvent::Kind::kCloseRequested, main_id_, 0});
      } else if (e.type == SDL_WINDOWEVENT) {
        SdlWindow* w = Find(e.window.windowID);
        if (w == nullptr) continue;
        switch (e.window.event) {
          case SDL_WINDOWEVENT_CLOSE:
            events_.Post({PlatformEvent::Kind::kCloseRequested, w->id(), 0});
            break;
          case SDL_WINDOWEVENT_FOCUS_GAINED:
            w->set_active(true);
            events_.Post({PlatformEvent::Kind::kActivated, w->id(), 1});
            break;
          case SDL_WINDOWEVENT_FOCUS_LOST:
            w->set_active(false);
            events_.Post({PlatformEvent::Kind::kActivated, w->id(), 0});
            break;
          default:
            break;
        }
      }
    }
    for (SdlWindow* w : windows_) w->PresentPending();
  }
  SdlWindow* Find(uint32_t sdl_id) {
    for (SdlWindow* w : windows_) {
      if (SDL_GetWindowID(w->sdl()) == sdl_id) return w;
    }
    return nullptr;
  }

  std::unique_ptr<Clock> clock_;
  sdl::SdlDialogs dialogs_;
  SdlClipboard clipboard_;
  SdlInput input_;
  EventQueue events_;
  std::vector<SdlWindow*> windows_;  // not owned; the engine owns its windows
  uint32_t main_id_ = 0;
  std::thread::id main_thread_ = std::this_thread::get_id();

  friend class SdlWindow;
};

SdlWindow::SdlWindow(SdlPlatform* owner, SDL_Window* window, const WindowRequest& layout)
    : owner_(owner),
      window_(window),
      id_(SDL_GetWindowID(window)),
      style_{layout.framed, layout.resizable, !layout.framed},
      presenter_(sdl::CreatePresenter(window)) {}

SdlWindow::~SdlWindow() {
  Destroy();
}

void SdlWindow::PostClose() {
  if (!destroyed_) owner_->events().Post({PlatformEvent::Kind::kCloseRequested, id_, 0});
}

void SdlWindow::Destroy() {
  if (destroyed_.exchange(true)) return;
  visible_ = false;
  owner_->Forget(this);
  presenter_.reset();
  SDL_DestroyWindow(window_);
  if (owner_->IsMainWindow(id_)) owner_->PostQuit(0);
}

int SdlWindow::Present(const PixelView& screen) {
  if (destroyed_) return 1;
  if (std::this_thread::get_id() == owner_->main_thread_) {
    PresentPending();  // an older hand-over must not overwrite this frame later
    return PresentNow(screen);
  }
  // The frame thread: copy the screen; the main thread shows it at its next poll.
  std::lock_guard<std::mutex> lock(present_mutex_);
  const size_t bytes = static_cast<size_t>(screen.stride_bytes) * screen.height_px;
  pending_pixels_.assign(screen.pixels, screen.pixels + (screen.pixels ? bytes : 0));
  pending_ = screen;
  pending_.pixels = pending_pixels_.empty() ? nullptr : pending_pixels_.data();
  has_pending_ = true;
  return 0;
}

void SdlWindow::PresentPending() {
  std::vector<uint8_t> pixels;
  PixelView view;
  {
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
  if (!full_screen_) SDL_GetWindowSize(window_, &windowed_w_, &windowed_h_);
  SDL_DisplayMode wanted{};
  wanted.w = mode.width_px;
  wanted.h = mode.height_px;
  wanted.refresh_rate = mode.refresh_hz;
  SDL_DisplayMode closest{};
  const int display = std::max(SDL_GetWindowDisplayIndex(window_), 0);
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
  SDL_SetWindowBordered(window_, style_.framed ? SDL_TRUE : SDL_FALSE);
  SDL_SetWindowResizable(window_, style_.resizable ? SDL_TRUE : SDL_FALSE);
  if (windowed_w_ > 0 && windowed_h_ > 0) SDL_SetWindowSize(window_, windowed_w_, windowed_h_);
  int w = 0, h = 0;
  SDL_GetWindowSize(window_, &w, &h);
  SDL_WarpMouseInWindow(window_, w / 2, h / 2);
}

}  // namespace

std::unique_ptr<Platform> CreateSdlPlatform(const PlatformOptions& options, std::string* why) {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    if (why) *why = SDL_GetError();
    return nullptr;
  }
  // Only a desktop window system counts: SDL's off-screen and dummy drivers (which it may fall
  // back to) show nothing, and the headless backend serves that case.
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* asked = SDL_getenv("SDL_VIDEODRIVER");
  const bool desktop =
      driver != nullptr && (std::strcmp(driver, "x11") == 0 || std::strcmp(driver, "wayland") == 0);
  if (!desktop && (asked == nullptr || driver == nullptr || std::strcmp(asked, driver) != 0)) {
    if (why)
      *why = std::string("no desktop video driver (SDL chose ") + (driver ? driver : "none") + ")";
    SDL_Quit();
    return nullptr;
  }
  // Joysticks are optional: a machine without them (or without access) runs without.
  SDL_InitSubSystem(SDL_INIT_JOYSTICK);
  SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
  return std::make_unique<SdlPlatform>(options);
}

}  // namespace talven
