#include "save/save_thread.h"

#include <cerrno>
#include <new>
#include <utility>

namespace talven {

using namespace save;

namespace {

// Writes the non-empty blocks of `job` into its file: a new file, or the old one with the blocks
// appended or replaced. Fills in the job's error.
void WriteJobFile(SaveJob& job) {
  DurableFiles& files = *job.files;
  BlockViews views;
  for (size_t i = 0; i < job.blocks.size(); ++i) {
    if (job.blocks[i]) views[i] = job.blocks[i]->record;
  }
  std::vector<uint8_t> old_file;
  int rc = files.ReadWhole(job.path, &old_file);
  std::vector<uint8_t> new_file;
  try {
    if (rc == ENOENT) {
      if (int made = files.MakeFolder(job.path.parent_path()); made != 0) rc = made;
      new_file = ComposeNewSaveFile(views);
    } else if (rc == 0) {
      SaveFileHeader header;
      if (const int code = ReadSaveFileHeader(old_file, &header); code != 0) {
        job.error = code;
        return;
      }
      if (!ComposeUpdatedSaveFile(old_file, header, views, &new_file)) {
        job.error = kErrBadMagic;
        return;
      }
    }
  } catch (const std::bad_alloc&) {
    job.error = kErrNoMemory;
    return;
  }
  if (rc == 0 || rc == ENOENT) {
    // What a save killed half-way left in the folder goes before this one writes.
    RemoveStaleTemporaries(files, job.path.parent_path());
    rc = ReplaceFileDurably(files, job.path, new_file);
  }
  if (rc != 0) {
    job.error = kErrCannotWrite;
    job.system_error = rc;
  }
}

}  // namespace

void RunSaveJob(SaveJob& job) {
  if (job.compress) {
    SavedBlock& block = *job.compress;
    job.compress_failed = !BuildBlockRecord(block.kind, block.payload, &block.record);
    std::vector<uint8_t>().swap(block.payload);
  }
  if (job.write) WriteJobFile(job);
}

uint64_t SaveThread::Submit(std::shared_ptr<SaveJob> job) {
  std::unique_lock<std::mutex> lock(mutex_);
  const uint64_t sequence = ++submitted_;
  if (exited_) {
    // The thread is gone (shutdown): the caller's thread is the only one left to run jobs.
    lock.unlock();
    RunSaveJob(*job);
    job.reset();
    lock.lock();
    finished_ = sequence;
    idle_.notify_all();
    return sequence;
  }
  if (!started_) {
    started_ = true;
    thread_ = std::thread(&SaveThread::Loop, this);
  }
  queue_.push_back(std::move(job));
  work_.notify_one();
  return sequence;
}

bool SaveThread::Finished(uint64_t sequence) {
  std::lock_guard<std::mutex> lock(mutex_);
  return finished_ >= sequence;
}

void SaveThread::WaitUntilIdle() {
  std::unique_lock<std::mutex> lock(mutex_);
  idle_.wait(lock, [this] { return finished_ == submitted_; });
}

void SaveThread::Stop() {
  std::thread worker;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    if (!started_) exited_ = true;
    worker = std::move(thread_);
  }
  work_.notify_all();
  if (worker.joinable()) worker.join();
}

void SaveThread::Loop() {
  for (;;) {
    std::shared_ptr<SaveJob> job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      work_.wait(lock, [this] { return !queue_.empty() || stopping_; });
      if (queue_.empty()) {
        exited_ = true;
        return;
      }
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    RunSaveJob(*job);
    job.reset();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++finished_;
    }
    idle_.notify_all();
  }
}

}  // namespace talven
