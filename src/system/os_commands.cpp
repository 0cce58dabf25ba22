/*
 * Connects the operating-system commands to the script machine, giving every handler the same
 * state object.
 */
#include "system/os_commands.h"

#include "system/text_table.h"
#include "vm/command_catalogue.h"
#include "vm/machine.h"

namespace talven {

void InstallOsCommands(Machine& m, OsCommandState& state) {
  // The root is a copy of game_dir taken now, so game_dir must be set before this call; changing
  // it later does not move the root.
  state.paths.SetRoot(state.game_dir);
  m.SetHandler(Cmd::kClipboardWrite, &ClipboardWriteCommand, &state);
  m.SetHandler(Cmd::kClipboardRead, &ClipboardReadCommand, &state);
  m.SetHandler(Cmd::kTextTableRead, &TextTableReadCommand, &state);
  m.SetHandler(Cmd::kTextTableCount, &TextTableCountCommand, &state);
  m.SetHandler(Cmd::kMessageBox, &MessageBoxCommand, &state);
  m.SetHandler(Cmd::kFileOp, &FileOperationCommand, &state);
  m.SetHandler(Cmd::kFileQuery, &FileQueryCommand, &state);
  m.SetHandler(Cmd::kRegistryRead, &RegistryReadCommand, &state);
}

}  // namespace talven
