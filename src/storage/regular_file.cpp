#include "storage/private/regular_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace talven {

int OpenRegularFile(const std::filesystem::path& path, struct stat* st) {
  // Non-blocking, so that opening a FIFO without a writer returns at once.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  if (::fstat(fd, st) != 0) {
    const int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  if (!S_ISREG(st->st_mode)) {
    ::close(fd);
    errno = S_ISDIR(st->st_mode) ? EISDIR : ENODEV;
    return -1;
  }
  // Reads of a regular file never block; clear the flag all the same.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

}  // namespace talven
