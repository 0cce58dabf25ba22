#include "graphics/layers/row_jobs.h"

namespace talven {

void RunRowJob(WorkerSet& workers, const RowJob& job) {
  if (job.rows <= 0 || job.run == nullptr) return;
  const int n = workers.count();
  if (n == 0) {
    job.run(job, 0, job.rows);
    return;
  }
  for (int i = 0; i < n; ++i) {
    WorkerJobRecord& record = workers.record(i);
    const int64_t first = int64_t{job.rows} * i / n;
    const int64_t end = int64_t{job.rows} * (i + 1) / n;
    record.words[1] = static_cast<uint32_t>(job.kind);
    record.words[2] = static_cast<uint32_t>(first);
    record.words[3] = static_cast<uint32_t>(end);
    record.context = const_cast<RowJob*>(&job);
    workers.Dispatch(i);
  }
  for (int i = 0; i < n; ++i) workers.WaitDone(i);
}

void RunGraphicsWorkerJob(WorkerJobRecord& record) {
  const auto* job = static_cast<const RowJob*>(record.context);
  if (job == nullptr || job->run == nullptr) return;
  const auto first = static_cast<int32_t>(record.words[2]);
  const auto end = static_cast<int32_t>(record.words[3]);
  if (first < end) job->run(*job, first, end);
}

}  // namespace talven
