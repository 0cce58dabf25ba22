// Process start (77), end (78) and query (79), and process snapshots.
#include "vm/processes.h"

#include <algorithm>
#include <limits>
#include <string>

#include "base/object_tree.h"
#include "base/sjis.h"
#include "vm/command_catalogue.h"
#include "vm/control_flow.h"
#include "vm/machine.h"

namespace talven {
namespace {

constexpr int kErrPathNamesGroup = 101293;
constexpr int kErrProcessMissing = 101400;
constexpr int kErrEndSystemProcess = 101420;
constexpr int kErrBadSnapshot = 900000;
constexpr int kErrSnapshotScript = 102130;
// Applied on restore only: at most this many bytes of the stored name take part in the script
// lookup.
constexpr size_t kSnapshotNameLimit = 262;
// Written as raw bytes, not as hex letters, so decoding starts at position 8, right behind them.
constexpr char kSnapshotMagic[8] = {1, 2, 3, 4, 5, 6, 7, 8};

// Writes the low 4 * `letters` bits, highest digit first, with 'a' for 0 up to 'p' for 15.
// PutHex(out, 0x2f, 2) appends "cp"; higher bits are dropped without notice, so `letters` must fit
// the field.
void PutHex(std::string& out, uint32_t value, int letters) {
  for (int k = letters - 1; k >= 0; --k)
    out.push_back(static_cast<char>('a' + ((value >> (4 * k)) & 15)));
}

// The inverse of PutHex. `ok` is never set back to true, so a caller can read a whole run of
// fields and test it once at the end. "cp" gives 2, then (2 << 4) | 15 = 47.
struct HexReader {
  std::string_view text;
  size_t pos = 0;
  bool ok = true;
  uint32_t Get(int letters) {
    uint32_t v = 0;
    for (int k = 0; k < letters; ++k) {
      // Running out of text leaves `pos` at the end, so `pos` never passes text.size().
      if (pos >= text.size()) {
        ok = false;
        return 0;
      }
      const char c = text[pos++];
      // A bad letter is still consumed and masked to four bits; the value means nothing then, and
      // only `ok` tells.
      if (c < 'a' || c > 'p') ok = false;
      v = (v << 4) | static_cast<uint32_t>((c - 'a') & 15);
    }
    return v;
  }
};

// An unreadable variable counts as an empty prefix, so path resolution always gets a string.
std::string ProcessPrefix(Machine& m) {
  const std::string* prefix = m.variables.ReadText(108, 0);
  return prefix != nullptr ? *prefix : std::string();
}

// Resolves parameter `param`'s path; nullptr path => the current process.
struct Target {
  ObjectPath path;
  std::string text;
  bool given = false;
};

// An empty path text counts as not given, so both cases leave `given` false and the callers fall
// back to the current process. `text` keeps the path as the script wrote it, for error reports.
Target ResolveTarget(Machine& m, int param) {
  Target t;
  const std::string_view text = m.bound.Text(param);
  if (m.bound.Given(param) && !text.empty()) {
    t.given = true;
    t.text.assign(text);
    t.path = ResolveObjectPath(ProcessPrefix(m), text);
  }
  return t;
}

// Hands back the report's own result, so a command can return it directly as its handler result.
int ReportWithPath(Machine& m, int code, int command, const std::string& path) {
  const std::string name(m.commands.Name(command));
  return m.reports.ReportLocated(code, true, {ReportArg::Text(name), ReportArg::Text(path)});
}

// A missing label is reported here, so a caller that gets nullptr only has to stop.
const Label* LookUpLabel(Machine& m, std::string_view name) {
  const int32_t index = m.labels.Find(name);
  if (index < 0) {
    const std::string copy(name);
    m.reports.ReportLocated(kErrLabelNotFound, true, {ReportArg::Text(copy)});
    return nullptr;
  }
  return m.labels.At(index);
}

// `enter script` for `p`; a script the current process already runs is copied from it.
int Enter(Machine& m, ProcessRecord& p, int n) {
  const ProcessRecord* c = m.current_process();
  // The null test matters because script_number starts at 0: a process that has entered no script
  // would otherwise pass for one running script 0. The fields copied are the ones AttachScript
  // sets, and they must stay together, since the handlers and argument pointers index the same
  // commands.
  if (c != nullptr && c != &p && c->script != nullptr && c->script_number == n) {
    p.script = c->script;
    p.handlers = c->handlers;
    p.argument_counts = c->argument_counts;
    p.argument_pointers = c->argument_pointers;
    p.expression_data = c->expression_data;
    p.expression_size = c->expression_size;
    p.line_numbers = c->line_numbers;
    p.command_count = c->command_count;
    p.script_number = c->script_number;
    return 0;
  }
  return m.EnterScript(p, n);
}

// The order combined with `value` by an assignment operator. Results beyond 64 bits stop at the
// nearest end of the range, so a huge order stays at the top or the bottom of its siblings.
int64_t CombineOrder(int64_t order, int op, int64_t value) {
  // Subtraction, multiplication and division never give less than 1: order 5 minus 9 is -4 and
  // becomes 1. Addition and plain assignment have no such floor.
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  int64_t result = 0;
  switch (op) {
    case 1:
      // Addition overflows only when both operands have the same sign, so the sign of `value`
      // tells which end was passed.
      if (__builtin_add_overflow(order, value, &result)) result = value > 0 ? kMax : kMin;
      return result;
    case 2:
      // Here a negative `value` pushes the result up, so the ends are swapped compared with
      // addition.
      if (__builtin_sub_overflow(order, value, &result)) result = value < 0 ? kMax : kMin;
      return std::max<int64_t>(result, 1);
    case 3:
      if (__builtin_mul_overflow(order, value, &result))
        result = (order < 0) == (value < 0) ? kMax : kMin;
      return std::max<int64_t>(result, 1);
    case 4:
      // Dividing by zero leaves the order as it was.
      if (value == 0) return order;
      // The smallest integer divided by -1 is the one quotient that does not fit in 64 bits. Other
      // quotients are cut toward zero: 7 / 2 gives 3, and 1 / 2 gives 0, which the floor raises to
      // 1.
      result = order == kMin && value == -1 ? kMax : order / value;
      return std::max<int64_t>(result, 1);
    default:
      return value;
  }
}

}  // namespace

// Writes the magic, then condition levels, call levels, loop levels, counters and the script name,
// each group of levels led by its depth. RestoreProcessSnapshot reads the fields in the same order
// and widths, so both must change together. With no open levels the name starts at byte 42; each
// condition level adds 18 letters, each call level 20 and each loop level 34.
std::string MakeProcessSnapshot(const Machine& m, const ProcessRecord& p) {
  std::string out(kSnapshotMagic, sizeof kSnapshotMagic);
  const BlockState& s = p.block;
  PutHex(out, s.condition_depth, 2);
  for (int k = 0; k < s.condition_depth; ++k) {
    const ConditionLevel& c = s.conditions[static_cast<size_t>(k)];
    // The cast through uint8_t keeps a negative depth to two letters: -1 becomes 255, "pp", and
    // the reader's int8_t cast turns it back into -1.
    PutHex(out, static_cast<uint8_t>(c.saved_loop_depth), 2);
    PutHex(out, static_cast<uint32_t>(c.start_command), 8);
    PutHex(out, static_cast<uint32_t>(c.end_target), 8);
  }
  PutHex(out, p.snapshot_byte_1, 2);
  PutHex(out, s.call_depth, 2);
  for (int k = 0; k < s.call_depth; ++k) {
    // `calls` may hold fewer entries than call_depth; the absent ones are written as zeros so that
    // the level count still matches.
    const CallLevel* c =
        static_cast<size_t>(k) < s.calls.size() ? &s.calls[static_cast<size_t>(k)] : nullptr;
    PutHex(out, c ? static_cast<uint8_t>(c->condition_base) : 0, 2);
    PutHex(out, c ? static_cast<uint8_t>(c->loop_base) : 0, 2);
    PutHex(out, c ? static_cast<uint32_t>(c->return_command) : 0, 8);
    // Four letters of zero that the reader skips; they keep each call level at its fixed width.
    out += "aaaa";
    PutHex(out, c ? c->return_script : 0, 4);
  }
  PutHex(out, s.loop_depth, 2);
  for (int k = 0; k < s.loop_depth; ++k) {
    const LoopLevel& l = s.loops[static_cast<size_t>(k)];
    PutHex(out, static_cast<uint8_t>(l.saved_condition_depth), 2);
    PutHex(out, static_cast<uint32_t>(l.body_start), 8);
    PutHex(out, static_cast<uint32_t>(l.end_target), 8);
    PutHex(out, static_cast<uint32_t>(l.counter), 8);
    PutHex(out, static_cast<uint32_t>(l.count), 8);
  }
  PutHex(out, p.snapshot_byte_2, 2);
  PutHex(out, p.text_end_words[0], 8);
  PutHex(out, static_cast<uint32_t>(p.program_counter), 8);
  // The script is stored by name, not by number, so a restore still finds it when the script list
  // is numbered differently.
  const std::string_view name = m.ScriptName(p.script_number);
  PutHex(out, static_cast<uint32_t>(name.size()), 8);
  out.append(name);
  return out;
}

// Parses everything and finds the script before it touches `p`, so a malformed snapshot or an
// unknown script leaves the process as it was. Returns 0 on success; the callers treat any other
// value as a reason to stop.
int RestoreProcessSnapshot(Machine& m, ProcessRecord& p, std::string_view snapshot, int command) {
  if (snapshot.size() < 8 || snapshot.substr(0, 8) != std::string_view(kSnapshotMagic, 8)) {
    return m.reports.ReportLocated(kErrBadSnapshot, true);
  }
  HexReader r{snapshot, 8};
  BlockState s;  // parsed into a copy; applied only when complete
  // The start values are not part of the snapshot, so they are carried over from the process.
  s.calls = p.block.calls;
  s.start_integers = p.block.start_integers;
  s.start_decimals = p.block.start_decimals;
  s.start_texts = p.block.start_texts;
  const uint32_t b = r.Get(2);
  // The depth must stay below kBlockLevels because it bounds the index into the fixed levels.
  // Clearing `ok` also keeps the loop from running, and the single check behind the last field
  // reports the failure.
  if (b >= kBlockLevels) r.ok = false;
  for (uint32_t k = 0; k < b && r.ok; ++k) {
    ConditionLevel& c = s.conditions[k];
    c.saved_loop_depth = static_cast<int8_t>(r.Get(2));
    c.start_command = static_cast<int32_t>(r.Get(8));
    c.end_target = static_cast<int32_t>(r.Get(8));
  }
  const uint8_t byte1 = static_cast<uint8_t>(r.Get(2));
  const uint32_t calls = r.Get(2);
  if (calls >= kBlockLevels) r.ok = false;
  for (uint32_t k = 0; k < calls && r.ok; ++k) {
    CallLevel& c = s.Call(static_cast<int>(k));
    c.condition_base = static_cast<int8_t>(r.Get(2));
    c.loop_base = static_cast<int8_t>(r.Get(2));
    c.return_command = static_cast<int32_t>(r.Get(8));
    r.Get(4);
    c.return_script = static_cast<uint16_t>(r.Get(4));
  }
  const uint32_t loops = r.Get(2);
  if (loops >= kBlockLevels) r.ok = false;
  for (uint32_t k = 0; k < loops && r.ok; ++k) {
    LoopLevel& l = s.loops[k];
    l.saved_condition_depth = static_cast<int8_t>(r.Get(2));
    l.body_start = static_cast<int32_t>(r.Get(8));
    l.end_target = static_cast<int32_t>(r.Get(8));
    l.counter = static_cast<int32_t>(r.Get(8));  // sign-extended
    l.count = static_cast<int32_t>(r.Get(8));
  }
  const uint8_t byte2 = static_cast<uint8_t>(r.Get(2));
  const uint32_t word = r.Get(8);
  const int32_t pc = static_cast<int32_t>(r.Get(8));
  const uint32_t n = r.Get(8);
  // `pos` cannot exceed the size, so the subtraction does not wrap. The length is checked in full
  // before the name is cut to its limit; bytes behind the name are ignored.
  if (!r.ok || n > snapshot.size() - r.pos) return m.reports.ReportLocated(kErrBadSnapshot, true);
  const std::string_view name = snapshot.substr(r.pos, std::min<size_t>(n, kSnapshotNameLimit));
  int script = -1;
  for (int k = 0; k < m.script_list.count(); ++k) {
    // Case is ignored, and the first match in list order wins.
    if (SjisEqualsIgnoreCase(m.script_list.names[static_cast<size_t>(k)], name)) {
      script = k;
      break;
    }
  }
  if (script < 0) return ReportWithPath(m, kErrSnapshotScript, command, std::string(name));
  // The depths are set only now, once every level they count has been read.
  s.condition_depth = static_cast<uint8_t>(b);
  s.call_depth = static_cast<uint8_t>(calls);
  s.loop_depth = static_cast<uint8_t>(loops);
  p.block = std::move(s);
  p.snapshot_byte_1 = byte1;
  p.snapshot_byte_2 = byte2;
  p.text_end_words[0] = word;
  // A process already on this script keeps its section pointers. The null test catches a fresh
  // process, whose script_number of 0 would otherwise match script 0. A failed Enter stops the
  // restore only while the run is quitting.
  if (script != p.script_number || p.script == nullptr) {
    if (Enter(m, p, script) != 0 && m.run.Quitting()) return -1;
  }
  // Set after Enter, so the saved position has the last word.
  p.program_counter = pc;
  return 0;
}

// Changes an existing process or, when a label is given, creates a missing one. The steps run in a
// fixed order: label, order, flags, snapshot, so a later one builds on the record the earlier ones
// left.
int ProcessStartCommand(Machine& m, void* /*state*/) {
  constexpr int kPath = ParamIndex(Cmd::kProcessStart, "path");
  constexpr int kExists = ParamIndex(Cmd::kProcessStart, "exists");
  constexpr int kEnabled = ParamIndex(Cmd::kProcessStart, "enabled");
  constexpr int kOrder = ParamIndex(Cmd::kProcessStart, "order");
  constexpr int kInt1 = ParamIndex(Cmd::kProcessStart, "int1");
  constexpr int kDec1 = ParamIndex(Cmd::kProcessStart, "dec1");
  constexpr int kLabel = ParamIndex(Cmd::kProcessStart, "label");
  constexpr int kSnapshot = ParamIndex(Cmd::kProcessStart, "snapshot");
  constexpr int kRunAgain = ParamIndex(Cmd::kProcessStart, "run_again");
  if (m.BindArguments() != 0) return -1;
  const BoundArguments& b = m.bound;
  Target t = ResolveTarget(m, kPath);
  ProcessNode* node = nullptr;
  if (t.given) {
    // A given path must name a process. An empty component list is refused too, since creation
    // takes the last component as the new leaf name.
    if (t.path.names_group || t.path.components.empty()) {
      return ReportWithPath(m, kErrPathNamesGroup, Cmd::kProcessStart, t.text);
    }
    node = m.process_root().Find(t.path);
  } else {
    node = m.current_node();
  }
  // A process that does not exist yet counts as order 1, so adding 3 creates it at order 4.
  int64_t order = node != nullptr ? node->order : 1;
  if (const BoundArgument* a = b.Param(kOrder)) {
    order = CombineOrder(order, a->assign_op, a->value);
  }
  const bool has_label = b.Given(kLabel);
  // Without a label there is no script position to start from, so only an existing process can be
  // changed.
  if (node == nullptr && !has_label) {
    return ReportWithPath(m, kErrProcessMissing, Cmd::kProcessStart, t.text);
  }
  if (has_label) {
    std::string name(b.Text(kLabel));
    const Label* label = LookUpLabel(m, name);
    if (label == nullptr) return -1;
    if (node == nullptr) {
      // Splits the path into parent group and leaf: components a, b, c look up group a, b and
      // create c in it.
      ObjectPath parent_path = t.path;
      const std::string leaf = parent_path.components.back();
      parent_path.components.pop_back();
      parent_path.names_group = true;
      ProcessNode* parent = m.process_root().Find(parent_path);
      if (parent == nullptr) return 0;  // a missing parent stops the command
      node = m.CreateProcess(parent, leaf, false, order);
    }
    ProcessRecord& p = node->record;
    if (label->script != p.script_number || p.script == nullptr) {
      if (Enter(m, p, label->script) != 0 && m.run.Quitting()) return -1;
    }
    p.program_counter = label->command_index;
    // Values left from an earlier start must not show through where this command gives none.
    p.block.ClearStartValues();
    // Start value k from int<k> and dec<k>.
    for (int k = 1; k <= kParameterSlots; ++k) {
      // Relies on the catalogue listing int1, int2 and so on next to each other, and the dec
      // parameters likewise: k = 3 reads kInt1 + 2.
      const int int_param = kInt1 + k - 1;
      const int dec_param = kDec1 + k - 1;
      if (b.Given(int_param)) p.block.start_integers[static_cast<size_t>(k)] = b.Value(int_param);
      if (b.Given(dec_param)) {
        p.block.start_decimals[static_cast<size_t>(k)] = static_cast<double>(b.Value(dec_param));
      }
    }
  }
  // A node without a parent has no siblings to be ordered among, and an unchanged order needs no
  // move.
  if (b.Given(kOrder) && node->parent != nullptr && node->order != order)
    node->parent->Reorder(node, order);
  if (b.Given(kExists)) node->record.exists = static_cast<uint8_t>(b.Value(kExists) != 0);
  if (b.Given(kEnabled)) node->record.enabled = static_cast<uint8_t>(b.Value(kEnabled) != 0);
  // Comes after the label step, so the snapshot's script and position replace the label's, while
  // the start values set above survive because the restore carries them over.
  if (b.Given(kSnapshot)) {
    const std::string snapshot(b.Text(kSnapshot));
    if (RestoreProcessSnapshot(m, node->record, snapshot, Cmd::kProcessStart) != 0) return -1;
  }
  // Only the presence of the parameter counts; its value is not read.
  if (b.Given(kRunAgain)) m.run.run_again = 1;
  return 0;
}

// Removes the named process, or the current one when no path is given. System processes are
// refused in both cases.
int ProcessEndCommand(Machine& m, void* /*state*/) {
  constexpr int kPath = ParamIndex(Cmd::kProcessEnd, "path");
  if (m.BindArguments() != 0) return -1;
  Target t = ResolveTarget(m, kPath);
  ProcessNode* current = m.current_node();
  if (!t.given) {
    if (current == nullptr) return 0;
    if (current->record.system_process != 0) {
      const std::string name(m.commands.Name(Cmd::kProcessEnd));
      return m.reports.ReportLocated(kErrEndSystemProcess, true, {ReportArg::Text(name)});
    }
    m.RemoveProcess(current);
    // A nonzero result stops the interpreter from going on with the next command of a process that
    // has just been removed.
    return -1;
  }
  ProcessNode* node = m.process_root().Find(t.path);
  if (node != nullptr && node->record.system_process != 0) {
    const std::string name(m.commands.Name(Cmd::kProcessEnd));
    return m.reports.ReportLocated(kErrEndSystemProcess, true, {ReportArg::Text(name)});
  }
  if (node == nullptr) return ReportWithPath(m, kErrProcessMissing, Cmd::kProcessEnd, t.text);
  const bool self = current != nullptr && node->name == current->name;
  m.RemoveProcess(node);
  return self ? -1 : 0;
}

// Stores one property of a process in the `out` variable. A missing process is not an error: the
// variable is set to empty, which is how a script tells it from the 1 that `exists` gives.
int ProcessQueryCommand(Machine& m, void* /*state*/) {
  constexpr int kOut = ParamIndex(Cmd::kProcessQuery, "out");
  constexpr int kPath = ParamIndex(Cmd::kProcessQuery, "path");
  // The selectors, in the order they are tested.
  constexpr int kExists = ParamIndex(Cmd::kProcessQuery, "exists");
  constexpr int kExistsFlag = ParamIndex(Cmd::kProcessQuery, "exists_flag");
  constexpr int kEnabled = ParamIndex(Cmd::kProcessQuery, "enabled");
  constexpr int kOrder = ParamIndex(Cmd::kProcessQuery, "order");
  constexpr int kFile = ParamIndex(Cmd::kProcessQuery, "file");
  constexpr int kScript = ParamIndex(Cmd::kProcessQuery, "script");
  constexpr int kLine = ParamIndex(Cmd::kProcessQuery, "line");
  constexpr int kCallFile = ParamIndex(Cmd::kProcessQuery, "call_file");
  constexpr int kCallScript = ParamIndex(Cmd::kProcessQuery, "call_script");
  constexpr int kCallLine = ParamIndex(Cmd::kProcessQuery, "call_line");
  constexpr int kTextWord1 = ParamIndex(Cmd::kProcessQuery, "text_word1");
  constexpr int kTextWord2 = ParamIndex(Cmd::kProcessQuery, "text_word2");
  constexpr int kCondDepth = ParamIndex(Cmd::kProcessQuery, "cond_depth");
  constexpr int kCallDepth = ParamIndex(Cmd::kProcessQuery, "call_depth");
  constexpr int kLoopDepth = ParamIndex(Cmd::kProcessQuery, "loop_depth");
  constexpr int kSnapshot = ParamIndex(Cmd::kProcessQuery, "snapshot");
  if (m.BindArguments() != 0) return -1;
  const BoundArguments& b = m.bound;
  const BoundArgument* out_arg = b.Param(kOut);
  if (out_arg == nullptr) return 0;
  const VarType out_type = m.variables.ReadType(out_arg->target.number);
  const auto put_number = [&](int64_t v) { return m.StoreNumber(kOut, v); };
  const auto put_text = [&](std::string_view v) {
    // A text result for a variable of another type is dropped, and the command still succeeds.
    if (out_type != VarType::kText) return 0;
    return m.StoreText(kOut, v);
  };
  Target t = ResolveTarget(m, kPath);
  ProcessNode* node = t.given ? m.process_root().Find(t.path) : m.current_node();
  if (node == nullptr) return m.StoreEmpty(kOut);
  const ProcessRecord& p = node->record;
  const BlockState& s = p.block;
  // Both tests are needed before calls[0] is read, because the depth can be above 0 while the
  // vector is empty.
  const bool in_call = s.call_depth > 0 && !s.calls.empty();
  // The running process's last command is the current one (written back when it stops).
  const int32_t last_command = &p == m.current_process() ? m.current_command() : p.last_command;
  const int32_t last_line = p.script != nullptr ? p.script->Line(last_command) : 0;
  // Walks the parameter numbers from `exists` to `snapshot`, so the catalogue must keep the
  // selectors in one run. The first one given decides: with both `exists` and `line`, only 1 is
  // stored.
  for (int selector = kExists; selector <= kSnapshot; ++selector) {
    if (!b.Given(selector)) continue;
    switch (selector) {
      case kExists:
        return put_number(1);
      case kExistsFlag:
        return put_number(p.exists);
      case kEnabled:
        return put_number(p.enabled);
      case kOrder:
        return put_number(node->order);
      case kFile:
        return put_text(m.ScriptName(p.script_number));
      case kScript:
        return put_number(p.script_number);
      case kLine:
        return put_number(last_line);
      case kCallFile:
        // Uses call level 0, not the innermost one; outside a call, the process's own script
        // stands in.
        return put_text(m.ScriptName(in_call ? s.calls[0].return_script : p.script_number));
      case kCallScript:
        return put_number(in_call ? s.calls[0].return_script : p.script_number);
      case kCallLine:
        return put_number(in_call ? s.calls[0].caller_line : last_line);
      case kTextWord1:
        return put_number(p.text_end_words[0]);
      case kTextWord2:
        return put_number(p.text_end_words[1]);
      case kCondDepth:
        return put_number(s.condition_depth);
      case kCallDepth:
        return put_number(s.call_depth);
      case kLoopDepth:
        return put_number(s.loop_depth);
      case kSnapshot:
        return put_text(MakeProcessSnapshot(m, p));
      default:  // reserved15, reserved16
        return 0;
    }
  }
  return 0;
}

}  // namespace talven
