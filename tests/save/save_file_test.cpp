// The save-file layout byte by byte, damaged files, and saves interrupted at every step of the
// durable write: the save that was there before always loads intact, and what a killed save left
// is cleared away by the next one.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <set>

#include "base/byte_reader.h"
#include "save/save_fixture.h"
#include "support/faulty_files.h"

namespace talven::test {
namespace {

using namespace save;

std::vector<uint8_t> ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void WriteAll(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> VariableBlock(uint32_t type, std::vector<int32_t> sizes,
                                   std::vector<int64_t> values) {
  VariablePayloadWriter w(type, sizes, 64);
  for (int64_t v : values) w.AddInteger(v);
  std::vector<uint8_t> record;
  EXPECT_TRUE(BuildBlockRecord(BlockKind::kVariable, w.Finish(), &record));
  return record;
}

TEST(SaveFileTest, LayoutOfANewFileAndOfAnAppend) {
  MemoryBlocks blocks;
  blocks[2] = VariableBlock(1, {}, {77});     // block 3
  blocks[0] = VariableBlock(1, {2}, {1, 2});  // block 1
  std::vector<uint8_t> file = ComposeNewSaveFile(blocks);
  ASSERT_GE(file.size(), kEntriesStart);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "KXSD");
  EXPECT_EQ(LoadU32(&file[4]), 312u);
  EXPECT_EQ(LoadU32(&file[8]), 2u);
  EXPECT_EQ(LoadU32(&file[12]), 1024u);
  // Entries in increasing block order from 4112, each: number, then the record.
  EXPECT_EQ(LoadU32(&file[16]), 4112u);
  EXPECT_EQ(LoadU32(&file[4112]), 1u);
  const uint32_t third = LoadU32(&file[16 + 8]);
  EXPECT_EQ(third, 4112u + 4 + blocks[0].size());
  EXPECT_EQ(LoadU32(&file[third]), 3u);
  EXPECT_EQ(LoadU32(&file[16 + 4]), 0u);
  // The record: kind, 1, 0, 0, sizes, a level-1 zlib stream of the payload.
  const uint8_t* record = &file[third + 4];
  EXPECT_EQ(record[0], 0);
  EXPECT_EQ(record[1], 1);
  EXPECT_EQ(LoadU32(record + 8), 4u + 4 + 4 + 8);
  EXPECT_EQ(record[12], 0x78);
  EXPECT_EQ(record[13], 0x01);  // level 1

  // Block 2 alone: appended at the end, the count and directory rewritten.
  MemoryBlocks more;
  more[1] = VariableBlock(1, {}, {5});
  SaveFileHeader header;
  ASSERT_EQ(ReadSaveFileHeader(file, &header), 0);
  std::vector<uint8_t> appended;
  ASSERT_TRUE(ComposeUpdatedSaveFile(file, header, more, &appended));
  EXPECT_TRUE(
      std::equal(file.begin() + kEntriesStart, file.end(), appended.begin() + kEntriesStart));
  EXPECT_EQ(LoadU32(&appended[8]), 3u);
  EXPECT_EQ(LoadU32(&appended[16 + 4]), file.size());
}

TEST(SaveFileTest, NamesAreCheckedAndCompleted) {
  struct Case {
    std::string name;
    int code;
    std::string file;
  } cases[] = {
      {"save1", 0, "save1.sd"},
      {"save1.sd", 0, "save1.sd"},
      {"SAVE1.Sd", 0, "SAVE1.Sd"},
      {"a.sdx", 0, "a.sdx.sd"},
      {std::string(32, 'n'), 0, std::string(32, 'n') + ".sd"},
      {std::string(33, 'n'), kErrNameTooLong, ""},
      {"a/b", kErrNameHasSeparator, ""},
      {"a\\b", kErrNameHasSeparator, ""},
      {"\x83\x5C", 0, "\x83\x5C.sd"},  // a double-byte character whose second byte is "\"
  };
  for (const Case& c : cases) {
    std::string file;
    EXPECT_EQ(CheckSaveFileName(c.name, &file), c.code) << c.name;
    if (c.code == 0) {
      EXPECT_EQ(file, c.file) << c.name;
    }
  }
}

// Hand-made save files whose blocks fail a check on load.
TEST(SaveFileTest, DamagedAndForeignBlocksOnLoad) {
  struct Case {
    const char* name;
    std::vector<uint8_t> record;  // block 1's record
    const char* target;           // "var=a" or "layer=\"pic\""
    int code;                     // numbered report, or 0 for a message box
    const char* box;
  };
  std::vector<uint8_t> wrong_record_size;
  {
    std::vector<uint8_t> payload(8 + kLayerRecordSize, 0);
    StoreU32(payload.data(), 1024);
    BuildBlockRecord(BlockKind::kLayer, payload, &wrong_record_size);
  }
  std::vector<uint8_t> too_much_data;
  {
    std::vector<uint8_t> payload(12, 0);
    StoreU32(payload.data(), 1);
    StoreU32(payload.data() + 8, kMaxVariableDataBytes + 1);
    BuildBlockRecord(BlockKind::kVariable, payload, &too_much_data);
  }
  std::vector<uint8_t> bad_type = VariableBlock(4, {}, {1});
  std::vector<uint8_t> corrupt = VariableBlock(1, {}, {1});
  corrupt[14] ^= 0xFF;
  std::vector<uint8_t> huge = VariableBlock(1, {}, {1});
  StoreU32(huge.data() + 8, 0xFFFFFFF0u);
  std::vector<uint8_t> truncated = VariableBlock(1, {}, {1});
  StoreU32(truncated.data() + 4, 5000);
  const Case cases[] = {
      {"record size", wrong_record_size, "layer=\"pic\"", 108110, nullptr},
      {"data size", too_much_data, "var=a", 108070, nullptr},
      {"type", bad_type, "var=a", 900000, nullptr},
      {"corrupt stream", corrupt, "var=a", 0, "Load Error."},
      {"compressed data past the end", truncated, "var=a", 0, "Load Error."},
      {"no memory", huge, "var=a", 0,
       "[Load]\x83\x81\x83\x82\x83\x8A\x95\x73\x91\xAB\x83\x47\x83\x89\x81\x5B\x82\xC5\x82\xB7"
       "\x81\x42"},
  };
  for (const Case& c : cases) {
    SaveGame g;
    g.layers.layers["pic"] = {1, 1, {1, 1, 1, 1}};
    MemoryBlocks blocks;
    blocks[0] = c.record;
    WriteAll(g.SaveFile("f.sd"), ComposeNewSaveFile(blocks));
    ASSERT_EQ(
        g.Start(std::string("global int a = 4\nlabel SYSTEM_START\nload file=\"f\", block=1, ") +
                c.target + "\na = 99\nquit\n"),
        0)
        << g.diagnostics;
    g.Run();
    if (c.code != 0) {
      ASSERT_EQ(g.dialog_codes.size(), 1u) << c.name;
      EXPECT_EQ(g.dialog_codes[0], c.code) << c.name;
    } else {
      // A plain message box; the script goes on with its next command.
      EXPECT_TRUE(g.dialog_codes.empty()) << c.name << ": " << g.reports.last_message();
      ASSERT_EQ(g.message_boxes.size(), 1u) << c.name;
      EXPECT_EQ(g.message_boxes[0], c.box) << c.name;
      EXPECT_EQ(g.I(1000), 99) << c.name;
    }
  }
}

TEST(SaveFileTest, AnInterruptedSaveNeverDamagesTheSaveBefore) {
  using Step = FaultyFiles::Step;
  // Each step with the system error the report carries.
  const std::pair<Step, int> steps[] = {{Step::kCreate, EACCES}, {Step::kShortWrite, ENOSPC},
                                        {Step::kSync, EIO},      {Step::kClose, EIO},
                                        {Step::kRename, EXDEV},  {Step::kSyncFolder, EIO}};
  for (const auto& [step, system_error] : steps) {
    SCOPED_TRACE(static_cast<int>(step));
    FaultyFiles files;
    SaveGame g(&files);
    // The first save succeeds; the second one, of a new value into the same file, is cut.
    ASSERT_EQ(g.Start(R"(global int a = 1
global int b = 2
global int c = 0
label SYSTEM_START
save file="s", block=1, var=a
a = 50
wait frames=1
save file="s", block=1, var=a
quit
)"),
              0)
        << g.diagnostics;
    g.Run(1);
    ASSERT_TRUE(g.dialog_codes.empty()) << g.reports.last_message();
    const std::vector<uint8_t> before = ReadAll(g.SaveFile("s.sd"));
    files.fail = step;
    g.Run();
    ASSERT_EQ(g.dialog_codes.size(), 1u);
    EXPECT_EQ(g.dialog_codes[0], kErrCannotWrite);
    // The save thread's failure reaches the script's report with the file and the system error.
    const std::string& message = g.reports.last_message();
    EXPECT_NE(message.find("s.sd"), std::string::npos) << message;
    EXPECT_NE(message.find(std::to_string(system_error)), std::string::npos) << message;
    EXPECT_NE(message.find(std::strerror(system_error)), std::string::npos) << message;
    const std::vector<uint8_t> after = ReadAll(g.SaveFile("s.sd"));
    if (step != Step::kSyncFolder) {
      EXPECT_EQ(after, before) << "the old save is untouched";
    }
    // No temporary file is left behind, and the file still loads.
    int files_in_folder = 0;
    for (const auto& entry : std::filesystem::directory_iterator(g.folder.path() / "save")) {
      (void)entry;
      ++files_in_folder;
    }
    EXPECT_EQ(files_in_folder, 1);
    SaveGame reader;
    std::filesystem::create_directories(reader.folder.path() / "save");
    std::filesystem::copy_file(g.SaveFile("s.sd"), reader.SaveFile("s.sd"));
    ASSERT_EQ(reader.Start("global int a = 0\nlabel SYSTEM_START\nload file=\"s\", block=1, "
                           "var=a\nquit\n"),
              0);
    reader.Run();
    EXPECT_TRUE(reader.dialog_codes.empty()) << reader.reports.last_message();
    EXPECT_EQ(reader.I(1000), step == Step::kSyncFolder ? 50 : 1);
  }
}

}  // namespace

// A writer killed after part of its temporary file was written: the write stops there and nothing
// is cleaned up after it.
class KilledFiles final : public HostForwardingFiles {
 public:
  int Write(int handle, std::span<const uint8_t> bytes) override {
    return host().Write(handle, bytes.first(bytes.size() / 2));
  }
  int Sync(int) override { return EIO; }
  int Rename(const std::filesystem::path&, const std::filesystem::path&) override { return EIO; }
  int SyncFolder(const std::filesystem::path&) override { return EIO; }
  void Remove(const std::filesystem::path&) override {}
};

std::set<std::string> FolderNames(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

TEST(SaveFileTest, ASaveRemovesWhatKilledSavesLeftAndNothingElse) {
  SaveGame g;
  const std::filesystem::path folder = g.folder.path() / "save";
  std::filesystem::create_directories(folder);
  // Two saves killed half-way, with the player's own temporary names.
  KilledFiles killed;
  const std::vector<uint8_t> bytes(4096, 0x5A);
  ASSERT_NE(ReplaceFileDurably(killed, folder / "s.sd", bytes), 0);
  ASSERT_NE(ReplaceFileDurably(killed, folder / "other.sd", bytes), 0);
  std::set<std::string> left_over = FolderNames(folder);
  ASSERT_EQ(left_over.size(), 2u);
  for (const std::string& name : left_over) EXPECT_TRUE(IsDurableTemporaryName(name)) << name;
  // Files of other programs and names that only look alike.
  const std::vector<std::string> foreign = {
      "notes.txt",
      ".s.sd.Q7rT2z",  // other programs' temporary patterns
      ".s.sd.download.Q7rT2z",
      "s.sd.talven~Q7rT2z",
      ".s.sd.talven~Q7rT2",
      ".s.sd.talven~Q7rT2z.bak",
      ".s.sd.talven~Q7rT-z",
      ".talven~Q7rT2z",
  };
  for (const std::string& name : foreign) WriteAll(folder / name, {1, 2, 3});
  std::filesystem::create_directory(folder / ".d.sd.talven~Q7rT2z");

  ASSERT_EQ(g.Start(R"(global int a = 1
label SYSTEM_START
save file="s", block=1, var=a
wait frames=1
save file="s", block=1, var=a
quit
)"),
            0)
      << g.diagnostics;
  // While another save writes into the folder (it holds the folder as every write does), nothing
  // is removed: its temporary could be among them.
  int live_write = -1;
  ASSERT_EQ(HostDurableFiles().LockFolder(folder, false, &live_write), 0);
  g.Run(1);
  ASSERT_TRUE(g.dialog_codes.empty()) << g.reports.last_message();
  for (const std::string& name : left_over) EXPECT_TRUE(std::filesystem::exists(folder / name));
  HostDurableFiles().UnlockFolder(live_write);

  g.Run();
  ASSERT_TRUE(g.dialog_codes.empty()) << g.reports.last_message();
  std::set<std::string> expected(foreign.begin(), foreign.end());
  expected.insert(".d.sd.talven~Q7rT2z");
  expected.insert("s.sd");
  EXPECT_EQ(FolderNames(folder), expected);
  EXPECT_EQ(ReadAll(folder / "notes.txt"), (std::vector<uint8_t>{1, 2, 3}));
}

}  // namespace talven::test
