/*
 * Checks folder listing, path resolution and the current folder against a temporary folder with
 * real files and links. The tests also pin down what each function does with its output on
 * failure: a listing is emptied, a resolved path is left as it was, and a failed entry fills in
 * the error text.
 */
#include "platform/host_folders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "support/byte_builder.h"

namespace talven {
namespace {

namespace fs = std::filesystem;

class HostFoldersTest : public ::testing::Test {
 protected:
  // The current folder belongs to the whole process, so a test that enters another must not pass
  // it on to the next. This runs before temp_ is destroyed, so the process has left the temporary
  // folder by then.
  void TearDown() override {
    std::error_code ec;
    fs::current_path(started_in_, ec);
  }
  test::TempDir temp_;
  // Members are initialised in the order declared: temp_ has to stand above this line, and
  // started_in_ is taken before a test body can change folders.
  const fs::path folder_ = temp_.path();
  const fs::path started_in_ = fs::current_path();
};

TEST_F(HostFoldersTest, ListingNamesEveryEntryWithItsKindFollowingLinks) {
  std::ofstream(folder_ / "file.txt") << "x";
  fs::create_directory(folder_ / "Sub");
  fs::create_directory_symlink(folder_ / "Sub", folder_ / "to_sub");
  fs::create_symlink(folder_ / "file.txt", folder_ / "to_file");
  // The target is never created, so the link is listed but counts as neither folder nor regular
  // file.
  fs::create_symlink(folder_ / "gone", folder_ / "dangling");
  // A name stored as CP932 bytes (not UTF-8) comes back byte for byte.
  const std::string sjis_name = "\x83\x65\x83\x58\x83\x67";
  std::ofstream(folder_ / sjis_name) << "y";

  std::vector<FolderEntry> entries;
  ASSERT_TRUE(ListFolder(folder_, &entries));
  // Directory iteration has no fixed order. std::string compares bytes as unsigned, so "Sub" sorts
  // before the lower-case names and the name starting with 0x83 comes last.
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  struct Expected {
    std::string name;
    bool is_directory;
    bool is_regular;
  };
  const std::vector<Expected> expected = {
      {"Sub", true, false},     {"dangling", false, false}, {"file.txt", false, true},
      {"to_file", false, true}, {"to_sub", true, false},    {sjis_name, false, true},
  };
  ASSERT_EQ(entries.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(entries[i].name, expected[i].name);
    EXPECT_EQ(entries[i].is_directory, expected[i].is_directory) << expected[i].name;
    EXPECT_EQ(entries[i].is_regular, expected[i].is_regular) << expected[i].name;
  }

  // A stale entry makes the check below prove that a failed listing clears the vector.
  entries.push_back({"left over", false, false});
  EXPECT_FALSE(ListFolder(folder_ / "none", &entries));
  EXPECT_TRUE(entries.empty());
  EXPECT_FALSE(ListFolder(folder_ / "file.txt", &entries));  // a file is not a folder
}

TEST_F(HostFoldersTest, ResolvedPathFollowsLinksAndDotsAndNeedsThePathToExist) {
  fs::create_directories(folder_ / "a" / "b");
  fs::create_directory_symlink(folder_ / "a" / "b", folder_ / "link");
  const fs::path real_b = fs::canonical(folder_ / "a" / "b");

  fs::path resolved;
  ASSERT_TRUE(ResolvedPath(folder_ / "link", &resolved));
  EXPECT_EQ(resolved, real_b);
  ASSERT_TRUE(ResolvedPath(folder_ / "a" / "." / "b" / ".." / "b", &resolved));
  EXPECT_EQ(resolved, real_b);

  resolved = "unchanged";
  EXPECT_FALSE(ResolvedPath(folder_ / "a" / "missing", &resolved));
  // Cancelling the ".." on the text alone would give folder_, which exists. The call must fail
  // because "missing" itself cannot be walked through.
  EXPECT_FALSE(ResolvedPath(folder_ / "missing" / "..", &resolved));
  EXPECT_EQ(resolved, "unchanged");
}

TEST_F(HostFoldersTest, RelativePathsAreTakenFromTheFolderEntered) {
  std::string error;
  ASSERT_TRUE(EnterFolder(folder_, &error)) << error;
  const fs::path current = CurrentFolder();
  // The temporary folder may itself be reached through a link, so the comparison is with its
  // canonical form.
  EXPECT_EQ(current, fs::canonical(folder_));

  EXPECT_EQ(AbsolutePath("x/../y"), current / "x/../y");  // not resolved
  EXPECT_EQ(AbsolutePath("/abs/path"), fs::path("/abs/path"));
  // An empty path stays empty and does not turn into the current folder.
  EXPECT_EQ(AbsolutePath(""), fs::path());

  EXPECT_FALSE(EnterFolder(folder_ / "missing", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(CurrentFolder(), current);  // a failed entry leaves the current folder alone
}

}  // namespace
}  // namespace talven
