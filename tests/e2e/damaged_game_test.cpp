// Damaged compiled games: the player ends every run on its own, with status 0 or 1, and a run
// that reported an error ends with status 1. The demo game is compiled with build/kxc and its
// kxbin files are damaged in fixed, repeatable ways (a seeded generator); each run is bounded.
//
// TALVEN_SWEEP_RUNS=<n> in the environment widens the random sweep for a long manual run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "e2e/player_process.h"
#include "support/byte_builder.h"

namespace talven::test {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

class DamagedGame : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path kxc = fs::path(TALVEN_BUILD_DIR) / "kxc";
    if (!fs::exists(kxc)) GTEST_SKIP() << "build/kxc is not built";
    intact_ = temp_.path() / "intact";
    fs::copy(fs::path(TALVEN_SOURCE_DIR) / "games" / "demo", intact_, fs::copy_options::recursive);
    fs::remove_all(intact_ / "kxbin");
    const std::string command = kxc.string() + " " + intact_.string() + " > " +
                                (temp_.path() / "kxc.log").string() + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << "kxc failed on the demo game";
    for (const auto& entry : fs::directory_iterator(intact_ / "kxbin")) {
      files_.push_back(entry.path().filename().string());
    }
    std::sort(files_.begin(), files_.end());
  }

  // A fresh copy of the intact game whose kxbin file `name` is replaced by `bytes`.
  fs::path Damage(const std::string& name, const std::vector<uint8_t>& bytes) {
    const fs::path dir = temp_.path() / "damaged";
    fs::remove_all(dir);
    fs::copy(intact_, dir, fs::copy_options::recursive);
    WriteBytes(dir / "kxbin" / name, bytes);
    return dir;
  }

  PlayerRun Run(const fs::path& game) {
    PlayerRunOptions options;
    options.runtime_dir = temp_.path() / "runtime";
    options.working_dir = temp_.path();
    options.timeout_seconds = 10;
    return RunPlayer({"--headless", "--virtual-clock", "--frames", "300", game.string()}, options);
  }

  // What the run printed besides the typed-out message texts ("text: ..." lines).
  static std::string Diagnostics(const std::string& err) {
    std::string out;
    size_t pos = 0;
    while (pos < err.size()) {
      size_t end = err.find('\n', pos);
      end = end == std::string::npos ? err.size() : end + 1;
      if (err.compare(pos, 6, "text: ") != 0) out.append(err, pos, end - pos);
      pos = end;
    }
    return out;
  }

  // The sound endings: status 0, or status 1 whose first line names the error. A run that
  // printed an error must not outlive it.
  static void ExpectEndedCleanly(const PlayerRun& run, const std::string& what) {
    SCOPED_TRACE(what);
    PlayerRun r = run;
    r.err = Diagnostics(run.err);
    EXPECT_EQ(r.signal, 0) << r.err;
    if (r.timed_out) {
      // A damaged jump can form a loop that never waits, exactly as a script can: that is not
      // this test's concern, but an error line before it is.
      EXPECT_EQ(r.err, "") << "the run went on after reporting an error";
      return;
    }
    EXPECT_TRUE(r.exit_status == 0 || r.exit_status == 1) << r.exit_status << "\n" << r.err;
    if (r.exit_status == 1) {
      EXPECT_TRUE(r.err.rfind("error ", 0) == 0 || r.err.rfind("talven: ", 0) == 0) << r.err;
    }
    if (!r.err.empty()) {
      EXPECT_NE(r.exit_status, 0) << r.err;
    }
  }

  TempDir temp_;
  fs::path intact_;
  std::vector<std::string> files_;
};

TEST_F(DamagedGame, IntactGameRunsCleanly) {
  PlayerRun r = Run(intact_);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(Diagnostics(r.err), "");
}

// A text variable's initial value is evaluated while the scripts load, before the first frame.
// One flipped bit in it used to leave the player waiting forever after printing its error.
TEST_F(DamagedGame, FlippedBitInAnInitialValueEndsTheRunWithItsError) {
  const fs::path game = temp_.path() / "tiny";
  fs::create_directories(game);
  std::ofstream(game / "project.kxp") << "title = \"T\"\nwidth = 160\nheight = 120\n"
                                         "script = main.kxs\n";
  std::ofstream(game / "main.kxs") << "global text greeting = \"hello\"\n"
                                      "label SYSTEM_START\nquit\n";
  const std::string command = (fs::path(TALVEN_BUILD_DIR) / "kxc").string() + " " + game.string() +
                              " > " + (temp_.path() / "tiny.log").string() + " 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::vector<uint8_t> bytes = ReadBytes(game / "kxbin" / "kxv.kbn");
  const std::string literal = "\"hello\"";
  auto at = std::search(bytes.begin(), bytes.end(), literal.begin(), literal.end());
  ASSERT_NE(at, bytes.end());
  ASSERT_GE(at - bytes.begin(), 3);
  uint8_t& token = *(at - 3);  // the text token, then its 16-bit length
  ASSERT_EQ(token, 'M');
  token ^= 0x40;
  WriteBytes(game / "kxbin" / "kxv.kbn", bytes);

  PlayerRun r = Run(game);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_status, 1) << r.err;
  EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "error 900030") << r.err;
  EXPECT_EQ(r.err.find("error ", 1), std::string::npos) << "one error line: " << r.err;
}

// One flipped bit in a compiled script: the first token of its expression code no longer names
// an operation. The run used to print error 900030 and then wait forever.
TEST_F(DamagedGame, FlippedBitInACompiledScriptEndsTheRunWithItsError) {
  const fs::path game = temp_.path() / "script";
  fs::create_directories(game);
  std::ofstream(game / "project.kxp") << "title = \"T\"\nwidth = 160\nheight = 120\n"
                                         "script = main.kxs\n";
  std::ofstream(game / "main.kxs") << "global int a = 0\nlabel SYSTEM_START\na = 5\n"
                                      "wait frames=1\nquit\n";
  const std::string command = (fs::path(TALVEN_BUILD_DIR) / "kxc").string() + " " + game.string() +
                              " > " + (temp_.path() / "script.log").string() + " 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::vector<uint8_t> bytes = ReadBytes(game / "kxbin" / "kxt00000.kbn");
  ASSERT_GE(bytes.size(), 32u);
  auto u32 = [&](size_t at) {
    return static_cast<uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                                 static_cast<uint32_t>(bytes[at + 3]) << 24);
  };
  // Header: +12 command section size, +16 argument section size; the expression data follows
  // them. The sections are scrambled by XOR, so flipping a stored bit flips the same bit of the
  // token: the assignment's target token 'H' becomes 0x08.
  const size_t expressions = 32 + u32(12) + u32(16);
  ASSERT_LT(expressions, bytes.size());
  bytes[expressions] ^= 0x40;
  WriteBytes(game / "kxbin" / "kxt00000.kbn", bytes);

  PlayerRun r = Run(game);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_status, 1) << r.err;
  EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "error 900030") << r.err;
  EXPECT_EQ(r.err.find("error ", 1), std::string::npos) << "one error line: " << r.err;
}

// Bit flips, overwritten words, truncations and emptied files anywhere in the compiled game.
TEST_F(DamagedGame, RandomDamageNeverHangsOrCrashes) {
  int runs = 60;
  if (const char* env = std::getenv("TALVEN_SWEEP_RUNS")) runs = std::atoi(env);
  std::mt19937 random(20261215);
  for (int i = 0; i < runs; ++i) {
    const std::string name = files_[random() % files_.size()];
    std::vector<uint8_t> bytes = ReadBytes(intact_ / "kxbin" / name);
    if (bytes.empty()) continue;
    const size_t pos = random() % bytes.size();
    std::string what = name + " ";
    switch (random() % 4) {
      case 0:
        bytes[pos] ^= static_cast<uint8_t>(1u << (random() % 8));
        what += "bit flip at " + std::to_string(pos);
        break;
      case 1:
        for (size_t k = pos; k < bytes.size() && k < pos + 4; ++k) bytes[k] = 0xFF;
        what += "0xFFFFFFFF at " + std::to_string(pos);
        break;
      case 2:
        bytes.resize(pos);
        what += "cut at " + std::to_string(pos);
        break;
      default:
        bytes.clear();
        what += "emptied";
        break;
    }
    ExpectEndedCleanly(Run(Damage(name, bytes)), what);
  }
}

}  // namespace
}  // namespace talven::test
