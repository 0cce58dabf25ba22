// A click in a letterboxed full-screen window, end to end inside one process: on the headless
// backend's 1920 x 1080 desktop, full screen takes the smallest mode of the desktop's shape that
// holds the 640 x 480 game, 1280 x 720, and shows the game at 960 x 720 from (160, 0); scripted
// pointer moves and button presses (the --input events) travel through the input subsystem and
// the window's placement into the mouse variables and the key table that scripts read.
#include <gtest/gtest.h>

#include "core/engine.h"
#include "core/input_script.h"
#include "input/input_subsystem.h"
#include "kxc/kxc.h"
#include "support/byte_builder.h"
#include "support/null_ports.h"
#include "window/window_subsystem.h"

namespace talven {
namespace {

class LetterboxClickTest : public ::testing::Test {
 protected:
  void Start(const char* input) {
    kxc::GameSource src;
    src.config.title = "letterbox";
    src.config.width = 640;
    src.config.height = 480;
    src.scripts.push_back({"main.kxs", "label SYSTEM_START\nloop\n  wait frames=1\nend\n"});
    std::string diagnostics;
    ASSERT_EQ(kxc::CompileGame(src, dir_.path(), &diagnostics), 0) << diagnostics;
    PlatformOptions platform_options;
    platform_options.virtual_clock = true;
    platform_ = CreateHeadlessPlatform(platform_options);
    EngineOptions options;
    options.game_dir = dir_.path();
    options.subsystems = {&CreateWindowSubsystem, &CreateInputSubsystem, &test::CreateNullPorts};
    std::string error;
    ASSERT_TRUE(ParseInputScript(input, &options.input_events, &error)) << error;
    engine_ = std::make_unique<Engine>(*platform_, options);
    ASSERT_EQ(engine_->Startup(), 0);
    window_ = engine_->FindSubsystem<WindowSubsystem>();
    ASSERT_NE(window_, nullptr);
    ASSERT_EQ(window_->SetFullScreen(true), 1);
    const MainWindowPlacement p = window_->placement();
    ASSERT_EQ(p.drawing, (PixelSize{960, 720}));
    ASSERT_EQ(p.offset, (PixelPoint{160, 0}));
  }
  void TearDown() override {
    if (engine_) engine_->Shutdown();
  }

  // Runs one frame the way the main loop does and returns what scripts read afterwards.
  struct Seen {
    int64_t x, y, left, right;
  };
  Seen Frame() {
    engine_->PollInput();
    engine_->RunFrame();
    return {Var(111, 0), Var(116, 0), Var(122, 1), Var(122, 2)};
  }
  int64_t Var(int number, int64_t element) {
    int64_t value = 0;
    engine_->machine()->variables.SystemSource(number)->GetInteger(number, element, &value);
    return value;
  }

  test::TempDir dir_;
  std::unique_ptr<Platform> platform_;
  std::unique_ptr<Engine> engine_;
  WindowSubsystem* window_ = nullptr;
};

TEST_F(LetterboxClickTest, ClicksLandOnTheGamePixelUnderThePointer) {
  // Frame 2: a left click at the centre of the screen; frame 4: a right click on the image's
  // bottom-right pixel.
  Start(
      "1 mouse 640 360\n2 button-down left\n3 button-up left\n"
      "4 mouse 1119 719\n4 button-down right\n5 button-up right\n");
  struct Want {
    int64_t x, y, left, right;
  };
  const Want want[] = {
      {320, 240, -1, -1},                     // frame 1: the pointer arrives
      {320, 240, 1, -2},                      // frame 2: pressed on game pixel (320, 240)
      {320, 240, -1, -3}, {639, 479, -2, 1},  // frame 4: pressed on game pixel (639, 479)
      {639, 479, -3, -1},
  };
  for (size_t f = 0; f < std::size(want); ++f) {
    const Seen s = Frame();
    EXPECT_EQ(s.x, want[f].x) << "frame " << f + 1;
    EXPECT_EQ(s.y, want[f].y) << "frame " << f + 1;
    EXPECT_EQ(s.left, want[f].left) << "frame " << f + 1;
    EXPECT_EQ(s.right, want[f].right) << "frame " << f + 1;
  }
}

TEST_F(LetterboxClickTest, TheBorderIsOffTheGameButNotFarOutside) {
  // The pointer on the left border: game x is negative, yet a press there still counts (only a
  // press beyond the borders is ignored). Back to windowed mode, the same client pixel is game
  // pixel (100, 100) unscaled.
  Start("1 mouse 100 100\n2 button-down left\n3 button-up left\n");
  Frame();
  const Seen pressed = Frame();
  EXPECT_EQ(pressed.x, (100 - 160) * 640 / 960);
  EXPECT_EQ(pressed.y, 100 * 480 / 720);
  EXPECT_EQ(pressed.left, 1);
  ASSERT_EQ(window_->SetFullScreen(false), 1);
  const Seen windowed = Frame();
  EXPECT_EQ(windowed.x, 100);
  EXPECT_EQ(windowed.y, 100);
}

}  // namespace
}  // namespace talven
