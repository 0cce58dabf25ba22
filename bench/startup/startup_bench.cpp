// Start-up of an empty game against /bin/true, interleaved in one run.
//
// The empty game is compiled by this build's kxc from a script that ends at once
// (`label SYSTEM_START` / `quit`); the player runs it headless for the shortest run the command
// line allows (`--headless --frames 1`). Each round starts the player once and /bin/true once,
// alternating, so a busy machine slows both alike. For each the program prints the median wall
// time, the median CPU time (user + system of the finished child, from wait4) and the median
// count of minor page faults, and the ratios player / true. On a virtual machine a page fault can
// cost ten microseconds or more, so the fault count explains much of what the times show.
//
//   startup_bench [--rounds=N] [--player=PATH]
//
// --rounds: default 31. --player: another build's player to measure (say, of an earlier commit),
// run on the same game compiled by this build's kxc.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Sample {
  double wall_ms = 0;
  double cpu_ms = 0;
  double page_faults = 0;  // minor faults: a steady count where times move with the host
};

// Runs argv with stdout and stderr sent to /dev/null; false when it could not run or failed.
bool RunOnce(const std::vector<std::string>& args, Sample* out) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  rusage ru{};
  if (wait4(pid, &status, 0, &ru) != pid) return false;
  const auto end = std::chrono::steady_clock::now();
  out->wall_ms = std::chrono::duration<double, std::milli>(end - start).count();
  const auto ms = [](const timeval& tv) {
    return static_cast<double>(tv.tv_sec) * 1e3 + static_cast<double>(tv.tv_usec) / 1e3;
  };
  out->cpu_ms = ms(ru.ru_utime) + ms(ru.ru_stime);
  out->page_faults = static_cast<double>(ru.ru_minflt);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path build(TALVEN_BUILD_DIR);
  int rounds = 31;
  std::filesystem::path player = build / "talven";
  for (int k = 1; k < argc; ++k) {
    if (std::strncmp(argv[k], "--rounds=", 9) == 0) rounds = std::max(1, std::atoi(argv[k] + 9));
    if (std::strncmp(argv[k], "--player=", 9) == 0) player = argv[k] + 9;
  }
  const std::filesystem::path kxc = build / "kxc";
  const std::filesystem::path game =
      std::filesystem::temp_directory_path() / ("talven_startup_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(game);
  std::ofstream(game / "project.kxp") << "title = \"Empty\"\nwidth = 160\nheight = 120\n"
                                         "script = main.kxs\n";
  std::ofstream(game / "main.kxs") << "label SYSTEM_START\nquit\n";
  Sample s;
  if (!RunOnce({kxc.string(), game.string()}, &s)) {
    std::fprintf(stderr, "kxc could not compile the empty game (%s)\n", kxc.c_str());
    std::filesystem::remove_all(game);
    return 1;
  }
  const std::vector<std::string> game_run = {player.string(), "--headless", "--frames", "1",
                                             game.string()};
  const std::vector<std::string> true_run = {"/bin/true"};
  std::vector<double> game_wall, game_cpu, game_faults, true_wall, true_cpu, true_faults;
  for (int r = 0; r < rounds; ++r) {
    if (!RunOnce(game_run, &s)) {
      std::fprintf(stderr, "the empty game did not end normally\n");
      std::filesystem::remove_all(game);
      return 1;
    }
    game_wall.push_back(s.wall_ms);
    game_cpu.push_back(s.cpu_ms);
    game_faults.push_back(s.page_faults);
    if (!RunOnce(true_run, &s)) return 1;
    true_wall.push_back(s.wall_ms);
    true_cpu.push_back(s.cpu_ms);
    true_faults.push_back(s.page_faults);
  }
  std::filesystem::remove_all(game);
  const double gw = Median(game_wall), gc = Median(game_cpu);
  const double tw = Median(true_wall), tc = Median(true_cpu);
  std::printf(
      "start-up of an empty game (--headless --frames 1) against /bin/true, %d interleaved "
      "rounds, medians:\n"
      "  empty game  %8.2f ms wall  %8.2f ms CPU  %6.0f page faults\n"
      "  /bin/true   %8.2f ms wall  %8.2f ms CPU  %6.0f page faults\n"
      "  ratio       %8.1fx wall  %8.1fx CPU (target <= 3x)\n",
      rounds, gw, gc, Median(game_faults), tw, tc, Median(true_faults), gw / std::max(tw, 1e-3),
      gc / std::max(tc, 1e-3));
  return 0;
}
