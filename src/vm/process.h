// Script processes: the process record, its node in the process tree, and the
// in-memory record of a loaded script that a process runs.
#pragma once

#include <cstdint>
#include <vector>

#include "base/object_tree.h"
#include "vm/block_state.h"
#include "vm/expression_decoded.h"

namespace talven {

class Machine;

// A command handler: reads the interpreter globals and the bound arguments of the machine, and
// the state its command set installed with it (Machine::SetHandler). Returns 0 to continue with
// the next command, any other value to stop this process for this pass.
using CommandHandler = int (*)(Machine& m, void* state);

// One slot of the handler table: the handler and the state it was installed with (not owned).
struct HandlerSlot {
  CommandHandler fn = nullptr;
  void* state = nullptr;

  int operator()(Machine& m) const { return fn(m, state); }
  bool operator==(const HandlerSlot&) const = default;
};

// One loaded script; created on first load, never freed.
// A script whose file could not be read or was corrupt has no commands.
//
//   +0  8 bytes (not read) | +8 int32 K | +12 int32 4K | +16 int32 argument section size
//   +20 int32 expression section size | +24 int32 line section size | +28 (not read)
//   +32 commands: K x { u8 command number; u8 argument count A; 2 bytes }
//       arguments: per command A x { u8 parameter index; u8; u8 evaluation type;
//                  u8 assignment operator; int32 expression length; int32 expression offset }
//       expression data | line numbers: K x int32
// Each of the four sections is scrambled with the script key, restarting at key byte 0.
struct ScriptRecord {
  int32_t number = 0;
  std::vector<uint8_t> bytes;  // the whole file, descrambled; the record points into it
  int32_t command_count = 0;
  const uint8_t* commands = nullptr;
  // Dispatch array: entry i = handler of command i's command number (fixed at load time,
  // refreshed in place when Machine::SetHandler changes a slot). Never reallocated.
  std::vector<HandlerSlot> handlers;
  std::vector<uint8_t> argument_counts;
  std::vector<uint8_t*> argument_pointers;  // command i's first argument record
  uint8_t* arguments = nullptr;
  uint32_t arguments_size = 0;
  const uint8_t* expression_data = nullptr;
  uint32_t expression_size = 0;
  const uint8_t* line_numbers = nullptr;  // int32 per command
  // The argument expressions decoded on first use (vm/expression_decoded.h); a cache beside
  // the immutable bytes, so it may change through a const record.
  mutable DecodedScript decoded;

  // The decoded expression of the argument record at `record`; nullptr when `record` is not a
  // record of this script's argument section.
  DecodedExpression* Decoded(const uint8_t* record) const {
    const uintptr_t offset =
        reinterpret_cast<uintptr_t>(record) - reinterpret_cast<uintptr_t>(arguments);
    const size_t index = offset / 12;
    if (decoded.expressions.empty()) decoded.expressions.resize(arguments_size / 12);
    return index < decoded.expressions.size() ? &decoded.expressions[index] : nullptr;
  }

  uint8_t CommandNumber(int32_t i) const { return commands[4 * static_cast<size_t>(i)]; }
  // Source line of command i; 0 outside the script.
  int32_t Line(int32_t i) const;
};

// The process record, one per node of the process tree; a group's record only
// contributes its exists and enabled flags.
struct ProcessRecord {
  uint64_t last_run_stamp = 0;  // script-pass counter of the pass in which it last ran
  uint8_t system_process = 0;   // "SYSTEM" only
  uint8_t text_wait = 0;        // set by the end-of-text command; cleared by the message engine
  BlockState block;
  uint8_t exists = 0;
  uint8_t enabled = 0;
  int32_t frames_to_wait = 0;
  uint32_t wake_up_ms = 0;      // 0, or a timer time before which the process sleeps
  int32_t program_counter = 0;  // index of the next command

  // Copied together from the script record by Machine::EnterScript.
  const ScriptRecord* script = nullptr;  // null until a script was entered
  const HandlerSlot* handlers = nullptr;
  const uint8_t* argument_counts = nullptr;
  uint8_t* const* argument_pointers = nullptr;
  const uint8_t* expression_data = nullptr;
  uint32_t expression_size = 0;
  const uint8_t* line_numbers = nullptr;
  int32_t command_count = 0;
  uint16_t script_number = 0;

  // Implementation additions.
  int32_t last_command = -1;            // the command that ran last (process_query's line)
  uint32_t text_end_words[2] = {0, 0};  // stored by text_end; process_query's text_word1/2
  uint8_t snapshot_byte_1 = 0;          // the two engine bytes of the process snapshot
  uint8_t snapshot_byte_2 = 0;
  bool removed = false;  // unlinked from the tree by Machine::RemoveProcess
  // Work that a command handed to another thread and that the process waits for before it goes
  // on (0: none). The command set that issued it reads it back when its command polls again.
  uint64_t command_ticket = 0;
};

using ProcessNode = ObjectNode<ProcessRecord>;

// Makes script `number` current for a process: the handler array and the section pointers are
// always copied together from the script's record.
inline void AttachScript(ProcessRecord& p, const ScriptRecord& s, int number) {
  p.script = &s;
  p.handlers = s.handlers.data();
  p.argument_counts = s.argument_counts.data();
  p.argument_pointers = s.argument_pointers.data();
  p.expression_data = s.expression_data;
  p.expression_size = s.expression_size;
  p.line_numbers = s.line_numbers;
  p.command_count = s.command_count;
  p.script_number = static_cast<uint16_t>(number);
}

}  // namespace talven
