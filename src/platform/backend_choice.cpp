// Chooses the backend of a run: the windowed one the program brings, or the headless one.
#include <cstdio>
#include <string>

#include "platform/platform.h"

namespace talven {

std::unique_ptr<Platform> CreatePlatform(bool want_headless, const PlatformOptions& options,
                                         WindowedPlatformFactory windowed) {
  if (!want_headless && windowed != nullptr && DisplayAvailable()) {
    std::string why;
    if (auto platform = windowed(options, &why)) return platform;
    std::fprintf(stderr, "talven: no window system (%s); running headless\n", why.c_str());
  }
  return CreateHeadlessPlatform(options);
}

}  // namespace talven
