// End to end: a game whose SYSTEM_START runs `end program` loads and ends cleanly.
#include <gtest/gtest.h>

#include "vm/vm_game_fixture.h"

namespace talven {
namespace {

using test::GameBuilder;
using test::TestEngine;

TEST(InterpreterBasic, SystemStartRunsEndProgram) {
  GameBuilder g;
  const int s = g.AddScript("start.txt");
  g.Cmd(s, 9, {}, 1);   // no operation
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

}  // namespace
}  // namespace talven
