// The save and load commands and the memory blocks they fill: `save` (slot 69) builds a block
// from a variable or a layer image and writes the blocks into a save file; `load` (slot 40)
// reads one block back into a variable or a layer; `clear memory files` (slot 70) empties the
// blocks through the control-flow hook.
//
// Save files are replaced durably (platform/durable_files.h): the old file stays intact until
// the new one is complete on the disk, and a file that fails its checks is never rewritten.
//
// Large blocks are compressed and every file is written on the save thread (save_thread.h). The
// command captures what it saves at once (the payload, the memory blocks to write), queues the
// job, and its process waits in the command (frames go on) until the job has finished; then the
// command ends as it would have ended on the script thread: the same reports, message boxes and
// memory blocks. A load waits while a file write is still queued, so it never reads a save
// older than the commands before it.
//
// Choices made here:
//   - the name limit counts bytes (32), as the scripts' text is stored;
//   - a failed file write keeps the memory blocks (those emptied meanwhile get theirs back), so
//     a later save can still write them;
//   - a block whose compression failed stays empty, so it can never be read back;
//   - a numeric block longer than the target from the referenced element on is refused with
//     108090 (dimension sizes differ);
//   - a damaged save file (entries running past its end) is refused with 108030 on save and the
//     file is left untouched; on load a damaged block shows "Load Error.".
#pragma once

#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "platform/durable_files.h"
#include "save/save_format.h"
#include "save/save_layers.h"
#include "save/save_thread.h"
#include "vm/ports.h"

namespace talven {

class Machine;

// Payloads up to this size are compressed by the command itself (under a millisecond of CPU);
// larger ones on the save thread.
constexpr size_t kInlineCompressBytes = 64 * 1024;

// The save commands' state; it is also the machine's memory files port (`clear memory files`).
struct SaveState : public MemoryFilesPort {
  SavedBlocks blocks;                 // empty slots are null
  DurableFiles* files = nullptr;      // not owned
  SaveLayerAccess* layers = nullptr;  // not owned; null while no graphics subsystem is attached
  std::filesystem::path game_dir;     // the save folder is created inside it

  // Jobs queued and not yet looked at after they finished, in queue order.
  std::deque<std::pair<uint64_t, std::shared_ptr<SaveJob>>> queued;
  uint64_t last_write = 0;  // sequence number of the last job that writes a file
  // What a waiting process waits for, by its ticket (the job's sequence number).
  struct Wait {
    std::shared_ptr<SaveJob> job;
    int32_t command = 0;  // the save command the process waits in
    uint16_t script = 0;
  };
  std::map<uint64_t, Wait> waits;
  // Declared last: destroyed first, so it finishes every queued job while the rest is intact.
  SaveThread thread;

  uint64_t emptyings = 0;  // how often the memory blocks were emptied

  void ClearBlocks() {
    for (auto& block : blocks) block.reset();
    ++emptyings;
  }

  // MemoryFilesPort: empties the blocks once the finished jobs are collected.
  void ClearMemoryFiles() override;
};

// Installs save (69) and load (40), and `state` as the machine's memory files port.
void InstallSaveCommands(Machine& m, SaveState& state);

int SaveCommand(Machine& m, void* state);  // 69
int LoadCommand(Machine& m, void* state);  // 40

// When the run ends with saves still waited for (the frame limit reached with a save pending):
// after the save thread has finished every job, ends each waiting save command as its process
// would have, so a failed write is reported (located at the command) rather than lost.
void FinishSavesAtEnd(Machine& m, SaveState& state);

}  // namespace talven
