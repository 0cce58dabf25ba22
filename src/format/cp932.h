// UTF-8 to CP932 (Shift-JIS) for the tools, which must say which character has no CP932 form.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace talven {

// Converts `utf8` to CP932 into `out`. On failure returns false and sets `bad_offset` to the
// byte offset in `utf8` of the first character that does not convert (or is not valid UTF-8).
bool Utf8ToCp932At(std::string_view utf8, std::string* out, size_t* bad_offset);

}  // namespace talven
