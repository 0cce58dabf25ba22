// A machine with one hand-built script in memory (no files): commands with argument records and
// expression code, run by the real scheduler in the SYSTEM process. Used by the variable-command,
// control-flow and calculation tests and by bench/vm_loop.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/checksum.h"
#include "base/run_state.h"
#include "storage/resource_loader.h"
#include "vm/error_report.h"
#include "vm/expression_fixture.h"
#include "vm/machine.h"

namespace talven::test {

struct ArgRecord {
  uint8_t param = 0;        // parameter index (0-based)
  uint8_t type = 1;         // evaluation type
  uint8_t op = 0;           // assignment operator
  Tokens expr;              // expression code
  int32_t raw_length = -1;  // >= 0: a number holder (length field), no expression
};

inline ArgRecord Arg(uint8_t param, Tokens expr, uint8_t type = 1, uint8_t op = 0) {
  return ArgRecord{param, type, op, std::move(expr), -1};
}
inline ArgRecord Holder(int32_t value, uint8_t param = 0) {
  return ArgRecord{param, 1, 0, Tokens(), value};
}

struct CommandRecord {
  uint8_t number = 0;
  std::vector<ArgRecord> args;
  int32_t line = 0;  // 0: the command index + 1
};

class ScriptRig {
 public:
  ScriptRig()
      : reports(run),
        machine(std::make_unique<Machine>(run, loader, reports, [this] { return now_ms; })) {
    reports.set_show_error_dialog([](int, std::string_view, std::string_view) {});
    reports.set_show_message_box([this](std::string_view c, std::string_view t) {
      boxes.push_back(std::string(c) + "|" + std::string(t));
    });
    machine->variables.Reset(2999);
    machine->script_list.names = {"main.kx", "second.kx"};
    machine->script_list_loaded = true;
    // A command table in which every command takes 100 number parameters; tests override kinds.
    static const char* kNames[100] = {};
    machine->commands.commands.resize(100);
    for (int n = 0; n < 100; ++n) {
      CommandInfo& c = machine->commands.commands[static_cast<size_t>(n)];
      names_.push_back("cmd" + std::to_string(n));
      c.kinds.assign(100, 0);
      c.classes.assign(100, 0);
      for (int k = 0; k < 100; ++k) param_names_.push_back("p" + std::to_string(k));
      (void)kNames;
    }
    for (int n = 0; n < 100; ++n) {
      CommandInfo& c = machine->commands.commands[static_cast<size_t>(n)];
      c.name = names_[static_cast<size_t>(n)];
      for (int k = 0; k < 100; ++k) {
        c.param_names.push_back(param_names_[static_cast<size_t>(n * 100 + k)]);
      }
    }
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

  // Adds a label (name -> command index of script 0 with the given depths).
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

  // Builds the script and loads it into `process` (default: SYSTEM), program counter 0.
  void Load(const std::vector<CommandRecord>& commands, ProcessNode* process = nullptr) {
    auto s = std::make_unique<ScriptRecord>();
    const size_t k = commands.size();
    std::vector<uint8_t> cmd(4 * k), args, expr, lines(4 * k);
    for (size_t i = 0; i < k; ++i) {
      cmd[4 * i] = commands[i].number;
      cmd[4 * i + 1] = static_cast<uint8_t>(commands[i].args.size());
      StoreU32(&lines[4 * i],
               static_cast<uint32_t>(commands[i].line != 0 ? commands[i].line
                                                           : static_cast<int32_t>(i + 1)));
      for (const ArgRecord& a : commands[i].args) {
        uint8_t rec[12] = {a.param, 0, a.type, a.op};
        if (a.raw_length >= 0) {
          StoreU32(rec + 4, static_cast<uint32_t>(a.raw_length));
          StoreU32(rec + 8, 0xFFFFFFF0u);
        } else {
          StoreU32(rec + 4, static_cast<uint32_t>(a.expr.size()));
          StoreU32(rec + 8, static_cast<uint32_t>(expr.size()));
          expr.insert(expr.end(), a.expr.bytes().begin(), a.expr.bytes().end());
        }
        args.insert(args.end(), rec, rec + 12);
      }
    }
    s->bytes.resize(32);
    s->bytes.insert(s->bytes.end(), cmd.begin(), cmd.end());
    const size_t arg_at = s->bytes.size();
    s->bytes.insert(s->bytes.end(), args.begin(), args.end());
    const size_t expr_at = s->bytes.size();
    s->bytes.insert(s->bytes.end(), expr.begin(), expr.end());
    const size_t line_at = s->bytes.size();
    s->bytes.insert(s->bytes.end(), lines.begin(), lines.end());
    s->number = 0;
    s->command_count = static_cast<int32_t>(k);
    s->commands = s->bytes.data() + 32;
    s->arguments = s->bytes.data() + arg_at;
    s->arguments_size = static_cast<uint32_t>(args.size());
    s->expression_data = s->bytes.data() + expr_at;
    s->expression_size = static_cast<uint32_t>(expr.size());
    s->line_numbers = s->bytes.data() + line_at;
    uint8_t* a = s->arguments;
    for (size_t i = 0; i < k; ++i) {
      s->handlers.push_back(machine->handler(commands[i].number));
      s->argument_counts.push_back(static_cast<uint8_t>(commands[i].args.size()));
      s->argument_pointers.push_back(a);
      a += 12 * commands[i].args.size();
    }
    ProcessNode* node = process != nullptr ? process : machine->system_process();
    Attach(node->record, *s);
    scripts_.push_back(std::move(s));
  }
  void Attach(ProcessRecord& p, const ScriptRecord& s) {
    AttachScript(p, s, 0);
    p.program_counter = 0;
  }
  const ScriptRecord& script(size_t k = 0) const { return *scripts_[k]; }

  // Runs scheduler passes until the quit flag is set or `max_passes` ran. Returns the passes.
  int Run(int max_passes = 1000) {
    int passes = 0;
    while (!run.Quitting() && passes < max_passes) {
      ++run.script_pass_counter;
      machine->RunSchedulerPass();
      ++passes;
    }
    return passes;
  }

  RunState run;
  ResourceLoader loader;
  ErrorReports reports;
  uint32_t now_ms = 1000;
  std::unique_ptr<Machine> machine;
  std::vector<std::string> boxes;

 private:
  std::vector<std::string> names_;
  std::vector<std::string> param_names_;
  std::vector<std::unique_ptr<std::string>> label_names_;
  std::vector<std::unique_ptr<ScriptRecord>> scripts_;
};

}  // namespace talven::test
