// The host's DurableFiles on POSIX system calls.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/durable_files.h"

namespace talven {
namespace {

class PosixDurableFiles final : public DurableFiles {
 public:
  int ReadWhole(const std::filesystem::path& path, std::vector<uint8_t>* bytes) override {
    // O_NONBLOCK keeps the open of a FIFO without a writer from hanging before the type check can
    // reject it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      // When fstat itself failed, `st` is still zeroed, so the result is EINVAL.
      const int rc = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
      ::close(fd);
      return rc;
    }
    // Cleared only once the file is known to be regular; the failures above leave the caller's
    // bytes alone.
    bytes->clear();
    bytes->resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < bytes->size()) {
      const ssize_t n = ::read(fd, bytes->data() + done, bytes->size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    // The size came from fstat, and the file may have shrunk since: 100 bytes announced and 60
    // read leaves 60.
    bytes->resize(done);
    ::close(fd);
    return 0;
  }

  int MakeFolder(const std::filesystem::path& folder) override {
    // A name that already exists counts as success, so repeating the call does no harm. mkdir
    // makes one level only, so the parent must exist.
    if (::mkdir(folder.c_str(), 0777) == 0 || errno == EEXIST) return 0;
    return errno;
  }

  int CreateTemporary(const std::filesystem::path& folder, const std::string& stem, int* handle,
                      std::filesystem::path* path) override {
    // mkstemp overwrites the six X's in place, so the string must be writable and afterwards holds
    // the real path.
    std::string name = (folder / (stem + "XXXXXX")).string();
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return errno;
    // mkstemp makes the file private; the replaced file is an ordinary data file.
    ::fchmod(fd, 0644);
    *handle = fd;
    *path = name;
    return 0;
  }

  int Write(int handle, std::span<const uint8_t> bytes) override {
    size_t done = 0;
    while (done < bytes.size()) {
      // A write may take only part of the bytes: after 60 of 100, the next round starts at byte
      // 60.
      const ssize_t n = ::write(handle, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno;
      // A zero return sets no errno and would repeat forever, so it is reported as a full disk.
      if (n == 0) return ENOSPC;
      done += static_cast<size_t>(n);
    }
    return 0;
  }

  int Sync(int handle) override { return ::fsync(handle) == 0 ? 0 : errno; }
  int Close(int handle) override { return ::close(handle) == 0 ? 0 : errno; }

  int Rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  }

  // A new or renamed file is an entry of its folder, and syncing the file does not cover that
  // entry. After Rename, the folder needs its own fsync for the new name to survive a power loss.
  int SyncFolder(const std::filesystem::path& folder) override {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int rc = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return rc;
  }

  void Remove(const std::filesystem::path& path) override { ::unlink(path.c_str()); }

  // An advisory lock of the folder's own open description: it conflicts with every other opening
  // (another thread's or process's) and dies with the process that holds it.
  int LockFolder(const std::filesystem::path& folder, bool exclusive, int* handle) override {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    int rc = 0;
    // An exclusive request never waits and returns EWOULDBLOCK while anyone else holds the lock. A
    // shared one blocks until the exclusive holder lets go, and starts again when a signal
    // interrupts it.
    while (::flock(fd, exclusive ? LOCK_EX | LOCK_NB : LOCK_SH) != 0) {
      if (errno == EINTR) continue;
      rc = errno;
      break;
    }
    if (rc != 0) {
      ::close(fd);
      return rc;
    }
    *handle = fd;
    return 0;
  }

  // Closing the descriptor LockFolder handed out is what gives up the lock, so the handle must not
  // be used or closed again.
  void UnlockFolder(int handle) override { ::close(handle); }

  int ListFolder(const std::filesystem::path& folder, std::vector<std::string>* names) override {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return errno;
    names->clear();
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view name = entry->d_name;
      // `name` points into the entry, which the next readdir may overwrite; emplace_back makes the
      // lasting copy.
      if (name != "." && name != "..") names->emplace_back(name);
    }
    ::closedir(dir);
    return 0;
  }
};

}  // namespace

DurableFiles& HostDurableFiles() {
  static PosixDurableFiles files;
  return files;
}

}  // namespace talven
