// Resource loader: loose-file lookup with a warm directory cache.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "storage/resource_loader.h"
#include "support/byte_builder.h"

namespace talven {
namespace {

struct Game {
  test::TempDir dir;
  ResourceLoader loader;
  Game() {
    for (int i = 0; i < 1000; ++i) {
      test::ByteBuilder()
          .Text("bytes of file " + std::to_string(i))
          .WriteTo(dir.path() / "Image" / "BG" / ("Bg" + std::to_string(i) + ".png"));
    }
    loader.SetCurrentFolder(dir.path());
  }
};

Game& TheGame() {
  static Game game;
  return game;
}

// Test for existence of a loose file: the lookup alone (directory cache warm).
void BM_LooseLookupWarm(benchmark::State& state) {
  Game& game = TheGame();
  std::vector<std::string> names;
  for (int i = 0; i < 1000; ++i) names.push_back("image\\bg\\bg" + std::to_string(i) + ".png");
  for (const auto& n : names) game.loader.Exists(n);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(game.loader.Exists(names[i]));
    i = (i + 1) % names.size();
  }
}
BENCHMARK(BM_LooseLookupWarm);

// Find an image without extension (image order PNG first) in a warm cache.
void BM_FindImageWarm(benchmark::State& state) {
  Game& game = TheGame();
  ResourceRecord record;
  game.loader.FindMedia(&record, "image/bg/bg500", MediaKind::kImage);
  for (auto _ : state) {
    benchmark::DoNotOptimize(game.loader.FindMedia(&record, "image/bg/bg500", MediaKind::kImage));
  }
}
BENCHMARK(BM_FindImageWarm);

// Lookup and read of a small loose file.
void BM_LooseLoadWarm(benchmark::State& state) {
  Game& game = TheGame();
  std::vector<uint8_t> out;
  for (auto _ : state) {
    benchmark::DoNotOptimize(game.loader.LoadFile("IMAGE\\BG\\BG7.PNG", false, &out));
  }
}
BENCHMARK(BM_LooseLoadWarm);

}  // namespace
}  // namespace talven

BENCHMARK_MAIN();
