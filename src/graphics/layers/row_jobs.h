// Row work shared between the image-processing workers: composition blends (kinds 101-104) and
// the presenter's scaling (11 nearest, 21 bilinear, 41 reduction).
//
// The dispatcher splits a job's rows evenly (one worker takes them all; with two the first takes
// [0, h/2) and the second [h/2, h)), writes each worker's record, starts it and waits until it has
// taken the job, and after all are posted waits for every worker's completion. The workers only
// run between the first start and the last completion, so the layer tree needs no lock.
#pragma once

#include <cstdint>

#include "core/worker_set.h"

namespace talven {

// Job kinds as the worker records carry them.
enum class RowJobKind : uint32_t {
  kScaleNearest = 11,
  kScaleBilinear = 21,
  kReduce = 41,
  kBlendOpaque = 101,
  kBlendOpaqueMasked = 102,
  kBlendAlpha = 103,
  kBlendAlphaMasked = 104,
};

struct RowJob {
  RowJobKind kind = RowJobKind::kBlendOpaque;
  int32_t rows = 0;
  // Does rows [first_row, end_row) of the job; runs on a worker thread.
  void (*run)(const RowJob& job, int32_t first_row, int32_t end_row) = nullptr;
  const void* data = nullptr;  // the kind's own description; not owned
};

// Posts `job` to the workers and waits until every share is done. Without started workers (a
// tool or a test that has none) the rows run on the calling thread.
void RunRowJob(WorkerSet& workers, const RowJob& job);

// The job function the graphics subsystem installs into the worker set: runs the share that the
// record names (word 1 kind, word 2 first row, word 3 end row, context the RowJob).
void RunGraphicsWorkerJob(WorkerJobRecord& record);

}  // namespace talven
