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

namespace {

namespace fs = std::filesystem;

// What a host item that is not a folder or a regular file is, for the warning that skips it.
const char* SpecialKind(fs::file_type type) {
  switch (type) {
    case fs::file_type::fifo:
      return "a FIFO";
    case fs::file_type::socket:
      return "a socket";
    case fs::file_type::block:
    case fs::file_type::character:
      return "a device";
    default:
      return "not a regular file";
  }
}

// Whether `path` (canonical) is `root` (canonical) or lies below it.
bool IsInside(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

}  // namespace

bool ListFolderFiles(const fs::path& folder, bool recursive, std::vector<fs::path>* files,
                     std::vector<std::string>* warnings, std::string* error) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    *error = "not a folder: " + folder.string();
    return false;
  }
  const fs::path root = fs::canonical(folder, ec);
  if (ec) {
    *error = "cannot read the folder " + folder.string() + ": " + ec.message();
    return false;
  }
  auto skip = [&](const fs::path& path, const std::string& why) {
    warnings->push_back("skipped " + path.string() + ": " + why);
  };
  // Links to folders are not followed (a link loop would never end); links to files inside the
  // folder are packed as the file; a link that leads outside the folder is refused, so a pack
  // never carries a file from elsewhere on the author's disk.
  fs::recursive_directory_iterator it(folder, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::path& path = it->path();
    std::error_code type_ec;
    const fs::file_status own = it->symlink_status(type_ec);
    if (type_ec) {
      skip(path, type_ec.message());
      continue;
    }
    if (fs::is_directory(own)) {
      if (!recursive) it.disable_recursion_pending();
      continue;
    }
    if (fs::is_regular_file(own)) {
      files->push_back(path);
      continue;
    }
    if (!fs::is_symlink(own)) {
      skip(path, std::string(SpecialKind(own.type())) + ", not a regular file");
      continue;
    }
    std::error_code link_ec;
    const fs::path target = fs::canonical(path, link_ec);
    if (link_ec == std::errc::too_many_symbolic_link_levels) {
      skip(path, "a link that leads back to itself (a link loop)");
      continue;
    }
    if (link_ec) {
      skip(path,
           "a link to " + fs::read_symlink(path, type_ec).string() + ", which does not exist");
      continue;
    }
    if (!IsInside(target, root)) {
      *error = path.string() + " is a link to " + target.string() + ", outside " + folder.string() +
               ": a pack carries only files of its own folder";
      return false;
    }
    const fs::file_status status = fs::status(target, type_ec);
    if (fs::is_directory(status)) {
      skip(path, "a link to a folder (links to folders are not followed)");
    } else if (fs::is_regular_file(status)) {
      files->push_back(path);
    } else {
      skip(path, "a link to " + std::string(SpecialKind(status.type())) + ", not a regular file");
    }
  }
  if (ec) {
    *error = "cannot list " + folder.string() + ": " + ec.message();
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
