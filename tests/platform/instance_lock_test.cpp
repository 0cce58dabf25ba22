/*
 * Follows the way from a game folder to a held lock: the folder becomes an instance name, the name
 * becomes a lock file name, and NamedLocks takes the lock in its folder. Two spellings of one
 * folder must meet in the same lock, while different folders must not.
 */
#include <gtest/gtest.h>

#include "platform/instance_lock.h"
#include "support/byte_builder.h"

namespace talven {
namespace {

TEST(InstanceName, LowersAsciiAndTurnsSeparatorsIntoColons) {
  EXPECT_EQ(InstanceNameForFolder("/Games/MyGame"), ":games:mygame");
  // The drive's own colon stays and the separator after it becomes another, hence "c::"; the
  // separator at the end is dropped.
  EXPECT_EQ(InstanceNameForFolder("C:\\Games\\MyGame\\"), "c::games:mygame");
  EXPECT_EQ(InstanceNameForFolder("/games/a/"), InstanceNameForFolder("/games/a"));
}

TEST(InstanceName, LeavesShiftJisTrailBytesAlone) {
  // "表" is 0x95 0x5C: its trail byte equals "\" and must not become ":"; "ｱ"-free text with a
  // trail byte in the letter range ("ア" = 0x83 0x41) must not be lowered.
  EXPECT_EQ(InstanceNameForFolder("/g/\x95\x5C"), ":g:\x95\x5C");
  // The folder letter "G" is lowered, but the 0x41 after the lead byte 0x83 is kept although it
  // equals ASCII "A".
  EXPECT_EQ(InstanceNameForFolder("/G/\x83\x41"), ":g:\x83\x41");
}

TEST(LockFileName, KeepsSimpleNamesAndHashesOthers) {
  EXPECT_EQ(LockFileName("talven1"), "talven1.lock");
  std::string a = LockFileName(":games:a");
  std::string b = LockFileName(":games:b");
  EXPECT_NE(a, b);
  EXPECT_EQ(a.find('/'), std::string::npos);
  EXPECT_EQ(a.find(':'), std::string::npos);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(a.rfind("i-", 0), 0u);
  // A name of 5001 characters must still give a short file name, as file systems limit the length.
  EXPECT_LT(LockFileName(std::string(5000, 'x') + "/").size(), 100u);
  EXPECT_EQ(LockFileName(".."), LockFileName("..")) << "stable";
  EXPECT_NE(LockFileName(".."), "...lock");
}

TEST(NamedLocks, SecondAcquisitionIsRefused) {
  test::TempDir dir;
  NamedLocks locks(dir.path());
  std::unique_ptr<NamedLock> first, second;
  ASSERT_EQ(locks.TryAcquire("talven1", &first), LockResult::kAcquired);
  // The lock is refused even to the process that already holds it, and the output pointer stays
  // null.
  EXPECT_EQ(locks.TryAcquire("talven1", &second), LockResult::kHeldElsewhere);
  EXPECT_EQ(second, nullptr);
  // Destroying the NamedLock releases it.
  first.reset();
  EXPECT_EQ(locks.TryAcquire("talven1", &second), LockResult::kAcquired);
}

TEST(NamedLocks, DifferentGameFoldersDoNotCollide) {
  test::TempDir dir;
  NamedLocks locks(dir.path());
  std::unique_ptr<NamedLock> a, b, a2;
  ASSERT_EQ(locks.TryAcquire(InstanceNameForFolder("/games/a"), &a), LockResult::kAcquired);
  EXPECT_EQ(locks.TryAcquire(InstanceNameForFolder("/games/b"), &b), LockResult::kAcquired);
  // The name becomes ":games:a", the same as for "/games/a", so it meets the lock held by `a`.
  EXPECT_EQ(locks.TryAcquire(InstanceNameForFolder("/GAMES/A/"), &a2), LockResult::kHeldElsewhere);
}

TEST(NamedLocks, UnusableFolderFails) {
  NamedLocks locks("/proc/talven-no-such-folder");
  std::unique_ptr<NamedLock> lock;
  EXPECT_EQ(locks.TryAcquire("talven1", &lock), LockResult::kFailed);
}

TEST(UserRuntimeFolder, IsAnExistingFolder) {
  EXPECT_TRUE(std::filesystem::is_directory(UserRuntimeFolder()));
}

}  // namespace
}  // namespace talven
