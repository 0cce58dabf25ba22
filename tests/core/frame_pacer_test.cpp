#include <gtest/gtest.h>

#include <vector>

#include "core/frame_pacer.h"

namespace talven {
namespace {

TEST(FramePacer, PeriodAt60FpsIs1092266) {
  EXPECT_EQ(FramePacer::PeriodFixed(60), 1092266u);
}

TEST(FramePacer, WholeMillisecondsAt60FpsAverageOut) {
  FramePacer pacer;
  pacer.Reset(0);
  std::vector<uint32_t> wholes;
  uint32_t total = 0;
  uint32_t now = 0;
  for (int i = 0; i < 60; ++i) {
    PaceResult r = pacer.Pace(now, 60, true);
    wholes.push_back(r.whole_ms);
    total += r.whole_ms;
    now += r.sleep_ms;  // a frame that took no time: the pacer sleeps the whole period
  }
  std::vector<uint32_t> first(wholes.begin(), wholes.begin() + 8);
  EXPECT_EQ(first, (std::vector<uint32_t>{16, 17, 16, 17, 17, 16, 17, 17}));
  EXPECT_EQ(total, 999u);
}

TEST(FramePacer, EarlyFrameSleepsTheRestAndMovesTheReferenceByOnePeriod) {
  FramePacer pacer;
  pacer.set_last_frame_ms(1000);
  PaceResult r = pacer.Pace(1005, 60, true);  // whole = 16
  EXPECT_EQ(r.whole_ms, 16u);
  EXPECT_FALSE(r.skip);
  EXPECT_EQ(r.sleep_ms, 11u);
  EXPECT_EQ(r.current_time_ms, 1005u);
  EXPECT_EQ(pacer.last_frame_ms(), 1016u);
}

TEST(FramePacer, VirtualTimeFollowsTheFramesExactly) {
  // The frame loop on a virtual clock: sleep, then read the timer again.
  FramePacer pacer;
  uint32_t clock = 0;
  pacer.Reset(clock);
  // The first frame finds last frame time 0 and elapsed 0: it sleeps 16 ms.
  for (int i = 0; i < 600; ++i) {
    PaceResult r = pacer.Pace(clock, 60, true);
    clock += r.sleep_ms;
  }
  EXPECT_EQ(clock, 9999u);  // 10 seconds of frames minus the fraction
}

TEST(FramePacer, OverrunOfThreePeriodsSkipsNextFrameWhenAllowed) {
  FramePacer pacer;
  pacer.set_last_frame_ms(1000);
  // whole = 16; elapsed = 16 + 48 -> over = 48 = 3 x 16.
  PaceResult r = pacer.Pace(1064, 60, true);
  EXPECT_TRUE(r.skip);
  EXPECT_EQ(r.sleep_ms, 0u);
  EXPECT_EQ(r.current_time_ms, 1064u + 48u);
  EXPECT_EQ(pacer.last_frame_ms(), 1112u);

  // The reference lies in the future: the next frame runs at once with over = 0, no skip.
  r = pacer.Pace(1070, 60, true);
  EXPECT_FALSE(r.skip);
  EXPECT_EQ(r.sleep_ms, 0u);
  EXPECT_EQ(r.current_time_ms, 1070u);
  EXPECT_EQ(pacer.last_frame_ms(), 1070u);
}

TEST(FramePacer, OverrunBelowThreePeriodsDoesNotSkip) {
  FramePacer pacer;
  pacer.set_last_frame_ms(1000);
  PaceResult r = pacer.Pace(1063, 60, true);  // over = 47
  EXPECT_FALSE(r.skip);
  EXPECT_EQ(pacer.last_frame_ms(), 1063u + 47u);
}

TEST(FramePacer, SkipNeedsPermission) {
  FramePacer pacer;
  pacer.set_last_frame_ms(1000);
  PaceResult r = pacer.Pace(1100, 60, false);
  EXPECT_FALSE(r.skip);
  EXPECT_EQ(pacer.last_frame_ms(), 1100u + 84u);
}

TEST(FramePacer, StallOf250MsOrMoreIsForgotten) {
  FramePacer pacer;
  pacer.set_last_frame_ms(1000);
  // over = 266 - 16 = 250: no skip, no catch-up: the reference becomes now.
  PaceResult r = pacer.Pace(1266, 60, true);
  EXPECT_FALSE(r.skip);
  EXPECT_EQ(r.current_time_ms, 1266u);
  EXPECT_EQ(pacer.last_frame_ms(), 1266u);
  // The frames after the stall are paced normally: the next one sleeps.
  r = pacer.Pace(1270, 60, true);
  EXPECT_GT(r.sleep_ms, 0u);

  // Just below the limit: over = 249 skips.
  FramePacer other;
  other.set_last_frame_ms(1000);
  r = other.Pace(1265, 60, true);
  EXPECT_TRUE(r.skip);
}

TEST(FramePacer, NoBurstOfCatchUpFramesAfterAStall) {
  FramePacer pacer;
  uint32_t clock = 5000;
  pacer.set_last_frame_ms(clock);
  clock += 2000;  // a two-second stall
  PaceResult r = pacer.Pace(clock, 60, true);
  EXPECT_FALSE(r.skip);
  int frames_without_sleep = 0;
  for (int i = 0; i < 10; ++i) {
    r = pacer.Pace(clock, 60, true);
    if (r.sleep_ms == 0) ++frames_without_sleep;
    clock += r.sleep_ms;
  }
  EXPECT_EQ(frames_without_sleep, 0);
}

TEST(FramePacer, WrapOfTheTimerIsHarmless) {
  FramePacer pacer;
  pacer.set_last_frame_ms(0xFFFFFFF8u);
  PaceResult r = pacer.Pace(2, 60, true);  // elapsed = 10
  EXPECT_EQ(r.sleep_ms, 6u);
  EXPECT_EQ(pacer.last_frame_ms(), 8u);
}

TEST(FrameRateCounter, PublishesWhenTheSecondChanges) {
  FrameRateCounter counter;
  counter.Reset(1000);
  for (uint32_t t = 1000; t < 2000; t += 100) {
    EXPECT_FALSE(counter.CountFrame(t));
    counter.CountDrawn();
  }
  EXPECT_EQ(counter.frames(), 10);
  EXPECT_TRUE(counter.CountFrame(2000));
  EXPECT_EQ(counter.frames_last_second(), 10);
  EXPECT_EQ(counter.drawn_last_second(), 10);
  EXPECT_EQ(counter.frames(), 1);
  EXPECT_EQ(counter.drawn(), 0);
}

TEST(FramePacer, SixtyFramesCountedPerSecond) {
  FramePacer pacer;
  uint32_t clock = 0;
  pacer.Reset(clock);
  std::vector<int32_t> published;
  for (int i = 0; i < 250; ++i) {
    PaceResult r = pacer.Pace(clock, 60, true);
    if (r.second_ended) published.push_back(pacer.rate().frames_last_second());
    clock += r.sleep_ms;
  }
  // The first second also holds the frame at time 0 and the one at 999 ms.
  EXPECT_EQ(published, (std::vector<int32_t>{61, 60, 60, 60}));
}

}  // namespace
}  // namespace talven
