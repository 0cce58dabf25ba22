// The diagnostics sink: one "file:line:column: error: message" line per error.
#include "compiler.h"

namespace kxc {

void Diagnostics::Error(const Pos& pos, const std::string& message) {
  std::string file = (names_ && pos.file >= 0 && pos.file < static_cast<int>(names_->size()))
                         ? (*names_)[pos.file]
                         : "?";
  text_ += file + ":" + std::to_string(pos.line) + ":" + std::to_string(pos.col) +
           ": error: " + message + "\n";
  ++count_;
}

}  // namespace kxc
