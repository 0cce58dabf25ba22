// The host's shell: programs through posix_spawn, documents and web addresses through
// `xdg-open`, never a command interpreter; the MIME database's default application through GIO,
// loaded with dlopen the first time it is asked for, so a run that never asks maps none of it.
#include <dlfcn.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <thread>

#include "platform/shell.h"

extern char** environ;

namespace talven {
namespace {

// Waits for `pid`; retried when a signal interrupts the wait.
void Reap(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// Spawns `argv[0]` (searched on PATH when `search_path`) with `argv`; reaps it.
bool Spawn(const std::vector<std::string>& args, bool search_path, bool wait) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = search_path ? posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ)
                             : posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return false;
  if (wait) {
    Reap(pid);
  } else {
    // Reaped when it ends, whenever that is; the thread holds nothing of the engine.
    std::thread([pid] { Reap(pid); }).detach();
  }
  return true;
}

bool IsProgram(const std::filesystem::path& file) {
  struct stat facts {};
  if (stat(file.c_str(), &facts) != 0 || !S_ISREG(facts.st_mode)) return false;
  return access(file.c_str(), X_OK) == 0;
}

// The few GIO and GLib functions the association query needs, with their C signatures.
struct Gio {
  using ContentTypeGuess = char* (*)(const char*, const unsigned char*, size_t, int*);
  using DefaultForType = void* (*)(const char*, int);
  using GetExecutable = const char* (*)(void*);
  using FindProgram = char* (*)(const char*);
  using Free = void (*)(void*);
  using Unref = void (*)(void*);
  ContentTypeGuess content_type_guess = nullptr;
  DefaultForType default_for_type = nullptr;
  GetExecutable get_executable = nullptr;
  FindProgram find_program = nullptr;
  Free free = nullptr;
  Unref unref = nullptr;
  bool loaded = false;
};

const Gio& LoadGio() {
  static Gio gio;
  static std::once_flag once;
  std::call_once(once, [] {
    void* lib = dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) return;
    gio.content_type_guess =
        reinterpret_cast<Gio::ContentTypeGuess>(dlsym(lib, "g_content_type_guess"));
    gio.default_for_type =
        reinterpret_cast<Gio::DefaultForType>(dlsym(lib, "g_app_info_get_default_for_type"));
    gio.get_executable =
        reinterpret_cast<Gio::GetExecutable>(dlsym(lib, "g_app_info_get_executable"));
    gio.find_program = reinterpret_cast<Gio::FindProgram>(dlsym(lib, "g_find_program_in_path"));
    gio.free = reinterpret_cast<Gio::Free>(dlsym(lib, "g_free"));
    gio.unref = reinterpret_cast<Gio::Unref>(dlsym(lib, "g_object_unref"));
    gio.loaded = gio.content_type_guess && gio.default_for_type && gio.get_executable &&
                 gio.find_program && gio.free && gio.unref;
  });
  return gio;
}

class HostShellImpl final : public Shell {
 public:
  bool Start(const ShellStart& start) override {
    if (!start.address.empty()) return Spawn({"xdg-open", start.address}, true, start.wait);
    if (IsProgram(start.file)) {
      std::vector<std::string> args{start.file.string()};
      args.insert(args.end(), start.arguments.begin(), start.arguments.end());
      return Spawn(args, false, start.wait);
    }
    return Spawn({"xdg-open", start.file.string()}, true, start.wait);
  }

  std::string AssociatedProgram(const std::filesystem::path& file) override {
    const Gio& gio = LoadGio();
    if (!gio.loaded) return {};
    std::lock_guard<std::mutex> lock(mutex_);
    char* type = gio.content_type_guess(file.c_str(), nullptr, 0, nullptr);
    if (type == nullptr) return {};
    void* app = gio.default_for_type(type, 0);
    gio.free(type);
    if (app == nullptr) return {};
    std::string program;
    if (const char* executable = gio.get_executable(app); executable != nullptr) {
      if (char* full = gio.find_program(executable); full != nullptr) {
        program = full;
        gio.free(full);
      }
    }
    gio.unref(app);
    return program;
  }

 private:
  std::mutex mutex_;
};

}  // namespace

Shell& HostShell() {
  static HostShellImpl shell;
  return shell;
}

}  // namespace talven
