/*
 * Wraps the backend's UTF-8 calls in CP932 conversions, keeping a clipboard without text (nullopt)
 * distinct from empty text.
 */
#include "platform/clipboard.h"

#include "platform/text_codec.h"

namespace talven {

bool Clipboard::SetText(std::string_view cp932) {
  return SetUtf8(Cp932ToUtf8(cp932));
}

std::optional<std::string> Clipboard::GetText() {
  std::optional<std::string> utf8 = GetUtf8();
  if (!utf8) return std::nullopt;
  std::string cp932;
  Utf8ToCp932(*utf8, cp932);
  return cp932;
}

}  // namespace talven
