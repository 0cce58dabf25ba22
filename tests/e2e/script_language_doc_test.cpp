// docs/script-language.md stays true: its first game is taken from the page, compiled with
// build/kxc and run with build/talven exactly as the page says, and each behaviour the page's
// "Behaviours to know" lists is run as a small game whose messages or error show it.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "e2e/player_process.h"
#include "kxc/kxc.h"
#include "support/byte_builder.h"

namespace talven::test {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, so a missing page shows up as a missing
// section in the test below.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The fenced block that follows the first line containing `intro` at or after `from`.
std::string BlockAfter(const std::string& doc, const std::string& intro, size_t from) {
  const size_t at = doc.find(intro, from);
  if (at == std::string::npos) return "";
  const size_t open = doc.find("```", at);
  if (open == std::string::npos) return "";
  // Skips the rest of the opening fence line, with any language tag on it.
  const size_t body = doc.find('\n', open) + 1;
  // The closing fence must start a line. The + 1 below keeps the newline before it: for a body
  // "ab" the result is "ab\n", as the file on disk would have it. A missing intro or fence gives
  // an empty string.
  const size_t close = doc.find("\n```", body);
  if (close == std::string::npos) return "";
  return doc.substr(body, close + 1 - body);
}

// The "text: ..." lines of a run's stderr, without the prefix, one per element.
std::vector<std::string> Messages(const std::string& err) {
  std::vector<std::string> out;
  std::istringstream in(err);
  std::string line;
  while (std::getline(in, line)) {
    // 6 is the length of "text: ". Other stderr lines, such as error reports, are skipped.
    if (line.rfind("text: ", 0) == 0) out.push_back(line.substr(6));
  }
  return out;
}

// Splits without the newlines; a final newline adds no empty element.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

// Gives each test its own temporary folder, which holds its games, its runtime folder and the
// player's working folder.
class ScriptLanguageDoc : public ::testing::Test {
 protected:
  PlayerRun Run(const std::vector<std::string>& args) {
    PlayerRunOptions options;
    options.runtime_dir = temp_.path() / "runtime";
    options.working_dir = temp_.path();
    // Ends a player that hangs even where no frame limit is given.
    options.timeout_seconds = 30;
    return RunPlayer(args, options);
  }

  // Compiles `source` as the only script of a fresh game and runs it headless, bounded.
  PlayerRun RunScript(const std::string& source, const std::vector<std::string>& extra = {}) {
    kxc::GameSource src;
    src.config.width = 320;
    src.config.height = 240;
    src.scripts.push_back({"main.kxs", source});
    // A new number for each call keeps files of an earlier game, such as compiled scripts, out of
    // the next one.
    const fs::path game = temp_.path() / ("game" + std::to_string(++games_));
    std::string diagnostics;
    // EXPECT, since ASSERT works only in functions returning void. After a failed compile the
    // player is still run.
    EXPECT_EQ(kxc::CompileGame(src, game, &diagnostics), 0) << diagnostics << source;
    std::vector<std::string> args = {"--headless", "--virtual-clock", "--frames", "2000",
                                     game.string()};
    // The extra arguments come after the game folder, so a "--" in them separates the script's own
    // arguments from the player's.
    args.insert(args.end(), extra.begin(), extra.end());
    return Run(args);
  }

  TempDir temp_;
  int games_ = 0;
};

TEST_F(ScriptLanguageDoc, FirstGameCompilesAndRunsAsShown) {
  const std::string doc = ReadText(fs::path(TALVEN_SOURCE_DIR) / "docs" / "script-language.md");
  const size_t section = doc.find("## A first game");
  ASSERT_NE(section, std::string::npos);
  const std::string project = BlockAfter(doc, "`mygame/project.kxp`:", section);
  const std::string main = BlockAfter(doc, "`mygame/main.kxs`:", section);
  const std::string shown = BlockAfter(doc, "The headless run prints", section);
  // BlockAfter returns an empty string when the page's wording or fences changed; stopping here
  // reports that instead of a confusing compile failure.
  ASSERT_NE(project, "");
  ASSERT_NE(main, "");
  ASSERT_NE(shown, "");

  const fs::path game = temp_.path() / "mygame";
  fs::create_directories(game);
  std::ofstream(game / "project.kxp", std::ios::binary) << project;
  std::ofstream(game / "main.kxs", std::ios::binary) << main;
  // The shell sends both output streams to the log, which is shown if kxc returns a non-zero
  // status.
  const std::string compile = (fs::path(TALVEN_BUILD_DIR) / "kxc").string() + " " + game.string() +
                              " > " + (temp_.path() / "kxc.log").string() + " 2>&1";
  ASSERT_EQ(std::system(compile.c_str()), 0) << ReadText(temp_.path() / "kxc.log");

  // As the page runs it: no frame limit, the game ends itself.
  const PlayerRun r = Run({"--headless", "--virtual-clock", game.string()});
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  std::vector<std::string> expected;
  for (const std::string& line : Lines(shown)) {
    // Each line shown on the page must be a message line, so the comparison below leaves none of
    // them out.
    ASSERT_EQ(line.rfind("text: ", 0), 0u) << line;
    expected.push_back(line.substr(6));
  }
  EXPECT_EQ(Messages(r.err), expected) << r.err;
}

// Each listed behaviour as a game: its messages, or the error that ends it.
TEST_F(ScriptLanguageDoc, ListedBehaviours) {
  // Shared start of the cases. Globals go before it, since it opens the SYSTEM_START label.
  const std::string setup = "label SYSTEM_START\nmessage speed=0, wait_at_end=0\n";
  // In the nesting cases f(n) goes to F1 and calls f(n + 1) while the comparison is 1, and to F0
  // to return once it is 0. With n < 63 the deepest call is f(63), which succeeds; with n < 64,
  // f(63) makes one more call and the run ends in the error. In the arithmetic case -7 / 2 gives
  // -3 with remainder -1, a zero divisor gives 0 in an expression, while n /= z leaves n at 7.
  struct Case {
    const char* what;
    std::string source;
    // Compared in full, also for a run that ends in an error: messages typed before the error must
    // be listed, and an empty list means none appeared.
    std::vector<std::string> messages;  // the typed-out messages, in order
    const char* error;                  // the error line that ends the run, or nullptr
  } cases[] = {
      {"the SYSTEM process runs into the file's implicit return",
       setup + "\n> before the end\n\n",
       {"before the end"},
       "error 101300"},
      {"63 nested calls",
       "global int deepest = 0\n" + setup +
           "call f(1)\n> depth {deepest}\nquit\n"
           "sub f(int n)\n  deepest = n\n  goto (\"F\" + str(n < 63))\n"
           "label F1\n  call f(deepest + 1)\nlabel F0\n  return\n",
       {"depth 63"},
       nullptr},
      {"the 64th nested call",
       "global int deepest = 0\n" + setup +
           "call f(1)\nquit\n"
           "sub f(int n)\n  deepest = n\n  goto (\"F\" + str(n < 64))\n"
           "label F1\n  call f(deepest + 1)\nlabel F0\n  return\n",
       {},
       "error 101600"},
      {"every return overwrites the return slots",
       setup + "call get_score()\n> first {$ret_int[1]}\n\ncall get_score()\ncall log(\"done\")\n"
               "> after {$ret_int[1]} {$ret_given[1]}\n\nquit\n"
               "sub get_score()\n  return 42\nsub log(text what)\n  return\n",
       {"first 42", "after 0 0"},
       nullptr},
      {"&& reads both sides",
       "global int items[3] = 0\nglobal int i = 3\n" + setup +
           "if i < 3 && items[i] == 0\n  > not reached\nend\nquit\n",
       {},
       "error 107010"},
      {"integer arithmetic truncates and wraps",
       "global int a = 7\nglobal int b = 2\nglobal int z = 0\nglobal int n = 7\n"
       "global int big = 9223372036854775807\nglobal dec d = 2.9\n" +
           setup +
           "n /= z\n"
           "> {a / b} {-a / b} {-a % b} {a / z} {a % z} {n} {big + 1}\n\n"
           "n %= z\nn = d\n> {n}\n\nd = -d\nn = d\n> {n} {n + 0}\n\nquit\n",
       {"3 -3 -1 0 0 7 -9223372036854775808", "2", "-2 -2"},
       nullptr},
      {"loop counts of 0, -5 and -1",
       "global int runs = 0\nglobal int count = 0\n" + setup +
           "loop count\n  runs += 1\nend\n> zero {runs}\n\n"
           "count = -5\nloop count\n  runs += 1\nend\n> minus five {runs}\n\n"
           "runs = 0\ncount = -1\nloop count\n  runs += 1\n  if runs == 10\n    break\n  end\n"
           "end\n> minus one {runs}\n\nquit\n",
       {"zero 0", "minus five 1", "minus one 10"},
       nullptr},
      {"str() of a decimal in each context",
       "global dec d = 2.5\nglobal text t = \"\"\n" + setup +
           "t = \"v\" + str(d)\n> {t}\n\n> {\"v\" + str(d)}\n\n"
           "call f(\"v\" + str(d))\n> returned {$ret_text[1]}\n\n"
           "goto (\"SCENE\" + str(d))\nquit\nlabel SCENE2\n> scene 2\n\nquit\n"
           "sub f(text a)\n  > f received {a}\n\n  return \"r\" + str(d)\n",
       {"v2.500000", "v2.500000", "f received v2", "returned r2.500000", "scene 2"},
       nullptr},
  };
  // The loop case shows why counts need care: 0 makes no pass, -5 makes one, and -1 repeats until
  // the break at 10. In the str() case, 2.5 becomes "2.500000" in an assignment, a message or a
  // return, but "2" in a call argument or a goto, hence the label SCENE2.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PlayerRun r = RunScript(c.source);
    // A script that never quits would normally meet the 2000-frame limit first, so a time-out
    // means the player itself hung.
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(Messages(r.err), c.messages) << r.err;
    if (c.error == nullptr) {
      EXPECT_EQ(r.exit_status, 0) << r.err;
    } else {
      EXPECT_EQ(r.exit_status, 1) << r.err;
      // Messages may precede the error, so the line is searched for and cut at its newline,
      // leaving just "error" and the code to compare.
      const size_t at = r.err.find("error ");
      // Must stop here, as substr with npos as its start would throw. This also skips the
      // remaining cases.
      ASSERT_NE(at, std::string::npos) << r.err;
      EXPECT_EQ(r.err.substr(at, r.err.find('\n', at) - at), c.error) << r.err;
    }
  }
}

// Element 0 must equal the path RunPlayer passes as argv[0]. The count is 2 because it leaves that
// element out, and element 3, past the last argument, reads as empty text.
TEST_F(ScriptLanguageDoc, ArgsZeroIsThePlayerAndTheRestFollowTheDoubleDash) {
  const PlayerRun r = RunScript(
      "label SYSTEM_START\nmessage speed=0, wait_at_end=0\n"
      "> [{$args[0]}] [{$args[1]}] [{$args[2]}] [{$args[3]}] {$arg_count}\n\nquit\n",
      {"--", "one", "two"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(Messages(r.err),
            std::vector<std::string>{"[" + PlayerPath().string() + "] [one] [two] [] 2"})
      << r.err;
}

}  // namespace
}  // namespace talven::test
