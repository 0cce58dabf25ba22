/*
 * Turns the raw bytes of the kxbin files into the tables the virtual machine looks things up in.
 * Each parser walks one file with a ByteReader and lets several reads run before it asks ok(), so
 * it relies on a failed read staying recorded. It fills a local object and moves that to *out as
 * its last step, so a failure leaves *out as it was. Tables that hold string views take over the
 * byte vector, since the views point into it. ParseVariableTableInfo has to run before
 * ParseVariableDefinitions, which needs the highest variable number.
 */
#include "vm/compiled_files.h"

#include <algorithm>
#include <cstdio>

#include "base/byte_reader.h"
#include "base/checksum.h"
#include "storage/resource_loader.h"

namespace talven {

std::string ScriptFileName(int script_number) {
  char name[32];
  // The longest int takes 11 characters, which makes 24 plus the terminator, so 32 bytes hold
  // every number. Script 7 becomes kxbin\kxt00007.kbn.
  std::snprintf(name, sizeof name, "kxbin\\kxt%05d.kbn", script_number);
  return name;
}

int ReportCorruptFile(Reporter& reporter, std::string_view name) {
  return reporter.Report(kErrCorruptFile, true, {ReportArg::Text(name)});
}

// --- kxe.kbn -------------------------------------------------------------------------------------

int ParseErrorMessages(std::vector<uint8_t> bytes, Reporter& reporter, ErrorMessageTable* out) {
  ErrorMessageTable table;
  // The bytes move into the table before the reader is made, because the text views must point
  // into the buffer the table owns. Moving the table later hands over the same heap block, so the
  // views stay valid.
  table.bytes = std::move(bytes);
  ByteReader r(table.bytes.data(), table.bytes.size());
  r.Seek(8);
  const int32_t n = r.I32();
  r.Seek(16);
  // N is checked before the loop because i indexes codes and texts directly, with no check of its
  // own.
  if (!r.ok() || n < 0 || n > 256) return ReportCorruptFile(reporter, kErrorFileName);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t code = r.I32();
    const std::string_view text = r.CString();
    if (!r.ok()) return ReportCorruptFile(reporter, kErrorFileName);
    table.codes[static_cast<size_t>(i)] = code;
    table.texts[static_cast<size_t>(i)] = text;
  }
  table.count = n;
  *out = std::move(table);
  return 0;
}

// --- kxc.kbn -------------------------------------------------------------------------------------

std::string_view CommandTable::ParamName(int number, int index) const {
  const CommandInfo* c = Find(number);
  if (c == nullptr || index < 0 || index >= static_cast<int>(c->param_names.size())) return {};
  return c->param_names[static_cast<size_t>(index)];
}

int ParseCommandTable(std::vector<uint8_t> bytes, Reporter& reporter, CommandTable* out) {
  CommandTable table;
  table.bytes = std::move(bytes);
  ByteReader r(table.bytes.data(), table.bytes.size());
  r.Seek(8);
  const int32_t m = r.I32();
  r.Seek(16);
  // Each entry takes at least 2 bytes, which bounds M before anything is allocated.
  if (!r.ok() || m < 0 || static_cast<size_t>(m) > r.remaining() / 2) {
    return ReportCorruptFile(reporter, kCommandFileName);
  }
  table.commands.resize(static_cast<size_t>(m));
  for (CommandInfo& c : table.commands) {
    c.name = r.CString();
    const uint8_t p = r.U8();
    c.param_names.resize(p);
    c.kinds.resize(p);
    c.classes.resize(p);
    // k and p are both bytes; with p = 255 the loop ends as k reaches 255, so k never wraps.
    for (uint8_t k = 0; k < p; ++k) {
      c.param_names[k] = r.CString();
      c.kinds[k] = r.U8();
      c.classes[k] = r.U8();
      // These tests can run on values from a failed read, since ok() is asked only after the loop.
      // Both paths end in the same report, so it does not matter which one catches it.
      if (c.kinds[k] > 2 || c.classes[k] > kMaxRangeClass) {
        return ReportCorruptFile(reporter, kCommandFileName);
      }
    }
    if (!r.ok()) return ReportCorruptFile(reporter, kCommandFileName);
  }
  // The file holds no count for these texts: the array's size alone says how many are read, and a
  // different size would shift the key table behind them.
  for (auto& text : table.file_error_texts) text = r.CString();
  const auto keys = r.Take(256);
  if (!r.ok()) return ReportCorruptFile(reporter, kCommandFileName);
  std::copy(keys.begin(), keys.end(), table.named_keys.begin());
  *out = std::move(table);
  return 0;
}

// --- kxt.kbn -------------------------------------------------------------------------------------

int ParseVariableTableInfo(const std::vector<uint8_t>& bytes, Reporter& reporter,
                           VariableTableInfo* out) {
  ByteReader r(bytes.data(), bytes.size());
  r.Seek(4);
  VariableTableInfo info;
  info.version = r.I32();
  info.last_variable = r.I32();
  info.system_value_102 = r.I32();
  // Truncation is tested before the version, so a short file is reported as corrupt and not as a
  // wrong version.
  if (!r.ok()) return ReportCorruptFile(reporter, kTableFileName);
  if (info.version != kEngineVersion) return reporter.Report(kErrScriptVersion, true);
  // Variable numbers are uint16 in kxv.kbn; a larger table is corruption.
  if (info.last_variable < 0 || info.last_variable > 0xFFFF) {
    return ReportCorruptFile(reporter, kTableFileName);
  }
  *out = info;
  return 0;
}

// --- kxt_list.kbn --------------------------------------------------------------------------------

int ParseScriptList(const std::vector<uint8_t>& bytes, Reporter& reporter, ScriptList* out) {
  ByteReader r(bytes.data(), bytes.size());
  r.Seek(8);
  const int32_t s = r.I32();
  // Each record takes at least 24 bytes.
  if (!r.ok() || s < 0 || static_cast<size_t>(s) > r.remaining() / 24) {
    return ReportCorruptFile(reporter, kScriptListFileName);
  }
  // S is bounded by now: 72 bytes left after the header allow at most 3 names.
  ScriptList list;
  list.names.resize(static_cast<size_t>(s));
  for (int32_t i = 0; i < s; ++i) {
    const int32_t n = r.I32();
    const int32_t len = r.I32();
    if (!r.ok() || len < 0) return ReportCorruptFile(reporter, kScriptListFileName);
    const std::string_view name = r.TakeText(static_cast<size_t>(len));
    r.Skip(16);
    if (!r.ok()) return ReportCorruptFile(reporter, kScriptListFileName);
    // Records may come in any order, as each names its own slot. A repeated number overwrites the
    // earlier name, and a number that does not appear leaves its name empty; neither is reported.
    if (n < 0 || n >= s) return reporter.Report(kErrScriptListNumber, true);
    list.names[static_cast<size_t>(n)] = std::string(name);
  }
  *out = std::move(list);
  return 0;
}

// --- kxv.kbn -------------------------------------------------------------------------------------

int ParseVariableDefinitions(std::vector<uint8_t> bytes, int32_t last_variable, Reporter& reporter,
                             VariableDefinitions* out) {
  VariableDefinitions defs;
  defs.bytes = std::move(bytes);
  ByteReader r(defs.bytes.data(), defs.bytes.size());
  r.Seek(8);
  const uint16_t d = r.U16();
  if (!r.ok()) return ReportCorruptFile(reporter, kVariableFileName);
  defs.definitions.reserve(d);
  for (uint16_t i = 0; i < d; ++i) {
    VariableDefinition def;
    if (!ReadVariableDefinition(r, &def)) return ReportCorruptFile(reporter, kVariableFileName);
    // last_variable itself is a valid number, as the table has one entry more than that.
    if (def.number > last_variable) {
      return reporter.Report(kErrVariableNumber, true, {ReportArg::Int(def.number)});
    }
    defs.definitions.push_back(def);
  }
  *out = std::move(defs);
  return 0;
}

int CreateDefinedVariables(const VariableDefinitions& defs, VariableStore& store, int scope,
                           int script) {
  for (const VariableDefinition& def : defs.definitions) {
    // The script argument counts only for scope 2; for other scopes it is ignored.
    if (def.scope != scope || (scope == 2 && def.script != script)) continue;
    const int rc = store.CreateVariable(def);
    // Variables created before the failure stay in the store; nothing is undone here.
    if (rc != 0) return rc;
  }
  return 0;
}

// --- kxl.kbn -------------------------------------------------------------------------------------

int32_t LabelTable::Find(std::string_view name) const {
  const uint32_t hash = Crc32(name);
  const int32_t n = static_cast<int32_t>(labels.size());
  const uint32_t top = hash >> 24;
  // The scan starts at the bucket of the hash's top byte: hash 0x3A12F00D starts at buckets[58].
  // The hash is the cheap first test and the name decides, since two names can share a CRC. Of
  // duplicate names the first one met wins.
  for (int32_t i = buckets[top]; i < n; ++i) {
    const Label& l = labels[static_cast<size_t>(i)];
    if (l.hash == hash && l.name == name) return i;
    // In a table ordered by the hash's top byte nothing after a higher top byte can match.
    if (sorted_by_top_byte && (l.hash >> 24) > top) break;
  }
  return -1;
}

int ParseLabelTable(std::vector<uint8_t> bytes, Reporter& reporter, LabelTable* out) {
  LabelTable table;
  table.bytes = std::move(bytes);
  ByteReader r(table.bytes.data(), table.bytes.size());
  r.Seek(8);
  const int32_t n = r.I32();
  for (auto& b : table.buckets) b = r.I32();
  // Each record takes at least 13 bytes.
  if (!r.ok() || n < 0 || static_cast<size_t>(n) > r.remaining() / 13) {
    return ReportCorruptFile(reporter, kLabelFileName);
  }
  // A bucket start outside 0..N (writers differ in what they put in empty buckets) becomes 0:
  // the scan then covers the whole table, which finds the same label, since equal hashes share
  // their top byte.
  table.buckets[0] = 0;
  for (int32_t& b : table.buckets) {
    // b == N is kept: Find's loop then ends at once, which suits an empty bucket at the end of the
    // table.
    if (b < 0 || b > n) b = 0;
  }
  table.labels.resize(static_cast<size_t>(n));
  for (Label& l : table.labels) {
    const uint8_t len = r.U8();
    l.name = r.TakeText(len);
    l.hash = r.U32();
    l.command_index = r.I32();
    l.script = r.U16();
    l.condition_depth = r.I8();
    l.loop_depth = r.I8();
    if (!r.ok()) return ReportCorruptFile(reporter, kLabelFileName);
  }
  // Only the top bytes are compared, because Find's early stop depends on nothing else; the order
  // within a bucket is free.
  table.sorted_by_top_byte = std::is_sorted(
      table.labels.begin(), table.labels.end(),
      [](const Label& a, const Label& b) { return (a.hash >> 24) < (b.hash >> 24); });
  *out = std::move(table);
  return 0;
}

// --- kxcfg.kbn -----------------------------------------------------------------------------------

void SetTextureSizes(ConfigScript* c) {
  // Picks the first listed size that holds the screen: 1280 x 720 gives a 2048 x 1024 texture.
  const auto fit = [](int32_t size) {
    for (int32_t t : {256, 512, 1024, 2048}) {
      if (t >= size) return t;
    }
    return 4096;
  };
  if (c->texture_width_px == 0) c->texture_width_px = fit(c->screen_width_px);
  if (c->texture_height_px == 0) c->texture_height_px = fit(c->screen_height_px);
}

int ParseConfigScript(const std::vector<uint8_t>& bytes, Reporter& reporter, ConfigScript* out) {
  ByteReader r(bytes.data(), bytes.size());
  ConfigScript c;
  // Sizes already set in *out are carried over, so that SetTextureSizes below leaves them alone
  // and fills only those still 0.
  c.texture_width_px = out->texture_width_px;
  c.texture_height_px = out->texture_height_px;
  r.Seek(16);
  c.screen_width_px = r.I32();
  c.screen_height_px = r.I32();
  c.show_window_at_first_frame = static_cast<uint8_t>(r.I32());
  // The reads follow the file's order, since each one advances the reader. These two byte runs are
  // copied further down, once ok() has covered them.
  const auto image = r.Take(8);
  const auto sound = r.Take(4);
  c.frame_thread_mode = r.I32();
  c.debug_mode = static_cast<uint8_t>(r.I32());
  c.sound_enabled = static_cast<uint8_t>(r.I32());
  c.resizable_window = static_cast<uint8_t>(r.I32());
  c.framed_window = static_cast<uint8_t>(r.I32());
  // The fields above end at +60, so the reader has to jump to reach the title length.
  r.Seek(64);
  const uint16_t title_length = r.U16();
  if (!r.ok()) return ReportCorruptFile(reporter, kConfigFileName);
  std::copy(image.begin(), image.end(), c.image_order.begin());
  std::copy(sound.begin(), sound.end(), c.sound_order.begin());
  // Only both sizes at 0 mean the desktop: 0 x 600 fails the width test and is reported.
  const bool desktop = c.screen_width_px == 0 && c.screen_height_px == 0;
  const bool width_ok = c.screen_width_px >= 128 && c.screen_width_px <= 8192;
  const bool height_ok = c.screen_height_px >= 16 && c.screen_height_px <= 8192;
  if ((!desktop && (!width_ok || !height_ok)) ||
      (c.frame_thread_mode != 0 && c.frame_thread_mode != 1)) {
    return reporter.Report(kErrConfigRange, true);
  }
  // Tested before the title is read, so an overlong length gets its own code even when the file is
  // too short to hold it.
  if (title_length > 128) return reporter.Report(kErrConfigTitle, true);
  c.title = std::string(r.TakeText(title_length));
  if (!r.ok()) return ReportCorruptFile(reporter, kConfigFileName);
  if (c.title.empty()) c.title.push_back(' ');  // (not `= " "`: GCC 12 -Wrestrict false positive)
  SetTextureSizes(&c);
  *out = std::move(c);
  return 0;
}

int LoadConfigScript(ResourceLoader& loader, Reporter& reporter, ConfigScript* out) {
  std::vector<uint8_t> bytes;
  if (loader.LoadFile(kConfigFileName, true, &bytes) != 0) return -1;
  return ParseConfigScript(bytes, reporter, out);
}

}  // namespace talven
