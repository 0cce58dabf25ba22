// The per-frame overhead of the core: pacing and an empty `run frame`-style loop on a virtual
// clock (no scripts, no composition).
#include <benchmark/benchmark.h>

#include "core/frame_pacer.h"
#include "core/worker_set.h"
#include "platform/clock.h"

namespace talven {
namespace {

void BM_FramePacerPace(benchmark::State& state) {
  FramePacer pacer;
  pacer.Reset(0);
  uint32_t clock = 0;
  for (auto _ : state) {
    PaceResult r = pacer.Pace(clock, 60, true);
    clock += r.sleep_ms;
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_FramePacerPace);

void BM_PacedFramesOnVirtualClock(benchmark::State& state) {
  auto clock = CreateVirtualClock();
  FramePacer pacer;
  pacer.Reset(clock->NowMs());
  for (auto _ : state) {
    PaceResult r = pacer.Pace(clock->NowMs(), 60, true);
    if (r.sleep_ms != 0) clock->SleepMs(r.sleep_ms);
    benchmark::DoNotOptimize(clock->NowMs());
  }
}
BENCHMARK(BM_PacedFramesOnVirtualClock);

void NoJob(WorkerJobRecord& record) {
  benchmark::DoNotOptimize(record.words[1]);
}

// One dispatch round over every worker: the start/started/done protocol's cost per frame.
void BM_WorkerRound(benchmark::State& state) {
  WorkerSet workers;
  workers.Start(static_cast<int>(state.range(0)), &NoJob);
  for (int i = 0; i < workers.count(); ++i) workers.WaitDone(i);  // the initial done signals
  for (auto _ : state) {
    for (int i = 0; i < workers.count(); ++i) workers.Dispatch(i);
    for (int i = 0; i < workers.count(); ++i) workers.WaitDone(i);
  }
}
BENCHMARK(BM_WorkerRound)->Arg(1)->Arg(2);

}  // namespace
}  // namespace talven

BENCHMARK_MAIN();
