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
#include "platform/text_codec.h"
#include "support/compiled_game.h"

namespace talven::test {

// The fixture is the commands' layer host (as the graphics subsystem is in the player): groups
// are composed on its workers, window 0's screen is the tree's main screen. Without a text
// subsystem the text drawer is the null one unless a test sets its own.
struct LayerGame : CompiledGame, LayerHost {
  LayerTree tree{reports};
  WorkerSet workers;
  EngineRandom random;
  NullTextDrawer no_text;
  GraphicsCommandState state{tree, loader};
  int images_loaded = 0;

  LayerGame() {
    EnsurePixelOps();
    workers.Start(2, &RunGraphicsWorkerJob);
    tree.Init(64, 48);
    state.workers = &workers;
    state.random = &random;
    state.host = this;
    state.text = &no_text;
  }

  // LayerHost.
  int ComposeNow(LayerNode& group) override { return Compose(tree, workers, group, true); }
  LayerNode* ScreenGroup(int window) override { return window == 0 ? tree.main_screen() : nullptr; }
  void ImageLoaded() override { ++images_loaded; }
  ~LayerGame() { workers.Stop(); }

  void File(const std::string& name, const std::vector<uint8_t>& bytes) {
    ByteBuilder().Bytes(bytes).WriteTo(folder.path() / name);
  }

  // Compiles `source` as the only script "main.kxs" and loads it. 0, or the compiler's error
  // count (or -1).
  int Start(const std::string& source) {
    if (const int errors = Compile(source); errors != 0) return errors;
    InstallGraphicsCommands(*machine, state);  // after the engine's values, as at start-up
    return Load();
  }
  void Run(int passes = 10) { CompiledGame::Run(passes); }
  // A text variable in UTF-8.
  std::string T(int number, int64_t element = 0) {
    return Cp932ToUtf8(CompiledGame::T(number, element));
  }
  // The texts of the message boxes in UTF-8.
  std::vector<std::string> MessageBoxes() const {
    std::vector<std::string> out;
    for (const std::string& t : message_boxes) out.push_back(Cp932ToUtf8(t));
    return out;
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
