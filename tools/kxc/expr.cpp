// Expression compiler (see expr.h). Operators and their codes, loosest first:
//   ||  &  |  |  ^  ^  &  A  == =  != !  < <  > >  <= S  >= Z  + +  - -  * *  / /  % %
//   unary: -x → x R; !x → x 0 =; ~x → x -1 ^; str(x) → x s; num(x) → x i
#include "expr.h"

#include <cstring>

namespace kxc {

// Accepts both forms of a system variable token. One that starts with a digit must be all digits
// and is looked up by number, so "12a" is unknown; anything else, the empty token included, is
// looked up as a name.
const SystemVar* SystemVarByToken(const std::string& token) {
  if (!token.empty() && std::isdigit(static_cast<unsigned char>(token[0]))) {
    for (char c : token)
      if (!std::isdigit(static_cast<unsigned char>(c))) return nullptr;
    // At most three digits keeps std::stoi from overflowing and throwing. Leading zeros count as
    // digits: "007" finds number 7, "0007" is unknown.
    if (token.size() > 3) return nullptr;
    return FindSystemVar(std::stoi(token));
  }
  return FindSystemVar(token);
}

// Token layout: the code byte, the operand length as 16 bits low byte first, then the operand
// bytes. The integer 5 becomes 'B' 01 00 05. Operators pass a null operand with n = 0 and still
// take three bytes.
void ExprCompiler::Token(std::vector<uint8_t>* out, char op, const void* operand, uint16_t n) {
  out->push_back(static_cast<uint8_t>(op));
  out->push_back(static_cast<uint8_t>(n & 0xFF));
  out->push_back(static_cast<uint8_t>(n >> 8));
  const uint8_t* p = static_cast<const uint8_t*>(operand);
  out->insert(out->end(), p, p + n);
}

// Picks the narrowest signed width that holds v, and the code letter tells which one: 127 goes out
// as 'B', 128 as 'W' with bytes 80 00, 40000 as 'I'. The tests must run from narrow to wide.
void ExprCompiler::IntConst(std::vector<uint8_t>* out, int64_t v) {
  if (v >= INT8_MIN && v <= INT8_MAX) {
    int8_t b = static_cast<int8_t>(v);
    Token(out, 'B', &b, 1);
  } else if (v >= INT16_MIN && v <= INT16_MAX) {
    uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    Token(out, 'W', b, 2);
  } else if (v >= INT32_MIN && v <= INT32_MAX) {
    uint8_t b[4];
    // Shifting the unsigned value keeps the bytes of a negative number well defined: -40000 is
    // written C0 63 FF FF.
    for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i));
    Token(out, 'I', b, 4);
  } else {
    uint8_t b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i));
    Token(out, 'L', b, 8);
  }
}

// Writes the bit pattern of the double low byte first whatever the host's byte order, so 1.0 ends
// in F0 3F.
void ExprCompiler::DecConst(std::vector<uint8_t>* out, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  uint8_t b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(bits >> (8 * i));
  Token(out, 'F', b, 8);
}

// The operand is a zero byte followed by the variable number, low byte first: 300 gives 00 2C 01.
// Only 16 bits of the number are kept, so it must not exceed 65535.
void ExprCompiler::VarToken(std::vector<uint8_t>* out, char op, int number) {
  uint8_t b[3] = {0, static_cast<uint8_t>(number & 0xFF), static_cast<uint8_t>(number >> 8)};
  Token(out, op, b, 3);
}

bool ExprCompiler::ToCp932(const std::string& utf8, std::string* out, const Pos& pos) {
  size_t bad = 0;
  if (talven::Utf8ToCp932At(utf8, out, &bad)) return true;
  // bad is the byte offset of the character that failed. Its UTF-8 continuation bytes (10xxxxxx)
  // are added so that the message quotes a whole character and not a fragment.
  size_t n = 1;
  while (bad + n < utf8.size() && (static_cast<unsigned char>(utf8[bad + n]) & 0xC0) == 0x80) ++n;
  diag_->Error(
      pos, "the character '" + utf8.substr(bad, n) + "' cannot be written in Shift-JIS (CP932)");
  return false;
}

// Writes the text between two quote characters that do not occur in it, so the quote itself never
// needs an escape. The size limit applies to the CP932 bytes before quotes and escapes are added.
bool ExprCompiler::TextConst(std::vector<uint8_t>* out, const std::string& cp932, const Pos& pos) {
  if (cp932.size() > 4095) {
    diag_->Error(pos, "text longer than 4095 bytes; the player's text buffers hold 4096 bytes");
    return false;
  }
  // Which single-byte characters occur (double-byte characters are skipped as units).
  bool used[256] = {};
  for (size_t i = 0; i < cp932.size(); ++i) {
    unsigned char c = cp932[i];
    if (c == 0) {
      diag_->Error(pos, "a text cannot contain the character 0");
      return false;
    }
    // Lead byte of a double-byte character. Its second byte can equal an ASCII character, as in 83
    // 5C where 5C is the backslash, so it must not be counted as a character of its own.
    if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) {
      ++i;
      continue;
    }
    used[c] = true;
  }
  // Candidates in order of preference; the first unused one wins. A text holding both " and ' gets
  // the backquote. Backslash, newline and tab are not candidates because they are escaped below.
  static const unsigned char quotes[] = {'"', '\'', '`', '|', '#', '~', '@', '^', 1,
                                         2,   3,    4,   5,   6,   7,   8,   0x7F};
  unsigned char q = 0;
  for (unsigned char c : quotes) {
    if (!used[c]) {
      q = c;
      break;
    }
  }
  // 0 can mean "none found" because it is not among the candidates.
  if (q == 0) {
    diag_->Error(pos, "this text uses every possible quote character; split it with +");
    return false;
  }
  std::string body;
  body += static_cast<char>(q);
  for (size_t i = 0; i < cp932.size(); ++i) {
    unsigned char c = cp932[i];
    // Double-byte characters are copied as a unit. If the second byte reached the escape tests, a
    // 5C there would be doubled and the character broken. A lead byte at the very end is copied
    // alone, without reading past the text.
    if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) {
      body += static_cast<char>(c);
      if (i + 1 < cp932.size()) body += cp932[++i];
      continue;
    }
    if (c == '\\')
      body += "\\\\";
    else if (c == '\n')
      body += "\\n";
    else if (c == '\t')
      body += "\\t";
    else
      body += static_cast<char>(c);
  }
  body += static_cast<char>(q);
  if (body.size() > 65535) {
    diag_->Error(pos, "text literal too long");
    return false;
  }
  // The length counts both quotes and the escapes: the text a is written as 'M' 03 00 22 61 22.
  Token(out, 'M', body.data(), static_cast<uint16_t>(body.size()));
  return true;
}

// Runs the same walk as Emit into a buffer that is thrown away, so both apply the same checks.
// Each run reports its errors, so checking and then emitting a faulty expression reports them
// twice.
ExprResult ExprCompiler::Check(const Expr& e, bool whole_arg) {
  int errors = diag_->count();
  std::vector<uint8_t> scratch;
  ExprResult r = Walk(e, &scratch, whole_arg, 0);
  (void)errors;
  return r;
}

// Code is appended during the walk, so when the result is not ok, out may already hold part of the
// expression.
ExprResult ExprCompiler::Emit(const Expr& e, std::vector<uint8_t>* out, bool whole_arg) {
  return Walk(e, out, whole_arg, 0);
}

// Turns a name or $token into a number, type and dimensions, then picks the form: 'H' for a
// variable without indexes, 'V' with index code and a closing ')' for an element. Named constants
// become literals and return early.
ExprResult ExprCompiler::VarRef(const Expr& e, std::vector<uint8_t>* out, bool whole_arg) {
  ExprResult r;
  int number = 0;
  VarType type = VarType::kInt;
  std::vector<int32_t> dims;
  bool alias = false;
  int alias_index = 0;
  if (e.kind == ExprKind::kSysVar) {
    const SystemVar* sv = SystemVarByToken(e.text);
    if (!sv) {
      Fail(e.pos, "unknown system variable '$" + e.text + "'", &r);
      return r;
    }
    number = sv->number;
    type = sv->type;
    dims = sv->dims;
  } else {
    NameRef ref = lookup_(e.text);
    // A constant leaves plain_ref false because only its value is emitted. Its text is held in
    // UTF-8, so it is converted here just like a string literal.
    if (ref.kind == NameRef::kConst) {
      if (e.has_index) Fail(e.pos, "constant '" + e.text + "' cannot be indexed", &r);
      const ConstValue& c = *ref.constant;
      r.type = c.type;
      r.decimal = c.type == VarType::kDec;
      if (c.type == VarType::kInt)
        IntConst(out, c.i);
      else if (c.type == VarType::kDec)
        DecConst(out, c.d);
      else {
        std::string s;
        if (ToCp932(c.s, &s, e.pos)) TextConst(out, s, e.pos);
      }
      return r;
    }
    if (ref.kind != NameRef::kVar) {
      Fail(e.pos,
           "unknown name '" + e.text +
               "': expected a variable or constant declared with global, local or const",
           &r);
      return r;
    }
    number = ref.var->number;
    type = ref.var->type;
    dims = ref.var->dims;
    alias = ref.var->alias;
    alias_index = ref.var->alias_index;
  }
  r.type = type;
  r.decimal = type == VarType::kDec;
  r.plain_ref = true;
  // An alias parameter stands for one element of another variable. The index is known at compile
  // time, so the source may not add its own: alias_index 2 gives 'V' with the number, the integer
  // 2, then ')'.
  if (alias) {
    if (e.has_index) Fail(e.pos, "parameter '" + e.text + "' cannot be indexed", &r);
    VarToken(out, 'V', number);
    IntConst(out, alias_index);
    Token(out, ')', nullptr, 0);
    return r;
  }
  // A bare array name passes only as a whole argument; elsewhere it needs one index for each
  // dimension.
  if (!e.has_index) {
    if (!dims.empty() && !whole_arg) {
      Fail(e.pos,
           "'" + e.text + "' is an array of " + std::to_string(dims.size()) +
               " dimension(s): expected " + std::to_string(dims.size()) + " index(es) in [ ]",
           &r);
    }
    VarToken(out, 'H', number);
    return r;
  }
  if (e.args.size() != dims.size()) {
    Fail(e.pos,
         "'" + e.text + "' has " + std::to_string(dims.size()) + " dimension(s) but " +
             std::to_string(e.args.size()) + " index(es) were given",
         &r);
    return r;
  }
  // 'V' opens the reference, the code of each index follows in source order, and ')' closes it.
  // The count was checked above, so the number of indexes always matches the dimensions.
  VarToken(out, 'V', number);
  for (const auto& idx : e.args) {
    // Depth 1 keeps decimals inside the index from marking the enclosing expression as decimal.
    // After a bad index the loop goes on, so errors in later indexes are reported too.
    ExprResult ir = Walk(*idx, out, false, 1);
    if (ir.ok && ir.type == VarType::kText)
      Fail(idx->pos, "an index must be a number, not a text", &r);
    r.ok = r.ok && ir.ok;
  }
  Token(out, ')', nullptr, 0);
  return r;
}

// Emits postfix code: operands first, then their operator, so 1 + 2 becomes 1, 2, '+'. Operands
// are walked with whole_arg false, which limits bare arrays and &name to the top of an argument.
// index_depth is only compared with 0.
ExprResult ExprCompiler::Walk(const Expr& e, std::vector<uint8_t>* out, bool whole_arg,
                              int index_depth) {
  ExprResult r;
  switch (e.kind) {
    case ExprKind::kInt:
      IntConst(out, e.int_value);
      return r;
    case ExprKind::kDec:
      DecConst(out, e.dec_value);
      r.type = VarType::kDec;
      // Inside an index the type stays decimal but the flag is cleared, so the integer-only check
      // in Binary does not refuse operators there.
      r.decimal = index_depth == 0;
      return r;
    case ExprKind::kString: {
      std::string s;
      r.type = VarType::kText;
      if (!ToCp932(e.text, &s, e.pos) || !TextConst(out, s, e.pos)) r.ok = false;
      return r;
    }
    case ExprKind::kVar:
    case ExprKind::kSysVar: {
      ExprResult v = VarRef(e, out, whole_arg);
      if (index_depth > 0) v.decimal = false;
      return v;
    }
    case ExprKind::kBareRef: {
      if (!whole_arg) {
        Fail(e.pos,
             "'&name' (a whole-variable reference) must be a command parameter's whole value", &r);
        return r;
      }
      if (e.args.empty()) return r.ok = false, r;
      const Expr& v = *e.args[0];
      if (v.has_index) Fail(v.pos, "expected a variable name without indexes after '&'", &r);
      // VarRef runs for its checks and its type only; the 'H' token it writes is dropped and
      // replaced by the 'v' token below.
      std::vector<uint8_t> scratch;
      ExprResult vr = VarRef(v, &scratch, true);
      if (!vr.ok) return vr;
      int number = 0;
      if (v.kind == ExprKind::kSysVar)
        number = SystemVarByToken(v.text)->number;
      else {
        NameRef ref = lookup_(v.text);
        // VarRef also accepts constants and alias parameters, but neither is a whole variable, so
        // they are refused here.
        if (ref.kind != NameRef::kVar || ref.var->alias) {
          Fail(v.pos, "expected a variable after '&'", &r);
          return r;
        }
        number = ref.var->number;
      }
      VarToken(out, 'v', number);
      vr.plain_ref = true;
      return vr;
    }
    case ExprKind::kUnary: {
      ExprResult a = Walk(*e.args[0], out, false, index_depth);
      r = a;
      r.plain_ref = false;
      if (!a.ok) return r;
      if (a.type == VarType::kText) {
        Fail(e.pos, "operator '" + e.text + "' needs a number, not a text", &r);
        return r;
      }
      if (e.text == "-") {
        Token(out, 'R', nullptr, 0);
      } else if (e.text == "!") {
        // !x is emitted as x = 0. The result is an integer, but the decimal flag copied from the
        // operand stays, since the comparison still involves a decimal value.
        IntConst(out, 0);
        Token(out, '=', nullptr, 0);
        r.type = VarType::kInt;
      } else {  // ~
        if (a.type == VarType::kDec) Fail(e.pos, "operator '~' needs an integer", &r);
        // XOR with -1 flips every bit: ~5 is emitted as 5 ^ -1, which is -6.
        IntConst(out, -1);
        Token(out, '^', nullptr, 0);
      }
      return r;
    }
    case ExprKind::kConvStr:
    case ExprKind::kConvNum: {
      ExprResult a = Walk(*e.args[0], out, false, index_depth);
      // Conversion changes the type but not the decimal flag: str(1.5) is a text with decimal set,
      // which EvalType maps to 4.
      r.decimal = a.decimal;
      r.ok = a.ok;
      if (!a.ok) return r;
      if (e.kind == ExprKind::kConvStr) {
        if (a.type == VarType::kText)
          Fail(e.pos, "str() converts a number to a text; its value is already a text", &r);
        Token(out, 's', nullptr, 0);
        r.type = VarType::kText;
      } else {
        if (a.type != VarType::kText)
          Fail(e.pos, "num() converts a text to a number; its value is already a number", &r);
        Token(out, 'i', nullptr, 0);
        r.type = VarType::kInt;
      }
      return r;
    }
    case ExprKind::kBinary: {
      // Operators associate to the left, so a long chain (1 + 2 + ... + n) is a tree as deep as
      // it is long: its left spine is walked in a loop, and only the right operands recurse.
      std::vector<const Expr*> spine;
      const Expr* leftmost = &e;
      while (leftmost->kind == ExprKind::kBinary) {
        spine.push_back(leftmost);
        leftmost = leftmost->args[0].get();
      }
      ExprResult acc = Walk(*leftmost, out, false, index_depth);
      // The spine was collected from the outermost operator inwards, so it is applied in reverse.
      // For 1 - 2 - 3 this emits 1, 2, '-', 3, '-', which is (1 - 2) - 3.
      for (auto it = spine.rbegin(); it != spine.rend(); ++it) {
        ExprResult b = Walk(*(*it)->args[1], out, false, index_depth);
        acc = Binary(**it, acc, b, out);
      }
      return acc;
    }
  }
  return r;
}

// Both operands' code must already be in out; this adds only the operator token. The type follows
// the operator, while one decimal operand is enough to make the whole result decimal.
ExprResult ExprCompiler::Binary(const Expr& e, const ExprResult& a, const ExprResult& b,
                                std::vector<uint8_t>* out) {
  ExprResult r;
  r.ok = a.ok && b.ok;
  r.decimal = a.decimal || b.decimal;
  // A failed operand has already been reported, so no second error is raised about its type.
  if (!r.ok) return r;
  const std::string& op = e.text;
  bool at = a.type == VarType::kText, bt = b.type == VarType::kText;
  char code = 0;
  if (op == "+") {
    if (at != bt) {
      Fail(e.pos, "'+' cannot join a text and a number: convert the number with str()", &r);
      return r;
    }
    code = '+';
    r.type =
        at ? VarType::kText
           : (a.type == VarType::kDec || b.type == VarType::kDec ? VarType::kDec : VarType::kInt);
  } else if (op == "==" || op == "!=") {
    if (at != bt) {
      Fail(e.pos,
           "'" + op + "' cannot compare a text with a number: convert one side with str() or num()",
           &r);
      return r;
    }
    code = op == "==" ? '=' : '!';
    r.type = VarType::kInt;
  } else {
    if (at || bt) {
      Fail(e.pos, "operator '" + op + "' needs numbers, not texts", &r);
      return r;
    }
    // int_only is tested against the decimal flag, not the type. In (1.5 < 2) & 1 the left side
    // has integer type, but its decimal flag is set, so & is refused.
    static const struct {
      const char* op;
      char code;
      bool int_only;
      bool compare;
    } ops[] = {{"-", '-', false, false}, {"*", '*', false, false}, {"/", '/', false, false},
               {"%", '%', true, false},  {"&", 'A', true, false},  {"|", 'O', true, false},
               {"^", '^', true, false},  {"&&", '&', false, true}, {"||", '|', false, true},
               {"<", '<', false, true},  {">", '>', false, true},  {"<=", 'S', false, true},
               {">=", 'Z', false, true}};
    for (const auto& o : ops) {
      if (op != o.op) continue;
      code = o.code;
      if (o.int_only && r.decimal)
        Fail(e.pos,
             "operator '" + op +
                 "' works on integers only, but this expression is computed in decimal "
                 "arithmetic",
             &r);
      r.type = o.compare ? VarType::kInt
                         : (a.type == VarType::kDec || b.type == VarType::kDec ? VarType::kDec
                                                                               : VarType::kInt);
    }
  }
  Token(out, code, nullptr, 0);
  return r;
}

// Computes on values without emitting code. False means the operator has no compile-time value for
// these types; the caller reports it.
bool ExprCompiler::FoldBinary(const std::string& op, const ConstValue& a, const ConstValue& b,
                              ConstValue* out) {
  if (a.type == VarType::kText || b.type == VarType::kText) {
    if (a.type == VarType::kText && b.type == VarType::kText && op == "+") {
      out->type = VarType::kText;
      out->s = a.s + b.s;
      return true;
    }
    return false;
  }
  // One decimal operand converts the other: 1 + 0.5 gives 1.5. Only + - * / have a value here, so
  // 1.5 < 2 is not a constant expression. Division by zero gives 0.
  bool dec = a.type == VarType::kDec || b.type == VarType::kDec;
  if (dec) {
    double x = a.type == VarType::kDec ? a.d : static_cast<double>(a.i);
    double y = b.type == VarType::kDec ? b.d : static_cast<double>(b.i);
    out->type = VarType::kDec;
    if (op == "+")
      out->d = x + y;
    else if (op == "-")
      out->d = x - y;
    else if (op == "*")
      out->d = x * y;
    else if (op == "/")
      out->d = y == 0 ? 0 : x / y;
    else
      return false;
    return true;
  }
  // Unsigned arithmetic wraps where signed overflow would be undefined: INT64_MAX + 1 becomes
  // INT64_MIN.
  uint64_t x = static_cast<uint64_t>(a.i), y = static_cast<uint64_t>(b.i);
  out->type = VarType::kInt;
  // Division and remainder by zero give 0. The divisor -1 is handled apart because INT64_MIN / -1
  // overflows and can trap. Otherwise division truncates toward zero: -7 / 2 is -3 and -7 % 2 is
  // -1. Comparisons and logical operators give 0 or 1.
  if (op == "+")
    out->i = static_cast<int64_t>(x + y);
  else if (op == "-")
    out->i = static_cast<int64_t>(x - y);
  else if (op == "*")
    out->i = static_cast<int64_t>(x * y);
  else if (op == "/")
    out->i = (b.i == 0 || (a.i == INT64_MIN && b.i == -1)) ? 0 : a.i / b.i;
  else if (op == "%")
    out->i = (b.i == 0 || b.i == -1) ? 0 : a.i % b.i;
  else if (op == "&")
    out->i = a.i & b.i;
  else if (op == "|")
    out->i = a.i | b.i;
  else if (op == "^")
    out->i = a.i ^ b.i;
  else if (op == "<")
    out->i = a.i < b.i;
  else if (op == ">")
    out->i = a.i > b.i;
  else if (op == "<=")
    out->i = a.i <= b.i;
  else if (op == ">=")
    out->i = a.i >= b.i;
  else if (op == "==")
    out->i = a.i == b.i;
  else if (op == "!=")
    out->i = a.i != b.i;
  else if (op == "&&")
    out->i = a.i && b.i;
  else if (op == "||")
    out->i = a.i || b.i;
  else
    return false;
  return true;
}

// Evaluates the tree directly. Cases that break out of the switch share the error at the end, and
// *out is written only on success.
bool ExprCompiler::Fold(const Expr& e, ConstValue* out) {
  switch (e.kind) {
    case ExprKind::kInt:
      out->type = VarType::kInt, out->i = e.int_value;
      return true;
    case ExprKind::kDec:
      out->type = VarType::kDec, out->d = e.dec_value;
      return true;
    case ExprKind::kString:
      out->type = VarType::kText, out->s = e.text;
      return true;
    case ExprKind::kVar: {
      NameRef ref = lookup_(e.text);
      if (ref.kind == NameRef::kConst && !e.has_index) {
        *out = *ref.constant;
        return true;
      }
      break;
    }
    case ExprKind::kUnary: {
      ConstValue a;
      // The inner call has already reported the error, so it is not repeated here.
      if (!Fold(*e.args[0], &a)) return false;
      if (a.type == VarType::kText) break;
      // Negation goes through unsigned so that INT64_MIN wraps to itself instead of overflowing.
      if (e.text == "-") {
        if (a.type == VarType::kInt)
          a.i = static_cast<int64_t>(0ull - static_cast<uint64_t>(a.i));
        else
          a.d = -a.d;
      } else if (e.text == "!") {
        // The value must be computed before the type is overwritten, because the old type selects
        // which field to test: !0.0 gives 1.
        a.i = a.type == VarType::kInt ? a.i == 0 : a.d == 0.0;
        a.type = VarType::kInt;
      } else if (a.type == VarType::kInt) {
        a.i = ~a.i;
      } else {
        break;
      }
      *out = a;
      return true;
    }
    case ExprKind::kConvStr: {
      ConstValue a;
      if (!Fold(*e.args[0], &a) || a.type == VarType::kText) break;
      out->type = VarType::kText;
      if (a.type == VarType::kInt)
        out->s = std::to_string(a.i);
      else {
        char buf[64];
        // Six digits follow the decimal point, so str(1.5) folds to "1.500000".
        std::snprintf(buf, sizeof buf, "%f", a.d);
        out->s = buf;
      }
      return true;
    }
    case ExprKind::kBinary: {
      // The left spine in a loop, as in Walk.
      std::vector<const Expr*> spine;
      const Expr* leftmost = &e;
      while (leftmost->kind == ExprKind::kBinary) {
        spine.push_back(leftmost);
        leftmost = leftmost->args[0].get();
      }
      ConstValue acc;
      if (!Fold(*leftmost, &acc)) return false;
      // Innermost operator first: 10 - 4 - 3 folds to 6, then to 3. Both sides are always folded,
      // so 0 && x is an error when x is a variable.
      for (auto it = spine.rbegin(); it != spine.rend(); ++it) {
        ConstValue b, r;
        if (!Fold(*(*it)->args[1], &b)) return false;
        if (!FoldBinary((*it)->text, acc, b, &r)) {
          diag_->Error((*it)->pos, "expected a constant value (numbers, texts and constants only)");
          return false;
        }
        acc = r;
      }
      *out = acc;
      return true;
    }
    // System variables, &name and num() end here: none of them has a compile-time value.
    default:
      break;
  }
  diag_->Error(e.pos, "expected a constant value (numbers, texts and constants only)");
  return false;
}

}  // namespace kxc
