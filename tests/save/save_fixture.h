// A small game in the kxc language run by the machine with the variable, control-flow and save
// commands installed, a save folder in a temporary game folder, and a stand-in layer tree.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kxc/kxc.h"
#include "save/save_commands.h"
#include "storage/resource_loader.h"
#include "support/byte_builder.h"
#include "vm/control_flow.h"
#include "vm/machine.h"
#include "vm/system_variables.h"
#include "vm/variable_commands.h"

namespace talven::test {

// Layers by path: an image each, or absent.
class FakeLayers final : public SaveLayerAccess {
 public:
  struct Image {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
  };
  int FindImage(std::string_view path, SavedLayerImage* image) override {
    auto it = layers.find(std::string(path));
    if (it == layers.end()) {
      return reports->ReportLocated(101250, true, {ReportArg::Text(path)});
    }
    record.assign(save::kLayerRecordSize, 0xAB);
    image->record_image = record;
    image->width_px = it->second.width;
    image->height_px = it->second.height;
    image->pixels = it->second.pixels;
    return 0;
  }
  int RestoreImage(std::string_view path, uint32_t width, uint32_t height,
                   std::span<const uint8_t> pixels) override {
    layers[std::string(path)] = Image{width, height, {pixels.begin(), pixels.end()}};
    ++restored;
    return 0;
  }
  Reporter* reports = nullptr;
  std::map<std::string, Image> layers;
  std::vector<uint8_t> record;
  int restored = 0;
};

struct SaveGame {
  RunState run;
  ErrorReports reports{run};
  ResourceLoader loader{&reports};
  TempDir folder;
  ControlFlowState control_flow;
  EngineSystemVariables system{run, control_flow.timers};
  SaveState save;
  FakeLayers layers;
  std::unique_ptr<Machine> machine;
  std::vector<int> dialog_codes;
  std::vector<std::string> message_boxes;
  std::string diagnostics;

  explicit SaveGame(DurableFiles* files = nullptr) {
    save.files = files != nullptr ? files : &HostDurableFiles();
    save.game_dir = folder.path();
    save.layers = &layers;
    layers.reports = &reports;
  }

  // Compiles `source` as the only script and loads it. 0, or the compiler's error count (or -1).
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
    machine = std::make_unique<Machine>(run, loader, reports, [] { return 1000u; });
    reports.set_show_error_dialog(
        [this](int code, std::string_view, std::string_view) { dialog_codes.push_back(code); });
    reports.set_show_message_box(
        [this](std::string_view, std::string_view text) { message_boxes.emplace_back(text); });
    InstallVariableCommands(*machine);
    InstallControlFlowCommands(*machine, control_flow);
    InstallSaveCommands(*machine, save);
    system.SetPlainText(83, "save\\");
    system.Install(machine->variables);
    return machine->LoadScripts() != 0 ? -1 : 0;
  }
  // Runs scheduler passes; the save thread finishes its jobs after each one, as if every frame
  // lasted as long as the saves it started.
  void Run(int passes = 20) {
    for (int k = 0; k < passes && !run.Quitting(); ++k) {
      Pass();
      save.thread.WaitUntilIdle();
    }
  }
  // One scheduler pass, the save thread going on at its own pace.
  void Pass() {
    ++run.script_pass_counter;
    machine->RunSchedulerPass();
  }
  int64_t I(int number, int64_t element = 0) {
    return machine->variables.ReadInteger(number, element);
  }
  double D(int number, int64_t element = 0) {
    return machine->variables.ReadDecimal(number, element);
  }
  std::string T(int number, int64_t element = 0) {
    const std::string* t = machine->variables.ReadText(number, element);
    return t != nullptr ? *t : "<none>";
  }
  std::filesystem::path SaveFile(const std::string& name) const {
    return folder.path() / "save" / name;
  }
};

}  // namespace talven::test
