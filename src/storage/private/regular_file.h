// The one place the player opens a game file for reading. Only regular files are read: a FIFO,
// a device or a folder where a game file is expected fails at once, instead of blocking in the
// open or in the reads.
#pragma once

#include <sys/stat.h>

#include <filesystem>

namespace talven {

// Opens `path` read-only and fills `*st`. Returns the descriptor, or -1 with errno set (ENOENT
// and the like from the open; EISDIR for a folder, ENODEV for any other file that is not a
// regular file).
int OpenRegularFile(const std::filesystem::path& path, struct stat* st);

}  // namespace talven
