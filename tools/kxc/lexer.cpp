// The lexer: UTF-8 source text to tokens, one at a time. Columns count characters (UTF-8
// sequences), from 1. A line whose first non-blank character is '>' is a message text line: its
// content (after one optional blank) is taken as it is, as one kTextLine token. Newlines inside
// ( ) or [ ] and after a comma do not end a statement.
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

// A source that is not UTF-8 text gives one error instead of one per character: UTF-16 (by its
// byte-order mark), anything holding a NUL byte (UTF-16 without a mark, binary files), and the
// first byte sequence that is not UTF-8 (named with its line and column and its bytes).
bool IsTextSource(const std::string& source, const Pos& start, Diagnostics* diag) {
  const int file = start.file;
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

// Reports the first sequence of `source` that is not UTF-8, at its line and column (columns count
// characters from `start`, as the lexer does). False when there is one.
bool IsValidUtf8Source(const std::string& source, const Pos& start, Diagnostics* diag) {
  size_t length = 0;
  const size_t bad = FirstInvalidUtf8(source, &length);
  if (bad == std::string::npos) return true;
  Pos pos = start;
  for (size_t i = 0; i < bad; ++i) {
    const unsigned char c = static_cast<unsigned char>(source[i]);
    if (c == '\n') {
      ++pos.line;
      pos.col = 1;
    } else if ((c & 0xC0) != 0x80) {
      ++pos.col;
    }
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string bytes;
  for (size_t i = bad; i < bad + length; ++i) {
    const unsigned char c = static_cast<unsigned char>(source[i]);
    if (!bytes.empty()) bytes += ' ';
    bytes += kHex[c >> 4];
    bytes += kHex[c & 15];
  }
  diag->Error(pos, "invalid UTF-8 (bytes " + bytes + "); kxc reads UTF-8 source files");
  return false;
}

}  // namespace

size_t FirstInvalidUtf8(std::string_view text, size_t* length) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  for (size_t i = 0; i < text.size();) {
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    // The sequence length and the range its second byte must lie in: this excludes the
    // overlong forms (C0, C1, E0 80-9F, F0 80-8F), the surrogates (ED A0-BF) and everything
    // above U+10FFFF (F4 90-BF, F5-FF).
    size_t n = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      n = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      n = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      n = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    size_t good = 0;  // bytes of the sequence that are right so far
    if (n != 0) {
      good = 1;
      if (i + 1 < text.size() && byte(i + 1) >= low && byte(i + 1) <= high) {
        good = 2;
        while (good < n && i + good < text.size() && (byte(i + good) & 0xC0) == 0x80) ++good;
      }
    }
    if (n == 0 || good < n) {
      // The bytes shown: the lead and the continuation bytes that follow it.
      size_t shown = 1;
      while (shown < 4 && i + shown < text.size() && (byte(i + shown) & 0xC0) == 0x80) ++shown;
      *length = shown;
      return i;
    }
    i += n;
  }
  *length = 0;
  return std::string_view::npos;
}

Lexer::Lexer(const std::string& source, const Pos& start, Diagnostics* diag)
    : s_(source), file_(start.file), diag_(diag), line_(start.line), col_(start.col) {
  if (!IsTextSource(source, start, diag) || !IsValidUtf8Source(source, start, diag)) {
    done_ = true;  // one kEnd at the start, nothing read
    return;
  }
  // A UTF-8 byte order mark is skipped.
  if (s_.size() >= 3 && s_.compare(0, 3, "\xEF\xBB\xBF") == 0) i_ = 3;
}

void Lexer::Next(Token* t) {
  t->text.clear();
  t->text_cols.clear();
  t->int_value = 0;
  t->dec_value = 0;
  if (done_) {
    t->kind = Tok::kEnd;
    t->pos = Here();
    return;
  }
  while (i_ < s_.size()) {
    unsigned char c = s_[i_];
    if (c == '\n') {
      const bool suppress = depth_ > 0 || last_comma_;
      const bool give = !suppress && any_ && last_kind_ != Tok::kNewline;
      const Pos pos = Here();
      Advance();
      line_start_ = true;
      if (give) {
        t->text = "\n";
        return Set(t, Tok::kNewline, pos);
      }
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
    if (line_start_ && c == '>' && depth_ == 0) {
      line_start_ = false;
      return TextLine(t);
    }
    line_start_ = false;
    const Pos pos = Here();
    if (IsIdentStart(c)) {
      size_t b = i_;
      while (i_ < s_.size() && IsIdentChar(s_[i_])) Advance();
      t->text.assign(s_, b, i_ - b);
      return Set(t, Tok::kIdent, pos);
    }
    if (c == '$') {
      Advance();
      size_t b = i_;
      while (i_ < s_.size() && IsIdentChar(s_[i_])) Advance();
      if (b == i_) diag_->Error(pos, "expected a system variable name or number after '$'");
      t->text.assign(s_, b, i_ - b);
      return Set(t, Tok::kSysVar, pos);
    }
    if (c >= '0' && c <= '9') return Number(t);
    if (c == '"') return String(t);
    // Two-character operators: == != <= >= && || += -= *= /= %= &= |= ^=
    const unsigned char d = Peek(1);
    if ((d == '=' && std::strchr("=!<>+-*/%&|^", c)) || (d == c && (c == '&' || c == '|'))) {
      t->text.assign(1, static_cast<char>(c));
      t->text += static_cast<char>(d);
    } else {
      if (!std::strchr("()[],=+-*/%<>!&|^~:", c)) {
        diag_->Error(pos, std::string("unexpected character '") + Utf8Char() + "'");
        Advance();
        continue;
      }
      t->text.assign(1, static_cast<char>(c));
    }
    for (size_t k = 0; k < t->text.size(); ++k) Advance();
    if (t->text == "(" || t->text == "[") ++depth_;
    if ((t->text == ")" || t->text == "]") && depth_ > 0) --depth_;
    return Set(t, Tok::kOp, pos);
  }
  // The end of the text: the last line ends, then kEnd.
  if (any_ && last_kind_ != Tok::kNewline) {
    t->text = "\n";
    return Set(t, Tok::kNewline, Here());
  }
  done_ = true;
  Set(t, Tok::kEnd, Here());
}

void Lexer::Set(Token* t, Tok kind, const Pos& pos) {
  t->kind = kind;
  t->pos = pos;
  any_ = true;
  last_kind_ = kind;
  last_comma_ = kind == Tok::kOp && t->text == ",";
}

void Lexer::Advance() {
  unsigned char c = s_[i_];
  ++i_;
  if (c == '\n') {
    ++line_;
    col_ = 1;
  } else if ((c & 0xC0) != 0x80) {
    // count a character at its first byte; continuation bytes follow
    ++col_;
  }
}

std::string Lexer::Utf8Char() const {
  size_t n = 1;
  while (i_ + n < s_.size() && (static_cast<unsigned char>(s_[i_ + n]) & 0xC0) == 0x80) ++n;
  return s_.substr(i_, n);
}

void Lexer::Number(Token* t) {
  const Pos pos = Here();
  size_t b = i_;
  Tok kind = Tok::kInt;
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
    t->int_value = static_cast<int64_t>(v);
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
      kind = Tok::kDec;
      t->dec_value = std::strtod(text.c_str(), nullptr);
    } else {
      errno = 0;
      unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
      if (errno != 0 || v > 9223372036854775808ull)
        diag_->Error(pos, "integer literal " + text + " does not fit in 64 bits");
      t->int_value = static_cast<int64_t>(v);  // 9223372036854775808 only valid after unary minus
    }
  }
  if (i_ < s_.size() && IsIdentChar(s_[i_]))
    diag_->Error(Here(), "expected an operator or separator after the number");
  Set(t, kind, pos);
}

void Lexer::String(Token* t) {
  const Pos pos = Here();
  Advance();  // opening quote
  std::string& v = t->text;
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
  Set(t, Tok::kString, pos);
}

void Lexer::TextLine(Token* t) {
  const Pos pos = Here();
  Advance();  // '>'
  if (i_ < s_.size() && s_[i_] == ' ') Advance();
  while (i_ < s_.size() && s_[i_] != '\n') {
    if (s_[i_] == '\r' && Peek(1) == '\n') {
      Advance();
      continue;
    }
    t->text += s_[i_];
    t->text_cols.push_back(col_);
    Advance();
  }
  Set(t, Tok::kTextLine, pos);
}

std::vector<Token> Lex(const std::string& source, const Pos& start, Diagnostics* diag) {
  std::vector<Token> out;
  Lexer lexer(source, start, diag);
  do {
    out.emplace_back();
    lexer.Next(&out.back());
  } while (out.back().kind != Tok::kEnd);
  return out;
}

}  // namespace kxc
