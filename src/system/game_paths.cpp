/*
 * Maps script paths to host paths below one root folder. StaysInside checks only the text of a
 * path through SplitGameName, while the other methods ask the shared HostFolder, whose root comes
 * from the constructor or SetRoot.
 */
#include "system/game_paths.h"

#include <vector>

#include "base/report.h"
#include "base/sjis.h"
#include "platform/file_io.h"

namespace talven {

std::string FilePathForm(std::string_view path) {
  std::string out = SjisLowerAsciiCopy(path);
  SjisReplaceByte(out, '/', '\\');
  return out;
}

bool GamePaths::StaysInside(std::string_view path) {
  if (path.empty()) return true;
  std::vector<std::string> components;
  return SplitGameName(path, &components);
}

bool GamePaths::Find(std::string_view path, std::filesystem::path* host, HostFolder::Want want) {
  return folder_.Resolve(path, host, want);
}

bool GamePaths::ForWrite(std::string_view path, std::filesystem::path* host) {
  return folder_.ResolveForWrite(path, host);
}

// Works from the top level down: "a\b\c" is tried as "a", then "a\b", then "a\b\c", so a parent
// exists before its child is created. Levels already made stay on disk when a later one fails.
bool GamePaths::MakeFolders(std::string_view path) {
  std::vector<std::string> components;
  if (!SplitGameName(path, &components)) return false;
  std::string prefix;
  for (const std::string& component : components) {
    prefix += prefix.empty() ? component : "\\" + component;
    std::filesystem::path host;
    if (folder_.Resolve(prefix, &host, HostFolder::Want::kDirectory)) continue;
    if (!folder_.ResolveForWrite(prefix, &host) || !CreateFolder(host)) return false;
    // The next level is resolved through the folder just created, so what HostFolder knew before
    // is discarded first.
    folder_.Invalidate();
  }
  return true;
}

void ReportRefusedPath(Reporter& reporter, std::string_view path) {
  reporter.MessageBox(
      "", "The path leads outside the game folder and is refused: " + std::string(path));
}

}  // namespace talven
