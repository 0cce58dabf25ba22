// Loads the SDL backend module that lies beside the running program and makes the platform
// through its entry. The module stays loaded until the process ends: the platform's code lives
// in it.
#include <dlfcn.h>

#include <filesystem>
#include <mutex>
#include <string>

#include "platform/platform.h"
#include "platform/process.h"

namespace talven {
namespace {

using CreateEntry = Platform* (*)(const PlatformOptions*, std::string*);

constexpr const char* kEntryName = "talven_sdl_create_platform";

struct LoadedModule {
  CreateEntry create = nullptr;
  std::string error;
};

LoadedModule LoadModule() {
  LoadedModule loaded;
  const std::filesystem::path program = ExecutablePath();
  if (program.empty()) {
    loaded.error = "cannot find the program's folder";
    return loaded;
  }
  const std::filesystem::path module = program.parent_path() / kSdlModuleFileName;
  // Every symbol is bound now, so a module that does not fit this program fails here, in one
  // clear message, and not at some later call.
  void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* error = dlerror();
    loaded.error = error != nullptr ? error : ("cannot load " + module.string());
    return loaded;
  }
  loaded.create = reinterpret_cast<CreateEntry>(dlsym(handle, kEntryName));
  if (loaded.create == nullptr) loaded.error = module.string() + " has no " + kEntryName;
  return loaded;
}

}  // namespace

std::unique_ptr<Platform> LoadSdlPlatform(const PlatformOptions& options, std::string* why) {
  static std::once_flag once;
  static LoadedModule loaded;
  std::call_once(once, [] { loaded = LoadModule(); });
  if (loaded.create == nullptr) {
    if (why != nullptr) *why = loaded.error;
    return nullptr;
  }
  return std::unique_ptr<Platform>(loaded.create(&options, why));
}

}  // namespace talven
