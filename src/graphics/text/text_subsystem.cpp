/*
 * Builds the font, message and command objects at the command start-up point, then stands between
 * them and the rest of the engine. The text commands come back to it to choose the layer that text
 * is typed on. The message engine asks it for the time, key counters and pixels, and tells it when
 * the pixels changed. The graphics commands use it to draw text with a font slot's settings. What
 * these paths share is the font system's current slot and the target node, which the layer tree
 * owns, so the deletion of that layer has to be observed here.
 */
#include "graphics/text/text_subsystem.h"

#include <string>

#include "core/engine.h"
#include "graphics/layers/layer_tree.h"
#include "graphics/subsystem/graphics_subsystem.h"
#include "graphics/text/font_system.h"
#include "graphics/text/message_engine.h"
#include "graphics/text/text_commands.h"
#include "platform/font_source.h"

namespace talven {
namespace {

class TextSubsystem final : public SubsystemOf<TextSubsystem>,
                            public MessageHost,
                            public MessageTargetLayers,
                            public TextDrawer,
                            public LayerDeleteObserver {
 public:
  explicit TextSubsystem(Engine& engine) : engine_(engine) {}

  std::string_view name() const override { return "text"; }

  int OnStartup(StartupPoint point, Engine& engine) override {
    if (point != StartupPoint::kCommands) return 0;
    Machine& machine = *engine.machine();
    // Each object is built from the ones before it, so this order is fixed. The members are
    // declared in the same order, so destruction runs backwards and the commands go before the
    // message engine and fonts they refer to.
    source_ = CreateFontSource();
    fonts_ = std::make_unique<FontSystem>(*source_, &engine.reports());
    message_ = std::make_unique<MessageEngine>(*fonts_, *this, &engine.reports());
    commands_ = std::make_unique<TextCommandState>(*fonts_, *message_, *this);
    InstallTextCommands(machine, *commands_);
    graphics_ = engine.FindSubsystem<GraphicsSubsystem>();
    // Without a graphics subsystem the text commands are still installed, but SetTarget then finds
    // no node and reports an error whatever the path, so TargetSurface stays empty.
    if (graphics_ != nullptr) {
      graphics_->AddDeleteObserver(this);
      graphics_->commands().text = this;
    }
    return 0;
  }

  // --- TextDrawer: the layer effect's text, drawn with a font slot's settings ---
  bool DrawText(LayerRecord& layer, int64_t slot, std::string_view text, int32_t x, int32_t y,
                int32_t dilation) override {
    // The slot is set before the pixel check and is not restored afterwards, so a call on a layer
    // without pixels still changes the font system's current slot.
    SelectSlot(slot);
    if (!layer.pixels) return true;
    const MutablePixelView surface{layer.pixels.data(), layer.width, layer.height,
                                   static_cast<int32_t>(layer.row_bytes())};
    fonts_->DrawTextRun(surface, text, x, y, dilation);
    return true;
  }
  void SelectFont(int64_t slot) override { SelectSlot(slot); }

  // --- MessageHost ---
  uint32_t NowMs() override { return engine_.machine()->NowMs(); }
  // The key table as scripts read it (system value 122, element = key number), so the message
  // keys follow exactly the counters the input step keeps.
  int64_t KeyCounter(int key) override {
    return engine_.machine()->variables.ReadInteger(122, key);
  }
  MutablePixelView TargetSurface() override {
    // With no target, no record or no pixels the caller gets an empty view and has to be ready for
    // it.
    if (target_ == nullptr || !target_->record) return {};
    LayerRecord& r = *target_->record;
    if (!r.pixels) return {};
    return MutablePixelView{r.pixels.data(), r.width, r.height,
                            static_cast<int32_t>(r.row_bytes())};
  }
  void TargetChanged() override {
    if (target_ == nullptr || !target_->record) return;
    target_->record->has_alpha = 1;
    InvalidateArea(*target_);
  }
  void Announce(std::string_view text) override {
    engine_.platform().dialogs().ShowMessageText(text);
  }

  // --- MessageTargetLayers ---
  int SetTarget(Machine& m, int command, std::string_view path) override {
    // Every failure below returns before target_ is touched, so a bad path leaves the previous
    // target in use.
    LayerNode* node = nullptr;
    if (graphics_ != nullptr) {
      LayerTree& tree = graphics_->layers();
      const LayerLookup lookup = tree.Lookup(path, LayerKind::kImage);
      if (lookup.parent == nullptr || lookup.has_space) {
        tree.Find(path, LayerKind::kImage);  // reports the missing group or the space
        return -1;
      }
      node = lookup.node;
    }
    if (node == nullptr || !node->record) {
      const std::string name(m.commands.Name(command));
      const std::string where(path);
      return m.reports.ReportLocated(kErrNotImageLayer, true,
                                     {ReportArg::Text(name), ReportArg::Text(where)});
    }
    // The old flag is cleared before the new one is set. When the same layer is chosen again both
    // lines act on one record, and the other order would leave it unmarked.
    if (target_ != nullptr && target_->record) target_->record->is_text_target = 0;
    target_ = node;
    target_->record->is_text_target = 1;
    return 0;
  }

 private:
  void SelectSlot(int64_t slot) {
    // A slot outside 0..kFontSlots - 1 falls back to slot 0, so -1 and kFontSlots both select the
    // first slot.
    fonts_->current_slot = slot >= 0 && slot < kFontSlots ? static_cast<int32_t>(slot) : 0;
  }
  // --- LayerDeleteObserver ---
  void OnLayerDeleted(LayerNode& node) override {
    if (target_ == nullptr) return;
    // Nodes are compared by address. Keeping the pointer after its node is gone would make the
    // next TargetSurface or SetTarget read a dead layer.
    if (&node == target_) {
      if (target_->record) target_->record->is_text_target = 0;
      target_ = nullptr;
    }
  }

  Engine& engine_;
  std::unique_ptr<FontSource> source_;
  std::unique_ptr<FontSystem> fonts_;
  std::unique_ptr<MessageEngine> message_;
  std::unique_ptr<TextCommandState> commands_;
  GraphicsSubsystem* graphics_ = nullptr;  // not owned
  LayerNode* target_ = nullptr;            // not owned: a node of the layer tree
};

}  // namespace

std::unique_ptr<Subsystem> CreateTextSubsystem(Engine& engine) {
  return std::make_unique<TextSubsystem>(engine);
}

}  // namespace talven
