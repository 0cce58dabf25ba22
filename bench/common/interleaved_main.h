// The main of a benchmark program whose comparisons must see the same machine load: unless the
// command line sets its own repetitions, each benchmark runs `repetitions` times, interleaved at
// random with the others, and only the aggregates are reported.
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace talven::bench {

inline int RunInterleaved(int argc, char** argv, int repetitions, void (*register_all)(),
                          benchmark::BenchmarkReporter* reporter) {
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  std::string repeat = "--benchmark_repetitions=" + std::to_string(repetitions);
  std::string aggregates = "--benchmark_report_aggregates_only=true";
  bool has_repetitions = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]).rfind("--benchmark_repetitions", 0) == 0) has_repetitions = true;
  }
  std::vector<char*> args;
  args.reserve(static_cast<size_t>(argc) + 3);
  args.push_back(argv[0]);
  if (!has_repetitions) {
    args.push_back(aggregates.data());
    args.push_back(interleave.data());
    args.push_back(repeat.data());
  }
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  register_all();
  benchmark::RunSpecifiedBenchmarks(reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace talven::bench
