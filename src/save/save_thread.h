// The save thread: compresses large blocks and writes save files in the background, so that a
// save command never holds the frame loop for longer than it takes to copy what it saves.
//
// The script thread captures everything a save needs at the moment of the command (the payload
// of a new block, the memory blocks to write, the file's path) into a SaveJob and queues it.
// One thread runs the jobs in the order they were queued, so saves into one file land in command
// order and a block is compressed before any write that holds it. The script thread learns that
// a job finished by its sequence number (Finished) and only then reads the job's results.
//
// Stop() runs every queued job before the thread ends; a job queued after that runs at once on
// the caller's thread. No save is lost on quit.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/durable_files.h"
#include "save/save_format.h"

namespace talven {

// One memory block. Its record is made once: at the save command for a small payload, or on the
// save thread from `payload` for a large one. After it was queued the script thread reads neither
// field until the job that compresses it has finished.
struct SavedBlock {
  save::BlockKind kind = save::BlockKind::kVariable;
  std::vector<uint8_t> payload;  // waiting to be compressed; released once compressed
  std::vector<uint8_t> record;   // the block record; empty when compression failed
};

using SavedBlocks = std::array<std::shared_ptr<SavedBlock>, save::kBlockCount>;

struct SaveJob {
  // Set by the script thread before the job is queued; read-only afterwards.
  std::shared_ptr<SavedBlock> compress;  // a block to compress first, or null
  int compress_slot = -1;                // its memory slot (block number - 1)
  bool write = false;                    // then write `blocks` into the file at `path`
  std::filesystem::path path;
  std::string file_name;  // as the script named it (engine text), for reports
  DurableFiles* files = nullptr;
  SavedBlocks blocks;     // the memory blocks at the moment of the command
  uint64_t emptying = 0;  // the script side's count of emptied memory after taking `blocks`

  // Set by the save thread; read by the script thread once the job has finished.
  bool compress_failed = false;
  int error = 0;         // 0, or the report: 108030, 108040, 100010 or 102140
  int system_error = 0;  // the errno value that goes with 102140
};

// Runs one job on the calling thread: compression, then the file write.
void RunSaveJob(SaveJob& job);

class SaveThread {
 public:
  SaveThread() = default;
  ~SaveThread() { Stop(); }
  SaveThread(const SaveThread&) = delete;
  SaveThread& operator=(const SaveThread&) = delete;

  // Queues `job` (the thread starts with the first job) and returns its sequence number (1, 2,
  // ...). After Stop() the job runs at once on the caller's thread.
  uint64_t Submit(std::shared_ptr<SaveJob> job);
  // True once job `sequence` and every job before it has finished.
  bool Finished(uint64_t sequence);
  // Blocks until every queued job has finished.
  void WaitUntilIdle();
  // Runs every queued job, then ends the thread. Safe to call more than once.
  void Stop();

 private:
  void Loop();

  std::mutex mutex_;
  std::condition_variable work_;  // a job was queued, or stopping
  std::condition_variable idle_;  // a job finished
  std::deque<std::shared_ptr<SaveJob>> queue_;
  uint64_t submitted_ = 0;
  uint64_t finished_ = 0;
  bool started_ = false;
  bool stopping_ = false;
  bool exited_ = false;  // the thread has left its loop: later jobs run on the caller's thread
  std::thread thread_;
};

}  // namespace talven
