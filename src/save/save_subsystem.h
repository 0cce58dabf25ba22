// Saving and loading as a subsystem: the memory blocks, the save and load commands, and the
// layer access the graphics subsystem lends it.
#pragma once

#include <memory>

#include "core/subsystem.h"
#include "save/save_layers.h"

namespace talven {

std::unique_ptr<Subsystem> CreateSaveSubsystem(Engine& engine);

// Lets the save subsystem of `engine` (when attached) reach the layer tree; nullptr detaches.
void AttachSaveLayerAccess(Engine& engine, SaveLayerAccess* layers);

}  // namespace talven
