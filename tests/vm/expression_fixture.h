// Helpers for the expression and variable tests: a token builder for postfix expression code
// (op byte, uint16 operand length, operand) and a reporter that records every report.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/report.h"
#include "base/run_state.h"
#include "vm/expression.h"
#include "vm/variables.h"

namespace talven::test {

// Builds postfix token streams byte by byte and runs them through a real ExpressionMachine whose
// reports are recorded rather than shown. The token methods append to one byte vector and return
// the same object, so a chain reads in evaluation order, operands before their operator. The rig
// wires one RunState, reporter, store and machine together: evaluation helpers hand the token
// bytes to the machine, reports land in the reporter's vectors, and the stop flag goes to the
// shared RunState. Tests create variables first, then evaluate, then inspect the result and the
// recorded codes.
class Tokens {
 public:
  // The length goes in low byte first and holds 16 bits, so B(5) becomes 'B', 1, 0, 5. The operand
  // is not checked against the op, which lets tests build malformed tokens such as 'I' with two
  // bytes.
  Tokens& Raw(char op, std::vector<uint8_t> operand) {
    bytes_.push_back(static_cast<uint8_t>(op));
    bytes_.push_back(static_cast<uint8_t>(operand.size()));
    bytes_.push_back(static_cast<uint8_t>(operand.size() >> 8));
    bytes_.insert(bytes_.end(), operand.begin(), operand.end());
    return *this;
  }
  Tokens& Op(char op) { return Raw(op, {}); }
  Tokens& Bytes(const Tokens& other) {
    bytes_.insert(bytes_.end(), other.bytes_.begin(), other.bytes_.end());
    return *this;
  }
  Tokens& B(int8_t v) { return Raw('B', {static_cast<uint8_t>(v)}); }
  Tokens& W(int16_t v) { return Raw('W', Le(static_cast<uint16_t>(v), 2)); }
  Tokens& I(int32_t v) { return Raw('I', Le(static_cast<uint32_t>(v), 4)); }
  Tokens& L(int64_t v) { return Raw('L', Le(static_cast<uint64_t>(v), 8)); }
  // The bit pattern is copied with memcpy and then written low byte first, so the token does not
  // depend on the host's byte order.
  Tokens& F(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return Raw('F', Le(bits, 8));
  }
  // A literal: quote, the raw characters (escapes as written), quote.
  Tokens& Str(std::string_view raw, char quote = '"') {
    // Both quotes are part of the operand: Str("abc") has a length of 5. A quote character inside
    // the text is copied as it stands.
    std::vector<uint8_t> op{static_cast<uint8_t>(quote)};
    op.insert(op.end(), raw.begin(), raw.end());
    op.push_back(static_cast<uint8_t>(quote));
    return Raw('M', op);
  }
  // The operand is the marker followed by the number, low byte first: H(1000) carries 0x00, 0xE8,
  // 0x03.
  Tokens& H(uint16_t number, uint8_t marker = 0) { return Raw('H', Var(number, marker)); }
  Tokens& V(uint16_t number, uint8_t marker = 0) { return Raw('V', Var(number, marker)); }
  Tokens& Bare(uint16_t number, uint8_t marker = 0) { return Raw('v', Var(number, marker)); }
  Tokens& Close() { return Op(')'); }
  // An integer constant in the smallest token.
  Tokens& N(int64_t v) {
    // 'W' is never chosen here: 300 becomes an 'I' token, so a test that needs 'W' has to call W
    // itself.
    if (v >= -128 && v <= 127) return B(static_cast<int8_t>(v));
    if (v >= INT32_MIN && v <= INT32_MAX) return I(static_cast<int32_t>(v));
    return L(v);
  }

  const uint8_t* data() const { return bytes_.data(); }
  size_t size() const { return bytes_.size(); }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  static std::vector<uint8_t> Le(uint64_t v, int width) {
    std::vector<uint8_t> out;
    for (int i = 0; i < width; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return out;
  }
  static std::vector<uint8_t> Var(uint16_t number, uint8_t marker) {
    return {marker, static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8)};
  }
  std::vector<uint8_t> bytes_;
};

class RecordingReporter : public Reporter {
 public:
  explicit RecordingReporter(RunState* run_state = nullptr) : run_state_(run_state) {}
  using Reporter::Report;
  // Text arguments are joined as they are and numbers in decimal, each followed by ';', so one
  // text argument "expression stack" is recorded as "expression stack;".
  int Report(int code, bool stop, bool located, std::span<const ReportArg> args) override {
    (void)located;
    codes.push_back(code);
    std::string text;
    for (const auto& a : args) {
      text += a.kind == ReportArg::Kind::kText ? std::string(a.text) : std::to_string(a.number);
      text += ';';
    }
    arguments.push_back(text);
    if (run_state_ != nullptr) run_state_->SetQuit(stop);
    return stop ? -1 : 0;
  }
  void MessageBox(std::string_view caption, std::string_view text) override {
    boxes.push_back(std::string(caption) + "|" + std::string(text));
  }
  int last() const { return codes.empty() ? 0 : codes.back(); }
  // The RunState is left alone, so a quit flag raised by an earlier report is not lowered here.
  void Clear() {
    codes.clear();
    arguments.clear();
    boxes.clear();
  }

  std::vector<int> codes;
  std::vector<std::string> arguments;
  std::vector<std::string> boxes;

 private:
  RunState* run_state_;
};

// A store of numbers 0..1999 with an expression machine.
struct ExpressionRig {
  // Declaration order is initialisation order: the reporter takes the address of run_state, and
  // the machine takes references to the three members above it.
  RunState run_state;
  RecordingReporter reporter{&run_state};
  VariableStore store{reporter};
  ExpressionMachine machine{store, reporter, run_state};

  ExpressionRig() { store.Reset(1999); }

  // Empty dims gives zero dimensions, which makes a single value rather than an array.
  void Int(int number, std::vector<int32_t> dims = {}, int64_t fill = 0) {
    store.Create(number, VarType::kInteger, static_cast<int>(dims.size()), dims.data(), fill, 0,
                 {});
  }
  void Dec(int number, std::vector<int32_t> dims = {}, double fill = 0) {
    store.Create(number, VarType::kDecimal, static_cast<int>(dims.size()), dims.data(), 0, fill,
                 {});
  }
  void Text(int number, std::vector<int32_t> dims = {}, std::string_view fill = {}) {
    store.Create(number, VarType::kText, static_cast<int>(dims.size()), dims.data(), 0, 0, fill);
  }
  int64_t EvalInt(const Tokens& t, int type = 1) {
    return machine.EvaluateInteger(t.data(), t.size(), type);
  }
  double EvalDec(const Tokens& t, int type = 2) {
    return machine.EvaluateDecimal(t.data(), t.size(), type);
  }
  std::string EvalText(const Tokens& t, int type = 3, size_t* len_out = nullptr) {
    // The '#' filling makes bytes that the machine counted but did not write visible in the
    // returned string.
    std::vector<char> buf(ExpressionMachine::kTextSize, '#');
    const size_t len = machine.EvaluateText(buf.data(), t.data(), t.size(), type);
    if (len_out != nullptr) *len_out = len;
    return std::string(buf.data(), len);
  }
};

}  // namespace talven::test
