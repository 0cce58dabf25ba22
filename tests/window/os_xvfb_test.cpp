// The SDL backend's clipboard and message boxes on a private X server, with other X clients:
// text round trips with xclip (UTF-8 on the desktop, Shift-JIS in the engine), and a box is
// answered by keys that xdotool types (Return for the default button, Escape for Cancel).
// Skipped (with the reason) where Xvfb, xclip, xdotool or xwininfo is not installed, or SDL cannot
// show a box (no X core fonts).
#include <SDL2/SDL_events.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/platform.h"
#include "window/host_programs.h"
#include "window/xvfb_display.h"

namespace talven {
namespace {

using test::Installed;
using test::Output;

class OsXvfbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!xvfb_.available()) GTEST_SKIP() << "no X server: " << xvfb_.why();
    if (!Installed("xclip") || !Installed("xdotool") || !Installed("xwininfo")) {
      GTEST_SKIP()
          << "xclip, xdotool or xwininfo is missing (scripts/install-deps.sh installs them)";
    }
    std::string why;
    platform_ = CreateSdlPlatform({}, &why);
    ASSERT_NE(platform_, nullptr) << why;
  }
  void TearDown() override { platform_.reset(); }

  test::XvfbDisplay xvfb_;
  std::unique_ptr<Platform> platform_;
};

TEST_F(OsXvfbTest, ClipboardRoundTripsWithAnotherClient) {
  // The engine's Shift-JIS text reaches xclip as UTF-8; SDL serves the selection while it pumps.
  ASSERT_TRUE(platform_->clipboard().SetText("\x93\xFA\x96\x7B abc"));  // 日本 abc
  std::atomic<bool> done{false};
  std::string read_back;
  std::thread reader([&] {
    read_back = Output("timeout 10 xclip -o -selection clipboard");
    done = true;
  });
  for (int i = 0; i < 1000 && !done; ++i) {
    SDL_PumpEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  reader.join();
  EXPECT_EQ(read_back, "日本 abc");

  // And back: text another program owns arrives in Shift-JIS.
  ASSERT_EQ(std::system("printf '漢字\\tx' | timeout 10 xclip -i -selection clipboard -loops 1 &"),
            0);
  std::optional<std::string> text;
  for (int i = 0; i < 200; ++i) {
    text = platform_->clipboard().GetText();
    if (text && *text == "\x8A\xBF\x8E\x9A\tx") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, "\x8A\xBF\x8E\x9A\tx");
}

// Shows a Yes/No/Cancel box whose default is No, and types `key` into it once it is mapped.
BoxButton AnswerWithKey(Platform& platform, const char* caption, const char* key) {
  std::atomic<bool> closed{false};
  std::thread typist([&closed, caption, key] {
    // The box's window by its title (xdotool's name search does not see SDL's box windows).
    const std::string find = std::string("xwininfo -root -tree | grep '\"") + caption +
                             "\"' | awk '{print $1}' | head -n 1";
    while (!closed) {
      const std::string id = Output(find);
      if (!id.empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const std::string window = id.substr(0, id.find('\n'));
        std::system(("xdotool windowfocus --sync " + window + " key " + key).c_str());
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  MessageBoxRequest request;
  request.caption = caption;
  request.text = "Save the game?";
  request.buttons = BoxButtons::kYesNoCancel;
  request.default_index = 1;
  request.icon = BoxIcon::kQuestion;
  const BoxButton pressed = platform.dialogs().AskButtons(request);
  closed = true;
  typist.join();
  return pressed;
}

TEST_F(OsXvfbTest, MessageBoxAnswersReturnWithTheDefaultAndEscapeWithCancel) {
  const BoxButton on_return = AnswerWithKey(*platform_, "ReturnBox", "Return");
  if (on_return == BoxButton::kNotShown) GTEST_SKIP() << "SDL cannot show a message box here";
  EXPECT_EQ(on_return, BoxButton::kNo);
  EXPECT_EQ(AnswerWithKey(*platform_, "EscapeBox", "Escape"), BoxButton::kCancel);
}

}  // namespace
}  // namespace talven
