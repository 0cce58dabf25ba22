// The headless backend: windows that only keep their state, the event queue, the dialogs of
// headless_dialogs.h, a real or virtual clock. The desktop is one monitor of a fixed,
// configurable size with a few display modes; there is no keyboard, mouse or joystick (input
// arrives only through the engine's scripted input).
#include <algorithm>
#include <atomic>
#include <mutex>

#include "platform/headless/headless_dialogs.h"
#include "platform/platform.h"

namespace talven {

namespace {

// Declared ahead because windows keep a pointer to their platform. The window methods that call
// into it are defined after the platform class, where its members are known.
class HeadlessPlatform;

// Keeps the state a real window would have, without drawing anything. The mutex guards the client
// and windowed sizes, which always change in pairs; the flags are atomic so they can be read
// without it.
class HeadlessWindow final : public Window {
 public:
  HeadlessWindow(HeadlessPlatform* owner, uint32_t id, const WindowRequest& window_spec)
      : owner_(owner), id_(id), spec_(window_spec) {}
  uint32_t id() const override { return id_; }
  void SetTitle(std::string_view title) override { spec_.title = std::string(title); }
  void Show(bool visible) override { visible_ = visible; }
  bool visible() const override { return visible_; }
  // There is no focus to lose, so a window is active until it is destroyed, even while hidden.
  bool active() const override { return !destroyed_; }
  void PostClose() override;
  void Destroy() override;
  // Nothing is drawn; the result only tells the caller whether the window still exists.
  int Present(const PixelView& screen) override {
    (void)screen;
    return destroyed_ ? 1 : 0;
  }

  void GetClientSize(int32_t* width_px, int32_t* height_px) const override {
    std::lock_guard<std::mutex> lock(mutex_);
    *width_px = client_w_;
    *height_px = client_h_;
  }
  void SetClientSize(int32_t width_px, int32_t height_px) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // In these states the size belongs to the desktop or the display mode, so a request is
    // dropped, not kept for later.
    if (full_screen_ || maximised_) return;
    // Sizes stay at least 1 x 1, so a request for 0 x 480 gives 1 x 480.
    client_w_ = std::max(width_px, 1);
    client_h_ = std::max(height_px, 1);
  }
  void SetSizeLimits(int32_t, int32_t, int32_t, int32_t) override {}
  void SetStyle(const WindowStyle& style) override { style_ = style; }
  void Maximise() override;
  void Restore() override;
  bool maximised() const override { return maximised_; }
  void Centre() override {}
  int32_t monitor() const override { return 0; }
  bool EnterFullScreen(const DisplayMode& mode) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the first entry saves the windowed size. Going from 640 x 480 to a 1280 x 720 mode and
    // then to 1024 x 768 must still return to 640 x 480, not to the first mode.
    if (!full_screen_) {
      windowed_w_ = client_w_;
      windowed_h_ = client_h_;
    }
    full_screen_ = true;
    client_w_ = mode.width_px;
    client_h_ = mode.height_px;
    return true;
  }
  void LeaveFullScreen() override {
    std::lock_guard<std::mutex> lock(mutex_);
    // Without this check a stray call would put an old saved size over the current one.
    if (!full_screen_) return;
    full_screen_ = false;
    client_w_ = windowed_w_;
    client_h_ = windowed_h_;
  }
  bool full_screen() const override { return full_screen_; }
  void SetPresentArea(int32_t, int32_t, int32_t, int32_t) override {}

 private:
  HeadlessPlatform* owner_;  // not owned; outlives its windows
  uint32_t id_;
  WindowRequest spec_;
  // Destroy runs on the main thread while the frame thread may post a close or present.
  std::atomic<bool> visible_{false};
  std::atomic<bool> destroyed_{false};
  mutable std::mutex mutex_;  // the sizes
  // These initialisers read `spec_`, so it must stay declared above them: members are initialised
  // in declaration order.
  int32_t client_w_ = spec_.width_px;
  int32_t client_h_ = spec_.height_px;
  int32_t windowed_w_ = spec_.width_px;
  int32_t windowed_h_ = spec_.height_px;
  WindowStyle style_{spec_.framed, spec_.resizable, false};
  std::atomic<bool> maximised_{false};
  std::atomic<bool> full_screen_{false};
};

// No devices: the main window counts as active while it exists.
class HeadlessInput final : public InputDevices {
 public:
  void Sample(InputSample* sample) override {
    *sample = InputSample{};
    // Set when the first window is created and cleared when that window is destroyed; other
    // windows do not affect it.
    sample->any_window_active = window_alive_;
  }
  void ReleaseKeys() override {}
  void SetCursorVisible(bool) override {}
  int JoystickCount() override { return 0; }
  bool ReadJoystick(int, JoystickPosition*) override { return false; }
  std::atomic<bool> window_alive_{false};
};

// Owns the clock, dialogs, shell, event queue and input state that the windows share. Windows
// belong to the caller but hold a plain pointer back here, so the platform must be destroyed after
// them.
class HeadlessPlatform final : public Platform {
 public:
  explicit HeadlessPlatform(const PlatformOptions& options)
      : clock_(options.virtual_clock ? CreateVirtualClock() : CreateRealClock()),
        dialogs_(options.diagnostics),
        shell_(CreateHeadlessShell(options.diagnostics)),
        desktop_(options.headless_desktop) {}

  std::string_view backend_name() const override { return "headless"; }
  Clock& clock() override { return *clock_; }
  Dialogs& dialogs() override { return dialogs_; }
  Shell& shell() override { return *shell_; }
  DesktopInfo desktop() const override { return desktop_; }
  std::unique_ptr<Window> CreateWindow(const WindowRequest& window_spec) override {
    // The counter is still 1 only for the first window, the one IsMainWindow recognises, so later
    // windows leave the flag as it is.
    if (next_window_id_ == 1) input_.window_alive_ = true;
    return std::make_unique<HeadlessWindow>(this, next_window_id_++, window_spec);
  }
  bool PollEvent(PlatformEvent* event) override { return events_.Poll(event); }
  // Quitting is an ordinary event in the queue that PollEvent reads; nothing stops until the
  // message loop takes it out.
  void PostQuit(int32_t exit_code) override {
    events_.Post({PlatformEvent::Kind::kQuit, 0, exit_code});
  }
  void PollInput() override {}
  InputDevices& input() override { return input_; }
  std::vector<MonitorRect> Monitors() const override {
    return {{0, 0, desktop_.width_px, desktop_.height_px}};
  }
  // The desktop's own mode and the common smaller ones of the same depth.
  std::vector<DisplayMode> DisplayModes(int32_t monitor) const override {
    // Monitors reports a single screen, so only index 0 has modes.
    if (monitor != 0) return {};
    std::vector<DisplayMode> modes = {
        {desktop_.width_px, desktop_.height_px, desktop_.bits_per_pixel, desktop_.refresh_hz}};
    static constexpr int32_t kCommon[][2] = {{640, 480},  {800, 600},  {1024, 768}, {1280, 720},
                                             {1280, 960}, {1366, 768}, {1600, 900}, {1920, 1080}};
    for (const auto& size : kCommon) {
      // Modes wider or taller than the desktop are left out, and the desktop's own size is skipped
      // because it already heads the list. A 1280 x 960 desktop gives itself, then 640 x 480, 800
      // x 600, 1024 x 768 and 1280 x 720.
      if (size[0] > desktop_.width_px || size[1] > desktop_.height_px) continue;
      if (size[0] == desktop_.width_px && size[1] == desktop_.height_px) continue;
      modes.push_back({size[0], size[1], desktop_.bits_per_pixel, desktop_.refresh_hz});
    }
    return modes;
  }

  EventQueue& events() { return events_; }
  HeadlessInput& headless_input() { return input_; }
  // The first window created is the main window; destroying it ends the message loop.
  bool IsMainWindow(uint32_t id) const { return id == 1; }

 private:
  std::unique_ptr<Clock> clock_;
  HeadlessDialogs dialogs_;
  std::unique_ptr<Shell> shell_;
  DesktopInfo desktop_;
  EventQueue events_;
  HeadlessInput input_;
  uint32_t next_window_id_ = 1;
};

void HeadlessWindow::Maximise() {
  std::lock_guard<std::mutex> lock(mutex_);
  // A second call must not save the desktop size as the windowed one, or Restore would have
  // nothing smaller to return to.
  if (maximised_ || full_screen_) return;
  windowed_w_ = client_w_;
  windowed_h_ = client_h_;
  const DesktopInfo desktop = owner_->desktop();
  client_w_ = desktop.width_px;
  client_h_ = desktop.height_px;
  maximised_ = true;
}

void HeadlessWindow::Restore() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Does nothing unless Maximise ran before, as only then is there a saved size to return to.
  if (!maximised_) return;
  maximised_ = false;
  client_w_ = windowed_w_;
  client_h_ = windowed_h_;
}

// Only asks: the window stays as it is until someone handles the event and calls Destroy. After
// that no more requests are posted.
void HeadlessWindow::PostClose() {
  if (!destroyed_) owner_->events().Post({PlatformEvent::Kind::kCloseRequested, id_, 0});
}

void HeadlessWindow::Destroy() {
  // The exchange lets exactly one caller through, even from two threads, so the main window posts
  // a single quit. Setting the flag first also makes Present and PostClose see the window as gone
  // before the rest is undone.
  if (destroyed_.exchange(true)) return;
  visible_ = false;
  // Destroying any other window leaves the input state and the message loop alone.
  if (owner_->IsMainWindow(id_)) {
    owner_->headless_input().window_alive_ = false;
    owner_->PostQuit(0);
  }
}

}  // namespace

std::unique_ptr<Platform> CreateHeadlessPlatform(const PlatformOptions& options) {
  return std::make_unique<HeadlessPlatform>(options);
}

}  // namespace talven
