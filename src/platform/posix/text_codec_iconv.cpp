#include "platform/text_codec.h"

#include <iconv.h>

#include <cerrno>

namespace talven {

namespace {

// One iconv conversion; on an unconvertible sequence calls `on_bad` with the output so far and
// skips `skip` input bytes. Returns false when any byte did not convert.
bool Convert(const char* to, const char* from, std::string_view text, std::string& out,
             bool replace) {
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
