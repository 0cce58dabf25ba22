// Loading of compiled scripts and `enter script`.
#include <cstring>

#include "base/byte_reader.h"
#include "format/script_format.h"
#include "storage/resource_loader.h"
#include "vm/command_catalogue.h"
#include "vm/machine.h"

namespace talven {

namespace {

// Turns the bytes of a compiled script into a ScriptRecord and lets a process run it. EnterScript
// calls LoadScript, which builds the record on the first request for a number, looks up one
// handler per command and has ResolveLabels write label indexes into the argument records. The
// record's section pointers refer into its own byte buffer, so that buffer must stay in place
// while they are used. EnterScript attaches whatever record the slot holds, even when loading
// reported an error, and passes the code on.
constexpr size_t kHeaderSize = 32;
constexpr size_t kArgumentRecordSize = 12;

// Parses and descrambles the file into `s`. 0, or -1 when the file is corrupt (not reported).
int BuildScriptRecord(std::vector<uint8_t> bytes, const std::array<uint8_t, 4>& key,
                      ScriptRecord* s) {
  // Moved in before any pointer is taken: the section pointers set below point into this buffer.
  s->bytes = std::move(bytes);
  ByteReader r(s->bytes.data(), s->bytes.size());
  r.Seek(8);
  const int32_t k = r.I32();
  const int32_t command_size = r.I32();
  const int32_t argument_size = r.I32();
  const int32_t expression_size = r.I32();
  const int32_t line_size = r.I32();
  // The five numbers end at byte 28, so a file of 28 to 31 bytes reads them all and is caught only
  // by the size test.
  if (!r.ok() || s->bytes.size() < kHeaderSize) return -1;
  if (k < 0 || command_size < 0 || argument_size < 0 || expression_size < 0 || line_size < 0) {
    return -1;
  }
  // Added in 64 bits, since four sizes near the 32-bit limit would overflow. Bytes after the last
  // section are allowed.
  const uint64_t total = kHeaderSize + static_cast<uint64_t>(command_size) +
                         static_cast<uint64_t>(argument_size) +
                         static_cast<uint64_t>(expression_size) + static_cast<uint64_t>(line_size);
  if (total > s->bytes.size()) return -1;
  // A command takes 4 bytes: with k = 3 the command section must be exactly 12 bytes, while the
  // line section may be longer than its 12.
  if (static_cast<uint64_t>(command_size) != 4ull * static_cast<uint64_t>(k)) return -1;
  if (static_cast<uint64_t>(line_size) < 4ull * static_cast<uint64_t>(k)) return -1;

  uint8_t* base = s->bytes.data();
  uint8_t* commands = base + kHeaderSize;
  uint8_t* arguments = commands + command_size;
  uint8_t* expressions = arguments + argument_size;
  uint8_t* lines = expressions + expression_size;
  // Done in place, and before the argument counts are read from the command bytes below.
  DescrambleSection(commands, static_cast<size_t>(command_size), key);
  DescrambleSection(arguments, static_cast<size_t>(argument_size), key);
  DescrambleSection(expressions, static_cast<size_t>(expression_size), key);
  DescrambleSection(lines, static_cast<size_t>(line_size), key);

  // The argument records of all commands must lie inside the argument section.
  uint64_t records = 0;
  // Byte 1 of a command is its argument count. Counts 2, 0 and 3 need 5 * 12 = 60 bytes; without
  // this test the pointers built below could pass the section's end.
  for (int32_t i = 0; i < k; ++i) records += commands[4 * static_cast<size_t>(i) + 1];
  if (records * kArgumentRecordSize > static_cast<uint64_t>(argument_size)) return -1;

  s->commands = commands;
  s->arguments = arguments;
  s->arguments_size = static_cast<uint32_t>(argument_size);
  s->expression_data = expressions;
  s->expression_size = static_cast<uint32_t>(expression_size);
  s->line_numbers = lines;
  s->argument_counts.resize(static_cast<size_t>(k));
  s->argument_pointers.resize(static_cast<size_t>(k));
  // Records lie back to back in command order: counts 2, 0 and 3 give offsets 0, 24 and 24. A
  // command without arguments thus gets its successor's pointer, so check the count before using
  // it.
  size_t offset = 0;
  for (int32_t i = 0; i < k; ++i) {
    const uint8_t count = commands[4 * static_cast<size_t>(i) + 1];
    s->argument_counts[static_cast<size_t>(i)] = count;
    s->argument_pointers[static_cast<size_t>(i)] = arguments + offset;
    offset += kArgumentRecordSize * count;
  }
  s->command_count = k;
  return 0;
}

}  // namespace

int32_t ScriptRecord::Line(int32_t i) const {
  if (i < 0 || i >= command_count || line_numbers == nullptr) return 0;
  return LoadI32(line_numbers + 4 * static_cast<size_t>(i));
}

int Machine::LoadScript(int n) {
  if (n < 0 || static_cast<size_t>(n) >= scripts_.size()) {
    return reports.ReportLocated(kErrScriptListNumber, true);
  }
  // The slot is filled before the file is read, so a number that failed once also returns 0 here
  // and is not reported again.
  if (scripts_[static_cast<size_t>(n)] != nullptr) return 0;
  scripts_[static_cast<size_t>(n)] = std::make_unique<ScriptRecord>();
  ScriptRecord& s = *scripts_[static_cast<size_t>(n)];
  s.number = n;

  const std::string name = ScriptFileName(n);
  std::vector<uint8_t> bytes;
  const int rc = loader.LoadFile(name, false, &bytes);
  if (rc != 0) {
    return reports.ReportLocated(rc == -1 ? 104060 : kErrCorruptFile, true,
                                 {ReportArg::Text(name)});
  }
  if (BuildScriptRecord(std::move(bytes), script_key, &s) != 0) {
    // Drops the half-built record together with its buffer; this clears the number too, so it is
    // set again.
    s = ScriptRecord{};
    s.number = n;
    return reports.ReportLocated(kErrCorruptFile, true, {ReportArg::Text(name)});
  }
  // One entry per command, so dispatch needs no lookup by command number. AssignGeneral may later
  // replace single entries.
  s.handlers.resize(static_cast<size_t>(s.command_count));
  for (int32_t i = 0; i < s.command_count; ++i) {
    s.handlers[static_cast<size_t>(i)] = handler(s.CommandNumber(i));
  }
  // Load mode covers label resolution only; AssignGeneral, for one, tests it before taking its
  // shortcut for plain targets.
  expressions.SetLoadMode();
  ResolveLabels(s);
  expressions.SetRunMode();
  return CreateDefinedVariables(variable_definitions, variables, 2, n);
}

// Writes label indexes into the records in two forms: a jump's first argument has its length field
// replaced by index plus flag, a subcall's argument gets a 16-bit index at byte 2.
int Machine::ResolveLabels(ScriptRecord& s) {
  // Evaluates the record's expression as a text with integer arithmetic; the label index or -1.
  const auto find_label = [&](const uint8_t* record) -> int32_t {
    const uint32_t length = LoadU32(record + 4);
    const uint32_t offset = LoadU32(record + 8);
    // Subtracting avoids the wrap that offset + length could have: with size 100, offset 90 and
    // length 20, 20 > 10 is refused.
    if (offset > s.expression_size || length > s.expression_size - offset) return -1;
    bool is_text = false;
    const std::string_view text =
        expressions.EvaluateTextView(s.expression_data + offset, length, 3, &is_text);
    if (!is_text || expressions.failed() || expressions.unresolvable()) return -1;
    return labels.Find(text);
  };
  for (int32_t i = 0; i < s.command_count; ++i) {
    const uint8_t number = s.CommandNumber(i);
    const uint8_t count = s.argument_counts[static_cast<size_t>(i)];
    uint8_t* record = s.argument_pointers[static_cast<size_t>(i)];
    if (number == Cmd::kJump && count >= 1) {
      const int32_t index = find_label(record);
      // Overwrites the length find_label has just read, so it must come after the evaluation.
      // Without a match the record keeps its expression.
      if (index >= 0) StoreU32(record + 4, static_cast<uint32_t>(index) + kResolvedLabelFlag);
    } else if (number == Cmd::kSubcall) {
      for (uint8_t a = 0; a < count; ++a, record += kArgumentRecordSize) {
        if (record[0] != 0) continue;
        // 0 stands for unresolved, so label index 0 and indexes above 65535 are left as 0 too.
        StoreU16(record + 2, 0);
        const int32_t index = find_label(record);
        if (index > 0 && index <= 0xFFFF) StoreU16(record + 2, static_cast<uint16_t>(index));
      }
    }
  }
  return 0;
}

int Machine::EnterScript(ProcessRecord& p, int n) {
  if (n < 0 || n >= script_list.count()) {
    return reports.ReportLocated(kErrScriptListNumber, true);
  }
  const int rc = LoadScript(n);
  // Tests the slot, not rc: a failed load still leaves a record to attach. With no record the
  // result is never 0.
  if (static_cast<size_t>(n) >= scripts_.size() || scripts_[static_cast<size_t>(n)] == nullptr) {
    return rc != 0 ? rc : -1;
  }
  AttachScript(p, *scripts_[static_cast<size_t>(n)], n);
  fast_limit_ = 0;  // the dispatch loop checks the new script's command count
  return rc;
}

}  // namespace talven
