// The single-instance guard of the engine core. On Linux the two named mutexes become advisory
// locks (flock) on files in the user's runtime folder: the start-up lock "talven1" and the instance
// lock named after the game folder, so one installed player serves many games.
//
// A lock is held while its NamedLock object lives; the kernel drops it when the process ends, so
// a crashed player never blocks the next start. Locks are per open file: a second acquisition of
// the same name is refused even inside the same process.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace talven {

class NamedLock {
 public:
  ~NamedLock();
  NamedLock(const NamedLock&) = delete;
  NamedLock& operator=(const NamedLock&) = delete;

  const std::string& name() const { return name_; }
  const std::filesystem::path& file() const { return file_; }

 private:
  friend class NamedLocks;
  NamedLock(std::string name, std::filesystem::path file, int fd);
  std::string name_;
  std::filesystem::path file_;
  int fd_ = -1;
};

enum class LockResult : uint8_t {
  kAcquired,
  kHeldElsewhere,  // the lock is already held: the name "already exists"
  kFailed,         // the lock file could not be created or opened ("creation fails")
};

class NamedLocks {
 public:
  // `folder` holds the lock files; empty means UserRuntimeFolder().
  explicit NamedLocks(std::filesystem::path folder = {});

  // Tries to take the lock `name` without waiting. On kAcquired `*lock` holds it.
  LockResult TryAcquire(std::string_view name, std::unique_ptr<NamedLock>* lock) const;

  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
};

// $XDG_RUNTIME_DIR when set and usable, else /tmp/talven-<uid> (created with mode 0700).
std::filesystem::path UserRuntimeFolder();

// The instance name for a game folder given as Shift-JIS text: ASCII letters lowered, every "\"
// and "/" turned into ":", the second byte of a Shift-JIS double-byte character left unchanged.
// A trailing separator is dropped first, so "/games/a" and "/games/a/" name the same instance.
std::string InstanceNameForFolder(std::string_view folder_path);

// A safe file name for a lock name: names of letters, digits, '.', '_' and '-' up to 100
// characters are kept ("talven1" -> "talven1.lock"); any other name becomes
// "i-<16 hex digits of its FNV-1a 64-bit hash>-<its tail, unsafe bytes as '_'>.lock".
std::string LockFileName(std::string_view lock_name);

}  // namespace talven
