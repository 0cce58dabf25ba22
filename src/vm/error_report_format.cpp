/*
 * Expands printf-style report texts with checked arguments and never passes the text itself to the
 * C library as a format. FormatReport scans for percent signs, copies the literal stretches
 * between them, and parses each directive into a Directive. A single ArgCursor supplies the
 * arguments, so star widths, star precisions and conversions draw from the same sequence in text
 * order. Texts and single bytes go through Pad, while integers go through FormatNumber, which
 * gives snprintf a small format rebuilt from the parsed fields. Output is appended to the caller's
 * string, so anything already in it stays.
 */
#include "vm/error_report_format.h"

#include <cstdint>
#include <cstdio>

namespace talven {

namespace {

// Caps width and precision, which also bounds the stack buffer in FormatNumber.
constexpr int kMaxField = 1024;
constexpr std::string_view kBadArg = "(?)";

enum class Length : uint8_t { kDefault, kChar, kShort, kLong, kWide };

// One parsed directive, filled from left to right; conversion stays 0 until its letter is reached.
struct Directive {
  bool minus = false, plus = false, space = false, hash = false, zero = false;
  int width = -1;      // -1: none
  int precision = -1;  // -1: none
  Length length = Length::kDefault;
  char conversion = 0;
};

// Hands out the arguments in order, one at a time. Once they run out, every further call gives
// nullptr, which the callers treat like an argument of the wrong kind.
class ArgCursor {
 public:
  explicit ArgCursor(std::span<const ReportArg> args) : args_(args) {}
  // The next argument, or nullptr when none is left.
  const ReportArg* Next() { return next_ < args_.size() ? &args_[next_++] : nullptr; }

 private:
  std::span<const ReportArg> args_;
  size_t next_ = 0;
};

// Reads decimal digits at i and leaves i on the first character that is not a digit. The value
// stops growing once it reaches the cap, so the int cannot overflow, but the remaining digits are
// still skipped. For "20480" it goes 2, 20, 204, 2048, ignores the last 0 and returns 1024.
int ReadNumber(std::string_view f, size_t& i) {
  int value = 0;
  while (i < f.size() && f[i] >= '0' && f[i] <= '9') {
    if (value < kMaxField) value = value * 10 + (f[i] - '0');
    ++i;
  }
  return value > kMaxField ? kMaxField : value;
}

// Width or precision given by '*': a number argument; a bad one gives `fallback`.
int StarValue(ArgCursor& cursor, int fallback) {
  const ReportArg* a = cursor.Next();
  if (a == nullptr || a->kind != ReportArg::Kind::kInt) return fallback;
  const int64_t v = a->number;
  // The clamp happens in 64 bits, before the cast, so a huge argument cannot wrap into a small
  // width. The lower bound keeps the sign, because a negative width asks for left alignment.
  if (v < -kMaxField) return -kMaxField;
  if (v > kMaxField) return kMaxField;
  return static_cast<int>(v);
}

// Pads with spaces to the width counted in bytes, on the left by default and on the right with the
// minus flag. A body longer than the width is never cut. The zero flag has no effect here.
void Pad(std::string& out, std::string_view body, const Directive& d) {
  const int pad =
      d.width > static_cast<int>(body.size()) ? d.width - static_cast<int>(body.size()) : 0;
  if (!d.minus) out.append(static_cast<size_t>(pad), ' ');
  out.append(body);
  if (d.minus) out.append(static_cast<size_t>(pad), ' ');
}

// Formats a number through snprintf with a format built here from parsed, validated fields.
void FormatNumber(std::string& out, const Directive& d, int64_t raw) {
  // The longest format is a percent sign, five flags, "*.*", "ll", the conversion and the
  // terminating zero: 13 bytes.
  char directive[32];
  size_t n = 0;
  directive[n++] = '%';
  if (d.minus) directive[n++] = '-';
  if (d.plus) directive[n++] = '+';
  if (d.space) directive[n++] = ' ';
  if (d.hash) directive[n++] = '#';
  if (d.zero) directive[n++] = '0';
  directive[n++] = '*';
  directive[n++] = '.';
  directive[n++] = '*';
  // The value is always passed as a 64-bit integer, so the format always says "ll"; the length
  // written in the text is applied by the switch below instead.
  directive[n++] = 'l';
  directive[n++] = 'l';
  directive[n++] = d.conversion;
  directive[n] = 0;
  const bool is_signed = d.conversion == 'd' || d.conversion == 'i';
  long long signed_value = 0;
  unsigned long long unsigned_value = 0;
  // Narrows the value to the requested size, then widens it again with or without the sign. For
  // example, 300 with "%hhu" prints 44, and -1 with "%hx" prints ffff.
  switch (d.length) {
    case Length::kChar:
      signed_value = static_cast<int8_t>(raw);
      unsigned_value = static_cast<uint8_t>(raw);
      break;
    case Length::kShort:
      signed_value = static_cast<int16_t>(raw);
      unsigned_value = static_cast<uint16_t>(raw);
      break;
    case Length::kDefault:
    case Length::kLong:
      signed_value = static_cast<int32_t>(raw);
      unsigned_value = static_cast<uint32_t>(raw);
      break;
    case Length::kWide:
      signed_value = raw;
      unsigned_value = static_cast<uint64_t>(raw);
      break;
  }
  // Width and precision are each at most 1024, so even a fully padded number with its sign or
  // prefix fits.
  char buffer[kMaxField * 2 + 64];
  const int width = d.width < 0 ? 0 : d.width;
  const int precision = d.precision;  // negative: as if none
  int written;
  if (is_signed) {
    // The argument type must match the conversion: signed for d and i, unsigned for u, x, X and o.
    written = std::snprintf(buffer, sizeof buffer, directive, width, precision, signed_value);
  } else {
    written = std::snprintf(buffer, sizeof buffer, directive, width, precision, unsigned_value);
  }
  if (written < 0) return;
  // snprintf returns the length it wanted to write, so the count is limited to what the buffer can
  // hold before it is used.
  const size_t len = static_cast<size_t>(written) < sizeof buffer ? static_cast<size_t>(written)
                                                                  : sizeof buffer - 1;
  out.append(buffer, len);
}

}  // namespace

void FormatReport(std::string_view f, std::span<const ReportArg> args, std::string& out) {
  ArgCursor cursor(args);
  size_t i = 0;
  while (i < f.size()) {
    // Searching by byte is correct for CP932 because the second byte of a double-byte character is
    // 0x40 or above and so can never be a percent sign (0x25).
    const size_t percent = f.find('%', i);
    if (percent == std::string_view::npos) {
      out.append(f.substr(i));
      return;
    }
    out.append(f.substr(i, percent - i));
    i = percent + 1;
    if (i >= f.size()) {  // a lone '%' at the end
      out.push_back('%');
      return;
    }
    Directive d;
    // Flags may come in any order and may repeat. A 0 is taken here as a flag, which is why a
    // width below starts with 1 to 9: "%08d" gives the zero flag and width 8.
    for (bool more = true; more && i < f.size();) {
      switch (f[i]) {
        case '-':
          d.minus = true;
          ++i;
          break;
        case '+':
          d.plus = true;
          ++i;
          break;
        case ' ':
          d.space = true;
          ++i;
          break;
        case '#':
          d.hash = true;
          ++i;
          break;
        case '0':
          d.zero = true;
          ++i;
          break;
        default:
          more = false;
          break;
      }
    }
    if (i < f.size() && f[i] == '*') {
      ++i;
      d.width = StarValue(cursor, -1);
      // A negative star width means left alignment, so -5 becomes the minus flag with width 5. The
      // value -1 is the mark for no width.
      if (d.width < 0 && d.width != -1) {
        d.minus = true;
        d.width = -d.width;
      }
    } else if (i < f.size() && f[i] >= '1' && f[i] <= '9') {
      d.width = ReadNumber(f, i);
    }
    if (i < f.size() && f[i] == '.') {
      ++i;
      if (i < f.size() && f[i] == '*') {
        ++i;
        d.precision = StarValue(cursor, -1);
        if (d.precision < 0) d.precision = -1;
      } else {
        // A point without digits reads as precision 0, as in C, so "%.s" prints no text.
        d.precision = ReadNumber(f, i);
      }
    }
    // Length modifiers.
    if (i < f.size()) {
      const std::string_view rest = f.substr(i);
      // The two-letter forms must be tested before the one-letter forms; otherwise "hh" would
      // match "h" and leave the second h to be taken as the conversion.
      if (rest.starts_with("hh")) {
        d.length = Length::kChar;
        i += 2;
      } else if (rest.starts_with("h")) {
        d.length = Length::kShort;
        i += 1;
      } else if (rest.starts_with("ll")) {
        d.length = Length::kWide;
        i += 2;
      } else if (rest.starts_with("l")) {
        d.length = Length::kLong;
        i += 1;
      } else if (rest.starts_with("I64")) {
        d.length = Length::kWide;
        i += 3;
      } else if (rest.starts_with("I32")) {
        d.length = Length::kLong;
        i += 3;
      } else if (rest.starts_with("L") || rest.starts_with("j")) {
        d.length = Length::kWide;
        i += 1;
      } else if (rest.starts_with("z") || rest.starts_with("t")) {
        d.length = Length::kLong;  // 32-bit sizes, as on the original platform
        i += 1;
      }
    }
    if (i >= f.size()) {  // a directive cut off by the end of the text: copy it
      out.append(f.substr(percent));
      return;
    }
    d.conversion = f[i++];
    switch (d.conversion) {
      case '%':
        out.push_back('%');
        break;
      case 's': {
        const ReportArg* a = cursor.Next();
        if (a == nullptr || a->kind != ReportArg::Kind::kText) {
          Pad(out, kBadArg, d);
          break;
        }
        std::string_view text = a->text;
        // Precision limits the text in bytes: "%.3s" with abcdef gives abc.
        if (d.precision >= 0 && static_cast<size_t>(d.precision) < text.size()) {
          text = text.substr(0, static_cast<size_t>(d.precision));
        }
        Pad(out, text, d);
        break;
      }
      case 'c': {
        const ReportArg* a = cursor.Next();
        if (a == nullptr || a->kind != ReportArg::Kind::kInt) {
          Pad(out, kBadArg, d);
          break;
        }
        // Only the low byte is used. A zero byte prints as empty text, so no terminator lands
        // inside the message, though the width still pads.
        const char c = static_cast<char>(a->number & 0xFF);
        Pad(out, c == 0 ? std::string_view() : std::string_view(&c, 1), d);
        break;
      }
      case 'd':
      case 'i':
      case 'u':
      case 'x':
      case 'X':
      case 'o': {
        const ReportArg* a = cursor.Next();
        if (a == nullptr || a->kind != ReportArg::Kind::kInt) {
          Pad(out, kBadArg, d);
          break;
        }
        FormatNumber(out, d, a->number);
        break;
      }
      default:
        // Unknown conversion (including %n, %p, %f): copied literally, consumes nothing.
        out.append(f.substr(percent, i - percent));
        break;
    }
  }
}

}  // namespace talven
