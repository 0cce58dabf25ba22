// UTF-8 to CP932 (Shift-JIS) through iconv.
#include <errno.h>
#include <iconv.h>

#include "compiler.h"

namespace kxc {

// Plain ASCII is copied without iconv. On failure *out is empty and *bad_offset is the byte of
// `in` where the conversion stopped, or 0 if no converter could be opened; on success *bad_offset
// is left alone.
bool Utf8ToCp932(const std::string& in, std::string* out, size_t* bad_offset) {
  out->clear();
  bool ascii = true;
  for (unsigned char c : in) {
    if (c >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) {
    *out = in;
    return true;
  }
  iconv_t cd = iconv_open("CP932", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    *bad_offset = 0;
    return false;
  }
  // CP932 needs at most two bytes for a character, so this always has room.
  std::string buf(in.size() * 2 + 16, '\0');
  char* src = const_cast<char*>(in.data());
  size_t src_left = in.size();
  char* dst = buf.data();
  size_t dst_left = buf.size();
  size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1)) {
    *bad_offset = static_cast<size_t>(src - in.data());
    return false;
  }
  buf.resize(buf.size() - dst_left);
  *out = std::move(buf);
  return true;
}

}  // namespace kxc
