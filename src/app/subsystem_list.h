// The subsystems the player attaches, in the order their hooks run.
#pragma once

#include <vector>

#include "core/subsystem.h"

namespace talven {

std::vector<SubsystemFactory> InstalledSubsystems();

}  // namespace talven
