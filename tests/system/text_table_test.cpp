// Text tables: the split over the edge cases of the format, and text_table_read /
// text_table_count through scripts (loose file, preload cache, a missing file).
#include <gtest/gtest.h>

#include <fstream>

#include "support/compiled_game.h"
#include "system/os_commands.h"
#include "system/text_table.h"

namespace talven::test {
namespace {

// Feeds small tables to the splitter, first straight from memory and then through compiled scripts
// that read or count a file. Split collects the fields of a text and checks that the returned
// count matches them and that a count-only pass with a null list agrees. In the script tests a
// file is written, Start compiles, installs the commands and loads, and Run executes the script,
// which is when the table is opened. Results are read back by variable number, counting up from
// 1000 in the order of the script's declarations.
std::vector<std::string> Split(std::string_view text) {
  std::vector<std::string> fields;
  const int64_t k = SplitTextTable(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
      &fields);
  EXPECT_EQ(k, static_cast<int64_t>(fields.size()));
  EXPECT_EQ(SplitTextTable(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()),
                                                    text.size()),
                           nullptr),
            k)
      << "the count and the split disagree";
  return fields;
}

// A line end normally stores a mark, "\r", as a field of its own. The last field of a row is
// stored only if the row has a comma and a line end: "abc\r\n" gives the mark alone, and
// "a,b\r\nc,d" loses d.
TEST(TextTableSplitTest, EdgeCases) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> fields;
  };
  // A scan that ignored lead bytes would take 0x2C for a separator and cut the character in half.
  const std::string kSjisComma = "\x82\x2C";  // a double-byte character whose trail byte is ","
  const Case cases[] = {
      {"two lines", "a,b\r\nc,d\r\n", {"a", "b", "\r", "c", "d", "\r"}},
      {"no final line break", "a,b\r\nc,d", {"a", "b", "\r", "c"}},
      {"no comma on the line", "abc\r\n", {"\r"}},
      {"double quotes keep commas and marks", "x,\"1,2\",y\r\n", {"x", "\"1,2\"", "y", "\r"}},
      {"blank after an opening quote", "\" a\",b\r\n", {"a\"", "b", "\r"}},
      {"blank after a comma", "a, b\r\n", {"a", "b", "\r"}},
      {"final comma stores an empty field", "a,\r\n", {"a", "", "\r"}},
      {"empty lines store nothing", "\r\n\n\r", {}},
      {"LF and CR alone end lines",
       "a,b\nc,d\re,f\n",
       {"a", "b", "\r", "c", "d", "\r", "e", "f", "\r"}},
      // The stretch survives the line end (its comma does not split); the line end still moves the
      // field start past it.
      {"apostrophes last over line ends", "'a,\r\nb',c\r\n", {"\r", "b'", "c", "\r"}},
      {"a double quote ends at the line end", "\"a,\r\nb,c\r\n", {"\r", "b", "c", "\r"}},
      {"Shift-JIS trail byte 0x2C is no comma",
       kSjisComma + "x,y\r\n",
       {kSjisComma + "x", "y", "\r"}},
      {"a line of blanks and a comma",
       "  ,  \r\n",
       {
           "",
           "",
       }},
      {"tabs before a field", "\ta,\tb\n", {"a", "b", "\r"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Split(c.text), c.fields) << c.what;
  }
}

TEST(TextTableSplitTest, LongFieldKeepsItsFirst4095Bytes) {
  const std::string text = std::string(5000, 'x') + ",y\n";
  const std::vector<std::string> fields = Split(text);
  // The three fields are the cut text, y and the line mark, so the 905 bytes over the limit are
  // dropped and do not start another field.
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(fields[0], std::string(kTextTableFieldLimit, 'x'));
}

struct TableGame : CompiledGame {
  OsCommandState os;
  // Returns the compile error count if there is one, else the result of Load, so a single check
  // for 0 covers both steps.
  int Start(const std::string& source) {
    if (const int errors = Compile(source); errors != 0) return errors;
    os.game_dir = folder.path();
    InstallOsCommands(*machine, os);
    return Load();
  }
  void Run() { CompiledGame::Run(20); }
  // Binary mode keeps "\r\n" as written on every platform. The temporary stream closes at the end
  // of the statement, so the file is complete before a script opens it.
  void Write(const std::string& name, std::string_view bytes) {
    std::ofstream(folder.path() / name, std::ios::binary).write(bytes.data(), bytes.size());
  }
};

TEST(TextTableCommandTest, ReadsIntoTheArrayAndCountsFromLooseFiles) {
  TableGame g;
  g.Write("Table.CSV", "a,b\r\nc,d\r\n");
  // The subscript in out=t[7] does not shift the target: fields go in from element 0, and elements
  // 6 to 9 keep their "-".
  ASSERT_EQ(g.Start(R"(global text t[10] = "-"
global int n = -1
global int none = -1
label SYSTEM_START
text_table_count file="TABLE.csv", count, out=n
text_table_count file="table.csv", out=none
text_table_read file="table.csv", out=t[7]
quit
)"),
            0)
      << g.diagnostics;
  g.Run();
  EXPECT_TRUE(g.dialog_codes.empty()) << g.reports.last_message();
  // Four fields and two line marks make 6.
  EXPECT_EQ(g.I(1001), 6);
  EXPECT_EQ(g.I(1002), -1) << "without `count` nothing is stored";
  const std::vector<std::string> expected = {"a", "b", "\r", "c", "d", "\r", "-", "-", "-", "-"};
  for (int k = 0; k < 10; ++k) EXPECT_EQ(g.T(1000, k), expected[static_cast<size_t>(k)]) << k;
}

TEST(TextTableCommandTest, FieldsBeyondTheArrayAreDroppedAndPreloadedFilesServe) {
  TableGame g;
  g.Write("t.csv", "1,2,3,4,5\n");
  ASSERT_EQ(g.Start(R"(global text t[2] = ""
label SYSTEM_START
text_table_read file="t.csv", out=t
quit
)"),
            0)
      << g.diagnostics;
  // The file is in the preload cache and gone from the disk.
  std::vector<uint8_t> bytes{'x', ',', 'y', '\n'};
  {
    auto lock = g.loader.LockCache();
    g.loader.preload_cache().Add(0, "t.csv", kFileOther, bytes);
  }
  // With the disk copy gone, x and y can come only from the cache; the file would have given 1 and
  // 2. The cached table splits into three fields, so its line mark finds no room in t[2].
  std::filesystem::remove(g.folder.path() / "t.csv");
  g.Run();
  EXPECT_TRUE(g.dialog_codes.empty()) << g.reports.last_message();
  EXPECT_EQ(g.T(1000, 0), "x");
  EXPECT_EQ(g.T(1000, 1), "y");
}

TEST(TextTableCommandTest, MissingFileFailsWithTheLoadersReportAndWrongTypeIsReported) {
  TableGame g;
  g.Write("t.csv", "1,2\n");
  ASSERT_EQ(g.Start(R"(global text t[4] = "keep"
label SYSTEM_START
text_table_read file="missing.csv", out=t
quit
)"),
            0)
      << g.diagnostics;
  g.Run();
  // Exactly one dialog: the command adds no second report to the loader's own, and the array stays
  // untouched.
  ASSERT_EQ(g.dialog_codes.size(), 1u);
  EXPECT_EQ(g.dialog_codes[0], 104060);
  EXPECT_EQ(g.T(1000, 0), "keep");

  // Here the file exists, so the report can only concern the integer array given as the target.
  TableGame h;
  h.Write("t.csv", "1,2\n");
  ASSERT_EQ(h.Start(R"(global int n[4] = 0
label SYSTEM_START
text_table_read file="t.csv", out=n
quit
)"),
            0)
      << h.diagnostics;
  h.Run();
  ASSERT_EQ(h.dialog_codes.size(), 1u);
  EXPECT_EQ(h.dialog_codes[0], 101140);
}

}  // namespace
}  // namespace talven::test
