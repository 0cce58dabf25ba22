// The SDL audio output: one device that pulls the engine's mixer from SDL's audio thread.
#pragma once

#include <memory>

#include "platform/audio_device.h"

namespace talven {

// A device on the default SDL audio output, 48 000 Hz stereo float. Open fails (non-zero) when
// SDL has no audio output to give; the caller then runs without sound hardware.
std::unique_ptr<AudioDevice> CreateSdlAudioDevice();

}  // namespace talven
