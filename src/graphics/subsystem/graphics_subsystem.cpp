/*
 * Connects the layer tree, the drawing commands and the presenter to the engine's start-up, frame
 * and shutdown points. Each frame runs in a fixed order: changed screens are composed, the windows
 * are presented, and only then are the change marks cleared, because both earlier steps read them.
 * screens_ holds a pointer into the tree for each window, and the tree's delete callback empties a
 * slot when its node goes. waiting_ carries the windows skipped by composition over to the
 * clearing step.
 */
#include "graphics/subsystem/graphics_subsystem.h"

#include <algorithm>

#include "core/engine.h"
#include "graphics/blend/blend_kernels.h"
#include "graphics/layers/row_jobs.h"
#include "window/window_subsystem.h"

namespace talven {

GraphicsSubsystem::GraphicsSubsystem(Engine& engine)
    : engine_(engine),
      tree_(engine.reports()),
      presenter_(engine.workers(), engine.reports()),
      commands_(tree_, engine.loader()) {
  // The callback captures this object, so the destructor has to take it back before the tree goes.
  tree_.set_on_delete([this](LayerNode& node) { OnNodeDeleted(node); });
  commands_.workers = &engine.workers();
  commands_.random = &engine.random();
  commands_.host = this;
}

GraphicsSubsystem::~GraphicsSubsystem() {
  // Members are destroyed after this body. With the callback emptied, nodes deleted along with the
  // tree no longer reach the observers.
  tree_.set_on_delete({});
}  // observers die before the tree

// A non-zero result reports a failed start-up step; points without work here return 0.
int GraphicsSubsystem::OnStartup(StartupPoint point, Engine& engine) {
  switch (point) {
    case StartupPoint::kCommands:
      if (engine.machine() != nullptr) InstallGraphicsCommands(*engine.machine(), commands_);
      return 0;
    case StartupPoint::kFixedTables: {
      // The processor's vector units, as far as the engine settings allow them (the lookup
      // tables are built in).
      const EngineSettings& settings = engine.settings();
      // Selects the kernels that the row functions later fetch through ActivePixelOps, so it
      // belongs before the first drawing.
      const KernelSetKind kind = SelectPixelOps(
          ReadProcessorFeatures(),
          PixelOpsSettings{.use_sse = settings.use_sse, .use_sse2 = settings.use_sse2});
      commands_.use_sse = settings.use_sse;
      // With the reference kernels the bilinear filter runs on the calling thread instead.
      presenter_.set_bilinear_on_workers(kind != KernelSetKind::kReference);
      // The drawing mode of the engine settings (GPU levels 3 and 2, CPU levels 1 and 0).
      presenter_.SetDrawingMode(
          static_cast<PresentLevel>(std::min<int>(engine.settings().presentation_level, 3)),
          engine.settings().cpu_scaling);
      return 0;
    }
    case StartupPoint::kScreenBuffer: {
      // Every subsystem has installed its commands by now.
      if (commands_.text == nullptr) return engine.FailMissingPort("text drawer (text subsystem)");
      const ConfigScript* config = engine.config();
      if (config == nullptr) return -1;
      if (tree_.Init(config->screen_width_px, config->screen_height_px) != 0) return -1;
      // The tree has to be initialised first, since its main screen is what window 0 shows.
      SetScreen(0, tree_.main_screen());
      return 0;
    }
    case StartupPoint::kMainWindow:
      windows_[0] = engine.main_window();
      return 0;
    case StartupPoint::kObjectTrees:
      // RunRowJob only posts rows; this function is what makes the workers take them, so it must
      // be installed before the first row job goes to started workers.
      engine.set_worker_job(&RunGraphicsWorkerJob);
      return 0;
    case StartupPoint::kGpuDevice: {
      // GPU drawing: the backend's presenter for the main window; without one, or when it
      // cannot be set up, drawing goes on through the CPU (the presenter says so).
      if (!presenter_.gpu_on() || engine.main_window() == nullptr) return 0;
      const ConfigScript* config = engine.config();
      // The result is not needed, since a failure leaves the presenter switched to the CPU and
      // start-up goes on. Without a config the texture size is passed as 0.
      presenter_.InitGpu(engine.platform().CreateGpuPresenter(*engine.main_window()),
                         config != nullptr ? config->texture_width_px : 0,
                         config != nullptr ? config->texture_height_px : 0);
      return 0;
    }
    default:
      return 0;
  }
}

int GraphicsSubsystem::OnFrame(FramePoint point, Engine& engine) {
  (void)engine;
  switch (point) {
    case FramePoint::kCompose:
      // A failed composition (a mask of another size) has been reported; the frame step fails,
      // which ends the run.
      return ComposeWindows() != 0 ? 1 : 0;
    case FramePoint::kPresent:
      return PresentWindows();
    case FramePoint::kAfterPresent:
      ClearChangeMarks();
      return 0;
    default:
      return 0;
  }
}

void GraphicsSubsystem::OnShutdown(ShutdownPoint point, Engine& engine) {
  (void)engine;
  // The GPU objects are released at this point, ahead of the presenter's own destruction.
  if (point == ShutdownPoint::kReleaseDevices) presenter_.ReleaseGpu();
}

// Returns an empty view when the window has no screen or the screen has no pixels. Otherwise the
// view borrows the record's buffer and must not outlive it.
PixelView GraphicsSubsystem::Screen(int window) const {
  const LayerNode* node = screen(window);
  if (node == nullptr || !node->record || !node->record->pixels) return {};
  const LayerRecord& r = *node->record;
  return {r.pixels.data(), r.width, r.height, r.width * 4};
}

LayerNode* GraphicsSubsystem::screen(int window) const {
  if (window < 0 || window >= kWindows) return nullptr;
  return screens_[static_cast<size_t>(window)];
}

void GraphicsSubsystem::SetScreen(int window, LayerNode* group) {
  if (window < 0 || window >= kWindows) return;
  LayerNode*& slot = screens_[static_cast<size_t>(window)];
  // The old record's mark is taken off before the new one is set, so assigning the same group
  // again still leaves it marked as a screen.
  if (slot != nullptr && slot->record) slot->record->is_screen = 0;
  slot = group;
  if (group != nullptr && group->record) {
    group->record->is_screen = 1;
    // The group may have been composed or left unchanged before it became a screen, so it is
    // invalidated to get it drawn on this window.
    InvalidateGroup(*group);
  }
}

void GraphicsSubsystem::SetWindow(int window, Window* host) {
  if (window < 0 || window >= kWindows) return;
  // The pointer is not owned. Null is allowed and makes the window count as not shown.
  windows_[static_cast<size_t>(window)] = host;
}

void GraphicsSubsystem::AddDeleteObserver(LayerDeleteObserver* observer) {
  // Kept as a plain pointer and called for each deleted node, so an observer must stay alive as
  // long as nodes can be deleted.
  delete_observers_.push_back(observer);
}

int GraphicsSubsystem::ComposeNow(LayerNode& group) {
  return Compose(tree_, engine_.workers(), group, true);
}

void GraphicsSubsystem::ImageLoaded() {
  // Restarts the frame timing at the current moment, so the time spent loading is not counted as
  // part of the frame.
  engine_.pacer().set_last_frame_ms(engine_.platform().clock().NowMs());
}

void GraphicsSubsystem::OnNodeDeleted(LayerNode& node) {
  for (LayerNode*& slot : screens_) {
    if (slot == nullptr) continue;
    // The slot is emptied not only for the node itself but also when the deleted node shares its
    // record with the screen.
    if (slot == &node || (slot->record && slot->record.get() == node.record.get())) {
      if (slot->record) slot->record->is_screen = 0;
      slot = nullptr;
    }
  }
  // Called after the slots are emptied, so an observer that asks for a window's screen no longer
  // gets the deleted node.
  for (LayerDeleteObserver* observer : delete_observers_) observer->OnLayerDeleted(node);
}

// The index is not checked here; callers pass 0 to kWindows - 1.
bool GraphicsSubsystem::WindowShown(int window) const {
  const Window* host = windows_[static_cast<size_t>(window)];
  return host != nullptr && host->visible();
}

int GraphicsSubsystem::ComposeWindows() {
  int result = 0;
  for (int i = 0; i < kWindows; ++i) {
    // Reset each frame, so a mark from an earlier frame cannot hold back the clearing once the
    // window shows.
    waiting_[static_cast<size_t>(i)] = false;
    LayerNode* group = screens_[static_cast<size_t>(i)];
    if (group == nullptr || !group->record) continue;
    const LayerRecord& r = *group->record;
    if (r.visible == 0 || r.changed == 0) continue;
    if (!WindowShown(i)) {
      // Only a visible, changed screen in a hidden window gets this far. ClearChangeMarks leaves
      // its marks alone, so a later frame composes it.
      waiting_[static_cast<size_t>(i)] = true;
      continue;
    }
    // A failure is remembered but does not stop the loop, so the remaining windows are still
    // composed.
    if (Compose(tree_, engine_.workers(), *group, false) != 0) result = -1;
  }
  return result;
}

DrawingSetup GraphicsSubsystem::MainWindowSetup(const LayerRecord& screen) {
  DrawingSetup setup;
  // The screen's own size is the fallback for the early returns below and means drawing without
  // scaling.
  setup.drawing_width = screen.width;
  setup.drawing_height = screen.height;
  const auto* modes = engine_.FindSubsystem<WindowSubsystem>();
  if (modes == nullptr || windows_[0] == nullptr) return setup;
  const MainWindowPlacement p = modes->placement();
  const MainWindowDisplay d = modes->display();
  if (p.drawing.width_px <= 0 || p.drawing.height_px <= 0) return setup;
  setup.drawing_width = p.drawing.width_px;
  setup.drawing_height = p.drawing.height_px;
  setup.full_screen = d.full_screen;
  setup.stretched_window = d.maximised;
  setup.full_screen_scaling =
      engine_.settings().full_screen_scaling != static_cast<uint8_t>(ScreenScaling::kNone);
  // The display: the client area around the centred drawing (in full screen, the display).
  setup.display_width = d.client.width_px;
  setup.display_height = d.client.height_px;
  setup.placement = d.placement;
  // A new drawing size or display state rebuilds the GPU objects.
  const PixelSize drawing = p.drawing;
  // Compared with the values of the last call, so a change from 800 x 600 to 1600 x 1200 asks for
  // one reset and the next frame for none.
  if (drawing != last_drawing_ || setup.full_screen != last_full_screen_) {
    // No width recorded yet means this is the first size seen, and there is nothing older to
    // rebuild. Otherwise the request stays pending in the presenter until its next GPU frame.
    if (last_drawing_.width_px > 0) presenter_.RequestGpuReset();
    last_drawing_ = drawing;
    last_full_screen_ = setup.full_screen;
  }
  return setup;
}

int GraphicsSubsystem::PresentWindows() {
  for (int i = 0; i < kWindows; ++i) {
    LayerNode* group = screens_[static_cast<size_t>(i)];
    DrawingSetup setup;
    // A window without a screen is still passed on with an empty setup, because the presenter
    // paints it black.
    if (group != nullptr && group->record) {
      if (i == 0) {
        setup = MainWindowSetup(*group->record);
      } else {
        // The other windows are drawn at their image's own size.
        setup.drawing_width = group->record->width;
        setup.drawing_height = group->record->height;
      }
    }
    const LayerRecord* record = group != nullptr ? group->record.get() : nullptr;
    // The first window that refuses its image ends the loop, and the frame step fails.
    if (presenter_.PresentWindow(i, windows_[static_cast<size_t>(i)], record, WindowShown(i),
                                 setup) != 0) {
      return 1;
    }
  }
  return 0;
}

void GraphicsSubsystem::ClearChangeMarks() {
  // A changed screen whose window was hidden at composition keeps its marks, so its changes are
  // drawn once the window shows (window 0 is shown only after the first frame's composition).
  std::array<LayerNode*, kWindows> keep{};
  size_t kept = 0;
  for (int i = 0; i < kWindows; ++i) {
    LayerNode* group = screens_[static_cast<size_t>(i)];
    // Packed from the front so the span below has no gaps: with windows 1 and 3 waiting, their
    // screens become entries 0 and 1 and the span has length 2.
    if (group != nullptr && waiting_[static_cast<size_t>(i)]) keep[kept++] = group;
  }
  tree_.ClearChangeMarks(std::span<LayerNode* const>(keep.data(), kept));
}

std::unique_ptr<Subsystem> CreateGraphicsSubsystem(Engine& engine) {
  return std::make_unique<GraphicsSubsystem>(engine);
}

}  // namespace talven
