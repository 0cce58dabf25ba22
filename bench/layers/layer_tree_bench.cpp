// The layer tree under the loads that scripts can give it: many layers in one group (created,
// moved and deleted by their paths, as the layer commands do), and paths through deeply nested
// groups (building the nesting, then resolving the deepest path).
//
// Every operation goes through the same calls the layer commands make, so a lookup that scans
// the siblings or a path resolution that rescans the path shows up as time growing faster than
// the count: compare the per-layer and per-component counters across the arguments.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/report.h"
#include "graphics/layers/layer_tree.h"

namespace talven {
namespace {

class SilentReporter final : public Reporter {
 public:
  using Reporter::Report;
  int Report(int, bool stop, bool, std::span<const ReportArg>) override { return stop ? -1 : 0; }
  void MessageBox(std::string_view, std::string_view) override {}
};

// Creates `count` image layers in one group (orders in eight runs of equal values, each new layer
// behind its equals), moves each to a new order, then deletes each by its path.
void BM_ManyLayersInOneGroup(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  std::vector<std::string> paths;
  paths.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) paths.push_back("g/layer" + std::to_string(i));
  SilentReporter reporter;
  for (auto _ : state) {
    LayerTree tree(reporter);
    tree.Init(640, 480);
    tree.CreateGroup("g/", 640, 480, 1);
    for (int i = 0; i < count; ++i) {
      if (tree.CreateImage(paths[static_cast<size_t>(i)], 1 + i % 8) == nullptr) {
        state.SkipWithError("a layer was not made");
        return;
      }
    }
    for (int i = 0; i < count; ++i) {
      tree.SetOrder(tree.Find(paths[static_cast<size_t>(i)], LayerKind::kImage), 9 - i % 8);
    }
    for (int i = 0; i < count; ++i) {
      LayerNode* node = tree.Find(paths[static_cast<size_t>(i)], LayerKind::kImage);
      if (node == nullptr) {
        state.SkipWithError("a layer went missing");
        return;
      }
      tree.Delete(node);
    }
    benchmark::DoNotOptimize(tree.root().first_child);
  }
  state.counters["ns_per_layer"] =
      benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}
BENCHMARK(BM_ManyLayersInOneGroup)
    ->Arg(5000)
    ->Arg(20000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

// Builds `depth` nested groups, each created by its whole absolute path.
void BM_BuildNestedGroups(benchmark::State& state) {
  const int depth = static_cast<int>(state.range(0));
  SilentReporter reporter;
  for (auto _ : state) {
    LayerTree tree(reporter);
    tree.Init(64, 48);
    std::string path = ":W0/";
    for (int i = 0; i < depth; ++i) {
      path += "g/";
      if (tree.CreateGroup(path, 1, 1, 1) == nullptr) {
        state.SkipWithError("a group was not made");
        return;
      }
    }
    benchmark::DoNotOptimize(tree.root().first_child);
  }
}
BENCHMARK(BM_BuildNestedGroups)->Arg(1000)->Arg(2040)->Unit(benchmark::kMillisecond);

// 100 lookups of the deepest of `depth` nested groups by its path of `depth` + 1 separators.
void BM_ResolveDeepPath(benchmark::State& state) {
  const int depth = static_cast<int>(state.range(0));
  SilentReporter reporter;
  LayerTree tree(reporter);
  tree.Init(64, 48);
  std::string path = ":W0/";
  for (int i = 0; i < depth; ++i) {
    path += "g/";
    tree.CreateGroup(path, 1, 1, 1);
  }
  for (auto _ : state) {
    for (int i = 0; i < 100; ++i) {
      LayerNode* node = tree.Find(path, LayerKind::kGroup);
      if (node == nullptr) {
        state.SkipWithError("the deepest group was not found");
        return;
      }
      benchmark::DoNotOptimize(node);
    }
  }
  state.counters["ns_per_component"] = benchmark::Counter(
      100.0 * depth, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ResolveDeepPath)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace talven

BENCHMARK_MAIN();
