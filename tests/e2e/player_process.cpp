/*
 * Starts the built player as a child process, polls until it ends and returns how it ended with
 * what it printed. Output goes to files in the run's runtime folder, not pipes, so the child can't
 * block on a full pipe and its stderr can be read while it still runs. The polling loop also sends
 * the optional signal and enforces the time-out.
 */
#include "e2e/player_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace talven::test {

namespace {

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

std::filesystem::path PlayerPath() {
  return std::filesystem::path(TALVEN_BUILD_DIR) / "talven";
}

PlayerRun RunPlayer(const std::vector<std::string>& args, const PlayerRunOptions& options) {
  PlayerRun result;
  std::filesystem::create_directories(options.runtime_dir);
  std::filesystem::path out_file = options.runtime_dir / "stdout.txt";
  std::filesystem::path err_file = options.runtime_dir / "stderr.txt";

  std::vector<std::string> argv_strings = {PlayerPath().string()};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  // These pointers refer into argv_strings, which must stay alive and unchanged until the spawn;
  // envp relies on env_strings in the same way.
  std::vector<char*> argv;
  for (std::string& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    // rfind(prefix, 0) == 0 tests for a prefix. Dropping the inherited entries leaves the values
    // added below as the only ones.
    if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
        entry.rfind("XDG_RUNTIME_DIR=", 0) == 0) {
      continue;
    }
    env_strings.push_back(entry);
  }
  env_strings.push_back("XDG_RUNTIME_DIR=" + options.runtime_dir.string());
  if (!options.display.empty()) env_strings.push_back("DISPLAY=" + options.display);
  std::vector<char*> envp;
  for (std::string& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::string cwd = options.working_dir.empty() ? std::string() : options.working_dir.string();
  // File actions run in the order they were added, so a relative runtime_dir is opened from the
  // test's own folder before the child changes folder.
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());

  auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  // The limit and the ignored SIGXFSZ pass to the player; this process has them only meanwhile.
  rlimit old_limit = {};
  struct sigaction old_xfsz = {};
  if (options.file_size_limit_bytes != 0) {
    getrlimit(RLIMIT_FSIZE, &old_limit);
    rlimit limit = old_limit;
    // Only the soft limit changes. The hard limit stays as it was, so the old soft limit can be
    // restored after the spawn.
    limit.rlim_cur = options.file_size_limit_bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old_xfsz);
  }
  int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  if (options.file_size_limit_bytes != 0) {
    setrlimit(RLIMIT_FSIZE, &old_limit);
    sigaction(SIGXFSZ, &old_xfsz, nullptr);
  }
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    result.err = "posix_spawn failed";
    return result;
  }
  int status = 0;
  for (;;) {
    // With WNOHANG, waitpid returns 0 while the child is still running.
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A negative signal_sent_at means nothing was sent yet, so the signal goes out at most once.
    if (options.signal != 0 && result.signal_sent_at < 0 && options.send_when &&
        options.send_when(ReadAll(err_file))) {
      kill(pid, options.signal);
      result.signal_sent_at = elapsed;
    }
    if (elapsed > options.timeout_seconds) {
      kill(pid, SIGKILL);
      // Reaps the killed child. Setting status to -1 then keeps this SIGKILL out of exit_status
      // and signal, leaving timed_out to tell.
      waitpid(pid, &status, 0);
      status = -1;
      result.timed_out = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (status != -1 && WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (status != -1 && WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.out = ReadAll(out_file);
  result.err = ReadAll(err_file);
  return result;
}

}  // namespace talven::test
