// The SDL backend's input devices: keyboard, mouse, wheel, dropped files and joysticks. The
// event pump of the backend hands every SDL event to OnEvent on the main thread; the engine
// samples what arrived since the last sample.
//
// The window system has no system menu to add our items to: the window-size reset (menu command
// 30001) is bound to Ctrl+Alt+Home.
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/input_devices.h"

namespace talven::sdl {

class SdlInput final : public InputDevices {
 public:
  // Opens the joysticks present now (at most 16) / closes them.
  void Open();
  void Close();

  // Main thread: what the event pump saw.
  void OnEvent(const SDL_Event& e);
  // The window whose focus makes the keys and buttons count (null: none).
  void set_main_window(SDL_Window* window) { main_window_ = window; }

  void Sample(InputSample* s) override;
  void ReleaseKeys() override { SDL_ResetKeyboard(); }
  void SetCursorVisible(bool visible) override {
    SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
  }
  int JoystickCount() override { return static_cast<int>(joysticks_.size()); }
  // Joysticks are read under SDL's joystick lock, so any thread may call it.
  bool ReadJoystick(int slot, JoystickPosition* position) override;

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

}  // namespace talven::sdl
