/*
 * Checks the virtual clock, whose time moves by exactly the amounts slept, and the real clock,
 * whose time must move by at least the amount slept. Each test makes its own clock, so no time
 * carries over from one to another.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/clock.h"

namespace talven {
namespace {

TEST(VirtualClock, StartsAtZeroAndAdvancesOnlyWhenSleeping) {
  auto clock = CreateVirtualClock();
  EXPECT_TRUE(clock->is_virtual());
  EXPECT_EQ(clock->NowMs(), 0u);
  EXPECT_EQ(clock->NowMs(), 0u);
  clock->SleepMs(16);
  EXPECT_EQ(clock->NowMs(), 16u);
  clock->SleepMs(0);
  EXPECT_EQ(clock->NowMs(), 16u);
  clock->SleepMs(1000);
  EXPECT_EQ(clock->NowMs(), 1016u);
}

TEST(VirtualClock, BackgroundWaitsDoNotMoveIt) {
  auto clock = CreateVirtualClock(5);
  clock->BackgroundWaitMs(1);
  EXPECT_EQ(clock->NowMs(), 5u);
}

TEST(VirtualClock, WrapsAroundLikeTheMultimediaTimer) {
  // The start is 16 ms short of the 32-bit wrap: 0xFFFFFFF0 + 0x20 is 0x100000010, of which the
  // low 32 bits are 0x10.
  auto clock = CreateVirtualClock(0xFFFFFFF0u);
  clock->SleepMs(0x20);
  EXPECT_EQ(clock->NowMs(), 0x10u);
}

TEST(VirtualClock, SleepsFromSeveralThreadsAddUp) {
  auto clock = CreateVirtualClock();
  std::thread a([&] {
    for (int i = 0; i < 1000; ++i) clock->SleepMs(1);
  });
  std::thread b([&] {
    for (int i = 0; i < 1000; ++i) clock->SleepMs(2);
  });
  // Both threads must end before the clock is read. 1000 x 1 + 1000 x 2 gives 3000; a lost update
  // would leave less.
  a.join();
  b.join();
  EXPECT_EQ(clock->NowMs(), 3000u);
}

TEST(RealClock, MovesForwardWhenSleeping) {
  auto clock = CreateRealClock();
  EXPECT_FALSE(clock->is_virtual());
  uint32_t before = clock->NowMs();
  clock->SleepMs(5);
  uint32_t after = clock->NowMs();
  EXPECT_GE(after - before, 5u);  // unsigned difference survives the wrap
}

}  // namespace
}  // namespace talven
