// Composition of full frames on two workers, the dirty-rectangle saving, and the presenter's
// bilinear scaling against pixman's. Each pair is measured interleaved in one loop, and the ratio
// is reported as a counter.
//
// The machine may be shared, so besides the means every pair also reports its best frame (the
// fastest iteration of each side, the nearest thing to an idle machine), and the frame's
// processor time with one worker, which does not depend on how long the worker waited for a
// processor. `compose_bench --frames=N [--workers=K]` composes N frames and exits, for counting
// instructions with callgrind (bench/compose/callgrind.sh).
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string_view>
#include <vector>

#include "base/report.h"
#include "core/worker_set.h"
#include "graphics/blend/blend_kernels.h"
#include "graphics/layers/compose.h"
#include "graphics/layers/row_jobs.h"
#include "graphics/present/scale.h"

namespace talven {
namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

class SilentReporter final : public Reporter {
 public:
  using Reporter::Report;
  int Report(int, bool stop, bool, std::span<const ReportArg>) override { return stop ? -1 : 0; }
  void MessageBox(std::string_view, std::string_view) override {}
};

using Clock = std::chrono::steady_clock;
double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Processor time of the whole process (every thread) in milliseconds.
double ProcessCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

void FillNoise(LayerRecord& r, uint32_t seed) {
  auto* p = reinterpret_cast<uint32_t*>(r.pixels.data());
  const size_t n = static_cast<size_t>(r.width) * r.height;
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1664525u + 1013904223u;
    p[i] = seed;
  }
}

// A 1080p screen of `layers` full-screen layers with per-pixel alpha over nothing, plus an
// opaque 64 x 64 sprite on top.
struct Scene {
  SilentReporter reporter;
  LayerTree tree{reporter};
  WorkerSet workers;
  LayerNode* sprite = nullptr;

  explicit Scene(int layers, int worker_count = 2) {
    SelectPixelOps(ReadProcessorFeatures(), PixelOpsSettings{});
    EnsurePixelOps();
    workers.Start(worker_count, &RunGraphicsWorkerJob);
    tree.Init(kWidth, kHeight);
    for (int i = 0; i < layers; ++i) {
      LayerNode* node = tree.CreateImage("layer" + std::to_string(i), i);
      AllocateLayerPixels(reporter, *node->record, kWidth, kHeight, kOpaqueBlack, node->name);
      FillNoise(*node->record, 17u + static_cast<uint32_t>(i));
      node->record->has_alpha = 1;
    }
    sprite = tree.CreateImage("sprite", 100);
    AllocateLayerPixels(reporter, *sprite->record, 64, 64, 0xFFFFFFFFu, "sprite");
    sprite->record->x = 100;
    sprite->record->y = 100;
  }
  ~Scene() { workers.Stop(); }

  void ComposeFull() {
    InvalidateGroup(*tree.main_screen());
    Compose(tree, workers, *tree.main_screen(), false);
    tree.ClearChangeMarks();
  }
  void ComposeMovedSprite() {
    LayerRecord& r = *sprite->record;
    InvalidateArea(*sprite);
    r.x = (r.x + 7) % (kWidth - 64);
    InvalidateArea(*sprite);
    Compose(tree, workers, *tree.main_screen(), false);
    tree.ClearChangeMarks();
  }
};

// A full 1080p frame of eight full-screen alpha layers on two workers, against eight plain copies
// of a frame (the memory traffic floor of eight layers).
void BM_EightAlphaLayersVsEightCopies(benchmark::State& state) {
  Scene scene(8);
  std::vector<uint8_t> a(static_cast<size_t>(kWidth) * kHeight * 4, 1);
  std::vector<uint8_t> b(a.size(), 2);
  double compose_ms = 0;
  double copy_ms = 0;
  double best_compose_ms = 1e9;
  double best_copy_ms = 1e9;
  for (auto _ : state) {
    auto t0 = Clock::now();
    scene.ComposeFull();
    auto t1 = Clock::now();
    for (int i = 0; i < 8; ++i) {
      std::memcpy(i % 2 ? a.data() : b.data(), i % 2 ? b.data() : a.data(), a.size());
      benchmark::ClobberMemory();
    }
    auto t2 = Clock::now();
    compose_ms += Ms(t1 - t0);
    copy_ms += Ms(t2 - t1);
    best_compose_ms = std::min(best_compose_ms, Ms(t1 - t0));
    best_copy_ms = std::min(best_copy_ms, Ms(t2 - t1));
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["compose_ms"] = compose_ms / n;
  state.counters["8_memcpy_ms"] = copy_ms / n;
  state.counters["ratio"] = compose_ms / copy_ms;
  state.counters["best_compose_ms"] = best_compose_ms;
  state.counters["best_8_memcpy_ms"] = best_copy_ms;
  state.counters["best_ratio"] = best_compose_ms / best_copy_ms;
}
BENCHMARK(BM_EightAlphaLayersVsEightCopies)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same frame with one worker: the processor time one frame takes (all threads), which the
// load of other programs hardly changes, beside its wall time.
void BM_EightAlphaLayersOneWorker(benchmark::State& state) {
  Scene scene(8, 1);
  double cpu_ms = 0;
  double wall_ms = 0;
  for (auto _ : state) {
    const double c0 = ProcessCpuMs();
    auto t0 = Clock::now();
    scene.ComposeFull();
    wall_ms += Ms(Clock::now() - t0);
    cpu_ms += ProcessCpuMs() - c0;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["cpu_ms_per_frame"] = cpu_ms / n;
  state.counters["wall_ms_per_frame"] = wall_ms / n;
}
BENCHMARK(BM_EightAlphaLayersOneWorker)->Unit(benchmark::kMillisecond)->UseRealTime();

// One 64 x 64 layer moves over the same scene: only its old and new places are recomposed.
void BM_MovingSpriteVsFullFrame(benchmark::State& state) {
  Scene scene(8);
  double moved_ms = 0;
  double full_ms = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    scene.ComposeMovedSprite();
    auto t1 = Clock::now();
    scene.ComposeFull();
    auto t2 = Clock::now();
    moved_ms += Ms(t1 - t0);
    full_ms += Ms(t2 - t1);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["moved_ms"] = moved_ms / n;
  state.counters["full_ms"] = full_ms / n;
  state.counters["ratio"] = moved_ms / full_ms;
}
BENCHMARK(BM_MovingSpriteVsFullFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// The presenter's bilinear 1280 x 720 -> 1920 x 1080 on two workers, against pixman's bilinear
// filter on one thread.
void BM_BilinearVsPixman(benchmark::State& state) {
  SelectPixelOps(ReadProcessorFeatures(), PixelOpsSettings{});
  EnsurePixelOps();
  WorkerSet workers;
  workers.Start(2, &RunGraphicsWorkerJob);
  constexpr int32_t kSrcW = 1280;
  constexpr int32_t kSrcH = 720;
  std::vector<uint32_t> src(static_cast<size_t>(kSrcW) * kSrcH + kSrcW + 1);
  uint32_t seed = 5;
  for (auto& p : src) p = seed = seed * 1664525u + 1013904223u;
  std::vector<uint32_t> ours(static_cast<size_t>(kWidth) * kHeight);
  std::vector<uint32_t> theirs(ours.size());
  const PixelView view{reinterpret_cast<const uint8_t*>(src.data()), kSrcW, kSrcH, kSrcW * 4};
  const MutablePixelView target{reinterpret_cast<uint8_t*>(ours.data()), kWidth, kHeight,
                                kWidth * 4};

  pixman_image_t* p_src =
      pixman_image_create_bits(PIXMAN_a8r8g8b8, kSrcW, kSrcH, src.data(), kSrcW * 4);
  pixman_image_t* p_dst =
      pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, theirs.data(), kWidth * 4);
  pixman_transform_t transform;
  pixman_transform_init_scale(&transform, pixman_double_to_fixed(double{kSrcW} / kWidth),
                              pixman_double_to_fixed(double{kSrcH} / kHeight));
  pixman_image_set_transform(p_src, &transform);
  pixman_image_set_filter(p_src, PIXMAN_FILTER_BILINEAR, nullptr, 0);

  double ours_ms = 0;
  double ours_one_ms = 0;
  double pixman_ms = 0;
  double best_ours_ms = 1e9;
  double best_ours_one_ms = 1e9;
  double best_pixman_ms = 1e9;
  for (auto _ : state) {
    auto t0 = Clock::now();
    ScaleBilinear(workers, view, target, true);
    auto t1 = Clock::now();
    pixman_image_composite32(PIXMAN_OP_SRC, p_src, nullptr, p_dst, 0, 0, 0, 0, 0, 0, kWidth,
                             kHeight);
    auto t2 = Clock::now();
    ScaleBilinear(workers, view, target, false);
    auto t3 = Clock::now();
    benchmark::ClobberMemory();
    ours_ms += Ms(t1 - t0);
    pixman_ms += Ms(t2 - t1);
    ours_one_ms += Ms(t3 - t2);
    best_ours_ms = std::min(best_ours_ms, Ms(t1 - t0));
    best_pixman_ms = std::min(best_pixman_ms, Ms(t2 - t1));
    best_ours_one_ms = std::min(best_ours_one_ms, Ms(t3 - t2));
  }
  pixman_image_unref(p_src);
  pixman_image_unref(p_dst);
  workers.Stop();
  const double n = static_cast<double>(state.iterations());
  state.counters["ours_2_workers_ms"] = ours_ms / n;
  state.counters["ours_1_thread_ms"] = ours_one_ms / n;
  state.counters["pixman_1_thread_ms"] = pixman_ms / n;
  state.counters["ratio"] = ours_ms / pixman_ms;
  state.counters["best_2_workers_ms"] = best_ours_ms;
  state.counters["best_1_thread_ms"] = best_ours_one_ms;
  state.counters["best_pixman_ms"] = best_pixman_ms;
}
BENCHMARK(BM_BilinearVsPixman)->Unit(benchmark::kMillisecond)->UseRealTime();

// --frames=N [--workers=K]: N full frames of the eight-layer scene, nothing else.
int ComposeFrames(int frames, int worker_count) {
  Scene scene(8, worker_count);
  for (int i = 0; i < frames; ++i) scene.ComposeFull();
  return 0;
}

}  // namespace
}  // namespace talven

int main(int argc, char** argv) {
  int frames = -1;
  int worker_count = 2;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("--frames=")) frames = std::atoi(argv[i] + 9);
    if (arg.starts_with("--workers=")) worker_count = std::atoi(argv[i] + 10);
  }
  if (frames >= 0) return talven::ComposeFrames(frames, worker_count);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
