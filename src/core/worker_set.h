// The image-processing worker threads of the engine core (start-up step 19, Concurrency, shutdown
// step 2). Each worker owns a job record of 25 32-bit words (word 0 = its index, word 1 = the
// job code: 11, 21, 41, 101-104, defined by the compositor and the blend kernels) and three
// auto-reset events: start (not signalled), started (not signalled), done (signalled).
//
// Worker loop: wait start; reset done; signal started; leave if stopping; run the job; signal
// done; wait again. On leaving it signals done.
// Dispatcher (the compositor): fill job record i, Start(i) (signals start i and waits
// for started i), and finally WaitDone(i) for every worker it used. Because done starts
// signalled and is auto-reset, each WaitDone consumes that worker's one completion.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace talven {

// An auto-reset event: Signal() lets exactly one Wait() through, then it is clear again.
class AutoResetEvent {
 public:
  explicit AutoResetEvent(bool signalled = false) : signalled_(signalled) {}
  void Signal();
  void Reset();
  void Wait();

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool signalled_;
};

struct WorkerJobRecord {
  std::array<uint32_t, 25> words{};  // word 0: worker index; word 1: job code; rest: the job's
  void* context = nullptr;           // not owned: what the job works on (layers, rows)
};

// The job function the compositor installs: runs job words[1] for worker words[0].
using WorkerJobFn = void (*)(WorkerJobRecord& record);

class WorkerSet {
 public:
  WorkerSet() = default;
  ~WorkerSet();
  WorkerSet(const WorkerSet&) = delete;
  WorkerSet& operator=(const WorkerSet&) = delete;

  // Start-up step 19: `count` workers (at least 1) running `job`. Starting twice is an error.
  // A worker's thread is created when the worker is first dispatched: a run that never composes
  // in parallel never pays for the threads.
  void Start(int count, WorkerJobFn job);
  // Shutdown step 2: stopping flag, every start event signalled, every thread joined.
  void Stop();

  int count() const { return static_cast<int>(workers_.size()); }
  bool started() const { return !workers_.empty(); }
  WorkerJobRecord& record(int i) { return workers_[static_cast<size_t>(i)]->record; }

  // The dispatcher's side (one thread at a time, never during Stop): signal start i and wait
  // until worker i has taken the job.
  void Dispatch(int i);
  // Wait for worker i's completion.
  void WaitDone(int i);
  // Convenience: Dispatch 0..n-1, then WaitDone 0..n-1.
  void RunOnAll(int n);

  // The worker count rule of start-up step 2.
  static int CountFor(int maximum_workers, int minimum_workers, int processors);

 private:
  struct Worker {
    WorkerJobRecord record;
    AutoResetEvent start{false};
    AutoResetEvent started{false};
    AutoResetEvent done{true};
    std::thread thread;  // created by the first Dispatch
  };
  void Loop(Worker* worker);

  std::vector<std::unique_ptr<Worker>> workers_;
  WorkerJobFn job_ = nullptr;
  std::atomic<bool> stopping_{false};
};

}  // namespace talven
