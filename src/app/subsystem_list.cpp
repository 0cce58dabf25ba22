// One line per subsystem: its factory, in the order its hooks run (shutdown in reverse). A
// subsystem's library is linked into the program in src/app/CMakeLists.txt.
#include "app/subsystem_list.h"

#include "graphics/subsystem/graphics_subsystem.h"
#include "graphics/text/text_subsystem.h"
#include "input/input_subsystem.h"
#include "save/save_subsystem.h"
#include "sound/sound_subsystem.h"
#include "system/system_subsystem.h"
#include "window/window_subsystem.h"

namespace talven {

std::vector<SubsystemFactory> InstalledSubsystems() {
  return {
      &CreateSystemSubsystem,
      &CreateWindowSubsystem,
      &CreateInputSubsystem,
      &CreateGraphicsSubsystem,
      &CreateTextSubsystem,
      &CreateSaveSubsystem,
      &CreateSoundSubsystem,
  };
}

}  // namespace talven
