// Script-level tests: small games written in the kxc language, compiled by kxc_lib and run by
// the machine with the variable, control-flow and calculation commands installed. They check that
// the handlers and the compiler agree on the command table (kinds, holders, label records).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/compiled_game.h"
#include "system/calculation_commands.h"

namespace talven::test {
namespace {

struct Game : CompiledGame {
  CalculationState calculation;

  // Compiles `source` as the only script and loads it. 0, or the compiler's error count (or -1).
  int Start(const std::string& source) {
    system.SetMillisecondClock(&clock);
    if (const int errors = Compile(source); errors != 0) return errors;
    InstallCalculationCommands(*machine, calculation);
    return Load();
  }
  void Run(int passes = 50) { CompiledGame::Run(passes); }
};

TEST(ScriptLevelTest, LoopsConditionsCallsAndAssignments) {
  Game g;
  ASSERT_EQ(g.Start(R"(global int total = 0
global int r[10] = 0
global text t = ""
global dec d = 0.0
global int i = 0
label SYSTEM_START
loop 3
  r[$loop_counter] = $loop_counter
end
while i < 5
  i += 1
end
if i == 5
  r[5] = 50
elif i == 4
  r[5] = 40
else
  r[5] = 30
end
call add(2, 5, "x")
total = $ret_int[1]
t = $ret_text[3]
d = 7 / 2 + 0.5
r[9] %= 0
r[10] = 99
quit
sub add(int a, int b, text note)
  if a < 0
    return 0, , "negative"
  end
  return a + b, , note + "!"
)"),
            0)
      << g.diagnostics;
  g.Run();
  EXPECT_TRUE(g.dialog_codes.empty()) << g.reports.last_message();
  EXPECT_EQ(g.I(1001, 1), 1);
  EXPECT_EQ(g.I(1001, 3), 3);
  EXPECT_EQ(g.I(1004), 5);
  EXPECT_EQ(g.I(1001, 5), 50);
  EXPECT_EQ(g.I(1000), 7);
  EXPECT_EQ(g.T(1002), "x!");
  EXPECT_DOUBLE_EQ(g.D(1003), 4.0);
}

// A call of a sub with declared parameters passes each value as its parameter's type: numbers
// convert (to the other number type, or to digits for a text); a text for a number parameter is
// a compile error (KxcErrors).
TEST(ScriptLevelTest, CallValuesTakeTheirParametersTypes) {
  Game g;
  ASSERT_EQ(g.Start(R"(global dec a = 0.0
global int b = 0
global text c = ""
global int n = 12
label SYSTEM_START
call take(3, 2.75, n)
quit
sub take(dec x, int y, text z)
  a = x
  b = y
  c = z
  return
)"),
            0)
      << g.diagnostics;
  g.Run();
  EXPECT_TRUE(g.dialog_codes.empty()) << g.reports.last_message();
  EXPECT_DOUBLE_EQ(g.D(1000), 3.0);
  EXPECT_EQ(g.I(1001), 2);
  EXPECT_EQ(g.T(1002), "12");
}

TEST(ScriptLevelTest, FatalReportInSubroutineNamesFileAndLine) {
  Game g;
  ASSERT_EQ(g.Start(R"(global int r[3] = 0
label SYSTEM_START
call boom()
quit
sub boom()
  r[0] = r[7]
  return
)"),
            0)
      << g.diagnostics;
  g.Run();
  ASSERT_EQ(g.dialog_codes.size(), 1u);
  EXPECT_EQ(g.dialog_codes[0], kErrIndexOutOfRange);
  EXPECT_EQ(g.reports.last_location_file(), "main.kxs");
  EXPECT_EQ(g.reports.last_location_line(), 6);
}

TEST(ScriptLevelTest, RedimAndMath) {
  Game g;
  ASSERT_EQ(g.Start(R"(global int grid[2][2] = 0
global dec s = 0.0
global int c = 0
label SYSTEM_START
redim grid[3][4] = 7
s = 0.5
math out=s, x=s, sin=1
math out=c, text="abc", crc32=1
quit
)"),
            0)
      << g.diagnostics;
  g.Run();
  EXPECT_TRUE(g.dialog_codes.empty()) << g.reports.last_message();
  EXPECT_EQ(g.machine->variables.Get(1000)->sizes[1], 4);
  EXPECT_EQ(g.I(1000, 11), 7);
  EXPECT_DOUBLE_EQ(g.D(1001), std::sin(0.5));
  EXPECT_EQ(g.I(1002), 891568578);
}

TEST(ScriptLevelTest, RedimJudgesSizesInSixtyFourBits) {
  // Sizes whose low 32 bits alone would pass (1, 0, 1) are judged whole.
  const struct {
    const char* size;
    int code;
  } cases[] = {
      {"4294967297", 101100}, {"4294967296", 101100}, {"-4294967295", 101110},
      {"4000001", 101100},    {"0", 101110},          {"3", 0},
  };
  for (const auto& c : cases) {
    Game g;
    ASSERT_EQ(g.Start(std::string("global int a[2] = 0\nlabel SYSTEM_START\nredim a[") + c.size +
                      "] = 7\nquit\n"),
              0)
        << g.diagnostics;
    g.Run();
    if (c.code == 0) {
      EXPECT_TRUE(g.dialog_codes.empty()) << c.size << ": " << g.reports.last_message();
      EXPECT_EQ(g.machine->variables.Get(1000)->element_count, 3);
      EXPECT_EQ(g.I(1000, 2), 7);
      continue;
    }
    EXPECT_EQ(g.dialog_codes, std::vector<int>{c.code}) << c.size;
    EXPECT_EQ(g.machine->variables.Get(1000)->element_count, 2) << c.size << ": left as it was";
  }
}

TEST(ScriptLevelTest, ProcessOrderArithmeticStopsAtTheEndsOfTheRange) {
  Game g;
  ASSERT_EQ(g.Start(R"(global int o[6] = 0
label SYSTEM_START
process_start path="p", label="P", order=9223372036854775807
process_start path="p", order+=10
process_query out=o[0], path="p", order
process_start path="p", order-=-5
process_query out=o[1], path="p", order
process_start path="p", order*=3
process_query out=o[2], path="p", order
process_start path="p", order=-9223372036854775807 - 1
process_start path="p", order+=-10
process_query out=o[3], path="p", order
process_start path="p", order/=-1
process_query out=o[4], path="p", order
process_start path="p", order=-4611686018427387904
process_start path="p", order*=4
process_query out=o[5], path="p", order
quit
label P
process_end
)"),
            0)
      << g.diagnostics;
  g.Run(1);
  EXPECT_TRUE(g.dialog_codes.empty()) << g.reports.last_message();
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  EXPECT_EQ(g.I(1000, 0), kMax);
  EXPECT_EQ(g.I(1000, 1), kMax);
  EXPECT_EQ(g.I(1000, 2), kMax);
  EXPECT_EQ(g.I(1000, 3), kMin);
  EXPECT_EQ(g.I(1000, 4), kMax) << "the lowest order divided by -1";
  EXPECT_EQ(g.I(1000, 5), 1) << "a product below the range, then at least 1";
}

}  // namespace
}  // namespace talven::test
