// Dispatch throughput of the script machine: commands per second for a script of
// no-operation commands and bind-only commands with small integer arguments. Each scheduler pass
// runs the whole script once; its last command rewinds the program counter and stops the pass.
#include <benchmark/benchmark.h>

#include "vm/vm_game_fixture.h"

namespace talven {
namespace {

constexpr int kCommands = 1000;

int Rewind(Machine& m, void* /*state*/) {
  m.current_process()->program_counter = 0;
  return -1;
}

// mix: 0 = no-operation only, 1 = bind-only only (2 small integer arguments), 2 = alternating.
test::GameBuilder DispatchGame(int mix, int args) {
  test::GameBuilder g;
  const int s = g.AddScript("bench.txt");
  g.AddLabel("SYSTEM_START", s, 0);
  for (int i = 0; i < kCommands; ++i) {
    const bool bind = mix == 1 || (mix == 2 && (i & 1) != 0);
    std::vector<test::ArgRecord> a;
    if (bind) {
      for (int k = 0; k < args; ++k) {
        a.push_back(
            test::CodeArg(static_cast<uint8_t>(k), test::ExprByte(static_cast<int8_t>(k + 1))));
      }
    }
    g.Cmd(s, bind ? 0 : 9, std::move(a), i + 1);
  }
  g.Cmd(s, 1, {}, kCommands + 1);
  return g;
}

void BM_Dispatch(benchmark::State& state) {
  const test::GameBuilder g =
      DispatchGame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  test::TestEngine e(g);
  e.machine->SetHandler(1, &Rewind);
  if (e.Load() != 0) {
    state.SkipWithError("load failed");
    return;
  }
  for (auto _ : state) {
    e.Pass();
    if (e.run.Quitting()) {
      state.SkipWithError("the script reported an error");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * (kCommands + 1));
  state.counters["commands/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * (kCommands + 1), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_Dispatch)
    ->ArgNames({"mix", "args"})
    ->Args({0, 0})  // no-operation only
    ->Args({1, 0})  // bind-only without arguments
    ->Args({1, 2})  // bind-only with two small integers
    ->Args({1, 4})
    ->Args({2, 2});  // alternating

}  // namespace
}  // namespace talven

BENCHMARK_MAIN();
