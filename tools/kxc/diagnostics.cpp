// The diagnostics sink: "file:line:column: error: message" lines, capped.
#include <string>

#include "compiler.h"

namespace kxc {

std::string Diagnostics::FileName(int file) const {
  if (names_ == nullptr || file < 0 || file >= static_cast<int>(names_->size())) return "?";
  return (*names_)[file];
}

void Diagnostics::Error(const Pos& pos, const std::string& message) {
  Add(FileName(pos.file) + ":" + std::to_string(pos.line) + ":" + std::to_string(pos.col) +
      ": error: " + message);
}

void Diagnostics::Add(const std::string& line) {
  ++count_;
  if (count_ > kShownLimit) return;
  // A message quotes source text; control characters (a NUL byte above all) would cut or garble
  // the line, so they are shown as \xNN.
  for (unsigned char c : line) {
    if (c < 0x20 && c != '\t') {
      static const char kHex[] = "0123456789ABCDEF";
      text_ += "\\x";
      text_ += kHex[c >> 4];
      text_ += kHex[c & 15];
    } else {
      text_ += static_cast<char>(c);
    }
  }
  text_ += '\n';
}

void Diagnostics::Append(const Diagnostics& other) {
  size_t at = 0;
  int kept = 0;
  while (at < other.text_.size()) {
    const size_t end = other.text_.find('\n', at);
    ++count_;
    ++kept;
    if (count_ <= kShownLimit) text_.append(other.text_, at, end + 1 - at);
    at = end + 1;
  }
  count_ += other.count_ - kept;
}

std::string Diagnostics::text() const {
  if (count_ <= kShownLimit) return text_;
  const int rest = count_ - kShownLimit;
  return text_ + "kxc: " + std::to_string(rest) + " more error(s) not shown\n";
}

}  // namespace kxc
