/*
 * Ties SoundSystem to the engine's startup, frame and shutdown points. Calls from the engine go
 * through SoundSubsystem to the sound system, and the sound system calls back through
 * EngineSoundServices for files, message boxes and reports. The device has to be open before the
 * keep-alive sound is created, since CreateKeepAlive does nothing while sound is off. At shutdown
 * the thread has to be joined before the device closes, because its last step may still render
 * into it.
 */
#include "sound/sound_subsystem.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "core/engine.h"
#include "sound/sound_commands.h"
#include "sound/sound_system.h"
#include "vm/variables.h"

namespace talven {
namespace {

constexpr int kSoundOnValue = 4;
constexpr int kSoundPathValue = 107;

// What the program prints when the --audio-out file could not be written.
std::string AudioOutFailure(const std::filesystem::path& path, int error) {
  // An error of 0 is shown as EIO, so the message does not end in the text for success.
  return "cannot write the audio output '" + path.string() +
         "': " + std::strerror(error != 0 ? error : EIO);
}

// One object serves both system variables. A number it does not know, or one asked for as the
// wrong type, returns false and leaves *value untouched.
class SoundValues final : public SystemVariableSource {
 public:
  explicit SoundValues(SoundSystem& sound) : sound_(sound) {}
  bool GetInteger(int number, int64_t, int64_t* value) override {
    if (number != kSoundOnValue) return false;
    *value = sound_.sound_on() ? 1 : 0;
    return true;
  }
  bool GetText(int number, int64_t, std::string* value) override {
    if (number != kSoundPathValue) return false;
    // The lock is held until the path has been copied out. It is recursive, so a thread that
    // already holds it may ask too.
    std::lock_guard<std::recursive_mutex> lock(sound_.lock());
    *value = sound_.current_path();
    return true;
  }

 private:
  SoundSystem& sound_;
};

// The engine's side of the sound system: files through the resource loader, messages and reports
// through the engine's reports.
class EngineSoundServices final : public SoundServices {
 public:
  explicit EngineSoundServices(Engine& engine)
      : loader_(engine.loader()), reports_(engine.reports()) {}
  int LoadFile(std::string_view name, std::vector<uint8_t>* out) override {
    return loader_.LoadFile(name, false, out);
  }
  void MessageBox(std::string_view caption, std::string_view text) override {
    reports_.MessageBox(caption, text);
  }
  void ReportRingFull() override { reports_.ReportLocated(kErrSoundRingFull, false); }

 private:
  ResourceLoader& loader_;
  EngineReports& reports_;
};

class SoundSubsystem final : public SubsystemOf<SoundSubsystem> {
 public:
  // Only wires the parts together; no device is opened and no thread started yet. The host keeps
  // pointers into the engine, so the engine must outlive this object. services_ is set first
  // because the SoundSystem constructor asserts on it and copies the pointer.
  explicit SoundSubsystem(Engine& engine) : services_(engine) {
    SoundHost host;
    host.clock = &engine.platform().clock();
    host.engine_lock = &engine.engine_lock();
    host.quit = &engine.run().quit;
    host.services = &services_;
    sound_ = std::make_unique<SoundSystem>(host);
    values_ = std::make_unique<SoundValues>(*sound_);
    commands_.sound = sound_.get();
    commands_.loader = &engine.loader();
  }

  std::string_view name() const override { return "sound"; }

  int OnStartup(StartupPoint point, Engine& engine) override {
    switch (point) {
      case StartupPoint::kCommands: {
        Machine& m = *engine.machine();
        InstallSoundCommands(m, commands_);
        m.variables.RegisterSystemSource(kSoundOnValue, kSoundOnValue, values_.get());
        m.variables.RegisterSystemSource(kSoundPathValue, kSoundPathValue, values_.get());
        return 0;
      }
      case StartupPoint::kSoundDevice: {
        const ConfigScript* config = engine.config();
        // A missing configuration counts as sound off. No device is opened then, not even the
        // --audio-out one.
        const bool enabled = config != nullptr && config->sound_enabled != 0;
        if (!enabled) return 0;
        const std::filesystem::path& out = engine.options().audio_out;
        if (!out.empty()) {
          // --audio-out: the mixed sound goes to that file, or the run does not start.
          std::unique_ptr<AudioDevice> device =
              CreateNullAudioDevice(engine.platform().clock(), out.string());
          AudioDevice* writer = device.get();
          if (!sound_->OpenDevice(true, std::move(device))) {
            engine.FailRun(AudioOutFailure(out, writer->write_error()));
            return -1;
          }
          audio_out_ = writer;
          return 0;
        }
        if (!sound_->OpenDevice(true, engine.platform().CreateAudioDevice())) {
          // No usable audio device: the mixer runs against a device without hardware, so the
          // game behaves the same.
          sound_->OpenDevice(true, CreateNullAudioDevice(engine.platform().clock(), ""));
        }
        return 0;
      }
      case StartupPoint::kSoundThread:
        sound_->StartThread();
        engine.set_sound_thread_state(0);
        // Shutdown stops the thread only if this point was reached.
        started_ = true;
        return 0;
      case StartupPoint::kRootSound:
        sound_->CreateKeepAlive();
        return 0;
      default:
        return 0;
    }
  }

  int OnFrame(FramePoint point, Engine& engine) override {
    if (point != FramePoint::kFrameEnd) return 0;
    SoundFocus focus;
    focus.suspended = engine.run().paused != 0;
    focus.background_running = engine.run().run_while_inactive != 0;
    // An engine without a main window counts as active, so running without one does not hold the
    // sounds.
    focus.window_active = engine.main_window() == nullptr || engine.main_window()->active();
    sound_->SetFocus(focus);
    return 0;
  }

  void OnShutdown(ShutdownPoint point, Engine& engine) override {
    if (point == ShutdownPoint::kStopThreads && started_) {
      // Joins the thread, so failed() below is read after its final value is set.
      sound_->StopThread();
      engine.set_sound_thread_state(1);
      // The sound thread's error has been shown in its message box; the run failed.
      if (sound_->failed()) engine.FailRun();
    } else if (point == ShutdownPoint::kReleaseDevices) {
      // The error is asked for after closing, so one from the close itself counts too. CloseDevice
      // keeps the device object, so audio_out_ still points to it.
      sound_->CloseDevice();
      if (audio_out_ != nullptr && audio_out_->write_error() != 0) {
        engine.FailRun(AudioOutFailure(engine.options().audio_out, audio_out_->write_error()));
      }
    }
  }

 private:
  EngineSoundServices services_;  // outlives sound_ and its thread
  std::unique_ptr<SoundSystem> sound_;
  // Refers to *sound_; declared after it, so it is destroyed first.
  std::unique_ptr<SoundValues> values_;
  SoundCommandState commands_;
  bool started_ = false;
  AudioDevice* audio_out_ = nullptr;  // not owned: the open --audio-out device of sound_
};

}  // namespace

std::unique_ptr<Subsystem> CreateSoundSubsystem(Engine& engine) {
  return std::make_unique<SoundSubsystem>(engine);
}

}  // namespace talven
