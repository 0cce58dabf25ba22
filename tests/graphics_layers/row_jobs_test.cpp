// The sharing of a job's rows between the workers: every row is done once, whatever the worker
// count, and a worker that is held back leaves its rows to the other.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "core/worker_set.h"
#include "graphics/layers/row_jobs.h"

namespace talven {
namespace {

// Counts how often each row was done; each row is touched by one worker only, so plain counters
// are enough (and ThreadSanitizer would see two workers on one row).
struct RowCounts {
  std::vector<int> done;
};

void CountRows(const RowJob& job, int32_t first, int32_t end) {
  auto& counts = *static_cast<RowCounts*>(const_cast<void*>(job.data));
  for (int32_t row = first; row < end; ++row) ++counts.done[static_cast<size_t>(row)];
}

TEST(RowJobs, EveryRowIsDoneExactlyOnceWithAnyWorkerCount) {
  for (int worker_count : {0, 1, 2}) {
    WorkerSet workers;
    if (worker_count > 0) workers.Start(worker_count, &RunGraphicsWorkerJob);
    for (int32_t rows : {1, 2, 3, 4, 5, 7, 64, 1080}) {
      RowCounts counts{std::vector<int>(static_cast<size_t>(rows), 0)};
      RowJob job{RowJobKind::kComposeGroup, rows, &CountRows, &counts};
      RunRowJob(workers, job);
      for (int32_t row = 0; row < rows; ++row) {
        ASSERT_EQ(counts.done[static_cast<size_t>(row)], 1)
            << worker_count << " workers, " << rows << " rows, row " << row;
      }
    }
    workers.Stop();
  }
}

// The worker that takes row 0 stops there until every other row is done. With a fixed half for
// each worker it would have to do the rest of its half afterwards; with chunks taken in turn the
// other worker has done them meanwhile, and the held-back one did no more than its first chunk.
struct HeldBack {
  int32_t rows = 0;
  std::atomic<int32_t> rows_done{0};
  std::atomic<int32_t> rows_by_held_back{0};
  std::atomic<std::thread::id> held_back{};
  std::atomic<bool> gave_up{false};
};

void RunHeldBack(const RowJob& job, int32_t first, int32_t end) {
  auto& state = *static_cast<HeldBack*>(const_cast<void*>(job.data));
  if (first == 0) {
    state.held_back = std::this_thread::get_id();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (state.rows_done.load() < state.rows - end) {
      if (std::chrono::steady_clock::now() > deadline) {
        state.gave_up = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  if (state.held_back.load() == std::this_thread::get_id()) state.rows_by_held_back += end - first;
  state.rows_done += end - first;
}

TEST(RowJobs, AWorkerHeldBackLeavesItsRowsToTheOther) {
  WorkerSet workers;
  workers.Start(2, &RunGraphicsWorkerJob);
  HeldBack state;
  state.rows = 400;
  RowJob job{RowJobKind::kScaleBilinear, state.rows, &RunHeldBack, &state};
  RunRowJob(workers, job);
  workers.Stop();
  EXPECT_FALSE(state.gave_up.load());
  EXPECT_EQ(state.rows_done.load(), 400);
  EXPECT_LT(state.rows_by_held_back.load(), 200);
}

}  // namespace
}  // namespace talven
