// A machine running scripts written as lists of commands in the test. ScriptRig is a TestEngine
// over a small fixture game (GameBuilder: 100 commands "cmdN" of 100 number parameters "pK", 1000
// scripts "main.kx", "second.kx", "script2.kx", ..., variables up to 2999); it loads the game's
// tables, and each Load writes the next script of the game from the given commands and loads it
// through the machine's own script loading, attached to a process at command 0. Used by the
// variable-command, control-flow and calculation tests and by bench/vm_loop.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "vm/expression_fixture.h"
#include "vm/vm_game_fixture.h"

namespace talven::test {

// An argument record holding the expression `expr`.
inline ArgRecord Arg(uint8_t param, const Tokens& expr, uint8_t type = 1, uint8_t op = 0) {
  return ArgRecord{param, type, op, expr.bytes(), {}, {}};
}
// A number holder: no expression, the length field holds `value`.
inline ArgRecord Holder(int32_t value, uint8_t param = 0) {
  return ArgRecord{param, 1, 0, {}, value, static_cast<int32_t>(0xFFFFFFF0u)};
}

// The fixture game of a ScriptRig (built before the engine that loads it).
struct ScriptRigGame {
  static constexpr int kScripts = 1000;  // slots for the scripts a test loads, one per Load
  ScriptRigGame() {
    for (int n = 0; n < 100; ++n) {
      std::vector<Param> params;
      for (int k = 0; k < 100; ++k) params.push_back({"p" + std::to_string(k), 0, 0});
      game.SetCommand(n, "cmd" + std::to_string(n), std::move(params));
    }
    game.AddScript("main.kx");
    game.AddScript("second.kx");
    for (int n = 2; n < kScripts; ++n) game.AddScript("script" + std::to_string(n) + ".kx");
    game.last_variable = 2999;
  }
  GameBuilder game;
};

class ScriptRig : private ScriptRigGame, public TestEngine {
 public:
  ScriptRig() : TestEngine(game) {
    display.on_error = nullptr;
    display.on_box = [this](std::string_view c, std::string_view t) {
      boxes.push_back(std::string(c) + "|" + std::string(t));
    };
    files_ = game.Files();
    if (machine->LoadStartupFiles() != 0) std::abort();
  }

  void SetKind(int command, int param, ParamKind kind) {
    machine->commands.commands[static_cast<size_t>(command)].kinds[static_cast<size_t>(param)] =
        static_cast<uint8_t>(kind);
  }
  void Int(int number, std::vector<int32_t> dims = {}, int64_t fill = 0) {
    machine->variables.Create(number, VarType::kInteger, static_cast<int>(dims.size()), dims.data(),
                              fill, 0, {});
  }
  void Dec(int number, std::vector<int32_t> dims = {}, double fill = 0) {
    machine->variables.Create(number, VarType::kDecimal, static_cast<int>(dims.size()), dims.data(),
                              0, fill, {});
  }
  void Text(int number, std::vector<int32_t> dims = {}, std::string_view fill = {}) {
    machine->variables.Create(number, VarType::kText, static_cast<int>(dims.size()), dims.data(), 0,
                              0, fill);
  }
  int64_t I(int number, int64_t element = 0) {
    return machine->variables.ReadInteger(number, element);
  }
  double D(int number, int64_t element = 0) {
    return machine->variables.ReadDecimal(number, element);
  }
  std::string T(int number, int64_t element = 0) {
    const std::string* t = machine->variables.ReadText(number, element);
    return t != nullptr ? *t : std::string("<none>");
  }

  // Adds a label (name -> command index of a script with the given depths). Labels added before
  // a Load are resolved when that script loads, as the compiler's labels are.
  void AddLabel(const std::string& name, int32_t command, int8_t b = 0, int8_t l = 0,
                uint16_t script = 0) {
    label_names_.push_back(std::make_unique<std::string>(name));
    Label label;
    label.name = *label_names_.back();
    label.hash = Crc32(name);
    label.command_index = command;
    label.script = script;
    label.condition_depth = b;
    label.loop_depth = l;
    machine->labels.labels.push_back(label);
  }

  // Writes the next script of the game (0, 1, ...) from `commands` (a line of 0 becomes the
  // command index + 1), loads it and attaches it to `process` (default: SYSTEM) at command 0.
  void Load(const std::vector<CommandRecord>& commands, ProcessNode* process = nullptr) {
    const int n = next_script_++;
    if (n >= kScripts) std::abort();
    for (size_t i = 0; i < commands.size(); ++i) {
      const CommandRecord& c = commands[i];
      game.Cmd(n, c.number, c.args, c.line != 0 ? c.line : static_cast<int32_t>(i + 1));
    }
    const std::string name = ScriptFileName(n);
    for (StoredFile& f : files_) {
      if (f.name == name) f.bytes = game.BuildScript(n);
    }
    loader.SetCompilerFiles(files_);
    if (machine->LoadScript(n) != 0 || machine->script(n) == nullptr) std::abort();
    ProcessNode* node = process != nullptr ? process : machine->system_process();
    AttachScript(node->record, *machine->script(n), n);
    node->record.program_counter = 0;
  }
  const ScriptRecord& script(int n = 0) const { return *machine->script(n); }

  // Runs scheduler passes until the quit flag is set or `max_passes` ran. Returns the passes.
  int Run(int max_passes = 1000) {
    int passes = 0;
    while (!run.Quitting() && passes < max_passes) {
      Pass();
      ++passes;
    }
    return passes;
  }

  std::vector<std::string> boxes;

 private:
  std::vector<std::unique_ptr<std::string>> label_names_;
  std::vector<StoredFile> files_;  // the game's files as the loader has them
  int next_script_ = 0;
};

}  // namespace talven::test
