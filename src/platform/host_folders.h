// Host folders as the engine sees them: what a folder holds, the process's current folder, and
// absolute and resolved forms of a path. Like platform/file_io.h, these are free functions with
// one implementation per host (platform/posix/); engine code lists folders and asks for current
// or absolute paths only through them.
//
// Thread-safe, except that EnterFolder changes the folder every relative path of the process is
// taken from: call it only while no other thread works with relative paths.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace talven {

// One name in a folder. The kinds follow links: a link to a folder is a folder.
struct FolderEntry {
  std::string name;  // the name as the host stores it, without the folder
  bool is_directory = false;
  bool is_regular = false;
};

// Lists `folder` ("." and ".." left out, in no particular order) into `entries` (cleared first).
// False when the folder cannot be opened or read to its end; `entries` then holds what was read.
bool ListFolder(const std::filesystem::path& folder, std::vector<FolderEntry>* entries);

// The process's current folder; empty when the host cannot say.
std::filesystem::path CurrentFolder();

// Makes `folder` the current folder. False (with the host's reason in `error`, if not null) when
// it cannot be entered.
bool EnterFolder(const std::filesystem::path& folder, std::string* error);

// `path` as an absolute path: a relative path is taken from the current folder, without
// resolving links, "." or "..". An absolute path, an empty one, or any path while the current
// folder is unknown comes back unchanged.
std::filesystem::path AbsolutePath(const std::filesystem::path& path);

// The absolute path of an existing `path` with every link, "." and ".." resolved. False when
// the path (or a folder on the way) does not exist or cannot be examined.
bool ResolvedPath(const std::filesystem::path& path, std::filesystem::path* resolved);

}  // namespace talven
