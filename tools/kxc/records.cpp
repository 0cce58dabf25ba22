/*
 * Appends to three growing arrays of the current script: commands, argument records and expression
 * bytes. A command holds the index of its first record and a count, and a record with code holds
 * the offset and length of its bytes. Emit must come first and all records of that command before
 * the next Emit, which keeps them adjacent. set_script must be called before any of this, as the
 * script pointer starts null.
 */
#include "records.h"

#include <cassert>

#include "command_table.h"

namespace kxc {

int RecordWriter::Emit(int number, int line) {
  CompiledCommand c;
  c.number = static_cast<uint8_t>(number);
  c.line = line;
  c.first_arg = static_cast<uint32_t>(script_->args.size());
  script_->commands.push_back(c);
  return Here() - 1;
}

void RecordWriter::PushArg(int cmd_index, const ArgRecord& a) {
  assert(cmd_index + 1 == static_cast<int>(script_->commands.size()));
  script_->args.push_back(a);
  ++script_->commands[cmd_index].arg_count;
}

bool RecordWriter::AddArg(int cmd_index, int param, const Expr& e, int op, int kind,
                          bool plain_ref_as_is) {
  std::vector<uint8_t> code;
  ExprResult r = expr_.Emit(e, &code, true);
  if (!r.ok) return false;
  bool keep = plain_ref_as_is && r.plain_ref;
  // The conversion token goes after the value's code, and r.type follows it so that EvalType
  // describes the converted result. kRaw takes neither branch.
  if (kind == kText && r.type != VarType::kText && !keep) {
    ExprCompiler::Token(&code, 's', nullptr, 0);
    r.type = VarType::kText;
  } else if (kind == kNumber && r.type == VarType::kText && !keep) {
    ExprCompiler::Token(&code, 'i', nullptr, 0);
    r.type = VarType::kInt;
  }
  AddRecord(cmd_index, param, ExprCompiler::EvalType(r), op, code);
  return true;
}

void RecordWriter::AddRecord(int cmd_index, int param, uint8_t eval_type, int op,
                             const std::vector<uint8_t>& code) {
  ArgRecord a;
  a.param = static_cast<uint8_t>(param);
  a.eval_type = eval_type;
  a.op = static_cast<uint8_t>(op);
  a.length = static_cast<int32_t>(code.size());
  a.offset = static_cast<int32_t>(script_->expr_data.size());
  script_->expr_data.insert(script_->expr_data.end(), code.begin(), code.end());
  PushArg(cmd_index, a);
}

void RecordWriter::AddHolder(int cmd_index, int param, int32_t value) {
  ArgRecord a;
  a.param = static_cast<uint8_t>(param);
  a.eval_type = 1;
  a.length = value;
  a.offset = 0;
  PushArg(cmd_index, a);
}

void RecordWriter::AddIntArg(int cmd_index, int param, int64_t v) {
  std::vector<uint8_t> code;
  ExprCompiler::IntConst(&code, v);
  AddRecord(cmd_index, param, 1, 0, code);
}

void RecordWriter::AddTextArg(int cmd_index, int param, const std::string& cp932, const Pos& pos) {
  std::vector<uint8_t> code;
  // When TextConst fails, the command simply gets no record for this parameter.
  if (expr_.TextConst(&code, cp932, pos)) AddRecord(cmd_index, param, 3, 0, code);
}

}  // namespace kxc
