// math-function (46) and depth-position (47).
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "system/calculation_commands.h"
#include "vm/script_fixture.h"
#include "vm/variable_commands.h"

namespace talven::test {
namespace {

// Drives commands 46 and 47 through a script machine: a test loads a tiny script holding the
// command under test, runs it and reads the result back from a script variable. The rig installs
// the commands with their shared calculation state and declares the result variables 1000 and
// 1001. Command 46 tests mostly go through Math, and command 47 tests store array elements that
// the command reads and then extends with its results. Some helpers are also checked directly,
// without a script.
struct Rig : ScriptRig {
  CalculationState calc;
  Rig() {
    InstallCalculationCommands(*machine, calc);
    SetKind(46, 1, ParamKind::kRaw);
    SetKind(46, 2, ParamKind::kRaw);
    SetKind(46, 3, ParamKind::kText);
    Dec(1000);
    Int(1001);
  }
  // Runs one math-function into `out` with the operands and the function argument.
  void Math(int out, int function, Tokens op1, uint8_t type1 = 1, Tokens op2 = Tokens(),
            uint8_t type2 = 1, std::vector<int> more = {}) {
    // The function is chosen by which parameter is present, not by a value. Function 4 becomes
    // parameter 4 with value 1, next to the result variable in parameter 0 and the operands in 1
    // and 2.
    std::vector<ArgRecord> args{Arg(0, Tokens().H(static_cast<uint16_t>(out))),
                                Arg(1, std::move(op1), type1), Arg(2, std::move(op2), type2),
                                Arg(static_cast<uint8_t>(function), Tokens().N(1))};
    // Further function parameters let a test ask for several functions at once and see which one
    // takes effect.
    for (int f : more) args.push_back(Arg(static_cast<uint8_t>(f), Tokens().N(1)));
    Load({{46, std::move(args)}, {12, {}}});
    // Cleared before the run because tests call Math several times on one rig.
    run.SetQuit(false);
    Run(1);
  }
};

TEST(MathFunctionTest, SineForcesDecimalArithmeticTangentDoesNot) {
  Rig rig;
  // Both operands are the integers 1 and 2. Sine sees 0.5, so the division was decimal; tangent
  // sees the integer quotient 0, and tan(0) is 0.
  rig.Math(1000, 4, Tokens().N(1).N(2).Op('/'));
  EXPECT_DOUBLE_EQ(rig.D(1000), std::sin(0.5));
  rig.Math(1000, 10, Tokens().N(1).N(2).Op('/'));
  EXPECT_DOUBLE_EQ(rig.D(1000), 0.0);
  rig.Math(1000, 7, Tokens().F(0.25), 2, Tokens(), 1, {4});  // 4 and 7: sine wins
  EXPECT_DOUBLE_EQ(rig.D(1000), std::sin(0.25));
  EXPECT_EQ(rig.reports.report_count(), 0);
}

TEST(MathFunctionTest, FunctionTable) {
  struct C {
    int function;
    // One-operand functions carry 0 as operand2. Order matters in the others: row 12 passes y
    // before x, and row 19 raises 2 to the power 10.
    double operand1, operand2, expected;
  } const cases[] = {
      {5, 0.5, 0, std::asin(0.5)},    {8, 0.5, 0, std::acos(0.5)},  {6, 0.5, 0, std::sinh(0.5)},
      {9, 0.5, 0, std::cosh(0.5)},    {13, 0.5, 0, std::tanh(0.5)}, {11, 0.5, 0, std::atan(0.5)},
      {12, 1, -1, std::atan2(1, -1)}, {14, 2, 0, std::sqrt(2.0)},   {16, 1, 0, std::exp(1.0)},
      {17, 2, 0, std::log(2.0)},      {18, 1000, 0, 3.0},           {19, 2, 10, 1024.0},
  };
  for (const auto& c : cases) {
    // A new rig for each row, so a result left by the previous function cannot satisfy the check.
    Rig rig;
    rig.Math(1000, c.function, Tokens().F(c.operand1), 2, Tokens().F(c.operand2), 2);
    EXPECT_DOUBLE_EQ(rig.D(1000), c.expected) << c.function;
  }
  Rig nan;  // domain errors give the library's value, no report
  nan.Math(1000, 14, Tokens().F(-1), 2);
  EXPECT_TRUE(std::isnan(nan.D(1000)));
  EXPECT_EQ(nan.reports.report_count(), 0);
}

TEST(MathFunctionTest, AbsoluteValueByType) {
  Rig rig;
  rig.Math(1001, 15, Tokens().N(-7), 1);
  EXPECT_EQ(rig.I(1001), 7);
  rig.Math(1000, 15, Tokens().F(-2.5), 2);
  EXPECT_DOUBLE_EQ(rig.D(1000), 2.5);
  // Replaces the 7 from above with 3, to show that a text operand leaves the result variable as it
  // was.
  rig.machine->variables.StoreNumber(1001, 0, 3);
  rig.Math(1001, 15, Tokens().Str("x"), 3);
  EXPECT_EQ(rig.I(1001), 3);
}

TEST(MathFunctionTest, RandomRangeAndCrc) {
  Rig rig;
  rig.calc.Seed(1234);
  // Eleven slots so that a value from 1 to 10 indexes directly; the ASSERT lines stop the test
  // before a value outside that range is used as an index.
  bool seen[11] = {};
  for (int k = 0; k < 300; ++k) {
    // Both bounds are inclusive and the higher one comes first here. With 300 draws over ten
    // values a gap is very unlikely, and the fixed seed makes the outcome repeatable.
    rig.Math(1001, 20, Tokens().N(10), 1, Tokens().N(1), 1);
    const int64_t v = rig.I(1001);
    ASSERT_GE(v, 1);
    ASSERT_LE(v, 10);
    seen[v] = true;
  }
  for (int v = 1; v <= 10; ++v) EXPECT_TRUE(seen[v]) << v;
  rig.Math(1001, 20, Tokens().N(5), 1, Tokens().N(5), 1);
  EXPECT_EQ(rig.I(1001), 5);
  // The whole 64-bit range: no division by zero.
  EXPECT_EQ(RandomInRange(INT64_MIN, INT64_MAX, 7u), INT64_MIN + 7);
  // A range of one value gives that value whatever the random word is.
  EXPECT_EQ(RandomInRange(-3, -3, 0xFFFFFFFFu), -3);
  // CRC-32 of "abc".
  Rig crc;
  // Built by hand because the text goes into parameter 3, which Math does not fill.
  crc.Load(
      {{46, {Arg(0, Tokens().H(1001)), Arg(3, Tokens().Str("abc"), 3), Arg(21, Tokens().N(1))}},
       {12, {}}});
  crc.Run(1);
  EXPECT_EQ(crc.I(1001), 891568578);
}

TEST(MathFunctionTest, GeneratorIsReferenceMt19937) {
  CalculationState s;
  s.Seed(5489u);
  uint32_t v = 0;
  for (int k = 0; k < 10000; ++k) v = static_cast<uint32_t>(s.random());
  EXPECT_EQ(v, 4123659995u);  // the reference value of MT19937
}

TEST(MathFunctionTest, TextResultVariableIsAnError) {
  Rig rig;
  // The operand is valid, so the error can come only from the type of the result variable.
  rig.Text(1002);
  rig.Math(1002, 14, Tokens().F(4), 2);
  EXPECT_EQ(rig.reports.last_code(), kErrWrongVariableType);
}

// Holds the two arrays of command 47: ten integers in 1100 and b_size decimals in 1101. Set
// elements through A and B before Go; the results appear in 1101 from element 31 on.
struct DepthRig : Rig {
  DepthRig(int b_size) {
    Int(1100, {10});
    Dec(1101, {b_size});
  }
  void A(int k, int64_t v) { machine->variables.StoreNumber(1100, k, v); }
  void B(int k, double v) { machine->variables.StoreDecimal(1101, k, v); }
  void Go() {
    Load({{47, {Arg(0, Tokens().H(1100)), Arg(1, Tokens().H(1101))}}, {12, {}}});
    Run(1);
  }
};

TEST(DepthPositionTest, FlatCase) {
  DepthRig rig(35);
  rig.A(7, 1);
  rig.B(13, 100);
  rig.B(18, 40);
  rig.B(16, 50);
  rig.Go();
  // 100 - 40 * 50 / 100 = 80, and element 33 repeats B16.
  EXPECT_DOUBLE_EQ(rig.D(1101, 31), 80.0);
  EXPECT_DOUBLE_EQ(rig.D(1101, 33), 50.0);
}

TEST(DepthPositionTest, DepthFactor) {
  for (double exponent : {100.0, -100.0}) {
    DepthRig rig(35);
    rig.B(5, exponent);  // B5 - B8 + B27 = exponent, and the same for s2 (B15 = 0)
    rig.B(6, 10);        // X = B6 * s1 + B18 * (100 - B16) * s2 / 100 with B18 = 0
    rig.B(16, 10);       // U = B16 * s2
    rig.Go();
    // An exponent of 100 doubles and -100 halves, so the base value 10 becomes 20 and then 5.
    const double factor = exponent > 0 ? 2.0 : 0.5;
    EXPECT_DOUBLE_EQ(rig.D(1101, 31), 10 * factor);
    EXPECT_DOUBLE_EQ(rig.D(1101, 33), 10 * factor);
  }
}

TEST(DepthPositionTest, ShortArrayGetsOnlyXAndY) {
  // With 33 elements the last index is 32, so there is no room for element 33. The command must
  // skip that result without growing the array or reporting.
  DepthRig rig(33);
  rig.A(7, 1);
  rig.B(13, 5);
  rig.B(14, 6);
  rig.B(16, 50);
  rig.Go();
  EXPECT_DOUBLE_EQ(rig.D(1101, 31), 5);
  EXPECT_DOUBLE_EQ(rig.D(1101, 32), 6);
  EXPECT_EQ(rig.machine->variables.Get(1101)->element_count, 33);
  EXPECT_EQ(rig.reports.report_count(), 0);
}

TEST(DepthPositionTest, IntegerArrayRoundsHalfToEven) {
  Rig rig;
  rig.Int(1100, {10});
  rig.Int(1102, {35});
  rig.machine->variables.StoreNumber(1100, 7, 1);
  rig.Load({{47, {Arg(0, Tokens().H(1100)), Arg(1, Tokens().H(1102))}}, {12, {}}});
  rig.machine->variables.StoreNumber(1102, 13, 3);
  rig.machine->variables.StoreNumber(1102, 18, 1);
  rig.machine->variables.StoreNumber(1102, 16, 50);  // X = 3 - 0.5 = 2.5 -> 2
  rig.Run(1);
  // Rounding half up would give 3, so 2.5 tells the two rules apart.
  EXPECT_EQ(rig.I(1102, 31), 2);
}

}  // namespace
}  // namespace talven::test
