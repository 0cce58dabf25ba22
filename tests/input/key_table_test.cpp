/*
 * Exercises the key table alone, without devices or windows. Update feeds it one frame of a key's
 * state and moves the counter, while the write calls stand for scripts changing the numbers in
 * between. The last test pins down which keyboard keys are polled.
 */
#include "input/key_table.h"

#include <gtest/gtest.h>

#include <vector>

namespace talven {
namespace {

TEST(KeyTable, CounterRuleOverAPressAndRelease) {
  KeyTable keys;
  const std::vector<bool> device = {true, true, true, false, false, false, true};
  // The sign changes at once when the key does: after 3 comes -1, and after -3 comes 1. The second
  // rise makes the press count 2.
  const std::vector<int64_t> want = {1, 2, 3, -1, -2, -3, 1};
  for (size_t i = 0; i < device.size(); ++i) {
    keys.Update(65, device[i]);
    EXPECT_EQ(keys.counter(65), want[i]) << "frame " << i + 1;
  }
  EXPECT_EQ(keys.press_count(65), 2);
  EXPECT_EQ(keys.counter(66), 0);  // never updated
}

TEST(KeyTable, ScriptWritesMustAgreeWithTheKeyState) {
  KeyTable keys;
  keys.Update(13, true);
  keys.WriteCounter(13, 40);
  EXPECT_EQ(keys.counter(13), 40);
  keys.WriteCounter(13, -5);  // negative while down
  EXPECT_EQ(keys.counter(13), 0);
  keys.Update(13, false);
  keys.WriteCounter(13, -9);
  EXPECT_EQ(keys.counter(13), -9);
  keys.WriteCounter(13, 3);  // positive while up
  EXPECT_EQ(keys.counter(13), 0);
  keys.WritePressCount(13, 77);
  EXPECT_EQ(keys.press_count(13), 77);
  keys.WriteCounter(5000, 1);  // out of range: nothing
  EXPECT_EQ(keys.counter(5000), 0);
}

TEST(KeyTable, TrackedKeysAreTheDocumentedSet) {
  const auto tracked = TrackedKeyboardKeys();
  EXPECT_EQ(tracked.size(), 117u);
  auto has = [&](int vk) {
    for (uint8_t k : tracked) {
      if (k == vk) return true;
    }
    return false;
  };
  for (int vk : {8,  9,   13,  16,  19,  27,  32,  40,  44,  57,  65, 90,
                 96, 135, 144, 145, 160, 165, 186, 192, 219, 222, 226}) {
    EXPECT_TRUE(has(vk)) << vk;
  }
  // Many of these sit right beside a tracked key, such as 41 after 40 and 58 after 57, to catch
  // ranges that are one too wide.
  for (int vk : {1, 7, 10, 20, 41, 43, 58, 91, 136, 146, 166, 193, 223, 227}) {
    EXPECT_FALSE(has(vk)) << vk;
  }
}

}  // namespace
}  // namespace talven
