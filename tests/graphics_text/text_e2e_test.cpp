// The player end to end: a game that says three messages, run headless. Each message shows on
// stderr as a "text:" line once typed out; the game waits at each one for the reader, so without
// clicks it never gets past the first, and with three clicks scripted through --input it reaches
// its end, which it marks by jumping to a missing label (error 108180 naming it).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "e2e/player_process.h"
#include "kxc/kxc.h"
#include "support/byte_builder.h"

namespace talven::test {
namespace {

namespace fs = std::filesystem;

constexpr char kThreeMessages[] = R"(label SYSTEM_START
message speed=20
> 一つ目のメッセージ。

> 二つ目、答えは{6 * 7}です。

> The third and last one.
goto "REACHED_THE_END"
)";

class MessagesE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    kxc::GameSource src;
    src.config.title = "messages";
    src.config.width = 320;
    src.config.height = 240;
    src.scripts.push_back({"main.kxs", kThreeMessages});
    std::string diagnostics;
    ASSERT_EQ(kxc::CompileGame(src, game_, &diagnostics), 0) << diagnostics;
  }

  PlayerRun Run(std::vector<std::string> extra) {
    std::vector<std::string> args = {"--headless", "--virtual-clock", "--frames", "600"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(game_.string());
    PlayerRunOptions options;
    options.runtime_dir = temp_.path() / "runtime";
    options.working_dir = temp_.path();
    return RunPlayer(args, options);
  }

  TempDir temp_;
  fs::path game_ = temp_.path() / "game";
};

TEST_F(MessagesE2E, WithoutClicksTheFirstMessageWaits) {
  const PlayerRun r = Run({});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_NE(r.err.find("text: 一つ目のメッセージ。\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("二つ目"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("REACHED_THE_END"), std::string::npos) << r.err;
}

TEST_F(MessagesE2E, ThreeClicksReachTheEnd) {
  // The pointer rests on the game screen (a press beyond the window's borders does not count);
  // each message has long been typed out when its click comes.
  const fs::path input = temp_.path() / "clicks.txt";
  std::ofstream(input) << "1 mouse 100 100\n"
                          "60 button-down left\n61 button-up left\n"
                          "120 button-down left\n121 button-up left\n"
                          "180 button-down left\n181 button-up left\n";
  const PlayerRun r = Run({"--input", input.string()});
  EXPECT_EQ(r.exit_status, 1) << r.err;  // the missing label marks the end
  const size_t first = r.err.find("text: 一つ目のメッセージ。\n");
  const size_t second = r.err.find("text: 二つ目、答えは42です。\n");
  const size_t third = r.err.find("text: The third and last one.\n");
  const size_t end = r.err.find("REACHED_THE_END");
  ASSERT_NE(first, std::string::npos) << r.err;
  ASSERT_NE(second, std::string::npos) << r.err;
  ASSERT_NE(third, std::string::npos) << r.err;
  ASSERT_NE(end, std::string::npos) << r.err;
  EXPECT_LT(first, second);
  EXPECT_LT(second, third);
  EXPECT_LT(third, end);
}

TEST_F(MessagesE2E, TwoClicksStopAtTheThirdMessage) {
  const fs::path input = temp_.path() / "clicks.txt";
  std::ofstream(input) << "1 mouse 100 100\n"
                          "60 button-down left\n61 button-up left\n"
                          "120 button-down left\n121 button-up left\n";
  const PlayerRun r = Run({"--input", input.string()});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_NE(r.err.find("text: The third and last one.\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("REACHED_THE_END"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace talven::test
