/*
 * Drives PauseGate on a virtual clock with callbacks that stand in for the window state and the
 * message pump. Wait returns 0 when the pass may run and 1 when the program is ending, and the
 * callbacks change the captured state to let a waiting gate go.
 */
#include <gtest/gtest.h>

#include "core/pause_gate.h"

namespace talven {
namespace {

TEST(PauseGate, RunsAtOnceWhileActiveOrWhenRunningWhileInactive) {
  RunState run;
  auto clock = CreateVirtualClock();
  bool active = true;
  PauseGate gate(run, *clock, {[&] { return active; }, [] {}});
  EXPECT_EQ(gate.Wait(), 0);
  active = false;  // run-while-inactive is on by default
  EXPECT_EQ(gate.Wait(), 0);
  EXPECT_EQ(run.paused, 0);
  EXPECT_EQ(clock->NowMs(), 0u);
}

TEST(PauseGate, WaitsWhileInactiveAndShiftsTheStoppingTimers) {
  RunState run;
  run.run_while_inactive = 0;
  run.timer_stops_while_inactive[1] = 1;
  run.timer_stops_while_inactive[3] = 1;
  for (uint32_t& base : run.timer_base_ms) base = 100;
  auto clock = CreateVirtualClock(1000);
  bool active = false;
  int pumps = 0;
  PauseGate gate(run, *clock,
                 {[&] { return active; },
                  [&] {
                    if (++pumps == 5) active = true;  // the window comes back
                  }});
  EXPECT_EQ(gate.Wait(), 0);
  EXPECT_EQ(pumps, 5);
  EXPECT_EQ(run.paused, 0);
  // Update, pump, check, sleep 10 ms: five rounds until the update sees the window again.
  EXPECT_EQ(clock->NowMs(), 1050u);
  // Timers 1 and 3 move by the 50 ms spent waiting, so their elapsed time stays 900 ms: 1000 - 100
  // before, 1050 - 150 after.
  EXPECT_EQ(run.timer_base_ms[0], 100u);
  EXPECT_EQ(run.timer_base_ms[1], 150u);
  EXPECT_EQ(run.timer_base_ms[2], 100u);
  EXPECT_EQ(run.timer_base_ms[3], 150u);
}

TEST(PauseGate, StopsThePassWhenTheProgramEnds) {
  RunState run;
  run.run_while_inactive = 0;
  auto clock = CreateVirtualClock();
  PauseGate gate(run, *clock, {[] { return false; }, [&] { run.running = 0; }});
  // The window never becomes active here, so the end of the program is the one way out, and paused
  // stays set.
  EXPECT_EQ(gate.Wait(), 1);
  EXPECT_EQ(run.paused, 1);

  RunState run2;
  run2.run_while_inactive = 0;
  PauseGate gate2(run2, *clock, {[] { return false; }, [&] { run2.SetQuit(true); }});
  EXPECT_EQ(gate2.Wait(), 1);
}

}  // namespace
}  // namespace talven
