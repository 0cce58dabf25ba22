#include "save/save_subsystem.h"

#include "core/engine.h"
#include "graphics/subsystem/graphics_subsystem.h"

namespace talven {

int SaveSubsystem::OnStartup(StartupPoint point, Engine& engine) {
  if (point != StartupPoint::kCommands) return 0;
  state_.files = &HostDurableFiles();
  state_.game_dir = engine.options().game_dir;
  if (auto* graphics = engine.FindSubsystem<GraphicsSubsystem>()) {
    layer_access_ = std::make_unique<LayerTreeSaveAccess>(graphics->layers());
    state_.layers = layer_access_.get();
  }
  InstallSaveCommands(*engine.machine(), state_);
  return 0;
}

int SaveSubsystem::OnFrame(FramePoint point, Engine& engine) {
  // Under a virtual clock no frame begins while a save or load is pending: the frame that queued
  // the work waits for it here, so the real time a save takes never changes how many frames it
  // takes, and a run is repeatable.
  if (point == FramePoint::kFrameEnd && engine.platform().clock().is_virtual()) {
    state_.thread.WaitUntilIdle();
  }
  return 0;
}

void SaveSubsystem::OnShutdown(ShutdownPoint point, Engine& engine) {
  // Every save a script asked for reaches the disk before the program ends, and a save that
  // failed meanwhile is reported. A save queued by a last frame still running meanwhile is
  // written on that frame's thread.
  if (point != ShutdownPoint::kStopThreads) return;
  state_.thread.Stop();
  if (engine.machine() != nullptr) FinishSavesAtEnd(*engine.machine(), state_);
}

std::unique_ptr<Subsystem> CreateSaveSubsystem(Engine& /*engine*/) {
  return std::make_unique<SaveSubsystem>();
}

}  // namespace talven
