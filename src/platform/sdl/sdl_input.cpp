/*
 * Turns SDL's event stream and live device state into the input snapshots the engine reads.
 * OnEvent latches what happens between samples (last key and button, wheel travel, movement,
 * dropped files), and Sample hands those latches over and resets them, while held keys, buttons
 * and the cursor are read from SDL at the moment of sampling. The latches carry no lock, so the
 * two must not run at the same time. Joysticks bypass the events: Open fills a list of handles,
 * ReadJoystick polls one, and Close empties the list.
 */
#include "platform/sdl/sdl_input.h"

#include <algorithm>
#include <utility>

#include "platform/sdl/sdl_key_table.h"

namespace talven::sdl {

namespace {

constexpr int32_t kResetSizeCommand = 30001;
constexpr int kMaxJoysticks = 16;

}  // namespace

void SdlInput::Open() {
  const int count = std::min(SDL_NumJoysticks(), kMaxJoysticks);
  // A device that fails to open leaves no gap, so a slot is a position in joysticks_ and may
  // differ from SDL's device index.
  for (int i = 0; i < count; ++i) {
    if (SDL_Joystick* j = SDL_JoystickOpen(i)) joysticks_.push_back(j);
  }
}

void SdlInput::Close() {
  for (SDL_Joystick* j : joysticks_) SDL_JoystickClose(j);
  joysticks_.clear();
}

void SdlInput::OnEvent(const SDL_Event& e) {
  switch (e.type) {
    case SDL_KEYDOWN: {
      const uint8_t vk = VirtualKeyOf(e.key.keysym.scancode);
      // Auto-repeat events are not filtered out, so a held key can latch again after a sample has
      // cleared it.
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
      // Notches add up until sampled: two up and one down give 240 - 120 = 120.
      wheel_units_ += notches * 120;
      break;
    }
    case SDL_MOUSEMOTION:
      moved_ = true;
      break;
    case SDL_DROPFILE:
      if (e.drop.file != nullptr) {
        // A file that arrives without a begin event starts a fresh list; later ones append until
        // the drop completes.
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
}

void SdlInput::Sample(InputSample* s) {
  *s = InputSample{};
  SDL_Window* focus = SDL_GetKeyboardFocus();
  s->any_window_active = main_window_ != nullptr && focus == main_window_;
  if (s->any_window_active) {
    int count = 0;
    const Uint8* keys = SDL_GetKeyboardState(&count);
    for (int sc = 0; sc < count; ++sc) {
      if (keys[sc] == 0) continue;
      const uint8_t vk = VirtualKeyOf(static_cast<SDL_Scancode>(sc));
      if (vk != 0) s->down[vk] = true;
    }
    // The key table yields only sided modifier codes, so the generic ones are derived here, once
    // the loop has filled both sides.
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
    // Relative to the window's position, so negative left of or above it: a cursor at 500 with the
    // window at 400 gives 100.
    s->client_x = gx - wx;
    s->client_y = gy - wy;
    s->desktop_x = gx;
    s->desktop_y = gy;
  }
  // The global button state includes clicks meant for other programs, hence the focus check.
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
    // A moved-from vector has unspecified contents, so it is emptied explicitly.
    dropped_.clear();
    drop_ready_ = false;
  }
}

// An unplugged joystick keeps its slot but returns false, leaving *position untouched.
bool SdlInput::ReadJoystick(int slot, JoystickPosition* position) {
  if (slot < 0 || slot >= static_cast<int>(joysticks_.size())) return false;
  SDL_LockJoysticks();
  SDL_Joystick* j = joysticks_[static_cast<size_t>(slot)];
  const bool attached = SDL_JoystickGetAttached(j) == SDL_TRUE;
  if (attached) {
    // SDL's axes run -32768..32767 with 0 at rest; ours 0..65535 with 32767 at rest.
    auto axis = [&](int n) {
      // A missing axis reads as centred.
      if (n >= SDL_JoystickNumAxes(j)) return uint32_t{32767};
      // -32768 gives -1, clamped to 0; 32767 gives 65534.
      return static_cast<uint32_t>(std::clamp(SDL_JoystickGetAxis(j, n) + 32767, 0, 65535));
    };
    position->x = axis(0);
    position->y = axis(1);
    position->buttons = 0;
    // The mask has 32 bits, and a shift of 32 or more would be undefined.
    const int buttons = std::min(SDL_JoystickNumButtons(j), 32);
    for (int b = 0; b < buttons; ++b) {
      if (SDL_JoystickGetButton(j, b)) position->buttons |= 1u << b;
    }
  }
  SDL_UnlockJoysticks();
  return attached;
}

}  // namespace talven::sdl
