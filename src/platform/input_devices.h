// The input devices as the engine samples them once per frame: keyboard and mouse buttons by
// Windows virtual-key code, the cursor, the wheel, dropped files and up to 16 joysticks. A
// backend maps its own key codes onto virtual-key codes (the SDL backend: sdl/sdl_key_table.cpp).
//
// Threads: Sample, SetCursorVisible and ReleaseKeys run on the main thread (the thread that
// pumps events); the joystick functions may run on the thread that runs frames.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace talven {

// Virtual-key codes of the mouse buttons in the key bytes.
inline constexpr int kVkLeftButton = 1;
inline constexpr int kVkRightButton = 2;
inline constexpr int kVkMiddleButton = 4;
inline constexpr int kVkExtraButton1 = 5;
inline constexpr int kVkExtraButton2 = 6;

struct InputSample {
  // Down bits by virtual-key code (mouse buttons at 1, 2, 4, 5, 6). Only meaningful while one of
  // the engine's windows has the input focus.
  std::array<bool, 256> down{};
  bool any_window_active = false;
  // The cursor in the main window's client pixels, and on the desktop.
  bool cursor_known = false;
  int32_t client_x = 0;
  int32_t client_y = 0;
  int32_t desktop_x = 0;
  int32_t desktop_y = 0;
  // Since the previous sample: wheel units (120 a notch, positive away from the user), whether
  // the mouse moved, the last key that went down (0: none) and the last button pressed (1, 2 or
  // 4; 0: none), files dropped on the main window (UTF-8 host paths; empty: no drop).
  int32_t wheel_units = 0;
  bool moved = false;
  int32_t last_key_down = 0;
  int32_t last_button = 0;
  std::vector<std::string> dropped_files;
  // A system-menu command chosen since the previous sample (0: none); the SDL backend has no
  // system menu and binds the window-size reset (30001) to a key.
  int32_t menu_command = 0;
};

struct JoystickPosition {
  uint32_t x = 32767;  // 0..65535, 32767 at rest
  uint32_t y = 32767;
  uint32_t buttons = 0;  // bit n-1 = button n
};

class InputDevices {
 public:
  virtual ~InputDevices() = default;
  // The devices now; the "since the previous sample" parts start again.
  virtual void Sample(InputSample* sample) = 0;
  // Forgets every key the backend holds as down (the window lost the focus).
  virtual void ReleaseKeys() = 0;
  virtual void SetCursorVisible(bool visible) = 0;
  // Joysticks the system has (the engine uses at most 16 slots).
  virtual int JoystickCount() = 0;
  // False when slot `slot` cannot be read now (not connected).
  virtual bool ReadJoystick(int slot, JoystickPosition* position) = 0;
};

}  // namespace talven
