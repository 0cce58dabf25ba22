// The command table of kxc.kbn: 100 command slots, each with its parameters, their
// kinds and range classes. One definition table in command_table.cpp; everything else (the
// writer of kxc.kbn, the parser's name lookup, the documentation) reads it from here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kxc {

enum ParamKind : uint8_t { kNumber = 0, kText = 1, kRaw = 2 };

struct ParamDef {
  std::string name;
  uint8_t kind = kNumber;   // 0 number, 1 text, 2 raw (unevaluated)
  uint8_t value_class = 0;  // range class 0-27
  std::string meaning;
};

struct CommandDef {
  int number = 0;
  std::string name;
  std::string meaning;
  std::vector<ParamDef> params;  // entry i = parameter index i of the argument records
  bool structural = false;       // emitted only by statements (if/loop/...), not by name
};

// All 100 commands, entry i = command number i.
const std::vector<CommandDef>& CommandTable();

// Command by name (nullptr when unknown).
const CommandDef* FindCommand(const std::string& name);

// Parameter index by name, or -1.
int FindParam(const CommandDef& cmd, const std::string& name);

// Well-known command numbers used by the code generator.
namespace cmd {
constexpr int kCondBranch = 11, kQuit = 12, kJump = 28, kCall = 29, kCondBegin = 30, kCondExit = 31,
              kCondLeave = 32, kCondRestart = 33, kCondEnd = 34, kDimInt = 36, kAssign = 39,
              kDimDec = 20, kDimText = 75, kLoopBegin = 41, kLoopBreak = 42, kLoopContinue = 43,
              kLoopEnd = 44, kReturn = 62, kTextEnd = 64, kMessage = 80, kText = 90, kPrint = 94;
}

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
