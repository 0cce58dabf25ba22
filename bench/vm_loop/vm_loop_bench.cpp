// The script machine's hot loop against Lua 5.4, measured in one run with the rounds interleaved.
//
//   script       a compiled-form script run by the real scheduler (loop command 41, two
//                assignments 39 on global integer variables, loop end 44):
//                  loop 10 000 000 { i = i + 1; s = s + i * 3 % 7 }
//   lua-local    the same loop in Lua 5.4 with `local i, s`
//   lua-global   the same loop in Lua 5.4 with global i and s
// Each round runs the three forms one after the other; the best round of each form counts. Times
// are CPU times (this thread for the script, the finished child for Lua, user + system), so a
// busy machine does not skew the comparison; Lua's start-up (an empty script, measured in the
// same rounds) is subtracted. The program prints ns/iteration of each form and the ratios.
//
// Also: EvaluationAllocations (a Google Benchmark) evaluates steady-state expressions under a
// counting operator new; its counter "allocs_per_eval" must be 0.
//
// For instruction counts run one scenario under callgrind (see bench/vm_loop/callgrind.sh):
//   vm_loop_bench --scenario=NAME --iterations=N
// NAME: loop (the loop above), assign-const (loop { x = 5 }), empty (loop { no-op }),
// condition (loop { if i < 5 {} }), bare (loop {}). The counts of two iteration numbers give the
// cost of one iteration.
//
// The counting operator new below pairs malloc with free; GCC's inliner warns about that pairing
// (and about a placement-new it cannot see through) although both are correct here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#include <sys/resource.h>
#include <time.h>

#include "vm/control_flow.h"
#include "vm/script_fixture.h"
#include "vm/variable_commands.h"

namespace {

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

constexpr int64_t kIterations = 10'000'000;
constexpr int kRounds = 5;

enum class Scenario { kLoop, kAssignConst, kEmpty, kCondition, kBare };

struct LoopRig : ScriptRig {
  ControlFlowState state;
  LoopRig(Scenario scenario, int64_t iterations) {
    InstallVariableCommands(*machine);
    InstallControlFlowCommands(*machine, state);
    Int(1000);  // i
    Int(1001);  // s
    std::vector<CommandRecord> body;
    switch (scenario) {
      case Scenario::kLoop:
        // i = i + 1; s = s + i * 3 % 7 (plain assignments, as the compiler writes them).
        body = {{39, {Arg(0, Tokens().H(1000)), Arg(1, Tokens().H(1000).N(1).Op('+'))}},
                {39,
                 {Arg(0, Tokens().H(1001)),
                  Arg(1, Tokens().H(1001).H(1000).N(3).Op('*').N(7).Op('%').Op('+'))}}};
        break;
      case Scenario::kAssignConst:
        body = {{39, {Arg(0, Tokens().H(1000)), Arg(1, Tokens().N(5))}}};
        break;
      case Scenario::kEmpty:
        body = {{9, {}}};  // no operation
        break;
      case Scenario::kCondition:
        // if i < 5 {} (a condition block whose condition holds, and its block end)
        body = {{30, {Arg(0, Tokens().H(1000).N(5).Op('<')), Holder(0, 1), Holder(2, 2)}},
                {34, {}}};
        break;
      case Scenario::kBare:
        break;
    }
    std::vector<CommandRecord> script;
    const int32_t end = static_cast<int32_t>(body.size()) + 2;
    script.push_back({41, {Arg(0, Tokens().N(iterations)), Holder(end, 1)}});
    script.insert(script.end(), body.begin(), body.end());
    script.push_back({44, {}});
    script.push_back({12, {}});  // end program
    Load(script);
  }
};

// Runs the script form once; ns per iteration, or -1 when it did not complete.
double RunScript(Scenario scenario, int64_t iterations, int64_t* s_out) {
  LoopRig rig(scenario, iterations);
  const double start = ThreadCpuNs();
  rig.Run(1);
  const double end = ThreadCpuNs();
  if (s_out != nullptr) *s_out = rig.I(1001);
  if (rig.reports.report_count() != 0) return -1;
  if (scenario == Scenario::kLoop && rig.I(1000) != iterations) return -1;
  return (end - start) / static_cast<double>(iterations);
}

std::filesystem::path WriteLua(const char* name, bool locals, int64_t iterations) {
  const auto path = std::filesystem::temp_directory_path() / name;
  std::ofstream out(path);
  if (iterations > 0) {
    out << (locals ? "local i, s = 0, 0\n" : "i, s = 0, 0\n") << "for n = 1, " << iterations
        << " do\n"
        << "  i = i + 1\n"
        << "  s = s + i * 3 % 7\n"
        << "end\n"
        << "if s < 0 then print(s) end\n";
  }
  return path;
}

// CPU ns of one lua5.4 run of `path`; -1 on failure.
double RunLua(const std::filesystem::path& path) {
  const std::string command = "lua5.4 " + path.string();
  const double start = ChildrenCpuNs();
  const int rc = std::system(command.c_str());
  const double end = ChildrenCpuNs();
  return rc == 0 ? end - start : -1;
}

int InterleavedComparison() {
  const auto local_path = WriteLua("talven_vm_loop_local.lua", true, kIterations);
  const auto global_path = WriteLua("talven_vm_loop_global.lua", false, kIterations);
  const auto empty_path = WriteLua("talven_vm_loop_empty.lua", false, 0);
  double script = 1e300, lua_local = 1e300, lua_global = 1e300, lua_start = 1e300;
  int64_t s = 0;
  for (int round = 0; round < kRounds; ++round) {
    const double t = RunScript(Scenario::kLoop, kIterations, &s);
    const double start_ns = RunLua(empty_path);
    const double l = RunLua(local_path);
    const double g = RunLua(global_path);
    if (t < 0) {
      std::fprintf(stderr, "the script loop did not complete\n");
      return 1;
    }
    if (l < 0 || g < 0 || start_ns < 0) {
      std::fprintf(stderr, "lua5.4 failed (is it installed? scripts/install-deps.sh)\n");
      return 1;
    }
    script = std::min(script, t);
    lua_start = std::min(lua_start, start_ns);
    lua_local = std::min(lua_local, l);
    lua_global = std::min(lua_global, g);
    std::printf("round %d: script %.2f, lua-local %.2f, lua-global %.2f ns/iteration\n", round + 1,
                t, (l - start_ns) / kIterations, (g - start_ns) / kIterations);
  }
  std::filesystem::remove(local_path);
  std::filesystem::remove(global_path);
  std::filesystem::remove(empty_path);
  lua_local = std::max(lua_local - lua_start, 1.0) / kIterations;
  lua_global = std::max(lua_global - lua_start, 1.0) / kIterations;
  std::printf(
      "loop 1e7 { i = i + 1; s = s + i*3%%7 } (globals), best of %d interleaved rounds, CPU time:\n"
      "  script      %7.2f ns/iteration (s = %lld)\n"
      "  lua-local   %7.2f ns/iteration  ratio script/lua-local  %.2fx (target <= 2x)\n"
      "  lua-global  %7.2f ns/iteration  ratio script/lua-global %.2fx (target < 1x)\n",
      kRounds, script, static_cast<long long>(s), lua_local, script / lua_local, lua_global,
      script / lua_global);
  return 0;
}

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

// Steady state of the script loop: no allocation per iteration once the script has run once.
void LoopAllocations(benchmark::State& st) {
  uint64_t allocations = 0;
  for (auto _ : st) {
    LoopRig small(Scenario::kLoop, 1000);
    small.Run(1);
    LoopRig large(Scenario::kLoop, 101000);
    const uint64_t before = g_allocations.load();
    large.Run(1);
    const uint64_t after_large = g_allocations.load();
    LoopRig again(Scenario::kLoop, 1000);
    const uint64_t before_small = g_allocations.load();
    again.Run(1);
    const uint64_t after_small = g_allocations.load();
    // The difference between 101 000 and 1 000 iterations, per iteration.
    allocations = (after_large - before) - (after_small - before_small);
  }
  st.counters["allocs_per_iteration"] = static_cast<double>(allocations) / 100000.0;
}
BENCHMARK(LoopAllocations)->Iterations(1);

bool ParseScenario(const char* name, Scenario* out) {
  const struct {
    const char* name;
    Scenario scenario;
  } kNames[] = {{"loop", Scenario::kLoop},
                {"assign-const", Scenario::kAssignConst},
                {"empty", Scenario::kEmpty},
                {"condition", Scenario::kCondition},
                {"bare", Scenario::kBare}};
  for (const auto& n : kNames) {
    if (std::strcmp(name, n.name) == 0) {
      *out = n.scenario;
      return true;
    }
  }
  return false;
}

}  // namespace
}  // namespace talven::test

int main(int argc, char** argv) {
  using namespace talven::test;
  // Callgrind mode: one scenario, nothing else.
  const char* scenario_name = nullptr;
  int64_t iterations = kIterations;
  for (int k = 1; k < argc; ++k) {
    if (std::strncmp(argv[k], "--scenario=", 11) == 0) scenario_name = argv[k] + 11;
    if (std::strncmp(argv[k], "--iterations=", 13) == 0) iterations = std::atoll(argv[k] + 13);
  }
  if (scenario_name != nullptr) {
    Scenario scenario;
    if (!ParseScenario(scenario_name, &scenario) || iterations < 1) {
      std::fprintf(stderr, "unknown scenario %s\n", scenario_name);
      return 2;
    }
    int64_t s = 0;
    const double ns = RunScript(scenario, iterations, &s);
    std::printf("%s: %lld iterations, %.2f ns/iteration, s = %lld\n", scenario_name,
                static_cast<long long>(iterations), ns, static_cast<long long>(s));
    return ns < 0 ? 1 : 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return InterleavedComparison();
}
