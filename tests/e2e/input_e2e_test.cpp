// Scripted input end to end: games written in the script language read the key table while
// build/talven runs them headless with --input.
#include <gtest/gtest.h>

#include <fstream>

#include "e2e/player_process.h"
#include "kxc/kxc.h"
#include "support/byte_builder.h"

namespace talven::test {
namespace {

namespace fs = std::filesystem;

class InputE2E : public ::testing::Test {
 protected:
  // Compiles `source` as the game's only script into temp/game.
  fs::path Game(const std::string& source) {
    kxc::GameSource src;
    src.config.title = "input";
    src.config.width = 640;
    src.config.height = 480;
    src.scripts.push_back({"main.kxs", source});
    const fs::path dir = temp_.path() / "game";
    std::string diagnostics;
    EXPECT_EQ(kxc::CompileGame(src, dir, &diagnostics), 0) << diagnostics;
    return dir;
  }
  fs::path InputFile(const std::string& text) {
    const fs::path path = temp_.path() / "input.txt";
    std::ofstream(path) << text;
    return path;
  }
  PlayerRun Run(std::vector<std::string> args) {
    PlayerRunOptions options;
    options.runtime_dir = temp_.path() / "runtime";
    options.working_dir = temp_.path();
    return RunPlayer(args, options);
  }
  TempDir temp_;
};

// Records a value per frame into seen[frame] until frame `last`, then compares with `want`;
// the first frame that differs is reported by reading seen[1000 + frame] (error 107010 names the
// element). All equal: quit, exit status 0. `each` runs after each record.
std::string Recorder(const std::string& value, const std::vector<int>& want,
                     const std::string& each = "") {
  std::string s = "global int seen[64] = 0\nglobal int want[64] = 0\nglobal int f = 0\n";
  s += "label SYSTEM_START\n";
  for (size_t i = 0; i < want.size(); ++i) {
    s += "want[" + std::to_string(i + 1) + "] = " + std::to_string(want[i]) + "\n";
  }
  s += "loop\n  seen[$87] = " + value + "\n  if $87 >= " + std::to_string(want.size()) +
       "\n    break\n  end\n" + each + "  wait frames=1\nend\n";
  s += "f = 1\nloop " + std::to_string(want.size()) +
       "\n  if seen[f] != want[f]\n    f = seen[1000 + f * 100 + seen[f] + 50]\n  end\n"
       "  f += 1\nend\nquit\n";
  return s;
}

TEST_F(InputE2E, KeyHeldThreeFramesCountsUpThenDown) {
  const fs::path game = Game(Recorder("$122[65]", {1, 2, 3, -1, -2, -3}));
  const fs::path input = InputFile("# A held for three frames\n1 key-down 0x41\n4 key-up 65\n");
  const PlayerRun r = Run({"--headless", "--virtual-clock", "--frames", "30", "--input",
                           input.string(), game.string()});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

TEST_F(InputE2E, InputSwitchStopsAndRestartsTheKeyboard) {
  // A goes down at frame 1 and reads 1; the keyboard is then switched off, so the counter stands
  // still through frame 3, where it is switched on again: frame 4 counts on (2), the release at
  // frame 5 reads -1. The mouse switch leaves the keys alone.
  const fs::path game = Game(Recorder("$122[65]", {1, 1, 1, 2, -1},
                                      "  if $87 == 1\n    input_switch keyboard=0, mouse=0\n  end\n"
                                      "  if $87 == 3\n    input_switch keyboard=1\n  end\n"));
  const fs::path input = InputFile("1 key-down 0x41\n5 key-up 0x41\n");
  const PlayerRun r = Run({"--headless", "--virtual-clock", "--frames", "30", "--input",
                           input.string(), game.string()});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

TEST_F(InputE2E, WheelNotchAndButtonAndPressCount) {
  // Frame 2: one notch up (key 5 reads 1 then -1); the left button goes down at frame 2 and up
  // at 3 with the pointer on the game screen; its press count (variable 259 + named key is not
  // needed: key 1's counter) reads 1, -1, -2.
  const fs::path game =
      Game(Recorder("$122[5] * 100 + $122[1]", {-1 * 100 - 1, 100 + 1, -100 - 1, -200 - 2}));
  const fs::path input =
      InputFile("1 mouse 10 10\n2 wheel 1\n2 button-down left\n3 button-up left\n");
  const PlayerRun r = Run({"--headless", "--virtual-clock", "--frames", "30", "--input",
                           input.string(), game.string()});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

TEST_F(InputE2E, DroppedFilesReplaceTheEarlierList) {
  // Five files, then three: the count (system variable 15) reads 0, 5, 3.
  const fs::path game = Game(Recorder("$15", {0, 5, 3}));
  const fs::path input = InputFile("2 drop a b c d e\n3 drop x y z\n");
  const PlayerRun r = Run({"--headless", "--virtual-clock", "--frames", "30", "--input",
                           input.string(), game.string()});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

TEST_F(InputE2E, ADroppedNameAtTheCountIsOutsideTheList) {
  // Two files dropped at frame 2: names 0 and 1 read, name 2 reports 107010 and ends the run.
  const fs::path game = Game(R"(global text name = ""
label SYSTEM_START
wait frames=3
name = $dropped[1]
name = $dropped[0]
name = $dropped[2]
quit
)");
  const fs::path input = InputFile("2 drop a b\n");
  const PlayerRun r = Run({"--headless", "--virtual-clock", "--frames", "30", "--input",
                           input.string(), game.string()});
  EXPECT_EQ(r.exit_status, 1) << r.err;
  EXPECT_EQ(r.err.rfind("error 107010\n", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("6 行目"), std::string::npos) << "the line of the third read: " << r.err;
}

TEST_F(InputE2E, CloseAndAnswerDriveTheCloseQuestion) {
  // Close mode 1 asks; "no" keeps the game running, "yes" ends it.
  const fs::path game = Game("label SYSTEM_START\nloop\n  wait frames=1\nend\n");
  const fs::path input = InputFile("2 answer no\n2 close\n5 answer yes\n5 close\n");
  const PlayerRun r = Run({"--headless", "--virtual-clock", "--frames", "100", "--input",
                           input.string(), game.string()});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  const size_t no = r.err.find("-> no");
  const size_t yes = r.err.find("-> yes");
  ASSERT_NE(no, std::string::npos) << r.err;
  ASSERT_NE(yes, std::string::npos) << r.err;
  EXPECT_LT(no, yes);
}

TEST_F(InputE2E, MalformedLinesStopBeforeTheGameWithTheirLineNumber) {
  const fs::path game = Game("label SYSTEM_START\nquit\n");
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"1 key-down 13\n\n# fine so far\nx key-down 13\n",
       "error: --input line 4: bad frame number"},
      {"3 close\n2 close\n", "error: --input line 2: frame 2 comes after frame 3"},
      {"1 key-down 300\n", "error: --input line 1: bad key code"},
      {"1 button-down back\n", "error: --input line 1: bad button"},
      {"1 answer maybe\n", "error: --input line 1: bad answer"},
      {"1 jump\n", "error: --input line 1: unknown event 'jump'"},
      {"1 mouse 4\n", "error: --input line 1: 'mouse' takes 2 arguments"},
      {"1\n", "error: --input line 1: an event is missing"},
  };
  for (const Case& c : cases) {
    const fs::path input = InputFile(c.text);
    const PlayerRun r =
        Run({"--headless", "--virtual-clock", "--input", input.string(), game.string()});
    EXPECT_EQ(r.exit_status, 2) << c.text;
    EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << c.text << " gave: " << r.err;
  }
  const PlayerRun missing =
      Run({"--headless", "--input", (temp_.path() / "none").string(), game.string()});
  EXPECT_EQ(missing.exit_status, 2);
  EXPECT_NE(missing.err.find("error: --input: cannot read"), std::string::npos);
}

}  // namespace
}  // namespace talven::test
