// Main loop, `run frame`, `request close`, the main window's close handling, the frame thread and
// shutdown. Start-up is in startup.cpp.
#include "core/engine.h"

#include <atomic>

#include "platform/stop_signals.h"
#include "platform/text_codec.h"

namespace talven {

namespace {

// "終了します。よろしいですか？" (end the program?) in CP932.
constexpr std::string_view kConfirmExitText =
    "\x8F\x49\x97\xB9\x82\xB5\x82\xDC\x82\xB7\x81\x42\x82\xE6\x82\xEB\x82\xB5\x82\xA2\x82\xC5"
    "\x82\xB7\x82\xA9\x81\x48";

}  // namespace

Engine::Engine(Platform& platform, EngineOptions options)
    : platform_(platform),
      options_(std::move(options)),
      pause_gate_(run_, platform.clock(),
                  {[this] { return main_window_active_.load(); },
                   [this] {
                     // In frame-thread mode the main thread alone pumps messages.
                     if (std::this_thread::get_id() == main_thread_id_) Pump();
                   }}) {
  reports_.set_display(&core_ports_);
  for (SubsystemFactory factory : options_.subsystems) {
    if (factory == nullptr) continue;
    std::unique_ptr<Subsystem> subsystem = factory(*this);
    if (subsystem) subsystems_.push_back(std::move(subsystem));
  }
}

Engine::~Engine() {
  Shutdown();
}

void Engine::CorePorts::RestartFrameCount() {
  engine.pacer_.rate().Reset(engine.platform_.clock().NowMs());
}

void Engine::CorePorts::DesktopSize(int32_t* width, int32_t* height) {
  *width = engine.desktop_.width_px;
  *height = engine.desktop_.height_px;
}

bool Engine::CorePorts::AskYesNo(std::string_view caption, std::string_view text) {
  return engine.platform_.dialogs().AskYesNo(caption, text);
}

void Engine::CorePorts::ShowErrorDialog(int code, std::string_view title,
                                        std::string_view message) {
  // error reporting step 6 also makes the mouse cursor visible (cursor modes arrive with input).
  ErrorDialogContent content;
  content.code = code;
  content.title = title;
  content.text = message;
  content.offer_editor = engine.machine_ != nullptr && engine.machine_->config.debug_mode != 0;
  content.source_file = engine.reports_.last_location_file();
  content.source_line = engine.reports_.last_location_line();
  engine.platform_.dialogs().ShowError(content);
}

void Engine::CorePorts::ShowMessageBox(std::string_view caption, std::string_view text) {
  engine.platform_.dialogs().MessageBox(caption, text);
}

Subsystem* Engine::FindSubsystemByTag(SubsystemTag tag) const {
  for (const auto& subsystem : subsystems_) {
    if (subsystem->tag() == tag) return subsystem.get();
  }
  return nullptr;
}

void Engine::PollInput() {
  platform_.PollInput();
  for (const auto& subsystem : subsystems_) subsystem->OnPollInput(*this);
}

int Engine::RunStartupPoint(StartupPoint point) {
  for (const auto& subsystem : subsystems_) {
    if (subsystem->OnStartup(point, *this) != 0) return -1;
  }
  return 0;
}

int Engine::RunFramePoint(FramePoint point) {
  for (const auto& subsystem : subsystems_) {
    if (subsystem->OnFrame(point, *this) != 0) return 1;
  }
  return 0;
}

void Engine::RunShutdownPoint(ShutdownPoint point) {
  for (auto it = subsystems_.rbegin(); it != subsystems_.rend(); ++it) {
    (*it)->OnShutdown(point, *this);
  }
}

int Engine::ExitCode() const {
  switch (startup_outcome_) {
    case StartupOutcome::kEndedBySwitch:
      return switch_exit_code_;
    case StartupOutcome::kFailed:
      return 1;
    case StartupOutcome::kRun:
      break;
  }
  if (reports_.fatal_reported()) return 1;
  // A failed frame step or background thread, a stop signal, or a script stopped in the middle
  // of a turn that never ended.
  {
    std::lock_guard<std::mutex> lock(failure_mutex_);
    if (run_failed_) return 1;
  }
  if (run_.StopRequested() || (machine_ && machine_->stopped_process())) return 1;
  return quit_message_code_;
}

PixelView Engine::Screen() const {
  for (const auto& subsystem : subsystems_) {
    PixelView view = subsystem->Screen(0);
    if (view.pixels != nullptr) return view;
  }
  if (screen_.empty()) return {};
  return {screen_.data(), screen_width_px_, screen_height_px_, screen_width_px_ * 4};
}

int8_t Engine::frame_thread_state() {
  std::lock_guard<std::recursive_mutex> lock(engine_lock_);
  return frame_thread_state_;
}

int8_t Engine::sound_thread_state() {
  std::lock_guard<std::recursive_mutex> lock(engine_lock_);
  return sound_thread_state_;
}

void Engine::set_sound_thread_state(int8_t state) {
  std::lock_guard<std::recursive_mutex> lock(engine_lock_);
  sound_thread_state_ = state;
}

// --- Main loop ---------------------------------------------------------------------------------

void Engine::Pump() {
  PlatformEvent event;
  while (platform_.PollEvent(&event)) {
    switch (event.kind) {
      case PlatformEvent::Kind::kQuit:
        run_.running = 0;
        quit_message_code_ = event.value;
        return;
      case PlatformEvent::Kind::kCloseRequested:
        HandleCloseRequest(event.window_id);
        break;
      case PlatformEvent::Kind::kActivated:
        if (main_window_ && event.window_id == main_window_->id()) {
          main_window_active_ = event.value != 0;
          pause_gate_.UpdatePauseState();
        }
        break;
    }
  }
}

void Engine::MainLoop() {
  bool frame_thread_mode = frame_thread_mode_;
  if (frame_thread_mode) ReleaseFrameThread();
  Pump();
  while (run_.running != 0) {
    if (RunMustEnd()) {
      // The quit flag or a fatal report can arrive outside a frame (during start-up, or from a
      // report that was not the frame's result): close once, and wait for the quit message.
      if (!close_posted_) RequestClose();
      platform_.clock().SleepMs(1);
    } else {
      PollInput();
      if (frame_thread_mode) {
        // The frame thread runs the frames (and alone moves a virtual clock).
        platform_.clock().BackgroundWaitMs(1);
      } else if (RunFrame() != 0 || FrameLimitReached()) {
        RequestClose();
      }
    }
    Pump();
  }
}

bool Engine::FrameLimitReached() const {
  return options_.close_after_frames > 0 &&
         run_.frame_counter >= static_cast<uint64_t>(options_.close_after_frames);
}

void Engine::RequestClose() {
  run_.SetQuit(true);
  close_mode_ = 2;
  close_posted_ = true;
  if (main_window_) {
    main_window_->PostClose();
  } else {
    run_.running = 0;  // no window whose closing would end the loop
  }
}

// A fatal report ends the run even when a later non-fatal report cleared the quit flag.
bool Engine::RunMustEnd() const {
  return run_.Quitting() || reports_.fatal_reported();
}

// The system close command of the main window, by its close mode (the engine core's closing rules,
// the window and display modes). Sub windows arrive later.
void Engine::HandleCloseRequest(uint32_t window_id) {
  if (!main_window_ || window_id != main_window_->id()) return;
  switch (close_mode_) {
    case 0:
      close_requested_ = 1;
      break;
    case 1: {
      run_.frame_hold = 1;
      std::string caption = machine_ ? machine_->config.title : std::string(" ");
      bool yes = platform_.dialogs().AskYesNo(caption, kConfirmExitText);
      run_.frame_hold = 0;
      if (yes) {
        run_.SetQuit(true);
        main_window_->Destroy();
      }
      break;
    }
    case 2:
      run_.SetQuit(true);
      main_window_->Destroy();
      break;
    default:  // 3: close without setting the quit flag
      main_window_->Destroy();
      break;
  }
}

// --- run frame ---------------------------------------------------------------------------------

int Engine::RunFrame() {
  // 1-3.
  ++run_.frame_counter;
  if (run_.frame_hold != 0) return 0;
  if (RunMustEnd()) return 1;
  // 4. The two window countdowns of the window and display modes.
  UpdateWindowCountdowns();
  // Input update: key and button edges, mouse, joystick.
  if (RunFramePoint(FramePoint::kInputUpdate) != 0) return FailFrame();
  // Script passes. Passes that ask for more passes without end are checked like a script that
  // never stops.
  uint32_t passes = 0;
  do {
    run_.run_again = 0;
    ++run_.script_pass_counter;
    int result = machine_ ? machine_->RunSchedulerPass() : 0;
    if (result != 0) run_.SetQuit(true);
    if (RunMustEnd()) return 1;
    if (++passes % kPassesBetweenChecks == 0 && BusyCheck()) {
      if (machine_) machine_->NoteStoppedProcess();
      return 1;
    }
  } while (run_.run_again != 0);
  // 7. Compose, unless skipping or a movie occupies the screen. A failed step ends the run.
  if (!skip_drawing_ && ComposeWindows() != 0) return FailFrame();
  // 8. First frame: show window 0 when the configuration asks for it.
  if (!first_frame_done_) {
    first_frame_done_ = true;
    if (main_window_ && machine_ && machine_->config.show_window_at_first_frame == 1) {
      main_window_->Show(true);
    }
  }
  // 9. Pace.
  Clock& clock = platform_.clock();
  uint32_t now = clock.NowMs();
  PaceResult pace = pacer_.Pace(now, run_.target_fps, run_.frame_skip_allowed != 0);
  if (pace.sleep_ms != 0) {
    run_.current_time_ms = pace.current_time_ms;
    clock.SleepMs(pace.sleep_ms);
    run_.current_time_ms = clock.NowMs();
  } else {
    run_.current_time_ms = pace.current_time_ms;
  }
  if (pace.second_ended) {
    run_.fps_frames_last_second = pacer_.rate().frames_last_second();
    run_.fps_drawn_last_second = pacer_.rate().drawn_last_second();
  }
  // Present, then clear the per-frame change marks.
  if (!skip_drawing_) {
    if (PresentWindows() != 0) return FailFrame();
    pacer_.rate().CountDrawn();
    if (RunFramePoint(FramePoint::kAfterPresent) != 0) return FailFrame();
  }
  TrackPendingPopupMenu();
  if (RunFramePoint(FramePoint::kFrameEnd) != 0) return FailFrame();
  skip_drawing_ = pace.skip;
  return run_.Quitting() ? 1 : 0;
}

// A frame step failed (its report or message said why): the frame returns 1, the main loop
// closes, and the program ends with status 1.
int Engine::FailFrame() {
  FailRun();
  return 1;
}

void Engine::FailRun(std::string_view line) {
  std::lock_guard<std::mutex> lock(failure_mutex_);
  run_failed_ = true;
  if (!line.empty()) failure_lines_.emplace_back(line);
}

std::vector<std::string> Engine::FailureLines() const {
  std::vector<std::string> lines;
  std::string stop;
  if (run_.StopRequested()) {
    const int signal_number = ReceivedStopSignal();
    stop = signal_number != 0 ? "stopped by " + StopSignalName(signal_number)
                              : std::string("stopped by a stop request");
  }
  if (machine_ && machine_->stopped_process()) {
    const Machine::StoppedProcess& p = *machine_->stopped_process();
    stop = (stop.empty() ? std::string("the run ended") : stop) + " while process \"" +
           Cp932ToUtf8(p.path) + "\" was running without waiting (" + Cp932ToUtf8(p.script_file) +
           ", line " + std::to_string(p.line) + ")";
  }
  if (!stop.empty()) lines.push_back(std::move(stop));
  std::lock_guard<std::mutex> lock(failure_mutex_);
  lines.insert(lines.end(), failure_lines_.begin(), failure_lines_.end());
  return lines;
}

// Composition of the four windows' layer groups in order 0-3, by the subsystem that keeps them.
int Engine::ComposeWindows() {
  return RunFramePoint(FramePoint::kCompose);
}

// Presentation of the four windows by the subsystem that keeps them; without one, window 0
// shows the core's black frame buffer.
int Engine::PresentWindows() {
  if (RunFramePoint(FramePoint::kPresent) != 0) return 1;
  bool presented_by_subsystem = false;
  for (const auto& subsystem : subsystems_) {
    if (subsystem->Screen(0).pixels != nullptr) presented_by_subsystem = true;
  }
  if (presented_by_subsystem || !main_window_) return 0;
  return main_window_->Present(Screen());
}

// the window and display modes' two window countdowns; the second one removes the sizing frame when
// the configuration script's resizable-window setting is off.
void Engine::UpdateWindowCountdowns() {
  for (int32_t& countdown : window_countdown_) {
    if (countdown != 0) --countdown;
  }
}

// The pending pop-up menu of the window and menu commands (menus arrive with the window commands).
void Engine::TrackPendingPopupMenu() {}

// --- Frame thread ------------------------------------------------------------------------------

void Engine::FrameThreadMain() {
  // The state byte was set to 0 (running) under the engine lock before the thread started.
  while (RunFrame() == 0 && !FrameLimitReached()) {
  }
  RequestClose();
  std::lock_guard<std::recursive_mutex> lock(engine_lock_);
  frame_thread_state_ = 1;
}

void Engine::ReleaseFrameThread() {
  if (frame_thread_released_ || !frame_thread_.joinable()) return;
  frame_thread_released_ = true;
  frame_thread_go_.Signal();
}

void Engine::InstallPauseGate() {
  machine_->SetPauseGate(&Engine::PauseGateHandler, this);
  machine_->SetBusyCheck(&Engine::BusyCheckHandler, this);
}

// A script that has run long without stopping: the main thread sees its events here (a close
// request, the window's close button), since no frame ends to let it pump. Non-zero when the run
// must end.
int Engine::BusyCheckHandler(Machine& /*m*/, void* state) {
  Engine* engine = static_cast<Engine*>(state);
  return engine->BusyCheck() ? 1 : 0;
}

bool Engine::BusyCheck() {
  // In frame-thread mode the main thread pumps on its own.
  if (std::this_thread::get_id() == main_thread_id_) Pump();
  return RunMustEnd() || run_.running == 0;
}

int Engine::PauseGateHandler(Machine& m, void* state) {
  Engine* engine = static_cast<Engine*>(state);
  if (engine->pause_gate_.Wait() != 0) return 1;
  return Machine::RunCurrentHandler(m, nullptr);
}

// --- Shutdown ----------------------------------------------------------------------------------

void Engine::Shutdown() {
  if (shut_down_) return;
  shut_down_ = true;
  Clock& clock = platform_.clock();
  // Wait for the sound thread and the frame thread to report finished (a frame thread that
  // never ran frames, because the main loop never started, ends at once).
  if (frame_thread_.joinable() && !frame_thread_released_) {
    run_.SetQuit(true);
    ReleaseFrameThread();
  }
  RunShutdownPoint(ShutdownPoint::kStopThreads);
  while (sound_thread_state() == 0) clock.BackgroundWaitMs(1);
  while (frame_thread_state() == 0) clock.BackgroundWaitMs(1);
  if (frame_thread_.joinable()) frame_thread_.join();
  // Quit flag, then every worker started once more and joined.
  run_.SetQuit(true);
  workers_.Stop();
  // The GPU presenter, the movie and the sound devices; the menus; full screen; the cursor and
  // drawing objects: each released by the subsystem that holds it. The in-memory file groups
  // are freed here.
  RunShutdownPoint(ShutdownPoint::kReleaseDevices);
  RunShutdownPoint(ShutdownPoint::kDestroyMenus);
  RunShutdownPoint(ShutdownPoint::kLeaveFullScreen);
  RunShutdownPoint(ShutdownPoint::kRestore);
  {
    auto cache_lock = loader_.LockCache();
    loader_.preload_cache().ClearAll();
  }
  // Destroy the main window.
  if (main_window_) {
    main_window_->Destroy();
    main_window_.reset();
  }
}

}  // namespace talven
