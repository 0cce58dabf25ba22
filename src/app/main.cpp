// The TALVEN player: the engine core's entry with the subsystems this program attaches. The SDL
// backend is a module loaded only when a window opens (see LoadSdlPlatform).
#include "app/subsystem_list.h"
#include "core/entry.h"

int main(int argc, char** argv) {
#if defined(TALVEN_SDL_MODULE)
  const talven::WindowedPlatformFactory windowed = talven::LoadSdlPlatform;
#else
  const talven::WindowedPlatformFactory windowed = nullptr;
#endif
  return talven::RunPlayer(argc, argv, talven::InstalledSubsystems(), windowed);
}
