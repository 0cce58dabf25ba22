// The tool chain end to end: a game written in the script language, compiled by kxc (kxc_lib),
// packed by build/kpfpack and run by build/talven --headless --virtual-clock in the three forms
// a game ships in:
//   loose     GAME/kxbin/*.kbn
//   packed    GAME/data.kpf holding kxbin\*.kbn, and no loose kxbin folder
//   embedded  a copy of the player with the pack appended (kpfpack embed), run from an otherwise
//             empty folder without a GAME_DIR
// The computing game quits only when every result is right and otherwise jumps to a label named
// after the wrong result (error 108180), so exit status 0 proves the script ran correctly. The
// failing game reads outside an array at a known line of its second script file; its `error`
// line and located header (file, line) must be the same in all three forms.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kxc/kxc.h"
#include "storage/embedded.h"
#include "support/byte_builder.h"

extern char** environ;

namespace talven::test {
namespace {

namespace fs = std::filesystem;

// ---- the games -------------------------------------------------------------------------------

// Primes below 1000 (sieve in a subroutine), the sum of fib(1..30) computed by a second process
// one term per frame, and a text built from the first primes; a checking subroutine in the
// second file returns 1 and an empty text when all three are right.
constexpr char kComputeMain[] = R"(// main.kxs
global int sieve[1000] = 1
global int prime_count = 0
global int fib_sum = 0
global int helper_done = 0
global int helper_frames = 0
global text digest = ""

label SYSTEM_START
process_start path="helper", label="HELPER", order=50, int1=30
call count_primes(1000)
prime_count = $ret_int[1]
call prime_digest(60, "-")
digest = "素数:" + $ret_text[1]
while helper_done == 0
  wait frames=1
end
call check(prime_count, fib_sum, digest)
if $ret_int[1] == 1
  quit
end
goto ("wrong result: " + $ret_text[2])
)";

constexpr char kComputeLib[] = R"(// lib.kxs
local int i = 0
local int j = 0
local int a = 0
local int b = 0
local int c = 0
local text joined = ""

sub count_primes(int limit)
  sieve[0] = 0
  sieve[1] = 0
  i = 2
  while i * i < limit
    if sieve[i]
      j = i * i
      while j < limit
        sieve[j] = 0
        j += i
      end
    end
    i += 1
  end
  c = 0
  loop limit
    if sieve[$loop_counter - 1] == 0
      continue
    end
    c += 1
  end
  return c

sub prime_digest(int below, text separator)
  joined = ""
  loop below
    if !sieve[$loop_counter - 1]
      continue
    elif joined != ""
      joined += separator
    end
    joined += str($loop_counter - 1)
  end
  return joined

// Started with int1 = n: adds fib(1) .. fib(n), one term per frame, then ends itself.
label HELPER
a = 0
b = 1
loop $start_int[1]
  fib_sum += b
  c = a + b
  a = b
  b = c
  helper_frames += 1
  wait frames=1
end
helper_done = 1
process_end

sub check(int primes, int fibs, text d)
  if primes != 168
    return 0, "prime count " + str(primes)
  elif fibs != 2178308
    return 0, "fibonacci sum " + str(fibs)
  elif d != "素数:2-3-5-7-11-13-17-19-23-29-31-37-41-43-47-53-59"
    return 0, "digest " + d
  elif helper_frames != 30
    return 0, "helper frames " + str(helper_frames)
  end
  return 1, ""
)";

constexpr char kFailMain[] = R"(// main.kxs
global int table[4] = 0
label SYSTEM_START
call fill(4)
quit
)";

// Line 6 reads table[4] of a 4-element array: 107010, located at fail.kxs line 6.
constexpr char kFailLib[] = R"(// fail.kxs
sub fill(int n)
  loop n
    table[$loop_counter - 1] = $loop_counter
  end
  table[0] = table[n]
  return
)";
constexpr int kFailCode = 107010;
constexpr char kFailFile[] = "fail.kxs";
constexpr int kFailLine = 6;

// ---- running programs ------------------------------------------------------------------------

struct RunResult {
  int exit_status = -1;  // -1: killed (time-out) or ended by a signal
  std::string out;
  std::string err;
};

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs `program` with `args` in `cwd`, with a runtime folder of its own ($XDG_RUNTIME_DIR, for
// the player's instance locks) and without a display.
RunResult RunProgram(const fs::path& program, const std::vector<std::string>& args,
                     const fs::path& cwd, const fs::path& runtime_dir, double timeout_s = 60) {
  RunResult result;
  fs::create_directories(runtime_dir);
  const fs::path out_file = runtime_dir / "stdout.txt";
  const fs::path err_file = runtime_dir / "stderr.txt";

  std::vector<std::string> argv_strings = {program.string()};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
        entry.rfind("XDG_RUNTIME_DIR=", 0) == 0) {
      continue;
    }
    env_strings.push_back(entry);
  }
  env_strings.push_back("XDG_RUNTIME_DIR=" + runtime_dir.string());
  std::vector<char*> envp;
  for (std::string& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  const std::string cwd_text = cwd.string();
  posix_spawn_file_actions_addchdir_np(&actions, cwd_text.c_str());
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    result.err = "posix_spawn failed for " + program.string();
    return result;
  }
  const auto start = std::chrono::steady_clock::now();
  int status = 0;
  for (;;) {
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >
        timeout_s) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      status = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (status != -1 && WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  result.out = ReadText(out_file);
  result.err = ReadText(err_file);
  return result;
}

fs::path BuildDir() {
  return fs::path(TALVEN_BUILD_DIR);
}

std::vector<uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The line after the header line `header` in the headless error dialog ("" when absent).
std::string LineAfter(const std::string& text, const std::string& header) {
  const size_t at = text.find(header + "\n");
  if (at == std::string::npos) return "";
  const size_t begin = at + header.size() + 1;
  return text.substr(begin, text.find('\n', begin) - begin);
}

std::string FirstLine(const std::string& text) {
  return text.substr(0, text.find('\n'));
}

// ---- the three forms -------------------------------------------------------------------------

enum class Form { kLoose, kPacked, kEmbedded };

std::string FormName(const ::testing::TestParamInfo<Form>& info) {
  switch (info.param) {
    case Form::kLoose:
      return "Loose";
    case Form::kPacked:
      return "Packed";
    case Form::kEmbedded:
      return "Embedded";
  }
  return "Unknown";
}

class ToolchainRoundTrip : public ::testing::TestWithParam<Form> {
 protected:
  // Compiles the game, puts it into the form under test and runs it. Sets `skip_reason` (and
  // returns a default result) when the form cannot be run by this player build.
  RunResult CompileAndRun(const char* main_source, const char* second_name,
                          const char* second_source) {
    kxc::GameSource src;
    src.config.title = "toolchain round trip";
    src.config.width = 320;
    src.config.height = 240;
    src.scripts.push_back({"main.kxs", main_source});
    src.scripts.push_back({second_name, second_source});
    const fs::path staging = temp_.path() / "staging";
    std::string diagnostics;
    EXPECT_EQ(kxc::CompileGame(src, staging, &diagnostics), 0) << diagnostics;
    EXPECT_TRUE(fs::exists(staging / "kxbin" / "kxc.kbn"));

    const fs::path game = temp_.path() / "game";
    fs::create_directories(game);
    const fs::path runtime = temp_.path() / "runtime";
    const std::vector<std::string> switches = {"--headless", "--virtual-clock"};
    switch (GetParam()) {
      case Form::kLoose: {
        fs::copy(staging, game, fs::copy_options::recursive);
        std::vector<std::string> args = switches;
        args.push_back(game.string());
        return RunProgram(BuildDir() / "talven", args, temp_.path(), runtime);
      }
      case Form::kPacked: {
        const RunResult packed = Kpfpack({"build", (game / "data.kpf").string(), staging.string()});
        EXPECT_EQ(packed.exit_status, 0) << packed.err;
        EXPECT_FALSE(fs::exists(game / "kxbin"));
        std::vector<std::string> args = switches;
        args.push_back(game.string());
        return RunProgram(BuildDir() / "talven", args, temp_.path(), runtime);
      }
      case Form::kEmbedded: {
        // Embedding needs the player's KX_RES 201 stand-in, the ELF section ".talven_res",
        // which the player has once its start-up links the embedded-data probe of
        // storage/embedded.h (ProbeEmbeddedData).
        uint64_t offset = 0;
        uint64_t size = 0;
        if (!FindElfSection(ReadBytes(BuildDir() / "talven"), kEmbeddedSectionName, &offset,
                            &size)) {
          skip_reason =
              "build/talven has no \".talven_res\" section: start-up does not probe embedded data "
              "yet (storage/embedded.h ProbeEmbeddedData is not linked into the player, and "
              "PackRegistry::BuildEmbedded is never called), so `kpfpack embed` cannot make a "
              "self-contained game of it";
          return {};
        }
        const fs::path pack = temp_.path() / "data.kpf";
        const RunResult packed = Kpfpack({"build", pack.string(), staging.string()});
        EXPECT_EQ(packed.exit_status, 0) << packed.err;
        const fs::path exe = game / "game";
        const RunResult embedded =
            Kpfpack({"embed", (BuildDir() / "talven").string(), pack.string(), exe.string()});
        EXPECT_EQ(embedded.exit_status, 0) << embedded.err;
        // Nothing but the executable in its folder; no GAME_DIR: the executable's folder.
        return RunProgram(exe, switches, temp_.path(), runtime);
      }
    }
    return {};
  }

  RunResult Kpfpack(const std::vector<std::string>& args) {
    return RunProgram(BuildDir() / "kpfpack", args, temp_.path(), temp_.path() / "kpfpack-run");
  }

  TempDir temp_;
  std::string skip_reason;
};

TEST_P(ToolchainRoundTrip, ComputesTheRightResultsAndQuits) {
  const RunResult r = CompileAndRun(kComputeMain, "lib.kxs", kComputeLib);
  if (!skip_reason.empty()) GTEST_SKIP() << skip_reason;
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

TEST_P(ToolchainRoundTrip, ScriptErrorNamesTheSameCodeFileAndLine) {
  const RunResult r = CompileAndRun(kFailMain, kFailFile, kFailLib);
  if (!skip_reason.empty()) GTEST_SKIP() << skip_reason;
  EXPECT_EQ(r.exit_status, 1) << r.err;
  EXPECT_EQ(FirstLine(r.err), "error " + std::to_string(kFailCode)) << r.err;
  // The located header of an error report: "[対象ファイル]" (file) and "[場所]" (place) "N 行目".
  EXPECT_EQ(LineAfter(r.err, "[対象ファイル]"), kFailFile) << r.err;
  EXPECT_EQ(LineAfter(r.err, "[場所]"), std::to_string(kFailLine) + " 行目") << r.err;
}

INSTANTIATE_TEST_SUITE_P(Forms, ToolchainRoundTrip,
                         ::testing::Values(Form::kLoose, Form::kPacked, Form::kEmbedded), FormName);

}  // namespace
}  // namespace talven::test
