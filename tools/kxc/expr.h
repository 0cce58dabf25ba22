// Expression compiler: syntax trees to the postfix token code of the expression machine, with type
// checks.
#pragma once

#include <functional>

#include "compiler.h"

namespace kxc {

// What a name in an expression refers to.
struct NameRef {
  enum Kind { kNone, kVar, kConst } kind = kNone;
  const VarInfo* var = nullptr;
  const ConstValue* constant = nullptr;
};
using NameLookup = std::function<NameRef(const std::string& name)>;

struct ExprResult {
  VarType type = VarType::kInt;  // kInt, kDec or kText
  bool decimal = false;          // evaluated with decimal arithmetic
  bool plain_ref = false;        // the whole expression is one variable reference
  bool ok = true;
};

class ExprCompiler {
 public:
  ExprCompiler(NameLookup lookup, Diagnostics* diag) : lookup_(std::move(lookup)), diag_(diag) {}

  // Type of an expression (no code).
  ExprResult Check(const Expr& e, bool whole_arg);
  // Appends the code of e to out. whole_arg allows an array name without indexes and &name.
  ExprResult Emit(const Expr& e, std::vector<uint8_t>* out, bool whole_arg);
  // Evaluation type byte (1-4) of a result.
  static uint8_t EvalType(const ExprResult& r) {
    return static_cast<uint8_t>((r.type == VarType::kText ? 3 : 1) + (r.decimal ? 1 : 0));
  }
  // Compile-time value of a constant expression; false (with an error) if not constant.
  bool Fold(const Expr& e, ConstValue* out);

  // Token helpers.
  static void Token(std::vector<uint8_t>* out, char op, const void* operand, uint16_t n);
  static void IntConst(std::vector<uint8_t>* out, int64_t v);
  static void DecConst(std::vector<uint8_t>* out, double v);
  static void VarToken(std::vector<uint8_t>* out, char op, int number);
  // A text literal token from CP932 bytes; false with an error when it cannot be written.
  bool TextConst(std::vector<uint8_t>* out, const std::string& cp932, const Pos& pos);
  // Converts UTF-8 to CP932 with an error at pos.
  bool ToCp932(const std::string& utf8, std::string* out, const Pos& pos);

 private:
  ExprResult Walk(const Expr& e, std::vector<uint8_t>* out, bool whole_arg, int index_depth);
  ExprResult VarRef(const Expr& e, std::vector<uint8_t>* out, bool whole_arg);
  // The type and code of binary operator e applied to operands already walked.
  ExprResult Binary(const Expr& e, const ExprResult& a, const ExprResult& b,
                    std::vector<uint8_t>* out);
  // The compile-time value of binary operator `op` on constants; false when it has none.
  static bool FoldBinary(const std::string& op, const ConstValue& a, const ConstValue& b,
                         ConstValue* out);
  void Fail(const Pos& pos, const std::string& msg, ExprResult* r) {
    diag_->Error(pos, msg);
    r->ok = false;
  }
  NameLookup lookup_;
  Diagnostics* diag_;
};

// The system variable that a $name or $number denotes (nullptr when unknown).
const SystemVar* SystemVarByToken(const std::string& token);

}  // namespace kxc
