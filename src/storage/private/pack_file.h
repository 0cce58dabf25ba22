// A pack file opened for one piece of work: positional reads that never go past the end of the
// file. Offsets count from the pack's base (non-zero for the pack inside the executable).
#pragma once

#include <cstdint>
#include <filesystem>

#include "platform/file_io.h"

namespace talven {

class PackFile {
 public:
  PackFile(const std::filesystem::path& path, uint64_t base) : file_(path), base_(base) {
    const uint64_t file_size = file_.size_bytes();
    size_ = file_size > base_ ? file_size - base_ : 0;
  }

  bool is_open() const { return file_.is_open(); }
  // Size of the pack: the file's size minus the base.
  uint64_t size() const { return size_; }
  bool Contains(uint64_t offset, uint64_t count) const {
    return offset <= size_ && count <= size_ - offset;
  }
  // Reads exactly `count` bytes at `offset`; false when they are not all inside the file.
  bool ReadAt(uint64_t offset, void* dst, size_t count) const {
    if (!Contains(offset, count)) return false;
    return file_.ReadAt(base_ + offset, dst, count);
  }

 private:
  ReadOnlyFile file_;
  uint64_t base_ = 0;
  uint64_t size_ = 0;
};

}  // namespace talven
