/*
 * Connects the engine's clock, platform services and layer tree to the system and calculation
 * commands. At the kCommands startup point the subsystem fills os_ with pointers to these services
 * and to two adapters it owns, then installs both command sets on the machine, which must exist by
 * then. One adapter turns a layer path into a pixel view for image export. The other holds frames
 * while a box is open and moves timer bases forward when it closes.
 */
#include "system/system_subsystem.h"

#include <string>

#include "core/engine.h"
#include "graphics/subsystem/graphics_subsystem.h"
#include "platform/file_io.h"
#include "system/calculation_commands.h"
#include "system/os_commands.h"
#include "vm/command_catalogue.h"

namespace talven {
namespace {

constexpr int kErrLayerNotFound = 101250;

// The image export's view of the graphics subsystem's layer tree.
class TreeLayerPixels final : public LayerPixelSource {
 public:
  TreeLayerPixels(Machine& machine, LayerTree& tree) : machine_(machine), tree_(tree) {}

  // Returns 0 with the size and pixels filled, or a failure after a report. The pixel view points
  // into the layer's record or into blank_, so it must be used before the record changes or
  // another undrawn layer is looked up.
  int FindLayer(std::string_view path, LayerPixels* layer) override {
    const LayerLookup lookup = tree_.Lookup(path, LayerKind::kImage);
    if (lookup.parent == nullptr || lookup.has_space) {
      tree_.Find(path, LayerKind::kImage);  // reports the missing group or the space
      return -1;
    }
    LayerNode* node = lookup.node;
    if (node == nullptr || node->is_group || !node->record) {
      const std::string name(machine_.commands.Name(Cmd::kFileOp));
      const std::string where(path);
      return machine_.reports.ReportLocated(kErrLayerNotFound, true,
                                            {ReportArg::Text(name), ReportArg::Text(where)});
    }
    const LayerRecord& record = *node->record;
    layer->width_px = record.width;
    layer->height_px = record.height;
    const size_t bytes = record.row_bytes() * static_cast<size_t>(record.height);
    // A buffer shorter than the full image counts as undrawn, so the span never runs past the
    // stored pixels.
    if (record.pixels && record.pixels.size() >= bytes) {
      layer->pixels = std::span<const uint8_t>(record.pixels.data(), bytes);
    } else {
      blank_.assign(bytes, 0);
      layer->pixels = blank_;
    }
    return 0;
  }

 private:
  Machine& machine_;
  LayerTree& tree_;
  std::vector<uint8_t> blank_;  // the pixels of a layer that has none drawn yet
};

// A box holds frames and stops the timers that stop while the game is inactive, like the
// inactive-window pause.
class EngineBoxPause final : public BoxPause {
 public:
  explicit EngineBoxPause(Engine& engine) : engine_(engine) {}
  void Begin() override {
    engine_.run().frame_hold = 1;
    started_ms_ = engine_.platform().clock().NowMs();
  }
  void End() override {
    RunState& run = engine_.run();
    // The unsigned subtraction stays right when the 32-bit clock wraps: start 4294967290 and now
    // 10 give 16 ms.
    const uint32_t paused_ms = engine_.platform().clock().NowMs() - started_ms_;
    for (int i = 0; i < 4; ++i) {
      // A base of 1000 becomes 1500 after a box of 500 ms, so that time does not count for the
      // timer.
      if (run.timer_stops_while_inactive[i] != 0) run.timer_base_ms[i] += paused_ms;
    }
    run.frame_hold = 0;
  }

 private:
  Engine& engine_;
  uint32_t started_ms_ = 0;
};

class SystemSubsystem final : public SubsystemOf<SystemSubsystem> {
 public:
  std::string_view name() const override { return "system"; }

  int OnStartup(StartupPoint point, Engine& engine) override {
    if (point != StartupPoint::kCommands) return 0;
    Machine& m = *engine.machine();
    InstallCalculationCommands(m, calculation_);
    calculation_.Seed(engine.platform().clock().NowMs());

    Platform& platform = engine.platform();
    os_.clipboard = &platform.clipboard();
    os_.dialogs = &platform.dialogs();
    os_.shell = &platform.shell();
    os_.game_dir = engine.options().game_dir;
    os_.user_data_dir = UserDataFolder(os_.game_dir);
    // Without a graphics subsystem, os_.layers is not assigned here.
    if (auto* graphics = engine.FindSubsystem<GraphicsSubsystem>()) {
      layers_ = std::make_unique<TreeLayerPixels>(m, graphics->layers());
      os_.layers = layers_.get();
    }
    box_pause_ = std::make_unique<EngineBoxPause>(engine);
    os_.box_pause = box_pause_.get();
    InstallOsCommands(m, os_);
    return 0;
  }

 private:
  CalculationState calculation_;
  std::unique_ptr<TreeLayerPixels> layers_;
  std::unique_ptr<EngineBoxPause> box_pause_;
  // Declared last and so destroyed first: its raw pointers do not outlive layers_ and box_pause_.
  OsCommandState os_;
};

}  // namespace

std::unique_ptr<Subsystem> CreateSystemSubsystem(Engine& /*engine*/) {
  return std::make_unique<SystemSubsystem>();
}

}  // namespace talven
