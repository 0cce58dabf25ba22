#include "platform/text_codec.h"

#include <iconv.h>

#include <cerrno>

namespace talven {

namespace {

// CP932 and UTF-8 agree on every byte below 0x80, so ASCII text (nearly every name and path a
// game uses) is copied as it is without opening a converter.
bool IsAscii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// One iconv conversion. With `replace`, an unconvertible byte becomes U+FFFD and the rest is
// converted; without it the conversion stops there. Returns false when any byte did not convert.
bool Convert(const char* to, const char* from, std::string_view text, std::string& out,
             bool replace) {
  if (IsAscii(text)) {
    out.assign(text.data(), text.size());
    return true;
  }
  out.clear();
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  bool all = true;
  char* in = const_cast<char*>(text.data());
  size_t in_left = text.size();
  char buffer[1024];
  while (in_left > 0) {
    char* dst = buffer;
    size_t dst_left = sizeof buffer;
    const size_t rc = iconv(cd, &in, &in_left, &dst, &dst_left);
    out.append(buffer, static_cast<size_t>(dst - buffer));
    if (rc == static_cast<size_t>(-1)) {
      if (errno == E2BIG) continue;
      all = false;
      if (!replace) break;
      out.append("\xEF\xBF\xBD");
      ++in;
      --in_left;
    }
  }
  iconv_close(cd);
  return all;
}

}  // namespace

std::string Cp932ToUtf8(std::string_view text) {
  std::string out;
  Convert("UTF-8", "CP932", text, out, true);
  return out;
}

bool Utf8ToCp932(std::string_view text, std::string& out) {
  return Convert("CP932", "UTF-8", text, out, false);
}

}  // namespace talven
