// A game compiled from script source in the test (kxc, in memory) and run by a Machine over a
// resource loader whose current folder is an empty temporary game folder, with the variable and
// control-flow commands and the engine's system values installed. Fixtures derive from it,
// install their own commands after Compile and then Load:
//
//   struct SoundGame : CompiledGame {
//     int Start(const std::string& source) {
//       if (const int errors = Compile(source); errors != 0) return errors;
//       InstallSoundCommands(*machine, sound);
//       return Load();
//     }
//   };
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kxc/kxc.h"
#include "storage/resource_loader.h"
#include "support/byte_builder.h"
#include "support/test_ports.h"
#include "vm/control_flow.h"
#include "vm/machine.h"
#include "vm/system_variables.h"
#include "vm/variable_commands.h"

namespace talven::test {

struct CompiledGame {
  RunState run;
  CallbackReportDisplay display;  // the reports' display (recorded below)
  ErrorReports reports{run};
  ResourceLoader loader{&reports};
  TempDir folder;
  uint32_t clock_ms = 1000;  // the machine's millisecond clock
  CounterClock clock{clock_ms};
  ControlFlowState control_flow;
  EngineSystemVariables system{run, control_flow.timers};
  std::unique_ptr<Machine> machine;
  std::vector<int> dialog_codes;           // codes of the reports that reached the dialog
  std::vector<std::string> message_boxes;  // texts of the message boxes, as shown
  std::string diagnostics;                 // the compiler's messages
  // Changes the compiled files before the game sees them (for tables kxc would not write).
  std::function<void(kxc::CompiledFiles&)> adjust_files;

  // Compiles `source` as the only script "main.kxs" into the loader's compiler files and creates
  // the machine with the common commands and values. 0, or the compiler's error count.
  int Compile(const std::string& source) {
    kxc::GameSource src;
    src.scripts.push_back({"main.kxs", source});
    kxc::CompiledFiles files;
    const int errors = kxc::CompileToMemory(src, &files, &diagnostics);
    if (errors != 0) return errors;
    if (adjust_files) adjust_files(files);
    std::vector<StoredFile> stored;
    for (const auto& [name, bytes] : files) stored.push_back({"kxbin\\" + name, kFileOther, bytes});
    loader.SetCurrentFolder(folder.path());
    loader.SetCompilerFiles(stored);
    run.SetQuit(false);  // a game started after another one's quit
    machine = std::make_unique<Machine>(run, loader, reports, clock);
    // The ports of the subsystems a test does not attach; a fixture that does sets its own.
    machine->ports = NullMachinePorts();
    display.on_error = [this](int code, std::string_view, std::string_view) {
      dialog_codes.push_back(code);
    };
    display.on_box = [this](std::string_view, std::string_view text) {
      message_boxes.emplace_back(text);
    };
    reports.set_display(&display);
    InstallVariableCommands(*machine);
    InstallControlFlowCommands(*machine, control_flow);
    system.Install(machine->variables);
    return 0;
  }
  // Loads the compiled tables and starts "SYSTEM". 0, or -1 after a report.
  int Load() { return machine->LoadScripts() != 0 ? -1 : 0; }

  // Scheduler passes, as the frame step runs them, until quit or `passes` ran; `before_pass` and
  // `after_pass` (when set) run around each.
  void Run(int passes, const std::function<void()>& before_pass = {},
           const std::function<void()>& after_pass = {}) {
    for (int k = 0; k < passes && !run.Quitting(); ++k) {
      if (before_pass) before_pass();
      ++run.script_pass_counter;
      machine->RunSchedulerPass();
      if (after_pass) after_pass();
    }
  }

  int64_t I(int number, int64_t element = 0) {
    return machine->variables.ReadInteger(number, element);
  }
  double D(int number, int64_t element = 0) {
    return machine->variables.ReadDecimal(number, element);
  }
  // A text variable's bytes as stored (CP932), or "<none>".
  std::string T(int number, int64_t element = 0) {
    const std::string* t = machine->variables.ReadText(number, element);
    return t != nullptr ? *t : "<none>";
  }
};

// Sets the kind (0 number, 1 text, 2 unevaluated) of parameter index `param` of command
// `command` in the bytes of a kxc.kbn: from offset 16 each command is its name (zero-terminated),
// a parameter count byte, then per parameter its name, its kind byte and its range-class byte.
// False when the table has no such parameter.
inline bool SetParamKind(std::vector<uint8_t>* table, int command, int param, uint8_t kind) {
  size_t at = 16;
  const auto skip_text = [&] {
    while (at < table->size() && (*table)[at] != 0) ++at;
    ++at;
  };
  for (int c = 0; c <= command; ++c) {
    skip_text();
    if (at >= table->size()) return false;
    const int count = (*table)[at++];
    for (int k = 0; k < count; ++k) {
      skip_text();
      if (at + 2 > table->size()) return false;
      if (c == command && k == param) {
        (*table)[at] = kind;
        return true;
      }
      at += 2;
    }
  }
  return false;
}

}  // namespace talven::test
