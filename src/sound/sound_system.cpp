/*
 * Plays a tree of sounds from a ring of commands. The script thread appends entries with Post and
 * can wait for them; the sound thread repeats Pass, which hands entries to their handlers, then
 * walks the tree, and ends the thread on a negative code. Tree, records and ring indices are
 * shared under the recursive engine lock, while the done and finished flags are atomics that
 * waiters poll without it. With a caller-paced device the sound thread also renders the output
 * itself, and sound time follows the frames rendered instead of the clock.
 */
#include "sound/sound_system.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

#include "base/run_state.h"
#include "platform/clock.h"
#include "sound/private/sound_messages.h"

namespace talven {

namespace {

constexpr int kPassFrames = kAudioRateHz / 100;  // a caller-paced pass renders at most 10 ms
constexpr uint32_t kBusySleepMs = 3;
constexpr uint32_t kIdleSleepMs = 20;

// Relies on the numeric order of SoundState: 2 to 4 play, stopped (0) and loaded (1) do not.
bool Playing(const SoundRecord& r) {
  return r.state >= kSoundFadingIn && r.state <= kSoundFadingOut;
}

// Visits children before their parent, but not the start node itself. The first negative code ends
// the walk and is returned. `next` is read after fn, so fn must not unlink or free its node.
template <typename Fn>
int WalkDepthFirst(SoundNode* node, const Fn& fn) {
  for (SoundNode* c = node->first_child; c != nullptr; c = c->next) {
    if (const int code = WalkDepthFirst(c, fn); code < 0) return code;
    if (const int code = fn(c); code < 0) return code;
  }
  return 0;
}

}  // namespace

// Volume 128 gives 4000 * log10(0.5) = -1204. Zero returns early because its logarithm is infinite
// and cannot be cast to an integer.
int32_t VolumeToAttenuation(int32_t volume) {
  if (volume <= 0) return -10000;
  const double db = 4000.0 * std::log10(volume / 256.0);
  return std::clamp(static_cast<int32_t>(db), -10000, 0);
}

// Both sides use the distance from the nearer end: 128 and 384 both give c = 128, hence -1204 and
// +1204. The ends 0 and 512 give -10000 and +10000.
int32_t PanToAttenuation(int32_t pan) {
  if (pan < 0 || pan > 512) return 0;
  const int32_t c = pan <= 256 ? pan : 512 - pan;
  const int32_t a =
      c == 0 ? -10000 : std::clamp(static_cast<int32_t>(4000.0 * std::log10(c / 256.0)), -10000, 0);
  return pan <= 256 ? a : -a;
}

// At 44100 Hz, 0 gives 22050, 128 gives 33075 and 512 gives 66150. Signed 64-bit arithmetic keeps
// the negative offsets below 256 correct.
uint32_t FrequencyToRate(int32_t frequency, uint32_t rate) {
  if (frequency < 0 || frequency > 512) frequency = 256;
  const int64_t r = rate;
  return static_cast<uint32_t>(r + (frequency - 256) * (r / 2) / 256);
}

SoundSystem::SoundSystem(SoundHost host)
    : host_(std::move(host)),
      ring_(std::make_unique_for_overwrite<RingEntry[]>(kSoundRingEntries)) {
  stream_.mixer = &mixer_;
  assert(host_.services != nullptr && "SoundHost::services (NullSoundServices in tests)");
  stream_.services = host_.services;
  root_.is_group = true;
  root_.AddChild("S0", true, 1);
  // Dispatch indexes this table by the value of SoundOp, so the order must match the enum. Slot 0
  // is null and is not called.
  handlers_ = {nullptr,
               &SoundSystem::OnLoad,
               &SoundSystem::OnPlay,
               &SoundSystem::OnPause,
               &SoundSystem::OnFadeOut,
               &SoundSystem::OnSetVolume,
               &SoundSystem::OnSetFadeTarget,
               &SoundSystem::OnSetLoopCount,
               &SoundSystem::OnSetEnd,
               &SoundSystem::OnSetStart,
               &SoundSystem::OnSetLoopStart,
               &SoundSystem::OnSetPan,
               &SoundSystem::OnSetFrequency,
               &SoundSystem::OnSync,
               &SoundSystem::OnStop};
}

SoundSystem::~SoundSystem() {
  StopThread();
  CloseDevice();
}

// --- Start-up and shutdown --------------------------------------------------------------------

bool SoundSystem::OpenDevice(bool sound_enabled, std::unique_ptr<AudioDevice> device) {
  // Sound stays off unless the open succeeds. stream_ gets its own copy of the flag, with which
  // SoundOpen returns 0 without creating buffers.
  sound_on_ = false;
  if (sound_enabled && device && device->Open(&Mixer::RenderCallback, &mixer_) == 0) {
    device_ = std::move(device);
    device_open_ = true;
    sound_on_ = true;
    caller_paced_ = device_->paced_by_caller();
  }
  stream_.sound_on = sound_on_;
  return sound_on_;
}

void SoundSystem::CloseDevice() {
  if (device_open_) device_->Close();
  device_open_ = false;
  sound_on_ = false;
}

void SoundSystem::StartThread() {
  {
    std::lock_guard<std::recursive_mutex> lock(*host_.engine_lock);
    thread_state_ = 0;
  }
  // Cleared before the thread exists; clearing it later could erase the true that a quickly ending
  // thread has stored.
  thread_finished_.store(false);
  thread_ = std::thread([this] { ThreadMain(); });
}

void SoundSystem::StopThread() {
  // Makes a second call, such as the destructor's after a shutdown, do nothing. Do not call with
  // the engine lock held: the thread needs it to finish, so the join would not return.
  if (!thread_.joinable()) return;
  stop_.Request();
  thread_.join();
}

int8_t SoundSystem::thread_state() {
  std::lock_guard<std::recursive_mutex> lock(*host_.engine_lock);
  return thread_state_;
}

void SoundSystem::CreateKeepAlive() {
  if (!sound_on_) return;
  SoundNode* node = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(*host_.engine_lock);
    node = root_.AddChild("ROOT", false, kKeepAliveOrder);
    node->record.kind = SoundKind::kWav;
  }
  // The ring keeps this order, so volume and file are set before play starts.
  Post(node, SoundOp::kSetVolume, 2);
  Post(node, SoundOp::kLoad, 0, " ");
  Post(node, SoundOp::kPlay, 0);
}

// --- Script thread ------------------------------------------------------------------------------

int SoundSystem::Post(SoundNode* node, SoundOp op, int32_t argument, std::string_view name) {
  // One byte of the name field is kept for the terminator.
  if (name.size() >= kSoundRingNameBytes) return -1;
  std::unique_lock<std::recursive_mutex> lock(*host_.engine_lock);
  const int next = (write_index_ + 1) % kSoundRingEntries;
  // One slot stays empty, because equal indices mean an empty ring.
  if (next == read_index_) {
    lock.unlock();
    host_.services->ReportRingFull();
    return -1;
  }
  RingEntry& e = ring_[write_index_];
  e.node = node;
  e.op = op;
  e.argument = argument;
  e.post_ms = host_.clock->NowMs();
  if (!name.empty()) std::memcpy(e.name, name.data(), name.size());
  e.name[name.size()] = '\0';
  // The slot may hold true from its last use, so it is cleared before the entry is published;
  // otherwise WaitDone would return at once.
  std::atomic_ref<bool>(e.done).store(false, std::memory_order_release);
  const int index = write_index_;
  write_index_ = next;
  return index;
}

void SoundSystem::WaitDone(int entry) {
  // A failed Post returns -1, so its result can be passed here unchecked. A finished sound thread
  // also ends the wait, since it will not complete the entry.
  if (entry < 0) return;
  while (!std::atomic_ref<bool>(ring_[entry].done).load(std::memory_order_acquire) &&
         !thread_finished_.load()) {
    host_.clock->BackgroundWaitMs(1);
  }
}

void SoundSystem::WaitStopped(SoundNode* node) {
  for (;;) {
    {
      // The lock is taken anew for each look and given up while waiting, so the sound thread can
      // change the state.
      std::lock_guard<std::recursive_mutex> lock(*host_.engine_lock);
      if (node->record.state == kSoundStopped) return;
    }
    if (thread_finished_.load()) return;
    host_.clock->BackgroundWaitMs(1);
  }
}

void SoundSystem::WaitForTimeline() {
  if (!caller_paced_) return;
  for (;;) {
    {
      std::lock_guard<std::recursive_mutex> lock(*host_.engine_lock);
      // Done when the rendered frames have reached the clock and no command is left in the ring.
      if (!Behind() && read_index_ == write_index_) return;
    }
    if (thread_finished_.load() || !thread_.joinable()) return;
    host_.clock->BackgroundWaitMs(1);
  }
}

void SoundSystem::Unlink(SoundNode* node) {
  std::lock_guard<std::recursive_mutex> lock(*host_.engine_lock);
  // The root, or a node already unlinked, has no parent.
  if (node->parent == nullptr) return;
  // The walk below skips its start node, so that one is marked here. Dispatch then drops waiting
  // entries for the whole subtree.
  node->record.deleted = true;
  WalkDepthFirst(node, [](SoundNode* n) {
    n->record.deleted = true;
    return 0;
  });
  unlinked_.emplace_back(node->parent->Unlink(node));
  // Unlinked nodes that no pending ring entry names any more are freed (the sound thread only
  // reaches a node through the tree or the ring, both under the lock).
  std::erase_if(unlinked_, [this](std::unique_ptr<SoundNode>& n) {
    if (Pending(n.get())) return false;
    ReleaseAll(n.get());
    SoundRelease(stream_, n->record, false);
    return true;
  });
}

// Climbs from each waiting entry to the top, so an entry for a descendant also keeps the whole
// subtree from being freed.
bool SoundSystem::Pending(const SoundNode* subtree) const {
  for (int i = read_index_; i != write_index_; i = (i + 1) % kSoundRingEntries) {
    for (const SoundNode* n = ring_[i].node; n != nullptr; n = n->parent) {
      if (n == subtree) return true;
    }
  }
  return false;
}

void SoundSystem::SetFocus(const SoundFocus& focus) {
  std::lock_guard<std::recursive_mutex> lock(*host_.engine_lock);
  // Only stored here; Focus() acts on it in the next pass.
  focus_ = focus;
}

uint32_t SoundSystem::SoundNowMs() {
  if (caller_paced_) {
    return device_->origin_ms() + static_cast<uint32_t>(frames_rendered_ * 1000 / kAudioRateHz);
  }
  return host_.clock->NowMs();
}

// --- The sound thread ---------------------------------------------------------------------------

void SoundSystem::ThreadMain() {
  for (;;) {
    bool busy = false;
    {
      std::lock_guard<std::recursive_mutex> lock(*host_.engine_lock);
      busy = read_index_ != write_index_;
      if (caller_paced_ && Behind()) busy = true;
    }
    // Real time in both clock modes, like the clock's background wait, but a stop request
    // (quitting) does not wait out the pause.
    if (!(caller_paced_ && busy)) stop_.PauseMs(busy ? kBusySleepMs : kIdleSleepMs);
    if (!Pass()) break;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(*host_.engine_lock);
    // A caller-paced device's timeline runs to the clock's end.
    if (caller_paced_) {
      // Frames the timeline should hold by now: milliseconds since the device's origin times the
      // rate, rounded down.
      const int64_t due =
          int64_t{host_.clock->NowMs() - device_->origin_ms()} * kAudioRateHz / 1000;
      if (due > frames_rendered_) Advance(due - frames_rendered_);
    }
    ReleaseAll(&root_);
    for (auto& node : unlinked_) {
      ReleaseAll(node.get());
      SoundRelease(stream_, node->record, false);
    }
    thread_state_ = 1;
  }
  // Set last, so whoever sees it knows that the voices are released and thread_state_ is 1.
  thread_finished_.store(true);
}

bool SoundSystem::Behind() {
  const int64_t due = int64_t{host_.clock->NowMs() - device_->origin_ms()} * kAudioRateHz / 1000;
  return frames_rendered_ < due;
}

void SoundSystem::Advance(int64_t frames) {
  // A target already passed gives zero or a negative count, so the timeline does not run
  // backwards.
  if (frames <= 0) return;
  device_->Advance(frames);
  frames_rendered_ += frames;
}

bool SoundSystem::Quitting() const {
  return host_.quit->load(std::memory_order_relaxed) != 0 || stop_.requested();
}

bool SoundSystem::Pass() {
  std::unique_lock<std::recursive_mutex> lock(*host_.engine_lock);
  bool behind = false;
  if (caller_paced_) {
    // Follow the clock in steps of at most 10 ms, and never past a command still waiting, so
    // every command takes effect at the moment of the timeline at which it was posted.
    int64_t due_ms = int64_t{host_.clock->NowMs() - device_->origin_ms()};
    if (read_index_ != write_index_) {
      // With the clock at 50 ms and a command posted at 4 ms, rendering stops at 4 ms and Dispatch
      // runs the command there.
      due_ms = std::min<int64_t>(due_ms, ring_[read_index_].post_ms - device_->origin_ms());
    }
    const int64_t due = due_ms * kAudioRateHz / 1000;
    Advance(std::min<int64_t>(due - frames_rendered_, kPassFrames));
    behind = Behind();
  }
  // Taken once, so the whole pass works with a single time.
  now_ms_ = SoundNowMs();
  // While a caller-paced timeline is behind the clock it catches up before the quit takes hold.
  const bool quitting = Quitting() && !behind;
  int code = Focus();
  if (code == 0) code = Dispatch();
  if (code == 0) {
    WalkDepthFirst(&root_, [this](SoundNode* n) {
      FadeWalk(n);
      return 0;
    });
    code = WalkDepthFirst(&root_, [this, quitting](SoundNode* n) {
      // On the last pass playing sounds are silenced and marked stopped, which also releases
      // WaitStopped.
      if (quitting && Playing(n->record)) {
        Silence(n);
        n->record.state = kSoundStopped;
        return 0;
      }
      return PositionWalk(n);
    });
  }
  if (code == 0) {
    code = WalkDepthFirst(&root_, [this](SoundNode* n) { return RefillWalk(n); });
  }
  mixer_.Collect();
  if (code < 0) {
    // Unlocked first, so the script thread is not blocked while the message box is up.
    lock.unlock();
    Fail(code);
    return false;
  }
  return !quitting;
}

void SoundSystem::Fail(int code) {
  failed_.store(true);
  host_.services->MessageBox(kSoundErrorCaption, SoundErrorText(-code));
  if (host_.quit != nullptr) host_.quit->fetch_or(RunState::kQuitFlag);
}

int SoundSystem::Focus() {
  // focus_muted_ remembers that the tree was paused here. With background running off, losing the
  // window pauses once; later passes do nothing until it is active again.
  const bool pause_now = focus_.background_running
                             ? (focus_.suspended && !focus_muted_)
                             : (focus_.suspended || (!focus_.window_active && !focus_muted_));
  const bool resume_now =
      focus_muted_ && !focus_.suspended && (focus_.background_running || focus_.window_active);
  if (pause_now) {
    focus_muted_ = true;
    PauseAll(&root_);
  } else if (resume_now) {
    focus_muted_ = false;
    return ResumeAll(&root_);
  }
  return 0;
}

int SoundSystem::Dispatch() {
  while (read_index_ != write_index_) {
    RingEntry& e = ring_[read_index_];
    if (caller_paced_ && static_cast<int32_t>(e.post_ms - now_ms_) > 0) break;
    // A handler's result decides the entry's fate: negative is fatal, 0 keeps it at the head for
    // the next pass and holds back those behind it, positive consumes it. Entries for deleted
    // nodes keep the 1 and count as done, so their waiters return.
    int result = 1;
    if (e.node != nullptr && !e.node->record.deleted) {
      const auto op = static_cast<size_t>(e.op);
      if (op >= 1 && op < handlers_.size()) result = (this->*handlers_[op])(e);
    }
    if (result < 0) return result;
    if (result == 0) break;
    std::atomic_ref<bool>(e.done).store(true, std::memory_order_release);
    read_index_ = (read_index_ + 1) % kSoundRingEntries;
  }
  return 0;
}

}  // namespace talven
