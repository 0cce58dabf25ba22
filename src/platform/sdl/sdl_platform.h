// The SDL backend as a whole: the desktop, monitors and display modes, the event pump, and the
// windows, input devices, dialogs and audio device it hands out (each in a file of its own).
//
// Threads: SDL's video and event calls run on the main thread only (the thread that made the
// backend); the event queue is safe from any thread.
#pragma once

#include <SDL2/SDL.h>

#include <memory>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/sdl/sdl_clipboard.h"
#include "platform/sdl/sdl_dialogs.h"
#include "platform/sdl/sdl_input.h"

namespace talven::sdl {

class SdlWindow;

class SdlPlatform final : public Platform {
 public:
  // SDL's video and event subsystems are initialised (CreateSdlPlatform); SDL_Quit on destruction.
  explicit SdlPlatform(const PlatformOptions& options);
  ~SdlPlatform() override;

  std::string_view backend_name() const override { return "sdl"; }
  Clock& clock() override { return *clock_; }
  // The sound card through SDL; the virtual clock keeps the device without hardware, whose
  // output follows the virtual timeline.
  std::unique_ptr<AudioDevice> CreateAudioDevice() override;
  Dialogs& dialogs() override { return dialogs_; }
  Clipboard& clipboard() override { return clipboard_; }
  DesktopInfo desktop() const override;
  std::unique_ptr<Window> CreateWindow(const WindowRequest& layout) override;
  std::unique_ptr<GpuPresenter> CreateGpuPresenter(Window& window) override;
  bool PollEvent(PlatformEvent* event) override;
  void PostQuit(int32_t exit_code) override;
  void PollInput() override { Pump(); }
  InputDevices& input() override { return input_; }
  std::vector<MonitorRect> Monitors() const override;
  std::vector<DisplayMode> DisplayModes(int32_t monitor) const override;

  // For the windows.
  EventQueue& events() { return events_; }
  bool IsMainWindow(uint32_t id) const { return id == main_id_; }
  std::thread::id main_thread() const { return main_thread_; }
  // A window being destroyed leaves the list (and stops being the input's and dialogs' parent).
  void Forget(SdlWindow* window);

 private:
  // Main thread: SDL's events into ours and the input state; screens handed over are shown.
  void Pump();
  SdlWindow* Find(uint32_t sdl_id);

  std::unique_ptr<Clock> clock_;
  SdlDialogs dialogs_;
  SdlClipboard clipboard_;
  SdlInput input_;
  EventQueue events_;
  std::vector<SdlWindow*> windows_;  // not owned; the engine owns its windows
  uint32_t main_id_ = 0;
  std::thread::id main_thread_ = std::this_thread::get_id();
};

}  // namespace talven::sdl
