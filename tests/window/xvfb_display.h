// A private X server (Xvfb) for window tests: started on a free display number, DISPLAY set for
// the test process, stopped when the object goes. `available()` is false (with `why`) when
// Xvfb is not installed or did not start; tests then skip with that message.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace talven::test {

class XvfbDisplay {
 public:
  explicit XvfbDisplay(const char* screen = "1920x1080x24") {
    const std::string xvfb = Find("Xvfb");
    if (xvfb.empty()) {
      why_ = "Xvfb is not installed (scripts/install-deps.sh installs it)";
      return;
    }
    for (int attempt = 0; attempt < 20 && pid_ <= 0; ++attempt) {
      const int number = 200 + (::getpid() * 7 + attempt * 13) % 700;
      const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
      if (std::filesystem::exists(socket)) continue;
      display_ = ":" + std::to_string(number);
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::execl(xvfb.c_str(), "Xvfb", display_.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
                static_cast<char*>(nullptr));
        ::_exit(127);
      }
      for (int i = 0; i < 100 && pid > 0; ++i) {
        if (std::filesystem::exists(socket)) {
          pid_ = pid;
          break;
        }
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) break;  // it failed (display taken?)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if (pid_ <= 0 && pid > 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
      }
    }
    if (pid_ <= 0) {
      why_ = "Xvfb did not start";
      return;
    }
    ::setenv("DISPLAY", display_.c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
  }
  ~XvfbDisplay() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;

  bool available() const { return pid_ > 0; }
  const std::string& why() const { return why_; }
  const std::string& display() const { return display_; }

 private:
  static std::string Find(const char* program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
      size_t end = dirs.find(':', start);
      if (end == std::string::npos) end = dirs.size();
      const std::filesystem::path candidate =
          std::filesystem::path(dirs.substr(start, end - start)) / program;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
      start = end + 1;
    }
    return {};
  }
  pid_t pid_ = -1;
  std::string display_;
  std::string why_;
};

}  // namespace talven::test
