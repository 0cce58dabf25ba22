#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "core/worker_set.h"

namespace talven {
namespace {

// A trivial job: word 1 is the job code; the job adds word 2 into the shared counter and writes
// its worker index into word 3.
std::atomic<int> g_sum{0};
void TrivialJob(WorkerJobRecord& record) {
  g_sum += static_cast<int>(record.words[2]);
  record.words[3] = record.words[0] + 100;
}

TEST(WorkerSet, CountRule) {
  EXPECT_EQ(WorkerSet::CountFor(2, 1, 8), 2);
  EXPECT_EQ(WorkerSet::CountFor(2, 1, 1), 1);
  EXPECT_EQ(WorkerSet::CountFor(2, 1, 0), 1);
  EXPECT_EQ(WorkerSet::CountFor(1, 1, 8), 1);
}

TEST(WorkerSet, EachDispatchRunsTheJobOnceAndWaitDoneConsumesIt) {
  g_sum = 0;
  WorkerSet workers;
  workers.Start(3, &TrivialJob);
  ASSERT_EQ(workers.count(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(workers.record(i).words[0], static_cast<uint32_t>(i));

  // The initial done signal is consumed by a first wait without a job.
  for (int round = 0; round < 200; ++round) {
    for (int i = 0; i < 3; ++i) {
      workers.record(i).words[1] = 101;
      workers.record(i).words[2] = 1;
      workers.record(i).words[3] = 0;
      workers.Dispatch(i);
    }
    for (int i = 0; i < 3; ++i) workers.WaitDone(i);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(workers.record(i).words[3], 100u + i);
  }
  EXPECT_EQ(g_sum.load(), 600);
  workers.Stop();
  EXPECT_FALSE(workers.started());
}

TEST(WorkerSet, RunOnAllUsesOnlyTheFirstN) {
  g_sum = 0;
  WorkerSet workers;
  workers.Start(4, &TrivialJob);
  for (int i = 0; i < 4; ++i) workers.record(i).words[2] = 10;
  workers.RunOnAll(2);
  EXPECT_EQ(g_sum.load(), 20);
  workers.RunOnAll(4);
  EXPECT_EQ(g_sum.load(), 60);
}

TEST(WorkerSet, StopWithoutAnyJobEndsEveryThread) {
  WorkerSet workers;
  workers.Start(2, &TrivialJob);
  workers.Stop();
  workers.Stop();  // twice is harmless
}

TEST(WorkerSet, NoJobFunctionIsHarmless) {
  WorkerSet workers;
  workers.Start(1, nullptr);
  workers.RunOnAll(1);
}

TEST(AutoResetEvent, OneSignalLetsOneWaitThrough) {
  AutoResetEvent event(true);
  event.Wait();  // consumes the initial signal
  event.Signal();
  event.Signal();  // not counted twice
  event.Wait();
  event.Reset();
  std::atomic<bool> passed{false};
  std::thread t([&] {
    event.Wait();
    passed = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(passed.load());
  event.Signal();
  t.join();
  EXPECT_TRUE(passed.load());
}

}  // namespace
}  // namespace talven
