// Readers of the compiled game files in kxbin\, except the scripts themselves
// (vm/script_file.h). Every reader is bounds-checked (base/byte_reader.h): a file that is too short
// for what its header announces, or whose fields contradict each other, is reported as corrupt
// and never read past its end.
//
// Corruption is reported with 104010 ("[%s]ファイルを\n読み込めませんでした。", a built-in text:
// "could not read the file [%s]") with the file's name, fatal. The format's own checks keep their
// codes (105000, 901030, 900070, 901020, 901000).
//
//   kxe.kbn       +0 ..8 (not read) | +8 int32 N (<= 256) | +16 N x { int32 code; text\0 }
//   kxc.kbn       +8 int32 M | +16 M x { name\0; u8 P; P x { name\0; u8 kind; u8 class } }
//                 | 37 x text\0 (file-error texts) | 256 bytes named-key table
//   kxt.kbn       +4 int32 version (473) | +8 int32 V | +12 int32 system variable 102
//   kxt_list.kbn  +8 int32 S | +12 S x { int32 n; int32 L; L bytes name; 16 bytes }
//   kxv.kbn       +8 uint16 D | +10 D x definition (vm/variables.h ReadVariableDefinition)
//   kxl.kbn       +8 int32 N | +12 256 x int32 bucket starts | +1036 N x
//                 { u8 L; L bytes name; int32 crc32; int32 command; u16 script; i8 cond; i8 loop }
//   kxcfg.kbn     +16 w, +20 h, +24 show, +28 8 bytes image order, +36 4 bytes sound order,
//                 +40 frame thread, +44 debug, +48 sound, +52 resizable, +56 framed,
//                 +64 uint16 T, +66 T bytes title
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/report.h"
#include "format/script_format.h"
#include "vm/error_report.h"
#include "vm/variables.h"

namespace talven {

class ResourceLoader;

constexpr int kErrCorruptFile = 104010;  // file truncated or inconsistent (with the name)
constexpr int kErrScriptVersion = 105000;
constexpr int kErrScriptListNumber = 901030;
constexpr int kErrVariableNumber = 900070;
constexpr int kErrConfigRange = 901020;
constexpr int kErrConfigTitle = 901000;
constexpr int kEngineVersion = 473;

constexpr std::string_view kErrorFileName = "kxbin\\kxe.kbn";
constexpr std::string_view kCommandFileName = "kxbin\\kxc.kbn";
constexpr std::string_view kTableFileName = "kxbin\\kxt.kbn";
constexpr std::string_view kScriptListFileName = "kxbin\\kxt_list.kbn";
constexpr std::string_view kVariableFileName = "kxbin\\kxv.kbn";
constexpr std::string_view kLabelFileName = "kxbin\\kxl.kbn";
constexpr std::string_view kConfigFileName = "kxbin\\kxcfg.kbn";
// "kxbin\kxt%05d.kbn"
std::string ScriptFileName(int script_number);

// Reports `name` as corrupt (104010, fatal); returns -1.
int ReportCorruptFile(Reporter& reporter, std::string_view name);

// --- kxe.kbn -------------------------------------------------------------------------------------
int ParseErrorMessages(std::vector<uint8_t> bytes, Reporter& reporter, ErrorMessageTable* out);

// --- kxc.kbn -------------------------------------------------------------------------------------
constexpr int kFileErrorTexts = 37;

struct CommandInfo {
  std::string_view name;  // into CommandTable::bytes
  std::vector<std::string_view> param_names;
  std::vector<uint8_t> kinds;    // ParamKind values 0-2
  std::vector<uint8_t> classes;  // range classes 0-27
  int param_count() const { return static_cast<int>(kinds.size()); }
};

struct CommandTable {
  std::vector<uint8_t> bytes;
  std::vector<CommandInfo> commands;  // command number = position
  std::array<std::string_view, kFileErrorTexts> file_error_texts{};
  std::array<uint8_t, 256> named_keys{};

  CommandTable() = default;
  CommandTable(CommandTable&&) = default;
  CommandTable& operator=(CommandTable&&) = default;
  CommandTable(const CommandTable&) = delete;
  CommandTable& operator=(const CommandTable&) = delete;

  const CommandInfo* Find(int number) const {
    return number >= 0 && number < static_cast<int>(commands.size()) ? &commands[number] : nullptr;
  }
  // The command's name, or "" for an unknown number.
  std::string_view Name(int number) const {
    const CommandInfo* c = Find(number);
    return c != nullptr ? c->name : std::string_view();
  }
  // The name of parameter `index` (0-based) of command `number`, or "".
  std::string_view ParamName(int number, int index) const;
};

// A kind above 2 or a class above 27 is corruption.
int ParseCommandTable(std::vector<uint8_t> bytes, Reporter& reporter, CommandTable* out);

// --- kxt.kbn -------------------------------------------------------------------------------------
struct VariableTableInfo {
  int32_t version = 0;
  int32_t last_variable = -1;  // V: the table has V + 1 entries
  int32_t system_value_102 = 0;
};
// Version other than 473: 105000 (fatal). V < 0: corruption.
int ParseVariableTableInfo(const std::vector<uint8_t>& bytes, Reporter& reporter,
                           VariableTableInfo* out);

// --- kxt_list.kbn --------------------------------------------------------------------------------
struct ScriptList {
  std::vector<std::string> names;  // entry n: the source-file name of script n (may stay empty)
  int32_t count() const { return static_cast<int32_t>(names.size()); }
};
// A script number outside 0..S-1: 901030 (fatal).
int ParseScriptList(const std::vector<uint8_t>& bytes, Reporter& reporter, ScriptList* out);

// --- kxv.kbn -------------------------------------------------------------------------------------
struct VariableDefinitions {
  std::vector<uint8_t> bytes;  // kept for the run: text initial values point into it
  std::vector<VariableDefinition> definitions;

  VariableDefinitions() = default;
  VariableDefinitions(VariableDefinitions&&) = default;
  VariableDefinitions& operator=(VariableDefinitions&&) = default;
  VariableDefinitions(const VariableDefinitions&) = delete;
  VariableDefinitions& operator=(const VariableDefinitions&) = delete;
};
// A variable number above `last_variable`: 900070 (fatal) with the number. Definitions of a
// scope other than 1 and 2 are kept but never created (skipped by their size).
int ParseVariableDefinitions(std::vector<uint8_t> bytes, int32_t last_variable, Reporter& reporter,
                             VariableDefinitions* out);
// Creates every definition of `scope` (1 global; 2 with `script` the local ones of that script)
// through the store. Stops at the first failure and returns its result.
int CreateDefinedVariables(const VariableDefinitions& defs, VariableStore& store, int scope,
                           int script);

// --- kxl.kbn -------------------------------------------------------------------------------------
struct Label {
  std::string_view name;  // into LabelTable::bytes
  uint32_t hash = 0;
  int32_t command_index = 0;
  uint16_t script = 0;
  int8_t condition_depth = 0;
  int8_t loop_depth = 0;
};

struct LabelTable {
  std::vector<uint8_t> bytes;
  std::vector<Label> labels;
  std::array<int32_t, 256> buckets{};
  // Whether the labels are in ascending order of their hash's top byte (as the compiler writes
  // them); a lookup then stops at the end of its bucket. Other tables are scanned to the end.
  bool sorted_by_top_byte = false;

  LabelTable() = default;
  LabelTable(LabelTable&&) = default;
  LabelTable& operator=(LabelTable&&) = default;
  LabelTable(const LabelTable&) = delete;
  LabelTable& operator=(const LabelTable&) = delete;

  // Label lookup by name: index or -1.
  int32_t Find(std::string_view name) const;
  const Label* At(int32_t index) const {
    return index >= 0 && index < static_cast<int32_t>(labels.size()) ? &labels[index] : nullptr;
  }
};
// Bucket entries outside 0..N are read as 0 (a scan of the whole table).
int ParseLabelTable(std::vector<uint8_t> bytes, Reporter& reporter, LabelTable* out);

// --- kxcfg.kbn -----------------------------------------------------------------------------------
struct ConfigScript {
  int32_t screen_width_px = 0;   // 0 with height 0: desktop size; otherwise 128-8192
  int32_t screen_height_px = 0;  // otherwise 16-8192
  uint8_t show_window_at_first_frame = 0;
  std::array<uint8_t, 8> image_order{};
  std::array<uint8_t, 4> sound_order{};
  int32_t frame_thread_mode = 0;  // 0 or 1
  uint8_t debug_mode = 0;
  uint8_t sound_enabled = 0;
  uint8_t resizable_window = 0;
  uint8_t framed_window = 0;
  std::string title;             // CP932, at most 128 bytes; an empty title becomes " "
  int32_t texture_width_px = 0;  // 0 until set (SetTextureSizes)
  int32_t texture_height_px = 0;
};
// Checks: sizes or frame-thread mode out of range 901020 (fatal); title longer than 128 901000
// (fatal), checked before the title is copied. Applies SetTextureSizes on success.
int ParseConfigScript(const std::vector<uint8_t>& bytes, Reporter& reporter, ConfigScript* out);
// Loads kxbin\kxcfg.kbn through the loader (with its reports) and parses it.
int LoadConfigScript(ResourceLoader& loader, Reporter& reporter, ConfigScript* out);
// The texture sizes (when not set already): the smallest of 256, 512, 1024, 2048 not below the
// screen size, else 4096.
void SetTextureSizes(ConfigScript* config);

}  // namespace talven
