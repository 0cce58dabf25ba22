// Start-up of the engine core: one function per step, run strictly in the order of
// StartupSteps(). A step returns 0 to go on, non-zero to fail (no main loop; shutdown follows).
//
// Steps whose subsystems arrive with later issues do here what can be done now and name, in a
// comment, what fills them later.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>

#include "base/sjis.h"
#include "core/engine.h"
#include "platform/file_io.h"
#include "platform/process.h"
#include "platform/text_codec.h"
#include "vm/variable_commands.h"

namespace talven {

namespace {

// "エラー" (error) in CP932.
constexpr std::string_view kErrorCaption = "\x83\x47\x83\x89\x81\x5B";
// "Windows95/NT3.5/NT4 では起動できません。" in CP932.
constexpr std::string_view kUnsupportedSystemText =
    "Windows95/NT3.5/NT4 \x82\xC5\x82\xCD\x8B\x4E\x93\xAE\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1"
    "\x81\x42";
// "ウィンドウが生成できませんでした。" in CP932.
constexpr std::string_view kWindowFailedText =
    "\x83\x45\x83\x42\x83\x93\x83\x68\x83\x45\x82\xAA\x90\xB6\x90\xAC\x82\xC5\x82\xAB\x82\xDC\x82"
    "\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81\x42";
constexpr int kErrScreenMemory = 104030;
constexpr int kLicenceText = 100000;

}  // namespace

const std::vector<Engine::StartupStep>& Engine::StartupSteps() {
  static const std::vector<StartupStep> steps = {
      {"keep arguments, settings, save folder, fixed tables", &Engine::StepKeepArgumentsAndSettings,
       true, StartupPoint::kFixedTables},
      {"system probe", &Engine::StepProbeSystem},
      {"operating-system check", &Engine::StepCheckOperatingSystem},
      {"script key and pack name-length table", &Engine::StepBuildKeysAndTables},
      {"command-line switches", &Engine::StepCommandLineSwitches},
      {"pack index", &Engine::StepRegisterPacks},
      {"project folder and compiler link", &Engine::StepProjectFolder},
      {"script-machine initialisation and write test", &Engine::StepInitScriptMachine, true,
       StartupPoint::kCommands},
      {"window records and configuration script", &Engine::StepWindowRecordsAndConfig},
      {"screen size and frame buffer", &Engine::StepScreenBuffer, true,
       StartupPoint::kScreenBuffer},
      {"main window", &Engine::StepCreateMainWindow, true, StartupPoint::kMainWindow},
      {"cursor reset", &Engine::StepResetCursor},
      {"timer resolution and frame-rate counters", &Engine::StepTimerResolution},
      {"object trees", &Engine::StepObjectTrees, true, StartupPoint::kObjectTrees},
      {"sound output and joysticks", &Engine::StepSoundAndJoysticks, true,
       StartupPoint::kSoundDevice},
      {"current time and start time", &Engine::StepStartTime},
      {"environment report", &Engine::StepEnvironmentReport},
      {"load scripts and start SYSTEM", &Engine::StepLoadScripts, true,
       StartupPoint::kScriptsLoaded},
      {"worker threads", &Engine::StepStartWorkers, true, StartupPoint::kWorkers},
      {"sound thread", &Engine::StepStartSoundThread, true, StartupPoint::kSoundThread},
      {"root sound object", &Engine::StepRootSound, true, StartupPoint::kRootSound},
      {"frame thread", &Engine::StepStartFrameThread},
      {"start-up full-screen switch", &Engine::StepStartFullScreen},
      {"timer bases", &Engine::StepTimerBases},
      {"GPU device", &Engine::StepGpuDevice, true, StartupPoint::kGpuDevice},
  };
  return steps;
}

int Engine::Startup() {
  startup_outcome_ = StartupOutcome::kRun;
  for (const StartupStep& step : StartupSteps()) {
    // A step that reported a fatal error fails even when it went on (a damaged file can make a
    // report deep inside a step that then completes).
    if ((this->*step.run)() != 0 || reports_.fatal_reported() ||
        (step.has_point && RunStartupPoint(step.point) != 0) ||
        (step.has_point && step.point == StartupPoint::kCommands && CheckMachinePorts() != 0)) {
      failed_step_ = step.name;
      if (startup_outcome_ == StartupOutcome::kRun) startup_outcome_ = StartupOutcome::kFailed;
      break;
    }
  }
  if (startup_outcome_ != StartupOutcome::kRun && frame_thread_.joinable()) {
    // A failure after step 22: the frame thread ends at once.
    run_.SetQuit(true);
    ReleaseFrameThread();
  }
  return startup_outcome_ == StartupOutcome::kRun ? 0 : 1;
}

// 1. The script arguments stay in options_ for system variables 12 and 13 (the variable store reads
// them once the system-variable hooks for them exist). The engine settings file kxcfg.dat is read
// here once its reader exists; until then every engine setting keeps its default (the behaviour
// for a missing file). The fixed tables of the blend kernels are built by the blend kernels' own
// start-up once they exist.
int Engine::StepKeepArgumentsAndSettings() {
  save_folder_ = "save\\";
  // The user's engine settings (kxcfg.dat in the engine folder; defaults without it).
  settings_ = ReadEngineSettings(options_.game_dir);
  max_workers_ = settings_.max_cores;  // "processor cores" 0 forces one worker
  min_workers_ = 1;
  return 0;
}

// 2. Operating-system code (255: none of the table's builds), processors, worker count and the
// desktop. The display-mode list comes with the window and display modes' display modes.
int Engine::StepProbeSystem() {
  os_code_ = 255;
  unsigned processors = std::thread::hardware_concurrency();
  processor_count_ = processors == 0 ? 1 : static_cast<int>(processors);
  worker_count_ = WorkerSet::CountFor(max_workers_, min_workers_, processor_count_);
  desktop_ = platform_.desktop();
  if (desktop_.refresh_hz < 60) desktop_.refresh_hz = -1;
  return 0;
}

// 3. Codes 1-19 (Windows 95, NT 3.5, NT 4) are refused.
int Engine::StepCheckOperatingSystem() {
  if (os_code_ >= 1 && os_code_ <= 19) {
    reports_.MessageBox(kErrorCaption, kUnsupportedSystemText);
    return -1;
  }
  return 0;
}

// 4. The script key is the machine's (ScriptKey(), built with it in step 8) and the pack
// name-length table the pack format's (storage/pack_format.h); both are computed by their
// owners, so nothing is left to do here.
int Engine::StepBuildKeysAndTables() {
  return 0;
}

// 5. "/kxcfg" and "/info". The screen-saver switches belong to the screen-saver
// build and are ignored by the player.
int Engine::StepCommandLineSwitches() {
  switch (options_.engine_switch) {
    case EngineSwitch::kKxcfg: {
      // The settings program "エンジン設定" in the engine folder, started with "/kxcfg" and not
      // waited for; the game does not start either way.
      const std::filesystem::path program =
          options_.game_dir /
          "\xE3\x82\xA8\xE3\x83\xB3\xE3\x82\xB8\xE3\x83\xB3\xE8\xA8\xAD\xE5\xAE\x9A";
      PathFacts facts;
      startup_outcome_ = StartupOutcome::kEndedBySwitch;
      if (ExaminePath(program, &facts) && facts.is_regular &&
          StartDetachedProcess(program, {program.filename().string(), "/kxcfg"})) {
        switch_exit_code_ = 0;
        return -1;
      }
      // Said in a message box, so that a player started from the desktop sees it too.
      std::string where;
      if (!Utf8ToCp932(program.string(), where)) where = program.string();
      reports_.MessageBox(kErrorCaption, "/kxcfg asks for the settings program " + where +
                                             ", which is not there; the game does not start.");
      switch_exit_code_ = 1;
      return -1;
    }
    case EngineSwitch::kInfo:
      reports_.set_dialog_title("License Information");
      reports_.Report(kLicenceText, false);
      startup_outcome_ = StartupOutcome::kEndedBySwitch;
      switch_exit_code_ = 0;
      return -1;
    case EngineSwitch::kScreenSaver:
    case EngineSwitch::kNone:
      break;
  }
  return 0;
}

// 6. The pack index.
int Engine::StepRegisterPacks() {
  const bool built =
      options_.embedded_executable.empty()
          ? packs_.Build(options_.game_dir)
          : packs_.BuildEmbedded(options_.embedded_executable, options_.embedded_pack_base);
  if (!built) return -1;
  loader_.SetPackSource(&packs_);
  loader_.SetEmbeddedMode(packs_.embedded());
  // A development start (no pack holds the configuration script) shows the author notes about
  // damaged files that were used anyway; a released game keeps quiet about them.
  author_notes_.dialogs = &platform_.dialogs();
  reports_.set_warning_sink(packs_.packed_mode() ? nullptr : &author_notes_);
  return 0;
}

// 7. Packed mode: the project folder is the game folder. A development run (no pack holds
// kxcfg.kbn) runs the compiler link here once it exists, which receives the
// compiled files and sets the project folder; until then loose kxbin files of the game folder
// serve.
int Engine::StepProjectFolder() {
  loader_.SetCurrentFolder(options_.game_dir);
  return 0;
}

// 8. The script machine (its tables come with it), the engine random seed, the pause gate and
// the write test of the game folder.
int Engine::StepInitScriptMachine() {
  machine_ = std::make_unique<Machine>(run_, loader_, reports_, platform_.clock());
  machine_->ports.host = &core_ports_;
  random_.Seed(static_cast<uint32_t>(std::time(nullptr)));
  InstallPauseGate();
  InstallCommandSets();

  folder_not_writable_ = !ProbeWritable(options_.game_dir / "kxcfg.ini");
  return 0;
}

// After the subsystems installed their commands (step 8's start-up point): every port of the
// machine must be set, or the game would run with a part silently missing.
int Engine::CheckMachinePorts() {
  const std::string_view missing = MissingPort(machine_->ports);
  return missing.empty() ? 0 : FailMissingPort(missing);
}

int Engine::FailMissingPort(std::string_view port) {
  reports_.MessageBox(kErrorCaption, "start-up: no subsystem provides the " + std::string(port) +
                                         "; the game does not start.");
  return -1;
}

// 9. The four window records of the window and display modes (only the main window's close mode
// lives here until then), and the configuration script kxcfg.kbn.
int Engine::StepWindowRecordsAndConfig() {
  close_mode_ = 1;
  if (LoadConfigScript(loader_, reports_, &machine_->config) != 0) return -1;
  const ConfigScript& config = machine_->config;
  loader_.SetImageOrder(std::span<const uint8_t>(config.image_order.data(), 4));
  loader_.SetSoundOrder(std::span<const uint8_t>(config.sound_order.data(), 2));
  run_.debug_mode = config.debug_mode != 0 ? 1 : 0;
  return 0;
}

// 10. The screen size (0 x 0: the desktop) and window 0's frame buffer, opaque black until the
// compositor draws into it.
int Engine::StepScreenBuffer() {
  ConfigScript& config = machine_->config;
  if (config.screen_width_px == 0 && config.screen_height_px == 0) {
    config.screen_width_px = desktop_.width_px;
    config.screen_height_px = desktop_.height_px;
    config.texture_width_px = 0;
    config.texture_height_px = 0;
    SetTextureSizes(&config);
  }
  screen_width_px_ = config.screen_width_px;
  screen_height_px_ = config.screen_height_px;
  size_t pixels = static_cast<size_t>(screen_width_px_) * static_cast<size_t>(screen_height_px_);
  try {
    screen_.assign(pixels * 4, 0);
  } catch (const std::bad_alloc&) {
    reports_.Report(kErrScreenMemory, true,
                    {ReportArg::Text("screen"), ReportArg::Int(screen_width_px_),
                     ReportArg::Int(screen_height_px_)});
    return -1;
  }
  // Opaque black: one pixel written, then copied onto the rest in doubling blocks (a few block
  // copies instead of a store per pixel).
  if (pixels > 0) {
    screen_[3] = 255;
    const size_t total = screen_.size();
    for (size_t done = 4; done < total;) {
      const size_t n = std::min(done, total - done);
      std::memcpy(screen_.data() + done, screen_.data(), n);
      done += n;
    }
  }
  return 0;
}

// 11. Window record 0's title and the main window (hidden; shown by the first frame or a script).
int Engine::StepCreateMainWindow() {
  const ConfigScript& config = machine_->config;
  WindowRequest window_spec;
  window_spec.title = config.title.empty() ? std::string(" ") : config.title;
  window_spec.width_px = screen_width_px_;
  window_spec.height_px = screen_height_px_;
  window_spec.framed = config.framed_window != 0;
  window_spec.resizable = config.resizable_window != 0;
  main_window_ = platform_.CreateWindow(window_spec);
  if (!main_window_) {
    reports_.MessageBox(kErrorCaption, kWindowFailedText);
    return -1;
  }
  main_window_active_ = main_window_->active();
  return 0;
}

// 12. The cursor count reset (hide and show once) belongs to the cursor modes of input; the
// screen-saver build's input-method detachment to screen-saver mode.
int Engine::StepResetCursor() {
  return 0;
}

// 13. Our clocks already tick in whole milliseconds; the frame-rate counters start now.
int Engine::StepTimerResolution() {
  pacer_.Reset(platform_.clock().NowMs());
  return 0;
}

// 14. The script-process root belongs to the machine (its "SYSTEM" process is started by step
// 18); the layer root, the sound root and the menu root are
// created by those subsystems when they join.
int Engine::StepObjectTrees() {
  return 0;
}

// 15. The sound output and joystick
// detection join here; until then the game runs without sound.
int Engine::StepSoundAndJoysticks() {
  return 0;
}

// 16. The current time starts at 0; the start time is the system's local time. (The language ids
// the language queries here are not used.)
int Engine::StepStartTime() {
  run_.current_time_ms = 0;
  start_time_ = std::time(nullptr);
  if (system_variables_) system_variables_->CaptureStartTime();
  return 0;
}

// 17. In GPU mode the environment report of the environment report is written here; drawing is on
// the CPU until the GPU presenter exists.
int Engine::StepEnvironmentReport() {
  return 0;
}

// 18. All scripts and the "SYSTEM" process at "SYSTEM_START". Failure asks the window to close.
int Engine::StepLoadScripts() {
  if (machine_->LoadScripts() != 0) {
    RequestClose();
    return 1;
  }
  return 0;
}

// 19. The worker threads with the compositor's job (installed by the layer model through
// set_worker_job; without it a dispatched job does nothing).
int Engine::StepStartWorkers() {
  workers_.Start(worker_count_, worker_job_);
  return 0;
}

// 20. The 1024 text slots of the sound queue and the sound thread join here; its
// state byte stays -1 (never started) until then.
int Engine::StepStartSoundThread() {
  return 0;
}

// 21. The root sound object and its three start-up messages.
int Engine::StepRootSound() {
  return 0;
}

// 22. Frame-thread mode (configuration script): `run frame` runs on a thread of its own.
int Engine::StepStartFrameThread() {
  if (machine_->config.frame_thread_mode != 1) return 0;
  {
    std::lock_guard<std::recursive_mutex> lock(engine_lock_);
    frame_thread_state_ = 0;
  }
  frame_thread_mode_ = true;
  frame_thread_ = std::thread([this] {
    frame_thread_go_.Wait();
    FrameThreadMain();
  });
  return 0;
}

// 23. The start-in-full-screen setting (kxcfg.dat) and the switch of the window and display modes
// join with the display modes; the headless backend has no full screen.
int Engine::StepStartFullScreen() {
  return 0;
}

// 24. The four timer bases.
int Engine::StepTimerBases() {
  uint32_t now = platform_.clock().NowMs();
  for (uint32_t& base : run_.timer_base_ms) base = now;
  PublishSystemValues();
  return 0;
}

// 25. The GPU device of presentation (falling back to CPU drawing with its message box) joins with
// the presenter; until then drawing is on the CPU.
int Engine::StepGpuDevice() {
  return 0;
}

}  // namespace talven

namespace talven {

// The command handlers of the script machine's own command sets, and the system variables the
// core can answer now. Later subsystems install their handlers and sources the same way.
void Engine::InstallCommandSets() {
  control_flow_ = std::make_unique<ControlFlowState>();
  InstallVariableCommands(*machine_);
  InstallControlFlowCommands(*machine_, *control_flow_);

  system_variables_ = std::make_unique<EngineSystemVariables>(run_, control_flow_->timers);
  system_variables_->SetMillisecondClock(&platform_.clock());
  std::vector<std::string> arguments;
  arguments.push_back(ExecutablePath().string());
  for (const std::string& argument : options_.script_args) {
    std::string engine_text;
    arguments.push_back(Utf8ToCp932(argument, engine_text) ? engine_text : argument);
  }
  system_variables_->SetCommandLine(std::move(arguments));
  system_variables_->Install(machine_->variables);
}

// Values fixed at start-up: the system probe's results and the folders.
void Engine::PublishSystemValues() {
  if (!system_variables_) return;
  EngineSystemVariables& sv = *system_variables_;
  sv.SetPlain(2, os_code_);
  sv.SetPlain(9, folder_not_writable_ ? 1 : 0);
  sv.SetPlain(92, desktop_.bits_per_pixel);
  sv.SetPlain(93, desktop_.width_px);
  sv.SetPlain(94, desktop_.height_px);
  if (machine_) sv.SetPlain(102, machine_->table_info.system_value_102);
  std::string game_folder;
  if (!Utf8ToCp932(options_.game_dir.string(), game_folder))
    game_folder = options_.game_dir.string();
  SjisReplaceByte(game_folder, '/', '\\');
  if (game_folder.empty() || game_folder.back() != '\\') game_folder.push_back('\\');
  sv.SetPlainText(81, game_folder);
  sv.SetPlainText(82, game_folder);
  sv.SetPlainText(83, save_folder_);
}

}  // namespace talven
