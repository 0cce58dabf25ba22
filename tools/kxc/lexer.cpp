// The lexer: UTF-8 source text to tokens. Columns count characters (UTF-8 sequences), from 1.
// A line whose first non-blank character is '>' is a message text line: its content (after one
// optional blank) is taken as it is, as one kTextLine token. Newlines inside ( ) or [ ] and
// after a comma do not end a statement.
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "compiler.h"

namespace kxc {
namespace {

bool IsIdentStart(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
}
bool IsIdentChar(unsigned char c) {
  return IsIdentStart(c) || (c >= '0' && c <= '9');
}

class Lexer {
 public:
  Lexer(const std::string& s, int file, Diagnostics* diag) : s_(s), file_(file), diag_(diag) {}

  TokenList Run() {
    // A UTF-8 byte order mark is skipped.
    if (s_.size() >= 3 && s_.compare(0, 3, "\xEF\xBB\xBF") == 0) i_ = 3;
    bool line_start = true;
    while (i_ < s_.size()) {
      unsigned char c = s_[i_];
      if (c == '\n') {
        bool suppress = depth_ > 0 ||
                        (!out_.empty() && out_.back().kind == Tok::kOp && out_.back().text == ",");
        if (!suppress && !out_.empty() && out_.back().kind != Tok::kNewline)
          Push(Tok::kNewline, "\n", Here());
        Advance();
        line_start = true;
        continue;
      }
      if (c == ' ' || c == '\t' || c == '\r') {
        Advance();
        continue;
      }
      if (c == '/' && Peek(1) == '/') {
        while (i_ < s_.size() && s_[i_] != '\n') Advance();
        continue;
      }
      if (line_start && c == '>' && depth_ == 0) {
        TextLine();
        line_start = false;
        continue;
      }
      line_start = false;
      Pos pos = Here();
      if (IsIdentStart(c)) {
        size_t b = i_;
        while (i_ < s_.size() && IsIdentChar(s_[i_])) Advance();
        Push(Tok::kIdent, s_.substr(b, i_ - b), pos);
      } else if (c == '$') {
        Advance();
        size_t b = i_;
        while (i_ < s_.size() && IsIdentChar(s_[i_])) Advance();
        if (b == i_) diag_->Error(pos, "expected a system variable name or number after '$'");
        Push(Tok::kSysVar, s_.substr(b, i_ - b), pos);
      } else if (c >= '0' && c <= '9') {
        Number(pos);
      } else if (c == '"') {
        String(pos);
      } else {
        static const char* two[] = {
            "==", "!=", "<=", ">=", "&&", "||", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^="};
        std::string op;
        for (const char* t : two) {
          if (s_.compare(i_, 2, t) == 0) op = t;
        }
        if (op.empty()) {
          if (!std::strchr("()[],=+-*/%<>!&|^~:", c)) {
            diag_->Error(pos, std::string("unexpected character '") + Utf8Char() + "'");
            Advance();
            continue;
          }
          op = std::string(1, static_cast<char>(c));
        }
        for (size_t k = 0; k < op.size(); ++k) Advance();
        if (op == "(" || op == "[") ++depth_;
        if ((op == ")" || op == "]") && depth_ > 0) --depth_;
        Push(Tok::kOp, op, pos);
      }
    }
    if (!out_.empty() && out_.back().kind != Tok::kNewline) Push(Tok::kNewline, "\n", Here());
    Push(Tok::kEnd, "", Here());
    return std::move(out_);
  }

 private:
  Pos Here() const { return Pos{file_, line_, col_}; }
  unsigned char Peek(size_t k) const { return i_ + k < s_.size() ? s_[i_ + k] : 0; }
  void Advance() {
    unsigned char c = s_[i_];
    ++i_;
    if (c == '\n') {
      ++line_;
      col_ = 1;
    } else if ((c & 0xC0) != 0x80) {
      // count a character at its first byte; continuation bytes follow
      ++col_;
    }
    // keep the column at the start of the next character: undo the count for lead bytes
    // whose continuation bytes follow (they are counted once above).
  }
  std::string Utf8Char() const {
    size_t n = 1;
    while (i_ + n < s_.size() && (static_cast<unsigned char>(s_[i_ + n]) & 0xC0) == 0x80) ++n;
    return s_.substr(i_, n);
  }
  void Push(Tok k, std::string text, Pos pos) {
    Token t;
    t.kind = k;
    t.text = std::move(text);
    t.pos = pos;
    out_.push_back(std::move(t));
  }

  void Number(Pos pos) {
    size_t b = i_;
    Token t;
    t.pos = pos;
    if (s_[i_] == '0' && (Peek(1) == 'x' || Peek(1) == 'X')) {
      Advance();
      Advance();
      uint64_t v = 0;
      int digits = 0;
      while (i_ < s_.size() && std::isxdigit(static_cast<unsigned char>(s_[i_]))) {
        char ch = s_[i_];
        v = v * 16 + static_cast<uint64_t>(std::isdigit(static_cast<unsigned char>(ch))
                                               ? ch - '0'
                                               : (std::tolower(ch) - 'a' + 10));
        ++digits;
        Advance();
      }
      if (digits == 0 || digits > 16)
        diag_->Error(pos, "expected 1 to 16 hexadecimal digits after 0x");
      t.kind = Tok::kInt;
      t.int_value = static_cast<int64_t>(v);
    } else {
      while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) Advance();
      bool dec = false;
      if (i_ < s_.size() && s_[i_] == '.' && std::isdigit(Peek(1))) {
        dec = true;
        Advance();
        while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) Advance();
      }
      std::string text = s_.substr(b, i_ - b);
      if (dec) {
        t.kind = Tok::kDec;
        t.dec_value = std::strtod(text.c_str(), nullptr);
      } else {
        t.kind = Tok::kInt;
        errno = 0;
        unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
        if (errno != 0 || v > 9223372036854775808ull)
          diag_->Error(pos, "integer literal " + text + " does not fit in 64 bits");
        t.int_value = static_cast<int64_t>(v);  // 9223372036854775808 only valid after unary minus
      }
    }
    if (i_ < s_.size() && IsIdentChar(s_[i_]))
      diag_->Error(Here(), "expected an operator or separator after the number");
    out_.push_back(std::move(t));
  }

  void String(Pos pos) {
    Advance();  // opening quote
    std::string v;
    while (true) {
      if (i_ >= s_.size() || s_[i_] == '\n') {
        diag_->Error(pos, "text literal is not closed: expected '\"' before the end of the line");
        break;
      }
      char c = s_[i_];
      if (c == '"') {
        Advance();
        break;
      }
      if (c == '\\') {
        Pos esc = Here();
        Advance();
        char e = i_ < s_.size() ? s_[i_] : '\0';
        switch (e) {
          case '\\':
            v += '\\';
            break;
          case '"':
            v += '"';
            break;
          case 'n':
            v += '\n';
            break;
          case 't':
            v += '\t';
            break;
          default:
            diag_->Error(esc, "unknown escape; expected one of \\\\ \\\" \\n \\t");
            continue;
        }
        Advance();
        continue;
      }
      v += c;
      Advance();
    }
    Token t;
    t.kind = Tok::kString;
    t.text = std::move(v);
    t.pos = pos;
    out_.push_back(std::move(t));
  }

  void TextLine() {
    Pos pos = Here();
    Advance();  // '>'
    if (i_ < s_.size() && s_[i_] == ' ') Advance();
    Token t;
    t.kind = Tok::kTextLine;
    t.pos = pos;
    while (i_ < s_.size() && s_[i_] != '\n') {
      if (s_[i_] == '\r' && Peek(1) == '\n') {
        Advance();
        continue;
      }
      t.text += s_[i_];
      t.text_cols.push_back(col_);
      Advance();
    }
    out_.push_back(std::move(t));
  }

  const std::string& s_;
  int file_;
  Diagnostics* diag_;
  size_t i_ = 0;
  int line_ = 1;
  int col_ = 1;
  int depth_ = 0;
  TokenList out_;
};

// A source that is not UTF-8 text gives one error instead of one per character: UTF-16 (by its
// byte-order mark) and anything holding a NUL byte (UTF-16 without a mark, binary files).
bool IsTextSource(const std::string& source, int file, Diagnostics* diag) {
  if (source.size() >= 2 && ((source[0] == '\xFF' && source[1] == '\xFE') ||
                             (source[0] == '\xFE' && source[1] == '\xFF'))) {
    diag->Error(Pos{file, 1, 1}, "this file is UTF-16 text; kxc reads UTF-8: save it as UTF-8");
    return false;
  }
  const size_t nul = source.find('\0');
  if (nul == std::string::npos) return true;
  int line = 1;
  size_t line_start = 0;
  for (size_t i = 0; i < nul; ++i) {
    if (source[i] == '\n') ++line, line_start = i + 1;
  }
  diag->Error(Pos{file, line, static_cast<int>(nul - line_start) + 1},
              "this file holds a NUL byte, so it is not UTF-8 text (UTF-16 or a binary file?); "
              "kxc reads UTF-8 source files");
  return false;
}

}  // namespace

TokenList Lex(const std::string& source, int file, Diagnostics* diag) {
  if (!IsTextSource(source, file, diag)) {
    Token end;
    end.pos = Pos{file, 1, 1};
    return {end};
  }
  return Lexer(source, file, diag).Run();
}

}  // namespace kxc
