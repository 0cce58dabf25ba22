// The seam through which a subsystem (graphics, text, sound, save, system commands, input)
// attaches to the engine: it installs its commands and system values, takes part in named
// start-up steps, runs at fixed points of every frame and releases what it holds at shutdown.
//
// A subsystem is made by a factory that the program lists (src/app/subsystem_list.cpp); the
// engine calls the hooks of every subsystem in list order (shutdown hooks in reverse order).
// Every hook runs on the thread that runs frames (the main thread, or the frame thread in
// frame-thread mode), except OnPollInput, which runs on the main thread, and the start-up and
// shutdown hooks, which run on the main thread before the frame thread starts or after it ended.
#pragma once

#include <memory>
#include <string_view>

#include "base/pixel_view.h"

namespace talven {

class Engine;

// Where a subsystem joins start-up. Each point runs right after the core's own part of the step
// it names; a non-zero result fails start-up (the subsystem reported or showed why).
enum class StartupPoint : uint8_t {
  kFixedTables,    // settings read, save folder set: build fixed lookup tables
  kCommands,       // the script machine exists: install command handlers and system values
  kScreenBuffer,   // the configuration script is loaded: screen size known, allocate screens
  kMainWindow,     // the main window exists
  kObjectTrees,    // object trees; install the worker job here
  kSoundDevice,    // sound output and joysticks
  kScriptsLoaded,  // the compiled scripts are loaded and SYSTEM is started
  kWorkers,        // the worker threads run
  kSoundThread,    // start the sound thread
  kRootSound,      // the root sound object and its start-up messages
  kGpuDevice,      // the GPU presenter (falls back to CPU drawing itself)
};

// Fixed points of `run frame`, in the order they run.
enum class FramePoint : uint8_t {
  kInputUpdate,   // before the script passes: key and button edges, mouse, joystick
  kCompose,       // compose the windows (skipped while skip-drawing is set)
  kPresent,       // present the windows (same condition)
  kAfterPresent,  // after presenting: clear per-frame change marks
  kFrameEnd,      // every frame, after the pop-up menu step
};

// Shutdown steps a subsystem takes part in, in the order they run.
enum class ShutdownPoint : uint8_t {
  kStopThreads,      // stop threads the subsystem owns (the sound thread), before the workers
  kReleaseDevices,   // release GPU, movie and sound devices (after the workers stopped)
  kDestroyMenus,     // destroy menus
  kLeaveFullScreen,  // leave full screen
  kRestore,          // cursor, timer period and drawing objects
};

// A per-type tag: the address of a variable every subsystem type has exactly once, so the engine
// finds a subsystem by its type and checks the cast without RTTI.
using SubsystemTag = const void*;
template <class T>
inline constexpr char kSubsystemTag = 0;

class Subsystem {
 public:
  virtual ~Subsystem() = default;
  // A label for messages.
  virtual std::string_view name() const = 0;
  SubsystemTag tag() const { return tag_; }

  virtual int OnStartup(StartupPoint /*point*/, Engine& /*engine*/) { return 0; }
  // 0 go on; non-zero ends the frame with 1 (the engine ends).
  virtual int OnFrame(FramePoint /*point*/, Engine& /*engine*/) { return 0; }
  virtual void OnShutdown(ShutdownPoint /*point*/, Engine& /*engine*/) {}
  // Main thread, every loop iteration while not quitting: poll the keyboard and mouse.
  virtual void OnPollInput(Engine& /*engine*/) {}
  // The composed screen of window `window` (0-3), what --screenshot writes for window 0; an
  // empty view when this subsystem keeps no screens.
  virtual PixelView Screen(int /*window*/) const { return {}; }

 protected:
  explicit Subsystem(SubsystemTag tag) : tag_(tag) {}

 private:
  SubsystemTag tag_ = nullptr;
};

// The base of every subsystem type T (`class GraphicsSubsystem final : public
// SubsystemOf<GraphicsSubsystem>`): it gives T its tag, which Engine::FindSubsystem<T>() looks for.
// Only T itself can construct it, so an object carrying T's tag is a T.
template <class T>
class SubsystemOf : public Subsystem {
 private:
  SubsystemOf() : Subsystem(&kSubsystemTag<T>) {}
  friend T;
};

using SubsystemFactory = std::unique_ptr<Subsystem> (*)(Engine& engine);

}  // namespace talven
