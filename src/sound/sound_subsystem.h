// Sound as a subsystem of the engine: it opens the output device (an audio device of the
// platform, or the WAV writer of --audio-out), starts the sound thread, creates the keep-alive
// sound, installs the sound commands and the sound system values (4 sound on, 107 the current
// sound path), keeps the sound thread informed of focus, and stops the thread and the device at
// shutdown.
#pragma once

#include <memory>

#include "core/subsystem.h"

namespace talven {

std::unique_ptr<Subsystem> CreateSoundSubsystem(Engine& engine);

}  // namespace talven
