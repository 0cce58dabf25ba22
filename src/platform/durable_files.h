// Files that must survive a crash: a save is written to a temporary file in the same folder,
// flushed to the disk, renamed over the old file and the folder flushed, so a power cut, a kill
// or a full disk at any moment leaves either the old file or the new one, never a mixture.
//
// A write killed half-way leaves its temporary file behind. The temporaries are named
// ".<target>.talven~XXXXXX" (six letters or digits), and every replacement holds a shared lock on
// the folder from creating its temporary until it is renamed or removed. RemoveStaleTemporaries
// takes that lock exclusively, without waiting: when it gets it no write is under way in the
// folder (a killed writer's lock died with it), so every file of that pattern there is left over;
// when it does not, it removes nothing and a later call tries again. No other file is touched.
//
// DurableFiles is the seam: the host's implementation does the system calls, tests put one in
// front that fails at a chosen step. Every step returns 0 or an errno value.
#pragma once

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace talven {

class DurableFiles {
 public:
  virtual ~DurableFiles() = default;
  // Reads a regular file whole (ENOENT when missing, EISDIR/EINVAL for anything not a regular
  // file).
  virtual int ReadWhole(const std::filesystem::path& path, std::vector<uint8_t>* bytes) = 0;
  // Creates one folder level; an existing folder is success.
  virtual int MakeFolder(const std::filesystem::path& folder) = 0;
  // Creates a new, empty, uniquely named file in `folder` whose name starts with `stem`.
  virtual int CreateTemporary(const std::filesystem::path& folder, const std::string& stem,
                              int* handle, std::filesystem::path* path) = 0;
  // Writes all of `bytes` (a short write that cannot go on is an error, ENOSPC when none given).
  virtual int Write(int handle, std::span<const uint8_t> bytes) = 0;
  virtual int Sync(int handle) = 0;
  virtual int Close(int handle) = 0;
  virtual int Rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  virtual int SyncFolder(const std::filesystem::path& folder) = 0;
  virtual void Remove(const std::filesystem::path& path) = 0;
  // Locks `folder` until UnlockFolder(*handle): shared (waiting for it) for a write, exclusive
  // (EWOULDBLOCK at once while anyone holds it) for a clean-up. A seam without folder locks keeps
  // this default, and then nothing is ever cleaned up.
  virtual int LockFolder(const std::filesystem::path& /*folder*/, bool /*exclusive*/,
                         int* /*handle*/) {
    return ENOTSUP;
  }
  virtual void UnlockFolder(int /*handle*/) {}
  // The names of the entries of `folder` ("." and ".." left out).
  virtual int ListFolder(const std::filesystem::path& /*folder*/,
                         std::vector<std::string>* /*names*/) {
    return ENOTSUP;
  }
};

// The host's file system.
DurableFiles& HostDurableFiles();

// True for the name of a temporary that ReplaceFileDurably makes (the pattern above).
bool IsDurableTemporaryName(std::string_view name);

// Removes the temporaries that killed writes left in `folder`, when no write is under way there.
void RemoveStaleTemporaries(DurableFiles& files, const std::filesystem::path& folder);

// Replaces (or creates) `target` with `bytes` durably: temporary file beside it, write, flush,
// close, rename over the target, flush the folder, all under a shared lock of the folder. On a
// failure before the rename the temporary file is removed and `target` is untouched. Returns 0 or
// the errno value of the failed step.
int ReplaceFileDurably(DurableFiles& files, const std::filesystem::path& target,
                       std::span<const uint8_t> bytes);

}  // namespace talven
