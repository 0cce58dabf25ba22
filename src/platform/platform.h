// The platform layer as the engine sees it: one Platform object per run, made by a backend's
// factory, holding the clock, the dialogs, the window system and the event queue. Only
// src/platform/<backend>/ includes platform libraries; everything else uses these interfaces.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/audio_device.h"
#include "platform/clipboard.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/gpu_presenter.h"
#include "platform/input_devices.h"
#include "platform/shell.h"
#include "platform/window.h"

namespace talven {

// What the message pump delivers (the engine's side of the Win32 message queue).
struct PlatformEvent {
  enum class Kind : uint8_t {
    kQuit,            // the quit message; `value` is its parameter (the exit code)
    kCloseRequested,  // a window's system close command (WM_CLOSE)
    kActivated,       // a window gained (`value` 1) or lost (`value` 0) the input focus
  };
  Kind kind = Kind::kQuit;
  uint32_t window_id = 0;
  int32_t value = 0;
};

// A thread-safe FIFO that backends use for their event queue.
class EventQueue {
 public:
  void Post(const PlatformEvent& event);
  bool Poll(PlatformEvent* event);  // never blocks
  bool empty() const;

 private:
  mutable std::mutex mutex_;
  std::deque<PlatformEvent> events_;
};

struct PlatformOptions {
  bool virtual_clock = false;
  // Where stderr-bound output goes (error dialogs, message boxes of the headless backend).
  // Empty: the process's stderr.
  std::function<void(std::string_view)> diagnostics;
  // The desktop the headless backend pretends to have.
  DesktopInfo headless_desktop{1920, 1080, 32, 60};
};

class Platform {
 public:
  virtual ~Platform() = default;
  virtual std::string_view backend_name() const = 0;
  virtual Clock& clock() = 0;
  virtual Dialogs& dialogs() = 0;
  virtual DesktopInfo desktop() const = 0;
  // Creates a window (hidden). nullptr when the window could not be created.
  virtual std::unique_ptr<Window> CreateWindow(const WindowRequest& window_spec) = 0;
  // A GPU presenter for `window` (the main window), or nullptr when this backend draws through
  // the CPU only (the headless backend, or no usable GPU).
  virtual std::unique_ptr<GpuPresenter> CreateGpuPresenter(Window& window) {
    (void)window;
    return nullptr;
  }
  // One waiting event, without blocking; false when the queue is empty.
  virtual bool PollEvent(PlatformEvent* event) = 0;
  // Posts the quit message (ends the main loop with that exit code).
  virtual void PostQuit(int32_t exit_code) = 0;
  // Reads the keyboard and mouse into the backend's input state.
  virtual void PollInput() = 0;
  // The audio output. The default is a device without sound hardware that pulls at the clock's
  // pace (platform/audio_device.h); backends with an audio system return theirs.
  virtual std::unique_ptr<AudioDevice> CreateAudioDevice();
  // Keyboard, mouse, joysticks and dropped files.
  virtual InputDevices& input() = 0;
  // The monitors, in the system's order (at most 16), and the display modes of one.
  virtual std::vector<MonitorRect> Monitors() const = 0;
  virtual std::vector<DisplayMode> DisplayModes(int32_t monitor) const = 0;
  // The clipboard: the desktop's in a window backend; one inside the process by default.
  virtual Clipboard& clipboard() { return own_clipboard_; }
  // Starting programs and documents, and the desktop's file associations: the host's by default.
  virtual Shell& shell() { return HostShell(); }

 private:
  InProcessClipboard own_clipboard_;
};

// The headless backend: no window system, no audio device, no GPU.
std::unique_ptr<Platform> CreateHeadlessPlatform(const PlatformOptions& options);

// The SDL backend: real windows, input devices and message boxes. nullptr when SDL's video
// cannot start (`why`, if not null, says why). Only present when the build found SDL2; programs
// that want it in-process link talven_platform_sdl.
std::unique_ptr<Platform> CreateSdlPlatform(const PlatformOptions& options, std::string* why);

// The same backend loaded from the module beside the program (talven-sdl.so, target
// talven_sdl_module) the first time a window is wanted, so that a headless run never loads SDL
// and the many libraries behind it. nullptr, with `why`, when the module cannot be loaded or SDL
// cannot start. Target talven_platform_sdl_loader.
std::unique_ptr<Platform> LoadSdlPlatform(const PlatformOptions& options, std::string* why);
// The module's file name; it lies in the same folder as the program that loads it.
inline constexpr const char* kSdlModuleFileName = "talven-sdl.so";

// A way to make the windowed backend: CreateSdlPlatform or LoadSdlPlatform.
using WindowedPlatformFactory = std::unique_ptr<Platform> (*)(const PlatformOptions& options,
                                                              std::string* why);

// True when a display server is reachable ($DISPLAY or $WAYLAND_DISPLAY is set).
bool DisplayAvailable();

// The backend for a run (platform/backend_choice.cpp, target talven_platform_backends): the
// windowed backend `windowed` makes when there is one, not `want_headless` and a display is
// reachable; otherwise, or when it cannot start (a line on stderr says so), the headless backend.
std::unique_ptr<Platform> CreatePlatform(bool want_headless, const PlatformOptions& options,
                                         WindowedPlatformFactory windowed);

}  // namespace talven
