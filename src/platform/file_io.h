// Host files as the engine reads and writes them: one whole-file read, positional reads of an
// open file, the facts of a path, and a crash-safe whole-file write. The only implementation is
// the POSIX one in platform/posix/ (the crash-safe write is built on the durable files of
// platform/durable_files.h); engine code reaches the host's files through these functions
// and classes and never through the system calls themselves.
//
// Thread-safe: every function may be called from any thread; one ReadOnlyFile may be read from
// several threads at once (positional reads share no file offset).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace talven {

// What a path is, as the host reports it without following the last link's target's type.
struct PathFacts {
  bool exists = false;
  bool is_regular = false;
  bool is_directory = false;
  uint64_t size_bytes = 0;
  int64_t modified_ns = 0;  // last modification, nanoseconds since the epoch
};

// Fills `facts` for `path` (following links). False when the path does not exist or cannot be
// examined; `facts` then says exists == false.
bool ExaminePath(const std::filesystem::path& path, PathFacts* facts);

enum class WholeFileResult : uint8_t {
  kOk,
  kOpenFailed,  // absent, not readable, or not a regular file
  kTooLarge,    // larger than the caller's limit
  kNoMemory,    // the buffer could not be allocated
  kShort,       // the file ended (or a read failed) before its size was read
};

// Reads a regular file whole into `out` (cleared first, empty on failure). Files larger than
// `max_bytes` are refused as kTooLarge.
WholeFileResult ReadWholeFile(const std::filesystem::path& path, uint64_t max_bytes,
                              std::vector<uint8_t>* out);

// A regular file opened for reading. Move-only; closes itself.
class ReadOnlyFile {
 public:
  ReadOnlyFile() = default;
  // Opens `path` when it is a regular file; otherwise is_open() is false.
  explicit ReadOnlyFile(const std::filesystem::path& path);
  ~ReadOnlyFile();
  ReadOnlyFile(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  bool is_open() const { return handle_ >= 0; }
  // The file's size when it was opened.
  uint64_t size_bytes() const { return size_bytes_; }
  // Reads exactly `count` bytes at `offset`; false when they are not all there.
  bool ReadAt(uint64_t offset, void* dst, size_t count) const;

 private:
  void Close();
  int handle_ = -1;  // the host's handle; opaque to callers
  uint64_t size_bytes_ = 0;
};

// Writes `bytes` as the new contents of `path` so that a crash leaves either the old file or the
// new one, never a mixture: ReplaceFileDurably (platform/durable_files.h) on the host's files, with
// a uniquely named temporary file beside `path`. False on any failure (before the rename the old
// file is untouched and the temporary file removed); `error` (if not null) says why.
bool WriteFileReplacing(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                        std::string* error);

// Creates `path` for writing (empty), closes it and removes it again. True when the creation
// succeeded: the folder can be written.
bool ProbeWritable(const std::filesystem::path& path);

// One folder level; an existing folder is success.
bool CreateFolder(const std::filesystem::path& folder);
// Removes a file (not a folder). False when it could not.
bool RemoveFile(const std::filesystem::path& path);
// Removes a folder when it is empty. False when it could not (not empty, absent).
bool RemoveEmptyFolder(const std::filesystem::path& folder);

// The user's data folder of the game in `game_dir`: $XDG_DATA_HOME (else ~/.local/share), then
// talven/<the game folder's name>. Empty when neither is known. It is not created here.
std::filesystem::path UserDataFolder(const std::filesystem::path& game_dir);

}  // namespace talven
