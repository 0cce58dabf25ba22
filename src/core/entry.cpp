#include "core/entry.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/command_line.h"
#include "core/engine.h"
#include "platform/audio_device.h"
#include "platform/file_io.h"
#include "platform/host_folders.h"
#include "platform/image_writer.h"
#include "platform/instance_lock.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "platform/stop_signals.h"
#include "platform/text_codec.h"
#include "storage/embedded.h"

namespace talven {

namespace {

constexpr std::string_view kStartupLockName = "talven1";
// How long a start waits for another start to pass the start-up lock.
constexpr int kStartupLockWaitMs = 5000;

void PrintError(const std::string& text) {
  std::fprintf(stderr, "talven: %s\n", text.c_str());
}

}  // namespace

int RunPlayer(int argc, char** argv, std::vector<SubsystemFactory> subsystems,
              WindowedPlatformFactory windowed) {
  std::vector<std::string> original(argv, argv + argc);
  std::vector<std::string> args(original.begin() + (argc > 0 ? 1 : 0), original.end());

  CommandLine cl;
  std::string error;
  if (!ParseCommandLine(args, &cl, &error)) {
    PrintError(error);
    std::fputs("Try 'talven --help' for more information.\n", stderr);
    return 2;
  }
  if (cl.help) {
    std::fputs(HelpText("talven").c_str(), stdout);
    return 0;
  }
  if (cl.version) {
    std::fputs(VersionText().c_str(), stdout);
    return 0;
  }

  // The game folder (default: the folder of the executable), absolute.
  const std::filesystem::path given =
      cl.game_dir.empty() ? ExecutablePath().parent_path() : std::filesystem::path(cl.game_dir);
  std::filesystem::path game_dir = AbsolutePath(given);
  PathFacts game_dir_facts;
  if (!ResolvedPath(given, &game_dir) || !ExaminePath(game_dir, &game_dir_facts) ||
      !game_dir_facts.is_directory) {
    PrintError("the game folder '" + (cl.game_dir.empty() ? game_dir.string() : cl.game_dir) +
               "' does not exist");
    return 1;
  }
  // Relative to where the player was started, not to the game folder it moves into.
  const std::filesystem::path screenshot = AbsolutePath(cl.screenshot);
  const std::filesystem::path audio_out = AbsolutePath(cl.audio_out);
  // Scripted input: a malformed file stops the player before the game starts.
  std::vector<ScriptedEvent> input_events;
  if (!cl.input.empty()) {
    std::string input_error;
    if (!LoadInputScript(cl.input, &input_events, &input_error)) {
      std::fprintf(stderr, "error: %s\n", input_error.c_str());
      return 2;
    }
  }

  PlatformOptions platform_options;
  platform_options.virtual_clock = cl.virtual_clock;
  const bool headless = cl.headless || windowed == nullptr || !DisplayAvailable();
  std::unique_ptr<Platform> platform = CreatePlatform(headless, platform_options, windowed);

  // The start-up lock keeps two starts at the same moment apart. It is held only for the instance
  // check, so a start that finds it taken waits (bounded) for the other start to pass it; two
  // different games both run. Only a lock that cannot be taken at all ends the start.
  NamedLocks locks;
  std::unique_ptr<NamedLock> startup_lock;
  LockResult startup = locks.TryAcquire(kStartupLockName, &startup_lock);
  for (int waited_ms = 0; startup == LockResult::kHeldElsewhere && waited_ms < kStartupLockWaitMs;
       waited_ms += 5) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    startup = locks.TryAcquire(kStartupLockName, &startup_lock);
  }
  if (startup != LockResult::kAcquired) {
    if (headless)
      PrintError("another start of the player did not finish starting; this start ends");
    return 0;
  }
  // 2. The instance name from the game folder (as engine text where it converts).
  std::string folder_text;
  if (!Utf8ToCp932(game_dir.string(), folder_text)) folder_text = game_dir.string();
  std::string instance_name = InstanceNameForFolder(folder_text);
  // 3. The instance lock: held elsewhere means the game runs already; this start ends silently.
  // (Bringing the running instance's window forward, and the replace-instance request, join
  // with the SDL backend's windows; the replace-instance flag is off.)
  std::unique_ptr<NamedLock> instance_lock;
  if (locks.TryAcquire(instance_name, &instance_lock) != LockResult::kAcquired) {
    if (headless) PrintError("the game in '" + game_dir.string() + "' is running already");
    return 0;
  }
  // --audio-out: a file that cannot be written is refused before the game starts (it would
  // otherwise silently hold nothing).
  if (!audio_out.empty()) {
    if (const int failed = PrepareWavOutput(audio_out.string()); failed != 0) {
      PrintError("cannot write the audio output '" + audio_out.string() +
                 "': " + std::strerror(failed));
      return 2;
    }
  }
  // 4. Release the start-up lock; the game folder becomes the current folder.
  startup_lock.reset();
  std::string enter_error;
  if (!EnterFolder(game_dir, &enter_error)) {
    PrintError("cannot enter the game folder '" + game_dir.string() + "': " + enter_error);
    return 1;
  }
  // 5. The embedded-data probe: a pack appended to the executable, tagged "KXER", makes the
  // engine run in embedded (and packed) mode. A build without the stand-in resource value shows
  // the "FS" box and goes on.
  const EmbeddedProbe probe = ProbeEmbeddedData();
  if (probe.show_fs_box) platform->dialogs().MessageBox("", "FS");
  // 6. The screen-saver build's command-line handling joins here.

  // 7-8. Start-up, main loop, shutdown.
  EngineOptions options;
  options.game_dir = game_dir;
  options.script_args = cl.script_args;
  options.engine_switch = cl.engine_switch;
  options.close_after_frames = cl.frames;
  options.audio_out = audio_out;
  options.subsystems = std::move(subsystems);
  options.input_events = std::move(input_events);
  if (probe.embedded) {
    options.embedded_executable = probe.exe_path;
    options.embedded_pack_base = probe.pack_base;
  }
  int exit_code = 0;
  bool restart = false;
  {
    Engine engine(*platform, options);
    // SIGINT and SIGTERM end the run like a close request, even in a script that never waits.
    RouteStopSignals(&engine.run().quit, RunState::kStopRequest);
    if (engine.Startup() == 0) engine.MainLoop();
    engine.Shutdown();
    UnrouteStopSignals();
    exit_code = engine.ExitCode();
    restart = engine.run().restart != 0;
    for (const std::string& line : engine.FailureLines()) PrintError(line);

    if (!screenshot.empty()) {
      PixelView screen = engine.Screen();
      // The window shows the screen without its alpha, and so does the screenshot.
      std::vector<uint8_t> opaque;
      if (screen.pixels != nullptr) {
        const size_t row_bytes = static_cast<size_t>(screen.width_px) * 4;
        opaque.resize(row_bytes * static_cast<size_t>(screen.height_px));
        for (int32_t y = 0; y < screen.height_px; ++y) {
          const uint8_t* in = screen.pixels + static_cast<size_t>(y) * screen.stride_bytes;
          uint8_t* out = opaque.data() + static_cast<size_t>(y) * row_bytes;
          for (size_t i = 0; i < row_bytes; i += 4) {
            out[i] = in[i];
            out[i + 1] = in[i + 1];
            out[i + 2] = in[i + 2];
            out[i + 3] = 255;
          }
        }
        screen = {opaque.data(), screen.width_px, screen.height_px,
                  static_cast<int32_t>(row_bytes)};
      }
      if (screen.pixels == nullptr) {
        PrintError("no screenshot: the run ended before the screen existed");
      } else if (!WritePngFile(screenshot, screen, &error)) {
        PrintError("cannot write the screenshot: " + error);
        if (exit_code == 0) exit_code = 1;
      }
    }
  }
  instance_lock.reset();

  // 9. The restart requested by the end command: the same executable, the same arguments.
  if (restart) {
    std::filesystem::path exe = ExecutablePath();
    if (exe.empty() || !StartDetachedProcess(exe, original)) PrintError("the restart failed");
  }
  // 10.
  return exit_code;
}

}  // namespace talven
