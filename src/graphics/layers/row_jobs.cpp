#include "graphics/layers/row_jobs.h"

#include <algorithm>
#include <atomic>

namespace talven {

namespace {

// A job while it is posted: the description and the first row no worker has taken yet.
struct PostedJob {
  const RowJob* job = nullptr;
  std::atomic<int32_t> next_row{0};
};

}  // namespace

void RunRowJob(WorkerSet& workers, const RowJob& job) {
  if (job.rows <= 0 || job.run == nullptr) return;
  const int n = workers.count();
  if (n == 0) {
    job.run(job, 0, job.rows);
    return;
  }
  const int32_t chunks = n * kRowChunksPerWorker;
  const int32_t chunk_rows = std::max<int32_t>(1, (job.rows + chunks - 1) / chunks);
  PostedJob posted;
  posted.job = &job;
  for (int i = 0; i < n; ++i) {
    WorkerJobRecord& record = workers.record(i);
    record.words[1] = static_cast<uint32_t>(job.kind);
    record.words[2] = static_cast<uint32_t>(chunk_rows);
    record.words[3] = static_cast<uint32_t>(job.rows);
    record.context = &posted;
    workers.Dispatch(i);
  }
  for (int i = 0; i < n; ++i) workers.WaitDone(i);
}

void RunGraphicsWorkerJob(WorkerJobRecord& record) {
  auto* posted = static_cast<PostedJob*>(record.context);
  if (posted == nullptr || posted->job == nullptr || posted->job->run == nullptr) return;
  const RowJob& job = *posted->job;
  const auto chunk_rows = static_cast<int32_t>(record.words[2]);
  const auto rows = static_cast<int32_t>(record.words[3]);
  if (chunk_rows <= 0) return;
  for (;;) {
    // Relaxed is enough: the job itself was handed over by the start event, and the rows come
    // back to the dispatcher with the done event.
    const int32_t first = posted->next_row.fetch_add(chunk_rows, std::memory_order_relaxed);
    if (first >= rows) return;
    job.run(job, first, std::min(rows, first + chunk_rows));
  }
}

}  // namespace talven
