// Host path mapping: game names use "\" (or "/"), are Shift-JIS and
// case-insensitive. Each component is matched against the host folder's entries without regard to
// ASCII case, accepting host names stored either as the CP932 bytes or as their UTF-8 form.
// Everything stays inside the root folder: an absolute name, a drive letter or a ".." that would
// leave the root is refused (treated as not found).
//
// A directory cache keeps every listed folder's entries: a warm lookup costs a few hash probes.
// A miss in a cached folder stats it and lists it again when it changed since it was listed (or
// when the listing was taken so soon after its last change that the time stamps cannot tell).
// Thread-safe: the loader is used from the script and sound threads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace talven {

// Splits a game name into components: "\" and "/" separate (Shift-JIS aware), empty and "."
// components are dropped, ".." removes the previous one. Returns false for a name that is
// refused: empty, absolute ("\x", "/x"), with a drive letter or any ":" , with a zero byte, or
// whose ".." would leave the root.
bool SplitGameName(std::string_view name, std::vector<std::string>* components);

class HostFolder {
 public:
  HostFolder();
  explicit HostFolder(std::filesystem::path root);
  ~HostFolder();
  HostFolder(const HostFolder&) = delete;
  HostFolder& operator=(const HostFolder&) = delete;

  // Changes the root and forgets the directory cache.
  void SetRoot(std::filesystem::path root);
  std::filesystem::path root() const;

  enum class Want : uint8_t { kFile, kDirectory, kAny };
  // Resolves `game_name` to an existing host path under the root. False when refused or absent.
  bool Resolve(std::string_view game_name, std::filesystem::path* host_path,
               Want want = Want::kFile);
  // Resolves the name of a file that may not exist yet: every folder must exist (matched without
  // regard to case); the last component maps to an existing entry when there is one, else it is
  // used as given (converted to UTF-8). For writers (save files, exported images).
  bool ResolveForWrite(std::string_view game_name, std::filesystem::path* host_path);

  // Forgets every cached listing (e.g. after the engine itself created or deleted files).
  void Invalidate();

  // Statistics for tests and benchmarks: how many times a folder was listed.
  uint64_t listings() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace talven
