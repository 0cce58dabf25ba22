#include "save/save_subsystem.h"

#include "core/engine.h"
#include "save/save_commands.h"

namespace talven {
namespace {

constexpr std::string_view kName = "save";

class SaveSubsystem final : public Subsystem {
 public:
  std::string_view name() const override { return kName; }

  int OnStartup(StartupPoint point, Engine& engine) override {
    if (point != StartupPoint::kCommands) return 0;
    state_.files = &HostDurableFiles();
    state_.game_dir = engine.options().game_dir;
    InstallSaveCommands(*engine.machine(), state_);
    return 0;
  }

  SaveState state_;
};

}  // namespace

std::unique_ptr<Subsystem> CreateSaveSubsystem(Engine& /*engine*/) {
  return std::make_unique<SaveSubsystem>();
}

void AttachSaveLayerAccess(Engine& engine, SaveLayerAccess* layers) {
  if (auto* save = engine.FindSubsystem<SaveSubsystem>(kName)) save->state_.layers = layers;
}

}  // namespace talven
