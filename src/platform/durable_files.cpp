#include "platform/durable_files.h"

#include <system_error>

#include "platform/file_io.h"

namespace talven {

namespace {

constexpr std::string_view kTemporaryMark = ".talven~";
constexpr size_t kTemporaryUniqueChars = 6;  // what the host puts in place of "XXXXXX"

// A lock of a folder, held while it lives (none when the seam has no folder locks).
class FolderLock {
 public:
  FolderLock(DurableFiles& files, const std::filesystem::path& folder, bool exclusive)
      : files_(files) {
    if (files.LockFolder(folder, exclusive, &handle_) != 0) handle_ = -1;
  }
  ~FolderLock() {
    if (handle_ >= 0) files_.UnlockFolder(handle_);
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  bool held() const { return handle_ >= 0; }

 private:
  DurableFiles& files_;
  int handle_ = -1;
};

bool IsLetterOrDigit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

bool IsDurableTemporaryName(std::string_view name) {
  // "." + a target name of at least one byte + the mark + the unique characters.
  if (name.size() < 2 + kTemporaryMark.size() + kTemporaryUniqueChars || name[0] != '.') {
    return false;
  }
  const std::string_view unique = name.substr(name.size() - kTemporaryUniqueChars);
  const std::string_view mark = name.substr(
      name.size() - kTemporaryUniqueChars - kTemporaryMark.size(), kTemporaryMark.size());
  if (mark != kTemporaryMark) return false;
  for (const char c : unique) {
    if (!IsLetterOrDigit(c)) return false;
  }
  return true;
}

void RemoveStaleTemporaries(DurableFiles& files, const std::filesystem::path& folder) {
  const FolderLock lock(files, folder, true);
  if (!lock.held()) return;  // a write is under way here (or locks are missing): leave it all
  std::vector<std::string> names;
  if (files.ListFolder(folder, &names) != 0) return;
  for (const std::string& name : names) {
    if (IsDurableTemporaryName(name)) files.Remove(folder / name);
  }
}

int ReplaceFileDurably(DurableFiles& files, const std::filesystem::path& target,
                       std::span<const uint8_t> bytes) {
  const std::filesystem::path folder =
      target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  // Held until the temporary is renamed or removed, so no clean-up takes it for a left-over.
  const FolderLock lock(files, folder, false);
  int handle = -1;
  std::filesystem::path temporary;
  int rc = files.CreateTemporary(
      folder, "." + target.filename().string() + std::string(kTemporaryMark), &handle, &temporary);
  if (rc != 0) return rc;
  rc = files.Write(handle, bytes);
  if (rc == 0) rc = files.Sync(handle);
  const int close_rc = files.Close(handle);
  if (rc == 0) rc = close_rc;
  if (rc == 0) rc = files.Rename(temporary, target);
  if (rc != 0) {
    files.Remove(temporary);
    return rc;
  }
  // The new file is in place; flushing the folder makes the rename itself durable.
  return files.SyncFolder(folder);
}

bool WriteFileReplacing(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                        std::string* error) {
  const int rc = ReplaceFileDurably(HostDurableFiles(), path, bytes);
  if (rc != 0 && error != nullptr) {
    *error = "cannot replace " + path.string() + ": " + std::generic_category().message(rc);
  }
  return rc == 0;
}

}  // namespace talven
