// The sound system: the sound tree, the command ring between the script thread and the sound
// thread, the sound thread itself with its fades, position checks and refills, and the output
// device with its mixer.
//
// Threads: the script thread posts ring commands, changes a few record fields and reads records
// for queries, always under the engine lock; the sound thread holds the engine lock for each whole
// pass. The audio device pulls the mixer on its own thread (or, for a caller-paced device, inside
// the sound thread's pass, which then follows the device's timeline).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/stop_signal.h"
#include "platform/audio_device.h"
#include "sound/mixer.h"
#include "sound/private/sound_stream.h"
#include "sound/sound_record.h"
#include "sound/sound_services.h"

namespace talven {

class Clock;

// Ring command codes.
enum class SoundOp : uint8_t {
  kLoad = 1,
  kPlay = 2,
  kPause = 3,
  kFadeOut = 4,
  kSetVolume = 5,
  kSetFadeTarget = 6,
  kSetLoopCount = 7,
  kSetEnd = 8,
  kSetStart = 9,
  kSetLoopStart = 10,
  kSetPan = 11,
  kSetFrequency = 12,
  kSync = 13,
  kStop = 14,
};

constexpr int kSoundRingEntries = 1024;
constexpr size_t kSoundRingNameBytes = 256;  // with the terminating zero
constexpr int kErrSoundRingFull = 110200;

// What the sound system needs from the engine. Everything is borrowed; all of it must be set.
struct SoundHost {
  Clock* clock = nullptr;
  std::recursive_mutex* engine_lock = nullptr;
  std::atomic<uint8_t>* quit = nullptr;  // the engine's quit flag
  SoundServices* services = nullptr;     // files and reports (sound/sound_services.h)
};

// Focus state the frame thread copies in (engine lock).
struct SoundFocus {
  bool suspended = false;          // the engine pauses while its window is inactive
  bool background_running = true;  // run-while-inactive
  bool window_active = true;
};

class SoundSystem {
 public:
  explicit SoundSystem(SoundHost host);
  ~SoundSystem();
  SoundSystem(const SoundSystem&) = delete;
  SoundSystem& operator=(const SoundSystem&) = delete;

  // --- Start-up and shutdown ---
  // Opens the output device when sound is switched on; a device that cannot be opened switches
  // sound off. Returns whether sound is on.
  bool OpenDevice(bool sound_enabled, std::unique_ptr<AudioDevice> device);
  // Starts the sound thread (whether sound is on or off).
  void StartThread();
  // The keep-alive sound "ROOT" under the sound root and its three start-up commands.
  void CreateKeepAlive();
  // Waits for the sound thread to finish (the quit flag must be set, or it is set here).
  void StopThread();
  // Closes the output device and frees every voice.
  void CloseDevice();

  bool sound_on() const { return sound_on_; }
  // The sound thread ended on an error (shown in its "DEBUG Message" box). Any thread.
  bool failed() const { return failed_.load(); }
  int8_t thread_state();  // -1 never started, 0 running, 1 finished (engine lock)

  // --- Script thread (engine lock held or taken inside) ---
  std::recursive_mutex& lock() { return *host_.engine_lock; }
  SoundNode& root() { return root_; }
  std::string& current_path() { return current_path_; }
  // Posts a ring command; returns the entry index, or -1 when the ring is full (reported) or
  // the name does not fit an entry.
  int Post(SoundNode* node, SoundOp op, int32_t argument, std::string_view name = {});
  // Waits (without the lock) until the entry is done or the sound thread has ended.
  void WaitDone(int entry);
  // Waits until the node's state is stopped or the sound thread has ended.
  void WaitStopped(SoundNode* node);
  // On a caller-paced device (a virtual clock) waits, without the lock, until the sound
  // thread's timeline has caught up with the clock and the ring is empty, so that what the
  // script thread reads next is the sound's state at the script's own time, every command
  // posted so far applied (a run on the virtual clock is repeatable). Returns at once otherwise.
  void WaitForTimeline();
  // Unlinks a node from the tree (engine lock). It is freed once no pending ring command names
  // it or a node below it.
  void Unlink(SoundNode* node);
  void SetFocus(const SoundFocus& focus);  // engine lock

  // --- For tests and benchmarks ---
  Mixer& mixer() { return mixer_; }
  uint32_t SoundNowMs();
  // Runs one pass of the sound thread's loop on the calling thread (the thread must not run).
  // Returns false when the loop would end.
  bool RunPassForTest() { return Pass(); }

 private:
  // Post writes an entry (its name up to the terminating zero) before anything reads it, so the
  // ring is allocated without initialisation and its pages are touched only as commands arrive.
  struct RingEntry {
    SoundNode* node;
    SoundOp op;
    int32_t argument;
    uint32_t post_ms;
    bool done;  // shared with waiting threads: read and written through std::atomic_ref
    char name[kSoundRingNameBytes];
  };
  using Handler = int (SoundSystem::*)(RingEntry& entry);

  void ThreadMain();
  bool Pass();  // one loop pass; false: leave the loop
  void Fail(int code);
  int Focus();
  int Dispatch();
  void Advance(int64_t frames);
  bool Behind();
  bool Pending(const SoundNode* subtree) const;  // a pending ring entry names it or a child

  // Walks.
  void FadeWalk(SoundNode* node);
  int PositionWalk(SoundNode* node);
  int RefillWalk(SoundNode* node);
  void PauseAll(SoundNode* node);
  int ResumeAll(SoundNode* node);
  void ReleaseAll(SoundNode* node);

  // Node rules.
  bool IsHeld(const SoundNode* node) const;
  int32_t EffectiveVolume(const SoundNode* node) const;
  void ApplyVolume(SoundNode* node, int32_t volume);  // a sound: volume * parent / 256
  void ApplyToGroup(SoundNode* group);
  void ApplyPan(SoundRecord& r);
  void ApplyFrequency(SoundRecord& r);
  void Silence(SoundNode* node);  // volume 2 through the parent
  void PauseOne(SoundNode* node);
  int ResumeOne(SoundNode* node);
  void StopNow(SoundNode* node, bool clear_name);
  bool Quitting() const;

  // Ring handlers.
  int OnLoad(RingEntry& e);
  int OnPlay(RingEntry& e);
  int OnPause(RingEntry& e);
  int OnFadeOut(RingEntry& e);
  int OnSetVolume(RingEntry& e);
  int OnSetFadeTarget(RingEntry& e);
  int OnSetLoopCount(RingEntry& e);
  int OnSetEnd(RingEntry& e);
  int OnSetStart(RingEntry& e);
  int OnSetLoopStart(RingEntry& e);
  int OnSetPan(RingEntry& e);
  int OnSetFrequency(RingEntry& e);
  int OnSync(RingEntry& e);
  int OnStop(RingEntry& e);
  int PauseTree(SoundNode* node, bool pause);

  SoundHost host_;
  Mixer mixer_;
  StreamContext stream_;
  std::unique_ptr<AudioDevice> device_;
  std::atomic<bool> failed_{false};
  bool device_open_ = false;
  bool sound_on_ = false;
  bool caller_paced_ = false;
  int64_t frames_rendered_ = 0;  // caller-paced: the timeline's position
  std::vector<float> render_scratch_;

  SoundNode root_;
  std::string current_path_ = "S0";
  std::vector<std::unique_ptr<SoundNode>> unlinked_;

  std::unique_ptr<RingEntry[]> ring_;
  int write_index_ = 0;  // engine lock
  int read_index_ = 0;   // engine lock
  std::array<Handler, 15> handlers_{};

  SoundFocus focus_;
  bool focus_muted_ = false;
  uint32_t now_ms_ = 0;       // the pass's time stamp
  int8_t thread_state_ = -1;  // engine lock
  std::atomic<bool> thread_finished_{false};
  StopSignal stop_;  // ends the sound thread's pause between passes at once
  std::thread thread_;
};

}  // namespace talven
