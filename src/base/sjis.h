// Shift-JIS (code page 932) scanning. Every scan steps over a double-byte character as one unit,
// so a trail byte that happens to equal '\\', '/' or an ASCII letter is never treated specially.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace talven {

// Lead bytes of a double-byte character: 0x81-0x9F and 0xE0-0xFC.
constexpr bool IsSjisLead(uint8_t byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// Length in bytes of the character starting at `pos` (1 or 2; 1 for a lead byte at the very end).
size_t SjisCharLength(std::string_view text, size_t pos);

// Lowers the ASCII letters A-Z; bytes of double-byte characters are left untouched.
void SjisLowerAscii(std::string& text);
std::string SjisLowerAsciiCopy(std::string_view text);

// Replaces every single-byte `from` by `to`, never touching trail bytes.
void SjisReplaceByte(std::string& text, char from, char to);

// Case-insensitive equality over ASCII letters, Shift-JIS aware (trail bytes compare exactly).
bool SjisEqualsIgnoreCase(std::string_view a, std::string_view b);

// Position of the first single-byte `byte` at or after `from`, or npos; trail bytes never match.
// The scan starts at the beginning of `text` (only that tells lead from trail bytes), so a loop
// that calls it once per hit is quadratic: walk the characters once instead.
size_t SjisFind(std::string_view text, char byte, size_t from = 0);

}  // namespace talven
