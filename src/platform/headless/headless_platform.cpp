// The headless backend: windows that only keep their state, the event queue, the dialogs of
// headless_dialogs.h, a real or virtual clock. The desktop is a fixed, configurable size.
#include <atomic>

#include "platform/headless/headless_dialogs.h"
#include "platform/platform.h"

namespace talven {

namespace {

class HeadlessPlatform;

class HeadlessWindow final : public Window {
 public:
  HeadlessWindow(HeadlessPlatform* owner, uint32_t id, const WindowSpec& window_spec)
      : owner_(owner), id_(id), spec_(window_spec) {}
  uint32_t id() const override { return id_; }
  void SetTitle(std::string_view title) override { spec_.title = std::string(title); }
  void Show(bool visible) override { visible_ = visible; }
  bool visible() const override { return visible_; }
  bool active() const override { return !destroyed_; }
  void PostClose() override;
  void Destroy() override;
  int Present(const PixelView& screen) override {
    (void)screen;
    return destroyed_ ? 1 : 0;
  }

 private:
  HeadlessPlatform* owner_;  // not owned; outlives its windows
  uint32_t id_;
  WindowSpec spec_;
  // Destroy runs on the main thread while the frame thread may post a close or present.
  std::atomic<bool> visible_{false};
  std::atomic<bool> destroyed_{false};
};

class HeadlessPlatform final : public Platform {
 public:
  explicit HeadlessPlatform(const PlatformOptions& options)
      : clock_(options.virtual_clock ? CreateVirtualClock() : CreateRealClock()),
        dialogs_(options.diagnostics),
        desktop_(options.headless_desktop) {}

  std::string_view backend_name() const override { return "headless"; }
  Clock& clock() override { return *clock_; }
  Dialogs& dialogs() override { return dialogs_; }
  DesktopInfo desktop() const override { return desktop_; }
  std::unique_ptr<Window> CreateWindow(const WindowSpec& window_spec) override {
    return std::make_unique<HeadlessWindow>(this, next_window_id_++, window_spec);
  }
  bool PollEvent(PlatformEvent* event) override { return events_.Poll(event); }
  void PostQuit(int32_t exit_code) override {
    events_.Post({PlatformEvent::Kind::kQuit, 0, exit_code});
  }
  void PollInput() override {}

  EventQueue& events() { return events_; }
  // The first window created is the main window; destroying it ends the message loop.
  bool IsMainWindow(uint32_t id) const { return id == 1; }

 private:
  std::unique_ptr<Clock> clock_;
  HeadlessDialogs dialogs_;
  DesktopInfo desktop_;
  EventQueue events_;
  uint32_t next_window_id_ = 1;
};

void HeadlessWindow::PostClose() {
  if (!destroyed_) owner_->events().Post({PlatformEvent::Kind::kCloseRequested, id_, 0});
}

void HeadlessWindow::Destroy() {
  if (destroyed_.exchange(true)) return;
  visible_ = false;
  if (owner_->IsMainWindow(id_)) owner_->PostQuit(0);
}

}  // namespace

std::unique_ptr<Platform> CreateHeadlessPlatform(const PlatformOptions& options) {
  return std::make_unique<HeadlessPlatform>(options);
}

}  // namespace talven
