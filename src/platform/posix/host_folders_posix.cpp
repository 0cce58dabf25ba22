// Host folders through POSIX.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/host_folders.h"

namespace talven {

namespace {

// Lets unique_ptr close the listing on each way out of ListFolder.
struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// The kinds of `name` in the open folder: from the listing when it says, otherwise (a link, or
// a file system that does not fill the type in) from the entry's status, following links.
void FillKinds(DIR* dir, const dirent& item, FolderEntry* entry) {
  if (item.d_type == DT_DIR || item.d_type == DT_REG) {
    entry->is_directory = item.d_type == DT_DIR;
    entry->is_regular = item.d_type == DT_REG;
    return;
  }
  if (item.d_type != DT_LNK && item.d_type != DT_UNKNOWN) return;  // devices, FIFOs, sockets
  struct stat st;
  // Looks the name up relative to the open folder, so the current folder does not matter. Flag 0
  // follows links: a link to a folder counts as a folder.
  if (::fstatat(::dirfd(dir), item.d_name, &st, 0) != 0) return;  // e.g. a dangling link
  entry->is_directory = S_ISDIR(st.st_mode);
  entry->is_regular = S_ISREG(st.st_mode);
}

}  // namespace

bool ListFolder(const std::filesystem::path& folder, std::vector<FolderEntry>* entries) {
  entries->clear();
  const std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
  if (dir == nullptr) return false;
  for (;;) {
    // readdir returns null both at the end and on an error, and only errno tells them apart. It is
    // cleared each round because FillKinds may leave a value behind, for instance from a dangling
    // link.
    errno = 0;
    const dirent* item = ::readdir(dir.get());
    if (item == nullptr) return errno == 0;
    if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0) continue;
    FolderEntry entry;
    entry.name = item->d_name;
    FillKinds(dir.get(), *item, &entry);
    entries->push_back(std::move(entry));
  }
}

std::filesystem::path CurrentFolder() {
  std::string buffer(PATH_MAX, '\0');
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
      // Cuts the unused zero bytes, which would otherwise become part of the path.
      buffer.resize(std::strlen(buffer.c_str()));
      return buffer;
    }
    // Only a buffer that is too small is worth another try, at double the size. Other errors, such
    // as a current folder that was deleted, give an empty path.
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
}

// The current folder belongs to the whole process, so this changes what relative paths mean for
// its other threads too.
bool EnterFolder(const std::filesystem::path& folder, std::string* error) {
  if (::chdir(folder.c_str()) == 0) return true;
  if (error != nullptr) *error = std::strerror(errno);
  return false;
}

// Works on the text alone: links and ".." stay, and the path need not exist, unlike in
// ResolvedPath. If the current folder is unknown, the path comes back still relative.
std::filesystem::path AbsolutePath(const std::filesystem::path& path) {
  if (path.empty() || path.is_absolute()) return path;
  const std::filesystem::path current = CurrentFolder();
  if (current.empty()) return path;
  return current / path;
}

bool ResolvedPath(const std::filesystem::path& path, std::filesystem::path* resolved) {
  // Given a null buffer, realpath allocates the result with malloc, so it must be released with
  // free.
  const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr),
                                                         &std::free);
  if (real == nullptr) return false;
  *resolved = real.get();
  return true;
}

}  // namespace talven
