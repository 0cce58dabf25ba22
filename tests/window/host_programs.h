// The host programs the window tests drive (xclip, xdotool, xwininfo): whether one is installed,
// and what a command line prints.
#pragma once

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace talven::test {

inline bool Installed(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs `command` through the shell and returns its standard output.
inline std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  std::array<char, 256> buffer{};
  size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
  pclose(pipe);
  return out;
}

}  // namespace talven::test
