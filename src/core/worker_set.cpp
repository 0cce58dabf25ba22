/*
 * Hands jobs to worker threads through latched events. The dispatcher fills a record before
 * Dispatch and leaves it alone until WaitDone returns, since the worker uses that same record
 * without a lock.
 */
#include "core/worker_set.h"

#include <algorithm>
#include <cassert>

namespace talven {

// Signals do not add up: two before a Wait let only one through.
void AutoResetEvent::Signal() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = true;
  }
  cv_.notify_one();
}

void AutoResetEvent::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  signalled_ = false;
}

void AutoResetEvent::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate covers spurious wake-ups and a signal that came before the wait.
  cv_.wait(lock, [this] { return signalled_; });
  signalled_ = false;
}

WorkerSet::~WorkerSet() {
  Stop();
}

int WorkerSet::CountFor(int maximum_workers, int minimum_workers, int processors) {
  // The maximum is applied last, so it wins even over a larger minimum.
  return std::min(maximum_workers, std::max(minimum_workers, processors));
}

void WorkerSet::Start(int count, WorkerJobFn job) {
  assert(workers_.empty() && "WorkerSet started twice");
  job_ = job;
  stopping_.store(false);
  count = std::max(count, 1);
  workers_.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    auto worker = std::make_unique<Worker>();
    worker->record.words[0] = static_cast<uint32_t>(i);
    workers_.push_back(std::move(worker));
  }
}

void WorkerSet::Loop(Worker* worker) {
  for (;;) {
    worker->start.Wait();
    // Must come before started is signalled: otherwise WaitDone could consume the initial done and
    // return before the job ran.
    worker->done.Reset();
    worker->started.Signal();
    if (stopping_.load()) break;
    if (job_ != nullptr) job_(worker->record);
    worker->done.Signal();
  }
  worker->done.Signal();
}

void WorkerSet::Dispatch(int i) {
  Worker& worker = *workers_[static_cast<size_t>(i)];
  // The start event stays set, so the signal is not lost if the new thread has yet to reach its
  // wait.
  if (!worker.thread.joinable()) worker.thread = std::thread(&WorkerSet::Loop, this, &worker);
  worker.start.Signal();
  worker.started.Wait();
}

void WorkerSet::WaitDone(int i) {
  workers_[static_cast<size_t>(i)]->done.Wait();
}

void WorkerSet::RunOnAll(int n) {
  n = std::min(n, count());
  // Dispatching all before waiting lets the jobs overlap.
  for (int i = 0; i < n; ++i) Dispatch(i);
  for (int i = 0; i < n; ++i) WaitDone(i);
}

void WorkerSet::Stop() {
  if (workers_.empty()) return;
  // Set before the start signals, so a woken worker sees it and leaves.
  stopping_.store(true);
  for (auto& worker : workers_) worker->start.Signal();
  for (auto& worker : workers_) {
    if (worker->thread.joinable()) worker->thread.join();
  }
  // Only after the joins, because the threads use these workers.
  workers_.clear();
}

}  // namespace talven
