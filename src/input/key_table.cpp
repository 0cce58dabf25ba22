#include "input/key_table.h"

#include <algorithm>

namespace talven {

namespace {

// Backspace, Tab, Enter, Shift, Ctrl, Alt, Pause, Esc, Space, the page and arrow keys, Print
// Screen, Insert, Delete, Help, the digits, the letters, the numeric keypad, F1..F24, Num Lock,
// Scroll Lock, left and right Shift, Ctrl and Alt, and the punctuation keys.
constexpr auto kTracked = [] {
  std::array<uint8_t, 117> keys{};
  size_t n = 0;
  auto range = [&](int first, int last) {
    for (int k = first; k <= last; ++k) keys[n++] = static_cast<uint8_t>(k);
  };
  range(8, 9);
  range(13, 13);
  range(16, 19);
  range(27, 27);
  range(32, 40);
  range(44, 57);
  range(65, 90);
  range(96, 135);
  range(144, 145);
  range(160, 165);
  range(186, 192);
  range(219, 222);
  range(226, 226);
  return keys;
}();

}  // namespace

std::span<const uint8_t> TrackedKeyboardKeys() {
  return kTracked;
}

void KeyTable::Update(int key, bool device_down) {
  if (!InRange(key)) return;
  int64_t& counter = counters_[key];
  if (!down_[key]) {
    if (device_down) {
      counter = 1;
      ++press_counts_[key];
      down_[key] = true;
    } else {
      --counter;
    }
  } else if (device_down) {
    ++counter;
  } else {
    counter = -1;
    down_[key] = false;
  }
}

void KeyTable::WriteCounter(int key, int64_t value) {
  if (!InRange(key)) return;
  const bool fits = down_[key] ? value > 0 : value < 0;
  counters_[key] = fits ? value : 0;
}

}  // namespace talven
