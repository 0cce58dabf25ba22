// End-to-end runs of build/talven on fixture games written with the vm fixture's GameBuilder.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>

#include "base/text_codec.h"
#include "e2e/player_process.h"
#include "platform/instance_lock.h"
#include "support/byte_builder.h"
#include "vm/vm_game_fixture.h"

namespace talven::test {
namespace {

// Writes small games into a temporary folder, starts the player on them as a separate process and
// judges it by exit status, printed text and screenshot files. Status 0 alone does not prove that
// a game ran, because a start refused by a lock also ends with 0; the lock tests therefore look
// for the screenshot as well. Those tests open their locks in the same runtime folder that Run
// hands to the player, which is what makes the two processes meet.
class PlayerE2E : public ::testing::Test {
 protected:
  // A game whose "SYSTEM_START" runs `end program` (command 12).
  static GameBuilder EndingGame() {
    // The builder is returned by value, so a test can change its own copy before writing it out.
    GameBuilder g;
    int s = g.AddScript("main.txt");
    g.AddLabel("SYSTEM_START", s, 0);
    g.Cmd(s, 12, {}, 1);
    return g;
  }

  // The folder is the same on every call, so a test that needs two games side by side writes the
  // second one elsewhere. A failed write is recorded but does not stop the test.
  std::filesystem::path Game(const GameBuilder& g) {
    std::filesystem::path dir = temp_.path() / "game";
    EXPECT_TRUE(g.WriteTo(dir));
    return dir;
  }

  // Relative screenshot names resolve against working_dir and so land directly in temp_.
  // PairedStartsOfTwoGamesBothRun calls this from two threads at once, which works because the
  // options are local and temp_ is only read.
  PlayerRun Run(std::vector<std::string> args) {
    PlayerRunOptions options;
    options.runtime_dir = temp_.path() / "runtime";
    options.working_dir = temp_.path();
    return RunPlayer(args, options);
  }

  // Without a newline, find gives npos and substr returns the whole text, so a one-line message
  // needs no special case.
  static std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

  TempDir temp_;
};

// No --frames limit is given, so the script's own end command has to finish the run.
TEST_F(PlayerE2E, EndProgramExitsZeroFast) {
  auto dir = Game(EndingGame());
  PlayerRun r = Run({"--headless", "--virtual-clock", dir.string()});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_LT(r.seconds, 5.0);
}

TEST_F(PlayerE2E, EndProgramInFrameThreadModeExitsZero) {
  GameBuilder g = EndingGame();
  g.frame_thread = 1;
  auto dir = Game(g);
  PlayerRun r = Run({"--headless", "--virtual-clock", dir.string()});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

// One way to spoil a game and the error number expected on the first line of stderr. The pointer
// is a plain function pointer, so the lambdas that fill it cannot capture anything; they work only
// on the builder passed in, which they may edit or replace entirely.
struct BrokenGame {
  const char* name;
  int code;
  void (*spoil)(GameBuilder& g);
};

TEST_F(PlayerE2E, BrokenGamesExitOneWithTheirErrorCode) {
  const BrokenGame cases[] = {
      {"missing kxe.kbn", 104060,
       [](GameBuilder& g) { g.Override("kxbin\\kxe.kbn", std::nullopt); }},
      {"missing kxcfg.kbn", 104060,
       [](GameBuilder& g) { g.Override("kxbin\\kxcfg.kbn", std::nullopt); }},
      {"kxt.kbn of version 472", 105000, [](GameBuilder& g) { g.version = 472; }},
      {"script list naming script 5 of 3", 901030,
       [](GameBuilder& g) {
         g.AddScript("b.txt");
         g.AddScript("c.txt");
         // With b.txt and c.txt added there are three scripts, so 5 lies outside the list.
         g.list_number_of[2] = 5;
       }},
      {"missing SYSTEM_START", 108180,
       [](GameBuilder& g) {
         // Starting from an empty builder drops the SYSTEM_START label that EndingGame added.
         g = GameBuilder();
         int s = g.AddScript("main.txt");
         g.AddLabel("OTHER", s, 0);
         g.Cmd(s, 12, {}, 1);
       }},
      {"unassigned command number", 900050,
       [](GameBuilder& g) {
         g = GameBuilder();
         int s = g.AddScript("main.txt");
         g.AddLabel("SYSTEM_START", s, 0);
         // The bad command comes before the ending one. If the player skipped it, command 12 would
         // end the run with status 0 and the case would fail.
         g.Cmd(s, 98, {}, 3);
         g.Cmd(s, 12, {}, 4);
       }},
      {"screen size 800 x 0", 901020,
       [](GameBuilder& g) {
         g.screen_height = 0;
         g.screen_width = 800;
       }},
  };
  for (const BrokenGame& c : cases) {
    SCOPED_TRACE(c.name);
    GameBuilder g = EndingGame();
    c.spoil(g);
    // Clears the previous case's files. Otherwise a kxcfg.kbn left by the first case could hide
    // its absence in the second.
    std::filesystem::remove_all(temp_.path() / "game");
    auto dir = Game(g);
    PlayerRun r = Run({"--headless", "--virtual-clock", dir.string()});
    EXPECT_EQ(r.exit_status, 1) << r.err;
    EXPECT_EQ(FirstLine(r.err), "error " + std::to_string(c.code)) << r.err;
    EXPECT_LT(r.seconds, 10.0);
  }
}

TEST_F(PlayerE2E, ScreenshotIsTheConfiguredSizeInOpaqueBlack) {
  GameBuilder g = EndingGame();
  g.screen_width = 320;
  g.screen_height = 200;
  auto dir = Game(g);
  PlayerRun r = Run({"--headless", "--virtual-clock", "--frames", "3", "--screenshot",
                     "shots/s.png", dir.string()});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  // Relative to where the player was started.
  std::filesystem::path shot = temp_.path() / "shots" / "s.png";
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // libpng's simplified API needs a zeroed struct with the version set before this call, which
  // reads only the header and fills in the size.
  ASSERT_NE(png_image_begin_read_from_file(&image, shot.c_str()), 0) << shot;
  EXPECT_EQ(image.width, 320u);
  EXPECT_EQ(image.height, 200u);
  // The format has to be chosen before PNG_IMAGE_SIZE, which depends on it: 320 * 200 * 4 = 256000
  // bytes here.
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
  ASSERT_NE(png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr), 0);
  // Each step covers one RGBA pixel. The OR of the three colours is 0 only if all of them are 0,
  // and i / 4 turns the byte offset into a pixel number.
  for (size_t i = 0; i < rgba.size(); i += 4) {
    ASSERT_EQ(rgba[i] | rgba[i + 1] | rgba[i + 2], 0) << "pixel " << i / 4;
    ASSERT_EQ(rgba[i + 3], 255) << "pixel " << i / 4;
  }
}

TEST_F(PlayerE2E, SecondStartOfTheSameGameExitsZeroAndSaysWhy) {
  auto dir = Game(EndingGame());
  // Hold the instance lock the way a running player holds it.
  NamedLocks locks(temp_.path() / "runtime");
  std::string folder_text;
  // The lock name is derived from the folder's text, so this text must equal the one the player
  // forms for the same folder; a different spelling of the path would give another lock and the
  // second start would run.
  auto canonical = std::filesystem::canonical(dir);
  ASSERT_TRUE(Utf8ToCp932(canonical.string(), folder_text));
  std::unique_ptr<NamedLock> held;
  ASSERT_EQ(locks.TryAcquire(InstanceNameForFolder(folder_text), &held), LockResult::kAcquired);
  PlayerRun r = Run({"--headless", "--virtual-clock", "--screenshot", "none.png", dir.string()});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_NE(r.err.find("is running already"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(temp_.path() / "none.png")) << "the player must not run";

  // Another game folder is another instance.
  GameBuilder other = EndingGame();
  ASSERT_TRUE(other.WriteTo(temp_.path() / "other"));
  // The first game's lock is still held here, so this run shows that the lock blocks one folder
  // and not the whole player.
  r = Run({"--headless", "--virtual-clock", (temp_.path() / "other").string()});
  EXPECT_EQ(r.exit_status, 0) << r.err;

  // Freeing the lock and starting the same folder again shows that the lock was the only obstacle.
  held.reset();
  r = Run({"--headless", "--virtual-clock", "--screenshot", "now.png", dir.string()});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_TRUE(std::filesystem::exists(temp_.path() / "now.png"));
}

// A start that finds the start-up lock taken waits for the other start to pass it, then runs.
TEST_F(PlayerE2E, StartupLockHeldBrieflyIsWaitedFor) {
  auto dir = Game(EndingGame());
  NamedLocks locks(temp_.path() / "runtime");
  std::unique_ptr<NamedLock> held;
  ASSERT_EQ(locks.TryAcquire("talven1", &held), LockResult::kAcquired);
  // The lock is freed from a second thread because Run blocks this one until the player ends.
  // Until the join, only that thread touches held.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    held.reset();
  });
  PlayerRun r = Run({"--headless", "--virtual-clock", "--screenshot", "ran.png", dir.string()});
  release.join();
  EXPECT_EQ(r.exit_status, 0) << r.err;
  // The wait itself must be silent; a message belongs only to the start that gives up.
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(std::filesystem::exists(temp_.path() / "ran.png")) << "the player must run";
}

// A start-up lock that never comes free ends the start after the bounded wait, and says so.
TEST_F(PlayerE2E, StartupLockNeverFreeEndsTheStartWithAMessage) {
  auto dir = Game(EndingGame());
  NamedLocks locks(temp_.path() / "runtime");
  std::unique_ptr<NamedLock> held;
  ASSERT_EQ(locks.TryAcquire("talven1", &held), LockResult::kAcquired);
  // held lives until the end of the test, so the lock stays taken for the whole run. The message
  // and the absent screenshot are what tell this ending from a normal one, as the status is 0 in
  // both.
  PlayerRun r = Run({"--headless", "--virtual-clock", "--screenshot", "none.png", dir.string()});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_NE(r.err.find("did not finish starting"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(temp_.path() / "none.png"));
}

// Two different games started at the same moment both run their scripts, every time.
TEST_F(PlayerE2E, PairedStartsOfTwoGamesBothRun) {
  ASSERT_TRUE(EndingGame().WriteTo(temp_.path() / "a"));
  ASSERT_TRUE(EndingGame().WriteTo(temp_.path() / "b"));
  for (int pair = 0; pair < 40; ++pair) {
    // Names differ per pair, so a screenshot from an earlier round cannot stand in for one that
    // was not written.
    const std::string shot_a = "a" + std::to_string(pair) + ".png";
    const std::string shot_b = "b" + std::to_string(pair) + ".png";
    PlayerRun ra, rb;
    std::thread other([&] {
      rb = Run(
          {"--headless", "--virtual-clock", "--screenshot", shot_b, (temp_.path() / "b").string()});
    });
    ra = Run(
        {"--headless", "--virtual-clock", "--screenshot", shot_a, (temp_.path() / "a").string()});
    // The join comes before the checks: rb is complete only then, and a failing ASSERT returns at
    // once, which would destroy a joinable thread and terminate the test program.
    other.join();
    ASSERT_EQ(ra.exit_status, 0) << ra.err;
    ASSERT_EQ(rb.exit_status, 0) << rb.err;
    ASSERT_TRUE(std::filesystem::exists(temp_.path() / shot_a)) << "pair " << pair << ra.err;
    ASSERT_TRUE(std::filesystem::exists(temp_.path() / shot_b)) << "pair " << pair << rb.err;
  }
}

TEST_F(PlayerE2E, KxcfgInAnyCaseStartsOnlyTheSettingsProgram) {
  auto dir = Game(EndingGame());
  for (const char* sw : {"/kxcfg", "/KXCFG", "/KxCfg"}) {
    PlayerRun r = Run({"--headless", "--virtual-clock", "--screenshot", "k.png", dir.string(), sw});
    EXPECT_EQ(r.exit_status, 1) << sw;
    EXPECT_NE(r.err.find("settings program"), std::string::npos) << r.err;
    // Status 1 normally comes with a numbered error line; this ending has the status without the
    // number.
    EXPECT_EQ(r.err.find("error "), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(temp_.path() / "k.png"));
  }
}

TEST_F(PlayerE2E, InfoShowsTheLicenceText) {
  auto dir = Game(EndingGame());
  PlayerRun r = Run({"--headless", dir.string(), "/Info"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  // The licence text is shown through the numbered message format, yet the run still counts as a
  // success.
  EXPECT_EQ(FirstLine(r.err), "error 100000");
  EXPECT_NE(r.err.find("libpng"), std::string::npos);
  EXPECT_NE(r.err.find("zlib"), std::string::npos);
}

TEST_F(PlayerE2E, CommandLineErrorsExitTwo) {
  // In order: an option without its value, a value that is not a number, an unknown option, and
  // two game folders where one is accepted.
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"--frames"}, {"--frames", "x"}, {"--nope"}, {"a", "b"}}) {
    PlayerRun r = Run(args);
    EXPECT_EQ(r.exit_status, 2) << ::testing::PrintToString(args);
    EXPECT_NE(r.err.find("--help"), std::string::npos);
  }
}

TEST_F(PlayerE2E, HelpAndVersion) {
  PlayerRun r = Run({"--help"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_NE(r.out.find("--virtual-clock"), std::string::npos);
  EXPECT_NE(r.out.find("--screenshot"), std::string::npos);
  r = Run({"--version"});
  EXPECT_EQ(r.exit_status, 0);
  // rfind with position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(r.out.rfind("talven ", 0), 0u);
}

TEST_F(PlayerE2E, MissingGameFolderExitsOne) {
  PlayerRun r = Run({"--headless", (temp_.path() / "nowhere").string()});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_NE(r.err.find("does not exist"), std::string::npos);
}

TEST_F(PlayerE2E, EmptyGameFolderReportsTheMissingConfiguration) {
  std::filesystem::create_directories(temp_.path() / "empty");
  PlayerRun r = Run({"--headless", "--virtual-clock", (temp_.path() / "empty").string()});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(FirstLine(r.err), "error 104060");
  // A missing kxe.kbn gives the same number 104060, so the file name in the text is what
  // identifies the configuration.
  EXPECT_NE(r.err.find("kxcfg.kbn"), std::string::npos) << r.err;
}

TEST_F(PlayerE2E, GameCompiledByKxcRunsToItsEnd) {
  std::filesystem::path kxc = std::filesystem::path(TALVEN_BUILD_DIR) / "kxc";
  if (!std::filesystem::exists(kxc)) GTEST_SKIP() << "build/kxc is not built";
  std::filesystem::path project = temp_.path() / "project";
  std::filesystem::create_directories(project);
  {
    // Each temporary stream closes at the end of its statement, so both files are complete before
    // kxc reads them.
    std::ofstream(project / "project.kxp") << "title = \"E2E\"\nwidth = 160\nheight = 120\n"
                                              "script = main.kxs\n";
    std::ofstream(project / "main.kxs") << "label SYSTEM_START\nquit\n";
  }
  std::string command =
      kxc.string() + " " + project.string() + " > " + (temp_.path() / "kxc.log").string() + " 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << "kxc failed";
  // kxc was given only the project folder, so the compiled game is run from that same place.
  PlayerRun r = Run({"--headless", "--virtual-clock", "--screenshot", "c.png", project.string()});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(std::filesystem::exists(temp_.path() / "c.png"));
}

}  // namespace
}  // namespace talven::test
