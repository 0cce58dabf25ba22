/*
 * Drives InputState frame by frame with hand-made samples and a chosen time in milliseconds, then
 * reads the mouse position, the key counters and the cursor request it leaves behind. The state
 * carries over between calls to Frame, so the order of the calls within a test is part of what is
 * checked. A counter of 1 means a key went down in this frame and higher values that it is still
 * held; negative values count the frames it has been up. Joysticks come from a fake that can stop
 * answering.
 */
#include "input/input_state.h"

#include <gtest/gtest.h>

#include <vector>

namespace talven {
namespace {

// 640 x 480 letterboxed in 1920 x 1080: image 1440 x 1080 at (240, 0).
const MainWindowPlacement kFullScreen{{640, 480}, {1440, 1080}, {240, 0}};

// The default position is the centre of the 1920 x 1080 screen, which is on the image, so tests
// about keys need not care about the pointer.
InputSample Active(int32_t x = 960, int32_t y = 540) {
  InputSample s;
  s.any_window_active = true;
  s.cursor_known = true;
  s.client_x = x;
  s.client_y = y;
  return s;
}

// Joysticks whose positions the test sets directly. Both vectors are indexed by slot without a
// check, so they must have the same length.
class FakeJoysticks final : public InputDevices {
 public:
  void Sample(InputSample*) override {}
  void ReleaseKeys() override {}
  void SetCursorVisible(bool) override {}
  int JoystickCount() override { return static_cast<int>(slots.size()); }
  bool ReadJoystick(int slot, JoystickPosition* p) override {
    // A slot that does not answer leaves the caller's position untouched.
    if (!connected[slot]) return false;
    *p = slots[slot];
    return true;
  }
  std::vector<JoystickPosition> slots;
  std::vector<bool> connected;
};

TEST(InputState, MouseIsMappedToGamePixelsThroughTheLetterbox) {
  InputState state;
  // Window to game pixels: (960 - 240) * 640 / 1440 = 320 and 540 * 480 / 1080 = 240.
  state.Frame(Active(960, 540), kFullScreen, nullptr, 0);
  EXPECT_EQ(state.mouse(0).x, 320);
  EXPECT_EQ(state.mouse(0).y, 240);
  EXPECT_FALSE(state.mouse(0).outside);
  state.Frame(Active(100, 540), kFullScreen, nullptr, 16);
  EXPECT_TRUE(state.mouse(0).outside);
  EXPECT_FALSE(state.mouse(0).far_outside);  // in the border
}

TEST(InputState, ButtonsCannotBePressedFarOutsideButStayHeld) {
  InputState state;
  // An unscaled image with no offset has no border around it, so anything off the image is also
  // off the window.
  const MainWindowPlacement window{{640, 480}, {640, 480}, {0, 0}};
  InputSample outside = Active(700, 10);  // right of a 640-wide window: far outside
  outside.down[kVkLeftButton] = true;
  state.Frame(outside, window, nullptr, 0);
  EXPECT_EQ(state.keys().counter(1), -1);  // the press was ignored
  InputSample inside = Active(10, 10);
  inside.down[kVkLeftButton] = true;
  state.Frame(inside, window, nullptr, 16);
  EXPECT_EQ(state.keys().counter(1), 1);
  // Only the start of a press depends on the position; a button already down keeps counting from 1
  // to 2.
  state.Frame(outside, window, nullptr, 32);  // dragged out while held
  EXPECT_EQ(state.keys().counter(1), 2);
}

TEST(InputState, OneWheelNotchIsOneFrameOfKey5) {
  InputState state;
  InputSample notch = Active();
  // 120 units make one notch. The wheel has no release of its own, so the next frame without units
  // must turn the key up again.
  notch.wheel_units = 120;
  state.Frame(notch, kFullScreen, nullptr, 0);
  EXPECT_EQ(state.keys().counter(kKeyWheelUp), 1);
  EXPECT_EQ(state.keys().counter(kKeyWheelDown), -1);
  state.Frame(Active(), kFullScreen, nullptr, 16);
  EXPECT_EQ(state.keys().counter(kKeyWheelUp), -1);
  InputSample down = Active();
  // Two notches down in one sample still give a counter of 1, since the counter measures frames
  // and not notches.
  down.wheel_units = -240;
  down.moved = true;
  state.Frame(down, kFullScreen, nullptr, 32);
  EXPECT_EQ(state.keys().counter(kKeyWheelDown), 1);
  EXPECT_EQ(state.keys().counter(kKeyMouseMoved), 1);
}

TEST(InputState, DeactivationReleasesEveryKeyAndSwitchesStopUpdates) {
  InputState state;
  InputSample held = Active();
  held.down[65] = true;
  held.down[kVkRightButton] = true;
  state.Frame(held, kFullScreen, nullptr, 0);
  state.Frame(held, kFullScreen, nullptr, 16);
  EXPECT_EQ(state.keys().counter(65), 2);
  EXPECT_EQ(state.keys().counter(kKeyAny), 2);
  InputSample inactive = held;  // the bits still say down, but no window is active
  inactive.any_window_active = false;
  state.Frame(inactive, kFullScreen, nullptr, 32);
  EXPECT_EQ(state.keys().counter(65), -1);
  EXPECT_EQ(state.keys().counter(2), -1);
  EXPECT_EQ(state.keys().counter(kKeyAny), -1);
  // Keyboard input off: the counters stand still.
  state.SetKeyboardInput(false);
  // Key 65 is down in this sample, so with the keyboard on its counter would become 1 instead of
  // staying at -1.
  state.Frame(held, kFullScreen, nullptr, 48);
  EXPECT_EQ(state.keys().counter(65), -1);
  EXPECT_EQ(state.keys().counter(2), 1);  // the mouse is still on
}

TEST(InputState, JoystickDirectionsHaveNoDeadZoneAndButtonsFollowTheMask) {
  FakeJoysticks joysticks;
  // 32767 is the centre of an axis, where slot 0 rests. Slot 1 is one step left of it and well
  // below it, and its mask 0b101 holds buttons 1 and 3.
  joysticks.slots = {{32767, 32767, 0}, {32766, 40000, 0b101}};
  joysticks.connected = {true, true};
  InputState state;
  state.SetJoystickSlots(joysticks.JoystickCount());
  state.Frame(Active(), kFullScreen, &joysticks, 0);
  for (int d = 0; d < 4; ++d) EXPECT_EQ(state.keys().counter(JoystickKey(0, d)), -1) << d;
  EXPECT_EQ(state.keys().counter(JoystickKey(1, 0)), -1);  // up
  EXPECT_EQ(state.keys().counter(JoystickKey(1, 1)), 1);   // down
  EXPECT_EQ(state.keys().counter(JoystickKey(1, 2)), 1);   // left (32766)
  EXPECT_EQ(state.keys().counter(JoystickKey(1, 3)), -1);  // right
  EXPECT_EQ(state.keys().counter(JoystickKey(1, 4)), 1);   // button 1
  EXPECT_EQ(state.keys().counter(JoystickKey(1, 5)), -1);  // button 2
  EXPECT_EQ(state.keys().counter(JoystickKey(1, 6)), 1);   // button 3
  // A slot that stops answering keeps its last position.
  joysticks.connected[1] = false;
  // The kept y of 40000 still means down, so the counter goes on from 1 to 2.
  state.Frame(Active(), kFullScreen, &joysticks, 16);
  EXPECT_EQ(state.keys().counter(JoystickKey(1, 1)), 2);
}

TEST(InputState, CursorHidesAfterTheKeyboardDelayAndReturnsOnMovement) {
  InputState state;
  InputSample typing = Active();
  typing.down[65] = true;
  EXPECT_EQ(state.Frame(typing, kFullScreen, nullptr, 1000), CursorRequest::kNone);
  EXPECT_EQ(state.Frame(typing, kFullScreen, nullptr, 3000), CursorRequest::kNone);
  // 2000 ms after the first frame with the key is too early to hide the cursor; 2500 ms is enough.
  EXPECT_EQ(state.Frame(typing, kFullScreen, nullptr, 3500), CursorRequest::kHide);
  EXPECT_FALSE(state.cursor_shown);
  InputSample moved = Active();
  moved.moved = true;
  EXPECT_EQ(state.Frame(moved, kFullScreen, nullptr, 3516), CursorRequest::kShow);
  EXPECT_TRUE(state.cursor_shown);
  // The mouse switch asks once: off hides, on shows.
  state.SetMouseInput(false);
  EXPECT_EQ(state.Frame(Active(), kFullScreen, nullptr, 3532), CursorRequest::kHide);
  EXPECT_EQ(state.Frame(Active(), kFullScreen, nullptr, 3548), CursorRequest::kNone);
}

}  // namespace
}  // namespace talven
