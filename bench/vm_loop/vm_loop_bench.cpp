// The script machine's hot loop against Lua 5.4.
//
//   ScriptLoop    a compiled-form script: loop 10 000 000 { i += 1; s += i * 3 % 7 }, run by
//                 the real scheduler, loop commands 41/44 and the assignment command 39.
//   LuaLoop       the same loop in Lua 5.4 (local variables), run as a `lua5.4` subprocess on a
//                 generated file and timed from here (start-up included, about a millisecond).
//   Both are timed in CPU time (see ThreadCpuNs).
//   EvaluationAllocations  steady-state evaluations under a counting operator new: the counter
//                 "allocs_per_eval" must be 0.
// After the benchmarks the program prints the ratio ScriptLoop / LuaLoop (target: within 5x).
// The counting operator new below pairs malloc with free; GCC's inliner warns about that pairing
// (and about a placement-new it cannot see through) although both are correct here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>

#include <sys/resource.h>
#include <time.h>

#include "vm/control_flow.h"
#include "vm/script_fixture.h"
#include "vm/variable_commands.h"

namespace {

// CPU time, not wall time: the build machines are shared, and the comparison must not depend on
// how busy they are. The script side uses this thread's CPU clock, the Lua side the CPU time of
// the finished child (getrusage RUSAGE_CHILDREN, user + system).
double ThreadCpuNs() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}
double ChildrenCpuNs() {
  rusage ru;
  getrusage(RUSAGE_CHILDREN, &ru);
  const auto ns = [](const timeval& tv) {
    return static_cast<double>(tv.tv_sec) * 1e9 + static_cast<double>(tv.tv_usec) * 1e3;
  };
  return ns(ru.ru_utime) + ns(ru.ru_stime);
}

std::atomic<uint64_t> g_allocations{0};
constexpr int64_t kIterations = 10'000'000;
double g_script_ns_per_iteration = 0;
double g_lua_ns_per_iteration = 0;

}  // namespace

void* operator new(size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, size_t) noexcept {
  std::free(p);
}

namespace talven::test {
namespace {

struct LoopRig : ScriptRig {
  ControlFlowState state;
  LoopRig() {
    InstallVariableCommands(*machine);
    InstallControlFlowCommands(*machine, state);
    Int(1000);  // i
    Int(1001);  // s
    Load(
        {{41, {Arg(0, Tokens().N(kIterations)), Holder(3, 1)}},
         {39, {Arg(0, Tokens().H(1000), 1, 1), Arg(1, Tokens().N(1))}},
         {39, {Arg(0, Tokens().H(1001), 1, 1), Arg(1, Tokens().H(1000).N(3).Op('*').N(7).Op('%'))}},
         {44, {}},
         {12, {}}});
  }
};

void ScriptLoop(benchmark::State& st) {
  int64_t s = 0;
  for (auto _ : st) {
    LoopRig rig;
    const double start = ThreadCpuNs();
    rig.Run(1);
    const double end = ThreadCpuNs();
    s = rig.I(1001);
    if (rig.I(1000) != kIterations || rig.reports.report_count() != 0) {
      st.SkipWithError("the script loop did not complete");
      return;
    }
    g_script_ns_per_iteration = (end - start) / kIterations;
  }
  st.counters["ns_per_iteration"] = g_script_ns_per_iteration;
  st.counters["s"] = static_cast<double>(s);
}
BENCHMARK(ScriptLoop)->Unit(benchmark::kMillisecond)->Iterations(3);

void LuaLoop(benchmark::State& st) {
  const auto path = std::filesystem::temp_directory_path() / "talven_vm_loop_bench.lua";
  {
    std::ofstream out(path);
    out << "local i, s = 0, 0\n"
        << "for n = 1, " << kIterations << " do\n"
        << "  i = i + 1\n"
        << "  s = s + i * 3 % 7\n"
        << "end\n"
        << "if s < 0 then print(s) end\n";
  }
  const std::string command = "lua5.4 " + path.string();
  for (auto _ : st) {
    const double start = ChildrenCpuNs();
    const int rc = std::system(command.c_str());
    const double end = ChildrenCpuNs();
    if (rc != 0) {
      st.SkipWithError("lua5.4 failed (is it installed? scripts/install-deps.sh)");
      return;
    }
    g_lua_ns_per_iteration = (end - start) / kIterations;
  }
  st.counters["ns_per_iteration"] = g_lua_ns_per_iteration;
  std::filesystem::remove(path);
}
BENCHMARK(LuaLoop)->Unit(benchmark::kMillisecond)->Iterations(3);

void EvaluationAllocations(benchmark::State& st) {
  ExpressionRig rig;
  rig.Int(1000, {4}, 3);
  rig.Text(1001, {}, "abc");
  const Tokens numeric = Tokens().V(1000).N(2).Close().N(3).Op('*').N(7).Op('%');
  const Tokens text = Tokens().H(1001).Str("def").Op('+').N(5).Op('s').Op('+');
  char out[ExpressionMachine::kTextSize];
  // Warm up: text slots are allocated on first use and kept.
  rig.machine.EvaluateText(out, text.data(), text.size(), 3);
  const uint64_t before = g_allocations.load();
  uint64_t evaluations = 0;
  for (auto _ : st) {
    benchmark::DoNotOptimize(rig.machine.EvaluateInteger(numeric.data(), numeric.size(), 1));
    benchmark::DoNotOptimize(rig.machine.EvaluateText(out, text.data(), text.size(), 3));
    evaluations += 2;
  }
  st.counters["allocs_per_eval"] =
      static_cast<double>(g_allocations.load() - before) / static_cast<double>(evaluations);
}
BENCHMARK(EvaluationAllocations);

}  // namespace
}  // namespace talven::test

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_script_ns_per_iteration > 0 && g_lua_ns_per_iteration > 0) {
    std::printf(
        "script loop: %.2f ns/iteration, Lua 5.4: %.2f ns/iteration, ratio %.2fx (target <= 5x)\n",
        g_script_ns_per_iteration, g_lua_ns_per_iteration,
        g_script_ns_per_iteration / g_lua_ns_per_iteration);
  }
  return 0;
}
