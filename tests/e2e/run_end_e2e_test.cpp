// How a run ends, end to end: a script that never waits still ends on a stop signal or a close
// request, with a line naming the process; failures that end a run (an output file that cannot
// be written, a failed frame step, a save that fails as the run ends) give status 1 or 2, never
// 0; and a run cut short by --frames keeps every save it queued.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <regex>

#include "e2e/player_process.h"
#include "kxc/kxc.h"
#include "support/byte_builder.h"

namespace talven::test {
namespace {

namespace fs = std::filesystem;

class RunEndE2E : public ::testing::Test {
 protected:
  // Compiles `source` as the game's only script (main.kxs) into temp/game.
  fs::path Game(const std::string& source) {
    kxc::GameSource src;
    src.config.title = "end";
    src.config.width = 128;
    src.config.height = 64;
    src.scripts.push_back({"main.kxs", source});
    std::string diagnostics;
    fs::remove_all(game_);
    EXPECT_EQ(kxc::CompileGame(src, game_, &diagnostics), 0) << diagnostics;
    return game_;
  }
  PlayerRun Run(std::vector<std::string> args, PlayerRunOptions options = {}) {
    options.runtime_dir = temp_.path() / "runtime";
    options.working_dir = temp_.path();
    options.timeout_seconds = 30;
    return RunPlayer(args, options);
  }
  // The entry count of a save file (its header's third word), or -1 when it cannot be read.
  static int64_t SaveEntries(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    uint8_t header[12] = {};
    if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return -1;
    if (std::memcmp(header, "KXSD", 4) != 0) return -1;
    return header[8] | header[9] << 8 | header[10] << 16 | int64_t{header[11]} << 24;
  }

  TempDir temp_;
  fs::path game_ = temp_.path() / "game";
};

// The line the player prints when the run ended inside a process's turn, for any of `lines`.
std::regex StoppedLine(const std::string& cause, const std::string& process,
                       const std::string& lines) {
  return std::regex("talven: " + cause + " while process \"" + process +
                    "\" was running without waiting \\(main\\.kxs, line (" + lines + ")\\)\n");
}

// Scripts that never wait: an endless loop, a process that restarts itself at its own command
// (what a damaged label table does), and script passes that ask for one more pass for ever (the
// frame never ends, though each turn does).
struct Spinner {
  const char* what;
  std::string source;
  const char* process;
  const char* lines;  // the source lines the process may be stopped at
};

TEST_F(RunEndE2E, AStopSignalEndsAScriptThatNeverWaits) {
  // Each prints "ready" (a message typed out at once) in the very turn that then goes round for
  // ever, so the signal, sent once the message is printed, arrives while it does.
  const std::string message = "message speed=0, wait_at_end=0\n";
  const Spinner spinners[] = {
      {"an endless loop",
       "global int a = 0\nlabel SYSTEM_START\n" + message +
           "> ready\n"
           "loop\n"
           "  a = a + 1\n"
           "end\n",
       "SYSTEM", "5|6|7"},
      {"a process restarting itself",
       "label SYSTEM_START\n" + message +
           "process_start path=\"spin\", label=\"SPIN\", order=200\n"
           "wait frames=1000\n"
           "quit\n"
           "label SPIN\n"
           "> ready\n"
           "\n"
           "label AGAIN\n"
           "process_start label=\"AGAIN\"\n",
       "spin", "10"},
  };
  const struct {
    int signal;
    const char* name;
  } signals[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}};
  for (const Spinner& spinner : spinners) {
    for (const auto& s : signals) {
      SCOPED_TRACE(std::string(spinner.what) + ", " + s.name);
      Game(spinner.source);
      PlayerRunOptions options;
      options.signal = s.signal;
      options.send_when = [](const std::string& err) {
        return err.find("text: ready\n") != std::string::npos;
      };
      const PlayerRun r = Run({"--headless", "--virtual-clock", game_.string()}, options);
      ASSERT_GE(r.signal_sent_at, 0) << r.err;
      EXPECT_FALSE(r.timed_out);
      EXPECT_EQ(r.signal, 0) << "the signal's default action ended the player";
      EXPECT_EQ(r.exit_status, 1) << r.err;
      EXPECT_LT(r.seconds - r.signal_sent_at, 2.0);
      EXPECT_TRUE(std::regex_search(
          r.err, StoppedLine(std::string("stopped by ") + s.name, spinner.process, spinner.lines)))
          << r.err;
    }
  }
}

TEST_F(RunEndE2E, ACloseRequestEndsAScriptThatNeverWaits) {
  // Each is stuck in its first frame; the close request arrives in that frame, before its script
  // passes.
  const Spinner spinners[] = {
      {"an endless loop",
       "global int a = 0\n"
       "label SYSTEM_START\n"
       "loop\n"
       "  a = a + 1\n"
       "end\n",
       "SYSTEM", "3|4|5"},
      {"a process restarting itself",
       "label SYSTEM_START\n"
       "label AGAIN\n"
       "process_start label=\"AGAIN\"\n",
       "SYSTEM", "3"},
      {"script passes without end",
       "label SYSTEM_START\n"
       "loop\n"
       "  process_start run_again=1\n"
       "  wait frames=1\n"
       "end\n",
       "SYSTEM", "3|4|5"},
  };
  const fs::path input = temp_.path() / "input.txt";
  std::ofstream(input) << "1 close\n";
  for (const Spinner& spinner : spinners) {
    SCOPED_TRACE(spinner.what);
    Game(spinner.source);
    const PlayerRun r = Run({"--headless", "--virtual-clock", "--frames", "100", "--input",
                             input.string(), game_.string()});
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 1) << r.err;
    // The close question of the main window (close mode 1) was asked and answered Yes.
    EXPECT_NE(r.err.find("question: end: "), std::string::npos) << r.err;
    EXPECT_TRUE(
        std::regex_search(r.err, StoppedLine("the run ended", spinner.process, spinner.lines)))
        << r.err;
  }
}

TEST_F(RunEndE2E, AnAudioOutputThatCannotBeWrittenIsRefusedAtStart) {
  Game("label SYSTEM_START\nmessage_box text=\"ran\"\nquit\n");
  fs::create_directories(temp_.path() / "folder");
  const struct {
    const char* what;
    fs::path path;
    int error;
  } cases[] = {
      {"a missing folder", temp_.path() / "nowhere" / "out.wav", ENOENT},
      {"a folder", temp_.path() / "folder", EISDIR},
      {"a full disk", "/dev/full", ENOSPC},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const PlayerRun r =
        Run({"--headless", "--virtual-clock", "--audio-out", c.path.string(), game_.string()});
    EXPECT_EQ(r.exit_status, 2) << r.err;
    EXPECT_EQ(r.err, "talven: cannot write the audio output '" + c.path.string() +
                         "': " + std::strerror(c.error) + "\n");
  }
}

TEST_F(RunEndE2E, AnAudioOutputWriteFailureLaterEndsWithStatusOne) {
  // The header fits under the limit; a second of sound (192,000 bytes) does not.
  Game("label SYSTEM_START\nwait ms=1000\nquit\n");
  const fs::path out = temp_.path() / "out.wav";
  PlayerRunOptions options;
  options.file_size_limit_bytes = 64 * 1024;
  const PlayerRun r =
      Run({"--headless", "--virtual-clock", "--audio-out", out.string(), game_.string()}, options);
  EXPECT_EQ(r.exit_status, 1) << r.err;
  EXPECT_EQ(r.err, "talven: cannot write the audio output '" + out.string() +
                       "': " + std::strerror(EFBIG) + "\n");
}

// A 24-bit BMP of one colour.
ByteBuilder SolidBmp(int width, int height) {
  const int row = (width * 3 + 3) / 4 * 4;
  ByteBuilder b;
  b.U8('B').U8('M').U32(static_cast<uint32_t>(54 + row * height)).U32(0).U32(54);
  b.U32(40).I32(width).I32(height).U16(1).U16(24);
  b.U32(0).U32(static_cast<uint32_t>(row * height)).U32(2835).U32(2835).U32(0).U32(0);
  b.Bytes(std::vector<uint8_t>(static_cast<size_t>(row * height), 0x40));
  return b;
}

TEST_F(RunEndE2E, AMaskOfAnotherSizeEndsTheRunAtThatFrame) {
  Game(
      "label SYSTEM_START\n"
      "layer path=\"m\", file=\"m.bmp\", order=1, visible=0\n"
      "layer path=\"a\", file=\"a.bmp\", order=2, mask=\"m\", mask_level=128\n"
      "wait frames=5\n"
      "message_box text=\"went on\"\n"
      "quit\n");
  ASSERT_TRUE(SolidBmp(8, 8).WriteTo(game_ / "a.bmp"));
  ASSERT_TRUE(SolidBmp(4, 4).WriteTo(game_ / "m.bmp"));
  const PlayerRun r = Run({"--headless", "--virtual-clock", "--frames", "100", game_.string()});
  EXPECT_EQ(r.exit_status, 1) << r.err;
  EXPECT_EQ(r.err.rfind("error 100310\n", 0), 0u) << r.err;
  EXPECT_EQ(r.err.find("went on"), std::string::npos) << r.err;
}

TEST_F(RunEndE2E, TheFrameLimitKeepsEverySaveQueuedBeforeIt) {
  // Four large saves, one per frame: each is compressed and written on the save thread, which
  // takes far longer than a frame of the virtual clock. The frame limit falls on the frame of the
  // fourth save, which still lands in the file.
  Game(
      "global int big[1000000] = 3\n"
      "label SYSTEM_START\n"
      "save file=\"four\", block=1, var=&big\n"
      "save file=\"four\", block=2, var=&big\n"
      "save file=\"four\", block=3, var=&big\n"
      "save file=\"four\", block=4, var=&big\n"
      "loop\n"
      "  wait frames=1\n"
      "end\n");
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    fs::remove_all(game_ / "save");
    const PlayerRun r = Run({"--headless", "--virtual-clock", "--frames", "4", game_.string()});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(SaveEntries(game_ / "save" / "four.sd"), 4);
  }
}

TEST_F(RunEndE2E, ASaveThatFailsAsTheRunEndsIsReported) {
  // A file named "save" where the save folder belongs: the write fails. The frame limit falls on
  // the frame of the save command, so only the end of the run can report it.
  Game(
      "global int a = 7\n"
      "label SYSTEM_START\n"
      "save file=\"x\", block=1, var=a\n"
      "loop\n"
      "  wait frames=1\n"
      "end\n");
  std::ofstream(game_ / "save") << "not a folder";
  const PlayerRun r = Run({"--headless", "--virtual-clock", "--frames", "1", game_.string()});
  EXPECT_EQ(r.exit_status, 1) << r.err;
  EXPECT_EQ(r.err.rfind("error 102140\n", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("main.kxs"), std::string::npos) << "located at the save command: " << r.err;
}

}  // namespace
}  // namespace talven::test
