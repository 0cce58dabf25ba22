// Argument binding and range classes.
#include <gtest/gtest.h>

#include <cstring>

#include "vm/expression_fixture.h"
#include "vm/vm_game_fixture.h"

namespace talven {
namespace {

using test::GameBuilder;
using test::TestEngine;

// What a capturing handler saw after binding.
struct Capture {
  int result = 0;
  // Indexed by parameter number: 0 means the parameter was not given, otherwise the value is its
  // position in the bound arguments, counted from 1.
  uint8_t given[100] = {};
  int count = 0;
  std::vector<BoundArgument> at;
  // Runs parallel to at: texts[i] is the text of position i.
  std::vector<std::string> texts;
};
// The handlers are plain functions and these tests give them no state, so they pass results to the
// tests through this shared list. The fixture empties it before each test.
std::vector<Capture>& Captures() {
  static std::vector<Capture> c;
  return c;
}

int BindAndCapture(Machine& m, void* /*state*/) {
  Capture c;
  // The result is kept rather than returned: the handler returns 0 even after a failed binding, so
  // tests must look at Capture::result.
  c.result = m.BindArguments();
  std::memcpy(c.given, m.bound.given, sizeof c.given);
  c.count = m.bound.count;
  // Positions count from 1, so the loop includes the count itself. Position 0 is copied too, which
  // keeps the indexes in the capture equal to those in the machine.
  for (int i = 0; i <= m.bound.count; ++i) {
    // Copies are needed because the next command binds into the same positions.
    c.at.push_back(m.bound.at[static_cast<size_t>(i)]);
    c.texts.emplace_back(m.bound.at[static_cast<size_t>(i)].Text());
  }
  Captures().push_back(std::move(c));
  return 0;
}

int CallBindAndCapture(Machine& m, void* /*state*/) {
  Capture c;
  // This is the sole difference from the handler above: the arguments go through the call variant
  // of binding.
  c.result = m.BindCallArguments();
  std::memcpy(c.given, m.bound.given, sizeof c.given);
  c.count = m.bound.count;
  for (int i = 0; i <= m.bound.count; ++i) {
    c.at.push_back(m.bound.at[static_cast<size_t>(i)]);
    c.texts.emplace_back(m.bound.at[static_cast<size_t>(i)].Text());
  }
  Captures().push_back(std::move(c));
  return 0;
}

class BindingTest : public ::testing::Test {
 protected:
  BindingTest() {
    // The list outlives each test, so captures from an earlier test would upset the size checks.
    Captures().clear();
    s = g.AddScript("bind.txt");
    g.AddLabel("SYSTEM_START", s, 0);
    // Command 50: p0 number, p1 text, p2 raw, p3 number (class 8), p4 decimal-as-number.
    g.SetCommand(50, "probe",
                 {{"num", 0, 0}, {"txt", 1, 0}, {"raw", 2, 0}, {"cls8", 0, 8}, {"more", 0, 0}});
  }
  // Call this once, after the test has added its commands: it appends end program as the last
  // command, builds the engine and runs one pass. The handlers are set before the pass so that
  // commands 50 and 29 reach the capturing functions.
  std::unique_ptr<TestEngine> Run() {
    g.Cmd(s, 12, {}, 99);
    auto e = std::make_unique<TestEngine>(g);
    e->machine->SetHandler(50, &BindAndCapture);
    e->machine->SetHandler(29, &CallBindAndCapture);
    EXPECT_EQ(e->Load(), 0);
    e->Pass();
    return e;
  }
  GameBuilder g;
  int s = 0;
};

TEST_F(BindingTest, KindsValuesTextsAndTargets) {
  g.AddVariable({1, 0, 1000, 1, {}, 77, 0.0, {}});
  g.Cmd(s, 50,
        {test::CodeArg(0, test::ExprVar(1000)), test::TextArg(1, "hello"), test::IntArg(2, 123),
         test::IntArg(3, 4294967297LL), test::DecimalArg(4, 2.9)},
        1);
  g.Cmd(s, 50, {test::DecimalArg(0, -2.9)}, 2);
  auto e = Run();
  ASSERT_EQ(Captures().size(), 2u);
  const Capture& c = Captures()[0];
  EXPECT_EQ(c.result, 0);
  EXPECT_EQ(c.count, 5);
  // The arguments are passed in parameter order, so parameter p sits at position p + 1.
  for (int p = 0; p < 5; ++p) EXPECT_EQ(c.given[p], p + 1) << p;
  EXPECT_EQ(c.at[1].value, 77);
  // An argument that is a variable reference binds both its value, 77, and the place it came from,
  // which is what output stores rely on.
  EXPECT_EQ(c.at[1].target.number, 1000);
  EXPECT_EQ(c.at[1].target.element, 0);
  EXPECT_EQ(c.texts[2], "hello");
  EXPECT_EQ(c.at[2].eval_type, 3);
  ASSERT_NE(c.at[3].expression, nullptr);
  EXPECT_EQ(c.at[3].expression[0], 'L') << "kind 2 receives the expression bytes";
  // The raw parameter receives the whole token: one op byte, two length bytes and an eight-byte
  // operand make 11.
  EXPECT_EQ(c.at[3].expression_size, 11u);
  EXPECT_EQ(c.at[3].value, 0) << "kind 2 keeps what the position held";
  // 4294967297 is 2^32 + 1. Its low half is 1, which lies within 1 to 8, and the handler still
  // receives the full value.
  EXPECT_EQ(c.at[4].value, 4294967297LL) << "class 8 compares only the low 32 bits";
  EXPECT_EQ(c.at[5].value, 2);
  // Decimals are truncated toward zero when bound as numbers: 2.9 gives 2 and -2.9 gives -2, not
  // -3.
  EXPECT_EQ(Captures()[1].at[1].value, -2);
  EXPECT_TRUE(e->dialog_codes.empty());
  EXPECT_TRUE(e->run.Quitting());  // reached end program
}

TEST_F(BindingTest, GivenMapIsClearedForEveryCommand) {
  // Parameter 3 is passed before parameter 0, so the map must follow the order of passing:
  // parameter 3 is at position 1 and parameter 0 at position 2.
  g.Cmd(s, 50, {test::IntArg(3, 5), test::IntArg(0, 1)}, 1);
  g.Cmd(s, 50, {test::IntArg(0, 9)}, 2);
  auto e = Run();
  ASSERT_EQ(Captures().size(), 2u);
  EXPECT_EQ(Captures()[0].given[3], 1);
  EXPECT_EQ(Captures()[0].given[0], 2);
  EXPECT_EQ(Captures()[1].given[3], 0) << "not given in the second command";
  EXPECT_EQ(Captures()[1].given[0], 1);
  EXPECT_EQ(Captures()[1].at[1].value, 9);
  // Position 2 keeps its fields from the earlier command; only the given map says it is stale.
  EXPECT_EQ(e->machine->bound.at[2].value, 1);
}

TEST_F(BindingTest, RangeViolationReportsAndStopsTheCommand) {
  g.AddMessage(101000, "%s|%s|%d|%d|%d|%d");
  g.Cmd(s, 50, {test::IntArg(3, 9)}, 1);
  g.Cmd(s, 9, {}, 2);
  auto e = Run();
  ASSERT_EQ(Captures().size(), 1u);
  EXPECT_EQ(Captures()[0].result, -1);
  ASSERT_EQ(e->dialog_codes, std::vector<int>{101000});
  // The fields are the command name, the parameter name, the value 9 as low and high halves (9 and
  // 0), and the class limits 1 and 8.
  EXPECT_NE(e->dialog_messages[0].find("probe|cls8|9|0|1|8"), std::string::npos)
      << e->dialog_messages[0];
  EXPECT_TRUE(e->run.Quitting());
}

TEST_F(BindingTest, CallVariantEvaluatesTheLabelAsText) {
  g.AddLabel("A", s, 0);
  g.AddLabel("B", s, 0);
  g.AddLabel("C", s, 0);
  g.Cmd(s, 29, {test::TextArg(0, "C"), test::IntArg(1, 4)}, 1);
  auto e = Run();
  ASSERT_EQ(Captures().size(), 1u);
  // The argument stays the text "C" and is not replaced by a number, even though the script
  // defines a label of that name.
  EXPECT_EQ(Captures()[0].texts[1], "C");
  EXPECT_EQ(Captures()[0].at[2].value, 4);
}

TEST_F(BindingTest, ParametersTheTableDoesNotListAreStoredOnly) {
  // Command 50 lists parameters 0 to 4. Parameter 7 is unlisted but still has an entry in the
  // given map, whereas 150 is also beyond that map's 100 entries.
  g.Cmd(s, 50, {test::RawArg(7, 0x7FFFFFFF, 3), test::IntArg(150, 3)}, 1);
  auto e = Run();
  ASSERT_EQ(Captures().size(), 1u);
  EXPECT_EQ(Captures()[0].result, 0);
  EXPECT_EQ(Captures()[0].given[7], 1);
  // The huge length is stored as it stands while the expression pointer stays null, so a handler
  // must test the pointer before using the length.
  EXPECT_EQ(Captures()[0].at[1].expression_length, 0x7FFFFFFF);
  EXPECT_EQ(Captures()[0].at[1].expression, nullptr);
  EXPECT_TRUE(e->dialog_codes.empty());
}

TEST_F(BindingTest, ExpressionOutsideTheSectionIsCorruption) {
  // Parameter 0 is listed, so its expression is located and evaluated. A length of 50 runs past
  // the section, which binding reports as a corrupt file, in contrast to the unlisted parameter
  // above.
  g.Cmd(s, 50, {test::RawArg(0, 50, 0)}, 1);
  auto e = Run();
  ASSERT_EQ(Captures().size(), 1u);
  EXPECT_EQ(Captures()[0].result, -1);
  EXPECT_EQ(e->dialog_codes, std::vector<int>{kErrCorruptFile});
}

// --- Output variables ---------------------------------------------------------------------------

// Command 50 stores into its outputs: p0 a number, p4 a text, p3 (never given) a number.
int StoreIntoOutputs(Machine& m, void* /*state*/) {
  Capture c;
  c.result = m.BindArguments();
  // The bitwise operator runs the three stores even when one fails, where || would skip some.
  // Since 0 | -1 is -1, one failure is enough to make the result -1. The language does not fix the
  // order of the three calls, so they must not depend on each other.
  if (c.result == 0) c.result = m.StoreNumber(0, 42) | m.StoreText(4, "abc") | m.StoreNumber(3, 9);
  Captures().push_back(std::move(c));
  return 0;
}
// Command 51 empties its outputs p0 and p4 (noting the text of variable 1002 first).
int EmptyOutputs(Machine& m, void* /*state*/) {
  Capture c;
  // Read before binding and emptying, so this shows what the previous command left in the
  // variable. "?" stands for a null result.
  const std::string* before = m.variables.ReadText(1002, 0);
  c.texts.push_back(before != nullptr ? *before : "?");
  c.result = m.BindArguments();
  // Both outputs are emptied even if the first call fails.
  if (c.result == 0) c.result = m.StoreEmpty(0) | m.StoreEmpty(4);
  Captures().push_back(std::move(c));
  return 0;
}
// Command 52 stores a text into p0.
int StoreTextIntoFirst(Machine& m, void* /*state*/) {
  Capture c;
  c.result = m.BindArguments();
  if (c.result == 0) c.result = m.StoreText(0, "x");
  Captures().push_back(std::move(c));
  return 0;
}

TEST_F(BindingTest, OutputsStoreIntoTheElementTheArgumentNamed) {
  // Five parameters are listed because the handler also empties parameter 4.
  g.SetCommand(51, "empty", {{"a", 0, 0}, {"b", 0, 0}, {"c", 0, 0}, {"d", 0, 0}, {"e", 0, 0}});
  g.SetCommand(52, "text_into", {{"a", 0, 0}});
  // The four elements start at 5, so a store that reached the wrong element would show.
  g.AddVariable({1, 0, 1000, 1, {4}, 5, 0.0, {}});  // integer array
  g.AddVariable({1, 0, 1001, 2, {}, 0, 2.5, {}});   // decimal
  g.AddVariable({1, 0, 1002, 3, {}, 0, 0.0, {}});   // text
  g.AddVariable({1, 0, 1003, 1, {}, 7, 0.0, {}});   // integer
  // Element 2 of the array, and the text.
  g.Cmd(s, 50,
        {test::CodeArg(0, test::Tokens().V(1000).N(2).Close().bytes()),
         test::CodeArg(4, test::ExprVar(1002))},
        1);
  // The decimal and the text emptied, then the integer.
  g.Cmd(s, 51, {test::CodeArg(0, test::ExprVar(1001)), test::CodeArg(4, test::ExprVar(1002))}, 2);
  // Parameter 4 is not passed here, so emptying it has to succeed without changing a variable.
  g.Cmd(s, 51, {test::CodeArg(0, test::ExprVar(1003))}, 3);
  // A text into an integer variable: the store's report, and -1.
  g.Cmd(s, 52, {test::CodeArg(0, test::ExprVar(1003))}, 4);
  // The engine is built here rather than through Run because commands 50 to 52 need other
  // handlers, which must be in place before the pass.
  auto e = std::make_unique<TestEngine>(g);
  e->machine->SetHandler(50, &StoreIntoOutputs);
  e->machine->SetHandler(51, &EmptyOutputs);
  e->machine->SetHandler(52, &StoreTextIntoFirst);
  ASSERT_EQ(e->Load(), 0);
  e->Pass();
  // Four captures mean that the command with the failing store was reached as well; the assertion
  // guards the indexed reads that follow.
  ASSERT_EQ(Captures().size(), 4u);
  EXPECT_EQ(Captures()[0].result, 0) << "a parameter not given stores nothing and succeeds";
  EXPECT_EQ(Captures()[1].result, 0);
  EXPECT_EQ(Captures()[2].result, 0);
  EXPECT_EQ(Captures()[3].result, -1);
  // The first emptying command saw the text stored by the command before it, which proves that the
  // store took effect before it was emptied.
  EXPECT_EQ(Captures()[1].texts[0], "abc");
  VariableStore& v = e->machine->variables;
  EXPECT_EQ(v.ReadInteger(1000, 2), 42);
  EXPECT_EQ(v.ReadInteger(1000, 0), 5) << "only the element the argument named";
  EXPECT_EQ(v.ReadDecimal(1001, 0), 0.0);
  const std::string* text = v.ReadText(1002, 0);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(*text, "");
  // Emptying depends on the variable's type: integers and decimals become 0, texts become "".
  EXPECT_EQ(v.ReadInteger(1003, 0), 0);
  EXPECT_FALSE(e->dialog_codes.empty());
}

// --- Range classes as a table ---------------------------------------------------------------

struct RangeCase {
  int cls;
  int64_t value;
  int expected;  // 0 passes, else the report code
};

TEST(RangeClasses, Table) {
  GameBuilder g;
  const int s = g.AddScript("r.txt");
  g.Cmd(s, 12, {}, 1);
  g.AddLabel("SYSTEM_START", s, 0);
  // The screen size sets the upper limits of classes 25 and 26: 800 allows 0 to 799, and 600
  // allows 0 to 599.
  g.screen_width = 800;
  g.screen_height = 600;
  g.AddMessage(101000, "A %s %s %d %d %d %d");
  g.AddMessage(101010, "B %s %s %d %d %d");
  g.AddMessage(101210, "C %s %s %d %d %d");
  g.AddMessage(101020, "D %s %s %d %d");
  TestEngine e(g);
  ASSERT_EQ(e.Load(), 0);
  Machine& m = *e.machine;
  // Mostly each limit is tried on both sides. The large values show how wide the comparison is:
  // class 8 accepts 4294967297 because its low 32 bits are 1, and refuses 4294967296 because they
  // are 0. Classes 1, 2 and 27 use all 64 bits: -4294967296 counts as negative although its low
  // half is 0. Class 27 also has separate codes for too small and too large.
  const RangeCase cases[] = {
      {0, -99999999999LL, 0},
      {1, 0, 0},
      {1, -1, 101010},
      {1, 4294967296LL, 0},
      {1, -4294967296LL, 101010},
      {2, 1, 0},
      {2, 0, 101010},
      {2, 4294967296LL, 0},
      {3, 0, 0},
      {3, 1, 0},
      {3, 2, 101000},
      {3, -1, 101000},
      {4, 2, 0},
      {4, 3, 101000},
      {5, 3, 0},
      {5, 4, 101000},
      {6, 0, 101000},
      {6, 1, 0},
      {6, 3, 0},
      {6, 4, 101000},
      {7, 4, 0},
      {7, 5, 101000},
      {8, 0, 101000},
      {8, 1, 0},
      {8, 8, 0},
      {8, 9, 101000},
      {8, 4294967297LL, 0},
      {8, 4294967296LL, 101000},
      {9, 15, 0},
      {9, 16, 101000},
      {10, 18, 0},
      {10, 19, 101000},
      {11, 256, 0},
      {11, 257, 101000},
      {12, 0, 101000},
      {12, 256, 0},
      {13, 512, 0},
      {13, 513, 101000},
      {14, 1024, 0},
      {14, 1025, 101000},
      {15, 0, 101000},
      {15, 1024, 0},
      {16, 127, 101000},
      {16, 128, 0},
      {16, 1024, 0},
      {16, 1025, 101000},
      {17, 2048, 0},
      {17, 2049, 101000},
      {18, 0, 101000},
      {18, 2048, 0},
      {19, 8192, 0},
      {19, 8193, 101000},
      {20, 0, 101000},
      {20, 8192, 0},
      {21, 15, 101000},
      {21, 16, 0},
      {21, 8192, 0},
      {22, 127, 101000},
      {22, 128, 0},
      {22, 8193, 101000},
      {23, -1, 0},
      {23, 0xFFFFFF, 0},
      {23, 0x1000000, 101020},
      {23, -2, 101020},
      {24, 0, 0},
      {24, 0xFFFFFF, 0},
      {24, -1, 101030},
      {24, 0x1000000, 101030},
      {25, 0, 0},
      {25, 799, 0},
      {25, 800, 101000},
      {25, -1, 101000},
      {26, 599, 0},
      {26, 600, 101000},
      {27, 0, 0},
      {27, 3, 0},
      {27, -1, 101220},
      {27, 4, 101210},
      {27, 4294967296LL, 101210},
      {27, -4294967296LL, 101220},
  };
  for (const RangeCase& k : cases) {
    // The cases share one engine, so a pass is proved by an unchanged report count rather than by
    // an empty list.
    const int before = e.reports.report_count();
    // The class is passed directly, so command 50 and parameter 3 serve here to name the source in
    // the message.
    const int rc = m.CheckRange(50, 3, k.cls, k.value);
    if (k.expected == 0) {
      EXPECT_EQ(rc, 0) << "class " << k.cls << " value " << k.value;
      EXPECT_EQ(e.reports.report_count(), before) << "class " << k.cls << " value " << k.value;
    } else {
      EXPECT_EQ(rc, -1) << "class " << k.cls << " value " << k.value;
      EXPECT_EQ(e.reports.last_code(), k.expected) << "class " << k.cls << " value " << k.value;
    }
  }
  // The arguments: command name, parameter name, the value as low and high halves, then the
  // class's numbers.
  m.CheckRange(50, 3, 16, 0x100000000LL + 5);
  // The value is 2^32 + 5, so its low half is 5 and its high half 1. The low half lies below class
  // 16's minimum of 128, and both limits follow.
  EXPECT_EQ(e.reports.last_message(), "A cmd50 p3 5 1 128 1024");
  m.CheckRange(50, 3, 2, -3);
  // A negative value has a high half of -1. Class 2 has just a lower limit, so a single number, 1,
  // follows the halves.
  EXPECT_EQ(e.reports.last_message(), "B cmd50 p3 -3 -1 1");
  m.CheckRange(50, 3, 27, 7);
  // 7 exceeds class 27's upper limit, so this message ends with that limit, 3.
  EXPECT_EQ(e.reports.last_message(), "C cmd50 p3 7 0 3");
  m.CheckRange(50, 3, 23, 0x1000000);
  // 0x1000000 is 16777216, one above the largest value class 23 accepts; no limits follow the two
  // halves.
  EXPECT_EQ(e.reports.last_message(), "D cmd50 p3 16777216 0");
}

}  // namespace
}  // namespace talven
