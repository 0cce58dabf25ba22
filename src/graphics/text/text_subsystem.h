// Text on screen as a subsystem: the fonts of the host, the message engine typing onto its target
// layer, the text commands, and the typed-out messages shown through the platform's dialogs (the
// headless backend prints them as "text: ..." lines).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/subsystem.h"

namespace talven {

class Engine;

// The factory the program lists among its subsystems; it needs the graphics subsystem's layer
// tree (listed before it) for its target layer.
std::unique_ptr<Subsystem> CreateTextSubsystem(Engine& engine);

}  // namespace talven
