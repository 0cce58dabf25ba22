// Script paths on the host: "\" or "/" separated, Shift-JIS, case-insensitive, relative to the
// game folder and never leading out of it. Reads resolve each component without regard to
// ASCII case (storage/host_files.h); writes may name a last component that does not exist yet.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "storage/host_files.h"

namespace talven {

class Reporter;

// The path rule of the file commands: ASCII letters lowered (Shift-JIS aware), "/" turned into
// "\".
std::string FilePathForm(std::string_view path);

class GamePaths {
 public:
  GamePaths() = default;
  explicit GamePaths(std::filesystem::path game_dir) { folder_.SetRoot(std::move(game_dir)); }
  void SetRoot(std::filesystem::path game_dir) { folder_.SetRoot(std::move(game_dir)); }

  // Whether `path` stays inside the game folder (no absolute path, drive letter or ".." that
  // climbs out). An empty path stays inside (it names nothing).
  static bool StaysInside(std::string_view path);

  // An existing file or folder. False when absent or refused.
  bool Find(std::string_view path, std::filesystem::path* host, HostFolder::Want want);
  // A file that may not exist yet, in an existing folder. False when refused or its folder is
  // missing.
  bool ForWrite(std::string_view path, std::filesystem::path* host);
  // Creates the folder `path` with every missing parent. False when refused or a level could
  // not be made.
  bool MakeFolders(std::string_view path);
  // After the commands changed the folder's files.
  void Invalidate() { folder_.Invalidate(); }

 private:
  HostFolder folder_;
};

// The message box of a refused path; the text names the path.
void ReportRefusedPath(Reporter& reporter, std::string_view path);

}  // namespace talven
