// Decoded expressions against the straightforward evaluator: for every token stream of a table
// (well-formed, folded, mixed with texts and references, malformed) the decoded path must leave
// the same result, reports, last variable and flags; and the assignment command's one-step forms
// must store what the general form stores, with errors keeping their code and line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vm/control_flow.h"
#include "vm/expression_fixture.h"
#include "vm/script_fixture.h"
#include "vm/variable_commands.h"

namespace talven::test {
namespace {

// Everything an evaluation leaves that callers can see.
struct Outcome {
  int64_t value = 0;
  std::vector<int> codes;
  std::vector<std::string> arguments;
  ExpressionMachine::LastVariable last;
  bool failed = false;
  bool quitting = false;
};

bool operator==(const Outcome& a, const Outcome& b) {
  return a.value == b.value && a.codes == b.codes && a.arguments == b.arguments &&
         a.last.number == b.last.number && a.last.element == b.last.element &&
         a.last.marker == b.last.marker && a.last.bare == b.last.bare && a.failed == b.failed &&
         a.quitting == b.quitting;
}
std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  os << "value " << o.value << ", reports [";
  for (size_t k = 0; k < o.codes.size(); ++k) os << o.codes[k] << "(" << o.arguments[k] << ") ";
  return os << "], last " << o.last.number << "/" << o.last.element << "/" << int(o.last.marker)
            << (o.last.bare ? " bare" : "") << (o.failed ? ", failed" : "")
            << (o.quitting ? ", quitting" : "");
}

// A store with integer, decimal and text variables and an array.
struct Rig : ExpressionRig {
  Rig() {
    Int(1000, {}, 41);
    Int(1001, {}, -7);
    Dec(1002, {}, 2.75);
    Text(1003, {}, "12");
    Int(1004, {4}, 9);
    Dec(1005, {}, -1e300);
  }
  Outcome Capture(int64_t value) {
    Outcome o;
    o.value = value;
    o.codes = reporter.codes;
    o.arguments = reporter.arguments;
    o.last = machine.last_variable();
    o.failed = machine.failed();
    o.quitting = run_state.Quitting();
    reporter.Clear();
    run_state.SetQuit(false);
    return o;
  }
  Outcome Straight(const Tokens& t, int type) {
    return Capture(machine.EvaluateInteger(t.data(), t.size(), type));
  }
  // As Machine::EvaluateRecordInteger does it.
  Outcome Decoded(DecodedScript& script, DecodedExpression& d, const Tokens& t, int type) {
    int64_t value = 0;
    if (type == 2 || type == 4 || !machine.TryDecoded(script, d, t.data(), t.size(), &value)) {
      value = machine.EvaluateInteger(t.data(), t.size(), type);
    }
    return Capture(value);
  }
};

struct Case {
  const char* name;
  Tokens tokens;
  DecodedExpression::State state;  // what the decoder makes of it
};

using S = DecodedExpression::State;

std::vector<Case> Cases() {
  return {
      {"empty", Tokens(), S::kConstant},
      {"separator only", Tokens().Op(','), S::kConstant},
      {"constant", Tokens().N(5), S::kConstant},
      {"all constant widths", Tokens().B(-3).W(-300).Op('+').I(70000).Op('*').L(1LL << 40).Op('-'),
       S::kConstant},
      {"decimal constant truncated", Tokens().F(-2.9).N(3).Op('*'), S::kConstant},
      {"folded division by zero", Tokens().N(5).N(0).Op('/').N(5).N(0).Op('%').Op('+'),
       S::kConstant},
      {"folded INT64_MIN / -1", Tokens().L(INT64_MIN).N(-1).Op('/'), S::kConstant},
      {"folded negate", Tokens().N(5).Op('R').N(2).Op('-'), S::kConstant},
      {"two entries left: entry 0", Tokens().N(1).N(2), S::kProgram},
      {"variable", Tokens().H(1000), S::kProgram},
      {"marker kept", Tokens().H(1000, 0x60), S::kProgram},
      {"the loop's sum", Tokens().H(1001).H(1000).N(3).Op('*').N(7).Op('%').Op('+'), S::kProgram},
      {"every operator",
       Tokens()
           .H(1000)
           .N(3)
           .Op('-')
           .H(1001)
           .Op('*')
           .N(4)
           .Op('/')
           .H(1001)
           .Op('%')
           .N(12)
           .Op('A')
           .N(1)
           .Op('O')
           .N(6)
           .Op('^')
           .H(1000)
           .Op('&')
           .N(0)
           .Op('|')
           .H(1000)
           .Op('=')
           .H(1001)
           .Op('!')
           .N(1)
           .Op('>')
           .H(1001)
           .Op('<')
           .H(1000)
           .Op('Z')
           .H(1001)
           .Op('S')
           .Op('R'),
       S::kProgram},
      {"variable operands on both sides",
       Tokens().H(1000).H(1001).Op('/').H(1001).H(1000).Op('%').Op('-').H(1000).H(1001).Op('>').Op(
           '+'),
       S::kProgram},
      {"division by a zero variable", Tokens().N(9).H(1000).N(41).Op('-').Op('/'), S::kProgram},
      {"decimal variable", Tokens().H(1002).N(2).Op('*'), S::kProgram},
      {"huge decimal variable", Tokens().H(1005), S::kProgram},
      {"text variable", Tokens().H(1003).N(1).Op('+'), S::kProgram},
      {"text variable alone", Tokens().H(1003), S::kProgram},
      {"missing variable", Tokens().H(1500).N(1).Op('+'), S::kProgram},
      {"variable outside the table", Tokens().H(3000), S::kProgram},
      {"system variable", Tokens().H(49).N(1).Op('+'), S::kProgram},
      {"system decimal variable", Tokens().H(10).N(2).Op('*'), S::kProgram},
      {"system text variable", Tokens().H(81), S::kProgram},
      {"element reference", Tokens().V(1004).N(2).Close().N(1).Op('+'), S::kGeneral},
      {"element out of range", Tokens().V(1004).N(4).Close(), S::kGeneral},
      {"bare reference", Tokens().Bare(1000), S::kGeneral},
      {"literal", Tokens().Str("ab"), S::kGeneral},
      {"text mixed with a number", Tokens().Str("ab").N(1).Op('+'), S::kGeneral},
      {"to text", Tokens().N(12).Op('s'), S::kGeneral},
      {"to number", Tokens().Str("12").Op('i'), S::kGeneral},
      {"unknown operation", Tokens().N(1).Op('?'), S::kGeneral},
      {"unknown operation after a variable", Tokens().H(1000).Op('#'), S::kGeneral},
      {"binary on one entry", Tokens().N(1).Op('+'), S::kGeneral},
      {"binary on nothing", Tokens().Op('*'), S::kGeneral},
      {"negate on nothing", Tokens().Op('R'), S::kGeneral},
      {"close without open", Tokens().N(1).Close(), S::kGeneral},
      {"short B operand", Tokens().Raw('B', {}), S::kGeneral},
      {"short I operand", Tokens().Raw('I', {1, 2}), S::kGeneral},
      {"short L operand", Tokens().Raw('L', {1, 2, 3, 4}), S::kGeneral},
      {"short F operand", Tokens().Raw('F', {0}), S::kGeneral},
      {"short H operand", Tokens().Raw('H', {0, 0xE8}), S::kGeneral},
      {"long B operand", Tokens().Raw('B', {5, 1, 2}), S::kConstant},
      {"long H operand", Tokens().Raw('H', {0, 0xE8, 0x03, 9}), S::kProgram},
  };
}

// Streams whose bytes are cut: a header or an operand running past the end.
std::vector<std::pair<std::string, std::vector<uint8_t>>> TruncatedStreams() {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> out;
  const Tokens whole = Tokens().H(1000).N(3).Op('*').N(1000).Op('+');
  for (size_t cut = 1; cut < whole.size(); ++cut) {
    out.push_back(
        {"cut at " + std::to_string(cut), std::vector<uint8_t>(whole.data(), whole.data() + cut)});
  }
  out.push_back({"length past the end", {'B', 5, 0, 1}});
  return out;
}

TEST(ExpressionDecodedTest, DecodedPathMatchesTheStraightforwardEvaluator) {
  for (const Case& c : Cases()) {
    for (int type : {1, 2, 3, 4}) {
      SCOPED_TRACE(std::string(c.name) + ", type " + std::to_string(type));
      Rig rig;
      DecodedScript script;
      DecodedExpression d;
      const Outcome expected = rig.Straight(c.tokens, type);
      // First evaluation decodes, the second runs what was decoded.
      EXPECT_EQ(rig.Decoded(script, d, c.tokens, type), expected);
      EXPECT_EQ(rig.Decoded(script, d, c.tokens, type), expected);
      if (type == 1) {
        EXPECT_EQ(d.state, c.state);
      }
    }
  }
}

TEST(ExpressionDecodedTest, TruncatedStreamsStayGeneralAndReportAlike) {
  for (const auto& [name, bytes] : TruncatedStreams()) {
    SCOPED_TRACE(name);
    Rig rig;
    const Outcome expected =
        rig.Capture(rig.machine.EvaluateInteger(bytes.data(), bytes.size(), 1));
    DecodedScript script;
    DecodedExpression d;
    int64_t value = 0;
    for (int round = 0; round < 2; ++round) {
      if (!rig.machine.TryDecoded(script, d, bytes.data(), bytes.size(), &value)) {
        value = rig.machine.EvaluateInteger(bytes.data(), bytes.size(), 1);
      }
      EXPECT_EQ(rig.Capture(value), expected);
    }
    // A stream that frames correctly up to its end decodes; the others stay general.
    if (!expected.codes.empty()) {
      EXPECT_EQ(d.state, S::kGeneral);
    }
  }
}

TEST(ExpressionDecodedTest, VariablesThatChangeTypeOrMoveAreReadAgain) {
  Rig rig;
  DecodedScript script;
  DecodedExpression d;
  const Tokens t = Tokens().H(1000).N(2).Op('+');
  EXPECT_EQ(rig.Decoded(script, d, t, 1).value, 43);
  // Recreated as a decimal, then as a text: the program falls back where it must.
  rig.Dec(1000, {}, 1.9);
  EXPECT_EQ(rig.Decoded(script, d, t, 1), rig.Straight(t, 1));
  rig.Text(1000, {}, "x");
  const Outcome as_text = rig.Straight(t, 1);
  ASSERT_EQ(as_text.codes, std::vector<int>{kErrTextNumberMix});
  EXPECT_EQ(rig.Decoded(script, d, t, 1), as_text);
  // The table is reset (its records move) and resized: slots are resolved again.
  rig.store.Reset(999);
  const Outcome missing = rig.Straight(t, 1);
  EXPECT_EQ(rig.Decoded(script, d, t, 1), missing);
  rig.store.Reset(1999);
  rig.Int(1000, {}, -4);
  EXPECT_EQ(rig.Decoded(script, d, t, 1).value, -2);
  EXPECT_EQ(rig.Decoded(script, d, t, 1), rig.Straight(t, 1));
}

TEST(ExpressionDecodedTest, SpecialModesUseTheStraightforwardEvaluator) {
  Rig rig;
  DecodedScript script;
  DecodedExpression d;
  const Tokens t = Tokens().H(1000).N(1).Op('+');
  int64_t value = 0;
  ASSERT_TRUE(rig.machine.TryDecoded(script, d, t.data(), t.size(), &value));
  EXPECT_EQ(value, 42);
  rig.machine.SetLoadMode();
  EXPECT_FALSE(rig.machine.TryDecoded(script, d, t.data(), t.size(), &value));
  rig.machine.EvaluateInteger(t.data(), t.size(), 1);
  EXPECT_TRUE(rig.machine.unresolvable());
  rig.machine.SetRunMode();
  const Tokens constant = Tokens().N(3);
  DecodedExpression c;
  rig.machine.SetLoadMode();
  EXPECT_FALSE(rig.machine.TryDecoded(script, c, constant.data(), constant.size(), &value));
  rig.machine.SetRunMode();
  EXPECT_TRUE(rig.machine.TryDecoded(script, c, constant.data(), constant.size(), &value));
  EXPECT_EQ(value, 3);
}

// ---- the assignment command, decoded and general ----------------------------------------------

struct AssignRig : ScriptRig {
  ControlFlowState state;
  AssignRig() {
    InstallVariableCommands(*machine);
    InstallControlFlowCommands(*machine, state);
    Int(1000, {}, 10);
    Int(1001, {}, 3);
    Dec(1002, {}, 1.5);
    Text(1003, {}, "t");
    Int(1004, {3}, 0);
  }
};

// One assignment run three times in a loop; the decoded forms must give what the general
// evaluation gives, which the value tokens are built to show.
TEST(ExpressionDecodedTest, AssignmentFormsMatchTheirMeaning) {
  struct AssignCase {
    const char* name;
    Tokens target;
    uint8_t op;
    uint8_t value_type;
    Tokens value;
    int number;
    int64_t expected;  // after three runs
  };
  const AssignCase cases[] = {
      {"x = x + 1", Tokens().H(1000), 0, 1, Tokens().H(1000).N(1).Op('+'), 1000, 13},
      {"x = x - 2", Tokens().H(1000), 0, 1, Tokens().H(1000).N(2).Op('-'), 1000, 4},
      {"x = 1 + x", Tokens().H(1000), 0, 1, Tokens().N(1).H(1000).Op('+'), 1000, 13},
      {"x = y + 1", Tokens().H(1000), 0, 1, Tokens().H(1001).N(1).Op('+'), 1000, 4},
      {"x += x + 1", Tokens().H(1000), 1, 1, Tokens().H(1000).N(1).Op('+'), 1000, 87},
      {"x -= 4", Tokens().H(1000), 2, 1, Tokens().N(4), 1000, -2},
      {"x *= y", Tokens().H(1000), 3, 1, Tokens().H(1001), 1000, 270},
      {"x /= 0 keeps x", Tokens().H(1000), 4, 1, Tokens().N(0), 1000, 10},
      {"x %= 0 keeps x", Tokens().H(1000), 5, 1, Tokens().N(0), 1000, 10},
      {"x %= 4", Tokens().H(1000), 5, 1, Tokens().N(4), 1000, 2},
      {"x &= 6", Tokens().H(1000), 6, 1, Tokens().N(6), 1000, 2},
      {"x |= 5", Tokens().H(1000), 7, 1, Tokens().N(5), 1000, 15},
      {"x ^= 3", Tokens().H(1000), 8, 1, Tokens().N(3), 1000, 9},
      {"x = 7", Tokens().H(1000), 0, 1, Tokens().N(7), 1000, 7},
      {"x = decimal value, type 2", Tokens().H(1000), 0, 2, Tokens().H(1002).N(2).Op('*'), 1000, 3},
      {"x = x + 1 with decimal type", Tokens().H(1000), 0, 2, Tokens().H(1000).N(1).Op('+'), 1000,
       13},
      {"x = decimal variable", Tokens().H(1000), 0, 1, Tokens().H(1002), 1000, 1},
      {"decimal = x + 1", Tokens().H(1002), 0, 1, Tokens().H(1000).N(1).Op('+'), 1002, 11},
      {"element = x + 1", Tokens().V(1004).N(1).Close(), 0, 1, Tokens().H(1000).N(1).Op('+'), 1004,
       11},
      // No system source in this rig: the system variable reads 0.
      {"x = y + 1, y system", Tokens().H(1000), 0, 1, Tokens().H(49).N(1).Op('+'), 1000, 1},
  };
  for (const AssignCase& c : cases) {
    SCOPED_TRACE(c.name);
    AssignRig rig;
    rig.Load({{41, {Arg(0, Tokens().N(3)), Holder(3, 1)}},
              {39, {Arg(0, c.target, 1, c.op), Arg(1, c.value, c.value_type)}},
              {44, {}},
              {12, {}}});
    rig.Run(1);
    EXPECT_EQ(rig.reports.report_count(), 0);
    if (c.number == 1002) {
      EXPECT_EQ(rig.D(1002), static_cast<double>(c.expected));
    } else {
      EXPECT_EQ(rig.I(c.number, c.number == 1004 ? 1 : 0), c.expected);
    }
  }
}

// Errors of decoded commands keep their code and line: the value turns into a text, the target
// into a text, and a malformed value is reported when the command runs (at its line), not before.
TEST(ExpressionDecodedTest, AssignmentErrorsKeepTheirCodeAndLine) {
  struct ErrorCase {
    const char* name;
    Tokens target;
    Tokens value;
    int code;
  };
  const ErrorCase cases[] = {
      {"value variable becomes text", Tokens().H(1000), Tokens().H(1001).N(1).Op('+'),
       kErrTextNumberMix},
      {"missing value variable", Tokens().H(1000), Tokens().H(1500).N(1).Op('+'),
       kErrMissingVariable},
      {"malformed value", Tokens().H(1000), Tokens().N(1).Op('+'), kErrInternalBuffer},
      {"unknown operation", Tokens().H(1000), Tokens().H(1000).Op('?'), kErrUnknownOperation},
      {"text target with -=", Tokens().H(1003), Tokens().N(1), kErrWrongVariableType},
      {"missing target", Tokens().H(1600), Tokens().N(1), kErrWrongVariableType},
      {"read-only system target", Tokens().H(49), Tokens().N(1), kErrReadOnlySystemVariable},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    AssignRig rig;
    std::vector<int> codes;
    std::vector<int> lines;
    rig.display.on_error = [&](int code, std::string_view, std::string_view) {
      codes.push_back(code);
      lines.push_back(rig.machine->CurrentLine());
    };
    // Runs 5 times fine (command 2 changes 1001 into a text on the 6th round for the first
    // case), then fails at line 20.
    rig.Load({{41, {Arg(0, Tokens().N(10)), Holder(6, 1)}},
              {39, {Arg(0, c.target, 1, 2), Arg(1, c.value)}, 20},
              {30, {Arg(0, Tokens().H(1000).N(5).Op('<')), Holder(0, 1), Holder(4, 2)}, 21},
              {75, {Arg(0, Tokens().Bare(1001)), Arg(1, Tokens().Str("x"))}, 22},
              {34, {}, 23},
              {44, {}, 24},
              {12, {}, 25}});
    rig.SetKind(75, 0, ParamKind::kRaw);
    rig.SetKind(75, 1, ParamKind::kRaw);
    rig.Run(1);
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes[0], c.code);
    EXPECT_EQ(lines[0], 20);
  }
}

// `x = 7` (the shortest form) after x was declared again as a decimal, then as a text: the
// general form takes over and stores 7.0, then reports a wrong type at the command's line.
TEST(ExpressionDecodedTest, ConstantAssignmentFollowsTheTargetsType) {
  AssignRig rig;
  std::vector<int> codes, lines;
  rig.display.on_error = [&](int code, std::string_view, std::string_view) {
    codes.push_back(code);
    lines.push_back(rig.machine->CurrentLine());
  };
  // Round 1 runs `x = 7` on the integer and then declares x a decimal (0.0).
  rig.Load({{41, {Arg(0, Tokens().N(3)), Holder(7, 1)}},
            {39, {Arg(0, Tokens().H(1000)), Arg(1, Tokens().N(7))}, 40},
            {39, {Arg(0, Tokens().H(1001), 1, 1), Arg(1, Tokens().N(1))}},
            {30, {Arg(0, Tokens().H(1001).N(4).Op('=')), Holder(0, 1), Holder(5, 2)}},
            {20, {Arg(0, Tokens().Bare(1000)), Arg(1, Tokens().N(0))}},
            {34, {}},
            {44, {}},
            {12, {}}});
  rig.SetKind(20, 0, ParamKind::kRaw);
  rig.SetKind(20, 1, ParamKind::kRaw);
  rig.Run(1);
  EXPECT_TRUE(codes.empty());
  EXPECT_EQ(rig.D(1000), 7.0);
  EXPECT_EQ(rig.I(1001), 6);  // 3 at the start (AssignRig)

  AssignRig text_rig;
  text_rig.display.on_error = [&](int code, std::string_view, std::string_view) {
    codes.push_back(code);
    lines.push_back(text_rig.machine->CurrentLine());
  };
  text_rig.Load({{41, {Arg(0, Tokens().N(3)), Holder(4, 1)}},
                 {39, {Arg(0, Tokens().H(1000), 1, 2), Arg(1, Tokens().N(7))}, 40},
                 {75, {Arg(0, Tokens().Bare(1000)), Arg(1, Tokens().Str("x"))}},
                 {44, {}},
                 {12, {}}});
  text_rig.SetKind(75, 0, ParamKind::kRaw);
  text_rig.SetKind(75, 1, ParamKind::kRaw);
  text_rig.Run(1);
  ASSERT_EQ(codes.size(), 1u);
  EXPECT_EQ(codes[0], kErrWrongVariableType);
  EXPECT_EQ(lines[0], 40);
}

// ---- conditions, decoded and general ----------------------------------------------------------

struct ConditionRig : ScriptRig {
  ControlFlowState state;
  ConditionRig() {
    InstallVariableCommands(*machine);
    InstallControlFlowCommands(*machine, state);
    Int(1000, {}, 0);  // x, 1 to 4 when the condition runs
    Int(1001, {}, 0);  // times the condition held
    Dec(1003, {}, 2.5);
    Int(1004, {}, 3);
  }
};

// x = x + 1 (the loop runs it four times), then the condition: in a condition block (30) or in an
// else branch (11) after a block whose condition is false. Holds-counts go to 1001.
std::vector<CommandRecord> ConditionScript(bool else_branch, const Tokens& condition, uint8_t type,
                                           int32_t line = 0) {
  const CommandRecord increment{39,
                                {Arg(0, Tokens().H(1000)), Arg(1, Tokens().H(1000).N(1).Op('+'))}};
  const CommandRecord count{39, {Arg(0, Tokens().H(1001), 1, 1), Arg(1, Tokens().N(1))}};
  if (!else_branch) {
    return {{41, {Arg(0, Tokens().N(4)), Holder(6, 1)}},
            increment,
            {30, {Arg(0, condition, type), Holder(0, 1), Holder(4, 2)}, line},
            count,
            {34, {}},
            {44, {}},
            {12, {}}};
  }
  return {{41, {Arg(0, Tokens().N(4)), Holder(9, 1)}},
          increment,
          {30, {Arg(0, Tokens().N(0)), Holder(5, 1), Holder(7, 2)}},
          count,
          {31, {}},
          {11, {Arg(0, condition, type), Holder(0, 1)}, line},
          count,
          {34, {}},
          {44, {}},
          {12, {}}};
}

// Every form, in both commands, gives the count its meaning gives; the forms that the direct
// comparison takes and those that fall back to the program or the general evaluator alike.
TEST(ExpressionDecodedTest, ConditionFormsMatchTheirMeaning) {
  struct ConditionCase {
    const char* name;
    Tokens condition;
    uint8_t type;
    int64_t held;  // of x = 1, 2, 3, 4
  };
  const ConditionCase cases[] = {
      {"x < 3", Tokens().H(1000).N(3).Op('<'), 1, 2},
      {"x = 2", Tokens().H(1000).N(2).Op('='), 1, 1},
      {"x ! 2", Tokens().H(1000).N(2).Op('!'), 1, 3},
      {"x > 2", Tokens().H(1000).N(2).Op('>'), 1, 2},
      {"x >= 2", Tokens().H(1000).N(2).Op('Z'), 1, 3},
      {"x <= 2", Tokens().H(1000).N(2).Op('S'), 1, 2},
      {"x = -1 + 3 (folded)", Tokens().H(1000).N(-1).N(3).Op('+').Op('='), 3, 1},
      {"2 < x", Tokens().N(2).H(1000).Op('<'), 1, 2},
      {"x * 2 > 5", Tokens().H(1000).N(2).Op('*').N(5).Op('>'), 1, 2},
      {"x < y", Tokens().H(1000).H(1004).Op('<'), 1, 2},
      {"x alone", Tokens().H(1000), 1, 4},
      {"constant 1", Tokens().N(1), 1, 4},
      {"constant 0", Tokens().N(0), 1, 0},
      {"x < 3, decimal type", Tokens().H(1000).N(3).Op('<'), 2, 2},
      {"decimal variable < 3 (2.5 read as 2)", Tokens().H(1003).N(3).Op('<'), 1, 4},
      {"decimal variable = 2, decimal type", Tokens().H(1003).N(2).Op('='), 2, 0},
      {"element reference", Tokens().V(1004).Close().N(3).Op('='), 1, 4},
      // No system source in this rig: the system variable reads 0.
      {"system variable < 1", Tokens().H(49).N(1).Op('<'), 1, 4},
  };
  for (const ConditionCase& c : cases) {
    for (bool else_branch : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (else_branch ? ", else branch" : ", condition block"));
      ConditionRig rig;
      rig.Load(ConditionScript(else_branch, c.condition, c.type));
      rig.Run(1);
      EXPECT_EQ(rig.reports.report_count(), 0);
      EXPECT_EQ(rig.I(1000), 4);
      EXPECT_EQ(rig.I(1001), c.held);
    }
  }
}

// A condition that worked in earlier rounds and fails later reports at its own line with its own
// number: the variable turns into a text (an equality with a number) or is missing from the start.
TEST(ExpressionDecodedTest, ConditionErrorsKeepTheirCodeAndLine) {
  struct ErrorCase {
    const char* name;
    Tokens condition;
    bool becomes_text;  // 1004 turns into a text after the second round
    int code;
    int64_t held_before;  // times the condition held before the report
  };
  const ErrorCase cases[] = {
      {"variable becomes text", Tokens().H(1004).N(3).Op('='), true, kErrTextNumberMix, 2},
      {"compared variable becomes text", Tokens().H(1004).N(1).Op('+').N(3).Op('>'), true,
       kErrTextNumberMix, 2},
      {"missing variable", Tokens().H(1500).N(3).Op('<'), false, kErrMissingVariable, 0},
  };
  for (const ErrorCase& c : cases) {
    for (bool else_branch : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (else_branch ? ", else branch" : ", condition block"));
      ConditionRig rig;
      std::vector<int> codes, lines;
      rig.display.on_error = [&](int code, std::string_view, std::string_view) {
        codes.push_back(code);
        lines.push_back(rig.machine->CurrentLine());
      };
      std::vector<CommandRecord> script = ConditionScript(else_branch, c.condition, 1, 30);
      if (c.becomes_text) {
        // Before the loop end: from the third round on, 1004 is a text once x reached 2.
        const int at = static_cast<int>(script.size()) - 2;
        script.insert(script.begin() + at, CommandRecord{30,
                                                         {Arg(0, Tokens().H(1000).N(2).Op('=')),
                                                          Holder(0, 1), Holder(at + 2, 2)}});
        script.insert(script.begin() + at + 1,
                      CommandRecord{75, {Arg(0, Tokens().Bare(1004)), Arg(1, Tokens().Str("x"))}});
        script.insert(script.begin() + at + 2, CommandRecord{34, {}});
        // The loop's end target moved by three.
        *script[0].args[1].raw_length += 3;
      }
      rig.Load(script);
      rig.SetKind(75, 0, ParamKind::kRaw);
      rig.SetKind(75, 1, ParamKind::kRaw);
      rig.Run(1);
      ASSERT_FALSE(codes.empty());
      EXPECT_EQ(codes[0], c.code);
      EXPECT_EQ(lines[0], 30);
      EXPECT_EQ(rig.I(1001), c.held_before);
    }
  }
}

}  // namespace
}  // namespace talven::test
