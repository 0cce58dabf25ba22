// A small reader of the compiled files for the kxc tests, written from the compiled files and 3.3
// alone (it shares no code with the compiler's writers).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kbn {

using Bytes = std::vector<uint8_t>;

inline uint32_t U32(const Bytes& b, size_t at) {
  return b.at(at) | (b.at(at + 1) << 8) | (b.at(at + 2) << 16) |
         (static_cast<uint32_t>(b.at(at + 3)) << 24);
}
inline uint16_t U16(const Bytes& b, size_t at) {
  return static_cast<uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}

struct Arg {
  int param, eval_type, op;
  int32_t length, offset;
  Bytes code;  // the expression bytes (empty for holders)
};
struct Command {
  int number;
  std::vector<Arg> args;
  int32_t line;
};
struct Script {
  std::vector<Command> commands;
  Bytes expr;
};

// Descrambles and decodes kxtNNNNN.kbn.
Script ReadScript(const Bytes& file);

// Renders expression code as readable tokens, e.g. "B1 B2 B3 * +" or "H1000" or "M'abc'".
std::string Disasm(const Bytes& code);

struct Label {
  std::string name;
  uint32_t hash;
  int32_t index;
  int script, cond_depth, loop_depth;
};
struct LabelFile {
  std::vector<uint32_t> buckets;
  std::vector<Label> labels;
};
LabelFile ReadLabels(const Bytes& file);

struct Param {
  std::string name;
  int kind, cls;
};
struct CommandEntry {
  std::string name;
  std::vector<Param> params;
};
struct CommandFile {
  std::vector<CommandEntry> commands;
  std::vector<std::string> file_errors;
  Bytes keys;
  size_t size = 0;
};
CommandFile ReadCommands(const Bytes& file);

struct VarDef {
  int scope, script, number, type;
  std::vector<int32_t> dims;
  int64_t i = 0;
  double d = 0;
  Bytes text_code;
};
std::vector<VarDef> ReadVars(const Bytes& file);

std::map<int32_t, std::string> ReadErrors(const Bytes& file);

}  // namespace kbn
