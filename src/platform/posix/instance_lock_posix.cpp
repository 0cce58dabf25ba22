/*
 * Turns lock names into files and holds them with flock. A game folder becomes a name through
 * InstanceNameForFolder, TryAcquire maps that name to a file through LockFileName, and the open
 * descriptor moves into a NamedLock whose destructor gives the lock up. The file's existence means
 * nothing; only the flock on it counts.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/sjis.h"
#include "platform/instance_lock.h"

namespace talven {

NamedLock::NamedLock(std::string name, std::filesystem::path file, int fd)
    : name_(std::move(name)), file_(std::move(file)), fd_(fd) {}

NamedLock::~NamedLock() {
  if (fd_ >= 0) {
    // The file stays on disk: deleting it could let two processes each lock a different file under
    // the same name.
    flock(fd_, LOCK_UN);
    close(fd_);
  }
}

NamedLocks::NamedLocks(std::filesystem::path folder) : folder_(std::move(folder)) {
  if (folder_.empty()) folder_ = UserRuntimeFolder();
}

LockResult NamedLocks::TryAcquire(std::string_view name, std::unique_ptr<NamedLock>* lock) const {
  std::error_code ec;
  // The error is dropped because a folder that could not be made shows up as a failed open below.
  std::filesystem::create_directories(folder_, ec);
  std::filesystem::path file = folder_ / LockFileName(name);
  int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return LockResult::kFailed;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved before close, which may change errno.
    int err = errno;
    close(fd);
    return err == EWOULDBLOCK ? LockResult::kHeldElsewhere : LockResult::kFailed;
  }
  lock->reset(new NamedLock(std::string(name), std::move(file), fd));
  return LockResult::kAcquired;
}

std::filesystem::path UserRuntimeFolder() {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg != nullptr && xdg[0] == '/') {
    struct stat st {};
    if (stat(xdg, &st) == 0 && S_ISDIR(st.st_mode) && access(xdg, W_OK) == 0) return xdg;
  }
  std::filesystem::path folder =
      std::filesystem::path("/tmp") / ("talven-" + std::to_string(getuid()));
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return "/tmp";
  return folder;
}

std::string InstanceNameForFolder(std::string_view folder_path) {
  // Drop trailing separators (single-byte characters only, never a trail byte).
  size_t keep = 0;
  for (size_t pos = 0; pos < folder_path.size();) {
    // Walks by character because the second byte of a double-byte character can equal a backslash:
    // 0x83 0x5C is one character, not a separator.
    size_t len = SjisCharLength(folder_path, pos);
    bool separator = len == 1 && (folder_path[pos] == '/' || folder_path[pos] == '\\');
    pos += len;
    // `keep` ends after the last character that is no separator: "/games/a/" keeps 8 of 9 bytes
    // and becomes ":games:a". The pos == 1 case keeps a lone "/" from becoming an empty name.
    if (!separator || pos == 1) keep = pos;
  }
  std::string name(folder_path.substr(0, keep));
  SjisLowerAscii(name);
  SjisReplaceByte(name, '\\', ':');
  SjisReplaceByte(name, '/', ':');
  return name;
}

std::string LockFileName(std::string_view lock_name) {
  auto safe = [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
  };
  bool all_safe = !lock_name.empty() && lock_name.size() <= 100 && lock_name[0] != '.';
  for (char c : lock_name) all_safe = all_safe && safe(static_cast<unsigned char>(c));
  if (all_safe) return std::string(lock_name) + ".lock";

  // The hash covers the whole name, so long names that share their last 60 bytes still get
  // different files. The tail only helps a reader: ":games:a" ends in "-_games_a.lock".
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (char c : lock_name) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  static const char kHex[] = "0123456789abcdef";
  std::string out = "i-";
  // Highest four bits first, leading zeros included, so there are 16 digits for any hash.
  for (int shift = 60; shift >= 0; shift -= 4) out.push_back(kHex[(hash >> shift) & 15]);
  out.push_back('-');
  std::string_view tail =
      lock_name.size() > 60 ? lock_name.substr(lock_name.size() - 60) : lock_name;
  for (char c : tail) out.push_back(safe(static_cast<unsigned char>(c)) ? c : '_');
  return out + ".lock";
}

}  // namespace talven
