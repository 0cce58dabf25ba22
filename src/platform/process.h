// The running program itself: its path, and starting it again (the restart the end-program
// command can ask for).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace talven {

// The full path of the running executable (/proc/self/exe); empty when unknown.
std::filesystem::path ExecutablePath();

// Starts `executable` as a new, independent process with `args` (args[0] is the program name it
// sees) and does not wait for it. Returns true when the process was started.
bool StartDetachedProcess(const std::filesystem::path& executable,
                          const std::vector<std::string>& args);

}  // namespace talven
