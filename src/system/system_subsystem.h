// The system commands as a subsystem: the operating-system commands (clipboard, text tables,
// boxes, files, programs, registry values) and the calculation commands (math functions, depth
// position) with their random generator, seeded once from the clock when the commands are
// installed.
#pragma once

#include <memory>

#include "core/subsystem.h"

namespace talven {

std::unique_ptr<Subsystem> CreateSystemSubsystem(Engine& engine);

}  // namespace talven
