// Starting programs and documents the way a desktop does, and asking which program the desktop
// opens a file with. Nothing here goes through a command interpreter: a program gets its
// arguments as a vector, a document or a web address is handed as one argument to the desktop's
// opener (`xdg-open`). Every started process is reaped: waited for when asked to, else by a
// small thread that waits for its end, so none is left behind as a zombie.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace talven {

struct ShellStart {
  // The target as the script named it (CP932) and its parameters (CP932), for the headless line.
  std::string shown_path;
  std::string shown_parameters;
  // What to start: a host file (a program when it is an executable regular file, else a
  // document or folder for the opener), or a web address (`address` not empty).
  std::filesystem::path file;
  std::string address;
  // The program's arguments after its own name (UTF-8); a document ignores them.
  std::vector<std::string> arguments;
  bool wait = false;  // return only when the started process has ended
};

class Shell {
 public:
  virtual ~Shell() = default;
  // Starts `start`. False when nothing could be started.
  virtual bool Start(const ShellStart& start) = 0;
  // The full path of the program the desktop opens `file` with (its MIME type's default
  // application); empty when there is none or it cannot be told.
  virtual std::string AssociatedProgram(const std::filesystem::path& file) = 0;
};

// The host's shell: posix_spawn for programs, `xdg-open` (found on PATH) for the rest, the
// desktop's MIME database through GIO, loaded when first asked.
Shell& HostShell();

// The headless shell: starting writes "start: <path> <parameters>" (UTF-8) to `sink` and starts
// nothing; the association query is the host's.
std::unique_ptr<Shell> CreateHeadlessShell(std::function<void(std::string_view)> sink);

// Splits a Windows-style parameter text into arguments: blanks separate, double quotes group
// (and are removed), a backslash before a double quote makes it literal.
std::vector<std::string> SplitParameters(std::string_view parameters);

}  // namespace talven
