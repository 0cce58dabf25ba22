/*
 * Switches the main window between windowed, maximised and full screen, follows its size, and
 * answers system variables 14, 15 and 110. One startup point registers the variable hooks and
 * another shapes the window from the configuration. After that, a size change found by polling or
 * a successful mode switch ends in UpdatePlacement, which works out where the game image lies,
 * tells the window and stores the result under the mutex. The same mutex guards the dropped names
 * and the menu command, which the variable hooks read and write.
 */
#include "window/window_subsystem.h"

#include <algorithm>

#include "core/engine.h"
#include "platform/text_codec.h"
#include "vm/variables.h"

namespace talven {
namespace {

// "The PC does not support full screen at %d x %d."
constexpr const char* kNoModeTextUtf8 =
    "PC環境が %d x %d 解像度でのフルスクリーンに対応していません。";
constexpr int kErrDisplayChange = 105210;
// Bounds both the list taken by SetDroppedFiles and the count written through variable 15.
constexpr size_t kMaxDroppedFiles = 65536;
// Counted in bytes, not characters.
constexpr size_t kMaxDroppedName = 260;

class WindowSubsystemImpl final : public WindowSubsystem, public SystemVariableSource {
 public:
  explicit WindowSubsystemImpl(Engine& engine) : engine_(engine) {}
  std::string_view name() const override { return kName; }

  int OnStartup(StartupPoint point, Engine& engine) override {
    switch (point) {
      case StartupPoint::kCommands:
        // The range is inclusive, so one call covers 14 and 15. The store keeps a plain pointer to
        // this object and does not own it.
        engine.machine()->variables.RegisterSystemSource(14, 15, this);
        engine.machine()->variables.RegisterSystemSource(110, 110, this);
        break;
      case StartupPoint::kMainWindow:
        ConfigureMainWindow();
        break;
      default:
        break;
    }
    return 0;
  }

  void OnShutdown(ShutdownPoint point, Engine& /*engine*/) override {
    // Does nothing when the window is already windowed, since SetFullScreen returns early if the
    // mode would not change.
    if (point == ShutdownPoint::kLeaveFullScreen) SetFullScreen(false);
  }

  // Main thread: follow the user's resizing, maximising and restoring.
  void OnPollInput(Engine& /*engine*/) override {
    Window* window = engine_.main_window();
    // ConfigureMainWindow sets the game size; without a positive width there is no aspect ratio to
    // keep.
    if (window == nullptr || game_.width_px <= 0) return;
    PixelSize client;
    window->GetClientSize(&client.width_px, &client.height_px);
    const bool maximised = window->maximised();
    // Most of the work below is needed only after a change, so an unchanged size and state end the
    // poll here.
    if (client == last_client_ && maximised == last_maximised_) return;
    // The previous state is tested too: on the first poll after a restore, last_client_ still
    // holds the maximised size, and comparing against it would look like a drag of the window's
    // edges.
    if (!full_screen_ && !maximised && !last_maximised_ && resizable_) {
      const PixelSize settled = SettleResizedClient(
          game_, KeepAspectWhileDragging(game_, client, DragEdgeFromChange(last_client_, client)),
          Desktop());
      if (settled != client) {
        // The settled size also becomes last_client_ below, so the next poll that finds it takes
        // the early return instead of settling it again.
        window->SetClientSize(settled.width_px, settled.height_px);
        client = settled;
      }
    }
    last_client_ = client;
    last_maximised_ = maximised;
    UpdatePlacement(client, maximised);
  }

  int SetFullScreen(bool on) override {
    Window* window = engine_.main_window();
    if (window == nullptr || on == full_screen_) return 0;
    if (!on) {
      window->LeaveFullScreen();
      // Cleared before UpdatePlacement, which picks its branch from this flag.
      full_screen_ = false;
      window->Centre();
      PixelSize client;
      window->GetClientSize(&client.width_px, &client.height_px);
      last_client_ = client;
      UpdatePlacement(client, window->maximised());
      return 1;
    }
    const PixelSize desktop = Desktop();
    std::vector<DisplayModeInfo> modes;
    for (const DisplayMode& m : engine_.platform().DisplayModes(window->monitor())) {
      modes.push_back({m.width_px, m.height_px, m.bits_per_pixel, m.refresh_hz});
    }
    const int32_t bits = engine_.desktop().bits_per_pixel;
    const PixelSize size = ChooseFullScreenSize(game_, desktop, bits, modes,
                                                engine_.settings().keep_desktop_resolution);
    // The refresh rate is left out of the match, so the first listed mode with this size and depth
    // supplies it.
    const auto exact = std::find_if(modes.begin(), modes.end(), [&](const DisplayModeInfo& m) {
      return m.width_px == size.width_px && m.height_px == size.height_px &&
             m.bits_per_pixel == bits;
    });
    // A missing mode is refused only when the resolution may change; with keep_desktop_resolution
    // the switch goes on without a listed match.
    if (exact == modes.end() && !engine_.settings().keep_desktop_resolution) {
      std::string text(kNoModeTextUtf8);
      const size_t first = text.find("%d");
      text.replace(first, 2, std::to_string(size.width_px));
      // Searching from the first placeholder's position finds the second one, because the digits
      // now standing there contain no "%d". For 1280 and 720 the text then reads "1280 x 720".
      text.replace(text.find("%d", first), 2, std::to_string(size.height_px));
      std::string cp932;
      Utf8ToCp932(text, cp932);
      engine_.platform().dialogs().MessageBox("", cp932);
      return -1;
    }
    DisplayMode mode{size.width_px, size.height_px, bits, 0};
    // Without a match the refresh rate stays 0.
    if (exact != modes.end()) mode.refresh_hz = exact->refresh_hz;
    // State changes only after the window accepts the mode, so a refusal leaves the flag, last
    // size and placement as they were.
    if (!window->EnterFullScreen(mode)) {
      engine_.reports().Report(kErrDisplayChange, false, {});
      return -1;
    }
    full_screen_ = true;
    last_client_ = size;
    UpdatePlacement(size, false);
    return 1;
  }

  bool full_screen() const override { return full_screen_; }

  MainWindowPlacement placement() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return placement_;
  }
  MainWindowDisplay display() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return display_;
  }

  void RecordMenuCommand(int32_t command) override {
    std::lock_guard<std::mutex> lock(mutex_);
    last_menu_command_ = command;
  }

  void SetDroppedFiles(std::vector<std::string> files) override {
    // Trimming happens before the lock is taken, so the mutex is held only for the move.
    if (files.size() > kMaxDroppedFiles) files.resize(kMaxDroppedFiles);
    for (std::string& f : files) {
      if (f.size() > kMaxDroppedName) f.resize(kMaxDroppedName);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    dropped_ = std::move(files);
  }
  const std::vector<std::string>& dropped_files() const override { return dropped_; }

  // System variables 14 (dropped file names), 15 (their count, writable), 110 (menu command).
  bool GetInteger(int number, int64_t /*element*/, int64_t* value) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (number == 15) {
      *value = static_cast<int64_t>(dropped_.size());
    } else if (number == 110) {
      *value = last_menu_command_;
    } else {
      // False tells the store that there is no value, and the read gives 0.
      return false;
    }
    return true;
  }
  bool GetText(int number, int64_t element, std::string* value) override {
    if (number != 14) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    value->clear();
    if (element >= 0 && element < static_cast<int64_t>(dropped_.size())) {
      *value = dropped_[static_cast<size_t>(element)];
    }
    // True even for an index outside the list; the value was cleared, so the text is empty rather
    // than stale.
    return true;
  }
  // A name index not below the count reports 107010 when read.
  bool HasElement(int number, int64_t element) override {
    if (number != 14) return true;
    std::lock_guard<std::mutex> lock(mutex_);
    return element >= 0 && element < static_cast<int64_t>(dropped_.size());
  }
  bool SetInteger(int number, int64_t /*element*/, int64_t value) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // The clamp makes -1 drop every name and 100000 stop at 65536. With three names, writing 1
    // keeps the first and writing 5 adds two empty ones.
    if (number == 15) {
      // Writing the count keeps that many names (a larger count adds empty ones).
      dropped_.resize(static_cast<size_t>(std::clamp<int64_t>(value, 0, kMaxDroppedFiles)));
    } else if (number == 110) {
      last_menu_command_ = static_cast<int32_t>(value);
    } else {
      return false;
    }
    return true;
  }

 private:
  // Prefers the size of the monitor the window is on. Falls back to the engine's desktop size when
  // there is no window, the monitor index is outside the list or that monitor has no width.
  PixelSize Desktop() const {
    const DesktopInfo& d = engine_.desktop();
    Window* window = engine_.main_window();
    const std::vector<MonitorRect> monitors = engine_.platform().Monitors();
    if (window != nullptr) {
      const int32_t m = window->monitor();
      if (m >= 0 && m < static_cast<int32_t>(monitors.size()) && monitors[m].width_px > 0) {
        return {monitors[m].width_px, monitors[m].height_px};
      }
    }
    return {d.width_px, d.height_px};
  }

  void ConfigureMainWindow() {
    Window* window = engine_.main_window();
    const ConfigScript* config = engine_.config();
    // Returning here leaves the game size unset, which also keeps OnPollInput idle.
    if (window == nullptr || config == nullptr) return;
    game_ = {config->screen_width_px, config->screen_height_px};
    resizable_ = config->resizable_window != 0;
    WindowStyle style;
    style.framed = config->framed_window != 0;
    style.resizable = resizable_;
    style.tool = !style.framed;
    window->SetStyle(style);
    if (resizable_) {
      const TrackLimits limits = ComputeTrackLimits(game_, Desktop());
      window->SetSizeLimits(limits.min_client.width_px, limits.min_client.height_px,
                            limits.max_client.width_px, limits.max_client.height_px);
    }
    window->Centre();
    // Assumes the client area has the game's size; if it differs, the next poll sees a change and
    // follows it.
    last_client_ = game_;
    UpdatePlacement(game_, false);
  }

  // Builds both records in locals and takes the mutex only to store them together, after the
  // window has been told. Callers must set full_screen_ first.
  void UpdatePlacement(PixelSize client, bool maximised) {
    MainWindowPlacement p;
    p.game = game_;
    bool centred = false;
    Placement fit = Placement::kUnscaled;
    if (full_screen_) {
      const DrawingSize d = ComputeDrawingSize(
          game_, client, static_cast<ScreenScaling>(engine_.settings().full_screen_scaling),
          Desktop(), false);
      p.drawing = d.size;
      fit = d.placement;
      centred = true;
    } else if (maximised) {
      // A maximised window uses kFit whatever the full-screen scaling setting says.
      const DrawingSize d = ComputeDrawingSize(game_, client, ScreenScaling::kFit, Desktop(), true);
      p.drawing = d.size;
      fit = d.placement;
      centred = true;
    } else {
      p.drawing = client;  // the drawing size is the client size
    }
    p.offset = OutputOffset(client, p.drawing, centred);
    MainWindowDisplay d;
    d.client = client;
    d.full_screen = full_screen_;
    // Full screen wins, so the two flags are never both set.
    d.maximised = !full_screen_ && maximised;
    d.placement = fit;
    if (Window* window = engine_.main_window()) {
      window->SetPresentArea(p.offset.x, p.offset.y, p.drawing.width_px, p.drawing.height_px);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    placement_ = p;
    display_ = d;
  }

  Engine& engine_;
  PixelSize game_;
  bool resizable_ = false;
  bool full_screen_ = false;
  // The client size and maximised state last acted on, which OnPollInput compares with the current
  // ones.
  PixelSize last_client_;
  bool last_maximised_ = false;
  mutable std::mutex mutex_;  // placement, menu command and dropped files
  MainWindowPlacement placement_;
  MainWindowDisplay display_;
  int32_t last_menu_command_ = 0;
  std::vector<std::string> dropped_;
};

}  // namespace

std::unique_ptr<Subsystem> CreateWindowSubsystem(Engine& engine) {
  return std::make_unique<WindowSubsystemImpl>(engine);
}

}  // namespace talven
