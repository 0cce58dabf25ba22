// Save and load through scripts: save, change, load, compare, for each kind of block; and the
// errors of saving and loading, each from a small script.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/text_codec.h"
#include "save/save_fixture.h"

namespace talven::test {
namespace {

// The saves without a file name only fill memory blocks 1 to 5; the one that names "slot1" writes
// them together with block 6. The script then clears the variables, so the values checked at the
// end can only come from the loads.
TEST(SaveScriptTest, VariablesRoundTripThroughOneFile) {
  SaveGame g;
  ASSERT_EQ(g.Start(R"(global int a = 5
global int grid[3][2] = 0
global dec d = 1.25
global text t = "hello"
global text names[3] = ""
global int picked[4] = 0
label SYSTEM_START
grid[2][1] = 42
grid[0][0] = -7
names[1] = "middle"
names[2] = "last"
picked[2] = 9
save block=1, var=a
save block=2, var=&grid
save block=3, var=d
save block=4, var=t
save block=5, var=&names
save file="slot1", block=6, var=picked[2]
a = 0
grid[2][1] = 0
grid[0][0] = 0
d = 0.0
t = ""
names[1] = ""
names[2] = ""
picked[2] = 0
load file="slot1", block=1, var=a
load file="slot1", block=2, var=&grid
load file="slot1", block=3, var=d
load file="slot1", block=4, var=t
load file="slot1", block=5, var=&names
load file="slot1", block=6, var=picked[3]
quit
)"),
            0)
      << g.diagnostics;
  g.Run();
  ASSERT_TRUE(g.dialog_codes.empty()) << g.reports.last_message();
  // Global variables are numbered from 1000 in the order of their declaration, so `a` is 1000 and
  // `picked` is 1005.
  EXPECT_EQ(g.I(1000), 5);
  // Arrays lie row by row: grid[2][1] in an array of [3][2] is element 2 * 2 + 1 = 5.
  EXPECT_EQ(g.I(1001, 2 * 2 + 1), 42);
  EXPECT_EQ(g.I(1001, 0), -7);
  EXPECT_DOUBLE_EQ(g.D(1002), 1.25);
  EXPECT_EQ(g.T(1003), "hello");
  EXPECT_EQ(g.T(1004, 1), "middle");
  EXPECT_EQ(g.T(1004, 2), "last");
  EXPECT_EQ(g.I(1005, 2), 0);  // saved from element 2, loaded into element 3
  EXPECT_EQ(g.I(1005, 3), 9);
  EXPECT_TRUE(std::filesystem::exists(g.SaveFile("slot1.sd")));
}

// The first file save writes a = 1 and b = 2, the second only block 1 with a = 10. Block 1 can be
// filled again without a "block in use" report because writing the file emptied the memory blocks.
TEST(SaveScriptTest, SavingABlockAgainReplacesItsEntryAndKeepsTheOthers) {
  SaveGame g;
  ASSERT_EQ(g.Start(R"(global int a = 1
global int b = 2
label SYSTEM_START
save block=1, var=a
save file="keep.SD", block=2, var=b
a = 10
save file="keep.SD", block=1, var=a
a = 0
b = 0
load file="keep.SD", block=1, var=a
load file="keep.SD", block=2, var=b
quit
)"),
            0)
      << g.diagnostics;
  g.Run();
  ASSERT_TRUE(g.dialog_codes.empty()) << g.reports.last_message();
  EXPECT_EQ(g.I(1000), 10);
  // Block 2 was not part of the second save, so its value was carried over from the first.
  EXPECT_EQ(g.I(1001), 2);
  // A name ending in ".SD" keeps its own extension.
  EXPECT_TRUE(std::filesystem::exists(g.SaveFile("keep.SD")));
  EXPECT_FALSE(std::filesystem::exists(g.SaveFile("keep.SD.sd")));
}

TEST(SaveScriptTest, LayerImageRoundTrip) {
  // A picture, and empty ones (a layer cropped to no columns or no rows) that load back as empty.
  const FakeLayers::Image cases[] = {{2, 1, {1, 2, 3, 4, 5, 6, 7, 8}}, {0, 0, {}}, {3, 0, {}}};
  for (const FakeLayers::Image& saved : cases) {
    SCOPED_TRACE(std::to_string(saved.width) + " x " + std::to_string(saved.height));
    SaveGame g;
    g.layers.layers["bg"] = saved;
    ASSERT_EQ(g.Start(R"(label SYSTEM_START
save file="pic", block=7, layer="bg"
wait frames=1
load file="pic", block=7, layer="bg"
quit
)"),
              0)
        << g.diagnostics;
    // One pass takes the script through its save command, and Run then waits for the save thread.
    // The load comes in a later pass, so the layer can be changed in between.
    g.Run(1);
    // A 1 x 1 picture matches none of the cases, so the size checks fail if the load leaves it in
    // place.
    g.layers.layers["bg"] = {1, 1, {0, 0, 0, 0}};
    g.Run();
    ASSERT_TRUE(g.dialog_codes.empty()) << g.reports.last_message();
    EXPECT_TRUE(g.message_boxes.empty());
    EXPECT_EQ(g.layers.restored, 1);
    const auto& image = g.layers.layers["bg"];
    EXPECT_EQ(image.width, saved.width);
    EXPECT_EQ(image.height, saved.height);
    EXPECT_EQ(image.pixels, saved.pixels);
  }
}

// The first save leaves block 1 filled in memory. Without clear_saves the second one would end in
// report 102170, as the "block in use" case below shows.
TEST(SaveScriptTest, ClearMemoryFilesEmptiesTheBlocks) {
  SaveGame g;
  ASSERT_EQ(g.Start(R"(global int a = 3
label SYSTEM_START
save block=1, var=a
clear_saves
save block=1, var=a
quit
)"),
            0)
      << g.diagnostics;
  g.Run();
  EXPECT_TRUE(g.dialog_codes.empty()) << g.reports.last_message();  // no 102170
}

// Each command gets its own game with an empty save folder. For load the file "s" does not exist
// either, and the report is still 101250 and not 102100, so the layer is looked up before the
// file.
TEST(SaveScriptTest, AMissingLayerIsReportedWithTheCommandAndThePath) {
  for (const std::string& command : {std::string("save"), std::string("load")}) {
    SaveGame g;
    ASSERT_EQ(g.Start("global int a = 1\nlabel SYSTEM_START\n" + command +
                      " file=\"s\", block=1, layer=\"nope\"\nquit\n"),
              0)
        << g.diagnostics;
    g.Run();
    ASSERT_EQ(g.dialog_codes, std::vector<int>{101250}) << command;
    // Reports are in CP932 while the expected text here is UTF-8, so the message is converted
    // before the search.
    const std::string message = Cp932ToUtf8(g.reports.last_message());
    EXPECT_NE(message.find(command + "：\nレイヤ[nope]が見つかりません。"), std::string::npos)
        << message;
  }
}

// A row of the error table. The script must end in a newline, because the test appends "quit"
// directly to it.
struct ErrorCase {
  const char* name;
  const char* script;  // after the declarations and SYSTEM_START
  int code;
};

// Declarations every error case shares.
constexpr const char* kDeclarations = R"(global int a = 1
global int two[2] = 0
global int three[3] = 0
global int nine[1][1][1][1][1][1][1][1][1] = 0
global text t = "x"
global int grid[2][2] = 0
label SYSTEM_START
)";

class SaveErrorTest : public ::testing::TestWithParam<ErrorCase> {};

// Start must return 0, so each script compiles and its error comes from running the command. Each
// row has a new game and folder, so no file or block is left from another row.
TEST_P(SaveErrorTest, ReportsItsNumber) {
  const ErrorCase& c = GetParam();
  SaveGame g;
  // The layer that the cases crossing layer and variable blocks save from or load into.
  g.layers.layers["pic"] = {1, 1, {9, 9, 9, 9}};
  // Files that are not save files, and one of another version.
  std::filesystem::create_directories(g.folder.path() / "save");
  std::ofstream(g.SaveFile("junk.sd"), std::ios::binary) << "not a save file at all";
  {
    // 4112 bytes are the 16-byte header and a directory of 1024 four-byte offsets (16 + 1024 * 4),
    // all zero here, so the file has no blocks.
    std::string old(4112, '\0');
    // The length 8 is given because the bytes contain zeros, which would otherwise end the string
    // early. The version is stored low byte first: 0x37 + 0x01 * 256 = 311, where the current
    // format writes 312.
    old.replace(0, 8, std::string("KXSD\x37\x01\x00\x00", 8));  // version 311
    std::ofstream(g.SaveFile("old.sd"), std::ios::binary) << old;
  }
  ASSERT_EQ(g.Start(std::string(kDeclarations) + c.script + "quit\n"), 0) << g.diagnostics;
  g.Run();
  ASSERT_EQ(g.dialog_codes.size(), 1u) << c.name << ": " << g.reports.last_message();
  EXPECT_EQ(g.dialog_codes[0], c.code) << c.name;
  EXPECT_TRUE(g.run.Quitting()) << c.name << ": every numbered report is fatal";
}

// The long name has 26 + 7 = 33 characters, one over the limit of 32. An element is saved without
// dimensions, so element against array, like one dimension against two, differs in dimension count
// and gives 108080; two[2] against three[3] agrees in count but not in size and gives 108090.
INSTANTIATE_TEST_SUITE_P(
    Table, SaveErrorTest,
    ::testing::Values(
        ErrorCase{"name too long",
                  "save file=\"abcdefghijklmnopqrstuvwxyz0123456\", block=1, var=a\n", 102160},
        ErrorCase{"separator", "save file=\"dir/name\", block=1, var=a\n", 102150},
        ErrorCase{"backslash on load", "load file=\"dir\\\\name\", block=1, var=a\n", 102150},
        ErrorCase{"block in use", "save block=1, var=a\nsave block=1, var=a\n", 102170},
        ErrorCase{"save into junk", "save file=\"junk\", block=1, var=a\n", 108030},
        ErrorCase{"save into old version", "save file=\"old\", block=1, var=a\n", 108040},
        ErrorCase{"load junk", "load file=\"junk\", block=1, var=a\n", 108030},
        ErrorCase{"load missing file", "load file=\"nothing\", block=1, var=a\n", 102100},
        ErrorCase{"block not in file",
                  "save file=\"s\", block=1, var=a\nload file=\"s\", block=2, var=a\n", 102110},
        ErrorCase{"layer missing", "save block=1, layer=\"nope\"\n", 101250},
        ErrorCase{"variable block into layer",
                  "save file=\"s\", block=1, var=a\nload file=\"s\", block=1, layer=\"pic\"\n",
                  108100},
        ErrorCase{"layer block into variable",
                  "save file=\"s\", block=1, layer=\"pic\"\nload file=\"s\", block=1, var=a\n",
                  108050},
        ErrorCase{"type mismatch",
                  "save file=\"s\", block=1, var=t\nload file=\"s\", block=1, var=a\n", 102120},
        ErrorCase{"element block into whole array",
                  "save file=\"s\", block=1, var=a\nload file=\"s\", block=1, var=&two\n", 108080},
        ErrorCase{"array block into element",
                  "save file=\"s\", block=1, var=&two\nload file=\"s\", block=1, var=a\n", 108080},
        ErrorCase{"other dimension count",
                  "save file=\"s\", block=1, var=&two\nload file=\"s\", block=1, var=&grid\n",
                  108080},
        ErrorCase{"other dimension sizes",
                  "save file=\"s\", block=1, var=&two\nload file=\"s\", block=1, var=&three\n",
                  108090},
        ErrorCase{"nine dimensions save but do not load",
                  "save file=\"s\", block=1, var=&nine\nload file=\"s\", block=1, var=&nine\n",
                  900000}),
    [](const ::testing::TestParamInfo<ErrorCase>& param_info) {
      // GoogleTest accepts only letters, digits and underscores in these names, so "name too long"
      // becomes "name_too_long". Names must still be unique after this change.
      std::string name = param_info.param.name;
      for (char& ch : name) {
        // The cast is needed because isalnum is undefined for negative values, which a plain char
        // can hold.
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

}  // namespace
}  // namespace talven::test
