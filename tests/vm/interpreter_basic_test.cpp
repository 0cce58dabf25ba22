// End to end: a game whose SYSTEM_START runs `end program` loads and ends cleanly; a game with a
// short command table and no error texts still runs and reports sensibly.
#include <gtest/gtest.h>

#include "platform/text_codec.h"
#include "support/byte_builder.h"
#include "vm/vm_game_fixture.h"

namespace talven {
namespace {

using test::GameBuilder;
using test::TestEngine;

TEST(InterpreterBasic, SystemStartRunsEndProgram) {
  GameBuilder g;
  const int s = g.AddScript("start.txt");
  g.Cmd(s, 9, {}, 1);                    // no operation
  g.Cmd(s, 0, {test::IntArg(0, 5)}, 2);  // bind only
  g.AddLabel("SYSTEM_START", s, 0);
  g.Cmd(s, 12, {test::IntArg(0, 1)}, 3);  // end program, restart 1
  TestEngine e(g);
  ASSERT_EQ(e.Load(), 0);
  EXPECT_FALSE(e.run.Quitting());
  e.Pass();
  EXPECT_TRUE(e.run.Quitting());
  EXPECT_EQ(e.run.restart, 1);
  EXPECT_TRUE(e.dialog_codes.empty());
  EXPECT_EQ(e.machine->system_process()->record.program_counter, 3);
}

// kxc.kbn with `count` commands "c0", "c1", ...: one number parameter "p" of range class 3 (0-1).
std::vector<uint8_t> ShortCommandTable(int count) {
  test::ByteBuilder b;
  b.Text("KXC_TEST").I32(count).Zeros(4);
  for (int n = 0; n < count; ++n) b.CText("c" + std::to_string(n)).U8(1).CText("p").U8(0).U8(3);
  for (int i = 0; i < 37; ++i) b.CText("file error");
  return b.Zeros(256).bytes();
}

std::string Sjis(std::string_view utf8) {
  std::string out;
  Utf8ToCp932(utf8, out);
  return out;
}

TEST(InterpreterBasic, ShortCommandTableAndNoErrorTexts) {
  // kxe.kbn has no records (the builder's default); kxc.kbn lists 3 commands of the 100 slots.
  struct Case {
    const char* what;
    uint8_t command;
    int64_t value;
    int expected_code;  // 0: the game ends normally
  };
  const Case cases[] = {
      {"a listed command binds and checks its class", 0, 1, 0},
      {"a listed command's range error", 0, 2, 101000},
      {"an unlisted command with its own handler runs", 12, 1, 0},
      {"an unlisted command without a handler", 45, 1, 900050},
  };
  for (const Case& k : cases) {
    GameBuilder g;
    const int s = g.AddScript("short.txt");
    g.AddLabel("SYSTEM_START", s, 0);
    g.Cmd(s, k.command, {test::IntArg(0, k.value)}, 9);
    g.Cmd(s, 12, {}, 10);
    g.Override(std::string(kCommandFileName), ShortCommandTable(3));
    TestEngine e(g);
    ASSERT_EQ(e.Load(), 0) << k.what;
    e.Pass();
    EXPECT_TRUE(e.run.Quitting()) << k.what;
    if (k.expected_code == 0) {
      EXPECT_TRUE(e.dialog_codes.empty()) << k.what;
      continue;
    }
    ASSERT_EQ(e.dialog_codes.size(), 1u) << k.what;
    EXPECT_EQ(e.dialog_codes[0], k.expected_code) << k.what;
    // No text in kxe.kbn: the located header, then the internal-error text.
    EXPECT_EQ(e.dialog_messages[0],
              Sjis("[対象ファイル]\nshort.txt\n\n[場所]\n9 行目\n\n[内容]\n\n") +
                  std::string(ErrorReports::InternalErrorText()))
        << k.what;
  }
}

}  // namespace
}  // namespace talven
