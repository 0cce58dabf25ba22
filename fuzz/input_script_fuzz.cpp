// The --input file parser on arbitrary text: it must accept or refuse with a line number, never
// crash, and every accepted event must lie in its documented range.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/input_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<talven::ScriptedEvent> events;
  std::string error;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!talven::ParseInputScript(text, &events, &error)) {
    if (error.rfind("--input line ", 0) != 0) std::abort();
    return 0;
  }
  uint64_t last = 0;
  for (const talven::ScriptedEvent& e : events) {
    if (e.frame < 1 || e.frame < last) std::abort();
    last = e.frame;
    if ((e.kind == talven::ScriptedEvent::Kind::kKeyDown ||
         e.kind == talven::ScriptedEvent::Kind::kKeyUp) &&
        (e.a < 1 || e.a > 255)) {
      std::abort();
    }
  }
  return 0;
}
