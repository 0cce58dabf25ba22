// The host files kpfpack reads (what it packs, lists and embeds) and writes (packs, image packs,
// games).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "kpfpack.h"
#include "platform/durable_files.h"

namespace talven::kpfpack {

bool ReadRegularFile(const std::filesystem::path& path, std::vector<uint8_t>* bytes,
                     std::string* error) {
  bytes->clear();
  // Non-blocking, so that a FIFO without a writer fails here instead of waiting.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    *error = "cannot read " + path.string() + ": " + std::strerror(errno);
    return false;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const bool folder = S_ISDIR(st.st_mode);
    ::close(fd);
    *error = "cannot read " + path.string() +
             (folder ? ": it is a folder, not a file"
                     : ": it is not a regular file (a FIFO, device or socket)");
    return false;
  }
  try {
    bytes->resize(static_cast<size_t>(st.st_size));
  } catch (const std::bad_alloc&) {
    ::close(fd);
    *error = "cannot read " + path.string() + ": not enough memory";
    return false;
  }
  size_t done = 0;
  while (done < bytes->size()) {
    const ssize_t n = ::read(fd, bytes->data() + done, bytes->size() - done);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  if (done != bytes->size()) {
    bytes->clear();
    *error = "cannot read " + path.string() + ": it changed while being read";
    return false;
  }
  return true;
}

bool WriteOutputFile(DurableFiles& files, const std::filesystem::path& path,
                     std::span<const uint8_t> bytes, bool executable, std::string* error) {
  if (const int rc = ReplaceFileDurably(files, path, bytes); rc != 0) {
    *error = "cannot write " + path.string() + ": " + std::generic_category().message(rc) +
             " (any earlier file of that name is left as it was)";
    return false;
  }
  if (executable && ::chmod(path.c_str(), 0755) != 0) {
    *error = "cannot make " + path.string() + " executable: " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace talven::kpfpack
