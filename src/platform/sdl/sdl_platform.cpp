// The SDL backend: SDL2 windows with their frame styles, monitors and display modes, full screen,
// keyboard, mouse, wheel, dropped files and joysticks, and message boxes.
//
// A double click on the title bar cannot be observed through SDL, so the title-bar full-screen
// request is not recorded.
#include "platform/sdl/sdl_platform.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/sdl/sdl_audio_device.h"
#include "platform/sdl/sdl_gl_presenter.h"
#include "platform/sdl/sdl_window.h"
#include "platform/text_codec.h"

namespace talven {

namespace sdl {

SdlPlatform::SdlPlatform(const PlatformOptions& options)
    : clock_(options.virtual_clock ? CreateVirtualClock() : CreateRealClock()) {
  input_.Open();
}

SdlPlatform::~SdlPlatform() {
  input_.Close();
  SDL_Quit();
}

std::unique_ptr<AudioDevice> SdlPlatform::CreateAudioDevice() {
  if (clock_->is_virtual()) return Platform::CreateAudioDevice();
  return CreateSdlAudioDevice();
}

DesktopInfo SdlPlatform::desktop() const {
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

std::unique_ptr<Window> SdlPlatform::CreateWindow(const WindowRequest& layout) {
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

std::unique_ptr<GpuPresenter> SdlPlatform::CreateGpuPresenter(Window& window) {
  for (SdlWindow* w : windows_) {
#if defined(TALVEN_HAVE_GL)
    if (w == &window) return CreateGlPresenter(w->sdl());
#else
    (void)w;
#endif
  }
  return nullptr;
}

bool SdlPlatform::PollEvent(PlatformEvent* event) {
  if (events_.empty()) Pump();
  return events_.Poll(event);
}

void SdlPlatform::PostQuit(int32_t exit_code) {
  events_.Post({PlatformEvent::Kind::kQuit, 0, exit_code});
}

std::vector<MonitorRect> SdlPlatform::Monitors() const {
  std::vector<MonitorRect> monitors;
  const int count = std::min(SDL_GetNumVideoDisplays(), 16);
  for (int i = 0; i < count; ++i) {
    SDL_Rect r{};
    if (SDL_GetDisplayBounds(i, &r) == 0) monitors.push_back({r.x, r.y, r.w, r.h});
  }
  return monitors;
}

std::vector<DisplayMode> SdlPlatform::DisplayModes(int32_t monitor) const {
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

void SdlPlatform::Forget(SdlWindow* window) {
  windows_.erase(std::remove(windows_.begin(), windows_.end(), window), windows_.end());
  if (IsMainWindow(window->id())) {
    input_.set_main_window(nullptr);
    dialogs_.set_parent(nullptr);
  }
}

void SdlPlatform::Pump() {
  SDL_Event e;
  while (SDL_PollEvent(&e) != 0) {
    input_.OnEvent(e);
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

SdlWindow* SdlPlatform::Find(uint32_t sdl_id) {
  for (SdlWindow* w : windows_) {
    if (SDL_GetWindowID(w->sdl()) == sdl_id) return w;
  }
  return nullptr;
}

}  // namespace sdl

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
  return std::make_unique<sdl::SdlPlatform>(options);
}

}  // namespace talven
