#include "platform/durable_files.h"

#include <system_error>

#include "platform/file_io.h"

namespace talven {

int ReplaceFileDurably(DurableFiles& files, const std::filesystem::path& target,
                       std::span<const uint8_t> bytes) {
  const std::filesystem::path folder =
      target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  int handle = -1;
  std::filesystem::path temporary;
  int rc =
      files.CreateTemporary(folder, "." + target.filename().string() + ".", &handle, &temporary);
  if (rc != 0) return rc;
  rc = files.Write(handle, bytes);
  if (rc == 0) rc = files.Sync(handle);
  const int close_rc = files.Close(handle);
  if (rc == 0) rc = close_rc;
  if (rc == 0) rc = files.Rename(temporary, target);
  if (rc != 0) {
    files.Remove(temporary);
    return rc;
  }
  // The new file is in place; flushing the folder makes the rename itself durable.
  return files.SyncFolder(folder);
}

bool WriteFileReplacing(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                        std::string* error) {
  const int rc = ReplaceFileDurably(HostDurableFiles(), path, bytes);
  if (rc != 0 && error != nullptr) {
    *error = "cannot replace " + path.string() + ": " + std::generic_category().message(rc);
  }
  return rc == 0;
}

}  // namespace talven
