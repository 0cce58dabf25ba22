// The engine of start-up as a sequence of named steps, the main loop, `run frame`,
// `request close`, the frame thread, the main window's close handling and the ordered shutdown.
// Entry and the single-instance guard are in core/entry.h.
//
// Subsystems (graphics, text, sound, save, input, system commands) attach through
// core/subsystem.h: the engine makes them from the factories in EngineOptions and calls their
// hooks at the start-up steps, frame points and shutdown steps they name.
//
// Threads: Startup, MainLoop and Shutdown run on the main thread; RunFrame runs on the main
// thread or, in frame-thread mode, on the frame thread only. The accessors below are for the
// thread that runs frames unless they say otherwise.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "base/engine_random.h"
#include "base/run_state.h"
#include "core/command_line.h"
#include "core/frame_pacer.h"
#include "core/input_script.h"
#include "core/pause_gate.h"
#include "core/subsystem.h"
#include "core/worker_set.h"
#include "platform/platform.h"
#include "storage/engine_settings.h"
#include "storage/pack_registry.h"
#include "storage/resource_loader.h"
#include "vm/compiled_files.h"
#include "vm/control_flow.h"
#include "vm/error_report.h"
#include "vm/machine.h"
#include "vm/system_variables.h"

namespace talven {

// ErrorReports that also remember whether any fatal report happened in this run (the quit flag
// alone cannot tell: a later non-fatal report clears it, and closing sets it too).
class EngineReports final : public ErrorReports {
 public:
  using ErrorReports::ErrorReports;
  using ErrorReports::Report;
  int Report(int code, bool stop, bool located, std::span<const ReportArg> args) override {
    if (stop) fatal_reported_ = true;
    return ErrorReports::Report(code, stop, located, args);
  }
  bool fatal_reported() const { return fatal_reported_; }

 private:
  std::atomic<bool> fatal_reported_{false};
};

// The error reporter's notes for the game's author, written through the platform's dialogs.
struct AuthorNotes final : Trace {
  Dialogs* dialogs = nullptr;  // not owned
  void Line(std::string_view text) override {
    if (dialogs != nullptr) dialogs->ShowWarning(text);
  }
};

struct EngineOptions {
  std::filesystem::path game_dir;        // absolute host path of the game (engine) folder
  std::vector<std::string> script_args;  // system variables 12 and 13
  EngineSwitch engine_switch = EngineSwitch::kNone;
  int64_t close_after_frames = 0;  // --frames: request close after this many frames
  // Embedded mode: the executable that carries the pack and where that pack starts in it.
  std::filesystem::path embedded_executable;  // empty: not embedded
  uint64_t embedded_pack_base = 0;
  // --audio-out: the mixed sound goes to this WAV file instead of an audio device (empty: none).
  std::filesystem::path audio_out;
  // The subsystems to attach, in the order their hooks run (shutdown hooks run in reverse).
  std::vector<SubsystemFactory> subsystems;
  // --input: scripted input events in frame order (the input subsystem delivers them).
  std::vector<ScriptedEvent> input_events;
};

// How start-up ended.
enum class StartupOutcome : uint8_t {
  kRun,            // 0: run the main loop
  kFailed,         // a step failed (a report or message box said why)
  kEndedBySwitch,  // "/kxcfg" or "/info" did its work; the player does not run
};

class Engine {
 public:
  // The start-up order, one entry per step; subsystems join a step after the core's own part.
  struct StartupStep {
    const char* name;
    int (Engine::*run)();  // 0 go on, non-zero fail
    bool has_point = false;
    StartupPoint point = StartupPoint::kFixedTables;
  };
  static const std::vector<StartupStep>& StartupSteps();

  Engine(Platform& platform, EngineOptions options);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // `start-up`: runs the steps in order; 0 = run, non-zero = do not run.
  int Startup();
  // The main loop, until the quit message arrives.
  void MainLoop();
  // Main thread: the platform's input poll, then every subsystem's (one main-loop turn's input).
  void PollInput();
  // `run frame`: non-zero when the engine must end.
  int RunFrame();
  // `request close`: quit flag, close mode 2 (close without asking), close posted to the window.
  void RequestClose();
  // `shutdown`: the ordered release of threads, devices and windows.
  void Shutdown();

  // The process exit status: 0 normal end (the quit message's parameter); 1 when a fatal report
  // ended the run, start-up failed, a frame step or a subsystem failed the run (FailRun), a stop
  // signal ended it, or it ended in the middle of a script that never stopped; the engine
  // switches choose their own.
  int ExitCode() const;
  // Marks the run as failed for a failure outside the numbered reports (a fatal sound-thread
  // error, an output file that could not be written): the program ends with status 1. A
  // non-empty `line` says why; the program prints it when the run is over. Any thread.
  void FailRun(std::string_view line = {});
  // What the program prints when the run is over (UTF-8, one line each, without the program's
  // name): the stop signal and the process a stop found running, then the lines of FailRun.
  std::vector<std::string> FailureLines() const;
  StartupOutcome startup_outcome() const { return startup_outcome_; }
  const std::string& failed_step() const { return failed_step_; }

  // Window 0's screen (B, G, R, A), what --screenshot writes: the first subsystem's screen of
  // window 0, or the core's opaque black frame buffer when no subsystem keeps screens. Empty
  // before the screen size is known.
  PixelView Screen() const;

  // --- Subsystems ---
  // The attached subsystem of type T (the first one when several are), or nullptr. T derives
  // from SubsystemOf<T>, so the tag found proves the cast.
  template <class T>
  T* FindSubsystem() const {
    static_assert(std::is_base_of_v<SubsystemOf<T>, T>,
                  "a subsystem type derives from SubsystemOf<itself>");
    return static_cast<T*>(FindSubsystemByTag(&kSubsystemTag<T>));
  }

  // A subsystem whose start-up finds a port it needs unset says so through this (a message box
  // naming `port`, e.g. "text drawer (text subsystem)") and fails its start-up point with the
  // result, -1.
  int FailMissingPort(std::string_view port);

  // --- State that other subsystems read ---
  Platform& platform() { return platform_; }
  const EngineOptions& options() const { return options_; }
  RunState& run() { return run_; }
  EngineReports& reports() { return reports_; }
  ResourceLoader& loader() { return loader_; }
  Machine* machine() { return machine_.get(); }
  const ConfigScript* config() const { return machine_ ? &machine_->config : nullptr; }
  FramePacer& pacer() { return pacer_; }
  WorkerSet& workers() { return workers_; }
  std::recursive_mutex& engine_lock() { return engine_lock_; }
  EngineRandom& random() { return random_; }
  Window* main_window() { return main_window_.get(); }
  int worker_count() const { return worker_count_; }
  int processor_count() const { return processor_count_; }
  int os_code() const { return os_code_; }
  const DesktopInfo& desktop() const { return desktop_; }
  std::time_t start_time() const { return start_time_; }
  bool folder_not_writable() const { return folder_not_writable_; }
  // The engine settings file's values (read by the first start-up step).
  const EngineSettings& settings() const { return settings_; }
  const std::string& save_folder() const { return save_folder_; }
  uint8_t close_mode() const { return close_mode_; }
  void set_close_mode(uint8_t mode) { close_mode_ = mode; }
  uint8_t close_requested() const { return close_requested_; }
  void set_close_requested(uint8_t value) { close_requested_ = value; }
  bool skip_drawing() const { return skip_drawing_; }
  // The compositor's worker job; installed before start-up step 19.
  void set_worker_job(WorkerJobFn job) { worker_job_ = job; }

  // Background-thread state bytes: -1 never started, 0 running, 1 finished. Any thread; they
  // take the engine lock.
  int8_t frame_thread_state();
  int8_t sound_thread_state();
  // The sound thread reports its state through this (any thread; takes the engine lock).
  void set_sound_thread_state(int8_t state);

 private:
  // Start-up steps (startup.cpp), in order.
  int StepKeepArgumentsAndSettings();
  int StepProbeSystem();
  int StepCheckOperatingSystem();
  int StepBuildKeysAndTables();
  int StepCommandLineSwitches();
  int StepRegisterPacks();
  int StepProjectFolder();
  int StepInitScriptMachine();
  int StepWindowRecordsAndConfig();
  int StepScreenBuffer();
  int StepCreateMainWindow();
  int StepResetCursor();
  int StepTimerResolution();
  int StepObjectTrees();
  int StepSoundAndJoysticks();
  int StepStartTime();
  int StepEnvironmentReport();
  int StepLoadScripts();
  int StepStartWorkers();
  int StepStartSoundThread();
  int StepRootSound();
  int StepStartFrameThread();
  int StepStartFullScreen();
  int StepTimerBases();
  int StepGpuDevice();

  // The machine's ports no subsystem set fail start-up (after the command sets are installed).
  int CheckMachinePorts();

  // Frame parts (engine.cpp).
  int ComposeWindows();
  int PresentWindows();
  void UpdateWindowCountdowns();
  void TrackPendingPopupMenu();
  void Pump();
  void HandleCloseRequest(uint32_t window_id);
  bool FrameLimitReached() const;
  bool RunMustEnd() const;
  void FrameThreadMain();
  static int PauseGateHandler(Machine& m, void* state);
  static int BusyCheckHandler(Machine& m, void* state);
  // Between commands of a script that runs long, and between passes of a frame that never ends
  // them: pumps events on the main thread; true when the run must end.
  bool BusyCheck();
  int FailFrame();
  Subsystem* FindSubsystemByTag(SubsystemTag tag) const;
  int RunStartupPoint(StartupPoint point);
  int RunFramePoint(FramePoint point);
  void RunShutdownPoint(ShutdownPoint point);
  void InstallCommandSets();
  void PublishSystemValues();
  void InstallPauseGate();
  // Lets the frame thread begin running frames (once): when the main loop starts, or at once
  // when start-up failed after starting it, so no start-up step races with a frame.
  void ReleaseFrameThread();

  // The ports the core implements: the machine's host port and the reports' display.
  struct CorePorts final : HostPort, ReportDisplay {
    explicit CorePorts(Engine& owner) : engine(owner) {}
    void RestartFrameCount() override;
    void DesktopSize(int32_t* width, int32_t* height) override;
    bool AskYesNo(std::string_view caption, std::string_view text) override;
    void ShowErrorDialog(int code, std::string_view title, std::string_view message) override;
    void ShowMessageBox(std::string_view caption, std::string_view text) override;
    Engine& engine;
  };

  Platform& platform_;  // not owned; outlives the engine
  CorePorts core_ports_{*this};
  EngineOptions options_;
  RunState run_;
  EngineReports reports_{run_};
  AuthorNotes author_notes_;
  ResourceLoader loader_{&reports_};
  PackRegistry packs_{&reports_};
  std::unique_ptr<Machine> machine_;
  // The command sets installed into the machine, and the system variables the core supplies.
  std::unique_ptr<ControlFlowState> control_flow_;
  std::unique_ptr<EngineSystemVariables> system_variables_;
  FramePacer pacer_;
  WorkerSet workers_;
  WorkerJobFn worker_job_ = nullptr;
  PauseGate pause_gate_;
  EngineRandom random_;
  std::recursive_mutex engine_lock_;

  StartupOutcome startup_outcome_ = StartupOutcome::kRun;
  int switch_exit_code_ = 0;
  std::string failed_step_;
  int32_t quit_message_code_ = 0;

  // System probe (step 2).
  int os_code_ = 255;
  int processor_count_ = 1;
  int max_workers_ = 2;
  int min_workers_ = 1;
  int worker_count_ = 1;
  DesktopInfo desktop_;
  std::string save_folder_ = "save\\";
  bool folder_not_writable_ = false;
  EngineSettings settings_;
  std::time_t start_time_ = 0;

  // Window 0.
  std::unique_ptr<Window> main_window_;
  std::atomic<bool> main_window_active_{true};
  std::atomic<uint8_t> close_mode_{1};  // the main window's close mode, 1 by default
  uint8_t close_requested_ = 0;         // system variable 97
  int32_t window_countdown_[2] = {0, 0};
  int32_t screen_width_px_ = 0;
  int32_t screen_height_px_ = 0;
  // Window 0's frame buffer while no subsystem keeps screens: opaque black.
  std::vector<uint8_t> screen_;
  std::vector<std::unique_ptr<Subsystem>> subsystems_;

  bool skip_drawing_ = false;
  bool first_frame_done_ = false;
  bool close_posted_ = false;  // RequestClose ran
  bool closing_requested_by_limit_ = false;

  std::thread::id main_thread_id_ = std::this_thread::get_id();
  std::thread frame_thread_;
  bool frame_thread_mode_ = false;
  AutoResetEvent frame_thread_go_{false};
  bool frame_thread_released_ = false;
  int8_t frame_thread_state_ = -1;  // engine lock
  int8_t sound_thread_state_ = -1;  // engine lock
  bool shut_down_ = false;

  // A frame that asks for more script passes checks for the end of the run after this many.
  static constexpr uint32_t kPassesBetweenChecks = 1024;
  mutable std::mutex failure_mutex_;
  bool run_failed_ = false;                 // failure_mutex_
  std::vector<std::string> failure_lines_;  // failure_mutex_
};

}  // namespace talven
