// Compiles generated scripts of 10,000 and 100,000 lines (declarations, assignments with
// expressions, blocks, loops, commands with named parameters, message lines, a label per block).
// Targets: well under a second for 10k lines; time linear in the number of lines.
//
// `kxc_bench --lines=N` compiles one N-line script once and exits (for callgrind instruction
// counts and peak memory: `/usr/bin/time -v kxc_bench --lines=100000`).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kxc/kxc.h"

namespace {

std::string GenerateScript(int lines) {
  std::string s =
      "global int score = 0\nglobal int grid[16][16] = 0\nglobal text name = \"太郎\"\nglobal dec "
      "ratio = 0.5\n"
      "label SYSTEM_START\n";
  int n = 5;
  int block = 0;
  while (n < lines) {
    std::string b = std::to_string(block++);
    s += "label L" + b + "\n";
    s += "score = score + " + b + " * 3 - (score / 7) % 5\n";
    s += "grid[score % 16][" + std::to_string(block % 16) + "] += 1\n";
    s += "if score > 100 && grid[1][2] != 0\n";
    s += "  ratio = ratio * 1.5 + score\n";
    s += "elif score == " + b + "\n";
    s += "  name = \"値\" + str(score)\n";
    s += "else\n";
    s += "  score -= 1\n";
    s += "end\n";
    s += "loop 3\n";
    s += "  layer path=\"bg/" + b + "\", file=\"bg" + b + "\", order=1, x += 5, opacity=256\n";
    s += "end\n";
    s += "> こんにちは、{name}さん。スコアは{score}点です。\n";
    s += "wait frames=1\n";
    n += 15;
  }
  s += "goto SYSTEM_START\n";
  return s;
}

void Compile(benchmark::State& state, int lines) {
  kxc::GameSource src;
  src.scripts.push_back({"main.kxs", GenerateScript(lines)});
  for (auto _ : state) {
    kxc::CompiledFiles files;
    std::string diag;
    int errors = kxc::CompileToMemory(src, &files, &diag);
    if (errors) state.SkipWithError(diag.c_str());
    benchmark::DoNotOptimize(files);
  }
  state.SetItemsProcessed(state.iterations() * lines);
}
void BM_Compile10kLines(benchmark::State& state) {
  Compile(state, 10000);
}
BENCHMARK(BM_Compile10kLines)->Unit(benchmark::kMillisecond);
void BM_Compile100kLines(benchmark::State& state) {
  Compile(state, 100000);
}
BENCHMARK(BM_Compile100kLines)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  for (int k = 1; k < argc; ++k) {
    if (std::strncmp(argv[k], "--lines=", 8) != 0) continue;
    kxc::GameSource src;
    src.scripts.push_back({"main.kxs", GenerateScript(std::atoi(argv[k] + 8))});
    kxc::CompiledFiles files;
    std::string diag;
    const int errors = kxc::CompileToMemory(src, &files, &diag);
    std::printf("%s: %d errors\n", argv[k], errors);
    return errors != 0 ? 1 : 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
