/*
 * Runs argument lists through ParseCommandLine and checks the CommandLine it fills on success, or
 * the false result and error text on refusal. Accepted lists go through one shared helper; refused
 * ones call the parser directly so that the error can be inspected. The lists carry no program
 * name, so element 0 is already an argument.
 */
#include <gtest/gtest.h>

#include "core/command_line.h"

namespace talven {
namespace {

struct Case {
  std::vector<std::string> args;
  bool ok;
};

// EXPECT_TRUE does not end the test, so after a refusal the caller goes on with whatever the
// parser left in cl.
CommandLine Parse(const std::vector<std::string>& args) {
  CommandLine cl;
  std::string error;
  EXPECT_TRUE(ParseCommandLine(args, &cl, &error)) << error;
  return cl;
}

TEST(CommandLine, Defaults) {
  CommandLine cl = Parse({});
  EXPECT_FALSE(cl.headless);
  EXPECT_FALSE(cl.virtual_clock);
  EXPECT_EQ(cl.frames, 0);
  EXPECT_TRUE(cl.game_dir.empty());
  EXPECT_TRUE(cl.script_args.empty());
  EXPECT_EQ(cl.engine_switch, EngineSwitch::kNone);
}

TEST(CommandLine, AllOptions) {
  CommandLine cl = Parse({"--headless", "--frames", "300", "--virtual-clock", "--screenshot",
                          "out/x.png", "games/demo", "--", "a", "--frames", "b c"});
  EXPECT_TRUE(cl.headless);
  EXPECT_TRUE(cl.virtual_clock);
  EXPECT_EQ(cl.frames, 300);
  EXPECT_EQ(cl.screenshot, "out/x.png");
  EXPECT_EQ(cl.game_dir, "games/demo");
  // Past the -- nothing is read as an option: this --frames stays text and the count above remains
  // 300.
  EXPECT_EQ(cl.script_args, (std::vector<std::string>{"a", "--frames", "b c"}));
  // Joining adds no quotes, so the border around "b c" is lost.
  EXPECT_EQ(JoinScriptArgs(cl.script_args), "a --frames b c");
}

TEST(CommandLine, EqualsForms) {
  CommandLine cl = Parse({"--frames=5", "--screenshot=s.png", "dir"});
  EXPECT_EQ(cl.frames, 5);
  EXPECT_EQ(cl.screenshot, "s.png");
  EXPECT_EQ(cl.game_dir, "dir");
}

TEST(CommandLine, HelpAndVersion) {
  EXPECT_TRUE(Parse({"--help"}).help);
  EXPECT_TRUE(Parse({"-h"}).help);
  EXPECT_TRUE(Parse({"--version"}).version);
  EXPECT_NE(HelpText("talven").find("--virtual-clock"), std::string::npos);
  EXPECT_NE(VersionText().find("talven"), std::string::npos);
}

TEST(CommandLine, EngineSwitchesIgnoreCase) {
  EXPECT_EQ(Parse({"/kxcfg"}).engine_switch, EngineSwitch::kKxcfg);
  EXPECT_EQ(Parse({"/KxCfG"}).engine_switch, EngineSwitch::kKxcfg);
  EXPECT_EQ(Parse({"game", "/INFO"}).engine_switch, EngineSwitch::kInfo);
  // Behind -- a switch counts when it is the sole script argument; the extra x on the next line
  // turns it into plain text.
  EXPECT_EQ(Parse({"game", "--", "/KXCFG"}).engine_switch, EngineSwitch::kKxcfg);
  EXPECT_EQ(Parse({"game", "--", "/kxcfg", "x"}).engine_switch, EngineSwitch::kNone);
  CommandLine saver = Parse({"/p", "--", "x"});
  EXPECT_EQ(saver.engine_switch, EngineSwitch::kScreenSaver);
  EXPECT_EQ(saver.screen_saver_switch, "/p");
  EXPECT_EQ(Parse({"/c:1234"}).engine_switch, EngineSwitch::kScreenSaver);
  // An absolute game folder is not a switch.
  CommandLine dir = Parse({"/srv/games"});
  EXPECT_EQ(dir.engine_switch, EngineSwitch::kNone);
  EXPECT_EQ(dir.game_dir, "/srv/games");
}

TEST(CommandLine, BadCommandLines) {
  // An explicit frame count must be a positive whole number: 0 is refused although it is the
  // default, and 12x is not read as 12.
  const std::vector<std::vector<std::string>> bad = {
      {"--frames"},
      {"--frames", "0"},
      {"--frames", "-3"},
      {"--frames", "12x"},
      {"--frames", ""},
      {"--screenshot"},
      {"--screenshot="},
      {"--bogus"},
      {"-x"},
      {"a", "b"},
      {""},
      {"--frames=abc"},
  };
  for (const auto& args : bad) {
    CommandLine cl;
    std::string error;
    EXPECT_FALSE(ParseCommandLine(args, &cl, &error)) << ::testing::PrintToString(args);
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
}  // namespace talven
