// The input devices as a subsystem. On the main thread (OnPollInput) it samples the backend's
// devices and keeps what arrived since the last frame; at the frame's input update it delivers
// the scripted events of that frame (--input), merges them over the devices and runs the input
// step of InputState. It installs the input system variables (111-525), the input-switch
// command and the debug corner escape's cursor position.
#pragma once

#include <memory>

#include "core/subsystem.h"

namespace talven {

std::unique_ptr<Subsystem> CreateInputSubsystem(Engine& engine);

}  // namespace talven
