// The input step of a frame: device bits from one InputSample (keyboard, buttons, wheel,
// movement), the main window's mouse position in game pixels and the joystick slots, turned
// into the key table by the counter rule; the switches of the input-switch command; and the
// cursor's automatic hiding while the keyboard is used.
//
// Runs on the thread that runs frames; the subsystem hands it samples taken on the main thread.
#pragma once

#include <array>
#include <cstdint>

#include "core/window_geometry.h"
#include "input/key_table.h"
#include "platform/input_devices.h"

namespace talven {

// Per-window mouse data (windows 0-3; only the main window exists so far).
struct WindowMouse {
  int32_t x = 0;
  int32_t y = 0;
  bool outside = true;
  bool far_outside = true;
};

// The cursor's automatic hiding (settings of the cursor command; these are its defaults).
struct CursorAutoHide {
  bool automatic = true;
  uint32_t delay_ms = 2500;
  bool show_on_move = true;
  bool show_on_button = true;
  bool show_on_wheel = true;
};

enum class CursorRequest : uint8_t { kNone, kShow, kHide };

class InputState {
 public:
  // One frame: mouse, keyboard and joystick steps, then the cursor's automatic hiding. `now_ms`
  // is the frame's millisecond time. Returns the cursor request to apply (once).
  CursorRequest Frame(const InputSample& sample, const MainWindowPlacement& placement,
                      InputDevices* joysticks, uint32_t now_ms);

  // Start-up: min(system joysticks, 16) slots; none means joystick input is absent.
  void SetJoystickSlots(int count);
  int joystick_slots() const { return joystick_slots_; }

  // The input-switch command. Turning the mouse off asks for the cursor to hide, on to show.
  void SetKeyboardInput(bool on) { keyboard_on_ = on; }
  void SetJoystickInput(bool on) { joystick_on_ = on; }
  void SetMouseInput(bool on);

  KeyTable& keys() { return keys_; }
  const KeyTable& keys() const { return keys_; }
  const WindowMouse& mouse(int window) const { return mouse_[window & 3]; }
  int32_t last_key_down = 0;  // virtual-key code of the last key that went down
  int32_t last_button = 0;    // 1, 2 or 4
  CursorAutoHide auto_hide;
  bool cursor_shown = true;
  bool full_screen_menu_shown = false;

 private:
  void MouseStep(const InputSample& sample);
  void KeyboardStep(const InputSample& sample);
  void JoystickStep(InputDevices* joysticks);
  CursorRequest AutoHideStep(uint32_t now_ms);

  KeyTable keys_;
  std::array<WindowMouse, 4> mouse_{};
  bool keyboard_on_ = true;
  bool joystick_on_ = true;
  bool mouse_on_ = true;
  CursorRequest switch_request_ = CursorRequest::kNone;
  int joystick_slots_ = 0;
  std::array<JoystickPosition, kJoystickSlots> joystick_{};
  bool keyboard_mode_ = false;
  uint32_t keyboard_mode_since_ms_ = 0;
  bool active_ = false;
};

}  // namespace talven
