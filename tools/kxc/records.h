// The command and argument records of the script being compiled: each statement emits its
// commands here, and each command's argument records follow the records of the commands before
// it. Argument code comes from the expression compiler; holders are records whose length field
// carries a value (the block layouts' command indexes, the message number).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "compiler.h"
#include "expr.h"

namespace kxc {

class RecordWriter {
 public:
  // `expr` outlives the writer.
  explicit RecordWriter(ExprCompiler& expr) : expr_(expr) {}

  // The script the records go to.
  void set_script(CompiledScript* script) { script_ = script; }
  CompiledScript& script() { return *script_; }
  // The index the next command will have.
  int Here() const { return static_cast<int>(script_->commands.size()); }

  // Adds command `number` at source line `line`; returns its index.
  int Emit(int number, int line);
  // Record k of a command emitted before.
  ArgRecord& ArgOf(int cmd_index, int k) {
    return script_->args[script_->commands[cmd_index].first_arg + k];
  }

  // The records below are added to the command emitted last.
  //
  // An argument record with the code of e; `kind` (kText, kNumber, kRaw) decides conversions.
  // plain_ref_as_is: a parameter given one whole variable keeps it unconverted (output
  // parameters name their variable that way).
  bool AddArg(int cmd_index, int param, const Expr& e, int op, int kind,
              bool plain_ref_as_is = true);
  // An argument record with ready code.
  void AddRecord(int cmd_index, int param, uint8_t eval_type, int op,
                 const std::vector<uint8_t>& code);
  // A holder: the value rides in the record's length field, with no code.
  void AddHolder(int cmd_index, int param, int32_t value);
  void AddIntArg(int cmd_index, int param, int64_t v);
  void AddTextArg(int cmd_index, int param, const std::string& cp932, const Pos& pos);

 private:
  void PushArg(int cmd_index, const ArgRecord& a);

  ExprCompiler& expr_;
  CompiledScript* script_ = nullptr;  // not owned
};

}  // namespace kxc
