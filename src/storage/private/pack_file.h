// A pack file opened for one piece of work: unbuffered positional reads that never go past the
// end of the file. Offsets count from the pack's base (non-zero for the pack inside the
// executable).
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>

#include "storage/private/regular_file.h"

namespace talven {

class PackFile {
 public:
  PackFile(const std::filesystem::path& path, uint64_t base) : base_(base) {
    struct stat st;
    fd_ = OpenRegularFile(path, &st);
    if (fd_ < 0) return;
    const uint64_t file_size = static_cast<uint64_t>(st.st_size);
    size_ = file_size > base_ ? file_size - base_ : 0;
  }
  ~PackFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  PackFile(const PackFile&) = delete;
  PackFile& operator=(const PackFile&) = delete;

  bool is_open() const { return fd_ >= 0; }
  // Size of the pack: the file's size minus the base.
  uint64_t size() const { return size_; }
  bool Contains(uint64_t offset, uint64_t count) const {
    return offset <= size_ && count <= size_ - offset;
  }
  // Reads exactly `count` bytes at `offset`; false when they are not all inside the file.
  bool ReadAt(uint64_t offset, void* dst, size_t count) const {
    if (!Contains(offset, count)) return false;
    auto* out = static_cast<uint8_t*>(dst);
    size_t done = 0;
    while (done < count) {
      const ssize_t n =
          ::pread(fd_, out + done, count - done, static_cast<off_t>(base_ + offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

 private:
  int fd_ = -1;
  uint64_t base_ = 0;
  uint64_t size_ = 0;
};

}  // namespace talven
