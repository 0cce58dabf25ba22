// The boxes the SDL backend draws itself in the game window, on a private X server: the one-line
// input box typed into through xdotool (SDL's text input), in a window and in full screen, and
// the message boxes drawn when SDL's own cannot be shown (TALVEN_DRAWN_BOXES=1 stands in for
// that), answered with Return, Escape and the arrow keys. The window is read back while a box is
// open: the dimmed game screen around a framed panel. Skipped (with the reason) where Xvfb,
// xdotool or xwininfo is missing.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/font_source.h"
#include "platform/platform.h"
#include "window/host_programs.h"
#include "window/x11_readback.h"
#include "window/xvfb_display.h"

namespace talven {
namespace {

using test::Installed;
using test::Output;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr uint32_t kGameColour = 0x00C040;   // the game screen under the box (0xRRGGBB)
constexpr uint32_t kFrameColour = 0xC8CDDC;  // the panel's light frame

bool Near(uint32_t a, uint32_t b, int tolerance) {
  for (int shift = 0; shift <= 16; shift += 8) {
    const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    if (d > tolerance || d < -tolerance) return false;
  }
  return true;
}

// What the window showed while the box was open.
struct Snapshot {
  std::vector<uint32_t> pixels;  // 0xRRGGBB
  int width = 0;
  int height = 0;
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)]; }
};

// Checks the look of a drawn box: the game screen dimmed around it, a light frame where the
// panel begins on the middle row, and the panel darker than the frame inside it.
void ExpectBoxOverDimmedGame(const Snapshot& shot) {
  ASSERT_EQ(shot.pixels.size(), static_cast<size_t>(shot.width * shot.height));
  const uint32_t corner = shot.At(2, 2);
  // 60% black over the game colour.
  EXPECT_TRUE(Near(corner, 0x004D1A, 6)) << std::hex << "corner 0x" << corner;
  const int y = shot.height / 2;
  int x = 0;
  while (x < shot.width / 2 && shot.At(x, y) == corner) ++x;
  ASSERT_LT(x, shot.width / 2) << "no panel on the middle row";
  EXPECT_TRUE(Near(shot.At(x, y), kFrameColour, 8)) << std::hex << "frame 0x" << shot.At(x, y);
  const uint32_t inside = shot.At(x + 4, y);
  EXPECT_LT((inside & 0xFF) + ((inside >> 8) & 0xFF) + (inside >> 16), 3u * 0x40)
      << std::hex << "panel 0x" << inside;
}

class DrawnBoxTest : public ::testing::Test {
 protected:
  void Start(bool drawn_only, const char* screen = "1024x768x24") {
    xvfb_ = std::make_unique<test::XvfbDisplay>(screen);
    if (!xvfb_->available()) GTEST_SKIP() << "no X server: " << xvfb_->why();
    if (!Installed("xdotool") || !Installed("xwininfo")) {
      GTEST_SKIP() << "xdotool or xwininfo is missing (scripts/install-deps.sh installs them)";
    }
    if (drawn_only) ::setenv("TALVEN_DRAWN_BOXES", "1", 1);
    std::string why;
    platform_ = CreateSdlPlatform({}, &why);
    ::unsetenv("TALVEN_DRAWN_BOXES");
    ASSERT_NE(platform_, nullptr) << why;
    WindowRequest request;
    request.title = title_;
    request.width_px = kWidth;
    request.height_px = kHeight;
    window_ = platform_->CreateWindow(request);
    ASSERT_NE(window_, nullptr);
    window_->Show(true);
    ShowGame(kWidth, kHeight);
  }
  // Presents a screen of the game colour, pumping until the window is mapped.
  void ShowGame(int width, int height) {
    game_.assign(static_cast<size_t>(width * height), 0xFF000000u | kGameColour);
    for (int i = 0; i < 20; ++i) {
      PlatformEvent event;
      while (platform_->PollEvent(&event)) {
      }
      window_->Present({reinterpret_cast<const uint8_t*>(game_.data()), width, height, width * 4});
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  void TearDown() override {
    window_.reset();
    platform_.reset();
  }

  // Runs `ask` (which opens a box) while another thread waits for the box, reads the window back
  // (after `before_snapshot`, a shell command after "xdotool ") and then sends `keys` (the same).
  void WithBox(const std::function<void()>& ask, const std::string& before_snapshot,
               const std::string& keys, Snapshot* shot, Snapshot* first = nullptr) {
    std::atomic<bool> done{false};
    std::thread typist([&] {
      const std::string find =
          "xwininfo -root -tree | grep '\"" + title_ + "\"' | awk '{print $1}' | head -n 1";
      std::string id;
      while (!done && id.empty()) {
        id = Output(find);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if (done) return;
      id = id.substr(0, id.find('\n'));
      std::this_thread::sleep_for(std::chrono::milliseconds(700));  // the box is drawn
      const unsigned long xid = std::stoul(id, nullptr, 16);
      std::string why;
      std::system(("xdotool windowfocus --sync " + id).c_str());
      if (first != nullptr &&
          !test::ReadXWindowPixels(xid, &first->width, &first->height, &first->pixels, &why)) {
        ADD_FAILURE() << why;
      }
      if (!before_snapshot.empty()) {
        std::system(("xdotool " + before_snapshot).c_str());
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
      }
      if (!test::ReadXWindowPixels(xid, &shot->width, &shot->height, &shot->pixels, &why)) {
        ADD_FAILURE() << why;
      }
      std::system(("xdotool " + keys).c_str());
    });
    ask();
    done = true;
    typist.join();
  }

  std::string title_ = "DrawnBoxGame";
  std::unique_ptr<test::XvfbDisplay> xvfb_;
  std::unique_ptr<Platform> platform_;
  std::unique_ptr<Window> window_;
  std::vector<uint32_t> game_;
};

// Whether the host has any font to draw text with.
bool HaveFonts() {
  return !CreateFontSource()->faces().empty();
}

TEST_F(DrawnBoxTest, InputBoxTakesTypedTextWithinItsByteLimit) {
  Start(false);
  if (IsSkipped()) return;
  struct Case {
    const char* initial;
    size_t max_bytes;
    const char* typing;  // after "xdotool ", once the box is open
    std::string expected;
  };
  const Case cases[] = {
      // Typing, a correction with BackSpace, and the limit of 6 bytes stops the rest.
      {"", 6, "type --delay 40 abcX; xdotool key BackSpace; xdotool type --delay 40 defgh",
       "abcdef"},
      // The initial text is kept, the caret starts after it, Home moves it to the front.
      {"xy", 0, "type --delay 40 z; xdotool key Home; xdotool type --delay 40 w", "wxyz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typing);
    std::string typed;
    bool answered = false;
    Snapshot before, after;
    WithBox(
        [&] {
          InputBoxRequest request;
          request.caption = "Name";
          request.prompt = "Your name?";
          request.initial = c.initial;
          request.max_bytes = c.max_bytes;
          answered = platform_->dialogs().AskLine(request, &typed);
        },
        c.typing, "key Return", &after, &before);
    ASSERT_TRUE(answered);
    EXPECT_EQ(typed, c.expected);
    ExpectBoxOverDimmedGame(after);
    // The typed text appeared inside the panel: pixels changed, none of them on the backdrop.
    ASSERT_EQ(before.pixels.size(), after.pixels.size());
    size_t changed = 0;
    for (size_t i = 0; i < after.pixels.size(); ++i) {
      if (before.pixels[i] == after.pixels[i]) continue;
      ++changed;
      EXPECT_NE(after.pixels[i], after.At(2, 2)) << "changed pixel on the backdrop at " << i;
      if (after.pixels[i] == after.At(2, 2)) break;
    }
    if (HaveFonts()) {
      EXPECT_GT(changed, 20u);
    }
  }
}

TEST_F(DrawnBoxTest, InputBoxWorksInFullScreen) {
  Start(false, "800x600x24");
  if (IsSkipped()) return;
  ASSERT_TRUE(window_->EnterFullScreen({800, 600, 24, 0}));
  ShowGame(800, 600);
  std::string typed;
  bool answered = false;
  Snapshot shot;
  WithBox(
      [&] {
        InputBoxRequest request;
        request.caption = "Full";
        request.prompt = "Type";
        answered = platform_->dialogs().AskLine(request, &typed);
      },
      "type --delay 40 full", "key KP_Enter", &shot);
  ASSERT_TRUE(answered);
  EXPECT_EQ(typed, "full");
  // Without a window manager the X window keeps its size; the box is drawn for the full screen.
  ExpectBoxOverDimmedGame(shot);
}

TEST_F(DrawnBoxTest, MessageBoxesAreDrawnWhenSdlCannotShowThem) {
  Start(true);
  if (IsSkipped()) return;
  struct Case {
    BoxButtons buttons;
    int default_index;
    const char* keys;
    BoxButton expected;
  };
  const Case cases[] = {
      {BoxButtons::kYesNoCancel, 1, "key Return", BoxButton::kNo},
      {BoxButtons::kYesNoCancel, 1, "key Escape", BoxButton::kCancel},
      {BoxButtons::kYesNoCancel, 0, "key Right key Return", BoxButton::kNo},
      {BoxButtons::kOkCancel, 0, "key Tab key Tab key Return", BoxButton::kOk},
      {BoxButtons::kYesNo, 0, "key Escape", BoxButton::kNo},
      {BoxButtons::kOk, 0, "key Escape", BoxButton::kOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    BoxButton pressed = BoxButton::kNotShown;
    Snapshot shot;
    WithBox(
        [&] {
          MessageBoxRequest request;
          request.caption = "Save";
          request.text = "Save the game before you quit?";
          request.buttons = c.buttons;
          request.default_index = c.default_index;
          pressed = platform_->dialogs().AskButtons(request);
        },
        "", c.keys, &shot);
    EXPECT_EQ(pressed, c.expected);
    ExpectBoxOverDimmedGame(shot);
  }
}

TEST_F(DrawnBoxTest, CloseQuestionIsDrawnAndEscapeDoesNotConfirm) {
  Start(true);
  if (IsSkipped()) return;
  for (const auto& [keys, yes] : {std::pair<const char*, bool>{"key Escape", false},
                                  std::pair<const char*, bool>{"key Return", true}}) {
    bool answer = !yes;
    Snapshot shot;
    WithBox([&] { answer = platform_->dialogs().AskYesNo("Quit", "End the game?"); }, "", keys,
            &shot);
    EXPECT_EQ(answer, yes) << keys;
  }
}

}  // namespace
}  // namespace talven
