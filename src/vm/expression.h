// The expression evaluator: a postfix stack machine over the expression code of an
// argument record.
//
// Token layout (expression-data section):
//
//   +------+-----------+------------------+
//   | op   | n: uint16 | n operand bytes  |     the machine always advances by n + 3
//   +------+-----------+------------------+
//
//   op  operand                     action
//   B   int8                        push constant (sign-extended)
//   W   int16 / I int32 / L int64   push constant
//   F   double                      push constant (integer arithmetic: truncated toward zero)
//   M   quote, chars, quote         push a text literal (\\ \n \t; SJIS pairs copied whole)
//   H   marker, uint16 number       push the variable's element 0; record it as last variable
//   V   marker, uint16 number       open an element reference (push placeholder)
//   )   -                           close it: indexes -> flat index -> element value
//   v   marker, uint16 number       bare reference: push 0, record the variable, bare flag
//   R s i                           negate, number to text, text to number
//   + - * / %  A O ^  & |           arithmetic, bitwise, logical
//   = ! > < Z S                     comparisons (Z >=, S <=)
//   ,                               separator (nothing)
//
// Arithmetic mode: integer for evaluation types 1 and 3 and always inside an element reference;
// decimal otherwise. Evaluation state is one per machine; evaluations never nest.
//
// Fixed buffers: 1024 stack entries, 1023 texts per evaluation (slots 1..1023), 4095 text bytes
// plus terminator. Exceeding any of them is refused with report 900040 (fatal, located) whose
// argument names the buffer ("expression stack", "expression texts", "expression text length");
// the same report with "expression code" refuses a malformed token stream (a token or operand
// running past the expression's end, an operand shorter than the operation needs, a `)` without
// `V`, a binary operation on fewer than two entries). No evaluation reads outside [code, code+len).
//
// No allocation per evaluation: the stack is fixed, text slots are allocated on first use and
// kept for the run.
//
// Dispatch: the 256-entry operation table (unknown codes point at the 900030 handler) is the
// authority for every code. The run loop first tries an inline path for the hottest tokens
// (small constants, integer user variables, integer + - * % and comparisons on two numbers) and
// falls through to the table whenever a condition of the fast path does not hold, so both give
// identical results.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "base/report.h"
#include "base/run_state.h"
#include "vm/expression_decoded.h"
#include "vm/variables.h"

namespace talven {

// Report codes of the expression machine (plus the implementer's buffer report).
constexpr int kErrUnknownOperation = 900030;
constexpr int kErrTextNumberMix = 160010;
constexpr int kErrIndexOutOfRange = 107010;
constexpr int kErrMissingVariable = 108010;
constexpr int kErrInternalBuffer = 900040;

class ExpressionMachine {
 public:
  static constexpr int kStackSize = 1024;
  static constexpr int kTextSlots = 1024;    // slot 0 means "a number": 1023 usable texts
  static constexpr size_t kTextSize = 4096;  // bytes per text including the terminator

  // Marker values of the last variable.
  static constexpr uint8_t kMarkerPlain = 0;
  static constexpr uint8_t kMarkerBackquote = 1;  // marker byte 0x60
  static constexpr uint8_t kMarkerHash = 2;       // marker byte 0x23

  struct LastVariable {
    int32_t number = -1;  // -1: none recorded
    int64_t element = 0;  // flat element index (-1 in target mode when an index is outside)
    uint8_t marker = 0;   // kMarker*
    bool bare = false;    // recorded by a `v` token
  };

  // The index values a reference-mode evaluation recorded at depth 0 (declaration commands).
  struct ReferenceIndexes {
    int count = 0;                        // number of index values given (may exceed 9)
    int64_t values[kMaxDimensions] = {};  // the first 9 of them
  };

  ExpressionMachine(VariableStore& variables, Reporter& reporter, RunState& run_state);
  ~ExpressionMachine();
  ExpressionMachine(const ExpressionMachine&) = delete;
  ExpressionMachine& operator=(const ExpressionMachine&) = delete;

  // The entry points of the expression machine. eval_type: 1 integer, 2 decimal, 3 text (integer
  // arithmetic), 4 text (decimal arithmetic); any other value counts as 1.
  int64_t EvaluateInteger(const uint8_t* code, size_t length, int eval_type) {
    const bool integer = eval_type != 2 && eval_type != 4;
    Run(code, length, integer);
    return integer ? stack_[0].i : TruncateToInt64(stack_[0].d);
  }
  // Truncation toward zero as the x86 conversion does it: NaN and values outside int64 give
  // INT64_MIN (never undefined behaviour).
  static int64_t TruncateToInt64(double value) { return TruncateTowardZero(value); }
  double EvaluateDecimal(const uint8_t* code, size_t length, int eval_type);
  double EvaluateDecimalAlways(const uint8_t* code, size_t length);
  // Writes the text result with its terminator into `dest` (at least kTextSize bytes) and returns
  // its length; a number result returns 0 and leaves `dest` untouched.
  size_t EvaluateText(char* dest, const uint8_t* code, size_t length, int eval_type);
  // Like EvaluateText without the copy: the result text (valid until the next evaluation), or
  // nullopt-like `is_text == false` for a number result.
  std::string_view EvaluateTextView(const uint8_t* code, size_t length, int eval_type,
                                    bool* is_text);

  // Reference mode (declaration commands): a top-level `H` or element reference only records
  // the variable (and, for `V`...`)`, the index values); nothing is read, checked or pushed.
  // Returns the recorded last variable; the index values are in recorded_indexes().
  const LastVariable& EvaluateReference(const uint8_t* code, size_t length);
  // Target mode (assignment and output parameters): a top-level element reference computes the
  // flat index without the range check (an index outside its dimension records element -1) and
  // reads nothing; inner references (indexes of indexes) read normally.
  const LastVariable& EvaluateTarget(const uint8_t* code, size_t length, int eval_type);

  // Decoded evaluation (vm/expression_decoded.h) in integer arithmetic: `decoded` belongs to
  // (code, length) and keeps its program in `script`. Decodes on first use. Returns true with
  // the result in *result, leaving the machine exactly as the straightforward evaluator would
  // (entry 0, last variable, flags); false when no program applies (nothing has changed: run the
  // straightforward entry point).
  bool TryDecoded(DecodedScript& script, DecodedExpression& decoded, const uint8_t* code,
                  size_t length, int64_t* result) {
    if (decoded.state == DecodedExpression::State::kConstant && !special_mode()) {
      FinishDecoded(decoded, decoded.constant);
      *result = decoded.constant;
      return true;
    }
    if (decoded.state == DecodedExpression::State::kGeneral || special_mode()) return false;
    return TryProgram(script, decoded, code, length, result);
  }
  // Decodes on first use and resolves stale variable slots; no evaluation.
  void PrepareDecoded(DecodedScript& script, DecodedExpression& decoded, const uint8_t* code,
                      size_t length) {
    if (decoded.state == DecodedExpression::State::kUndecoded)
      Decode(script, decoded, code, length);
    if (decoded.generation != variables_.generation()) Resolve(decoded);
  }
  // The machine's state after a decoded evaluation whose result was `value` (for callers that
  // computed a decoded shape themselves).
  void FinishDecoded(const DecodedExpression& decoded, int64_t value) {
    stack_[0] = {value, static_cast<double>(value), 0};
    last_ = {decoded.last_number, 0, decoded.last_marker, false};
    failed_ = false;
    unresolvable_ = false;
    ref_indexes_.count = 0;
  }
  // Runs a decoded program whose slots are current (decoded.generation is the store's) and
  // returns its result without touching the machine's state (entry 0, last variable, flags):
  // for a command that consumes the value itself and reads none of that state afterwards.
  // False when the program does not apply.
  bool RunProgram(const DecodedExpression& decoded, int64_t* result);
  // Runs a decoded program whose slots are current (decoded.generation is the store's), as
  // TryDecoded does; false when it does not apply (nothing has changed).
  bool RunDecodedProgram(const DecodedExpression& decoded, int64_t* result) {
    if (!RunProgram(decoded, result)) return false;
    FinishDecoded(decoded, *result);
    return true;
  }
  // Load, reference or target mode: decoded programs do not apply.
  // (One load: the three flags and a zero byte read as one word.)
  bool special_mode() const {
    uint32_t word;
    std::memcpy(&word, &modes_, sizeof word);
    return word != 0;
  }

  void SetReferenceMode(bool on) { modes_.reference = on; }
  void SetTargetMode(bool on) { modes_.target = on; }
  void SetLoadMode() { modes_.load = true; }
  void SetRunMode() { modes_.load = false; }
  bool load_mode() const { return modes_.load; }

  // Raised when a variable token was met in load mode; cleared by every evaluation.
  bool unresolvable() const { return unresolvable_; }
  // Set when the last evaluation stopped early (error, malformed code, load mode).
  bool failed() const { return failed_; }
  const LastVariable& last_variable() const { return last_; }
  const ReferenceIndexes& recorded_indexes() const { return ref_indexes_; }

  VariableStore& variables() { return variables_; }
  Reporter& reporter() { return reporter_; }

  // Text to number exactly as the `i` token does (also command 84's conversion). Returns false
  // for a malformed hexadecimal text (no report); reports 108210 (fatal) and returns false for
  // other characters. `integer_arithmetic` chooses which of the two results is primary; both are
  // filled.
  bool TextToNumber(std::string_view text, bool integer_arithmetic, int64_t* as_integer,
                    double* as_decimal);

  struct Entry {
    int64_t i;
    double d;
    uint32_t slot;  // 0 = number, else text slot
  };

 private:
  struct OpenReference {
    int32_t position;
    int32_t number;
    uint8_t marker;
  };
  using OpHandler = bool (*)(ExpressionMachine&, const uint8_t* operand, size_t n);

  bool Run(const uint8_t* code, size_t length, bool integer_arithmetic);
  // Decoded programs (expression_decoded.cpp).
  void Decode(DecodedScript& script, DecodedExpression& decoded, const uint8_t* code,
              size_t length);
  void Resolve(DecodedExpression& decoded);
  bool TryProgram(DecodedScript& script, DecodedExpression& decoded, const uint8_t* code,
                  size_t length, int64_t* result);

  void ResetState();
  bool BufferError(const char* what);
  bool Push(int64_t i, double d);
  bool NewSlot(uint32_t* slot);
  bool PushVariable(int number, int64_t element, bool integer_arithmetic);
  bool Fail();

  // Operation handlers (expression_ops.cpp).
  friend struct ExpressionOps;

  VariableStore& variables_;
  Reporter& reporter_;
  RunState& run_state_;

  Entry stack_[kStackSize];
  int top_ = 0;  // number of entries
  std::unique_ptr<char[]> slots_[kTextSlots];
  uint16_t slot_length_[kTextSlots] = {};
  uint32_t next_slot_ = 1;
  OpenReference open_[kStackSize];
  int depth_ = 0;
  bool integer_mode_ = true;  // the caller's arithmetic (depth 0)
  struct alignas(4) Modes {
    bool load = false;
    bool reference = false;
    bool target = false;
    bool unused = false;  // always false (read as part of the word in special_mode)
  };
  static_assert(sizeof(Modes) == 4);
  Modes modes_;
  bool unresolvable_ = false;
  bool failed_ = false;
  LastVariable last_;
  ReferenceIndexes ref_indexes_;
};

}  // namespace talven
