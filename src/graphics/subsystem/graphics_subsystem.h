// The graphics subsystem: the layer tree with the four windows' screen groups, composition of
// every shown window at each frame, presentation, and the change marks cleared afterwards. The
// layer commands and the message engine reach the tree through it.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "core/subsystem.h"
#include "graphics/commands/graphics_commands.h"
#include "graphics/layers/compose.h"
#include "graphics/layers/layer_tree.h"
#include "graphics/present/presenter.h"

namespace talven {

class Engine;

// Told about every layer node just before it is deleted (the text output clears its target).
struct LayerDeleteObserver {
  virtual ~LayerDeleteObserver() = default;
  virtual void OnLayerDeleted(LayerNode& node) = 0;
};

// The subsystem is the layer commands' LayerHost; the text subsystem gives the commands their
// TextDrawer (start-up fails at the screen-buffer point without one).
class GraphicsSubsystem final : public SubsystemOf<GraphicsSubsystem>, public LayerHost {
 public:
  static constexpr int kWindows = 4;

  explicit GraphicsSubsystem(Engine& engine);
  ~GraphicsSubsystem() override;

  std::string_view name() const override { return "graphics"; }
  int OnStartup(StartupPoint point, Engine& engine) override;
  int OnFrame(FramePoint point, Engine& engine) override;
  void OnShutdown(ShutdownPoint point, Engine& engine) override;
  PixelView Screen(int window) const override;

  LayerTree& layers() { return tree_; }
  GraphicsCommandState& commands() { return commands_; }
  Presenter& presenter() { return presenter_; }

  // The screen group of window `window` (0-3), nullptr when it has none.
  LayerNode* screen(int window) const;
  // Points window `window` at `group` (nullptr: none): the old group stops being a screen, the
  // new one becomes one and is invalidated over its whole canvas.
  void SetScreen(int window, LayerNode* group);
  // Windows 1-3 of the window commands; nullptr while they do not exist. Not owned.
  void SetWindow(int window, Window* host);
  // `observer` (not owned; it must outlive the tree's nodes) hears of every node deleted from now.
  void AddDeleteObserver(LayerDeleteObserver* observer);

  // LayerHost.
  int ComposeNow(LayerNode& group) override;
  LayerNode* ScreenGroup(int window) override { return screen(window); }
  void ImageLoaded() override;

  // Composes the shown windows' changed screen groups (0, or -1 after a report); presents them;
  // clears the change marks. The frame step calls these through OnFrame.
  int ComposeWindows();
  int PresentWindows();
  void ClearChangeMarks();

 private:
  bool WindowShown(int window) const;
  // The main window's drawing size, display state and placement (the window subsystem's), for
  // the screen group `screen`; asks the GPU path for a reset when they changed.
  DrawingSetup MainWindowSetup(const LayerRecord& screen);
  void OnNodeDeleted(LayerNode& node);

  Engine& engine_;
  LayerTree tree_;
  Presenter presenter_;
  GraphicsCommandState commands_;
  std::array<LayerNode*, kWindows> screens_{};  // not owned: nodes of tree_
  std::array<Window*, kWindows> windows_{};     // not owned
  PixelSize last_drawing_;
  bool last_full_screen_ = false;
  std::array<bool, kWindows> waiting_{};  // changed, but the window was hidden at composition
  std::vector<LayerDeleteObserver*> delete_observers_;  // not owned
};

// The factory the program lists among its subsystems.
std::unique_ptr<Subsystem> CreateGraphicsSubsystem(Engine& engine);

}  // namespace talven
