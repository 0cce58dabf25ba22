/*
 * Builds small games in memory and runs them in a test engine. The expression and argument helpers
 * make encoded pieces, GameBuilder collects them with labels, variables and messages, and its
 * Build methods turn each kind of data into the bytes of one game file. Files gathers these and
 * applies the overrides, so a test can replace or drop single files before they go to a folder.
 * TestEngine installs a game in its loader and then creates the machine on top. The recording
 * handlers write to one process-wide log, which shows the order in which they ran.
 */
#include "vm/vm_game_fixture.h"

#include <algorithm>
#include <cstring>

#include "base/checksum.h"

namespace talven::test {

namespace {

// Every token is an operator byte, a 16-bit operand length and the operand. ExprInt, for example,
// takes 1 + 2 + 8 = 11 bytes. The length limits an operand to 65535 bytes.
std::vector<uint8_t> Token(char op, const std::vector<uint8_t>& operand) {
  ByteBuilder b;
  b.U8(static_cast<uint8_t>(op)).U16(static_cast<uint16_t>(operand.size())).Bytes(operand);
  return b.bytes();
}

}  // namespace

std::vector<uint8_t> ExprInt(int64_t value) {
  return Token('L', ByteBuilder().I64(value).bytes());
}
std::vector<uint8_t> ExprByte(int8_t value) {
  return Token('B', {static_cast<uint8_t>(value)});
}
std::vector<uint8_t> ExprDecimal(double value) {
  return Token('F', ByteBuilder().F64(value).bytes());
}
// The quotes are part of the operand and count in its length, so the text "ab" is stored with
// length 4.
std::vector<uint8_t> ExprText(std::string_view text) {
  return Token('M', ByteBuilder().U8('"').Text(text).U8('"').bytes());
}
std::vector<uint8_t> ExprVar(uint16_t number) {
  return Token('H', ByteBuilder().U8(0).U16(number).bytes());
}
// Has the same operand as ExprVar, a zero byte and the number, and differs only in the operator
// byte.
std::vector<uint8_t> ExprBare(uint16_t number) {
  return Token('v', ByteBuilder().U8(0).U16(number).bytes());
}
// An operator has no operand but still carries a zero length, so it takes three bytes.
std::vector<uint8_t> ExprOp(char op) {
  return Token(op, {});
}
std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The second field is the evaluation type: 1 here, 2 in DecimalArg and 3 in TextArg, matching the
// token that each of them encodes.
ArgRecord IntArg(uint8_t param, int64_t value) {
  return ArgRecord{param, 1, 0, ExprInt(value), {}, {}};
}
ArgRecord DecimalArg(uint8_t param, double value) {
  return ArgRecord{param, 2, 0, ExprDecimal(value), {}, {}};
}
ArgRecord TextArg(uint8_t param, std::string_view text) {
  return ArgRecord{param, 3, 0, ExprText(text), {}, {}};
}
ArgRecord CodeArg(uint8_t param, std::vector<uint8_t> code, uint8_t eval_type) {
  return ArgRecord{param, eval_type, 0, std::move(code), {}, {}};
}
// Carries no code. BuildScript writes the given length and offset as they are, so a test can make
// an argument point anywhere, even outside the expression section.
ArgRecord RawArg(uint8_t param, int32_t length, int32_t offset) {
  return ArgRecord{param, 1, 0, {}, length, offset};
}

// --- GameBuilder -------------------------------------------------------------------------------

GameBuilder::GameBuilder() {
  // Starts with 100 commands of 40 plain parameters each, so tests can use any number from 0 to 99
  // without describing it first. Only parameter 0 of commands 28 and 29 is set up as a label.
  commands_.resize(100);
  for (int n = 0; n < 100; ++n) {
    CommandEntry& c = commands_[static_cast<size_t>(n)];
    c.name = "cmd" + std::to_string(n);
    for (int k = 0; k < 40; ++k) c.params.push_back({"p" + std::to_string(k), 0, 0});
  }
  commands_[28].params[0] = {"label", 1, 0};
  commands_[29].params[0] = {"label", 1, 0};
}

// Replaces the whole entry, including the 40 default parameters. The number must be below 100, as
// the table doesn't grow.
void GameBuilder::SetCommand(int number, std::string name, std::vector<Param> params) {
  commands_[static_cast<size_t>(number)] = {std::move(name), std::move(params)};
}

// The returned index is what Cmd, AddLabel and BuildScript expect as their script argument.
int GameBuilder::AddScript(std::string source_name) {
  scripts_.push_back({std::move(source_name), {}});
  return static_cast<int>(scripts_.size()) - 1;
}

// Returns the index of the new command within its script, which can serve as the command_index of
// a label.
int GameBuilder::Cmd(int script, uint8_t command_number, std::vector<ArgRecord> args,
                     int32_t line) {
  auto& cmds = scripts_[static_cast<size_t>(script)].commands;
  cmds.push_back({command_number, std::move(args), line});
  return static_cast<int>(cmds.size()) - 1;
}

// Equals the index the next Cmd will get, so a label can be added before the command it points to.
int GameBuilder::command_count(int script) const {
  return static_cast<int>(scripts_[static_cast<size_t>(script)].commands.size());
}

void GameBuilder::AddLabel(std::string name, int script, int32_t command_index,
                           int8_t condition_depth, int8_t loop_depth) {
  labels_.push_back(
      {std::move(name), command_index, static_cast<uint16_t>(script), condition_depth, loop_depth});
}

std::vector<uint8_t> GameBuilder::BuildErrorMessages() const {
  ByteBuilder b;
  b.Text("KXE_TEST").I32(static_cast<int32_t>(messages_.size())).Zeros(4);
  for (const auto& [code, text] : messages_) b.I32(code).CText(text);
  return b.bytes();
}

std::vector<uint8_t> GameBuilder::BuildCommandTable() const {
  ByteBuilder b;
  b.Text("KXC_TEST").I32(static_cast<int32_t>(commands_.size())).Zeros(4);
  for (const CommandEntry& c : commands_) {
    b.CText(c.name).U8(static_cast<uint8_t>(c.params.size()));
    for (const Param& p : c.params) b.CText(p.name).U8(p.kind).U8(p.cls);
  }
  for (int i = 0; i < 37; ++i) b.CText("file error " + std::to_string(i));
  for (int k = 0; k < 256; ++k) b.U8(static_cast<uint8_t>(k));
  return b.bytes();
}

std::vector<uint8_t> GameBuilder::BuildTableInfo() const {
  ByteBuilder b;
  b.Text("KXT_").I32(version).I32(last_variable).I32(system_value_102);
  return b.bytes();
}

std::vector<uint8_t> GameBuilder::BuildScriptList() const {
  ByteBuilder b;
  // Unless script_count is set, the count covers scripts_ only and leaves out extra_list_records,
  // although those records are written as well.
  b.Text("KXTLIST_").I32(script_count.value_or(static_cast<int32_t>(scripts_.size())));
  const auto record = [&b](int32_t n, const std::string& name) {
    b.I32(n).I32(static_cast<int32_t>(name.size())).Text(name).Zeros(16);
  };
  for (size_t n = 0; n < scripts_.size(); ++n) {
    // A script can be listed under another number than its index. Its file name in Files still
    // follows the index.
    const auto o = list_number_of.find(static_cast<int>(n));
    record(o != list_number_of.end() ? o->second : static_cast<int32_t>(n),
           scripts_[n].source_name);
  }
  for (const auto& [n, name] : extra_list_records) record(n, name);
  return b.bytes();
}

std::vector<uint8_t> GameBuilder::BuildVariables() const {
  ByteBuilder b;
  b.Text("KXV_TEST").U16(static_cast<uint16_t>(variables_.size()));
  for (const VarDef& v : variables_) {
    b.U8(v.scope).U16(v.script).U16(v.number).U8(v.type).U8(static_cast<uint8_t>(v.sizes.size()));
    for (int32_t s : v.sizes) b.I32(s);
    // The type decides the form of the initial value. Types other than 1 and 2 are written as
    // text, with a 16-bit length before the expression code.
    switch (v.type) {
      case 1:
        b.I64(v.initial_integer);
        break;
      case 2:
        b.F64(v.initial_decimal);
        break;
      default:
        b.U16(static_cast<uint16_t>(v.initial_text_code.size())).Bytes(v.initial_text_code);
        break;
    }
  }
  return b.bytes();
}

std::vector<uint8_t> GameBuilder::BuildLabels() const {
  std::vector<std::pair<uint32_t, const LabelDef*>> sorted;
  for (const LabelDef& l : labels_) sorted.emplace_back(Crc32(l.name), &l);
  // Labels are grouped by the top byte of their name's CRC. The sort is stable, so labels that
  // share this byte keep the order in which they were added.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return (a.first >> 24) < (b.first >> 24); });
  ByteBuilder b;
  b.Text("KXL_TEST").I32(static_cast<int32_t>(sorted.size()));
  // Each of the 256 entries gives the index of the first label whose top byte is at least the
  // bucket number, or the label count if there is none. With top bytes 0x10, 0x10 and 0x80,
  // buckets up to 0x10 get 0, those up to 0x80 get 2, and the rest get 3.
  for (uint32_t bucket = 0; bucket < 256; ++bucket) {
    int32_t first = static_cast<int32_t>(sorted.size());
    for (size_t i = 0; i < sorted.size(); ++i) {
      if ((sorted[i].first >> 24) >= bucket) {
        first = static_cast<int32_t>(i);
        break;
      }
    }
    b.I32(bucket == 0 ? 0 : first);
  }
  for (const auto& [hash, l] : sorted) {
    b.U8(static_cast<uint8_t>(l->name.size())).Text(l->name).U32(hash).I32(l->command_index);
    b.U16(l->script).U8(static_cast<uint8_t>(l->condition_depth));
    b.U8(static_cast<uint8_t>(l->loop_depth));
  }
  return b.bytes();
}

std::vector<uint8_t> GameBuilder::BuildScript(int script) const {
  const Script& s = scripts_[static_cast<size_t>(script)];
  ByteBuilder commands, args, exprs, lines;
  for (const CommandRecord& c : s.commands) {
    commands.U8(c.number).U8(static_cast<uint8_t>(c.args.size())).U16(0);
    for (const ArgRecord& a : c.args) {
      int32_t length = static_cast<int32_t>(a.code.size());
      // The offset must be taken before the code is appended, since it is where this argument's
      // bytes will start.
      int32_t offset = static_cast<int32_t>(exprs.size());
      // A raw argument adds nothing to the expression section, so the offsets of the arguments
      // after it aren't affected.
      if (a.raw_length) {
        length = *a.raw_length;
        offset = a.raw_offset.value_or(0);
      } else {
        exprs.Bytes(a.code);
      }
      args.U8(a.param).U8(0).U8(a.eval_type).U8(a.assign_op).I32(length).I32(offset);
    }
    lines.I32(c.line);
  }
  // Works on a copy and uses the descrambling routine to scramble as well, which relies on that
  // routine undoing itself. The length stays the same, so the sizes in the header hold either way.
  auto scrambled = [this](std::vector<uint8_t> section) {
    if (scramble) DescrambleSection(section.data(), section.size(), ScriptKey());
    return section;
  };
  ByteBuilder file;
  file.Text("KXT_TEST").I32(static_cast<int32_t>(s.commands.size()));
  file.I32(static_cast<int32_t>(commands.size())).I32(static_cast<int32_t>(args.size()));
  file.I32(static_cast<int32_t>(exprs.size())).I32(static_cast<int32_t>(lines.size())).I32(0);
  file.Bytes(scrambled(commands.bytes())).Bytes(scrambled(args.bytes()));
  file.Bytes(scrambled(exprs.bytes())).Bytes(scrambled(lines.bytes()));
  return file.bytes();
}

std::vector<uint8_t> GameBuilder::BuildConfig() const {
  ByteBuilder b;
  b.Text("KXCFG_TEST______").I32(screen_width).I32(screen_height).I32(1);
  b.U8(1).U8(2).U8(3).U8(4).Zeros(4).U8(1).U8(2).Zeros(2);
  b.I32(frame_thread).I32(debug_mode).I32(1).I32(0).I32(1).Zeros(4);
  b.U16(static_cast<uint16_t>(title.size())).Text(title);
  return b.bytes();
}

std::vector<StoredFile> GameBuilder::Files() const {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files = {
      {std::string(kErrorFileName), BuildErrorMessages()},
      {std::string(kCommandFileName), BuildCommandTable()},
      {std::string(kTableFileName), BuildTableInfo()},
      {std::string(kScriptListFileName), BuildScriptList()},
      {std::string(kVariableFileName), BuildVariables()},
      {std::string(kLabelFileName), BuildLabels()},
      {std::string(kConfigFileName), BuildConfig()},
  };
  for (size_t n = 0; n < scripts_.size(); ++n) {
    files.emplace_back(ScriptFileName(static_cast<int>(n)), BuildScript(static_cast<int>(n)));
  }
  std::vector<StoredFile> out;
  for (auto& [name, bytes] : files) {
    const auto o = overrides_.find(name);
    if (o != overrides_.end()) {
      // An override without a value removes the file, and one with a value replaces its contents.
      if (!o->second) continue;
      bytes = *o->second;
    }
    out.push_back({name, kFileOther, std::move(bytes)});
  }
  // Adds overrides for names that the builder doesn't produce itself. Files removed above are also
  // missing from the list here, but have no bytes and so stay out.
  for (const auto& [name, bytes] : overrides_) {
    const bool present =
        std::any_of(out.begin(), out.end(), [&](const StoredFile& f) { return f.name == name; });
    if (!present && bytes) out.push_back({name, kFileOther, *bytes});
  }
  return out;
}

bool GameBuilder::WriteTo(const std::filesystem::path& folder) const {
  for (const StoredFile& f : Files()) {
    std::string rel = f.name;
    // Stored names use backslashes between folders, which not every platform accepts as a
    // separator.
    std::replace(rel.begin(), rel.end(), '\\', '/');
    ByteBuilder b;
    b.Bytes(f.bytes);
    // Stops at the first file that can't be written. Those written before it stay in the folder.
    if (!b.WriteTo(folder / rel)) return false;
  }
  return true;
}

// --- TestEngine --------------------------------------------------------------------------------

TestEngine::TestEngine(const GameBuilder& game) {
  // The folder must be set before the game is installed. The machine comes last, so it is created
  // when the files are already in place.
  loader.SetCurrentFolder(folder_.path());
  game.Install(loader);
  machine = std::make_unique<Machine>(run, loader, reports, clock);
  machine->ports = NullMachinePorts();
  // The callback holds a pointer to this engine and adds to its lists, so the engine must stay at
  // the same address while the display is in use.
  display.on_error = [this](int code, std::string_view, std::string_view message) {
    dialog_codes.push_back(code);
    dialog_messages.emplace_back(message);
  };
  reports.set_display(&display);
  machine->config.screen_width_px = game.screen_width;
  machine->config.screen_height_px = game.screen_height;
}

TestEngine::~TestEngine() = default;

// One log serves the whole process. Entries from an earlier test stay until they are cleared.
HandlerLog& HandlerLog::Get() {
  static HandlerLog log;
  return log;
}

namespace {
// Writes the process name and the pass counter, such as "main:3", or "?" for the name when no node
// is current.
void Record(Machine& m) {
  const ProcessNode* node = m.current_node();
  HandlerLog::Get().entries.push_back((node != nullptr ? node->name : std::string("?")) + ":" +
                                      std::to_string(m.run.script_pass_counter));
}
}  // namespace

int RecordAndContinue(Machine& m, void* /*state*/) {
  Record(m);
  return 0;
}

// Logs before it returns -1, so the pass that ends here still leaves an entry.
int RecordAndStop(Machine& m, void* /*state*/) {
  Record(m);
  return -1;
}

}  // namespace talven::test
