// Row work shared between the image-processing workers: composition (kinds 101-104 for the
// children's kernels) and the presenter's scaling (11 nearest, 21 bilinear, 41 reduction).
//
// The dispatcher writes each worker's record, starts it and waits until it has taken the job, and
// after all are posted waits for every worker's completion. The workers only run between the
// first start and the last completion, so the layer tree needs no lock.
//
// How the rows are shared: they are cut into chunks, two per worker, and each worker takes the
// next chunk nobody has taken until none is left. When both workers run at once each ends up with
// about half the rows, as with a fixed split; when the system holds one back (another program on
// the same processor) the other takes over its chunks instead of the frame waiting for it. Each
// row is done exactly once, by one worker, and the result does not depend on which.
#pragma once

#include <cstdint>

#include "core/worker_set.h"

namespace talven {

// Job kinds as the worker records carry them.
enum class RowJobKind : uint32_t {
  kScaleNearest = 11,
  kScaleBilinear = 21,
  kReduce = 41,
  kComposeGroup = 100,  // a group's children in drawing order, each with its kind's kernel
  kBlendOpaque = 101,
  kBlendOpaqueMasked = 102,
  kBlendAlpha = 103,
  kBlendAlphaMasked = 104,
};

struct RowJob {
  RowJobKind kind = RowJobKind::kBlendOpaque;
  int32_t rows = 0;
  // Does rows [first_row, end_row) of the job; runs on a worker thread, once per chunk.
  void (*run)(const RowJob& job, int32_t first_row, int32_t end_row) = nullptr;
  const void* data = nullptr;  // the kind's own description; not owned
};

// Chunks per worker: enough for one worker to take over from another that is held back, few
// enough that each chunk is a long run of rows.
inline constexpr int kRowChunksPerWorker = 2;

// Posts `job` to the workers and waits until every row is done. Without started workers (a tool
// or a test that has none) the rows run on the calling thread, all in one call.
void RunRowJob(WorkerSet& workers, const RowJob& job);

// The job function the graphics subsystem installs into the worker set: takes chunks of the
// posted job (word 1 kind, word 2 rows per chunk, word 3 the job's row count; context the posted
// job) until none is left.
void RunGraphicsWorkerJob(WorkerJobRecord& record);

}  // namespace talven
