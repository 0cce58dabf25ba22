// Conversion between the engine's Shift-JIS (CP932) texts and UTF-8 at the platform edge.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace talven {

// Converts CP932 bytes to UTF-8. Bytes that do not convert become U+FFFD; never fails.
std::string Cp932ToUtf8(std::string_view text);
// Converts UTF-8 to CP932. Returns false (and leaves `out` with what converted) when a character
// has no CP932 form or the input is not valid UTF-8.
bool Utf8ToCp932(std::string_view text, std::string& out);
// Converts `utf8` to CP932 into `out`, for callers that must say which character failed (the
// tools). On failure returns false and sets `bad_offset` to the byte offset in `utf8` of the
// first character that does not convert (or is not valid UTF-8).
bool Utf8ToCp932At(std::string_view utf8, std::string* out, size_t* bad_offset);

}  // namespace talven
