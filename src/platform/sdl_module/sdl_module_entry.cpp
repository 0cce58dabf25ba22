// The entry of the SDL backend module (talven-sdl.so): the one symbol the player looks up when it
// loads the module. Everything else the module needs from the engine (the event queue, the
// clocks, text conversion) it takes from the player program itself.
#include <string>

#include "platform/platform.h"

extern "C" __attribute__((visibility("default"))) talven::Platform* talven_sdl_create_platform(
    const talven::PlatformOptions* options, std::string* why) {
  return talven::CreateSdlPlatform(*options, why).release();
}
