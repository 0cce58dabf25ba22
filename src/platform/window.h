// The display side of a backend: the desktop, windows and presenting. Thin for now: the SDL
// backend (a later issue) fills in real windows; the headless backend keeps their state only.
// The engine's window records, close modes and display-mode switching live in core
// and drive this interface.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/pixel_view.h"

namespace talven {

struct DesktopInfo {
  int32_t width_px = 0;
  int32_t height_px = 0;
  int32_t bits_per_pixel = 32;
  int32_t refresh_hz = 60;  // start-up stores a rate below 60 as -1
};

struct WindowRequest {
  std::string title;  // Shift-JIS
  int32_t width_px = 640;
  int32_t height_px = 480;
  bool framed = true;
  bool resizable = false;
};

// A display mode of a monitor.
struct DisplayMode {
  int32_t width_px = 0;
  int32_t height_px = 0;
  int32_t bits_per_pixel = 32;
  int32_t refresh_hz = 0;
};

// A monitor's rectangle in desktop coordinates.
struct MonitorRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t width_px = 0;
  int32_t height_px = 0;
};

// Frame styles of a window.
struct WindowStyle {
  bool framed = true;      // caption and system menu; false: a bare popup
  bool resizable = false;  // a sizing frame
  bool tool = false;       // no taskbar button, where the window system has the notion
};

// Threads: a window is created, shown, resized and destroyed on the main thread (the thread that
// pumps events). PostClose, active(), visible() and Present may also be called from the frame
// thread; a backend makes them safe against a Destroy on the main thread.
class Window {
 public:
  virtual ~Window() = default;
  virtual uint32_t id() const = 0;
  virtual void SetTitle(std::string_view title) = 0;  // Shift-JIS
  virtual void Show(bool visible) = 0;
  virtual bool visible() const = 0;
  // Whether the window has the input focus (the inactive-window pause of the engine core reads it).
  virtual bool active() const = 0;
  // Asks the window to close: a kCloseRequested event for this window arrives at the next poll
  // (a posted close message); what happens then is the engine's close mode.
  virtual void PostClose() = 0;
  // Removes the window; when it was the main window the backend posts the quit message.
  virtual void Destroy() = 0;
  // Puts a finished screen into the window, scaled into the present area (below). Returns 0, or
  // non-zero when presenting failed.
  virtual int Present(const PixelView& screen) = 0;

  // --- Size, styles and display modes (main thread) ---
  virtual void GetClientSize(int32_t* width_px, int32_t* height_px) const = 0;
  virtual void SetClientSize(int32_t width_px, int32_t height_px) = 0;
  // The client sizes the user may drag the window to (zero: no limit).
  virtual void SetSizeLimits(int32_t min_width_px, int32_t min_height_px, int32_t max_width_px,
                             int32_t max_height_px) = 0;
  virtual void SetStyle(const WindowStyle& style) = 0;
  virtual void Maximise() = 0;
  virtual void Restore() = 0;
  virtual bool maximised() const = 0;
  // Centres the window on the work area of its monitor.
  virtual void Centre() = 0;
  // The monitor the window is on (index into Platform::Monitors()).
  virtual int32_t monitor() const = 0;
  // Full screen on the window's monitor in `mode` (its size, depth and rate); false when the
  // display refused it (the window then stays as it was). Off restores the desktop's mode and
  // the window's frame.
  virtual bool EnterFullScreen(const DisplayMode& mode) = 0;
  virtual void LeaveFullScreen() = 0;
  virtual bool full_screen() const = 0;
  // Where Present puts the screen inside the client area: offset and drawing size in client
  // pixels (the letterbox around it is black). A zero size means the whole client area.
  virtual void SetPresentArea(int32_t x, int32_t y, int32_t width_px, int32_t height_px) = 0;
};

}  // namespace talven
