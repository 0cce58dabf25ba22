// Compiles a generated 10,000-line script (declarations, assignments with expressions, blocks,
// loops, commands with named parameters, message lines). Target: well under a second.
#include <benchmark/benchmark.h>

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

void BM_Compile10kLines(benchmark::State& state) {
  kxc::GameSource src;
  src.scripts.push_back({"main.kxs", GenerateScript(10000)});
  for (auto _ : state) {
    kxc::CompiledFiles files;
    std::string diag;
    int errors = kxc::CompileToMemory(src, &files, &diag);
    if (errors) state.SkipWithError(diag.c_str());
    benchmark::DoNotOptimize(files);
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_Compile10kLines)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
