#include <spawn.h>
#include <sys/types.h>
#include <unistd.h>

#include "platform/process.h"

extern char** environ;

namespace talven {

std::filesystem::path ExecutablePath() {
  std::error_code ec;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return path;
}

bool StartDetachedProcess(const std::filesystem::path& executable,
                          const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // The new process is not waited for; when this process ends, it is re-parented.
  return posix_spawn(&pid, executable.c_str(), nullptr, nullptr, argv.data(), environ) == 0;
}

}  // namespace talven
