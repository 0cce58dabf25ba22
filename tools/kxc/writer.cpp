// Writers of the kxbin files (byte layouts of the compiled files).
#include <algorithm>
#include <cstring>

#include "command_table.h"
#include "compiler.h"
#include "expr.h"
#include "kxc/kxc.h"

namespace kxc {
namespace {

// A growing buffer that writes integers low byte first whatever the host's byte order. Values are
// cut to the width written, so callers must keep counts and lengths within the field: U8(300)
// would store 44.
class Bytes {
 public:
  std::vector<uint8_t> b;
  void U8(uint32_t v) { b.push_back(static_cast<uint8_t>(v)); }
  void U16(uint32_t v) { U8(v), U8(v >> 8); }
  void U32(uint32_t v) { U16(v), U16(v >> 16); }
  // The upper half is shifted as unsigned, so a negative number keeps its two's complement bits.
  void I64(int64_t v) {
    U32(static_cast<uint32_t>(v)), U32(static_cast<uint32_t>(static_cast<uint64_t>(v) >> 32));
  }
  void Str(const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }
  void Zstr(const std::string& s) { Str(s), U8(0); }
  void Raw(const std::vector<uint8_t>& v) { b.insert(b.end(), v.begin(), v.end()); }
  void Pad(size_t n) { b.resize(b.size() + n, 0); }
  void Put32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  // Header: our tag "KXC1" and a file-format word; the player does not read these bytes.
  void Tag(uint32_t word) { Str("KXC1"), U32(word); }
};

// A failure is reported and writing goes on, so one run can report several bad texts.
std::string Cp(const std::string& utf8, Diagnostics* diag, const std::string& what) {
  std::string out;
  size_t bad = 0;
  if (!talven::Utf8ToCp932At(utf8, &out, &bad))
    diag->Error(what + " cannot be written in Shift-JIS (CP932)");
  return out;
}

std::vector<uint8_t> WriteKxe(Diagnostics* diag) {
  Bytes o;
  o.Tag(0);
  const auto& texts = ErrorTexts();
  o.U32(static_cast<uint32_t>(texts.size()));
  o.U32(0);
  for (const auto& t : texts) {
    o.U32(static_cast<uint32_t>(t.code));
    o.Zstr(Cp(t.text, diag, "error text " + std::to_string(t.code)));
  }
  return o.b;
}

// Writes the commands in table order, each with its parameters, then the file-error texts and a
// table of 256 key bytes. The parameter count has one byte, so a command can have at most 255.
std::vector<uint8_t> WriteKxc(Diagnostics* diag) {
  Bytes o;
  o.Tag(0);
  const auto& table = CommandTable();
  o.U32(static_cast<uint32_t>(table.size()));
  o.U32(0);
  for (const auto& c : table) {
    o.Zstr(c.name);
    o.U8(static_cast<uint32_t>(c.params.size()));
    for (const auto& p : c.params) {
      o.Zstr(p.name);
      o.U8(p.kind);
      o.U8(p.value_class);
    }
  }
  // No count is written before these texts, so a reader has to know how many there are; adding or
  // removing one shifts the key table behind them.
  for (const auto& t : FileErrorTexts()) o.Zstr(Cp(t, diag, "file-error text"));
  uint8_t keys[256];
  // Entries beyond the last named key keep the value 255.
  std::memset(keys, 255, sizeof keys);
  const auto& named = NamedKeys();
  for (size_t k = 0; k < named.size() && k < 256; ++k) keys[k] = named[k].key;
  o.b.insert(o.b.end(), keys, keys + 256);
  return o.b;
}

// Writes one variable definition: scope, script, number, type, dimensions, then an initial value
// in the form its type needs. A global has script -1, which is stored as 0, so only the scope (1
// global, 2 local) tells it from a local of script 0.
void WriteDef(Bytes* o, Diagnostics* diag, int scope, int script, int number, VarType type,
              const std::vector<int32_t>& dims, int64_t init_int, double init_dec,
              const std::string& init_text) {
  o->U8(static_cast<uint32_t>(scope));
  o->U16(static_cast<uint32_t>(script < 0 ? 0 : script));
  o->U16(static_cast<uint32_t>(number));
  o->U8(static_cast<uint32_t>(type));
  o->U8(static_cast<uint32_t>(dims.size()));
  for (int32_t d : dims) o->U32(static_cast<uint32_t>(d));
  if (type == VarType::kInt) {
    o->I64(init_int);
  } else if (type == VarType::kDec) {
    // The decimal goes out as its 64-bit pattern through I64, which gives it the same fixed byte
    // order as the integers.
    uint64_t bits;
    std::memcpy(&bits, &init_dec, 8);
    o->I64(static_cast<int64_t>(bits));
  } else {
    // expression code of a text literal (the M token of the expression machine)
    std::vector<uint8_t> code;
    // A literal contains no names, so the lookup can return an empty reference.
    ExprCompiler ec([](const std::string&) { return NameRef(); }, diag);
    ec.TextConst(&code, init_text, Pos{});
    o->U16(static_cast<uint32_t>(code.size()));
    o->Raw(code);
  }
}

std::vector<uint8_t> WriteKxv(const Program& prog, Diagnostics* diag) {
  Bytes o;
  o.Tag(0);
  size_t count = SystemVars().size() + prog.user_vars.size();
  // The count field has 16 bits, and the system variables take their share of it.
  if (count > 65535) diag->Error("too many variable definitions for kxv.kbn (at most 65535)");
  o.U16(static_cast<uint32_t>(count));
  for (const auto& s : SystemVars()) WriteDef(&o, diag, 1, 0, s.number, s.type, s.dims, 0, 0, "");
  for (const auto& v : prog.user_vars)
    WriteDef(&o, diag, v.script < 0 ? 1 : 2, v.script, v.number, v.type, v.dims, v.init_int,
             v.init_dec, v.init_text);
  return o.b;
}

// Writes the labels grouped by the top byte of their hash, behind a table that tells where each
// group starts. `index_of` receives the inverse of the sorting: for a label's index in
// prog.labels, its position in the file. If the order is 2, 0, 1, it becomes 1, 2, 0.
std::vector<uint8_t> WriteKxl(const Program& prog, std::vector<int>* index_of) {
  std::vector<int> order(prog.labels.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  // Only the top byte is compared, so labels within a group are not sorted by hash. The stable
  // sort keeps them in order of definition, which makes the file the same on every run.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return (prog.labels[a].hash >> 24) < (prog.labels[b].hash >> 24);
  });
  index_of->assign(order.size(), 0);
  Bytes o;
  o.Tag(0);
  o.U32(static_cast<uint32_t>(order.size()));
  // bucket[b] is the number of labels whose top byte is below b, and so the position of the first
  // label of group b. With top bytes 0, 5 and 5, entry 0 is 0, entries 1 to 5 are 1 and the rest
  // are 3. An empty group has the same start as the next one.
  uint32_t bucket[256];
  for (int b = 0; b < 256; ++b) {
    uint32_t n = 0;
    for (int i : order)
      if ((prog.labels[i].hash >> 24) < static_cast<uint32_t>(b)) ++n;
    bucket[b] = b == 0 ? 0 : n;
  }
  for (uint32_t v : bucket) o.U32(v);
  for (size_t k = 0; k < order.size(); ++k) {
    const Label& l = prog.labels[order[k]];
    (*index_of)[order[k]] = static_cast<int>(k);
    o.U8(static_cast<uint32_t>(l.name.size()));
    o.Str(l.name);
    o.U32(l.hash);
    o.U32(static_cast<uint32_t>(l.command_index));
    o.U16(l.script);
    o.U8(static_cast<uint8_t>(l.cond_depth));
    o.U8(static_cast<uint8_t>(l.loop_depth));
  }
  return o.b;
}

// The script file is built in one buffer of its final size: the header, then the command,
// argument, expression and line sections, each scrambled in place.
std::vector<uint8_t> WriteScript(const CompiledScript& s, int number) {
  // These sizes must match what the loops below write: 4 bytes for a command, 12 for an argument
  // record and 4 for a line number. Two commands with three records in all give 8, 36 and 8. The
  // header takes 8 bytes of tag and six words, 32 in all.
  const size_t cmds_size = s.commands.size() * 4;
  const size_t args_size = s.args.size() * 12;
  const size_t lines_size = s.commands.size() * 4;
  Bytes o;
  o.b.reserve(32 + cmds_size + args_size + s.expr_data.size() + lines_size);
  o.Tag(static_cast<uint32_t>(number));
  o.U32(static_cast<uint32_t>(s.commands.size()));
  o.U32(static_cast<uint32_t>(cmds_size));
  o.U32(static_cast<uint32_t>(args_size));
  o.U32(static_cast<uint32_t>(s.expr_data.size()));
  o.U32(static_cast<uint32_t>(lines_size));
  o.U32(0);
  const size_t cmds_at = o.b.size();
  for (const auto& c : s.commands) {
    o.U8(c.number);
    // No index of the first record is stored. A command's records begin after the sum of the
    // counts before it, so a wrong count would shift the arguments of all later commands.
    o.U8(c.arg_count);
    o.U16(0);
  }
  const size_t args_at = o.b.size();
  // The records are kept in command order (each command's follow the ones before it).
  for (const ArgRecord& a : s.args) {
    o.U8(a.param);
    o.U8(0);
    o.U8(a.eval_type);
    o.U8(a.op);
    o.U32(static_cast<uint32_t>(a.length));
    o.U32(static_cast<uint32_t>(a.offset));
  }
  const size_t expr_at = o.b.size();
  o.Raw(s.expr_data);
  const size_t lines_at = o.b.size();
  for (const auto& c : s.commands) o.U32(static_cast<uint32_t>(c.line));
  const std::array<uint8_t, 4> key = talven::ScriptKey();  // scrambling is its own inverse
  // The header stays readable because it holds the section sizes, and each section is scrambled by
  // a call of its own with exactly those bounds. This comes after the last append, since growing
  // the buffer could move the data.
  talven::DescrambleSection(o.b.data() + cmds_at, cmds_size, key);
  talven::DescrambleSection(o.b.data() + args_at, args_size, key);
  talven::DescrambleSection(o.b.data() + expr_at, s.expr_data.size(), key);
  talven::DescrambleSection(o.b.data() + lines_at, lines_size, key);
  return o.b;
}

}  // namespace

// Fills `files` with the content of each file under its name. Errors don't stop it, so entries
// exist even after a failed conversion and the caller has to look at `diag` before using them.
void WriteAll(const Program& prog, const GameSource& src, CompiledFiles* files, Diagnostics* diag) {
  (*files)["kxe.kbn"] = WriteKxe(diag);
  (*files)["kxc.kbn"] = WriteKxc(diag);
  {
    Bytes o;
    o.Str("KXC1");
    o.U32(473);
    o.U32(static_cast<uint32_t>(prog.highest_var));
    // Lands at offset 12, after the tag, 473 and the highest variable number; the system variable
    // script_version is described as the value at that offset.
    o.U32(static_cast<uint32_t>(src.config.version_value));
    (*files)["kxt.kbn"] = o.b;
  }
  {
    Bytes o;
    o.Tag(0);
    o.U32(static_cast<uint32_t>(src.scripts.size()));
    for (size_t n = 0; n < src.scripts.size(); ++n) {
      std::string name =
          Cp(src.scripts[n].name, diag, "script file name '" + src.scripts[n].name + "'");
      o.U32(static_cast<uint32_t>(n));
      o.U32(static_cast<uint32_t>(name.size()));
      o.Str(name);
      o.Pad(16);
    }
    (*files)["kxt_list.kbn"] = o.b;
  }
  (*files)["kxv.kbn"] = WriteKxv(prog, diag);
  std::vector<int> index_of;
  (*files)["kxl.kbn"] = WriteKxl(prog, &index_of);
  for (size_t n = 0; n < prog.scripts.size(); ++n) {
    char name[32];
    // The number is padded to five digits: script 12 becomes kxt00012.kbn.
    std::snprintf(name, sizeof name, "kxt%05zu.kbn", n);
    (*files)[name] = WriteScript(prog.scripts[n], static_cast<int>(n));
  }
  {
    const GameConfig& c = src.config;
    Bytes o;
    o.Tag(0);
    o.Pad(8);
    o.U32(static_cast<uint32_t>(c.width));
    o.U32(static_cast<uint32_t>(c.height));
    o.U32(static_cast<uint32_t>(c.show_window));
    for (uint8_t b : c.image_order) o.U8(b);
    for (uint8_t b : c.sound_order) o.U8(b);
    o.U32(static_cast<uint32_t>(c.frame_thread));
    o.U32(static_cast<uint32_t>(c.debug));
    o.U32(static_cast<uint32_t>(c.sound));
    o.U32(static_cast<uint32_t>(c.resizable));
    o.U32(static_cast<uint32_t>(c.framed));
    o.U32(0);
    std::string title = Cp(c.title, diag, "the title");
    // Measured after conversion, so a title of two-byte characters can have at most 64 of them.
    if (title.size() > 128)
      diag->Error("the title is " + std::to_string(title.size()) +
                  " bytes in Shift-JIS; at most 128");
    o.U16(static_cast<uint32_t>(title.size()));
    o.Str(title);
    (*files)["kxcfg.kbn"] = o.b;
  }
}

}  // namespace kxc
