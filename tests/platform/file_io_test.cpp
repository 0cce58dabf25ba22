/*
 * Runs whole-file reads, positional reads, path examination, replacing writes and the write probe
 * against real files. The fixture gives each test an empty folder of its own; a test fills it,
 * calls the function and looks at what is on disk afterwards. Because the folder starts empty,
 * counting its entries shows whether a write left a temporary file behind.
 */
#include "platform/file_io.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace talven {
namespace {

namespace fs = std::filesystem;

class FileIoTest : public ::testing::Test {
 protected:
  // Process id and test name together keep parallel runs apart. The removal comes first because an
  // ended process with the same id may have left a folder of that name.
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("talven_file_io_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override {
    // The error_code overload reports a failed removal without throwing, so cleanup cannot turn a
    // passed test into a failed one.
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  void Put(const fs::path& path, const std::string& bytes) {
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // bytes can be read by the next call.
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string Get(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path folder_;
};

TEST_F(FileIoTest, WholeFileReadsRegularFilesWithinTheLimitOnly) {
  Put(folder_ / "a.bin", "hello");
  // Not empty at the start, so that a read which appended instead of replacing would show.
  std::vector<uint8_t> out{1, 2, 3};
  EXPECT_EQ(ReadWholeFile(folder_ / "a.bin", 5, &out), WholeFileResult::kOk);
  EXPECT_EQ(std::string(out.begin(), out.end()), "hello");
  // The limit is inclusive: five bytes pass with a limit of 5 and fail with 4. The refusal must
  // also empty the vector that the read before it filled.
  EXPECT_EQ(ReadWholeFile(folder_ / "a.bin", 4, &out), WholeFileResult::kTooLarge);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(ReadWholeFile(folder_, 100, &out), WholeFileResult::kOpenFailed);  // a folder
  EXPECT_EQ(ReadWholeFile(folder_ / "none", 100, &out), WholeFileResult::kOpenFailed);
}

TEST_F(FileIoTest, PositionalReadsStayInsideTheFile) {
  Put(folder_ / "p.bin", "0123456789");
  const ReadOnlyFile file(folder_ / "p.bin");
  ASSERT_TRUE(file.is_open());
  EXPECT_EQ(file.size_bytes(), 10u);
  char buf[4] = {};
  ASSERT_TRUE(file.ReadAt(6, buf, 4));
  EXPECT_EQ(std::string(buf, 4), "6789");
  EXPECT_FALSE(file.ReadAt(7, buf, 4));               // one byte past the end
  // UINT64_MAX - 1 + 4 wraps to 2, which would pass a range check that adds offset and length
  // before comparing with the size of 10.
  EXPECT_FALSE(file.ReadAt(UINT64_MAX - 1, buf, 4));  // no wrap-around
  EXPECT_FALSE(ReadOnlyFile(folder_).is_open());      // folders are not files
  EXPECT_FALSE(ReadOnlyFile(folder_ / "none").is_open());
}

TEST_F(FileIoTest, ExaminePathTellsFilesFromFolders) {
  Put(folder_ / "f", "abc");
  PathFacts facts;
  ASSERT_TRUE(ExaminePath(folder_ / "f", &facts));
  EXPECT_TRUE(facts.is_regular);
  EXPECT_FALSE(facts.is_directory);
  EXPECT_EQ(facts.size_bytes, 3u);
  ASSERT_TRUE(ExaminePath(folder_, &facts));
  EXPECT_TRUE(facts.is_directory);
  EXPECT_FALSE(ExaminePath(folder_ / "none", &facts));
  EXPECT_FALSE(facts.exists);
}

TEST_F(FileIoTest, ReplacingWriteLeavesNewContentsAndNoTemporaryFile) {
  Put(folder_ / "s.dat", "old contents");
  const std::vector<uint8_t> bytes{'n', 'e', 'w'};
  std::string error;
  ASSERT_TRUE(WriteFileReplacing(folder_ / "s.dat", bytes, &error)) << error;
  EXPECT_EQ(Get(folder_ / "s.dat"), "new");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
}

TEST_F(FileIoTest, ReplacingWriteNeverWritesThroughAFileLeftBeside) {
  // A leftover of an earlier run (here a link to another file) where a fixed temporary name
  // would be: the write goes to a fresh file of its own and leaves the other file alone.
  Put(folder_ / "other", "keep me");
  fs::create_symlink(folder_ / "other", folder_ / "s.dat.tmp");
  std::string error;
  ASSERT_TRUE(WriteFileReplacing(folder_ / "s.dat", std::vector<uint8_t>{'n', 'e', 'w'}, &error))
      << error;
  EXPECT_EQ(Get(folder_ / "s.dat"), "new");
  EXPECT_EQ(Get(folder_ / "other"), "keep me");
  EXPECT_TRUE(fs::is_symlink(folder_ / "s.dat.tmp"));
  // perms::all is 0777, so the nine access bits are compared with 0644 and the set-id and sticky
  // bits are ignored.
  EXPECT_EQ(fs::status(folder_ / "s.dat").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
}

TEST_F(FileIoTest, FailedReplacingWriteLeavesWhatWasThereAndNoTemporaryFile) {
  // The rename over a non-empty folder fails after the temporary file was written.
  fs::create_directories(folder_ / "busy" / "inside");
  std::string error;
  EXPECT_FALSE(WriteFileReplacing(folder_ / "busy", std::vector<uint8_t>{'x'}, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(fs::is_directory(folder_ / "busy" / "inside"));
  // The iterator does not descend, so the one entry is "busy" itself; a leftover temporary file
  // beside it would make two.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
  // A folder that does not exist cannot be created into.
  EXPECT_FALSE(WriteFileReplacing(folder_ / "none" / "s.dat", std::vector<uint8_t>{'x'}, &error));
}

TEST_F(FileIoTest, WriteProbeLeavesNothingBehind) {
  EXPECT_TRUE(ProbeWritable(folder_ / "kxcfg.ini"));
  // The file did not exist before the probe, so one created just to test for write access must be
  // gone again.
  EXPECT_FALSE(fs::exists(folder_ / "kxcfg.ini"));
  EXPECT_FALSE(ProbeWritable(folder_ / "none" / "kxcfg.ini"));
}

}  // namespace
}  // namespace talven
