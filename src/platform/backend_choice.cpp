// Chooses the backend of a run among those the build made.
#include <cstdio>
#include <string>

#include "platform/platform.h"

namespace talven {

std::unique_ptr<Platform> CreatePlatform(bool want_headless, const PlatformOptions& options) {
#if defined(TALVEN_HAVE_SDL)
  if (!want_headless && DisplayAvailable()) {
    std::string why;
    if (auto platform = CreateSdlPlatform(options, &why)) return platform;
    std::fprintf(stderr, "talven: no window system (%s); running headless\n", why.c_str());
  }
#else
  (void)want_headless;
#endif
  return CreateHeadlessPlatform(options);
}

}  // namespace talven
