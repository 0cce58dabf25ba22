// The platform the engine-level tests run on: headless, on a virtual clock, its diagnostics
// appended to a string the test reads.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace talven::test {

// `diagnostics` must outlive the platform.
inline std::unique_ptr<Platform> VirtualClockPlatform(std::string* diagnostics) {
  PlatformOptions po;
  po.virtual_clock = true;
  po.diagnostics = [diagnostics](std::string_view text) { diagnostics->append(text); };
  return CreateHeadlessPlatform(po);
}

}  // namespace talven::test
