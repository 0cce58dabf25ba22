// The desktop's clipboard through SDL (its text is UTF-8).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/clipboard.h"

namespace talven::sdl {

// Called on the thread that runs scripts, which is the main thread unless frame-thread mode is on.
class SdlClipboard final : public Clipboard {
 public:
  bool SetUtf8(std::string_view utf8) override;
  std::optional<std::string> GetUtf8() override;
};

}  // namespace talven::sdl
