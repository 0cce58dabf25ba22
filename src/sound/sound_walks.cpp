// The sound thread's walks over the tree (fades, positions and ends, refills, focus pause and
// resume) and the rules for one node: effective volume, pause, resume, stop.
#include <algorithm>

#include "sound/sound_system.h"

namespace talven {

namespace {

// The range test relies on the order of the state constants. A paused sound still passes it,
// because PauseOne sets held and leaves the state alone; callers that need a running sound check
// held as well.
bool Playing(const SoundRecord& r) {
  return r.state >= kSoundFadingIn && r.state <= kSoundFadingOut;
}

}  // namespace

// --- Node rules ---------------------------------------------------------------------------------

// A sound stands still (no fade, position or refill) while it holds a pause: its own, a group's
// above it, or the pause of everything when the window lost the focus. A sound started while
// everything is paused for focus holds nothing: it plays, so it streams and fades as well.
bool SoundSystem::IsHeld(const SoundNode* node) const {
  return node->record.held;
}

// Multiplies the volumes from the node up to the root, with 256 as full volume. A sound at 128 in
// a group at 128 yields 128 * 128 >> 8 = 64. A node whose on is not 1 contributes 0, which mutes
// everything below it.
int32_t SoundSystem::EffectiveVolume(const SoundNode* node) const {
  if (node == nullptr || node == &root_ || node->parent == nullptr) return 256;
  const SoundRecord& r = node->record;
  const int32_t contribution = r.on == 1 ? r.volume : 0;
  return (contribution * EffectiveVolume(node->parent)) >> 8;
}

// Takes the node's own volume from the argument and reads only the parents from the tree, so
// Silence can pass 2 without changing the stored volume.
void SoundSystem::ApplyVolume(SoundNode* node, int32_t volume) {
  SoundRecord& r = node->record;
  if (r.voice < 0) return;
  const int32_t v = (volume * EffectiveVolume(node->parent)) >> 8;
  mixer_.SetVolume(r.voice, VolumeToAttenuation(v));
}

// Covers all descendants, since a change to one group alters the effective volume of sounds in
// nested groups too. The group's own voice is not touched.
void SoundSystem::ApplyToGroup(SoundNode* group) {
  for (SoundNode* c = group->first_child; c != nullptr; c = c->next) {
    if (c->record.voice >= 0) {
      mixer_.SetVolume(c->record.voice, VolumeToAttenuation(EffectiveVolume(c)));
    }
    ApplyToGroup(c);
  }
}

void SoundSystem::ApplyPan(SoundRecord& r) {
  if (r.voice >= 0) mixer_.SetPan(r.voice, PanToAttenuation(r.pan));
}

void SoundSystem::ApplyFrequency(SoundRecord& r) {
  if (r.voice >= 0) {
    mixer_.SetFrequency(r.voice, FrequencyToRate(r.frequency, r.format.samples_per_second));
  }
}

void SoundSystem::Silence(SoundNode* node) {
  ApplyVolume(node, 2);
}

void SoundSystem::StopNow(SoundNode* node, bool clear_name) {
  SoundRecord& r = node->record;
  if (clear_name) r.file_name.clear();
  // Works through the voice, so it has to come before the release.
  Silence(node);
  SoundRelease(stream_, r, false);
  r.state = kSoundStopped;
  r.held = false;
  r.pause_time_ms = 0;
}

void SoundSystem::PauseOne(SoundNode* node) {
  SoundRecord& r = node->record;
  if (!Playing(r) || r.held) return;
  if (r.voice >= 0) {
    uint32_t play = 0;
    mixer_.Cursors(r.voice, &play, nullptr);
    // The cursor runs round a ring buffer, so a smaller value than last time means one wrap: with
    // a buffer of 1000 bytes, going from 900 to 100 adds 200. Only a single wrap can be told
    // apart, so the cursor must be sampled at least once per buffer length.
    r.played_bytes += play >= r.last_play_cursor ? play - r.last_play_cursor
                                                 : play + r.buffer_size - r.last_play_cursor;
    r.last_play_cursor = play;
  }
  SoundRelease(stream_, r, true);
  r.held = true;
  r.pause_time_ms = now_ms_;
}

int SoundSystem::ResumeOne(SoundNode* node) {
  // One switched-off or paused node on the way up keeps the sound held; that is not an error,
  // hence 0.
  for (const SoundNode* n = node; n != nullptr && n != &root_; n = n->parent) {
    if (n->record.on != 1 || n->record.paused != 0) return 0;
  }
  SoundRecord& r = node->record;
  if (!Playing(r) || !r.held) return 0;
  const int64_t bps = std::max<int64_t>(r.bytes_per_second, 1);
  // Playback restarts from the bytes counted so far: 88200 bytes at 176400 per second give 500 ms.
  // A position at or past the end starts over at 0.
  r.start_ms = static_cast<int32_t>(r.played_bytes * 1000 / bps);
  if (r.start_ms >= r.end_ms) r.start_ms = 0;
  // Carried across the reopen so that PositionWalk goes on comparing against the same end.
  const int32_t end_ms = r.end_ms;
  if (const int code = SoundOpen(stream_, r); code < 0) return code;
  r.end_ms = end_ms;
  if (const int code = SoundStartPlaying(stream_, r); code < 0) return code == -1 ? -440 : code;
  ApplyVolume(node, r.volume);
  ApplyPan(r);
  ApplyFrequency(r);
  mixer_.Play(r.voice);
  // Cleared only after every step has succeeded; an early error return leaves the sound held.
  r.held = false;
  r.pause_time_ms = 0;
  return 0;
}

// --- Walks --------------------------------------------------------------------------------------

void SoundSystem::PauseAll(SoundNode* node) {
  for (SoundNode* c = node->first_child; c != nullptr; c = c->next) {
    PauseAll(c);
    // While quitting, sounds are marked stopped instead of held, so nothing can resume them.
    if (Quitting() && Playing(c->record)) {
      Silence(c);
      c->record.state = kSoundStopped;
      continue;
    }
    PauseOne(c);
  }
}

int SoundSystem::ResumeAll(SoundNode* node) {
  for (SoundNode* c = node->first_child; c != nullptr; c = c->next) {
    // Children come before their parent, and the first error ends the whole walk, leaving later
    // nodes held.
    if (const int code = ResumeAll(c); code < 0) return code;
    if (const int code = ResumeOne(c); code < 0) return code;
  }
  return 0;
}

void SoundSystem::ReleaseAll(SoundNode* node) {
  for (SoundNode* c = node->first_child; c != nullptr; c = c->next) {
    ReleaseAll(c);
    SoundRelease(stream_, c->record, false);
  }
}

// Handles this one node without descending, as do PositionWalk and RefillWalk.
void SoundSystem::FadeWalk(SoundNode* node) {
  SoundRecord& r = node->record;
  if (r.state != kSoundFadingIn && r.state != kSoundFadingOut) return;
  if (IsHeld(node)) {
    // The fade clock stands still while the sound is held.
    r.fade_time_ms += now_ms_ - r.pause_time_ms;
    // Moving the stamp along makes each pass add only the time since the last one. Held at 1000
    // and seen at 1050, the fade start shifts by 50 and the elapsed time stays the same.
    r.pause_time_ms = now_ms_;
  } else {
    // The unsigned difference stays right when the millisecond counter wraps.
    const int64_t t = static_cast<int32_t>(now_ms_ - r.fade_time_ms);
    // The rate is volume steps per 1024 ms: rate 256 from 0 reaches 128 after 512 ms. The sign of
    // the rate picks the comparison below, so an overshoot lands exactly on the target.
    int64_t volume = t * r.fade_rate / 1024 + r.fade_start;
    if ((r.fade_rate < 0 && volume <= r.target) || (r.fade_rate >= 0 && volume >= r.target)) {
      volume = r.target;
      r.fade_done = true;
    }
    r.volume = static_cast<int32_t>(std::clamp<int64_t>(volume, INT32_MIN, INT32_MAX));
    ApplyVolume(node, r.volume);
  }
  if (!r.fade_done) return;
  r.fade_done = false;
  if (r.state == kSoundFadingIn) {
    r.state = kSoundPlaying;
  } else {
    // A finished fade-out puts the volume fields back to full, so the record does not stay at the
    // faded level.
    r.volume = 256;
    r.fade_start = 0;
    r.target = 256;
    r.base = 256;
    r.state = kSoundStopped;
    SoundRelease(stream_, r, false);
  }
}

int SoundSystem::PositionWalk(SoundNode* node) {
  SoundRecord& r = node->record;
  if (!Playing(r) || IsHeld(node)) return 0;
  if (r.voice < 0) return -310;
  uint32_t play = 0;
  mixer_.Cursors(r.voice, &play, nullptr);
  r.played_bytes += play >= r.last_play_cursor ? play - r.last_play_cursor
                                               : play + r.buffer_size - r.last_play_cursor;
  r.last_play_cursor = play;
  const int64_t bps = std::max<int64_t>(r.bytes_per_second, 1);
  if (r.played_bytes * 1000 / bps < r.end_ms) return 0;
  // With plays at 3, the sound stops at its third end, when plays_done is 2. With plays at 0 the
  // test fails as plays_done counts up from 0, so the sound loops.
  if (r.plays_done + 1 == r.plays) {
    r.plays = 0;
    r.plays_done = 0;
    r.played_bytes = 0;
    StopNow(node, false);
  } else {
    ++r.plays_done;
    // Only the byte count jumps back, not the voice: a loop start of 250 ms at 176400 bytes per
    // second sets it to 44100.
    r.played_bytes = int64_t{r.loop_start_ms} * bps / 1000;
  }
  return 0;
}

int SoundSystem::RefillWalk(SoundNode* node) {
  SoundRecord& r = node->record;
  if (!Playing(r) || IsHeld(node)) return 0;
  if (r.voice < 0) return -330;
  uint32_t write = 0;
  mixer_.Cursors(r.voice, nullptr, &write);
  // The boundary between the halves is one second of audio. A refill is due once the write cursor
  // is in the half that next_half names: at 176400 bytes per second, half 2 begins at byte 176400.
  const auto half = static_cast<uint32_t>(r.bytes_per_second);
  if ((r.next_half == 1 && write < half) || (r.next_half == 2 && write >= half)) {
    return SoundRefill(stream_, r);
  }
  return 0;
}

}  // namespace talven
