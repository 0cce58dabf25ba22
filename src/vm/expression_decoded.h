// Expressions decoded once: the token stream of an argument record turned into a short program
// of fixed-size operations, run without per-token length checks or type tests.
//
// A stream is decoded the first time it is evaluated through a decoded entry point of the
// expression machine. Only streams whose every token is understood get a program:
//
//   B W I L F          constants (F truncated toward zero: programs run in integer arithmetic)
//   H                  a variable's element 0 (user variables resolved to their record)
//   R + - * / % A O ^ & | = ! > < Z S      operations on numbers
//   ,                  nothing
//
// with every token complete, every operation finding its operands and at most kMaxDepth entries
// on the stack. Constant sub-expressions are folded, and an operation whose right operand is a
// constant takes it as an immediate. Anything else (texts, element references, bare references,
// conversions, unknown codes, a malformed stream) is marked general: the straightforward
// evaluator runs it every time, so its reports (number, command, file and line) stay exactly
// what they were. Programs run only in integer arithmetic at depth 0, outside load, reference
// and target modes; a decimal or decimal-typed evaluation uses the straightforward evaluator.
//
// At run time a program can still meet what it does not handle (a variable that is now text,
// missing, or a system variable of another type); it then stops before it has changed anything,
// and the straightforward evaluator runs the stream from the start.
//
// Resolved variable records are tied to the variable store's generation (bumped when the table
// is reset or resized); a program whose generation is stale resolves its variables again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "vm/variables.h"

namespace talven {

enum class DecodedCode : uint8_t {
  kConst,      // push imm
  kUserVar,    // push element 0 of `variable` (number >= 1000)
  kSystemVar,  // push system variable `number` (element 0)
  kNegate,     // top = -top
  // Binary operations on the two top entries; the right operand is the top.
  kAdd,
  kSub,
  kMul,
  kDiv,
  kRem,
  kBitAnd,
  kBitOr,
  kBitXor,
  kLogAnd,
  kLogOr,
  kEq,
  kNe,
  kGt,
  kLt,
  kGe,
  kLe,
  // The same with the right operand in imm (kAddImm = kAdd + kImmediateShift, ...).
  kAddImm,
  kSubImm,
  kMulImm,
  kDivImm,
  kRemImm,
  kBitAndImm,
  kBitOrImm,
  kBitXorImm,
  kLogAndImm,
  kLogOrImm,
  kEqImm,
  kNeImm,
  kGtImm,
  kLtImm,
  kGeImm,
  kLeImm,
};
constexpr int kImmediateShift =
    static_cast<int>(DecodedCode::kAddImm) - static_cast<int>(DecodedCode::kAdd);

// The comparison of an immediate comparison code (kEqImm ... kLeImm) on integers.
[[gnu::always_inline]] inline int64_t CompareImmediate(DecodedCode code, int64_t a, int64_t b) {
  switch (code) {
    case DecodedCode::kEqImm:
      return a == b;
    case DecodedCode::kNeImm:
      return a != b;
    case DecodedCode::kGtImm:
      return a > b;
    case DecodedCode::kLtImm:
      return a < b;
    case DecodedCode::kGeImm:
      return a >= b;
    default:  // kLeImm
      return a <= b;
  }
}

struct DecodedOp {
  DecodedCode code = DecodedCode::kConst;
  uint16_t number = 0;           // kUserVar, kSystemVar
  int64_t imm = 0;               // kConst and the immediate forms
  Variable* variable = nullptr;  // kUserVar: the record (not owned; nullptr outside the table)
};

struct DecodedExpression {
  enum class State : uint8_t {
    kUndecoded,  // not evaluated yet
    kGeneral,    // the straightforward evaluator runs it
    kProgram,    // ops[0..op_count)
    kConstant,   // always `constant`
  };
  // The shapes the assignment command runs as one step.
  enum class Shape : uint8_t {
    kOther,
    kVariable,            // one user variable
    kVariablePlusImm,     // user variable + imm
    kVariableMinusImm,    // user variable - imm
    kVariableCompareImm,  // user variable compared with imm (=, !, >, <, Z, S)
  };

  static constexpr int kMaxOps = 64;
  static constexpr int kMaxDepth = 32;

  State state = State::kUndecoded;
  Shape shape = Shape::kOther;
  // Set on the target record of an assignment whose one-step form applies (a plain user
  // variable as the target, a value evaluated in integer arithmetic); the value record's
  // decoded expression is the next one.
  bool assign_ready = false;
  uint8_t assign_op = 0;
  uint8_t last_marker = 0;  // of the last `H` token
  uint16_t op_count = 0;
  int32_t last_number = -1;  // variable of the last `H` token, -1 when none
  uint32_t generation = 0;   // of the variable store when `ops` were resolved
  int64_t constant = 0;
  DecodedOp* ops = nullptr;  // owned by the DecodedScript
};

// The decoded expressions of one script, one per argument record, and the storage of their
// programs (chunks that never move).
struct DecodedScript {
  std::vector<DecodedExpression> expressions;  // sized on first use
  std::vector<std::unique_ptr<DecodedOp[]>> chunks;
  size_t chunk_used = 0;

  DecodedOp* Allocate(size_t count);
};

}  // namespace talven
