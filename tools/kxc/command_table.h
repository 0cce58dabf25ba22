// The command table of kxc.kbn: 100 command slots, each with its parameters, their kinds and
// range classes, expanded from the command catalogue (vm/command_catalogue.h) that the player
// binds by. Everything in kxc (the writer of kxc.kbn, the parser's name lookup, the reference)
// reads it from here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vm/command_catalogue.h"

namespace kxc {

namespace Cmd = talven::Cmd;

// Parameter kinds as the kind bytes of kxc.kbn (talven::ParamKind).
enum ParamKindByte : uint8_t {
  kNumber = static_cast<uint8_t>(talven::ParamKind::kNumber),
  kText = static_cast<uint8_t>(talven::ParamKind::kText),
  kRaw = static_cast<uint8_t>(talven::ParamKind::kRaw),
};

struct ParamDef {
  std::string name;
  uint8_t kind = 0;         // talven::ParamKind: 0 number, 1 text, 2 raw (unevaluated)
  uint8_t value_class = 0;  // range class 0-27
  std::string meaning;
};

struct CommandDef {
  int number = 0;
  std::string name;
  std::string meaning;
  std::vector<ParamDef> params;  // entry i = parameter index i of the argument records
  bool structural = false;       // emitted only by statements (if/loop/...), not by name
  bool player_runs = false;      // the player has a handler for it
};

// All 100 commands, entry i = command number i.
const std::vector<CommandDef>& CommandTable();

// Command by name (nullptr when unknown).
const CommandDef* FindCommand(const std::string& name);

// Parameter index by name, or -1.
int FindParam(const CommandDef& cmd, const std::string& name);

// The 37 file-error texts (run-time library error numbers 0-36), UTF-8.
const std::vector<std::string>& FileErrorTexts();

// Named keys: entry k = (name, key number of input). Entries 0..128 are used; the writer
// fills the rest of the 256-byte table with 255 (a key that is never updated).
struct NamedKey {
  const char* name;
  uint8_t key;
};
const std::vector<NamedKey>& NamedKeys();

}  // namespace kxc
