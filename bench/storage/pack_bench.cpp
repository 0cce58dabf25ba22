// Pack registry: registering packs totalling 100,000 entries (target < 0.3 s) and a lookup
// (target < 2 us).
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/report.h"
#include "kpfpack.h"
#include "storage/pack_registry.h"
#include "storage/resource_loader.h"
#include "support/byte_builder.h"

namespace talven {
namespace {

// The using-declaration keeps the base class's other Report overloads visible, since overriding
// one would hide them. The result follows the stop flag: -1 when it is set, 0 otherwise.
class NullReporter : public Reporter {
 public:
  using Reporter::Report;
  int Report(int, bool stop, bool, std::span<const ReportArg>) override { return stop ? -1 : 0; }
  void MessageBox(std::string_view, std::string_view) override {}
};

// Both the pack builder and the lookups take names from here, so they match exactly: pack 3, entry
// 1234 gives image\chara3\face_1234.png.
std::string NameOf(int pack, int i) {
  return "image\\chara" + std::to_string(pack) + "\\face_" + std::to_string(i) + ".png";
}

struct Game {
  test::TempDir dir;
  // 10 packs of 10,000 entries give the 100,000 that BM_RegisterPacks100k compares against as a
  // literal, so change them together.
  static constexpr int kPacks = 10;
  static constexpr int kPerPack = 10000;
  Game() {
    for (int p = 0; p < kPacks; ++p) {
      std::vector<kpfpack::InputFile> files;
      // The cast keeps only the low byte, so contents repeat every 256 entries (256 stores 0
      // again); the names stay distinct.
      for (int i = 0; i < kPerPack; ++i) files.push_back({NameOf(p, i), {uint8_t(i), uint8_t(p)}});
      kpfpack::PackOptions options;
      options.compression = kpfpack::Compression::kStore;
      std::vector<uint8_t> pack;
      std::string error;
      kpfpack::WritePack(files, options, &pack, &error);
      test::ByteBuilder().Bytes(pack).WriteTo(dir.path() / ("data" + std::to_string(p) + ".kpf"));
    }
  }
};

// Built on the first call and then shared, so the packs are written once, outside the timed loops.
Game& TheGame() {
  static Game game;
  return game;
}

void BM_RegisterPacks100k(benchmark::State& state) {
  Game& game = TheGame();
  NullReporter reporter;
  for (auto _ : state) {
    // A new registry per iteration makes every Build start from nothing; its construction and
    // destruction are timed too.
    PackRegistry registry(&reporter);
    if (!registry.Build(game.dir.path()) || registry.entry_count() != 100000) {
      state.SkipWithError("build failed");
      break;
    }
    benchmark::DoNotOptimize(registry.entry_count());
  }
}
BENCHMARK(BM_RegisterPacks100k)->Unit(benchmark::kMillisecond);

void BM_PackLookup(benchmark::State& state) {
  Game& game = TheGame();
  NullReporter reporter;
  PackRegistry registry(&reporter);
  registry.Build(game.dir.path());
  std::vector<std::string> names;
  // 7919 shares no factor with 10,000, so the 1,000 names are distinct and scattered: i = 2 asks
  // for entry 5838 of pack 2.
  for (int i = 0; i < 1000; ++i)
    names.push_back(NameOf(i % Game::kPacks, (i * 7919) % Game::kPerPack));
  size_t i = 0;
  PackHit hit;
  for (auto _ : state) {
    benchmark::DoNotOptimize(registry.Find(names[i], &hit, nullptr));
    i = (i + 1) % names.size();
  }
}
BENCHMARK(BM_PackLookup);

// A whole load from a pack through the loader (a loose-file miss first, as in a normal game).
void BM_LoadFromPack(benchmark::State& state) {
  Game& game = TheGame();
  NullReporter reporter;
  PackRegistry registry(&reporter);
  registry.Build(game.dir.path());
  ResourceLoader loader(&reporter);
  loader.SetCurrentFolder(game.dir.path());
  // The loader is given the registry's address; declared later, it is destroyed first.
  loader.SetPackSource(&registry);
  std::vector<uint8_t> out;
  for (auto _ : state) {
    // The name is built inside the loop, so its string work is part of the measured time.
    benchmark::DoNotOptimize(loader.LoadFile(NameOf(3, 1234), false, &out));
  }
}
BENCHMARK(BM_LoadFromPack);

}  // namespace
}  // namespace talven

BENCHMARK_MAIN();
