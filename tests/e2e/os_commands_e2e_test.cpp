// The operating-system commands end to end: build/talven runs a game headless with --input
// answering its boxes and putting text on the clipboard; the game reads a shipped registry.reg
// and a text table, saves a layer, and starts a program (printed, not started).
#include <gtest/gtest.h>

#include <fstream>

#include "e2e/player_process.h"
#include "kpfpack/kpfpack.h"
#include "kxc/kxc.h"
#include "support/byte_builder.h"

namespace talven::test {
namespace {

namespace fs = std::filesystem;

// Collects the results of one script in a closing message box, so a single comparison of the
// player's stderr covers them together. The data files are written between the compile and the
// run, and the input file holds one answer for each question in the order the boxes open. The box
// variables start at -1 and the single texts at "-", so a command that stores nothing shows up in
// that last line.
TEST(OsCommandsE2E, BoxesClipboardRegistryTablesAndStartLines) {
  TempDir temp;
  kxc::GameSource src;
  src.config.title = "os";
  src.config.width = 160;
  src.config.height = 48;
  src.scripts.push_back({"main.kxs", R"(global int b1 = -1
global int b2 = -1
global text name = "-"
global text clip = "-"
global text reg = "-"
global int n = 0
global int packed = 0
global text t[8] = ""
label SYSTEM_START
message_box caption="Q", text="Save?", yes_no_cancel, button_out=b1
message_box caption="Q2", text="Sure?", ok_cancel, default_button=2, button_out=b2
message_box caption="Name", text="Your name", input, initial="x", input_out=name, max_length=8
wait frames=2
clipboard_read text_mode, out=clip
registry_read key="HKEY_CURRENT_USER\\Software\\Maker\\Os", name="Player", out=reg
text_table_count file="data/table.csv", count, out=n
text_table_read file="data/table.csv", out=t
text_table_count file="Data/Packed.csv", count, out=packed
file_op file="tools/viewer.exe", run_params="-x \"a b\"", run
message_box caption="result", text=str(b1) + " " + str(b2) + " " + name + " " + clip + " " + reg + " " + str(n) + " " + t[0] + t[1] + " " + str(packed)
quit
)"});
  const fs::path game = temp.path() / "game";
  std::string diagnostics;
  ASSERT_EQ(kxc::CompileGame(src, game, &diagnostics), 0) << diagnostics;
  fs::create_directories(game / "data");
  fs::create_directories(game / "tools");
  std::ofstream(game / "data" / "table.csv") << "a,b\r\n";
  std::ofstream(game / "tools" / "viewer.exe") << "not a program";
  std::ofstream(game / "registry.reg")
      << "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Maker\\Os]\r\n\"Player\"=\"shipped\"\r\n";
  // A table inside a pack.
  std::vector<uint8_t> pack;
  std::string error;
  const std::string packed = "x,y,z\r\n1,2,3\r\n";
  // The pack stores data\packed.csv while the script asks for Data/Packed.csv, and no loose file
  // has that name, so the lookup has to bridge both letter case and slash direction.
  ASSERT_TRUE(
      kpfpack::WritePack({{"data\\packed.csv", {packed.begin(), packed.end()}}}, {}, &pack, &error))
      << error;
  std::ofstream(game / "tables.kpf", std::ios::binary)
      .write(reinterpret_cast<const char*>(pack.data()), static_cast<std::streamsize>(pack.size()));
  const fs::path input = temp.path() / "input.txt";
  // The clipboard text arrives at frame 2, and the script waits two frames before reading it. The
  // spaces after the second "ok" must not change that answer.
  std::ofstream(input) << "1 answer cancel\n1 answer ok  \n1 answer ok 太郎さんです\n"
                          "2 clipboard copied text\n";

  PlayerRunOptions options;
  options.runtime_dir = temp.path() / "runtime";
  options.working_dir = temp.path();
  const PlayerRun r = RunPlayer(
      {"--headless", "--virtual-clock", "--frames", "60", "--input", input.string(), game.string()},
      options);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  // The match is exact, so one extra diagnostic line fails it. The name is cut to four characters
  // because max_length=8 counts two for each of them, their size in CP932. The table counts fit
  // one per cell plus one per row: a,b gives 2 + 1 = 3 and the packed table gives 2 * (3 + 1) = 8.
  EXPECT_EQ(r.err,
            "question: Q: Save? -> cancel\n"
            "question: Q2: Sure? -> ok\n"
            "input: Name: Your name -> 太郎さん\n"
            "start: tools/viewer.exe -x \"a b\"\n"
            "message: result: 3 1 太郎さん copied text shipped 3 ab 8\n");
}

}  // namespace
}  // namespace talven::test
