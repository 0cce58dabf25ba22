// Host files through POSIX system calls.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>

#include "platform/file_io.h"

namespace talven {

namespace {

// Type and size are read from the open descriptor, not the path, so they describe the file that
// will be read even if the path is replaced meanwhile. On failure the result is -1 and
// `size_bytes` is untouched.
int OpenRegularForRead(const std::filesystem::path& path, uint64_t* size_bytes) {
  // Non-blocking, so that opening a FIFO without a writer returns at once; a regular file's
  // reads never block, and the flag is cleared again for them.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  *size_bytes = static_cast<uint64_t>(st.st_size);
  return fd;
}

// Reads up to `count` bytes at `offset`, retrying interrupted and partial reads.
size_t ReadFully(int fd, uint64_t offset, uint8_t* out, size_t count) {
  size_t done = 0;
  while (done < count) {
    // pread takes its own offset and leaves the descriptor's position alone, so reads through one
    // handle do not disturb each other.
    const ssize_t n = ::pread(fd, out + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}
}  // namespace

bool ExaminePath(const std::filesystem::path& path, PathFacts* facts) {
  *facts = PathFacts{};
  struct stat st;
  // stat follows links, so a dangling link reports false, with the facts already reset.
  if (::stat(path.c_str(), &st) != 0) return false;
  facts->exists = true;
  facts->is_regular = S_ISREG(st.st_mode);
  facts->is_directory = S_ISDIR(st.st_mode);
  facts->size_bytes = static_cast<uint64_t>(st.st_size);
  // Widened before the multiplication so that it is done in 64 bits; 2 s and 5 ns give 2000000005.
  facts->modified_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  return true;
}

WholeFileResult ReadWholeFile(const std::filesystem::path& path, uint64_t max_bytes,
                              std::vector<uint8_t>* out) {
  out->clear();
  ReadOnlyFile file(path);
  if (!file.is_open()) return WholeFileResult::kOpenFailed;
  // Checked before the allocation, so `max_bytes` also bounds the memory used; a file of exactly
  // that size is accepted.
  if (file.size_bytes() > max_bytes) return WholeFileResult::kTooLarge;
  try {
    out->resize(static_cast<size_t>(file.size_bytes()));
  } catch (const std::bad_alloc&) {
    return WholeFileResult::kNoMemory;
  }
  // The size was fixed at opening: later growth is ignored, while a file that shrank gives kShort
  // and an empty `out`.
  if (!file.ReadAt(0, out->data(), out->size())) {
    out->clear();
    return WholeFileResult::kShort;
  }
  return WholeFileResult::kOk;
}

ReadOnlyFile::ReadOnlyFile(const std::filesystem::path& path) {
  handle_ = OpenRegularForRead(path, &size_bytes_);
  if (handle_ < 0) size_bytes_ = 0;
}

ReadOnlyFile::~ReadOnlyFile() {
  Close();
}

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept
    : handle_(other.handle_), size_bytes_(other.size_bytes_) {
  other.handle_ = -1;
  other.size_bytes_ = 0;
}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
  if (this != &other) {
    // The handle held so far must be closed before it is overwritten, or it would leak. `other`
    // ends with -1, so its destructor closes nothing.
    Close();
    handle_ = other.handle_;
    size_bytes_ = other.size_bytes_;
    other.handle_ = -1;
    other.size_bytes_ = 0;
  }
  return *this;
}

void ReadOnlyFile::Close() {
  if (handle_ >= 0) ::close(handle_);
  // Makes a second Close harmless and lets ReadAt refuse a closed file.
  handle_ = -1;
}

bool ReadOnlyFile::ReadAt(uint64_t offset, void* dst, size_t count) const {
  if (handle_ < 0) return false;
  // Subtracting cannot wrap once the offset is checked, whereas offset + count could. With size
  // 100 and offset 90, a count of 20 exceeds the 10 left and is refused whole.
  if (offset > size_bytes_ || count > size_bytes_ - offset) return false;
  return ReadFully(handle_, offset, static_cast<uint8_t*>(dst), count) == count;
}

// Tests by really creating the file, then deletes it. An existing file at `path` is emptied and
// removed too, so pass a name that holds nothing to keep.
bool ProbeWritable(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(path.c_str());
  return true;
}

bool CreateFolder(const std::filesystem::path& folder) {
  if (mkdir(folder.c_str(), 0777) == 0) return true;
  struct stat facts {};
  // errno is tested first because stat may change it. An existing folder, or a link to one, counts
  // as success; a file of that name does not.
  return errno == EEXIST && stat(folder.c_str(), &facts) == 0 && S_ISDIR(facts.st_mode);
}

bool RemoveFile(const std::filesystem::path& path) {
  return unlink(path.c_str()) == 0;
}

bool RemoveEmptyFolder(const std::filesystem::path& folder) {
  // rmdir refuses a folder that still has entries, so no contents can be lost here.
  return rmdir(folder.c_str()) == 0;
}

std::filesystem::path UserDataFolder(const std::filesystem::path& game_dir) {
  std::filesystem::path base;
  // Relative values are ignored, as the XDG base directory rules ask. With neither variable usable
  // the result is an empty path, which callers must check for.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    base = std::filesystem::path(home) / ".local" / "share";
  } else {
    return {};
  }
  std::string name = game_dir.filename().string();
  // "/games/a/" has an empty last part, so the name comes from its parent path "/games/a", giving
  // "a" as without the slash.
  if (name.empty()) name = game_dir.parent_path().filename().string();
  return base / "talven" / name;
}

}  // namespace talven
