#include "save/save_subsystem.h"

#include "core/engine.h"
#include "graphics/subsystem/graphics_subsystem.h"
#include "save/save_commands.h"
#include "save/save_layer_tree.h"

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
    if (auto* graphics = engine.FindSubsystem<GraphicsSubsystem>("graphics")) {
      layer_access_ = std::make_unique<LayerTreeSaveAccess>(graphics->layers());
      state_.layers = layer_access_.get();
    }
    InstallSaveCommands(*engine.machine(), state_);
    return 0;
  }

  SaveState state_;
  std::unique_ptr<LayerTreeSaveAccess> layer_access_;
};

}  // namespace

std::unique_ptr<Subsystem> CreateSaveSubsystem(Engine& /*engine*/) {
  return std::make_unique<SaveSubsystem>();
}

}  // namespace talven
