// A small game in the kxc language run by the machine with the variable, control-flow and layer
// commands installed over a real layer tree whose main screen is 64 x 48 pixels. Files are
// written loose into a temporary game folder.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "graphics/blend/blend_kernels.h"
#include "graphics/commands/graphics_commands.h"
#include "graphics/layers/compose.h"
#include "graphics/layers/row_jobs.h"
#include "kxc/kxc.h"
#include "platform/text_codec.h"
#include "storage/resource_loader.h"
#include "support/byte_builder.h"
#include "vm/control_flow.h"
#include "vm/machine.h"
#include "vm/system_variables.h"
#include "vm/variable_commands.h"

namespace talven::test {

struct LayerGame {
  RunState run;
  ErrorReports reports{run};
  ResourceLoader loader{&reports};
  TempDir folder;
  ControlFlowState control_flow;
  EngineSystemVariables system{run, control_flow.timers};
  LayerTree tree{reports};
  WorkerSet workers;
  EngineRandom random;
  GraphicsCommandState state{tree, loader};
  std::unique_ptr<Machine> machine;
  std::vector<int> dialog_codes;
  std::vector<std::string> message_boxes;  // UTF-8
  std::string diagnostics;
  int images_loaded = 0;

  LayerGame() {
    BuildBlendTables();
    workers.Start(2, &RunGraphicsWorkerJob);
    tree.Init(64, 48);
    state.workers = &workers;
    state.random = &random;
    state.compose_now = [this](LayerNode& group) { return Compose(tree, workers, group, true); };
    state.image_loaded = [this] { ++images_loaded; };
  }
  ~LayerGame() { workers.Stop(); }

  void File(const std::string& name, const std::vector<uint8_t>& bytes) {
    ByteBuilder().Bytes(bytes).WriteTo(folder.path() / name);
  }

  // Compiles `source` as the only script "main.kxs" and loads it. 0, or the compiler's error
  // count (or -1).
  int Start(const std::string& source) {
    kxc::GameSource src;
    src.scripts.push_back({"main.kxs", source});
    kxc::CompiledFiles files;
    const int errors = kxc::CompileToMemory(src, &files, &diagnostics);
    if (errors != 0) return errors;
    std::vector<StoredFile> stored;
    for (const auto& [name, bytes] : files) stored.push_back({"kxbin\\" + name, kFileOther, bytes});
    loader.SetCurrentFolder(folder.path());
    loader.SetCompilerFiles(stored);
    run.SetQuit(false);  // a game started after another one's quit
    machine = std::make_unique<Machine>(run, loader, reports, [] { return 1000u; });
    reports.set_show_error_dialog(
        [this](int code, std::string_view, std::string_view) { dialog_codes.push_back(code); });
    reports.set_show_message_box([this](std::string_view, std::string_view text) {
      message_boxes.push_back(Cp932ToUtf8(text));
    });
    InstallVariableCommands(*machine);
    InstallControlFlowCommands(*machine, control_flow);
    system.Install(machine->variables);
    InstallGraphicsCommands(*machine, state);  // after the engine's values, as at start-up
    return machine->LoadScripts() != 0 ? -1 : 0;
  }
  void Run(int passes = 10) {
    for (int k = 0; k < passes && !run.Quitting(); ++k) {
      ++run.script_pass_counter;
      machine->RunSchedulerPass();
    }
  }
  int64_t I(int number, int64_t element = 0) {
    return machine->variables.ReadInteger(number, element);
  }
  std::string T(int number, int64_t element = 0) {
    const std::string* t = machine->variables.ReadText(number, element);
    return t != nullptr ? Cp932ToUtf8(*t) : "<none>";
  }
  // The first report of the run, for failure messages.
  std::string Failure() {
    if (dialog_codes.empty()) return "no report";
    return std::to_string(dialog_codes[0]) + ": " + Cp932ToUtf8(reports.last_message());
  }
  // The image layer or group at `path` (nullptr when missing).
  LayerNode* Node(const std::string& path) { return tree.Lookup(path, LayerKind::kAsPath).node; }
  LayerRecord* Record(const std::string& path) {
    LayerNode* node = Node(path);
    return node != nullptr ? node->record.get() : nullptr;
  }
  // A pixel of a record as 0xAARRGGBB.
  static uint32_t Pixel(const LayerRecord& r, int x, int y) {
    const uint8_t* p = r.Row(y) + x * 4;
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
  }
};

}  // namespace talven::test
