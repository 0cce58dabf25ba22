// Decoded expressions: the decoder, slot resolution and the program runner. See
// vm/expression_decoded.h for what gets a program and when the straightforward evaluator runs.
#include <algorithm>
#include <cstring>

#include "base/byte_reader.h"
#include "vm/expression.h"

namespace talven {
namespace {

using Code = DecodedCode;
using State = DecodedExpression::State;
using Shape = DecodedExpression::Shape;

// Operations per chunk. A program's operations lie in one contiguous run, so a single request must
// not exceed this count.
constexpr size_t kChunkOps = 1024;

// Maps the raw marker byte of a variable token to the kMarker* value kept in the last variable;
// every byte other than 0x60 and 0x23 counts as plain.
uint8_t MarkerOfByte(uint8_t byte) {
  if (byte == 0x60) return ExpressionMachine::kMarkerBackquote;
  if (byte == 0x23) return ExpressionMachine::kMarkerHash;
  return ExpressionMachine::kMarkerPlain;
}

// The binary operation of an operation byte; false for any other byte.
bool BinaryCode(uint8_t op, Code* out) {
  switch (op) {
    case '+':
      *out = Code::kAdd;
      return true;
    case '-':
      *out = Code::kSub;
      return true;
    case '*':
      *out = Code::kMul;
      return true;
    case '/':
      *out = Code::kDiv;
      return true;
    case '%':
      *out = Code::kRem;
      return true;
    case 'A':
      *out = Code::kBitAnd;
      return true;
    case 'O':
      *out = Code::kBitOr;
      return true;
    case '^':
      *out = Code::kBitXor;
      return true;
    case '&':
      *out = Code::kLogAnd;
      return true;
    case '|':
      *out = Code::kLogOr;
      return true;
    case '=':
      *out = Code::kEq;
      return true;
    case '!':
      *out = Code::kNe;
      return true;
    case '>':
      *out = Code::kGt;
      return true;
    case '<':
      *out = Code::kLt;
      return true;
    case 'Z':
      *out = Code::kGe;
      return true;
    case 'S':
      *out = Code::kLe;
      return true;
    // `*out` is left untouched here, so a caller may use it only after a true return.
    default:
      return false;
  }
}

// Integer arithmetic exactly as the straightforward evaluator does it (wrapping; division and
// remainder by 0 give 0; by -1 they cannot trap).
[[gnu::always_inline]] inline int64_t Apply(Code code, int64_t a, int64_t b) {
  // Unsigned copies make add, subtract, multiply and negate wrap, since signed overflow is
  // undefined in C++. Decode folds constants with this same function, so a folded result equals
  // the one computed at run time.
  const uint64_t ua = static_cast<uint64_t>(a), ub = static_cast<uint64_t>(b);
  switch (code) {
    case Code::kAdd:
      return static_cast<int64_t>(ua + ub);
    case Code::kSub:
      return static_cast<int64_t>(ua - ub);
    case Code::kMul:
      return static_cast<int64_t>(ua * ub);
    case Code::kDiv:
      if (b == 0) return 0;
      // INT64_MIN / -1 does not fit in int64 and traps on x86; the unsigned negation wraps back to
      // INT64_MIN instead. Other quotients truncate toward zero: -7 / 2 is -3, and -7 % 2 is -1.
      if (b == -1) return static_cast<int64_t>(0 - ua);
      return a / b;
    case Code::kRem:
      return (b == 0 || b == -1) ? 0 : a % b;
    case Code::kBitAnd:
      return a & b;
    case Code::kBitOr:
      return a | b;
    case Code::kBitXor:
      return a ^ b;
    case Code::kLogAnd:
      // Both operands are already on the stack at this point, so there is no short-circuit: the
      // right side has been evaluated whatever the left one is.
      return a != 0 && b != 0;
    case Code::kLogOr:
      return a != 0 || b != 0;
    case Code::kEq:
      return a == b;
    case Code::kNe:
      return a != b;
    case Code::kGt:
      return a > b;
    case Code::kLt:
      return a < b;
    case Code::kGe:
      return a >= b;
    case Code::kLe:
      return a <= b;
    default:
      return 0;
  }
}

}  // namespace

// Hands out `count` consecutive operations from the last chunk. Each chunk is its own heap array,
// so adding another leaves earlier pointers valid, and they live as long as the script's chunks.
DecodedOp* DecodedScript::Allocate(size_t count) {
  // A request that does not fit starts a new chunk and abandons the tail of the old one: with 1020
  // used, a request for 8 leaves 4 entries unused.
  if (chunks.empty() || chunk_used + count > kChunkOps) {
    chunks.push_back(std::make_unique<DecodedOp[]>(kChunkOps));
    chunk_used = 0;
  }
  DecodedOp* ops = chunks.back().get() + chunk_used;
  chunk_used += count;
  return ops;
}

// Translates the postfix code in one pass into a scratch array, tracking the stack depth the
// program will have at run time and folding constants on the way. The outcome is a constant, a
// program, or the general state that sends callers to the straightforward evaluator.
void ExpressionMachine::Decode(DecodedScript& script, DecodedExpression& d, const uint8_t* code,
                               size_t length) {
  // Set first so that every early return below leaves the expression general. TryDecoded then
  // declines it at once and decoding is not attempted again.
  d.state = State::kGeneral;
  d.shape = Shape::kOther;
  DecodedOp ops[DecodedExpression::kMaxOps];
  int count = 0;
  int depth = 0;
  int32_t last_number = -1;
  uint8_t last_marker = 0;
  size_t pos = 0;
  while (pos < length) {
    // The same framing checks as the straightforward evaluator; a failure leaves it general.
    if (length - pos < 3) return;
    const uint8_t op = code[pos];
    const size_t n = LoadU16(code + pos + 1);
    // Cannot underflow, because at least 3 bytes remain here. With 6 bytes left, for example, n
    // may be at most 3.
    if (n > length - pos - 3) return;
    const uint8_t* p = code + pos + 3;
    pos += n + 3;
    // A token appends at most one operation, so one check per token protects the scratch array. It
    // also refuses a separator that follows a full array.
    if (count >= DecodedExpression::kMaxOps) return;
    DecodedOp& out = ops[count];
    Code binary = Code::kAdd;
    switch (op) {
      case 'B':
      case 'W':
      case 'I':
      case 'L':
      case 'F': {
        int64_t v;
        // Operands longer than needed are accepted and the extra bytes ignored, since `pos` has
        // already advanced by the full n.
        if (op == 'B' && n >= 1) {
          v = static_cast<int8_t>(p[0]);
        } else if (op == 'W' && n >= 2) {
          v = static_cast<int16_t>(LoadU16(p));
        } else if (op == 'I' && n >= 4) {
          v = LoadI32(p);
        } else if (op == 'L' && n >= 8) {
          v = static_cast<int64_t>(LoadU64(p));
        } else if (op == 'F' && n >= 8) {
          const uint64_t bits = LoadU64(p);
          double f;
          std::memcpy(&f, &bits, sizeof f);
          v = TruncateTowardZero(f);
        } else {
          return;  // operand too short: the evaluator reports it
        }
        // RunProgram does no bounds checks on its stack; this limit and the one for variables are
        // what keep it within kMaxDepth entries.
        if (depth >= DecodedExpression::kMaxDepth) return;
        out = {Code::kConst, 0, v, nullptr};
        ++count;
        ++depth;
        break;
      }
      case 'H': {
        if (n < 3) return;
        if (depth >= DecodedExpression::kMaxDepth) return;
        const uint16_t number = LoadU16(p + 1);
        // Later variable tokens overwrite earlier ones, so the last one in code order is recorded,
        // even when it sits in the middle of the expression.
        last_number = number;
        last_marker = MarkerOfByte(p[0]);
        out = {number >= kFirstUserVariable ? Code::kUserVar : Code::kSystemVar, number, 0,
               nullptr};
        ++count;
        ++depth;
        break;
      }
      case 'R':
        if (depth < 1) return;
        // A constant as the last operation is also the top entry, so it can be negated in place.
        // The unsigned subtraction makes INT64_MIN wrap to itself.
        if (ops[count - 1].code == Code::kConst) {
          ops[count - 1].imm = static_cast<int64_t>(0 - static_cast<uint64_t>(ops[count - 1].imm));
        } else {
          out = {Code::kNegate, 0, 0, nullptr};
          ++count;
        }
        break;
      case ',':
        break;
      default:
        if (!BinaryCode(op, &binary)) return;  // texts, references, unknown codes
        if (depth < 2) return;
        // Two entries are consumed and one is produced.
        --depth;
        // The top entry was pushed by the last operation; the one below it by the one before
        // when that is a constant too (a constant changes nothing below it).
        if (ops[count - 1].code == Code::kConst) {
          const int64_t b = ops[count - 1].imm;
          // Both operands are constants: `2 3 *` becomes the single constant 6. After a variable,
          // `2 3 * +` therefore ends as one add-immediate of 6, while `2 + 3 +` keeps two
          // immediate operations.
          if (count >= 2 && ops[count - 2].code == Code::kConst) {
            ops[count - 2].imm = Apply(binary, ops[count - 2].imm, b);
            --count;
          } else {
            // Only the right operand is constant, so its push is rewritten into the immediate form
            // of the operation and the count stays the same. This relies on each immediate code
            // lying exactly kImmediateShift above its plain code.
            ops[count - 1] = {static_cast<Code>(static_cast<int>(binary) + kImmediateShift), 0, b,
                              nullptr};
          }
        } else {
          out = {binary, 0, 0, nullptr};
          ++count;
        }
        break;
    }
  }
  // Stored only once the whole code has been accepted; FinishDecoded later copies both into the
  // machine's last variable.
  d.last_number = last_number;
  d.last_marker = last_marker;
  if (count == 0) {  // nothing pushed: entry 0 stays 0
    d.state = State::kConstant;
    d.constant = 0;
    return;
  }
  if (count == 1 && ops[0].code == Code::kConst) {
    d.state = State::kConstant;
    d.constant = ops[0].imm;
    return;
  }
  // Shapes mark one- and two-operation programs simple enough for a caller to compute without the
  // runner; `variable 1 -` becomes kVariableMinusImm with 1 as the immediate.
  if (count == 1 && ops[0].code == Code::kUserVar) d.shape = Shape::kVariable;
  if (count == 2 && ops[0].code == Code::kUserVar && ops[1].code == Code::kAddImm) {
    d.shape = Shape::kVariablePlusImm;
  }
  if (count == 2 && ops[0].code == Code::kUserVar && ops[1].code == Code::kSubImm) {
    d.shape = Shape::kVariableMinusImm;
  }
  // The range test needs the immediate comparison codes to stay contiguous from kEqImm to kLeImm
  // in the enumeration.
  if (count == 2 && ops[0].code == Code::kUserVar && ops[1].code >= Code::kEqImm &&
      ops[1].code <= Code::kLeImm) {
    d.shape = Shape::kVariableCompareImm;
  }
  // Script storage is taken only now, when the final count is known, so refused and constant
  // expressions use none.
  d.ops = script.Allocate(static_cast<size_t>(count));
  std::copy(ops, ops + count, d.ops);
  d.op_count = static_cast<uint16_t>(count);
  d.state = State::kProgram;
  // Must follow the copy, because it walks d.ops and d.op_count.
  Resolve(d);
}

// Caches the variable pointers for the store's current generation; they count as stale once that
// number changes. System variables keep only their number and are read through the store on each
// run.
void ExpressionMachine::Resolve(DecodedExpression& d) {
  d.generation = variables_.generation();
  for (int k = 0; k < d.op_count; ++k) {
    DecodedOp& op = d.ops[k];
    if (op.code == Code::kUserVar) op.variable = variables_.Get(op.number);
  }
}

// The slower half of TryDecoded, which has already ruled out special modes and finished constants.
bool ExpressionMachine::TryProgram(DecodedScript& script, DecodedExpression& d, const uint8_t* code,
                                   size_t length, int64_t* result) {
  if (d.state == State::kUndecoded) {
    Decode(script, d, code, length);
    if (d.state == State::kConstant) {
      FinishDecoded(d, d.constant);
      *result = d.constant;
      return true;
    }
    if (d.state != State::kProgram) return false;
  }
  // Has to come before the run, since RunProgram dereferences the cached pointers without
  // comparing generations.
  if (d.generation != variables_.generation()) Resolve(d);
  if (!RunProgram(d, result)) return false;
  FinishDecoded(d, *result);
  return true;
}

// Executes the operations on a local stack. The result is the bottom entry, as in the
// straightforward evaluator: two values left side by side, such as `5 , 7`, give 5.
bool ExpressionMachine::RunProgram(const DecodedExpression& d, int64_t* result) {
  int64_t stack[DecodedExpression::kMaxDepth];
  int64_t* top = stack;  // one past the top entry
  for (const DecodedOp *op = d.ops, *end = d.ops + d.op_count; op != end; ++op) {
    switch (op->code) {
      case Code::kConst:
        *top++ = op->imm;
        break;
      case Code::kUserVar: {
        const Variable* v = op->variable;
        // Resolve may have stored null for this number; the evaluator then has to deal with the
        // variable.
        if (v == nullptr) return false;
        if (v->type == VarType::kInteger) {
          *top++ = v->integers[0];
        } else if (v->type == VarType::kDecimal) {
          *top++ = TruncateTowardZero(v->decimals[0]);
        } else {
          return false;  // text or missing: the evaluator pushes a text or reports
        }
        break;
      }
      case Code::kSystemVar: {
        // Checked before the getter runs, so a fall-back never repeats a read's effects.
        const VarType type = variables_.ReadType(op->number);
        if (type == VarType::kInteger) {
          *top++ = variables_.ReadInteger(op->number, 0);
        } else if (type == VarType::kDecimal) {
          *top++ = TruncateTowardZero(variables_.ReadDecimal(op->number, 0));
        } else {
          return false;
        }
        break;
      }
      case Code::kNegate:
        top[-1] = static_cast<int64_t>(0 - static_cast<uint64_t>(top[-1]));
        break;
      case Code::kAdd:
        // After the decrement top[-1] is the left operand and top[0] the right one, and the result
        // replaces the left.
        --top;
        top[-1] =
            static_cast<int64_t>(static_cast<uint64_t>(top[-1]) + static_cast<uint64_t>(top[0]));
        break;
      case Code::kAddImm:
        top[-1] =
            static_cast<int64_t>(static_cast<uint64_t>(top[-1]) + static_cast<uint64_t>(op->imm));
        break;
      case Code::kSubImm:
        top[-1] =
            static_cast<int64_t>(static_cast<uint64_t>(top[-1]) - static_cast<uint64_t>(op->imm));
        break;
      case Code::kMulImm:
        top[-1] =
            static_cast<int64_t>(static_cast<uint64_t>(top[-1]) * static_cast<uint64_t>(op->imm));
        break;
      // These plain codes are listed one by one because the default branch subtracts
      // kImmediateShift; a new plain binary code has to be added here, or it would be mistaken for
      // an immediate form.
      case Code::kSub:
      case Code::kMul:
      case Code::kDiv:
      case Code::kRem:
      case Code::kBitAnd:
      case Code::kBitOr:
      case Code::kBitXor:
      case Code::kLogAnd:
      case Code::kLogOr:
      case Code::kEq:
      case Code::kNe:
      case Code::kGt:
      case Code::kLt:
      case Code::kGe:
      case Code::kLe:
        --top;
        top[-1] = Apply(op->code, top[-1], top[0]);
        break;
      default:  // the other immediate forms
        // Shifts back to the plain code so that Apply serves both forms; the stack height does not
        // change, as the right operand comes from the operation itself.
        top[-1] = Apply(static_cast<Code>(static_cast<int>(op->code) - kImmediateShift), top[-1],
                        op->imm);
        break;
    }
  }
  *result = stack[0];
  return true;
}

}  // namespace talven
