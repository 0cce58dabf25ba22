/*
 * Turns one input sample per frame into key table updates and at most one request to show or hide
 * the cursor. Frame first stores the window's activity and mouse position, then runs the mouse,
 * keyboard and joystick steps, and last the automatic hiding, which reads the counters those steps
 * have just updated. A request left by the mouse switch waits for the next frame and wins over the
 * automatic one.
 */
#include "input/input_state.h"

namespace talven {

void InputState::SetJoystickSlots(int count) {
  joystick_slots_ = count < 0 ? 0 : (count > kJoystickSlots ? kJoystickSlots : count);
}

void InputState::SetMouseInput(bool on) {
  mouse_on_ = on;
  // Only the latest request is kept, so switching off and on again between two frames just asks
  // for the cursor to show.
  switch_request_ = on ? CursorRequest::kShow : CursorRequest::kHide;
}

CursorRequest InputState::Frame(const InputSample& sample, const MainWindowPlacement& placement,
                                InputDevices* joysticks, uint32_t now_ms) {
  active_ = sample.any_window_active;
  // While no window is active, or the cursor position is unknown, the last game position stays in
  // place.
  if (active_ && sample.cursor_known) {
    const GamePoint p = ClientToGame({sample.client_x, sample.client_y}, placement.game,
                                     placement.drawing, placement.offset);
    mouse_[0] = {p.x, p.y, p.outside, p.far_outside};
  }
  // Zero means nothing new was pressed, so the last code survives, and a 0 written by a script
  // stays until the next press.
  if (sample.last_key_down != 0) last_key_down = sample.last_key_down;
  if (sample.last_button != 0) last_button = sample.last_button;
  MouseStep(sample);
  KeyboardStep(sample);
  JoystickStep(joysticks);
  CursorRequest request = AutoHideStep(now_ms);
  if (switch_request_ != CursorRequest::kNone) {
    request = switch_request_;
    switch_request_ = CursorRequest::kNone;
  }
  // The recorded state follows the request being returned. AutoHideStep tests it, so a hide is
  // asked for once and not again on each later frame.
  if (request == CursorRequest::kShow) cursor_shown = true;
  if (request == CursorRequest::kHide) cursor_shown = false;
  return request;
}

void InputState::MouseStep(const InputSample& sample) {
  // With mouse input off the mouse counters are not updated at all and keep their values.
  if (!mouse_on_) return;
  static constexpr int kMouseKeys[] = {1, 2, 3, 4, 5, 6, 7};
  std::array<bool, 8> device{};
  if (active_) {
    for (int key : kMouseKeys) device[key] = sample.down[key];
  }
  // Movement is taken from sample.moved alone, so a bit the sample holds under this number is
  // dropped.
  device[kKeyMouseMoved] = false;
  const bool far_outside = mouse_[0].far_outside;
  // A positive counter means the button was already down. A drag that leaves the image therefore
  // goes on until release, while a new press out there is ignored. far_outside starts as true, so
  // this also holds until the first known position.
  if (active_ && far_outside) {
    // A button can be held outside the image, but not pressed there.
    for (int key : kMouseKeys) device[key] = device[key] && keys_.counter(key) > 0;
  } else if (active_) {
    // Only the sign of the summed wheel units counts: 240 gives one wheel-up frame, and +120 with
    // -120 in the same frame gives none.
    if (sample.wheel_units > 0) device[kKeyWheelUp] = true;
    if (sample.wheel_units < 0) device[kKeyWheelDown] = true;
    if (sample.moved) device[kKeyMouseMoved] = true;
  }
  for (int key : kMouseKeys) keys_.Update(key, device[key]);
}

void InputState::KeyboardStep(const InputSample& sample) {
  if (!keyboard_on_) return;
  bool any = false;
  for (uint8_t key : TrackedKeyboardKeys()) {
    // An inactive window makes each tracked key count as up, so a key held while switching away
    // does not stay down.
    const bool down = active_ && sample.down[key];
    keys_.Update(key, down);
    any = any || down;
  }
  keys_.Update(kKeyAny, any);
}

void InputState::JoystickStep(InputDevices* joysticks) {
  if (!joystick_on_ || joystick_slots_ == 0 || joysticks == nullptr) return;
  for (int slot = 0; slot < joystick_slots_; ++slot) {
    JoystickPosition position;
    // A slot that cannot be read keeps its last position (at rest before the first read).
    if (joysticks->ReadJoystick(slot, &position)) joystick_[slot] = position;
    const JoystickPosition& p = joystick_[slot];
    // 32767 is the centre and presses neither direction, and there is no dead zone: y 32766 is up,
    // 32768 is down.
    keys_.Update(JoystickKey(slot, 0), p.y < 32767);
    keys_.Update(JoystickKey(slot, 1), p.y > 32767);
    keys_.Update(JoystickKey(slot, 2), p.x < 32767);
    keys_.Update(JoystickKey(slot, 3), p.x > 32767);
    for (int button = 0; button < 32; ++button) {
      keys_.Update(JoystickKey(slot, 4 + button), ((p.buttons >> button) & 1u) != 0);
    }
  }
}

CursorRequest InputState::AutoHideStep(uint32_t now_ms) {
  if (!auto_hide.automatic) return CursorRequest::kNone;
  if (keys_.counter(kKeyAny) > 0) {
    // The time is taken only on entering keyboard mode, so further typing does not put off the
    // hiding. With a delay of 2500 a first key at 1000 ms hides the cursor at 3500 ms.
    if (!keyboard_mode_) keyboard_mode_since_ms_ = now_ms;
    keyboard_mode_ = true;
  }
  if (!keyboard_mode_) return CursorRequest::kNone;
  const bool moved = auto_hide.show_on_move && keys_.counter(kKeyMouseMoved) > 0;
  const bool button = auto_hide.show_on_button &&
                      (keys_.counter(1) > 0 || keys_.counter(2) > 0 || keys_.counter(4) > 0);
  const bool wheel = auto_hide.show_on_wheel &&
                     (keys_.counter(kKeyWheelUp) > 0 || keys_.counter(kKeyWheelDown) > 0);
  if (mouse_[0].far_outside || full_screen_menu_shown || moved || button || wheel) {
    keyboard_mode_ = false;
    return cursor_shown ? CursorRequest::kNone : CursorRequest::kShow;
  }
  // Unsigned subtraction stays right when the millisecond clock wraps: from 4294967000 to 704 is
  // 1000 ms.
  if (cursor_shown && now_ms - keyboard_mode_since_ms_ >= auto_hide.delay_ms) {
    return CursorRequest::kHide;
  }
  return CursorRequest::kNone;
}

}  // namespace talven
