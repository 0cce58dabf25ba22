// The key table scripts read input through: 1024 keys, each with a state (up or down), a signed
// frame counter and a press count. Once a frame every tracked key is updated from its device bit:
//
//   state  device  new counter                     new state
//   up     up      counter - 1                     up
//   up     down    1 (the press count goes up)     down
//   down   down    counter + 1                     down
//   down   up      -1                              up
//
// so 1 is "pressed this frame", n > 0 "held n frames", -1 "released this frame", -n "up n
// frames", 0 only before a key's first update.
//
// Key numbers:
//   0            any tracked keyboard key is down
//   1, 2, 4      left, right, middle mouse button
//   5, 6         wheel up / wheel down this frame (else the extra mouse buttons)
//   7            the mouse moved this frame
//   8..255       keyboard keys by virtual-key code (the tracked ones below)
//   384 + 36j    joystick j (0..15): +0 up, +1 down, +2 left, +3 right, +4..+35 buttons 1..32
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace talven {

inline constexpr int kKeyCount = 1024;
inline constexpr int kKeyAny = 0;
inline constexpr int kKeyWheelUp = 5;
inline constexpr int kKeyWheelDown = 6;
inline constexpr int kKeyMouseMoved = 7;
inline constexpr int kJoystickSlots = 16;
inline constexpr int kJoystickKeysPerSlot = 36;
inline constexpr int kFirstJoystickKey = 384;

// The first key of joystick `slot`'s block.
constexpr int JoystickKey(int slot, int offset) {
  return kFirstJoystickKey + kJoystickKeysPerSlot * slot + offset;
}

// The 117 virtual-key codes the keyboard step updates, ascending.
std::span<const uint8_t> TrackedKeyboardKeys();

class KeyTable {
 public:
  // The counter rule for one key and its device bit.
  void Update(int key, bool device_down);

  int64_t counter(int key) const { return InRange(key) ? counters_[key] : 0; }
  int64_t press_count(int key) const { return InRange(key) ? press_counts_[key] : 0; }
  bool down(int key) const { return InRange(key) && down_[key]; }

  // Script writes: a counter takes a positive value while the key is down and a negative value
  // while it is up; anything else stores 0.
  void WriteCounter(int key, int64_t value);
  void WritePressCount(int key, int64_t value) {
    if (InRange(key)) press_counts_[key] = value;
  }

  static bool InRange(int key) { return key >= 0 && key < kKeyCount; }

 private:
  std::array<bool, kKeyCount> down_{};
  std::array<int64_t, kKeyCount> counters_{};
  std::array<int64_t, kKeyCount> press_counts_{};
};

}  // namespace talven
