// The compiled files: each reader's checks, truncation, descrambling, labels.
#include <gtest/gtest.h>

#include <array>
#include <iterator>
#include <utility>

#include "base/byte_reader.h"
#include "base/checksum.h"
#include "vm/compiled_files.h"
#include "vm/control_flow.h"
#include "vm/vm_game_fixture.h"

namespace talven {
namespace {

using test::GameBuilder;
using test::TestEngine;

// A minimal game: SYSTEM_START at command 0 of script 0, which ends the program.
GameBuilder MinimalGame() {
  // Tests that append commands to this script get them loaded but not run, since command 0 ends
  // the program first. That lets them inspect how a jump or an argument was loaded without
  // carrying it out.
  GameBuilder g;
  const int s = g.AddScript("main.txt");
  g.Cmd(s, 12, {}, 1);
  g.AddLabel("SYSTEM_START", s, 0);
  return g;
}

// Gives 0 when no dialog was shown, so a comparison with an error code fails cleanly instead of
// reading an empty list.
int FirstDialog(const TestEngine& e) {
  return e.dialog_codes.empty() ? 0 : e.dialog_codes[0];
}

TEST(CompiledFiles, ScriptKeyIsCrcOfTalvenMostSignificantFirst) {
  EXPECT_EQ(Crc32(std::string_view("TALVEN")), 0xE6D7F8EBu);
  const auto key = ScriptKey();
  // The order matters because descrambling uses the key byte by byte; a plain little-endian copy
  // of the number would start with 0xEB.
  EXPECT_EQ(key[0], 0xE6);
  EXPECT_EQ(key[1], 0xD7);
  EXPECT_EQ(key[2], 0xF8);
  EXPECT_EQ(key[3], 0xEB);
}

TEST(CompiledFiles, VersionOtherThan473Reports105000) {
  GameBuilder g = MinimalGame();
  g.version = 472;
  TestEngine e(g);
  EXPECT_NE(e.Load(), 0);
  EXPECT_EQ(FirstDialog(e), 105000);
  EXPECT_TRUE(e.run.Quitting());
}

TEST(CompiledFiles, ScriptNumberNotBelowCountReports901030) {
  GameBuilder g = MinimalGame();
  g.AddScript("b.txt");
  g.AddScript("c.txt");
  // The list has three scripts, so the valid numbers are 0 to 2. Only the number stored in the
  // third entry changes; the count stays 3.
  g.list_number_of[2] = 5;  // script 5 of 3
  TestEngine e(g);
  EXPECT_NE(e.Load(), 0);
  EXPECT_EQ(FirstDialog(e), 901030);
}

TEST(CompiledFiles, VariableNumberAboveTableReports900070) {
  GameBuilder g = MinimalGame();
  g.last_variable = 1500;
  // The values are scope (1 global, 2 local), script number, variable number, type (1 integer, 2
  // decimal, 3 text), array sizes, then the integer, decimal and text start values. Number 1501 is
  // one above the last variable declared in the line before.
  g.AddVariable({1, 0, 1501, 1, {}, 0, 0.0, {}});
  TestEngine e(g);
  EXPECT_NE(e.Load(), 0);
  EXPECT_EQ(FirstDialog(e), 900070);
}

TEST(CompiledFiles, GlobalVariablesAreCreatedAtStartAndLocalsOnFirstLoad) {
  GameBuilder g = MinimalGame();
  const int s1 = g.AddScript("sub.txt");
  g.Cmd(s1, 9, {}, 1);
  g.AddVariable({1, 0, 1000, 1, {}, 42, 0.0, {}});
  g.AddVariable({1, 0, 1001, 3, {3}, 0, 0.0, test::ExprText("hi")});
  // Scope 2 ties this decimal to script s1, which the start of the game does not enter.
  g.AddVariable({2, static_cast<uint16_t>(s1), 1002, 2, {}, 0, 2.5, {}});
  TestEngine e(g);
  ASSERT_EQ(e.Load(), 0);
  Machine& m = *e.machine;
  EXPECT_EQ(m.variables.ReadInteger(1000, 0), 42);
  // Element 2 is the last of the three, so the start text must have been copied to the whole array
  // and not just to element 0.
  const std::string* t = m.variables.ReadText(1001, 2);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(*t, "hi");
  EXPECT_EQ(m.variables.Get(1002)->type, VarType::kNone) << "locals wait for their script";
  EXPECT_EQ(m.table_info.system_value_102, 7);

  ProcessRecord& p = m.system_process()->record;
  ASSERT_EQ(m.EnterScript(p, s1), 0);
  EXPECT_EQ(m.variables.ReadDecimal(1002, 0), 2.5);
  // Overwriting the start value makes the next entry telling: if the locals were created again,
  // 2.5 would come back in place of 9.0.
  m.variables.StoreDecimal(1002, 0, 9.0);
  ASSERT_EQ(m.EnterScript(p, s1), 0);
  EXPECT_EQ(m.variables.ReadDecimal(1002, 0), 9.0) << "a script loads (and creates locals) once";
  // Entering twice also leaves the process on the one record that the machine keeps for this
  // script.
  EXPECT_EQ(m.script(s1), p.script);
}

TEST(CompiledFiles, ConfigScriptChecks) {
  RunState run;
  ErrorReports reports(run);
  // Builds the file anew from g on each call, so a test changes a builder field and parses again.
  const auto parse = [&](GameBuilder& g, ConfigScript* c) {
    return ParseConfigScript(g.BuildConfig(), reports, c);
  };
  GameBuilder g;
  ConfigScript c;
  ASSERT_EQ(parse(g, &c), 0);
  EXPECT_EQ(c.screen_width_px, 640);
  EXPECT_EQ(c.screen_height_px, 480);
  // The screen size sets the texture size when none is given: 640 becomes 1024 and 480 becomes
  // 512, the next powers of two.
  EXPECT_EQ(c.texture_width_px, 1024);
  EXPECT_EQ(c.texture_height_px, 512);
  EXPECT_EQ(c.title, "Test Game");
  EXPECT_EQ(c.image_order[0], 1);
  EXPECT_EQ(c.image_order[3], 4);
  EXPECT_EQ(c.sound_order[1], 2);
  EXPECT_EQ(c.show_window_at_first_frame, 1);
  EXPECT_EQ(c.sound_enabled, 1);
  EXPECT_EQ(c.framed_window, 1);

  struct Case {
    int32_t w, h, frame_thread;
    // Width may run from 128 to 8192 and height starts at 16. Zero is accepted for both together
    // but not for the width alone, and frame_thread must be 0 or 1. The accepted rows sit on these
    // limits and the refused ones just outside.
    int expected;
  } cases[] = {{0, 0, 0, 0},          {128, 16, 1, 0},       {8192, 8192, 0, 0},
               {127, 480, 0, 901020}, {640, 15, 0, 901020},  {8193, 480, 0, 901020},
               {0, 480, 0, 901020},   {640, 480, 2, 901020}, {640, 480, -1, 901020}};
  for (const Case& k : cases) {
    g.screen_width = k.w;
    g.screen_height = k.h;
    g.frame_thread = k.frame_thread;
    // A new object for each case is needed because the parser keeps a texture size that is already
    // set; a reused one would carry the size of an earlier case.
    ConfigScript out;
    const int rc = parse(g, &out);
    if (k.expected == 0) {
      EXPECT_EQ(rc, 0) << k.w << "x" << k.h;
    } else {
      EXPECT_EQ(rc, -1) << k.w << "x" << k.h;
      EXPECT_EQ(reports.last_code(), k.expected);
    }
  }
  // 2049 is one above a power of two and so needs 4096. The height of 100 gives 256 and not 128,
  // so small sizes are raised further than the next power of two.
  g.screen_width = 2049;
  g.screen_height = 100;
  g.frame_thread = 0;
  // An empty title is stored as a single blank.
  g.title = "";
  ConfigScript sized;
  ASSERT_EQ(parse(g, &sized), 0);
  EXPECT_EQ(sized.texture_width_px, 4096);
  EXPECT_EQ(sized.texture_height_px, 256);
  EXPECT_EQ(sized.title, " ");
  ConfigScript preset;
  // Without this preset the width of 2049 would give 4096, as in the parse before.
  preset.texture_width_px = 333;
  ASSERT_EQ(parse(g, &preset), 0);
  EXPECT_EQ(preset.texture_width_px, 333) << "a texture size set already is kept";

  // 128 bytes is the longest title accepted; one more byte fails the parse with its own code.
  g.title = std::string(128, 't');
  ConfigScript ok;
  EXPECT_EQ(parse(g, &ok), 0);
  g.title = std::string(129, 't');
  ConfigScript too_long;
  EXPECT_EQ(parse(g, &too_long), -1);
  EXPECT_EQ(reports.last_code(), 901000);
}

TEST(CompiledFiles, TruncatedStartupFilesAreReportedNeverOverread) {
  const GameBuilder base = MinimalGame();
  const std::pair<std::string_view, std::vector<uint8_t>> files[] = {
      {kErrorFileName, base.BuildErrorMessages()}, {kCommandFileName, base.BuildCommandTable()},
      {kTableFileName, base.BuildTableInfo()},     {kScriptListFileName, base.BuildScriptList()},
      {kVariableFileName, base.BuildVariables()},  {kLabelFileName, base.BuildLabels()},
  };
  for (const auto& [name, bytes] : files) {
    // The cuts fall at the start, inside the leading fields, in the middle and one byte before the
    // end, where a reader that checks just its header would read past the buffer.
    for (size_t cut : {size_t{0}, size_t{3}, size_t{9}, bytes.size() / 2, bytes.size() - 1}) {
      // A cut at or past the end would leave the file whole and loadable. For an empty file,
      // size() - 1 wraps to a huge value and is skipped here too.
      if (cut >= bytes.size()) continue;
      GameBuilder g = MinimalGame();
      g.Override(std::string(name), std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut));
      TestEngine e(g);
      EXPECT_NE(e.Load(), 0) << name << " cut at " << cut;
      EXPECT_EQ(FirstDialog(e), kErrCorruptFile) << name << " cut at " << cut;
      // The message must name the damaged file. Using at(0) makes a missing dialog throw instead
      // of reading outside the list.
      EXPECT_NE(e.dialog_messages.at(0).find(name), std::string::npos);
    }
  }
}

TEST(CompiledFiles, MissingStartupFileUsesTheLoadersReport) {
  GameBuilder g = MinimalGame();
  // Overriding a file with nullopt takes it out of the game, whereas an empty vector would leave a
  // file of zero bytes, which counts as corrupt.
  g.Override(std::string(kLabelFileName), std::nullopt);
  TestEngine e(g);
  EXPECT_NE(e.Load(), 0);
  EXPECT_EQ(FirstDialog(e), 104060);
}

TEST(CompiledFiles, CorruptScriptIsReportedAndLeftWithoutCommands) {
  GameBuilder g = MinimalGame();
  // A second command with an argument gives the script more to cut: the file then holds commands,
  // an argument record, expression bytes and lines.
  g.Cmd(0, 9, {test::IntArg(0, 5)}, 2);
  const std::vector<uint8_t> good = g.BuildScript(0);
  // Every cut of the script file.
  for (size_t cut = 0; cut < good.size(); ++cut) {
    GameBuilder gg = g;
    gg.Override(ScriptFileName(0), std::vector<uint8_t>(good.begin(), good.begin() + cut));
    TestEngine e(gg);
    EXPECT_NE(e.Load(), 0) << cut;
    EXPECT_EQ(FirstDialog(e), kErrCorruptFile) << cut;
    // The record exists but has no commands, so nothing from a half-read script can run.
    EXPECT_EQ(e.machine->script(0)->command_count, 0);
  }
  // A section size beyond the file.
  std::vector<uint8_t> bad = good;
  // Offset 20 of the header holds the size of the expression section. The header is not scrambled,
  // so the test can patch it in place.
  StoreU32(bad.data() + 20, 1000);
  GameBuilder gg = g;
  gg.Override(ScriptFileName(0), bad);
  TestEngine e(gg);
  EXPECT_NE(e.Load(), 0);
  EXPECT_EQ(FirstDialog(e), kErrCorruptFile);
  // A command section size that is not 4 x K.
  bad = good;
  // Offset 12 holds the size of the command section. This script has two commands and needs 8
  // bytes, so 4 contradicts the command count although it fits in the file.
  StoreU32(bad.data() + 12, 4);
  GameBuilder g2 = g;
  g2.Override(ScriptFileName(0), bad);
  TestEngine e2(g2);
  EXPECT_NE(e2.Load(), 0);
  EXPECT_EQ(FirstDialog(e2), kErrCorruptFile);
}

TEST(CompiledFiles, MissingScriptFileIsReportedAndRunsNothing) {
  GameBuilder g = MinimalGame();
  g.Override(ScriptFileName(0), std::nullopt);
  TestEngine e(g);
  EXPECT_NE(e.Load(), 0);
  EXPECT_EQ(FirstDialog(e), 104060);
  // As with a corrupt script, the record is present and empty, so callers can look at it without a
  // null check.
  EXPECT_EQ(e.machine->script(0)->command_count, 0);
}

TEST(CompiledFiles, DescramblingRestartsTheKeyForEachSection) {
  // An expression section of 11 bytes (not a multiple of 4) before the line section: a reader
  // that kept the key phase running across sections would read wrong line numbers.
  GameBuilder g;
  const int s = g.AddScript("phase.txt");
  // The four bytes of the line number 0x01020304 all differ, so a key that is out of step shows up
  // in the result.
  g.Cmd(s, 0, {test::CodeArg(0, {'B', 1, 0, 7, 'B', 1, 0, 8, 'B', 1, 0})}, 0x01020304);
  g.Cmd(s, 12, {}, 77);
  g.AddLabel("SYSTEM_START", s, 0);
  // Sanity: the section sizes are as intended.
  const std::vector<uint8_t> file = g.BuildScript(s);
  // 11 bytes leave a remainder of 3 after two full rounds of the 4-byte key. A key running on
  // would therefore start the line section at its fourth byte. The 12 below is the size of one
  // argument record.
  EXPECT_EQ(LoadU32(file.data() + 20), 11u);
  EXPECT_EQ(LoadU32(file.data() + 16), 12u);
  TestEngine e(g);
  ASSERT_EQ(e.Load(), 0);
  const ScriptRecord* r = e.machine->script(s);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->Line(0), 0x01020304);
  EXPECT_EQ(r->Line(1), 77);
  EXPECT_EQ(r->CommandNumber(0), 0);
  EXPECT_EQ(r->CommandNumber(1), 12);
  // The bytes checked are the first, the last of the first key round and the last of the section,
  // which lies in the incomplete round.
  EXPECT_EQ(r->expression_data[0], 'B');
  EXPECT_EQ(r->expression_data[3], 7);
  EXPECT_EQ(r->expression_data[10], 0);
}

TEST(CompiledFiles, LabelLookupUsesBucketsAndNames) {
  GameBuilder g = MinimalGame();
  // Each label gets its own number as command index, so a lookup that returns the wrong record is
  // noticed even though the depths are the same for all 300.
  for (int i = 0; i < 300; ++i) g.AddLabel("L" + std::to_string(i), 0, i, 1, 2);
  RunState run;
  ErrorReports reports(run);
  LabelTable t;
  ASSERT_EQ(ParseLabelTable(g.BuildLabels(), reports, &t), 0);
  ASSERT_EQ(t.labels.size(), 301u);
  for (int i = 0; i < 300; ++i) {
    const int32_t index = t.Find("L" + std::to_string(i));
    ASSERT_GE(index, 0) << i;
    EXPECT_EQ(t.At(index)->command_index, i);
    EXPECT_EQ(t.At(index)->condition_depth, 1);
    EXPECT_EQ(t.At(index)->loop_depth, 2);
  }
  // L300 was never added. A name that is not in the table, the empty one included, gives -1 and
  // not a neighbouring record.
  EXPECT_EQ(t.Find("L300"), -1);
  EXPECT_EQ(t.Find(""), -1);
  EXPECT_GE(t.Find("SYSTEM_START"), 0);
}

// kxl.kbn with the records in the order given and the bucket starts given (entry 0 is written as
// it stands; the reader forces it to 0).
std::vector<uint8_t> LabelFile(const std::vector<std::string>& names,
                               const std::array<int32_t, 256>& buckets) {
  test::ByteBuilder b;
  // The file starts with 8 bytes of text, the record count and 256 bucket starts, one for each
  // value of a hash's top byte.
  b.Text("KXL_TEST").I32(static_cast<int32_t>(names.size()));
  for (int32_t start : buckets) b.I32(start);
  for (size_t i = 0; i < names.size(); ++i) {
    // A record is a length byte, the name, its CRC, the command index, the script number and two
    // depth bytes. The name must therefore fit in 255 bytes. The command index repeats the
    // record's position.
    b.U8(static_cast<uint8_t>(names[i].size())).Text(names[i]).U32(Crc32(names[i]));
    b.I32(static_cast<int32_t>(i)).U16(0).U8(0).U8(0);
  }
  return b.bytes();
}

TEST(CompiledFiles, LabelLookupStartsAtTheBucketAndScansToTheEnd) {
  // Two names whose hashes have different top bytes, `lo` below `hi`.
  std::string lo = "A", hi = "B";
  if ((Crc32(lo) >> 24) > (Crc32(hi) >> 24)) std::swap(lo, hi);
  // If both names shared a bucket, the tables built below could not tell a correct bucket lookup
  // from a wrong one.
  ASSERT_NE(Crc32(lo) >> 24, Crc32(hi) >> 24);
  const uint32_t lo_bucket = Crc32(lo) >> 24, hi_bucket = Crc32(hi) >> 24;

  struct Case {
    const char* what;
    std::vector<std::string> order;
    std::array<int32_t, 256> buckets;
    int32_t lo_index, hi_index;
  };
  std::array<int32_t, 256> sorted{};
  // An entry gives the first record whose top byte is not below the bucket: 0 up to the bucket of
  // lo, 1 up to that of hi, and 2, the record count, beyond it.
  for (uint32_t b = 0; b < 256; ++b) sorted[b] = b <= lo_bucket ? 0 : b <= hi_bucket ? 1 : 2;
  std::array<int32_t, 256> empty_as_minus_one;
  empty_as_minus_one.fill(-1);
  empty_as_minus_one[lo_bucket] = 0;
  empty_as_minus_one[hi_bucket] = 1;
  std::array<int32_t, 256> beyond_count = sorted;
  for (uint32_t b = 0; b < 256; ++b) {
    if (b != lo_bucket && b != hi_bucket) beyond_count[b] = 0x7FFFFFFF;
  }
  // The bucket of lo points at record 1 while lo is record 0, so a scan that honours the entry
  // misses it. Bucket 0 is the exception, because the reader forces its entry to 0; hence the
  // choice in the case below.
  std::array<int32_t, 256> lo_starts_past_its_record{};
  lo_starts_past_its_record[lo_bucket] = 1;
  lo_starts_past_its_record[hi_bucket] = 1;
  // Used with the two records in reverse order. A scan that stopped at the first hash above the
  // wanted one would never reach lo at index 1.
  std::array<int32_t, 256> all_zero{};
  const Case cases[] = {
      {"sorted table", {lo, hi}, sorted, 0, 1},
      {"empty buckets written as -1", {lo, hi}, empty_as_minus_one, 0, 1},
      {"empty buckets written beyond the count", {lo, hi}, beyond_count, 0, 1},
      {"the scan starts at the bucket entry",
       {lo, hi},
       lo_starts_past_its_record,
       lo_bucket == 0 ? 0 : -1,
       1},
      {"the scan runs on to the end of the table", {hi, lo}, all_zero, 1, 0},
  };
  RunState run;
  ErrorReports reports(run);
  for (const Case& k : cases) {
    LabelTable t;
    ASSERT_EQ(ParseLabelTable(LabelFile(k.order, k.buckets), reports, &t), 0) << k.what;
    EXPECT_EQ(t.Find(lo), k.lo_index) << k.what;
    EXPECT_EQ(t.Find(hi), k.hi_index) << k.what;
    // A name that is absent must give -1 whatever its bucket holds, so entries of -1 or far beyond
    // the count must not lead to a read outside the table.
    EXPECT_EQ(t.Find("C"), -1) << k.what;
  }
}

TEST(CompiledFiles, StartupChainStopsAtTheFirstMissingFileInOrder) {
  // Removing file i and every file after it must report file i: a chain that read the files in
  // another order would name a later one.
  const std::string_view chain[] = {kErrorFileName,      kCommandFileName,  kTableFileName,
                                    kScriptListFileName, kVariableFileName, kLabelFileName};
  for (size_t i = 0; i < std::size(chain); ++i) {
    GameBuilder g = MinimalGame();
    for (size_t j = i; j < std::size(chain); ++j) g.Override(std::string(chain[j]), std::nullopt);
    TestEngine e(g);
    EXPECT_NE(e.Load(), 0) << chain[i];
    // One dialog alone shows that the chain stops at the first failure; reading on would report
    // the later files too, since they are removed as well.
    ASSERT_EQ(e.dialog_codes.size(), 1u) << chain[i];
    EXPECT_EQ(e.dialog_codes[0], 104060) << chain[i];
    EXPECT_NE(e.dialog_messages[0].find(chain[i]), std::string::npos)
        << "expected " << chain[i] << " in: " << e.dialog_messages[0];
    EXPECT_EQ(e.machine->system_process()->record.script, nullptr) << "SYSTEM did not start";
  }
}

TEST(CompiledFiles, DefinitionsOfAnotherScopeAreSkippedBySize) {
  GameBuilder g = MinimalGame();
  // The array size and the start text make this record longer than a plain integer one. The reader
  // has to work out its length to reach the next definition, even though it creates nothing from
  // it.
  g.AddVariable({0, 0, 1000, 3, {2}, 0, 0.0, test::ExprText("skipped")});
  // Scope 7 is neither global nor local and is passed over without a report.
  g.AddVariable({7, 0, 1001, 1, {}, 5, 0.0, {}});
  g.AddVariable({1, 0, 1002, 1, {}, 42, 0.0, {}});
  TestEngine e(g);
  ASSERT_EQ(e.Load(), 0);
  EXPECT_EQ(e.machine->variables.Get(1000)->type, VarType::kNone);
  EXPECT_EQ(e.machine->variables.Get(1001)->type, VarType::kNone);
  EXPECT_EQ(e.machine->variables.ReadInteger(1002, 0), 42) << "the definition after them is read";
  EXPECT_TRUE(e.dialog_codes.empty());
}

TEST(CompiledFiles, CommandTableEntries) {
  GameBuilder g;
  // Each parameter is given as name, kind and class: x has kind 0 and class 25, expr has kind 2.
  g.SetCommand(5, "layer", {{"path", 1, 0}, {"x", 0, 25}, {"expr", 2, 0}});
  RunState run;
  ErrorReports reports(run);
  CommandTable t;
  ASSERT_EQ(ParseCommandTable(g.BuildCommandTable(), reports, &t), 0);
  ASSERT_EQ(t.commands.size(), 100u);
  EXPECT_EQ(t.Name(5), "layer");
  EXPECT_EQ(t.ParamName(5, 1), "x");
  EXPECT_EQ(t.commands[5].kinds[2], 2);
  EXPECT_EQ(t.commands[5].classes[1], 25);
  // Parameter 3 lies after the last one and command 100 after the last table entry. Both give an
  // empty name, so callers can ask for either without checking the range first.
  EXPECT_EQ(t.ParamName(5, 3), "");
  EXPECT_EQ(t.Name(100), "");
  EXPECT_EQ(t.file_error_texts[36], "file error 36");
  EXPECT_EQ(t.named_keys[200], 200);
  // A class above 27 is corruption.
  g.SetCommand(6, "bad", {{"v", 0, 28}});
  CommandTable t2;
  EXPECT_EQ(ParseCommandTable(g.BuildCommandTable(), reports, &t2), -1);
  EXPECT_EQ(reports.last_code(), kErrCorruptFile);
}

TEST(CompiledFiles, ErrorMessagesTable) {
  RunState run;
  ErrorReports reports(run);
  GameBuilder g;
  g.AddMessage(101000, "range %s");
  g.AddMessage(101000, "second");
  ErrorMessageTable t;
  ASSERT_EQ(ParseErrorMessages(g.BuildErrorMessages(), reports, &t), 0);
  std::string_view text;
  ASSERT_TRUE(t.Find(101000, &text));
  EXPECT_EQ(text, "range %s") << "the first entry with the code wins";
  // An unknown code returns false, which keeps it apart from a code whose text is empty.
  EXPECT_FALSE(t.Find(5, &text));
  // More than 256 records is corruption.
  test::ByteBuilder b;
  b.Zeros(8).I32(257).Zeros(4);
  ErrorMessageTable t2;
  EXPECT_EQ(ParseErrorMessages(b.bytes(), reports, &t2), -1);
}

// --- Label resolution at load time ----------------------------------------------------------

TEST(CompiledFiles, JumpWithLiteralLabelIsResolvedAtLoadTime) {
  GameBuilder g = MinimalGame();
  g.AddLabel("TARGET", 0, 0);
  g.AddVariable({1, 0, 1000, 3, {}, 0, 0.0, test::ExprText("TARGET")});
  // The three jumps cover a literal label that exists, a label held in a variable and a literal
  // that names no label. Only the first can be resolved while loading.
  const int literal = g.Cmd(0, 28, {test::TextArg(0, "TARGET")}, 2);
  const int from_variable = g.Cmd(0, 28, {test::CodeArg(0, test::ExprVar(1000), 3)}, 3);
  const int unknown = g.Cmd(0, 28, {test::TextArg(0, "NOWHERE")}, 4);
  TestEngine e(g);
  ASSERT_EQ(e.Load(), 0);
  const ScriptRecord* s = e.machine->script(0);
  const int32_t index = e.machine->labels.Find("TARGET");
  ASSERT_GE(index, 0);
  // Bytes 4 to 7 of an argument normally hold the length of its expression. For a resolved label
  // they hold the index plus a flag instead, which lets the jump skip the lookup. The other two
  // jumps must still have their lengths there.
  EXPECT_EQ(LoadU32(s->argument_pointers[static_cast<size_t>(literal)] + 4),
            static_cast<uint32_t>(index) + kResolvedLabelFlag);
  EXPECT_EQ(LoadU32(s->argument_pointers[static_cast<size_t>(from_variable)] + 4),
            test::ExprVar(1000).size())
      << "a label read from a variable is resolved when the jump runs";
  EXPECT_EQ(LoadU32(s->argument_pointers[static_cast<size_t>(unknown)] + 4),
            test::ExprText("NOWHERE").size());
  EXPECT_FALSE(e.machine->expressions.load_mode()) << "back in run mode";
  // An unknown label is no error while loading; it is reported when the jump runs.
  EXPECT_TRUE(e.dialog_codes.empty());
}

TEST(CompiledFiles, CallLabelIndexIsStoredInBytesTwoAndThree) {
  GameBuilder g;
  const int s = g.AddScript("main.txt");
  // Find two names whose label indexes are 0 and non-zero after sorting.
  g.AddLabel("SYSTEM_START", s, 0);
  // The label table is sorted by hash, so the order of adding does not decide which of the two
  // labels gets index 0.
  g.AddLabel("SUB", s, 0);
  g.Cmd(s, 12, {}, 1);
  const int call_sub = g.Cmd(s, 29, {test::TextArg(0, "SUB"), test::IntArg(1, 5)}, 2);
  const int call_start = g.Cmd(s, 29, {test::TextArg(0, "SYSTEM_START")}, 3);
  const int call_var = g.Cmd(s, 29, {test::CodeArg(0, test::ExprVar(1000), 3)}, 4);
  g.AddVariable({1, 0, 1000, 3, {}, 0, 0.0, test::ExprText("SUB")});
  TestEngine e(g);
  ASSERT_EQ(e.Load(), 0);
  const ScriptRecord* r = e.machine->script(s);
  // A call keeps its index in the 16 bits at offset 2 of its first argument record, unlike a jump,
  // which replaces the length field. Records are 12 bytes long, so the second argument starts at
  // offset 12 and must not be touched.
  const auto index_of = [&](int command) {
    return LoadU16(r->argument_pointers[static_cast<size_t>(command)] + 2);
  };
  const int32_t sub = e.machine->labels.Find("SUB");
  const int32_t start = e.machine->labels.Find("SYSTEM_START");
  if (sub != 0) {
    EXPECT_EQ(index_of(call_sub), sub);
  } else {
    EXPECT_EQ(index_of(call_sub), 0) << "index 0 is stored as 0 (unresolved)";
  }
  EXPECT_EQ(index_of(call_start), start != 0 ? start : 0);
  EXPECT_EQ(index_of(call_var), 0);
  // The other argument of the call keeps its bytes.
  EXPECT_EQ(r->argument_pointers[static_cast<size_t>(call_sub)][12 + 2], 1);
}

TEST(CompiledFiles, CallsReachTheirLabelsWhetherStoredOrLookedUpByName) {
  // `first` sorts to label index 0 (stored as 0, unresolved: the call looks it up by name);
  // `second` is resolved at load time. Each target ends the program with its own restart value.
  const uint32_t start_bucket = Crc32(std::string_view("SYSTEM_START")) >> 24;
  std::string first, second;
  // Tries T0, T1 and so on until one name hashes to a bucket below that of SYSTEM_START and
  // another to one above it. Once sorted, the three labels then have the indexes 0, 1 and 2.
  for (int i = 0; i < 1000 && (first.empty() || second.empty()); ++i) {
    const std::string name = "T" + std::to_string(i);
    const uint32_t bucket = Crc32(name) >> 24;
    if (first.empty() && bucket < start_bucket) {
      first = name;
    } else if (second.empty() && bucket > start_bucket) {
      second = name;
    }
  }
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  struct Case {
    // Refers to first or second in the enclosing test, and both outlive the loop.
    const std::string& target;
    uint8_t restart;
  };
  for (const Case& k : {Case{first, 7}, Case{second, 8}}) {
    GameBuilder g;
    const int s = g.AddScript("calls.txt");
    g.AddLabel("SYSTEM_START", s, 0);
    g.Cmd(s, 29, {test::TextArg(0, k.target)}, 1);
    // Reached only if the call does not leave for its target or comes back; the restart value 1
    // would then betray it.
    g.Cmd(s, 12, {test::IntArg(0, 1)}, 2);
    // Cmd returns the index of the command it adds, which becomes the label's target: command 2
    // for first and command 3 for second.
    g.AddLabel(first, s, g.Cmd(s, 12, {test::IntArg(0, 7)}, 3));
    g.AddLabel(second, s, g.Cmd(s, 12, {test::IntArg(0, 8)}, 4));
    TestEngine e(g);
    ControlFlowState state;
    InstallControlFlowCommands(*e.machine, state);
    ASSERT_EQ(e.Load(), 0);
    ASSERT_EQ(e.machine->labels.Find(first), 0);
    const uint16_t stored = LoadU16(e.machine->script(s)->argument_pointers[0] + 2);
    // Pins down which path the call takes, so that the restart value below proves the lookup by
    // name for first and the stored index for second.
    EXPECT_EQ(stored, k.target == first ? 0 : e.machine->labels.Find(second)) << k.target;
    e.Pass();
    EXPECT_TRUE(e.dialog_codes.empty()) << k.target;
    EXPECT_EQ(e.run.restart, k.restart) << k.target;
  }
}

}  // namespace
}  // namespace talven
