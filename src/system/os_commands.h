// The operating-system commands: clipboard (slots 5, 6), text tables (7, 8), message and input
// boxes (10), file operations (15), file queries (16) and registry values (61). Arguments are
// numbered from 0 (argument n is parameter index n).
//
// The commands reach the host only through the platform's interfaces (clipboard, dialogs, shell,
// host files) and the game's folders: every path a script names stays inside the game folder (its
// save folder lies within it), and one that would climb out is refused with a message box that
// names it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "system/game_paths.h"
#include "system/registry_file.h"

namespace talven {

class Clipboard;
class Dialogs;
class Machine;
class Shell;
class Clock;
struct RunState;

// A layer's pixels for the image export: B, G, R, A rows, top to bottom.
struct LayerPixels {
  int32_t width_px = 0;
  int32_t height_px = 0;
  std::span<const uint8_t> pixels;  // width x height x 4 bytes
};

// What the image export needs of the layer tree (the graphics subsystem supplies it).
class LayerPixelSource {
 public:
  virtual ~LayerPixelSource() = default;
  // The image layer at `path` (Shift-JIS, relative to the current layer path): 0 with `*layer`
  // filled (valid until the tree changes), or the result of the report made (an unknown layer is
  // 101250 with the command's name and the path).
  virtual int FindLayer(std::string_view path, LayerPixels* layer) = 0;
};

// Holding the game while a box is open: the box is modal on the thread that runs frames, so no
// frame begins meanwhile; the holder pauses the game's timers and shows the cursor around it.
class BoxPause {
 public:
  virtual ~BoxPause() = default;
  virtual void Begin() = 0;
  virtual void End() = 0;
};

struct OsCommandState {
  // Platform services; not owned. A null one makes its commands do nothing (clipboard, shell)
  // or fail (dialogs).
  Clipboard* clipboard = nullptr;
  Dialogs* dialogs = nullptr;
  Shell* shell = nullptr;
  LayerPixelSource* layers = nullptr;  // not owned; null: the image export finds no layer
  BoxPause* box_pause = nullptr;       // not owned; optional
  // The game (engine) folder, which script paths are relative to, and the user's data folder of
  // this game (registry.reg).
  std::filesystem::path game_dir;
  std::filesystem::path user_data_dir;
  // Script paths inside the game folder (rooted at game_dir by InstallOsCommands).
  GamePaths paths;
  // The registry files, read at the first registry_read.
  RegistryFiles registry;
  bool registry_loaded = false;
};

// Installs slots 5, 6, 7, 8, 10, 15, 16 and 61 and roots `state.paths` at `state.game_dir`;
// `state` must outlive the machine's use of them.
void InstallOsCommands(Machine& m, OsCommandState& state);

int ClipboardWriteCommand(Machine& m, void* state);  // 5
int ClipboardReadCommand(Machine& m, void* state);   // 6
int MessageBoxCommand(Machine& m, void* state);      // 10
int FileOperationCommand(Machine& m, void* state);   // 15
int FileQueryCommand(Machine& m, void* state);       // 16
int RegistryReadCommand(Machine& m, void* state);    // 61

// The clipboard read filter: at most the first 1024 bytes, single-byte characters below 32
// dropped, double-byte characters kept whole (one that would straddle the limit is dropped).
std::string FilterClipboardText(std::string_view cp932);

}  // namespace talven
