// The player program with a display: it loads its SDL backend module, opens the game's window,
// runs the frames asked for and draws the screenshot, without falling back to headless. Skipped
// (with the reason) where Xvfb is not installed.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/player_process.h"
#include "kxc/kxc.h"
#include "support/byte_builder.h"
#include "window/xvfb_display.h"

namespace talven {
namespace {

TEST(PlayerWindowXvfbTest, OpensItsWindowThroughTheBackendModule) {
  test::XvfbDisplay xvfb("640x480x24");
  if (!xvfb.available()) GTEST_SKIP() << "no X server for the window tests: " << xvfb.why();
  test::TempDir dir;
  kxc::GameSource src;
  src.config.title = "module";
  src.config.width = 160;
  src.config.height = 120;
  src.scripts.push_back({"main.kxs", "label SYSTEM_START\nloop\n  wait frames=1\nend\n"});
  std::filesystem::create_directories(dir.path() / "game");
  std::string diagnostics;
  ASSERT_EQ(kxc::CompileGame(src, dir.path() / "game", &diagnostics), 0) << diagnostics;

  test::PlayerRunOptions options;
  options.runtime_dir = dir.path() / "run";
  options.display = xvfb.display();
  const std::filesystem::path shot = dir.path() / "shot.png";
  const test::PlayerRun run = test::RunPlayer(
      {"--frames", "5", "--screenshot", shot.string(), (dir.path() / "game").string()}, options);
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.err.find("running headless"), std::string::npos)
      << "the windowed backend did not start: " << run.err;
  EXPECT_TRUE(std::filesystem::exists(shot)) << run.err;
}

}  // namespace
}  // namespace talven
