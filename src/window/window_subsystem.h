// The main window's display modes as a subsystem: windowed, maximised and full screen, the
// aspect-keeping resize, the drawing size and output offset the presenter and the mouse use (shaped
// by the engine settings of kxcfg.dat), the system-menu command 30001 and the files
// dropped on the window (system variables 14 and 15) and the last menu command (110).
//
// Threads: the mode switches and OnPollInput run on the main thread; placement() may be read
// from the thread that runs frames.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/subsystem.h"
#include "core/window_geometry.h"

namespace talven {

class WindowSubsystem : public SubsystemOf<WindowSubsystem> {
 public:
  static constexpr std::string_view kName = "window";
  static constexpr int32_t kResetSizeCommand = 30001;

  // Full screen on or off: 1 when the mode changed, 0 when it already was so, -1 when the
  // display refused (the window stays windowed; a message box or report said why).
  virtual int SetFullScreen(bool on) = 0;
  virtual bool full_screen() const = 0;
  // Where the game image lies in the main window now.
  virtual MainWindowPlacement placement() const = 0;
  // The client area, fit and state that placement belongs to (read with it, from any thread).
  virtual MainWindowDisplay display() const = 0;
  // A menu command of the main window (30001 from the backend's key binding).
  virtual void RecordMenuCommand(int32_t command) = 0;
  // Files dropped on the main window, as Shift-JIS full paths; replaces the previous list.
  virtual void SetDroppedFiles(std::vector<std::string> files) = 0;
  virtual const std::vector<std::string>& dropped_files() const = 0;
};

std::unique_ptr<Subsystem> CreateWindowSubsystem(Engine& engine);

}  // namespace talven
