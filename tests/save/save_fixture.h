// A small game in the kxc language run by the machine with the variable, control-flow and save
// commands installed, a save folder in a temporary game folder, and a stand-in layer tree.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "save/save_commands.h"
#include "support/compiled_game.h"

namespace talven::test {

// Layers by path: an image each, or absent.
class FakeLayers final : public SaveLayerAccess {
 public:
  struct Image {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
  };
  int FindImage(std::string_view command, std::string_view path, SavedLayerImage* image) override {
    auto it = layers.find(std::string(path));
    if (it == layers.end()) {
      return reports->ReportLocated(101250, true,
                                    {ReportArg::Text(command), ReportArg::Text(path)});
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

struct SaveGame : CompiledGame {
  SaveState save;
  FakeLayers layers;

  explicit SaveGame(DurableFiles* files = nullptr) {
    save.files = files != nullptr ? files : &HostDurableFiles();
    save.game_dir = folder.path();
    save.layers = &layers;
    layers.reports = &reports;
  }

  // Compiles `source` as the only script and loads it. 0, or the compiler's error count (or -1).
  int Start(const std::string& source) {
    system.SetPlainText(83, "save\\");
    if (const int errors = Compile(source); errors != 0) return errors;
    InstallSaveCommands(*machine, save);
    return Load();
  }
  // Runs scheduler passes; the save thread finishes its jobs after each one, as if every frame
  // lasted as long as the saves it started.
  void Run(int passes = 20) {
    CompiledGame::Run(passes, {}, [this] { save.thread.WaitUntilIdle(); });
  }
  // One scheduler pass, the save thread going on at its own pace.
  void Pass() {
    ++run.script_pass_counter;
    machine->RunSchedulerPass();
  }
  std::filesystem::path SaveFile(const std::string& name) const {
    return folder.path() / "save" / name;
  }
};

}  // namespace talven::test
