/*
 * Every function below walks the text from byte 0 in steps of SjisCharLength, which alone decides
 * where a character ends. Starting elsewhere could mistake a trail byte for a character.
 */
#include "base/sjis.h"

namespace talven {

namespace {

constexpr char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

}  // namespace

size_t SjisCharLength(std::string_view text, size_t pos) {
  if (pos + 1 < text.size() && IsSjisLead(static_cast<uint8_t>(text[pos]))) return 2;
  return 1;
}

void SjisLowerAscii(std::string& text) {
  // LowerAscii sees just the first byte of each character, and a lead byte is outside A-Z. The
  // pair 0x83 0x41 therefore stays whole although 0x41 is 'A'.
  for (size_t i = 0; i < text.size(); i += SjisCharLength(text, i)) text[i] = LowerAscii(text[i]);
}

std::string SjisLowerAsciiCopy(std::string_view text) {
  std::string copy(text);
  SjisLowerAscii(copy);
  return copy;
}

void SjisReplaceByte(std::string& text, char from, char to) {
  for (size_t i = 0; i < text.size(); i += SjisCharLength(text, i)) {
    if (text[i] == from) text[i] = to;
  }
}

bool SjisEqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  size_t i = 0;
  while (i < a.size()) {
    // Measuring `a` alone is enough: the bytes before `i` already matched, so `b` has its
    // character boundary here too.
    const size_t len = SjisCharLength(a, i);
    if (len == 2) {
      if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
    } else if (LowerAscii(a[i]) != LowerAscii(b[i])) {
      return false;
    }
    i += len;
  }
  return true;
}

size_t SjisFind(std::string_view text, char byte, size_t from) {
  for (size_t i = 0; i < text.size(); i += SjisCharLength(text, i)) {
    if (i >= from && text[i] == byte) return i;
  }
  return std::string_view::npos;
}

}  // namespace talven
