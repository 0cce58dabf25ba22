// Compiles generated scripts of 10,000 and 100,000 lines (declarations, assignments with
// expressions, blocks, loops, commands with named parameters, message lines, a label per block).
// Targets: well under a second for 10k lines; time linear in the number of lines; a peak memory
// under 60 MB for 100k lines.
//
// Peak memory: for each size the program runs itself twice in a fresh process, once compiling
// (`--lines=N`) and once only generating the script (`--lines=N --generate-only`), and prints
// both peaks (the largest resident size of the finished child, from wait4) and their difference,
// the compiler's own share (the generated source text stays in both).
//
// `kxc_bench --lines=N` compiles one N-line script once, prints a checksum of the compiled files
// and exits (for callgrind instruction counts: bench/kxc/callgrind.sh).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/checksum.h"
#include "common/interleaved_main.h"
#include "kxc/kxc.h"

extern char** environ;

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
// Both sizes run interleaved in one run, so their lines per second compare under the same load.
void RegisterAll() {
  benchmark::RegisterBenchmark("Compile10kLines", [](benchmark::State& s) {
    Compile(s, 10000);
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Compile100kLines", [](benchmark::State& s) { Compile(s, 100000); })
      ->Unit(benchmark::kMillisecond)
      ->Iterations(2);
}

// Runs this program with `args` in a fresh process; its peak resident size in KiB, or -1 when
// it could not run or failed.
long PeakOfChild(const char* self, const std::vector<std::string>& args) {
  std::vector<char*> argv{const_cast<char*>(self)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t quiet;  // the child's own lines are not part of the report
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, self, &quiet, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&quiet);
  if (spawned != 0) return -1;
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1;
  return usage.ru_maxrss;
}

bool ReportPeakMemory(const char* self) {
  bool ok = true;
  for (int lines : {10000, 100000}) {
    const std::string n = "--lines=" + std::to_string(lines);
    const long compile = PeakOfChild(self, {n});
    const long generate = PeakOfChild(self, {n, "--generate-only"});
    if (compile < 0 || generate < 0) {
      std::printf("kxc peak memory, %d lines: the child process failed\n", lines);
      ok = false;
      continue;
    }
    std::printf(
        "kxc peak memory, %6d lines: %6.1f MB (generating the script alone %5.1f MB, "
        "the compiler's share %5.1f MB)%s\n",
        lines, compile / 1024.0, generate / 1024.0, (compile - generate) / 1024.0,
        lines == 100000
            ? (compile < 60 * 1024 ? "  target < 60 MB: met" : "  target < 60 MB: MISSED")
            : "");
  }
  std::fflush(stdout);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  int lines = 0;
  bool generate_only = false;
  for (int k = 1; k < argc; ++k) {
    if (std::strncmp(argv[k], "--lines=", 8) == 0) lines = std::atoi(argv[k] + 8);
    if (std::strcmp(argv[k], "--generate-only") == 0) generate_only = true;
  }
  if (lines > 0) {
    kxc::GameSource src;
    src.scripts.push_back({"main.kxs", GenerateScript(lines)});
    if (generate_only) {
      std::printf("--lines=%d: generated %zu bytes\n", lines, src.scripts[0].text.size());
      return 0;
    }
    kxc::CompiledFiles files;
    std::string diag;
    const int errors = kxc::CompileToMemory(src, &files, &diag);
    // A fingerprint of the output: the Adler-32 of every file's name and bytes in name order.
    uint32_t sum = 1;
    for (const auto& [name, bytes] : files) {
      sum = talven::Adler32(sum, name.data(), name.size());
      sum = talven::Adler32(sum, bytes.data(), bytes.size());
    }
    std::printf("--lines=%d: %d errors, compiled files Adler-32 %08X\n", lines, errors, sum);
    return errors != 0 ? 1 : 0;
  }
  if (!ReportPeakMemory(argv[0])) return 1;
  return talven::bench::RunInterleaved(argc, argv, 5, &RegisterAll, nullptr);
}
