#include "platform/durable_files.h"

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

}  // namespace talven
