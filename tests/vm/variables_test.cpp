// the variable store and the commands 20, 36, 75, 39, 84, 85.
#include <gtest/gtest.h>

#include "support/byte_builder.h"
#include "vm/script_fixture.h"
#include "vm/system_variables.h"
#include "vm/variable_commands.h"

namespace talven::test {
namespace {

// Command numbers as they stand in a script record. 39 is the assignment under test and 12 is the
// end of the program that Exec appends.
constexpr uint8_t kAssign = 39;
constexpr uint8_t kEnd = 12;

// Builds one assignment record. Parameter 0 is the target and also carries the operator in its own
// record, while parameter 1 is the value. The type arguments select how each expression is
// evaluated: 1 for integer, 2 for decimal, 3 for text. Tests on decimal or text values must
// therefore pass value_type explicitly, since the default is integer.
CommandRecord Assign(Tokens target, Tokens value, uint8_t op = 0, uint8_t value_type = 1,
                     uint8_t target_type = 1) {
  return {kAssign,
          {Arg(0, std::move(target), target_type, op), Arg(1, std::move(value), value_type)}};
}
CommandRecord End() {
  return {kEnd, {}};
}

struct Rig : ScriptRig {
  // The handlers are installed once per rig, before a test loads its script.
  Rig() { InstallVariableCommands(*machine); }
  // Runs the commands followed by `end program`; returns the report count.
  int Exec(std::vector<CommandRecord> commands) {
    commands.push_back(End());
    Load(commands);
    Run(3);
    return reports.report_count();
  }
};

TEST(VariableStoreTest, CreateLimits) {
  ExpressionRig rig;
  // 2000 * 2001 is 4,002,000 elements, just over the limit of 4,000,000. The limit itself is what
  // appears in the report's argument.
  const int32_t big[] = {2000, 2001};
  EXPECT_EQ(rig.store.Create(1000, VarType::kInteger, 2, big, 0, 0, {}), -1);
  EXPECT_EQ(rig.reporter.last(), kErrTooManyElements);
  EXPECT_EQ(rig.reporter.arguments.back(), "4000000;");
  // One zero dimension makes the product 0, which has its own error code and is not treated as a
  // scalar.
  const int32_t zero[] = {3, 0};
  EXPECT_EQ(rig.store.Create(1000, VarType::kInteger, 2, zero, 0, 0, {}), -1);
  EXPECT_EQ(rig.reporter.last(), kErrZeroElements);
  // 2000 * 2000 hits the limit exactly and must succeed, so the bound is inclusive. Index 3999999
  // is the last element, and reading 5 there shows that the initial value reached the end.
  const int32_t exact[] = {2000, 2000};
  EXPECT_EQ(rig.store.Create(1000, VarType::kInteger, 2, exact, 5, 0, {}), 0);
  EXPECT_EQ(rig.store.Get(1000)->element_count, 4000000);
  EXPECT_EQ(rig.store.ReadInteger(1000, 3999999), 5);
}

TEST(VariableStoreTest, StoresIgnoreOutsideAndCheckTypes) {
  ExpressionRig rig;
  rig.Int(1000, {10});
  rig.Dec(1001);
  rig.Text(1002);
  // Index 10 is one past the end and -1 is before the start. Both stores return 0, the same as
  // success, so a caller can't tell from the result that nothing was written.
  EXPECT_EQ(rig.store.StoreNumber(1000, 10, 5), 0);
  EXPECT_EQ(rig.store.StoreNumber(1000, -1, 5), 0);
  EXPECT_TRUE(rig.reporter.codes.empty());
  // Storing a decimal in an integer variable drops the fraction toward zero: -2.7 becomes -2,
  // where rounding down would give -3.
  rig.store.StoreDecimal(1000, 2, -2.7);
  EXPECT_EQ(rig.store.ReadInteger(1000, 2), -2);
  rig.store.StoreNumber(1001, 0, 3);
  EXPECT_DOUBLE_EQ(rig.store.ReadDecimal(1001, 0), 3.0);
  // Numbers convert between integer and decimal, but not to or from text. Unlike an index out of
  // range, a type mismatch returns -1 and is reported.
  EXPECT_EQ(rig.store.StoreNumber(1002, 0, 1), -1);
  EXPECT_EQ(rig.reporter.last(), kErrWrongVariableType);
  EXPECT_EQ(rig.store.StoreText(1000, 0, "x"), -1);
  EXPECT_EQ(rig.reporter.last(), kErrWrongVariableType);
  // ReadText gives null both for a variable that isn't text and for an index past the end of an
  // ordinary text variable, so callers have to check the pointer.
  EXPECT_EQ(rig.store.ReadText(1000, 0), nullptr);
  EXPECT_EQ(rig.store.ReadText(1002, 1), nullptr);
  // System variables: read-only ones refuse writes, writable ones accept them.
  EXPECT_EQ(rig.store.StoreNumber(2, 0, 1), -1);
  EXPECT_EQ(rig.reporter.last(), kErrReadOnlySystemVariable);
}

// The short text has to be copied into the existing buffer. Replacing the string object with a new
// one would bring its capacity down from at least 300 and fail the last check.
TEST(VariableStoreTest, TextBufferGrowsAndNeverShrinks) {
  ExpressionRig rig;
  rig.Text(1000);
  rig.store.StoreText(1000, 0, std::string(300, 'a'));
  const size_t capacity = rig.store.Get(1000)->texts[0].capacity();
  rig.store.StoreText(1000, 0, "b");
  EXPECT_EQ(rig.store.Get(1000)->texts[0], "b");
  EXPECT_GE(rig.store.Get(1000)->texts[0].capacity(), capacity);
}

TEST(VariableStoreTest, ResizeOneDimensionalText) {
  ExpressionRig rig;
  rig.Text(1000, {3});
  // Fills the elements with "a", "b" and "c", so that a moved or lost element shows up by its
  // letter.
  for (int k = 0; k < 3; ++k)
    rig.store.StoreText(1000, k, std::string(1, static_cast<char>('a' + k)));
  rig.store.ResizeOneDimensional(1000, 5);
  // The pointer is taken after the first resize and used again after the second, so resizing must
  // change the Variable in place and not replace it.
  const Variable* v = rig.store.Get(1000);
  EXPECT_EQ(v->element_count, 5);
  EXPECT_EQ(v->sizes[0], 5);
  EXPECT_EQ(v->texts[2], "c");
  EXPECT_EQ(v->texts[4], "");
  // Shrinking from 5 to 2 cuts off the tail and keeps the elements in front, so "b" is still at
  // index 1.
  rig.store.ResizeOneDimensional(1000, 2);
  EXPECT_EQ(v->texts.size(), 2u);
  EXPECT_EQ(v->texts[1], "b");
}

// The large system text arrays are created without elements; every path that reads or changes
// them sees empty texts, and writing one creates the elements.
TEST(VariableStoreTest, LargeSystemTextArraysStartEmptyWithoutStorage) {
  // Answers for element 7 only. Returning false for the others makes the store fall back to its
  // own value for the element, which is empty while nothing has been built.
  struct Source : SystemVariableSource {
    bool GetText(int, int64_t element, std::string* value) override {
      if (element != 7) return false;
      *value = "seven";
      return true;
    }
  } source;
  ExpressionRig rig;
  rig.Text(105, {65536});
  // Only the large array puts off its storage. Three elements are built at creation, although the
  // fill text is empty here as well.
  rig.Text(106, {3}, "");
  const Variable* v = rig.store.Get(105);
  EXPECT_EQ(v->element_count, 65536);
  EXPECT_TRUE(v->texts.empty()) << "no element built at creation";
  EXPECT_EQ(rig.store.Get(106)->texts.size(), 3u) << "small system arrays are built as before";
  ASSERT_NE(rig.store.ReadText(105, 65535), nullptr);
  EXPECT_EQ(*rig.store.ReadText(105, 65535), "");
  // Index 65536 is one past the end, yet this read gives an empty text and not null, unlike the
  // ordinary text variable in StoresIgnoreOutsideAndCheckTypes.
  EXPECT_EQ(*rig.store.ReadText(105, 65536), "");
  rig.store.RegisterSystemSource(105, 105, &source);
  EXPECT_EQ(*rig.store.ReadText(105, 7), "seven");
  EXPECT_EQ(*rig.store.ReadText(105, 8), "");
  // None of the reads so far, including the one the source answered, may have built the elements.
  EXPECT_TRUE(v->texts.empty());
  // Element reads through the expression machine.
  EXPECT_EQ(rig.EvalText(Tokens().V(105).N(7).Close()), "seven");
  // Appending "x" to element 9 gives just "x", which shows that the empty element also works as an
  // operand.
  EXPECT_EQ(rig.EvalText(Tokens().V(105).N(9).Close().Str("x").Op('+')), "x");
  // Resizing builds the elements it keeps.
  rig.store.ResizeOneDimensional(105, 10);
  EXPECT_EQ(v->texts.size(), 10u);
  EXPECT_EQ(*rig.store.ReadText(105, 9), "");
  // Recreated with a fill value: built at once.
  rig.Text(105, {2000}, "f");
  // The old pointer is still used after the variable was created again, so Create must reuse the
  // same Variable object. A fill value can't be represented by missing elements, which is why all
  // 2000 exist at once.
  EXPECT_EQ(v->texts.size(), 2000u);
  EXPECT_EQ(*rig.store.ReadText(105, 1999), "f");
}

TEST(VariableStoreTest, DefinitionsFromKxv) {
  ExpressionRig rig;
  ByteBuilder b;
  const Tokens init = Tokens().Str("hello");
  // The record holds a scope byte, the script number, the variable number, the type, the dimension
  // count and one 32-bit size per dimension, then the initial value. For text that value is
  // expression code with a 16-bit length in front, not plain characters.
  b.U8(1)
      .U16(0)
      .U16(1000)
      .U8(3)
      .U8(1)
      .I32(2)
      .U16(static_cast<uint16_t>(init.size()))
      .Bytes(init.bytes());
  // A decimal scalar has a dimension count of 0, so no sizes follow and the eight bytes of the
  // initial value come next.
  b.U8(1).U16(0).U16(1001).U8(2).U8(0).F64(2.5);
  ByteReader r(b.bytes().data(), b.size());
  VariableDefinition d;
  ASSERT_TRUE(ReadVariableDefinition(r, &d));
  EXPECT_EQ(rig.store.CreateVariable(d), 0);
  // The same reader continues where the first record ended, so a wrong length in the first would
  // spoil this one. The definition object is reused too, and must not keep the text record's
  // dimension.
  ASSERT_TRUE(ReadVariableDefinition(r, &d));
  EXPECT_EQ(rig.store.CreateVariable(d), 0);
  EXPECT_EQ(*rig.store.ReadText(1000, 1), "hello");
  EXPECT_DOUBLE_EQ(rig.store.ReadDecimal(1001, 0), 2.5);
  // The fields up to the dimension count take 7 bytes, so 9 bytes end in the middle of the 32-bit
  // size. The reader must report this as a failure.
  ByteReader truncated(b.bytes().data(), 9);
  EXPECT_FALSE(ReadVariableDefinition(truncated, &d));
}

TEST(SystemVariablesTest, EngineValues) {
  ExpressionRig rig;
  TimerState timers;
  EngineSystemVariables sys(rig.run_state, timers);
  uint32_t now = 5000;
  test::CounterClock clock(now);
  sys.SetMillisecondClock(&clock);
  struct FixedDate final : DateTimeSource {
    LocalDateTime Now() override {
      LocalDateTime d;
      // Each of the eight fields gets its own value, 2000 to 2007, so a result shows which field
      // was read.
      for (int k = 0; k < 8; ++k) d.fields[k] = 2000 + k;
      return d;
    }
  } date;
  sys.SetDateTimeSource(&date);
  sys.CaptureStartTime();
  sys.SetCommandLine({"talven", "-a", "b"});
  sys.Install(rig.store);
  // Set after Install, yet variable 87 reads 77 below. The value is fetched when the expression is
  // evaluated and isn't copied at installation.
  rig.run_state.frame_counter = 77;
  EXPECT_EQ(rig.EvalInt(Tokens().V(0).N(6).Close()), 2006);
  // Element 9 lies past the eight date fields and gives 2001, the value of field 1.
  EXPECT_EQ(rig.EvalInt(Tokens().V(0).N(9).Close()), 2001);
  EXPECT_EQ(rig.EvalInt(Tokens().V(1).N(0).Close()), 5000);
  EXPECT_DOUBLE_EQ(rig.EvalDec(Tokens().H(10)), 3.141592653589793);
  // The count leaves out the program name: three entries give 2. Element 1 of variable 12 is then
  // the first real argument, and an element past the last one is empty.
  EXPECT_EQ(rig.EvalInt(Tokens().H(13)), 2);
  EXPECT_EQ(rig.EvalText(Tokens().V(12).N(1).Close()), "-a");
  EXPECT_EQ(rig.EvalText(Tokens().V(12).N(5).Close().Str("|").Op('+')), "|");
  EXPECT_EQ(rig.EvalInt(Tokens().H(49)), 999);
  EXPECT_EQ(rig.EvalInt(Tokens().H(86)), 473);
  EXPECT_EQ(rig.EvalInt(Tokens().H(87)), 77);
  EXPECT_EQ(rig.EvalText(Tokens().V(105).N(65).Close()), "A");
  // A code above one byte becomes two bytes with the high byte first, so 0x82A0 gives 82 A0. Code
  // 0 gives an empty text, not a text holding a zero byte.
  EXPECT_EQ(rig.EvalText(Tokens().V(105).N(0x82A0).Close()), "\x82\xA0");
  EXPECT_EQ(rig.EvalText(Tokens().V(105).N(0).Close().Str("|").Op('+')), "|");
  // Timer 2 off for 500 ms runs 500 ms behind timer 1.
  timers.Switch(rig.run_state, 1, false, now);
  // Timer index 1 in Switch is element 2 of variable 1. It misses the 500 ms between the two
  // calls, and the 100 ms after them count for both timers, so the difference stays 500.
  now += 500;
  timers.Switch(rig.run_state, 1, true, now);
  now += 100;
  EXPECT_EQ(rig.EvalInt(Tokens().V(1).N(1).Close()) - rig.EvalInt(Tokens().V(1).N(2).Close()), 500);
  // Writable number kept by the engine source.
  EXPECT_EQ(rig.store.StoreNumber(97, 0, 1), 0);
  EXPECT_EQ(rig.EvalInt(Tokens().H(97)), 1);
  EXPECT_TRUE(rig.reporter.codes.empty());
}

// One row of the operator table: the variable starts at start, op is applied with value, and it
// must end at expected.
struct AssignCase {
  const char* name;
  uint8_t op;
  int64_t start;
  int64_t value;
  int64_t expected;
};

TEST(AssignmentTest, IntegerOperators) {
  // Division and remainder by zero leave the target as it was and report nothing, since Exec must
  // return 0 for every row. The remainder takes the sign of the left side, so -7 and 2 give -1 and
  // not 1.
  const AssignCase cases[] = {
      {"assign", 0, 5, 9, 9}, {"add", 1, 5, 9, 14},   {"sub", 2, 5, 9, -4},
      {"mul", 3, 5, 9, 45},   {"div", 4, 45, 9, 5},   {"div0", 4, 45, 0, 45},
      {"rem", 5, 47, 9, 2},   {"rem0", 5, 47, 0, 47}, {"and", 6, 12, 10, 8},
      {"or", 7, 12, 10, 14},  {"xor", 8, 12, 10, 6},  {"neg rem", 5, -7, 2, -1},
  };
  for (const auto& c : cases) {
    // A fresh rig per row keeps the result of one operator from becoming the start value of the
    // next.
    Rig rig;
    rig.Int(1000, {}, c.start);
    EXPECT_EQ(rig.Exec({Assign(Tokens().H(1000), Tokens().N(c.value), c.op)}), 0) << c.name;
    EXPECT_EQ(rig.I(1000), c.expected) << c.name;
  }
}

TEST(AssignmentTest, DecimalOperators) {
  // Remainder and the bit operators work on truncated operands: 7.9 and 3.1 become 7 and 3, which
  // leaves 1, and 5.7 and 3.2 become 5 and 3, which give 1, 7 and 6. A divisor of 0.5 truncates to
  // 0, so the target keeps 7.9 with its fraction.
  struct C {
    uint8_t op;
    double start, value, expected;
  } const cases[] = {{0, 1, 2.5, 2.5}, {1, 1, 2.5, 3.5}, {2, 1, 2.5, -1.5}, {3, 2, 2.5, 5.0},
                     {4, 5, 2, 2.5},   {4, 5, 0, 5},     {5, 7.9, 3.1, 1},  {5, 7.9, 0.5, 7.9},
                     {6, 5.7, 3.2, 1}, {7, 5.7, 3.2, 7}, {8, 5.7, 3.2, 6.0}};
  for (const auto& c : cases) {
    Rig rig;
    rig.Dec(1000, {}, c.start);
    rig.Exec({Assign(Tokens().H(1000), Tokens().F(c.value), c.op, 2)});
    EXPECT_DOUBLE_EQ(rig.D(1000), c.expected) << int(c.op);
  }
  Rig rig;  // the value is computed in decimal arithmetic even for an integer expression
  rig.Dec(1000);
  // The value is marked as integer, but the decimal target decides the arithmetic. Integer
  // division would store 3.
  rig.Exec({Assign(Tokens().H(1000), Tokens().N(7).N(2).Op('/'), 0, 1)});
  EXPECT_DOUBLE_EQ(rig.D(1000), 3.5);
}

TEST(AssignmentTest, OutOfRangeTargetChangesNothingAndReportsNothing) {
  Rig rig;
  rig.Int(1000, {10}, 1);
  rig.Int(1001, {3, 4}, 1);
  // Each subscript is checked by itself. With rows of 4, subscripts 1 and -1 would add up to
  // element 3, which is inside the array, so a check of the combined index alone would let the
  // write through. The last command uses the highest valid index and shows that the script carried
  // on after the three ignored writes.
  EXPECT_EQ(rig.Exec({Assign(Tokens().V(1000).N(10).Close(), Tokens().N(5)),
                      Assign(Tokens().V(1000).N(-1).Close(), Tokens().N(5)),
                      Assign(Tokens().V(1001).N(1).N(-1).Close(), Tokens().N(5)),
                      Assign(Tokens().V(1000).N(9).Close(), Tokens().N(5))}),
            0);
  for (int k = 0; k < 9; ++k) EXPECT_EQ(rig.I(1000, k), 1);
  EXPECT_EQ(rig.I(1000, 9), 5);
  for (int k = 0; k < 12; ++k) EXPECT_EQ(rig.I(1001, k), 1);
}

TEST(AssignmentTest, TextAssignAndAppend) {
  Rig rig;
  rig.Text(1000, {}, "ab");
  // The second command appends a variable to itself. Its value has to be complete before the
  // target changes: "abcd" twice is "abcdabcd", and appended to "abcd" that makes 12 characters.
  EXPECT_EQ(rig.Exec({Assign(Tokens().H(1000), Tokens().Str("cd"), 1, 3),
                      Assign(Tokens().H(1000), Tokens().H(1000).H(1000).Op('+'), 1, 3)}),
            0);
  EXPECT_EQ(rig.T(1000), "abcdabcdabcd");
  // Results past 4096 bytes are built in the element (no 4096-byte work buffer).
  Rig big;
  big.Text(1000, {}, std::string(4000, 'x'));
  EXPECT_EQ(big.Exec({Assign(Tokens().H(1000), Tokens().Str(std::string(3000, 'y')), 1, 3)}), 0);
  EXPECT_EQ(big.T(1000).size(), 7000u);
  // Other operators on a text variable: 101140.
  Rig bad;
  bad.Text(1000);
  bad.Exec({Assign(Tokens().H(1000), Tokens().Str("x"), 2, 3)});
  EXPECT_EQ(bad.reports.last_code(), kErrWrongVariableType);
  // Type none: 101140.
  Rig none;
  // Variable 1500 is never created, so it has no type. Assigning to it is an error and doesn't
  // create it.
  none.Exec({Assign(Tokens().H(1500), Tokens().N(1))});
  EXPECT_EQ(none.reports.last_code(), kErrWrongVariableType);
}

TEST(AssignmentTest, SystemVariables) {
  Rig rig;
  TimerState timers;
  EngineSystemVariables sys(rig.run, timers);
  sys.Install(rig.machine->variables);
  EXPECT_EQ(rig.Exec({Assign(Tokens().H(95), Tokens().N(3), 1),
                      Assign(Tokens().H(100), Tokens().Str("msg"), 0, 3)}),
            0);
  EXPECT_EQ(rig.I(95), 3);  // the operator does not apply
  EXPECT_EQ(rig.T(100), "msg");
  Rig ro;
  // No EngineSystemVariables object is installed for this rig in the test, and the write to 86 is
  // refused all the same.
  ro.Exec({Assign(Tokens().H(86), Tokens().N(3))});
  EXPECT_EQ(ro.reports.last_code(), kErrReadOnlySystemVariable);
}

TEST(DeclarationTest, ShapesFromElementReference) {
  Rig rig;
  // The first argument names a variable that doesn't exist yet, so it is marked raw for the
  // command to take apart itself. Its subscripts are sizes here, not an element to read.
  rig.SetKind(36, 0, ParamKind::kRaw);
  rig.SetKind(20, 0, ParamKind::kRaw);
  rig.SetKind(75, 0, ParamKind::kRaw);
  rig.SetKind(75, 1, ParamKind::kText);
  // Command 36 declares integers, 20 decimals and 75 texts. The sizes 3 and 4 make 12 elements, so
  // index 11 is the last one and must hold the initial value 7. A reference without subscripts, as
  // for 1001, declares a single element.
  EXPECT_EQ(rig.Exec({{36, {Arg(0, Tokens().V(1000).N(3).N(4).Close()), Arg(1, Tokens().N(7))}},
                      {20, {Arg(0, Tokens().H(1001)), Arg(1, Tokens().F(1.25), 2)}},
                      {75, {Arg(0, Tokens().V(1002).N(2).Close()), Arg(1, Tokens().Str("t"), 3)}}}),
            0);
  const Variable* a = rig.machine->variables.Get(1000);
  EXPECT_EQ(a->type, VarType::kInteger);
  EXPECT_EQ(a->dimension_count, 2);
  EXPECT_EQ(a->sizes[1], 4);
  EXPECT_EQ(rig.I(1000, 11), 7);
  EXPECT_DOUBLE_EQ(rig.D(1001), 1.25);
  EXPECT_EQ(rig.T(1002, 1), "t");
  Rig zero;
  zero.SetKind(36, 0, ParamKind::kRaw);
  // A size of 0 is refused here as in Create. The initial value is left out.
  zero.Exec({{36, {Arg(0, Tokens().V(1000).N(0).Close())}}});
  EXPECT_EQ(zero.reports.last_code(), kErrZeroElements);
}

// Puts the variable being worked on in front as parameter 0. The records in more select the
// operation and its settings by parameter number.
CommandRecord Op84(Tokens source, std::vector<ArgRecord> more) {
  more.insert(more.begin(), Arg(0, std::move(source)));
  return {84, std::move(more)};
}

TEST(TextArrayTest, InsertDeleteResize) {
  Rig rig;
  rig.Int(1000, {3});
  rig.Int(1001, {3});
  for (int k = 0; k < 3; ++k) {
    rig.machine->variables.StoreNumber(1000, k, k + 1);
    rig.machine->variables.StoreNumber(1001, k, k + 1);
  }
  // Neither operation changes the array size. Inserting at 0 turns 1, 2, 3 into 0, 1, 2 and pushes
  // the last value out, while deleting at 0 turns it into 2, 3, 0 with a zero moving in at the
  // end.
  EXPECT_EQ(rig.Exec({Op84(Tokens().V(1000).N(0).Close(), {Arg(14, Tokens().N(0))}),
                      Op84(Tokens().V(1001).N(0).Close(), {Arg(15, Tokens().N(0))})}),
            0);
  EXPECT_EQ(rig.I(1000, 0), 0);
  EXPECT_EQ(rig.I(1000, 1), 1);
  EXPECT_EQ(rig.I(1000, 2), 2);
  EXPECT_EQ(rig.I(1001, 0), 2);
  EXPECT_EQ(rig.I(1001, 1), 3);
  EXPECT_EQ(rig.I(1001, 2), 0);
  Rig r2;
  r2.Int(1000, {3}, 4);
  r2.Exec({Op84(Tokens().V(1000).N(0).Close(), {Arg(13, Tokens().N(2), 1, 1)})});  // size += 2
  EXPECT_EQ(r2.machine->variables.Get(1000)->element_count, 5);
  // Elements added by a resize start at 0, not at the value 4 the array was created with. Those
  // already there keep theirs.
  EXPECT_EQ(r2.I(1000, 4), 0);
  EXPECT_EQ(r2.I(1000, 2), 4);
}

TEST(TextArrayTest, ArrayErrorsShowMessageBoxes) {
  // The first rows use a 2 by 2 array, which each of the three operations refuses. The rest use
  // one dimension with a bad size or position.
  struct C {
    uint8_t param;
    int64_t value;
    std::vector<int32_t> dims;
    const char* message;
  } const cases[] = {
      {13, 2, {2, 2}, kMsgResizeNotOneDimensional}, {14, 0, {2, 2}, kMsgInsertNotOneDimensional},
      {15, 0, {2, 2}, kMsgDeleteNotOneDimensional}, {13, 0, {3}, kMsgBadArraySize},
      {14, -1, {3}, kMsgBadInsertPosition},         {15, -1, {3}, kMsgBadDeletePosition},
  };
  for (const auto& c : cases) {
    Rig rig;
    rig.Int(1000, c.dims, 1);
    rig.Load(
        {Op84(Tokens().V(1000).N(0).N(0).Close(), {Arg(c.param, Tokens().N(c.value))}), End()});
    // The reference must have as many subscripts as the array has dimensions, so the
    // one-dimensional cases load a script with a single subscript in place of the one above.
    if (c.dims.size() == 1) {
      rig.Load({Op84(Tokens().V(1000).N(0).Close(), {Arg(c.param, Tokens().N(c.value))}), End()});
    }
    rig.Run(1);
    // This has to be an ASSERT, because the next line reads the first box and would go out of
    // bounds if there were none.
    ASSERT_EQ(rig.boxes.size(), 1u) << c.message;
    EXPECT_EQ(rig.boxes[0], std::string("|") + c.message);
    EXPECT_EQ(rig.reports.report_count(), 0);
    EXPECT_FALSE(rig.run.Quitting());  // the command stopped, not the program
    EXPECT_EQ(rig.machine->last_result(), -1);
  }
}

TEST(TextArrayTest, TextOperations) {
  Rig rig;
  for (int k = 0; k < 3; ++k) rig.SetKind(84, k, ParamKind::kText);
  // The literal is split because a hex escape takes in every hex digit that follows. Without the
  // break, "a" would become part of the last escape.
  rig.Text(1000, {},
           "\x82\xa0\x82\xa2"
           "a");  // two double-byte characters and "a"
  rig.Text(1001);
  // The second byte of the double-byte letter, 0x76, is also the code of an ASCII "v".
  // Upper-casing byte by byte would turn it into 0x56 and change the character.
  rig.Text(1002, {},
           "Hello, \x82\x76"
           "orld");
  rig.Text(1003);
  rig.Text(1004, {}, "abcdef");
  rig.Int(1005);
  rig.Text(1006, {}, "-123");
  rig.Dec(1007, {}, 2.5);
  rig.Text(1008);
  // Positions and counts are in characters: two characters from position 1 are the three bytes 82
  // A2 61. The third command names no output variable and so changes its source, where removing 3
  // characters at position 1 of "abcdef" leaves "aef". With parameter 6 the types of the two
  // variables decide the direction of the conversion.
  EXPECT_EQ(rig.Exec({
                Op84(Tokens().H(1000), {Arg(1, Tokens().H(1001)), Arg(3, Tokens().N(1)),
                                        Arg(4, Tokens().N(1)), Arg(5, Tokens().N(2))}),
                Op84(Tokens().H(1002), {Arg(1, Tokens().H(1003)), Arg(8, Tokens().N(1))}),
                Op84(Tokens().H(1004),
                     {Arg(2, Tokens().N(1)), Arg(4, Tokens().N(1)), Arg(5, Tokens().N(3))}),
                Op84(Tokens().H(1006), {Arg(1, Tokens().H(1005)), Arg(6, Tokens().N(1))}),
                Op84(Tokens().H(1007), {Arg(1, Tokens().H(1008)), Arg(6, Tokens().N(1))}),
            }),
            0);
  EXPECT_EQ(rig.T(1001),
            "\x82\xa2"
            "a");
  EXPECT_EQ(rig.T(1003),
            "HELLO, \x82\x76"
            "ORLD");  // double-byte letters untouched
  EXPECT_EQ(rig.T(1004), "aef");
  EXPECT_EQ(rig.I(1005), -123);
  EXPECT_EQ(rig.T(1008), "2.500000");
  Rig bad;
  bad.Text(1000, {}, "ab");
  // Position 3 lies beyond the two characters of the text.
  bad.Exec({Op84(Tokens().H(1000),
                 {Arg(3, Tokens().N(1)), Arg(4, Tokens().N(3)), Arg(5, Tokens().N(1))})});
  EXPECT_EQ(bad.reports.last_code(), 120010);
  Rig bad2;
  bad2.Text(1000, {}, "ab");
  // Position 1 is valid, but two characters from there would reach 3 in a text of length 2. The
  // range is refused and not shortened to fit.
  bad2.Exec({Op84(Tokens().H(1000),
                  {Arg(2, Tokens().N(1)), Arg(4, Tokens().N(1)), Arg(5, Tokens().N(2))})});
  EXPECT_EQ(bad2.reports.last_code(), 120120);
  Rig bad3;
  bad3.Int(1000);
  bad3.Int(1001);
  // Conversion needs one text and one number, so two integers are rejected.
  bad3.Exec({Op84(Tokens().H(1000), {Arg(1, Tokens().H(1001)), Arg(6, Tokens().N(1))})});
  EXPECT_EQ(bad3.reports.last_code(), kErrVariableTypesUnsuitable);
}

TEST(TextArrayTest, WidthAndCaseConversions) {
  EXPECT_EQ(SjisToFullWidth("A1 z"), "\x82\x60\x82\x50\x81\x40\x82\x9a");
  // A half-width kana and the voicing mark after it join into one full-width character, so four
  // characters become two. The reverse splits them again, and a kanji, having no half-width form,
  // passes through unchanged.
  EXPECT_EQ(SjisToFullWidth("\xb6\xde\xca\xdf"), "\x83\x4b\x83\x70");  // ｶﾞﾊﾟ -> ガパ
  EXPECT_EQ(SjisToHalfWidth("\x82\x60\x83\x4b\x88\x9f"), "A\xb6\xde\x88\x9f");
  // The flag decides whether double-byte letters are converted too. Single-byte letters change
  // either way.
  EXPECT_EQ(SjisUpper("a\x82\x81", true), "A\x82\x60");
  EXPECT_EQ(SjisUpper("a\x82\x81", false), "A\x82\x81");
  EXPECT_EQ(SjisLower("A\x82\x60\x84\x40", true), "a\x82\x81\x84\x70");
  EXPECT_EQ(SjisCharCount("\x82\xa0\x5c"
                          "a"),
            3u);
  // 0x5C is a backslash when it stands alone, as in the check above, but after the lead byte 0x95
  // it is the second half of a character and must not be counted.
  EXPECT_EQ(SjisCharCount("\x95\x5c"), 1u);
}

TEST(VariableInfoTest, Queries) {
  Rig rig;
  rig.Int(1000, {3, 5});
  rig.Text(1001, {4}, "x");
  rig.machine->variables.StoreText(1001, 2,
                                   "\x82\xa0"
                                   "b");
  rig.Int(1002, {4});
  rig.machine->variables.StoreNumber(1002, 3, 9);
  rig.Int(1100, {10});
  rig.SetKind(85, 17, ParamKind::kText);
  // Builds a query that asks about one variable and writes the answer to element out of variable
  // 1100. Each query gets its own element, so one script can run them all before anything is
  // checked.
  const auto q = [](Tokens asked, int out, uint8_t param, std::vector<ArgRecord> more = {}) {
    std::vector<ArgRecord> args{Arg(0, std::move(asked)), Arg(1, Tokens().V(1100).N(out).Close()),
                                Arg(param, Tokens().N(1))};
    for (auto& a : more) args.push_back(std::move(a));
    return CommandRecord{85, std::move(args)};
  };
  // Variable 1000 is 3 by 5, so parameter 4 gives 2 dimensions and parameter 6 the second size, 5.
  // Parameter 14 searches for a value and answers with its index, or -1 if it isn't found. The
  // text search starts at element 1 through parameter 18. Every element but one holds "x", so the
  // answer 1 and not 0 shows that the start was respected.
  EXPECT_EQ(
      rig.Exec({q(Tokens().V(1000).N(0).N(0).Close(), 0, 2),
                q(Tokens().V(1000).N(0).N(0).Close(), 1, 4),
                q(Tokens().V(1000).N(0).N(0).Close(), 2, 6),
                q(Tokens().V(1001).N(2).Close(), 3, 13), q(Tokens().V(1001).N(2).Close(), 4, 3),
                q(Tokens().V(1002).N(0).Close(), 5, 14, {Arg(15, Tokens().N(9))}),
                q(Tokens().V(1002).N(0).Close(), 6, 14, {Arg(15, Tokens().N(7))}),
                q(Tokens().V(1001).N(0).Close(), 7, 14,
                  {Arg(17, Tokens().Str("x"), 3), Arg(18, Tokens().N(1))})}),
      0);
  EXPECT_EQ(rig.I(1100, 0), 1);
  EXPECT_EQ(rig.I(1100, 1), 2);
  EXPECT_EQ(rig.I(1100, 2), 5);
  EXPECT_EQ(rig.I(1100, 3), 2);
  EXPECT_EQ(rig.I(1100, 4), 2);
  EXPECT_EQ(rig.I(1100, 5), 3);
  EXPECT_EQ(rig.I(1100, 6), -1);
  EXPECT_EQ(rig.I(1100, 7), 1);
  Rig empty;
  empty.Text(1001, {}, "");
  empty.Int(1100, {10});
  // Parameter 3 needs a text with content, and an empty one is reported as an error.
  empty.Exec({q(Tokens().H(1001), 0, 3)});
  EXPECT_EQ(empty.reports.last_code(), 101450);
}

TEST(TextArrayTest, OperationsOnAPendingSystemArrayBuildIt) {
  Rig rig;
  rig.Text(14, {65536});
  rig.Int(1000, {1}, 0);
  rig.SetKind(85, 17, ParamKind::kText);
  // Insert at 0, then search for the empty text from element 3.
  EXPECT_EQ(
      rig.Exec({Op84(Tokens().V(14).N(0).Close(), {Arg(14, Tokens().N(0))}),
                {85,
                 {Arg(0, Tokens().V(14).N(0).Close()), Arg(1, Tokens().V(1000).N(0).Close()),
                  Arg(14, Tokens().N(1)), Arg(17, Tokens().Str("")), Arg(18, Tokens().N(3))}}}),
      0);
  // The operations need real elements to work on, so all 65536 exist afterwards, not only those
  // that were touched.
  EXPECT_EQ(rig.machine->variables.Get(14)->texts.size(), 65536u);
  EXPECT_EQ(rig.I(1000), 3);
}

}  // namespace
}  // namespace talven::test
