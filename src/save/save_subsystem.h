// Saving and loading as a subsystem: the memory blocks and the save and load commands, reaching
// the layer tree of the graphics subsystem when it is attached. Its save thread finishes every
// queued save when the engine stops its threads. Under a virtual clock each frame waits at its end
// for the saves it queued.
#pragma once

#include <memory>

#include "core/subsystem.h"
#include "save/save_commands.h"
#include "save/save_layer_tree.h"

namespace talven {

class SaveSubsystem final : public SubsystemOf<SaveSubsystem> {
 public:
  static constexpr std::string_view kName = "save";

  std::string_view name() const override { return kName; }
  int OnStartup(StartupPoint point, Engine& engine) override;
  int OnFrame(FramePoint point, Engine& engine) override;
  void OnShutdown(ShutdownPoint point, Engine& engine) override;

  // The commands' state: tests put their own files behind it before the first frame.
  SaveState& state() { return state_; }

 private:
  std::unique_ptr<LayerTreeSaveAccess> layer_access_;
  SaveState state_;  // after the layer access: its save thread stops first
};

std::unique_ptr<Subsystem> CreateSaveSubsystem(Engine& engine);

}  // namespace talven
