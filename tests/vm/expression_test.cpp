// the expression evaluator, token stream by token stream.
#include <gtest/gtest.h>

#include <cmath>

#include "vm/expression_fixture.h"

namespace talven::test {
namespace {

// Feeds hand-built token streams to the evaluator and checks the result, the reports and the state
// left behind. The table tests build a new rig for each case, so reports and flags cannot carry
// over from one case to the next. The later tests keep one rig across several evaluations on
// purpose, to show which state is reset by the next evaluation and which mode lasts until it is
// changed. Type 1 selects integer arithmetic, 2 decimal arithmetic, and 3 and 4 text results with
// integer and decimal numbers.
struct IntCase {
  const char* name;
  Tokens tokens;
  int64_t expected;
};

TEST(ExpressionTest, IntegerArithmeticTable) {
  // Division truncates toward zero, so -7/2 is -3 and the remainder is -1. A zero divisor gives 0
  // without a report. INT64_MIN / -1 has no 64-bit result in C++, so the evaluator must handle it
  // apart from ordinary division; here it wraps to INT64_MIN. The separator leaves the stack as it
  // was: 4 is still there for the later '+', giving 5.
  const IntCase cases[] = {
      {"7/2", Tokens().N(7).N(2).Op('/'), 3},
      {"-7/2", Tokens().N(-7).N(2).Op('/'), -3},
      {"-7%2", Tokens().N(-7).N(2).Op('%'), -1},
      {"5/0", Tokens().N(5).N(0).Op('/'), 0},
      {"5%0", Tokens().N(5).N(0).Op('%'), 0},
      {"min/-1 wraps", Tokens().L(INT64_MIN).N(-1).Op('/'), INT64_MIN},
      {"min%-1", Tokens().L(INT64_MIN).N(-1).Op('%'), 0},
      {"max+1 wraps", Tokens().L(INT64_MAX).N(1).Op('+'), INT64_MIN},
      {"3-5", Tokens().N(3).N(5).Op('-'), -2},
      {"6*7", Tokens().N(6).N(7).Op('*'), 42},
      {"2.9 pushed as 2", Tokens().F(2.9), 2},
      {"-2.9 pushed as -2", Tokens().F(-2.9), -2},
      {"W", Tokens().W(-300), -300},
      {"I", Tokens().I(-70000), -70000},
      {"B sign", Tokens().B(-1), -1},
      {"negate", Tokens().N(5).Op('R'), -5},
      {"and", Tokens().N(12).N(10).Op('A'), 8},
      {"or", Tokens().N(12).N(10).Op('O'), 14},
      {"xor", Tokens().N(12).N(10).Op('^'), 6},
      {"logical and", Tokens().N(2).N(3).Op('&'), 1},
      {"logical and 0", Tokens().N(2).N(0).Op('&'), 0},
      {"logical or", Tokens().N(0).N(3).Op('|'), 1},
      {"eq", Tokens().N(3).N(3).Op('='), 1},
      {"ne", Tokens().N(3).N(3).Op('!'), 0},
      {"gt", Tokens().N(4).N(3).Op('>'), 1},
      {"lt signed", Tokens().N(-4).N(3).Op('<'), 1},
      {"ge", Tokens().N(3).N(3).Op('Z'), 1},
      {"le", Tokens().N(4).N(3).Op('S'), 0},
      {"separator", Tokens().N(4).Op(',').N(1).Op('+'), 5},
      {"empty", Tokens(), 0},
      {"text to number hex -1", Tokens().Str("0xFFFFFFFFFFFFFFFF").Op('i'), -1},
      {"text to number hex", Tokens().Str("0x1fz").Op('i'), 31},
      {"text to number 12.5", Tokens().Str("12.5").Op('i'), 12},
      {"text to number -42", Tokens().Str("-42").Op('i'), -42},
      {"text to number empty", Tokens().Str("").Op('i'), 0},
  };
  for (const auto& c : cases) {
    ExpressionRig rig;
    EXPECT_EQ(rig.EvalInt(c.tokens, 1), c.expected) << c.name;
    // A zero divisor or an overflow must not count as an error, so the value alone is not enough
    // to check.
    EXPECT_TRUE(rig.reporter.codes.empty()) << c.name;
    EXPECT_FALSE(rig.machine.failed()) << c.name;
  }
}

struct DecCase {
  const char* name;
  Tokens tokens;
  double expected;
};

TEST(ExpressionTest, DecimalArithmeticTable) {
  // '%', 'A', 'O' and '^' leave the left operand unchanged in decimal arithmetic. Truth is tested
  // on the decimal value: 0.5 & 0.25 gives 1, whereas truncating both operands first would give 0.
  // The last case has no index in it; it shows 7/2 staying 3.5 before 1.0 is added.
  const DecCase cases[] = {
      {"7/2", Tokens().N(7).N(2).Op('/'), 3.5},
      {"x/0", Tokens().F(1.5).N(0).Op('/'), 0.0},
      {"% keeps a", Tokens().F(7.5).N(2).Op('%'), 7.5},
      {"A keeps a", Tokens().F(7.5).N(2).Op('A'), 7.5},
      {"O keeps a", Tokens().F(7.5).N(2).Op('O'), 7.5},
      {"^ keeps a", Tokens().F(7.5).N(2).Op('^'), 7.5},
      {"2.9 stays", Tokens().F(2.9), 2.9},
      {"negate", Tokens().F(2.5).Op('R'), -2.5},
      {"gt", Tokens().F(2.5).F(2.25).Op('>'), 1.0},
      {"and 0.5", Tokens().F(0.5).F(0.25).Op('&'), 1.0},
      {"eq", Tokens().F(0.5).F(0.25).Op('='), 0.0},
      {"text 12.5", Tokens().Str("12.5").Op('i'), 12.5},
      {"index is integer", Tokens().F(1.0).N(7).N(2).Op('/').Op('+'), 4.5},
  };
  for (const auto& c : cases) {
    ExpressionRig rig;
    EXPECT_DOUBLE_EQ(rig.EvalDec(c.tokens, 2), c.expected) << c.name;
    EXPECT_TRUE(rig.reporter.codes.empty()) << c.name;
  }
}

TEST(ExpressionTest, EntryPointsConvertResults) {
  ExpressionRig rig;
  // The same tokens run through different entry points: the type decides how the numbers are
  // pushed and computed, and the entry point decides how the final value is converted.
  const Tokens t = Tokens().F(7.9).N(2).Op('*');
  EXPECT_EQ(rig.machine.EvaluateInteger(t.data(), t.size(), 2), 15);  // 15.8 truncated
  EXPECT_EQ(rig.machine.EvaluateInteger(t.data(), t.size(), 1), 14);  // 7 * 2
  EXPECT_DOUBLE_EQ(rig.machine.EvaluateDecimal(t.data(), t.size(), 1), 14.0);
  // This entry point takes no type and computes in decimals, so it gives 15.8 where type 1 gives
  // 14.
  EXPECT_DOUBLE_EQ(rig.machine.EvaluateDecimalAlways(t.data(), t.size()), 15.8);
  // Type 4 also computes in decimals, and the integer entry point then truncates 15.8 to 15.
  EXPECT_EQ(rig.machine.EvaluateInteger(t.data(), t.size(), 4), 15);
}

struct TextCase {
  const char* name;
  Tokens tokens;
  int type;
  std::string expected;
};

TEST(ExpressionTest, TextTable) {
  // The C++ literals double each backslash, so "\\q" puts a backslash and q into the token. A
  // double-byte character is taken as a pair: 0x5C after 0x95 is not an escape, and a quote byte
  // after 0x83 does not end the text. A lone backslash before the closing quote yields an empty
  // text. Comparisons of texts leave a number, so 's' is needed to get a text result.
  const TextCase cases[] = {
      {"literal", Tokens().Str("abc"), 3, "abc"},
      {"single quote", Tokens().Str("a\"b", '\''), 3, "a\"b"},
      {"escapes", Tokens().Str("a\\\\b\\nc\\td"), 3, "a\\b\nc\td"},
      {"backslash q", Tokens().Str("\\q"), 3, "q"},
      {"backslash before quote ends", Tokens().Str("\\"), 3, ""},
      {"sjis trail 0x5c",
       Tokens().Str("\x95\x5c"
                    "x"),
       3,
       "\x95\x5c"
       "x"},
      {"sjis trail equal to quote", Tokens().Raw('M', {'\'', 0x83, '\'', 'z', '\''}), 3, "\x83'z"},
      {"concat", Tokens().Str("ab").Str("cd").Op('+'), 3, "abcd"},
      {"number to text", Tokens().N(-45).Op('s'), 3, "-45"},
      {"number to text decimal", Tokens().F(1.5).Op('s'), 4, "1.500000"},
      {"concat number", Tokens().Str("n=").N(7).Op('s').Op('+'), 3, "n=7"},
      {"text eq", Tokens().Str("ab").Str("ab").Op('=').Op('s'), 3, "1"},
      {"text ne", Tokens().Str("ab").Str("abc").Op('!').Op('s'), 3, "1"},
      {"text order", Tokens().Str("ab").Str("b").Op('<').Op('s'), 3, "1"},
  };
  for (const auto& c : cases) {
    ExpressionRig rig;
    EXPECT_EQ(rig.EvalText(c.tokens, c.type), c.expected) << c.name;
    EXPECT_TRUE(rig.reporter.codes.empty()) << c.name;
  }
}

TEST(ExpressionTest, TextOfNumberReturnsZeroAndLeavesDestination) {
  ExpressionRig rig;
  char buf[ExpressionMachine::kTextSize];
  // The filling serves as a marker: if the evaluator wrote even a terminator for a number result,
  // buf[0] would no longer be '#'.
  std::memset(buf, '#', sizeof buf);
  const Tokens t = Tokens().N(12);
  EXPECT_EQ(rig.machine.EvaluateText(buf, t.data(), t.size(), 3), 0u);
  EXPECT_EQ(buf[0], '#');
}

struct ErrorCase {
  const char* name;
  Tokens tokens;
  int type;
  int code;  // 0: fails without a report
};

TEST(ExpressionTest, ErrorTable) {
  // Failures come in two kinds. Most cases report a code, while the hexadecimal cases with too
  // many digits for 64 bits or with none fail silently. The token with an empty 'B' operand is
  // followed by a whole token, so bytes do exist after it, but they belong to the next token and
  // must not be read as its value.
  const ErrorCase cases[] = {
      {"unknown op", Tokens().N(1).Op('?'), 1, kErrUnknownOperation},
      {"text + number", Tokens().Str("a").N(1).Op('+'), 3, kErrTextNumberMix},
      {"number = text", Tokens().N(1).Str("a").Op('='), 3, kErrTextNumberMix},
      {"text != number", Tokens().Str("a").N(1).Op('!'), 3, kErrTextNumberMix},
      {"text index", Tokens().V(1000).Str("a").Close(), 1, kErrTextNumberMix},
      {"index out of range", Tokens().V(1000).N(3).Close(), 1, kErrIndexOutOfRange},
      {"negative index", Tokens().V(1000).N(-1).Close(), 1, kErrIndexOutOfRange},
      {"missing variable", Tokens().H(1500), 1, kErrMissingVariable},
      {"missing variable element", Tokens().V(1500).N(0).Close(), 1, kErrMissingVariable},
      {"1e5", Tokens().Str("1e5").Op('i'), 1, kErrTextNotNumber},
      {"sjis in number", Tokens().Str("\x82\x50").Op('i'), 1, kErrTextNotNumber},
      {"hex too long", Tokens().Str("0x11111111111111111").Op('i'), 1, 0},
      {"hex none", Tokens().Str("0xg").Op('i'), 1, 0},
      {"operand past end", Tokens().Raw('B', {}).N(0), 1, kErrInternalBuffer},
      {"short operand I", Tokens().Raw('I', {1, 2}), 1, kErrInternalBuffer},
      {"short operand H", Tokens().Raw('H', {0, 1}), 1, kErrInternalBuffer},
      {"close without open", Tokens().Close(), 1, kErrInternalBuffer},
      {"binary on one entry", Tokens().N(1).Op('+'), 1, kErrInternalBuffer},
      {"unary on empty", Tokens().Op('R'), 1, kErrInternalBuffer},
  };
  for (const auto& c : cases) {
    ExpressionRig rig;
    // Size 3 allows indexes 0 to 2, so index 3 is the first one outside. Number 1500 lies within
    // the store but is not created, which gives the missing variable cases their error.
    rig.Int(1000, {3});
    rig.EvalInt(c.tokens, c.type);
    EXPECT_TRUE(rig.machine.failed()) << c.name;
    if (c.code == 0) {
      EXPECT_TRUE(rig.reporter.codes.empty()) << c.name;
    } else {
      // Exactly one report shows that evaluation stops at the first error and does not add
      // follow-up reports. The assertion also guards the access to codes[0].
      ASSERT_EQ(rig.reporter.codes.size(), 1u) << c.name;
      EXPECT_EQ(rig.reporter.codes[0], c.code) << c.name;
      // The quit flag gets here through the reporter, which passes the report's stop argument to
      // the RunState.
      EXPECT_TRUE(rig.run_state.Quitting()) << c.name;
    }
  }
}

TEST(ExpressionTest, TruncatedTokenHeaderIsRefused) {
  ExpressionRig rig;
  // The first token is complete and pushes 5. The second has an op and one length byte, so reading
  // the header's third byte would pass the end of the array.
  const uint8_t code[] = {'B', 1, 0, 5, 'B', 1};  // the second token's length is cut
  EXPECT_EQ(rig.machine.EvaluateInteger(code, sizeof code, 1), 5);
  EXPECT_EQ(rig.reporter.last(), kErrInternalBuffer);
  // A length that runs past the given range, even though more bytes follow in memory.
  rig.reporter.Clear();
  // The header claims two operand bytes, 5 and 6, but the size passed is 4 and ends after the 5.
  // The limit has to come from the given size, not from what memory holds.
  const uint8_t code2[] = {'B', 2, 0, 5, 6};
  rig.machine.EvaluateInteger(code2, 4, 1);
  EXPECT_EQ(rig.reporter.last(), kErrInternalBuffer);
}

TEST(ExpressionTest, FixedBuffersAreRefusedNotOverrun) {
  {  // 1025 stack entries
    ExpressionRig rig;
    Tokens t;
    // Nothing consumes these values, so each token adds one stack entry and the last one exceeds
    // the limit of 1024.
    for (int k = 0; k < 1025; ++k) t.N(1);
    rig.EvalInt(t);
    EXPECT_EQ(rig.reporter.last(), kErrInternalBuffer);
    // The fixed buffers share one error code, so the argument is what tells which of them was
    // full.
    EXPECT_EQ(rig.reporter.arguments.back(), "expression stack;");
  }
  {  // 1024 entries fit
    ExpressionRig rig;
    Tokens t;
    for (int k = 0; k < 1024; ++k) t.N(1);
    // Each '+' replaces two entries with one, so 1023 of them reduce 1024 ones to the single value
    // 1024.
    for (int k = 0; k < 1023; ++k) t.Op('+');
    EXPECT_EQ(rig.EvalInt(t), 1024);
    EXPECT_TRUE(rig.reporter.codes.empty());
  }
  {  // 1024 texts: the 1024th is refused
    ExpressionRig rig;
    Tokens t;
    // The separator does not remove the text, so 1023 texts stay on the stack. One more entry
    // would still fit the stack's limit of 1024, which means the refusal below comes from the text
    // slots.
    for (int k = 0; k < 1023; ++k) t.Str("x").Op(',');
    EXPECT_EQ(rig.EvalText(t), "x");
    EXPECT_TRUE(rig.reporter.codes.empty());
    t.Str("y");
    rig.EvalText(t);
    EXPECT_EQ(rig.reporter.last(), kErrInternalBuffer);
    EXPECT_EQ(rig.reporter.arguments.back(), "expression texts;");
  }
  {  // 4095 bytes fit, 4096 are refused
    ExpressionRig rig;
    const std::string a(4000, 'a'), b(95, 'b');
    // 4000 + 95 = 4095 bytes, the longest result accepted. The extra "c" below makes it 4096,
    // although each part fits on its own.
    EXPECT_EQ(rig.EvalText(Tokens().Str(a).Str(b).Op('+')).size(), 4095u);
    EXPECT_TRUE(rig.reporter.codes.empty());
    rig.EvalText(Tokens().Str(a).Str(b + "c").Op('+'));
    EXPECT_EQ(rig.reporter.last(), kErrInternalBuffer);
    rig.reporter.Clear();
    // A single literal meets the same limit as a concatenation. The reporter is cleared first,
    // since last() would otherwise still return the previous report.
    rig.EvalText(Tokens().Str(std::string(4096, 'z')));
    EXPECT_EQ(rig.reporter.last(), kErrInternalBuffer);
  }
  {  // a text variable longer than 4095 bytes cannot be read into a slot
    ExpressionRig rig;
    rig.Text(1000, {}, std::string(5000, 'q'));
    rig.EvalText(Tokens().H(1000));
    EXPECT_EQ(rig.reporter.last(), kErrInternalBuffer);
  }
}

TEST(ExpressionTest, ElementReferences) {
  ExpressionRig rig;
  rig.Int(1000, {3, 4});
  // Elements are filled by flat index, so each value tells its position: element k holds 100 + k.
  for (int k = 0; k < 12; ++k) rig.store.StoreNumber(1000, k, 100 + k);
  // The last dimension varies fastest: [2][1] in a 3 by 4 array is 2 * 4 + 1 = 9, which holds 109.
  EXPECT_EQ(rig.EvalInt(Tokens().V(1000).N(2).N(1).Close()), 109);
  EXPECT_EQ(rig.machine.last_variable().number, 1000);
  EXPECT_EQ(rig.machine.last_variable().element, 9);
  EXPECT_FALSE(rig.machine.last_variable().bare);
  // Index expressions are integer even in decimal arithmetic: [7/2 - 1] = [2], then [1].
  EXPECT_DOUBLE_EQ(
      rig.EvalDec(Tokens().V(1000).N(7).N(2).Op('/').N(1).Op('-').N(1).Close().F(0.5).Op('+')),
      109.5);
  // Nested: a[a[0][0] - 100 + 1][0] = a[1][0] = 104.
  EXPECT_EQ(rig.EvalInt(Tokens().V(1000).V(1000).N(0).N(0).Close().N(99).Op('-').N(0).Close()),
            104);
  // The inner reference closes first, so the variable recorded at the end is the outer one:
  // element 1 * 4 + 0 = 4.
  EXPECT_EQ(rig.machine.last_variable().element, 4);
  // Second dimension out of range.
  rig.EvalInt(Tokens().V(1000).N(0).N(4).Close());
  // [0][4] would be flat element 4, inside the 12 elements, so each index has to be checked
  // against its own dimension.
  EXPECT_EQ(rig.reporter.last(), kErrIndexOutOfRange);
}

TEST(ExpressionTest, VariableReadsByType) {
  ExpressionRig rig;
  rig.Int(1000, {}, 7);
  rig.Dec(1001, {}, 2.75);
  rig.Text(1002, {2}, "hi");
  // In integer arithmetic the stored 2.75 is truncated to 2 as it is read; the next line reads the
  // same variable unrounded.
  EXPECT_EQ(rig.EvalInt(Tokens().H(1001)), 2);
  EXPECT_DOUBLE_EQ(rig.EvalDec(Tokens().H(1001).H(1000).Op('+')), 9.75);
  EXPECT_EQ(rig.EvalText(Tokens().V(1002).N(1).Close().H(1002).Op('+')), "hihi");
  EXPECT_EQ(rig.machine.last_variable().number, 1002);
  // Both operands name variable 1002, first element 1 and then element 0. The record holds the one
  // read last.
  EXPECT_EQ(rig.machine.last_variable().element, 0);
  // markers
  rig.EvalInt(Tokens().H(1000, 0x60));
  // 0x60 and 0x23 are the characters '`' and '#'; the operand's first byte reaches the record as
  // the matching marker.
  EXPECT_EQ(rig.machine.last_variable().marker, ExpressionMachine::kMarkerBackquote);
  rig.EvalInt(Tokens().H(1000, 0x23));
  EXPECT_EQ(rig.machine.last_variable().marker, ExpressionMachine::kMarkerHash);
  // A bare reference yields 0 even though the variable holds 7. The number is recorded for the
  // caller, but its value is not read.
  EXPECT_EQ(rig.EvalInt(Tokens().Bare(1000)), 0);
  EXPECT_TRUE(rig.machine.last_variable().bare);
  EXPECT_EQ(rig.machine.last_variable().number, 1000);
}

TEST(ExpressionTest, ReferenceModeRecordsIndexesWithoutChecks) {
  ExpressionRig rig;
  rig.Int(1000, {2});
  const Tokens t = Tokens().V(1000).N(50).N(60).N(70).Close();
  // The array has one dimension of size 2, yet three indexes far beyond it are accepted: this mode
  // collects the numbers and leaves the array's shape out of account.
  const auto last = rig.machine.EvaluateReference(t.data(), t.size());
  EXPECT_TRUE(rig.reporter.codes.empty());
  EXPECT_EQ(last.number, 1000);
  ASSERT_EQ(rig.machine.recorded_indexes().count, 3);
  EXPECT_EQ(rig.machine.recorded_indexes().values[2], 70);
  // A missing variable is fine in reference mode (declaration creates it).
  const Tokens h = Tokens().H(1700);
  EXPECT_EQ(rig.machine.EvaluateReference(h.data(), h.size()).number, 1700);
  // A reference without indexes must bring the count back to 0, or the three indexes of the
  // previous evaluation would seem to belong to variable 1700.
  EXPECT_EQ(rig.machine.recorded_indexes().count, 0);
  EXPECT_TRUE(rig.reporter.codes.empty());
  // The mode ends with the evaluation.
  rig.EvalInt(Tokens().V(1000).N(50).Close());
  EXPECT_EQ(rig.reporter.last(), kErrIndexOutOfRange);
}

TEST(ExpressionTest, TargetModeRecordsOutOfRangeElementsAsMinusOne) {
  ExpressionRig rig;
  rig.Int(1000, {3, 4});
  const Tokens in = Tokens().V(1000).N(2).N(3).Close();
  // 2 * 4 + 3 = 11, the last element of the array.
  EXPECT_EQ(rig.machine.EvaluateTarget(in.data(), in.size(), 1).element, 11);
  const Tokens out = Tokens().V(1000).N(1).N(-1).Close();  // flat 3 would be inside
  // 1 * 4 - 1 = 3 looks valid as a flat index, so the element is set to -1 because one index is
  // negative, not because the sum is outside.
  EXPECT_EQ(rig.machine.EvaluateTarget(out.data(), out.size(), 1).element, -1);
  const Tokens out2 = Tokens().V(1000).N(3).N(0).Close();
  EXPECT_EQ(rig.machine.EvaluateTarget(out2.data(), out2.size(), 1).element, -1);
  EXPECT_TRUE(rig.reporter.codes.empty());
}

TEST(ExpressionTest, LoadModeFailsOnVariablesWithoutReport) {
  ExpressionRig rig;
  rig.Int(1000, {}, 3);
  rig.machine.SetLoadMode();
  // The three forms of variable reference behave alike in load mode: the evaluation fails and is
  // marked unresolvable, with no report.
  for (const Tokens& t : {Tokens().H(1000), Tokens().V(1000).N(0).Close(), Tokens().Bare(1000)}) {
    rig.EvalInt(t);
    EXPECT_TRUE(rig.machine.unresolvable());
    EXPECT_TRUE(rig.machine.failed());
  }
  // Load mode still evaluates constants, and this evaluation also clears the unresolvable mark
  // left by the loop.
  EXPECT_EQ(rig.EvalText(Tokens().Str("LABEL")), "LABEL");
  EXPECT_FALSE(rig.machine.unresolvable());
  // Load mode lasts across evaluations, unlike reference mode, so it has to be switched off before
  // variables can be read again.
  rig.machine.SetRunMode();
  EXPECT_EQ(rig.EvalInt(Tokens().H(1000)), 3);
  EXPECT_TRUE(rig.reporter.codes.empty());
}

TEST(ExpressionTest, SystemVariablesWithoutDeclarationUseDefaultTypes) {
  ExpressionRig rig;
  struct Source : SystemVariableSource {
    // The result encodes both arguments: variable 2, element 0 gives 200, and variable 0, element
    // 5 gives 5, so a mix-up of number and element would show.
    bool GetInteger(int n, int64_t e, int64_t* v) override {
      *v = n * 100 + e;
      return true;
    }
    bool GetText(int, int64_t e, std::string* v) override {
      *v = "arg" + std::to_string(e);
      return true;
    }
  } source;
  // No variable is created in this test. Number 12 belongs to the registered range, as the read of
  // its element 3 below shows.
  rig.store.RegisterSystemSource(0, 12, &source);
  EXPECT_EQ(rig.EvalInt(Tokens().V(0).N(5).Close()), 5);
  EXPECT_EQ(rig.EvalInt(Tokens().H(2)), 200);
  EXPECT_EQ(rig.EvalText(Tokens().V(12).N(3).Close()), "arg3");
  // Unsupplied numbers read 0 / empty.
  EXPECT_EQ(rig.EvalInt(Tokens().H(500)), 0);
  // An empty text is still a text, so joining it with "x" works; a number here would give the text
  // and number mix error.
  EXPECT_EQ(rig.EvalText(Tokens().H(81).Str("x").Op('+')), "x");
  EXPECT_TRUE(rig.reporter.codes.empty());
}

TEST(ExpressionTest, StateIsResetBetweenEvaluations) {
  ExpressionRig rig;
  rig.Int(1000, {}, 1);
  rig.EvalInt(Tokens().H(1000));
  EXPECT_EQ(rig.machine.last_variable().number, 1000);
  EXPECT_EQ(rig.EvalInt(Tokens().N(4)), 4);
  // -1 means that the evaluation touched no variable. Without the reset a caller would take 1000
  // for the target of a plain constant.
  EXPECT_EQ(rig.machine.last_variable().number, -1);
  // A half-open reference does not leak into the next evaluation's arithmetic.
  rig.EvalDec(Tokens().V(1000).N(0));
  EXPECT_DOUBLE_EQ(rig.EvalDec(Tokens().N(7).N(2).Op('/')), 3.5);
}

}  // namespace
}  // namespace talven::test
