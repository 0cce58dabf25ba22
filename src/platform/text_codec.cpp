// The portable part of the CP932 conversion: finding the character a conversion fails at.
#include "platform/text_codec.h"

#include <algorithm>

namespace talven {

namespace {

// Length of the UTF-8 sequence starting with `lead` (1 for a stray continuation byte).
size_t SequenceLength(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

}  // namespace

bool Utf8ToCp932At(std::string_view utf8, std::string* out, size_t* bad_offset) {
  bool ascii = true;
  for (unsigned char c : utf8) ascii = ascii && c < 0x80;
  if (ascii) {
    out->assign(utf8);
    return true;
  }
  if (Utf8ToCp932(utf8, *out)) return true;
  // Find the culprit one character at a time (only on the error path).
  std::string piece;
  for (size_t pos = 0; pos < utf8.size();) {
    const size_t n =
        std::min(SequenceLength(static_cast<unsigned char>(utf8[pos])), utf8.size() - pos);
    if (!Utf8ToCp932(utf8.substr(pos, n), piece)) {
      *bad_offset = pos;
      return false;
    }
    pos += n;
  }
  *bad_offset = 0;
  return false;
}

}  // namespace talven
