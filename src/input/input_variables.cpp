/*
 * Lets scripts read and write the key table, the mouse positions and the last pressed codes
 * through numbered system variables. Both directions use KeyOf to turn a number and element into a
 * key, and the number's range then decides whether the counter, the press count or the key number
 * is meant. A variable that names no key reads as 0 and ignores writes.
 */
#include "input/input_variables.h"

namespace talven {

namespace {

// The key of joystick entry `offset` (0..3 directions) of slot `slot`; -1 outside 0..15.
int JoystickDirectionKey(int64_t slot, int offset) {
  // The range is tested on the 64-bit value before the cast, so a huge element cannot wrap into a
  // valid slot.
  if (slot < 0 || slot >= kJoystickSlots) return -1;
  return JoystickKey(static_cast<int>(slot), offset);
}

// Button b mod 32 + 1 of joystick b / 32.
int JoystickButtonKey(int64_t b) {
  if (b < 0 || b >= int64_t{kJoystickSlots} * 32) return -1;
  // Offsets 0 to 3 are the directions, so buttons start at 4. Button 37 is slot 1 with offset 4 +
  // 5, the sixth button of the second joystick.
  return JoystickKey(static_cast<int>(b / 32), 4 + static_cast<int>(b % 32));
}

}  // namespace

void InputVariables::Install(VariableStore& store) {
  // 121 and 387 are left out of the ranges, so this source does not answer for them.
  store.RegisterSystemSource(111, 120, this);
  store.RegisterSystemSource(122, 386, this);
  store.RegisterSystemSource(388, 525, this);
}

int InputVariables::KeyOf(int number, int64_t element) const {
  if (number == 122) return element >= 1 && element < kKeyCount ? static_cast<int>(element) : -1;
  // The three named ranges index the same table from different bases: 130, 264 and 398 all use
  // entry 5, for its counter, press count and key number. The element plays no part.
  if (number >= 125 && number <= 253) return named_keys_[number - 125];
  if (number >= 254 && number <= 257) return JoystickDirectionKey(element, number - 254);
  if (number == 258) return JoystickButtonKey(element);
  if (number >= 259 && number <= 386) return named_keys_[number - 259];
  if (number >= 388 && number <= 391) return JoystickDirectionKey(element, number - 388);
  if (number == 392) return JoystickButtonKey(element);
  if (number >= 393 && number <= 520) return named_keys_[number - 393];
  if (number >= 521 && number <= 524) return JoystickDirectionKey(element, number - 521);
  if (number == 525) return JoystickButtonKey(element);
  return -1;
}

bool InputVariables::GetInteger(int number, int64_t element, int64_t* value) {
  // Number 113 gives 2 - 1, window 1, and 120 gives 4 - 1, window 3.
  if (number >= 111 && number <= 120) {
    const bool x = number <= 115;
    const int first = x ? 111 : 116;
    // Both 111 and 112 (116 and 117) are window 0.
    const int window = number - first <= 1 ? 0 : number - first - 1;
    const WindowMouse& mouse = state_.mouse(window);
    *value = x ? mouse.x : mouse.y;
    return true;
  }
  if (number == 123) {
    *value = state_.last_key_down;
    return true;
  }
  if (number == 124) {
    *value = state_.last_button;
    return true;
  }
  const int key = KeyOf(number, element);
  // The tests run from the highest range down, so each branch needs only its lower bound.
  if (number >= 393) {
    *value = key < 0 ? 0 : key;
  } else if (number >= 259 && number != 387) {
    *value = key < 0 ? 0 : state_.keys().press_count(key);
  } else {
    *value = key < 0 ? 0 : state_.keys().counter(key);
  }
  return true;
}

bool InputVariables::SetInteger(int number, int64_t element, int64_t value) {
  if (number == 123) {
    // Writing 0 lets a script wait for the next key, since a frame replaces the code only when a
    // new one arrives.
    state_.last_key_down = static_cast<int32_t>(value);
    return true;
  }
  if (number == 124) {
    state_.last_button = static_cast<int32_t>(value);
    return true;
  }
  // Mouse positions and key numbers are refused here as read-only.
  if (number < 122 || number > 392) return false;
  const int key = KeyOf(number, element);
  // A write to an element without a key, such as 122[0], changes nothing but still returns true.
  if (key >= 0) {
    if (number <= 258) {
      state_.keys().WriteCounter(key, value);
    } else {
      state_.keys().WritePressCount(key, value);
    }
  }
  return true;
}

}  // namespace talven
