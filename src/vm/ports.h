// The ports of the script machine: what its commands and its scheduler need from the subsystems
// above it. Each port is a small interface declared here and implemented by the subsystem that
// owns the work; the machine keeps them in `Machine::ports`.
//
//   port            implemented by              used by
//   MessagePort     text (the message engine)   text end, print value, the text-wait service
//   ImageHeaderPort graphics (layer commands)   file header query
//   MemoryFilesPort save                        clear memory files
//   PointerPort     input                       the debug-mode corner escape
//   HostPort        engine core                 frame rate, the corner escape's desktop and box
//
// Every port has a null implementation beside it, for tests that run one subsystem alone. A real
// run never falls back to them: the engine core checks after the command sets are installed that
// each port is set (MissingPort) and fails start-up naming the one that is not.
#pragma once

#include <cstdint>
#include <string_view>

namespace talven {

class Machine;

// The current message of the text subsystem.
struct MessagePort {
  virtual ~MessagePort() = default;
  // Text end, after the two words of its first argument record were stored in the current
  // process: appends the closing control codes to the current message. The command then sets
  // the process's text-wait flag.
  virtual void EndMessage(Machine& m) = 0;
  // Print value: appends the value's characters to the current message, with its limits.
  // 0, or -1 after a report.
  virtual int PrintValue(Machine& m, std::string_view characters) = 0;
  // The scheduler calls this for the current process while its text-wait flag is set; the
  // message engine clears the flag once the message is done.
  virtual void ServeTextWait(Machine& m) = 0;
};

// The header counts of the image pack the layer frame command loaded last.
struct ImageHeaderPort {
  virtual ~ImageHeaderPort() = default;
  // One of the four counts, selector 0-3.
  virtual int64_t HeaderCount(int selector) = 0;
};

// The save subsystem's memory blocks.
struct MemoryFilesPort {
  virtual ~MemoryFilesPort() = default;
  // Empties every memory block.
  virtual void ClearMemoryFiles() = 0;
};

// The mouse as the input subsystem last saw it.
struct PointerPort {
  virtual ~PointerPort() = default;
  // The cursor in desktop coordinates; false while it is unknown.
  virtual bool DesktopMousePosition(int32_t* x, int32_t* y) = 0;
};

// What the engine core does for the machine.
struct HostPort {
  virtual ~HostPort() = default;
  // The frame-rate command changed the target rate: publish the counts of the running second,
  // clear both counters and start the counting second now.
  virtual void RestartFrameCount() = 0;
  // The desktop size in pixels.
  virtual void DesktopSize(int32_t* width, int32_t* height) = 0;
  // A Yes/No box with an information icon (CP932 texts); true for Yes.
  virtual bool AskYesNo(std::string_view caption, std::string_view text) = 0;
};

// The machine's ports. Not owned; each must outlive the machine's use of it.
struct MachinePorts {
  MessagePort* message = nullptr;
  ImageHeaderPort* image_headers = nullptr;
  MemoryFilesPort* memory_files = nullptr;
  PointerPort* pointer = nullptr;
  HostPort* host = nullptr;
};

// The name of the first port left unset (with the subsystem expected to provide it), or an empty
// view when every port is set.
std::string_view MissingPort(const MachinePorts& ports);

// --- Null implementations (tests of one subsystem) ---

// No message: nothing is appended, and a text wait ends at once.
struct NullMessagePort final : MessagePort {
  void EndMessage(Machine& /*m*/) override {}
  int PrintValue(Machine& /*m*/, std::string_view /*characters*/) override { return 0; }
  void ServeTextWait(Machine& m) override;
};

// No pack loaded: every count is 0.
struct NullImageHeaderPort final : ImageHeaderPort {
  int64_t HeaderCount(int /*selector*/) override { return 0; }
};

struct NullMemoryFilesPort final : MemoryFilesPort {
  void ClearMemoryFiles() override {}
};

// The cursor is never known.
struct NullPointerPort final : PointerPort {
  bool DesktopMousePosition(int32_t* /*x*/, int32_t* /*y*/) override { return false; }
};

// No frame counters, an empty desktop, and every question answered No.
struct NullHostPort final : HostPort {
  void RestartFrameCount() override {}
  void DesktopSize(int32_t* width, int32_t* height) override {
    *width = 0;
    *height = 0;
  }
  bool AskYesNo(std::string_view /*caption*/, std::string_view /*text*/) override { return false; }
};

// Every port set to its shared null implementation.
MachinePorts NullMachinePorts();

}  // namespace talven
