// Fixture games for the script machine's tests: GameBuilder writes a complete kxbin (kxe, kxc,
// kxt, kxt_list, kxv, kxl, kxtNNNNN, kxcfg) from a few lines of C++, and TestEngine runs it with a
// Machine over an in-memory resource loader (the compiler's file list).
//
//   test::GameBuilder g;
//   int s = g.AddScript("main.txt");
//   g.AddLabel("SYSTEM_START", s, 0);
//   g.Cmd(s, 12, {}, /*line=*/5);               // end program
//   test::TestEngine e(g);
//   ASSERT_EQ(e.Load(), 0);
//   e.Pass();
//   EXPECT_TRUE(e.run.Quitting());
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/run_state.h"
#include "storage/resource_loader.h"
#include "support/byte_builder.h"
#include "support/test_ports.h"
#include "vm/error_report.h"
#include "vm/machine.h"

namespace talven::test {

// --- Expression code ---
std::vector<uint8_t> ExprInt(int64_t value);           // L token
std::vector<uint8_t> ExprByte(int8_t value);           // B token (small constants)
std::vector<uint8_t> ExprDecimal(double value);        // F token
std::vector<uint8_t> ExprText(std::string_view text);  // M token with '"' quotes
std::vector<uint8_t> ExprVar(uint16_t number);         // H token, plain marker
std::vector<uint8_t> ExprBare(uint16_t number);        // v token
std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts);
std::vector<uint8_t> ExprOp(char op);  // an operand-less token

// One argument record. With `raw_length` set the record is a number holder: no expression code,
// the length field holds the value (jump targets of block commands).
struct ArgRecord {
  uint8_t param = 0;
  uint8_t eval_type = 1;
  uint8_t assign_op = 0;
  std::vector<uint8_t> code;
  std::optional<int32_t> raw_length;
  std::optional<int32_t> raw_offset;
};
ArgRecord IntArg(uint8_t param, int64_t value);
ArgRecord DecimalArg(uint8_t param, double value);        // evaluation type 2
ArgRecord TextArg(uint8_t param, std::string_view text);  // evaluation type 3
ArgRecord CodeArg(uint8_t param, std::vector<uint8_t> code, uint8_t eval_type = 1);
ArgRecord RawArg(uint8_t param, int32_t length, int32_t offset = 0);

// One command of a script: its number, its argument records and its source line.
struct CommandRecord {
  uint8_t number = 0;
  std::vector<ArgRecord> args;
  int32_t line = 0;
};

struct Param {
  std::string name;
  uint8_t kind = 0;  // 0 number, 1 text, 2 raw
  uint8_t cls = 0;   // range class
};

struct VarDef {
  uint8_t scope = 1;
  uint16_t script = 0;
  uint16_t number = 1000;
  uint8_t type = 1;  // 1 integer, 2 decimal, 3 text
  std::vector<int32_t> sizes;
  int64_t initial_integer = 0;
  double initial_decimal = 0.0;
  std::vector<uint8_t> initial_text_code;
};

struct LabelDef {
  std::string name;
  int32_t command_index = 0;
  uint16_t script = 0;
  int8_t condition_depth = 0;
  int8_t loop_depth = 0;
};

class GameBuilder {
 public:
  // Default command table: 100 commands "cmdN", each with 40 number parameters "pK" of class 0;
  // command 28 (jump) and 29 (call) take a text label as parameter index 0; command 12 takes a
  // number.
  GameBuilder();

  void SetCommand(int number, std::string name, std::vector<Param> params);

  // Adds a script with the next number; returns it.
  int AddScript(std::string source_name);
  // Appends a command; returns its index.
  int Cmd(int script, uint8_t command_number, std::vector<ArgRecord> args = {}, int32_t line = 0);
  int command_count(int script) const;

  void AddLabel(std::string name, int script, int32_t command_index, int8_t condition_depth = 0,
                int8_t loop_depth = 0);
  void AddVariable(VarDef def) { variables_.push_back(std::move(def)); }
  void AddMessage(int32_t code, std::string text) { messages_.emplace_back(code, std::move(text)); }

  // Fields of the small files.
  int32_t version = 473;
  int32_t last_variable = 2000;
  int32_t system_value_102 = 7;
  // The script count written to kxt_list.kbn (default: the number of scripts added).
  std::optional<int32_t> script_count;
  // The number written in the kxt_list.kbn record of a script (default: the script's own).
  std::map<int, int32_t> list_number_of;
  // Extra (number, name) records of kxt_list.kbn after those of the scripts.
  std::vector<std::pair<int32_t, std::string>> extra_list_records;
  bool scramble = true;

  // kxcfg.kbn fields.
  int32_t screen_width = 640, screen_height = 480, frame_thread = 0, debug_mode = 0;
  std::string title = "Test Game";

  // Replaces a file's bytes (or, with nullopt, leaves the file out).
  void Override(const std::string& name, std::optional<std::vector<uint8_t>> bytes) {
    overrides_[name] = std::move(bytes);
  }

  std::vector<uint8_t> BuildErrorMessages() const;
  std::vector<uint8_t> BuildCommandTable() const;
  std::vector<uint8_t> BuildTableInfo() const;
  std::vector<uint8_t> BuildScriptList() const;
  std::vector<uint8_t> BuildVariables() const;
  std::vector<uint8_t> BuildLabels() const;
  std::vector<uint8_t> BuildScript(int script) const;
  std::vector<uint8_t> BuildConfig() const;

  // Every file, by its game name ("kxbin\kxe.kbn", ...).
  std::vector<StoredFile> Files() const;
  // Hands the files to the loader as the compiler's file list.
  void Install(ResourceLoader& loader) const { loader.SetCompilerFiles(Files()); }
  // Writes the files under `folder` (kxbin/...).
  bool WriteTo(const std::filesystem::path& folder) const;

 private:
  struct Script {
    std::string source_name;
    std::vector<CommandRecord> commands;
  };
  struct CommandEntry {
    std::string name;
    std::vector<Param> params;
  };

  std::vector<CommandEntry> commands_;
  std::vector<Script> scripts_;
  std::vector<LabelDef> labels_;
  std::vector<VarDef> variables_;
  std::vector<std::pair<int32_t, std::string>> messages_;
  std::map<std::string, std::optional<std::vector<uint8_t>>> overrides_;
};

// A running engine around a GameBuilder's files: run flags, reports (dialogs recorded), loader,
// a manual clock and the machine.
class TestEngine {
 public:
  explicit TestEngine(const GameBuilder& game);
  ~TestEngine();

  int Load() { return machine->LoadScripts(); }
  // One scheduler pass, as run frame does it (the counter first).
  void Pass() {
    ++run.script_pass_counter;
    machine->RunSchedulerPass();
  }

  RunState run;
  CallbackReportDisplay display;  // the reports' display (dialogs recorded below)
  ErrorReports reports{run};
  ResourceLoader loader{&reports};
  uint32_t clock_ms = 1000;
  CounterClock clock{clock_ms};
  std::unique_ptr<Machine> machine;  // every port set to its null implementation
  std::vector<int> dialog_codes;     // codes of the reports that reached the dialog
  std::vector<std::string> dialog_messages;

 private:
  TempDir folder_;  // an empty current folder: nothing loose is found by accident
};

// A log that test handlers write to (handlers are plain functions).
struct HandlerLog {
  std::vector<std::string> entries;
  static HandlerLog& Get();
  void Clear() { entries.clear(); }
};

// Handler that records "<process name>:<pass>" and continues.
int RecordAndContinue(Machine& m, void* /*state*/);
// Handler that records "<process name>:<pass>" and stops the process for the pass.
int RecordAndStop(Machine& m, void* /*state*/);

}  // namespace talven::test
