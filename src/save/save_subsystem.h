// Saving and loading as a subsystem: the memory blocks and the save and load commands, reaching
// the layer tree of the graphics subsystem when it is attached.
#pragma once

#include <memory>

#include "core/subsystem.h"

namespace talven {

std::unique_ptr<Subsystem> CreateSaveSubsystem(Engine& engine);

}  // namespace talven
