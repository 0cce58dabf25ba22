// Condition blocks, loops, jumps, calls and returns, and the installation of every
// handler of the control-flow commands.
#include "vm/control_flow.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "base/byte_reader.h"
#include "vm/command_catalogue.h"
#include "vm/machine.h"

namespace talven {
namespace {

// The statements and `jump` read their records themselves, by position: the compiler writes a
// statement's records in parameter order, and `jump` has one parameter.
constexpr int kConditionRecord = Machine::RecordPosition(ParamIndex(Cmd::kCondBegin, "condition"));
constexpr int kNextRecord = Machine::RecordPosition(ParamIndex(Cmd::kCondBegin, "next"));
constexpr int kEndRecord = Machine::RecordPosition(ParamIndex(Cmd::kCondBegin, "end"));
// The branch handlers below read their records through positions taken from kCondBegin, so a
// catalogue in which the two commands differ must not compile.
static_assert(ParamIndex(Cmd::kCondBranch, "condition") ==
                      ParamIndex(Cmd::kCondBegin, "condition") &&
                  ParamIndex(Cmd::kCondBranch, "next") == ParamIndex(Cmd::kCondBegin, "next"),
              "a branch keeps its condition and its next holder where the block's start has them");
constexpr int kLoopCountRecord = Machine::RecordPosition(ParamIndex(Cmd::kLoopBegin, "count"));
constexpr int kLoopEndRecord = Machine::RecordPosition(ParamIndex(Cmd::kLoopBegin, "end"));
constexpr int kLabelRecord = Machine::RecordPosition(ParamIndex(Cmd::kJump, "label"));

// The length field of record `position` (1-based) of a command's 12-byte records: a number
// holder's value.
int32_t HolderAt(const uint8_t* records, int position) {
  // Position 3 reads the four bytes at 12 * 2 + 4 = 28. Nothing is checked here, so the caller
  // must know that the record exists.
  return LoadI32(records + 12 * (position - 1) + 4);
}

// The expression of argument record `position` of the current command (nullptr when missing or
// outside the section).
const uint8_t* RecordCode(Machine& m, int position, uint32_t* length) {
  const uint8_t* r = m.ArgumentRecord(position);
  const ProcessRecord* p = m.current_process();
  if (r == nullptr) return nullptr;
  const uint32_t len = LoadU32(r + 4);
  const uint32_t offset = LoadU32(r + 8);
  // Testing the offset first keeps the subtraction from wrapping. In a section of 100 bytes,
  // offset 90 with length 20 is refused because only 10 bytes remain.
  if (offset > p->expression_size || len > p->expression_size - offset) return nullptr;
  *length = len;
  return p->expression_data + offset;
}
// Evaluates an argument record as an integer, in the arithmetic named by the record's byte 2. A
// missing or out-of-range record gives 0, which callers then treat as a false condition or a loop
// of no passes. Callers ask Stopped() afterwards, as the returned number alone does not show a
// failure.
int64_t RecordInteger(Machine& m, int position) {
  uint32_t length = 0;
  const uint8_t* code = RecordCode(m, position, &length);
  if (code == nullptr) return 0;
  const uint8_t* record = m.ArgumentRecord(position);
  return m.EvaluateRecordInteger(record, code, length, record[2]);
}
// The length field of record `position` (a number holder), 0 when missing.
int32_t RecordHolder(Machine& m, int position) {
  const uint8_t* r = m.ArgumentRecord(position);
  return r != nullptr ? LoadI32(r + 4) : 0;
}
// Both parts must hold: after a failed evaluation that does not end the run, the command carries
// on with the value it got.
bool Stopped(Machine& m) {
  return m.expressions.failed() && m.run.Quitting();
}

// Reports a block command used outside its block. a, b and c are command numbers turned into names
// for the message; c is the command that opens such a block. The result is -1 whatever the report
// returns, so handlers can return it directly.
int Unmatched(Machine& m, int a, int b, int c) {
  const std::string na(m.commands.Name(a)), nb(m.commands.Name(b)), nc(m.commands.Name(c));
  m.reports.ReportLocated(kErrUnmatchedBlock, true,
                          {ReportArg::Text(na), ReportArg::Text(nb), ReportArg::Text(nc)});
  return -1;
}
// The callers test the depth against kBlockLevels - 1; the 64 here is only the figure shown in the
// message, so a change of the limit has to be made in both places.
int TooDeep(Machine& m, int command) {
  const std::string name(m.commands.Name(command));
  m.reports.ReportLocated(kErrTooDeep, true,
                          {ReportArg::Text(name), ReportArg::Text(name), ReportArg::Int(64)});
  return -1;
}

// Looks a label up by name; reports 108180 when unknown.
int32_t FindLabel(Machine& m, std::string_view name) {
  const int32_t index = m.labels.Find(name);
  // The index stays -1 after the report, so each caller still has to deal with an unknown label
  // when the run goes on.
  if (index < 0) {
    const std::string copy(name);
    m.reports.ReportLocated(kErrLabelNotFound, true, {ReportArg::Text(copy)});
  }
  return index;
}

// Moves the current process to a label (program counter, script).
int GoToLabel(Machine& m, ProcessRecord& p, const Label& label) {
  // The script is entered only when the label lies in another one or the process has none yet; a
  // jump within the script just moves the program counter.
  if (label.script != p.script_number || p.script == nullptr) {
    if (m.EnterScript(p, label.script) != 0 && m.run.Quitting()) return -1;
  }
  // Set after EnterScript, so that the label's command is the one that counts in the new script.
  p.program_counter = label.command_index;
  return 0;
}

// Fills slots 1..10 of a parameter or return block from the bound arguments of `kCommand`
// (subcall or subreturn): slot s from its parameter int<s>, else dec<s>, else text<s>.
template <int kCommand>
void FillBlock(Machine& m, ParameterBlock& block) {
  // FindParamIndex with a check rather than ParamIndex: clang does not evaluate a consteval call
  // that depends on a template parameter.
  constexpr int kIntBase = FindParamIndex(kCommand, "int1") - 1;
  // Each base is one less than the index of the first name, so base + s is the parameter for slot
  // s. This needs int1, int2 and so on to stand next to each other in the catalogue, and likewise
  // the other two groups.
  constexpr int kDecBase = FindParamIndex(kCommand, "dec1") - 1;
  constexpr int kTextBase = FindParamIndex(kCommand, "text1") - 1;
  // A base of -1 is legal: the first name then has index 0, which slot 1 reaches as -1 + 1.
  static_assert(kIntBase >= -1 && kDecBase >= -1 && kTextBase >= -1, "a parameter block's names");
  const BoundArguments& b = m.bound;
  // Finds the highest slot with an argument of any of the three types. With only int1 and text3
  // given, last is 3, and slots 4 to 10 are cleared without being looked at further.
  int last = 0;
  for (int s = 1; s <= kParameterSlots; ++s) {
    if (b.Given(kIntBase + s) || b.Given(kDecBase + s) || b.Given(kTextBase + s)) last = s;
  }
  for (int s = 1; s <= kParameterSlots; ++s) {
    ParameterSlot& slot = block.slots[static_cast<size_t>(s)];
    // Blocks are reused by later calls at the same depth, so each slot is cleared first; otherwise
    // an old value could show through where nothing was passed.
    slot.Clear();
    if (s > last) continue;
    // The first type found wins, in the order integer, decimal, text, so a slot takes one value
    // even if several are bound to it.
    if (const BoundArgument* a = b.Param(kIntBase + s)) {
      slot.integer = a->value;
      slot.given = 1;
    } else if (const BoundArgument* d = b.Param(kDecBase + s)) {
      // Decimals are evaluated here from their expression, not taken from the bound value. Without
      // an expression the slot keeps its cleared decimal but still counts as given.
      if (d->expression != nullptr) {
        slot.decimal = m.expressions.EvaluateDecimalAlways(d->expression, d->expression_size);
      }
      slot.given = 1;
    } else if (const BoundArgument* t = b.Param(kTextBase + s)) {
      slot.text.assign(t->Text());
      slot.given = 1;
    }
  }
}

// System variables of the control-flow commands: 48, 50-60, 103, 104.
class ControlFlowVariables : public SystemVariableSource {
 public:
  explicit ControlFlowVariables(Machine& m) : m_(m) {}
  // Whatever cannot be read, such as a loop counter outside a loop or an index out of range, gives
  // 0 and still returns true, so it is an ordinary value and not an error. GetDecimal and GetText
  // follow the same rule with 0.0 and an empty text.
  bool GetInteger(int number, int64_t e, int64_t* value) override {
    const ProcessRecord* p = m_.current_process();
    *value = 0;
    // Answered before the null test because the number of children does not depend on a current
    // process.
    if (number == 104) {
      *value = m_.process_root().child_count;
      return true;
    }
    if (p == nullptr) return true;
    const BlockState& s = p->block;
    // The counter of the innermost open loop. It is 1 during the first pass, as LoopCommand sets
    // it and LoopEndCommand raises it.
    if (number == 48) {
      if (s.loop_depth > 0) *value = s.loops[s.loop_depth - 1u].counter;
      return true;
    }
    // Start values belong to the process and not to a call, so they are read without regard to the
    // call depth. Index 0 is accepted as well as 1 to kParameterSlots.
    if (number == 58) {
      if (e >= 0 && e <= kParameterSlots) *value = s.start_integers[static_cast<size_t>(e)];
      return true;
    }
    const ParameterSlot* slot = Slot(number, e);
    // 53 and 57 tell whether the slot was given, which lets a script tell a passed 0 from no
    // argument; other numbers read the slot's integer.
    if (slot == nullptr) return true;
    *value = (number == 53 || number == 57) ? slot->given : slot->integer;
    return true;
  }
  bool GetDecimal(int number, int64_t e, double* value) override {
    const ProcessRecord* p = m_.current_process();
    *value = 0.0;
    if (p == nullptr) return true;
    if (number == 59) {
      if (e >= 0 && e <= kParameterSlots) *value = p->block.start_decimals[static_cast<size_t>(e)];
      return true;
    }
    if (const ParameterSlot* slot = Slot(number, e)) *value = slot->decimal;
    return true;
  }
  bool GetText(int number, int64_t e, std::string* value) override {
    const ProcessRecord* p = m_.current_process();
    value->clear();
    // The name comes from the process node, so this too is answered before the null test on the
    // process.
    if (number == 103) {
      if (m_.current_node() != nullptr) *value = m_.current_node()->name;
      return true;
    }
    if (p == nullptr) return true;
    if (number == 60) {
      if (e >= 0 && e <= kParameterSlots) *value = p->block.start_texts[static_cast<size_t>(e)];
      return true;
    }
    if (const ParameterSlot* slot = Slot(number, e)) *value = slot->text;
    return true;
  }

 private:
  // 50-53: the parameter block of call level K - 1; 54-57: the return block of level K.
  const ParameterSlot* Slot(int number, int64_t e) const {
    // Picks the slot by call depth K. A call from depth 0 fills calls[0].parameters and raises K
    // to 1, so the called code reads level K - 1 = 0. Its return fills calls[0].returns and lowers
    // K to 0, so the caller then reads level K = 0.
    const ProcessRecord* p = m_.current_process();
    if (p == nullptr || e < 0 || e > kParameterSlots) return nullptr;
    const BlockState& s = p->block;
    if (number >= 50 && number <= 53) {
      if (s.call_depth == 0 || s.call_depth > s.calls.size()) return nullptr;
      return &s.calls[s.call_depth - 1u].parameters.slots[static_cast<size_t>(e)];
    }
    if (number >= 54 && number <= 57) {
      // Until a call has been made from this depth, calls may have no such level; the variables
      // then read as 0 or empty.
      if (s.call_depth >= s.calls.size()) return nullptr;
      return &s.calls[s.call_depth].returns.slots[static_cast<size_t>(e)];
    }
    return nullptr;
  }
  Machine& m_;
};

}  // namespace

ControlFlowState* ControlFlowStateOf(const Machine& m) {
  return m.control_flow;
}

// ---- condition blocks -----------------------------------------------------------------------

namespace {

// Conditions decoded once. A condition block or else branch whose condition record has a decoded
// program (or is a constant), evaluated in integer arithmetic, gets a dispatch entry that runs
// the program directly and reads its holders from the records: common forms such as `x < 10` or
// `x = 3` (a variable compared with a constant) take one comparison. Whatever the direct form
// does not cover (a stale variable slot, a variable that is now text or missing, a special
// evaluation mode, a full block stack) runs the general handler from the start, so every report
// keeps its command, number and line.

// The condition of a decoded record; false when the general handler must run (nothing changed).
[[gnu::always_inline]] inline bool DecodedCondition(Machine& m, const DecodedExpression& d,
                                                    int64_t* out) {
  ExpressionMachine& ex = m.expressions;
  // Each refusal comes before anything on the block stack changes, so the general handler can
  // evaluate the condition again from the start.
  if (ex.special_mode()) return false;
  if (d.state == DecodedExpression::State::kConstant) {
    *out = d.constant;
  } else if (d.generation != m.variables.generation()) {
    // The decoded form holds direct variable pointers, which count only for the generation they
    // were taken in. A constant refers to no variable and is therefore tested first.
    return false;
  } else if (d.shape == DecodedExpression::Shape::kVariableCompareImm &&
             d.ops[0].variable != nullptr && d.ops[0].variable->type == VarType::kInteger) {
    *out = CompareImmediate(d.ops[1].code, d.ops[0].variable->integers[0], d.ops[1].imm);
  } else if (!ex.RunProgram(d, out)) {
    // Reached for other shapes and also when the compared variable is gone or no longer an
    // integer; RunProgram then has the last word on whether the direct form applies.
    return false;
  }
  // Runs for each of the three direct forms, so a new form must also fall through to here and not
  // return early.
  ex.FinishDecoded(d, *out);
  return true;
}

// The fast form of ConditionBlockCommand. Here state is the decoded condition stored by
// SpecialiseCondition, not the ControlFlowState that the general handler was registered with.
int ConditionBlockDecoded(Machine& m, void* state) {
  ProcessRecord& p = *m.current_process();
  BlockState& s = p.block;
  int64_t condition;
  // The condition is evaluated before the level is pushed. If the general handler has to take
  // over, it finds the stack untouched and pushes the level itself; pushing first would open the
  // block twice.
  if (s.condition_depth >= kBlockLevels - 1 ||
      !DecodedCondition(m, *static_cast<const DecodedExpression*>(state), &condition))
      [[unlikely]] {
    return ConditionBlockCommand(m, nullptr);
  }
  const int32_t c = m.current_command();
  const uint8_t* records = p.argument_pointers[c];  // three records (checked when specialised)
  ConditionLevel& level = s.conditions[s.condition_depth];
  level.start_command = c;
  level.end_target = HolderAt(records, kEndRecord);
  level.saved_loop_depth = static_cast<int8_t>(s.loop_depth);
  ++s.condition_depth;
  // A true condition leaves the program counter alone and the block's body runs. A false one goes
  // to the next branch, or to the block's end when the holder is 0.
  if (condition == 0) {
    const int32_t next = HolderAt(records, kNextRecord);
    p.program_counter = next != 0 ? next : level.end_target;
  }
  return 0;
}

int ElseBranchDecoded(Machine& m, void* state) {
  ProcessRecord& p = *m.current_process();
  BlockState& s = p.block;
  int64_t condition;
  // At depth 0 the general handler is called for its report. No level is pushed here, since a
  // branch belongs to the block already open.
  if (s.condition_depth == 0 || !DecodedCondition(m, *static_cast<const DecodedExpression*>(state),
                                                  &condition)) [[unlikely]] {
    return ElseBranchCommand(m, nullptr);
  }
  if (condition == 0) {
    const int32_t next = HolderAt(p.argument_pointers[m.current_command()], kNextRecord);
    p.program_counter = next != 0 ? next : s.conditions[s.condition_depth - 1u].end_target;
  }
  return 0;
}

// After a general run of the current command: when its condition record was decoded and it
// has at least `records` records, its dispatch entry becomes `decoded` (while the entry still
// holds `general`; installing another handler for the command number replaces it).
void SpecialiseCondition(Machine& m, int records, CommandHandler general, CommandHandler decoded) {
  const ProcessRecord& p = *m.current_process();
  // The decoded handlers read the records without checking that they exist, so this count is what
  // makes those reads valid.
  if (p.script == nullptr || m.ArgumentCount() < records) return;
  const uint8_t* record = m.ArgumentRecord(kConditionRecord);
  if (record[2] == 2 || record[2] == 4) return;  // decimal arithmetic: the general evaluator
  DecodedExpression* d = p.script->Decoded(record);
  // Conditions that could not be turned into a program or a constant stay with the general
  // handler.
  if (d == nullptr || (d->state != DecodedExpression::State::kProgram &&
                       d->state != DecodedExpression::State::kConstant)) {
    return;
  }
  auto& handlers = const_cast<ScriptRecord*>(p.script)->handlers;
  const int32_t c = m.current_command();
  if (static_cast<size_t>(c) < handlers.size() && handlers[c].fn == general) {
    // The slot keeps a bare pointer to d, so the decoded expression must live as long as this
    // entry. From the next run on, the command goes to the decoded handler with d as its state.
    handlers[c] = HandlerSlot{decoded, d};
  }
}

}  // namespace

// Opens a condition block: pushes a level, evaluates the condition and skips ahead when it is
// false. The level stays open even then, because the branches and BlockEndCommand work on the top
// level.
int ConditionBlockCommand(Machine& m, void* /*state*/) {
  ProcessRecord& p = *m.current_process();
  BlockState& s = p.block;
  if (s.condition_depth >= kBlockLevels - 1) return TooDeep(m, 30);
  ConditionLevel& level = s.conditions[s.condition_depth];
  level.start_command = m.current_command();
  level.end_target = RecordHolder(m, kEndRecord);
  // Remembers how many loops were open, so that leaving or restarting this block can drop the
  // loops begun inside it.
  level.saved_loop_depth = static_cast<int8_t>(s.loop_depth);
  ++s.condition_depth;
  const int64_t condition = RecordInteger(m, kConditionRecord);
  if (Stopped(m)) return -1;
  if (condition == 0) {
    const int32_t next = RecordHolder(m, kNextRecord);
    p.program_counter = next != 0 ? next : level.end_target;
  }
  // Done last, after a run without a stop, so the first pass goes through the general handler and
  // later ones can use the decoded form.
  SpecialiseCondition(m, ParamCount(Cmd::kCondBegin), &ConditionBlockCommand,
                      &ConditionBlockDecoded);
  return 0;
}

// Ends a branch that was taken: it jumps to the innermost block's end, past the remaining
// branches. The level is not popped here.
int BlockEndJumpCommand(Machine& m, void* /*state*/) {
  ProcessRecord& p = *m.current_process();
  BlockState& s = p.block;
  if (s.condition_depth == 0) return Unmatched(m, 11, 11, 30);
  p.program_counter = s.conditions[s.condition_depth - 1u].end_target;
  return 0;
}

int ElseBranchCommand(Machine& m, void* /*state*/) {
  ProcessRecord& p = *m.current_process();
  BlockState& s = p.block;
  if (s.condition_depth == 0) return Unmatched(m, 11, 11, 30);
  // A branch without arguments is a plain else: there is nothing to test, so its body runs.
  if (m.ArgumentCount() == 0) return 0;
  const int64_t condition = RecordInteger(m, kConditionRecord);
  if (Stopped(m)) return -1;
  if (condition == 0) {
    const int32_t next = RecordHolder(m, kNextRecord);
    p.program_counter = next != 0 ? next : s.conditions[s.condition_depth - 1u].end_target;
  }
  SpecialiseCondition(m, ParamCount(Cmd::kCondBranch), &ElseBranchCommand, &ElseBranchDecoded);
  return 0;
}

int BlockEndCommand(Machine& m, void* /*state*/) {
  BlockState& s = m.current_process()->block;
  if (s.condition_depth == 0) return Unmatched(m, 34, 34, 30);
  // The depth goes down first, so that it is the index of the level being closed.
  --s.condition_depth;
  s.conditions[s.condition_depth].end_target = 0;
  return 0;
}

int LeaveBlocksCommand(Machine& m, void* /*state*/) {
  constexpr int kCount = ParamIndex(Cmd::kCondLeave, "count");
  if (m.BindArguments() != 0) return -1;
  ProcessRecord& p = *m.current_process();
  BlockState& s = p.block;
  const int64_t n = m.bound.Value(kCount, 1);
  if (n <= 0) return 0;
  // With 3 blocks open and n = 2, target is 2: the innermost block is dropped and control goes to
  // the end of the second. An n of 4 gives 0 and is reported. The 64-bit arithmetic keeps a large
  // n from wrapping.
  const int64_t target = static_cast<int64_t>(s.condition_depth) - n + 1;
  if (target < 1) return Unmatched(m, 32, 32, 30);
  // The target block itself stays on the stack, because BlockEndCommand at its end pops it; one
  // less here would make that command close the block outside it.
  s.condition_depth = static_cast<uint8_t>(target);
  const ConditionLevel& level = s.conditions[static_cast<size_t>(target - 1)];
  p.program_counter = level.end_target;
  s.loop_depth = static_cast<uint8_t>(level.saved_loop_depth);
  return 0;
}

int RestartBlockCommand(Machine& m, void* /*state*/) {
  constexpr int kCount = ParamIndex(Cmd::kCondRestart, "count");
  if (m.BindArguments() != 0) return -1;
  ProcessRecord& p = *m.current_process();
  BlockState& s = p.block;
  const int64_t n = m.bound.Value(kCount, 1);
  if (n <= 0) return 0;
  const int64_t target = static_cast<int64_t>(s.condition_depth) - n + 1;
  if (target < 1) return Unmatched(m, 0, 0, 30);
  const ConditionLevel& level = s.conditions[static_cast<size_t>(target - 1)];
  s.loop_depth = static_cast<uint8_t>(level.saved_loop_depth);
  // Goes back to the command that opened the block, so its condition is evaluated again.
  p.program_counter = level.start_command;
  // One less than in LeaveBlocksCommand, since ConditionBlockCommand pushes this level again.
  // Restarting the innermost of 3 blocks sets the depth to 2.
  s.condition_depth = static_cast<uint8_t>(target - 1);
  return 0;
}

// ---- loops ----------------------------------------------------------------------------------

int LoopCommand(Machine& m, void* /*state*/) {
  ProcessRecord& p = *m.current_process();
  BlockState& s = p.block;
  if (s.loop_depth >= kBlockLevels - 1) return TooDeep(m, 41);
  // Evaluated before the level is pushed, so a count that reads system variable 48 sees the
  // counter of the loop outside.
  const int64_t count = RecordInteger(m, kLoopCountRecord);
  if (Stopped(m)) return -1;
  LoopLevel& level = s.loops[s.loop_depth];
  level.body_start = m.current_command() + 1;
  level.saved_condition_depth = static_cast<int8_t>(s.condition_depth);
  level.end_target = RecordHolder(m, kLoopEndRecord);
  level.counter = 1;
  level.count = count;
  ++s.loop_depth;
  // For no passes the loop is still pushed and control goes to its end. There LoopEndCommand finds
  // 0 < 0 false and pops the level, so the depth stays in step.
  if (count == 0) {
    level.counter = 0;
    level.count = 0;
    p.program_counter = level.end_target;
  }
  return 0;
}

int LoopEndCommand(Machine& m, void* /*state*/) {
  ProcessRecord& p = *m.current_process();
  BlockState& s = p.block;
  if (s.loop_depth == 0) return m.reports.ReportLocated(kErrLoopEndWithoutLoop, true);
  LoopLevel& level = s.loops[s.loop_depth - 1u];
  // A count of -1 repeats without end. With a count of 3 the counter goes 1, 2, 3; at the third
  // end 3 < 3 is false and the loop is popped after three passes.
  if (level.count == -1 || level.counter < level.count) {
    ++level.counter;
    p.program_counter = level.body_start;
    // Condition blocks opened in the body and not closed are dropped here; otherwise each pass
    // could leave one more on the stack.
    s.condition_depth = static_cast<uint8_t>(level.saved_condition_depth);
    return 0;
  }
  --s.loop_depth;
  level.counter = 0;
  level.count = 0;
  level.body_start = 0;
  return 0;
}

namespace {
// `loop_break` (clear) and `loop_continue`.
int LoopExit(Machine& m, int command, bool clear) {
  // Both commands go to the end of the chosen loop and leave the decision to LoopEndCommand. They
  // differ only in whether the counters are cleared, and the assertion below lets one index serve
  // them both.
  constexpr int kCount = ParamIndex(Cmd::kLoopBreak, "count");
  static_assert(kCount == ParamIndex(Cmd::kLoopContinue, "count"));
  if (m.BindArguments() != 0) return -1;
  ProcessRecord& p = *m.current_process();
  BlockState& s = p.block;
  const int64_t n = m.bound.Value(kCount, 1);
  if (n <= 0) return 0;
  const int64_t target = static_cast<int64_t>(s.loop_depth) - n + 1;
  if (target < 1) return Unmatched(m, command, command, 41);
  // With 3 loops open and n = 2, target is 2: the innermost loop is dropped and the second stays
  // open for LoopEndCommand.
  s.loop_depth = static_cast<uint8_t>(target);
  LoopLevel& level = s.loops[static_cast<size_t>(target - 1)];
  p.program_counter = level.end_target;
  s.condition_depth = static_cast<uint8_t>(level.saved_condition_depth);
  // With counter and count at 0, LoopEndCommand pops the loop. Left as they are, it starts the
  // next pass if one remains, which is what continuing means.
  if (clear) {
    level.counter = 0;
    level.count = 0;
  }
  return 0;
}
}  // namespace

int LoopBreakCommand(Machine& m, void* /*state*/) {
  return LoopExit(m, Cmd::kLoopBreak, true);
}
int LoopContinueCommand(Machine& m, void* /*state*/) {
  return LoopExit(m, Cmd::kLoopContinue, false);
}

// ---- jumps, calls and returns -----------------------------------------------------------------

int JumpCommand(Machine& m, void* /*state*/) {
  ProcessRecord& p = *m.current_process();
  int32_t index = -1;
  const uint32_t holder = static_cast<uint32_t>(RecordHolder(m, kLabelRecord));
  // The upper four bits mark a holder that already contains a label index: the flag plus 5 gives
  // index 5. Any other value means that the name has to be evaluated and looked up.
  if (m.ArgumentCount() >= 1 && (holder & 0xF0000000u) == kResolvedLabelFlag) {
    index = static_cast<int32_t>(holder - kResolvedLabelFlag);
  } else {
    uint32_t length = 0;
    const uint8_t* code = RecordCode(m, kLabelRecord, &length);
    bool is_text = false;
    std::string_view name;
    if (code != nullptr) name = m.expressions.EvaluateTextView(code, length, 3, &is_text);
    if (Stopped(m)) return -1;
    // A result that is not text is looked up as an empty name, so it goes through the same report
    // as an unknown label.
    const std::string copy(is_text ? name : std::string_view());
    index = FindLabel(m, copy);
  }
  const Label* label = m.labels.At(index);
  // When the run goes on after the report, the jump has no effect and the script continues with
  // the next command.
  if (label == nullptr) return m.run.Quitting() ? -1 : 0;
  BlockState& s = p.block;
  int b = label->condition_depth, l = label->loop_depth;
  // A label's depths are added to those at which the current call was made. Called with 2 blocks
  // open, a jump to a label of depth 1 sets the depth to 3, so the caller's blocks stay on the
  // stack.
  if (s.call_depth > 0 && s.call_depth <= s.calls.size()) {
    b += s.calls[s.call_depth - 1u].condition_base;
    l += s.calls[s.call_depth - 1u].loop_base;
  }
  if (b > kBlockLevels - 1) return TooDeep(m, 30);
  if (l > kBlockLevels - 1) return TooDeep(m, 41);
  // Only negative sums are raised to 0; too large ones were reported above, so the cast to a byte
  // receives no negative number.
  s.condition_depth = static_cast<uint8_t>(b < 0 ? 0 : b);
  s.loop_depth = static_cast<uint8_t>(l < 0 ? 0 : l);
  return GoToLabel(m, p, *label);
}

int CallCommand(Machine& m, void* /*state*/) {
  constexpr int kLabel = ParamIndex(Cmd::kSubcall, "label");
  if (m.BindCallArguments() != 0) return -1;
  ProcessRecord& p = *m.current_process();
  BlockState& s = p.block;
  // Tested before any level is written, so a refused call leaves the call stack as it was.
  if (s.call_depth >= kBlockLevels - 1) return TooDeep(m, 29);
  // The label: resolved at load time into bytes 2-3 of its record, else looked up by text.
  int32_t index = -1;
  const BoundArgument* label_arg = m.bound.Param(kLabel);
  if (label_arg != nullptr) {
    const uint8_t* record = m.ArgumentRecord(m.bound.given[kLabel]);
    const uint16_t resolved = record != nullptr ? LoadU16(record + 2) : 0;
    // 0 means not resolved, so label 0 cannot be stored in the record and is found by its name
    // instead.
    if (resolved != 0) {
      index = resolved;
    } else {
      std::string name(label_arg->Text());
      // The bound argument may carry only its expression; its text is then evaluated here.
      if (label_arg->text == nullptr && label_arg->expression != nullptr) {
        bool is_text = false;
        const std::string_view t = m.expressions.EvaluateTextView(
            label_arg->expression, label_arg->expression_size, 3, &is_text);
        if (is_text) name.assign(t);
      }
      index = FindLabel(m, name);
    }
  }
  const Label* label = m.labels.At(index);
  if (label == nullptr) {
    // The other ways to a missing name have already gone through FindLabel, so only a call without
    // a label argument still needs the report. Unlike a jump, a call without a target returns -1
    // even when the run goes on.
    if (label_arg == nullptr) FindLabel(m, "");
    return -1;
  }
  CallLevel& level = s.Call(s.call_depth);
  // Filled before the call depth is raised, so decimal arguments that read the parameter variables
  // 50 to 53 still see the caller's own block and not the one being written.
  FillBlock<Cmd::kSubcall>(m, level.parameters);
  // The command after the call, so that the return does not run the call again.
  level.return_command = m.current_command() + 1;
  level.return_script = p.script_number;
  level.caller_line = m.CurrentLine();
  // JumpCommand adds these two to a label's depths while this call is the innermost one.
  level.condition_base = static_cast<int8_t>(s.condition_depth);
  level.loop_base = static_cast<int8_t>(s.loop_depth);
  ++s.call_depth;
  return GoToLabel(m, p, *label);
}

int ReturnCommand(Machine& m, void* /*state*/) {
  if (m.BindArguments() != 0) return -1;
  ProcessRecord& p = *m.current_process();
  BlockState& s = p.block;
  // With no call open, a return ends the process itself. A system process may not end this way and
  // gets the report for a return without a call. After RemoveProcess, p and s must not be used
  // again.
  if (s.call_depth == 0) {
    if (p.system_process != 0) return Unmatched(m, 62, 62, 29);
    m.RemoveProcess(m.current_node());
    return -1;
  }
  CallLevel& level = s.Call(s.call_depth - 1);
  // Filled while the call is still open, so return values can be worked out from the parameters it
  // received. Once the depth drops, the caller finds this same level through variables 54 to 57.
  FillBlock<Cmd::kSubreturn>(m, level.returns);
  --s.call_depth;
  if (level.return_script != p.script_number) {
    if (m.EnterScript(p, level.return_script) != 0 && m.run.Quitting()) return -1;
  }
  // Set after a possible EnterScript, since the number is a position in the caller's script.
  p.program_counter = level.return_command;
  return 0;
}

// ---- installation ---------------------------------------------------------------------------

void InstallControlFlowCommands(Machine& m, ControlFlowState& state) {
  m.control_flow = &state;
  // state owns the source while the machine gets a bare pointer to it, so state must outlive the
  // machine's use of these variables.
  state.variables_source = std::make_unique<ControlFlowVariables>(m);
  SystemVariableSource* source = state.variables_source.get();
  // The three ranges leave out 49 and 61 to 102, which this source does not answer. A number added
  // to ControlFlowVariables has to be registered here too.
  m.variables.RegisterSystemSource(48, 48, source);
  m.variables.RegisterSystemSource(50, 60, source);
  m.variables.RegisterSystemSource(103, 104, source);

  // SpecialiseCondition replaces an entry only while it holds the very function registered here.
  // If a wrapper were installed for the two condition commands, they would still work but never
  // switch to their decoded form.
  m.SetHandler(Cmd::kCondBranch, &ElseBranchCommand, &state);
  m.SetHandler(Cmd::kErrorCheck, &ErrorSwitchesCommand, &state);
  m.SetHandler(Cmd::kFrameRate, &FrameRateCommand, &state);
  m.SetHandler(Cmd::kJump, &JumpCommand, &state);
  m.SetHandler(Cmd::kSubcall, &CallCommand, &state);
  m.SetHandler(Cmd::kCondBegin, &ConditionBlockCommand, &state);
  m.SetHandler(Cmd::kCondExit, &BlockEndJumpCommand, &state);
  m.SetHandler(Cmd::kCondLeave, &LeaveBlocksCommand, &state);
  m.SetHandler(Cmd::kCondRestart, &RestartBlockCommand, &state);
  m.SetHandler(Cmd::kCondEnd, &BlockEndCommand, &state);
  m.SetHandler(Cmd::kLabelExists, &LabelExistsCommand, &state);
  m.SetHandler(Cmd::kLoopBegin, &LoopCommand, &state);
  m.SetHandler(Cmd::kLoopBreak, &LoopBreakCommand, &state);
  m.SetHandler(Cmd::kLoopContinue, &LoopContinueCommand, &state);
  m.SetHandler(Cmd::kLoopEnd, &LoopEndCommand, &state);
  m.SetHandler(Cmd::kSubreturn, &ReturnCommand, &state);
  m.SetHandler(Cmd::kTextEnd, &TextEndCommand, &state);
  m.SetHandler(Cmd::kClearSaves, &ClearMemoryFilesCommand, &state);
  m.SetHandler(Cmd::kTimerSwitch, &TimerSwitchesCommand, &state);
  m.SetHandler(Cmd::kProcessStart, &ProcessStartCommand, &state);
  m.SetHandler(Cmd::kProcessEnd, &ProcessEndCommand, &state);
  m.SetHandler(Cmd::kProcessQuery, &ProcessQueryCommand, &state);
  m.SetHandler(Cmd::kWait, &WaitCommand, &state);
  m.SetHandler(Cmd::kFileHeaderQuery, &FileHeaderQueryCommand, &state);
  m.SetHandler(Cmd::kPrint, &PrintValueCommand, &state);
}

}  // namespace talven
