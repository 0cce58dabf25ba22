// The main window through the SDL backend on a private X server: it opens at the game's size,
// a user resize is settled to the game's aspect ratio, full screen letterboxes the game and maps
// a click to the right game pixel, leaving full screen restores the window, and the close modes
// end the game or keep it. Skipped (with the reason) where Xvfb is not installed.
#include <SDL2/SDL_mouse.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/engine.h"
#include "input/input_subsystem.h"
#include "kxc/kxc.h"
#include "support/byte_builder.h"
#include "support/null_ports.h"
#include "system/system_subsystem.h"
#include "window/window_subsystem.h"
#include "window/xvfb_display.h"

namespace talven {
namespace {

constexpr int64_t kFrameLimit = 60;

class WindowXvfbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!xvfb_.available()) GTEST_SKIP() << "no X server for the window tests: " << xvfb_.why();
    kxc::GameSource src;
    src.config.title = "window";
    src.config.width = 640;
    src.config.height = 480;
    src.config.resizable = 1;
    src.scripts.push_back({"main.kxs", "label SYSTEM_START\nloop\n  wait frames=1\nend\n"});
    std::string diagnostics;
    ASSERT_EQ(kxc::CompileGame(src, dir_.path(), &diagnostics), 0) << diagnostics;
    std::string why;
    platform_ = CreateSdlPlatform({}, &why);
    ASSERT_NE(platform_, nullptr) << why;
    EngineOptions options;
    options.game_dir = dir_.path();
    options.subsystems = {&CreateSystemSubsystem, &CreateWindowSubsystem, &CreateInputSubsystem,
                          &test::CreateNullPorts};
    options.close_after_frames = kFrameLimit;
    engine_ = std::make_unique<Engine>(*platform_, options);
    ASSERT_EQ(engine_->Startup(), 0);
    window_ = engine_->FindSubsystem<WindowSubsystem>();
    ASSERT_NE(window_, nullptr);
    engine_->main_window()->Show(true);
    Settle();
  }
  void TearDown() override {
    if (engine_) engine_->Shutdown();
    engine_.reset();
    platform_.reset();
  }

  // A few turns of the main loop's input and frame work (window events stay queued for the
  // main loop), with time for the X server to act on requests.
  void Settle(int turns = 10) {
    for (int i = 0; i < turns; ++i) {
      engine_->PollInput();
      engine_->RunFrame();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  PixelSize Client() {
    PixelSize size;
    engine_->main_window()->GetClientSize(&size.width_px, &size.height_px);
    return size;
  }
  int64_t Var(int number) {
    int64_t value = 0;
    engine_->machine()->variables.SystemSource(number)->GetInteger(number, 0, &value);
    return value;
  }

  test::XvfbDisplay xvfb_;
  test::TempDir dir_;
  std::unique_ptr<Platform> platform_;
  std::unique_ptr<Engine> engine_;
  WindowSubsystem* window_ = nullptr;
};

TEST_F(WindowXvfbTest, OpensAtTheGameSizeAndKeepsTheAspectRatioWhenResized) {
  EXPECT_EQ(platform_->backend_name(), "sdl");
  EXPECT_EQ(Client(), (PixelSize{640, 480}));
  // The user drags the right edge to a client width of 1000.
  engine_->main_window()->SetClientSize(1000, 480);
  Settle();
  EXPECT_EQ(Client(), (PixelSize{1000, 750}));
  const MainWindowPlacement p = window_->placement();
  EXPECT_EQ(p.drawing, (PixelSize{1000, 750}));
  EXPECT_EQ(p.offset, (PixelPoint{0, 0}));
}

TEST_F(WindowXvfbTest, FullScreenLetterboxesAndClicksLandOnTheGamePixel) {
  ASSERT_EQ(window_->SetFullScreen(true), 1);
  Settle();
  EXPECT_TRUE(engine_->main_window()->full_screen());
  EXPECT_EQ(window_->SetFullScreen(true), 0);  // already so
  // The X server's one mode is 1920 x 1080: the game fits by height, 1440 x 1080 at (240, 0).
  EXPECT_EQ(Client(), (PixelSize{1920, 1080}));
  const MainWindowPlacement p = window_->placement();
  EXPECT_EQ(p.drawing, (PixelSize{1440, 1080}));
  EXPECT_EQ(p.offset, (PixelPoint{240, 0}));
  // The pointer at client (960, 540) is game pixel (320, 240); at (1679, 1079) it is (639, 479).
  SDL_WarpMouseGlobal(960, 540);
  Settle(3);
  EXPECT_EQ(Var(111), 320);
  EXPECT_EQ(Var(116), 240);

  ASSERT_EQ(window_->SetFullScreen(false), 1);
  Settle();
  EXPECT_FALSE(engine_->main_window()->full_screen());
  EXPECT_EQ(Client(), (PixelSize{640, 480}));
  EXPECT_EQ(window_->placement().drawing, (PixelSize{640, 480}));
}

struct CloseCase {
  const char* what;
  uint8_t mode;
  DialogAnswer answer;  // for the question of mode 1
  bool runs_to_the_limit;
  uint8_t close_requested;
  bool quitting;
};

class WindowCloseTest : public WindowXvfbTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(WindowCloseTest, TheCloseButtonFollowsTheCloseMode) {
  const CloseCase& c = GetParam();
  engine_->set_close_mode(c.mode);
  if (c.mode == 1) platform_->dialogs().QueueAnswer(c.answer);
  engine_->main_window()->PostClose();  // the title bar's close button
  engine_->MainLoop();                  // ends with the quit message of the destroyed main window
  EXPECT_EQ(engine_->run().frame_counter == uint64_t{kFrameLimit}, c.runs_to_the_limit);
  EXPECT_EQ(engine_->close_requested(), c.close_requested);
  EXPECT_EQ(engine_->run().Quitting(), c.quitting);
  EXPECT_EQ(engine_->ExitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, WindowCloseTest,
    ::testing::Values(
        CloseCase{"0 records the request and stays", 0, DialogAnswer::kDefault, true, 1, true},
        CloseCase{"1 answered No stays", 1, DialogAnswer::kNo, true, 0, true},
        CloseCase{"1 answered Yes ends", 1, DialogAnswer::kYes, false, 0, true},
        CloseCase{"2 ends at once", 2, DialogAnswer::kDefault, false, 0, true},
        CloseCase{"3 closes the window only", 3, DialogAnswer::kDefault, false, 0, false}),
    [](const ::testing::TestParamInfo<CloseCase>& param) {
      return "Mode" + std::to_string(param.param.mode) + "_" + std::to_string(param.index);
    });

}  // namespace
}  // namespace talven
