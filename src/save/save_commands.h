// The save and load commands and the memory blocks they fill: `save` (slot 69) builds a block
// from a variable or a layer image and writes the blocks into a save file; `load` (slot 40)
// reads one block back into a variable or a layer; `clear memory files` (slot 70) empties the
// blocks through the control-flow hook.
//
// Save files are replaced durably (platform/durable_files.h): the old file stays intact until
// the new one is complete on the disk, and a file that fails its checks is never rewritten.
//
// Choices made here:
//   - the name limit counts bytes (32), as the scripts' text is stored;
//   - a failed file write keeps the memory blocks, so a later save can still write them;
//   - a block whose compression failed stays empty, so it can never be read back;
//   - a numeric block longer than the target from the referenced element on is refused with
//     108090 (dimension sizes differ);
//   - a damaged save file (entries running past its end) is refused with 108030 on save and the
//     file is left untouched; on load a damaged block shows "Load Error.".
#pragma once

#include <filesystem>
#include <string>

#include "platform/durable_files.h"
#include "save/save_format.h"
#include "save/save_layers.h"

namespace talven {

class Machine;

struct SaveState {
  save::MemoryBlocks blocks;
  DurableFiles* files = nullptr;      // not owned
  SaveLayerAccess* layers = nullptr;  // not owned; null while no graphics subsystem is attached
  std::filesystem::path game_dir;     // the save folder is created inside it

  void ClearBlocks() {
    for (auto& block : blocks) std::vector<uint8_t>().swap(block);
  }
};

// Installs save (69) and load (40), and the memory-block hook of `clear memory files`.
void InstallSaveCommands(Machine& m, SaveState& state);

int SaveCommand(Machine& m, void* state);  // 69
int LoadCommand(Machine& m, void* state);  // 40

}  // namespace talven
