// The fourteen commands of the ring, carried out on the sound thread. A handler returns a
// negative error code, 0 to leave its entry pending for the next pass, or 1 when it is done.
#include <algorithm>
#include <utility>

#include "sound/sound_system.h"

namespace talven {

namespace {

// Volume change per millisecond * 1024 for `delta` over `length_ms` (not divided for 0).
int32_t FadeRate(int64_t delta, int32_t length_ms) {
  // Widened to 64 bits before scaling, so the product cannot overflow for 32-bit volumes. A change
  // of 500 over 1000 ms gives 512, half a unit per millisecond.
  const int64_t scaled = delta * 1024;
  return static_cast<int32_t>(length_ms != 0 ? scaled / length_ms : scaled);
}

}  // namespace

// A sound that is not stopped takes more than one pass: this one stops it and returns 0, and a
// later pass that finds it stopped does the load. The reset leaves volume, base and target alone.
int SoundSystem::OnLoad(RingEntry& e) {
  SoundNode* node = e.node;
  SoundRecord& r = node->record;
  if (r.state != kSoundStopped) {
    StopNow(node, false);
    return 0;
  }
  r.file_name = e.name;
  r.loops_left = 0;
  r.next_half = 1;
  r.pan = 256;
  r.frequency = 256;
  r.start_ms = 0;
  r.loop_start_ms = 0;
  r.end_ms = 0;
  r.played_bytes = 0;
  if (const int code = SoundLoad(stream_, r, node->order == kKeepAliveOrder); code < 0) return code;
  r.state = kSoundLoaded;
  return 1;
}

// Plays from any state. A stopped sound is loaded again by its stored name, a loaded one starts
// from the data it has, and one already fading in or playing only gets a new fade, without moving
// its position.
int SoundSystem::OnPlay(RingEntry& e) {
  SoundNode* node = e.node;
  SoundRecord& r = node->record;
  const int32_t length = e.argument;
  switch (r.state) {
    case kSoundStopped:
    case kSoundLoaded: {
      const bool from_stopped = r.state == kSoundStopped;
      if (from_stopped) {
        if (r.file_name.empty()) return 1;
        r.next_half = 1;
        r.start_ms = 0;
        r.played_bytes = 0;
        r.fade_done = false;
        r.carried = 0;
        r.pending_silence = 0;
        r.last_play_cursor = 0;
        if (const int code = SoundLoad(stream_, r, node->order == kKeepAliveOrder); code < 0) {
          return code;
        }
      }
      r.fade_time_ms = now_ms_;
      if (const int code = SoundStartPlaying(stream_, r); code < 0) {
        // A plain -1 is turned into a code that tells whether this play loaded the file (-110) or
        // an earlier load did (-120); other codes pass unchanged.
        return code == -1 ? (from_stopped ? -110 : -120) : code;
      }
      // Silenced before Play, so that nothing is heard at an older level before the fade raises
      // it.
      mixer_.SetVolume(r.voice, -10000);
      ApplyPan(r);
      ApplyFrequency(r);
      mixer_.Play(r.voice);
      r.fade_start = 0;
      r.fade_length_ms = length;
      // The fade starts at 0, so the whole target is the change: target 800 over 2000 ms gives
      // 409, the fraction dropped.
      r.fade_rate = FadeRate(r.target, length);
      r.state = kSoundFadingIn;
      return 1;
    }
    case kSoundFadingIn:
    case kSoundPlaying:
      r.fade_time_ms = now_ms_;
      r.fade_done = false;
      r.fade_start = r.volume;
      r.fade_length_ms = length;
      // During a fade-in the change is counted from base, where OnSetFadeTarget keeps the previous
      // target; during steady play it is counted from the current volume.
      r.fade_rate = FadeRate(r.target - (r.state == kSoundFadingIn ? r.base : r.volume), length);
      r.state = kSoundFadingIn;
      return 1;
    case kSoundFadingOut:
      // Played again while fading out: start over from 0, fading in to the level the fade-out
      // began at.
      std::swap(r.fade_start, r.target);
      // OnFadeOut had saved the level in fade_start and set target to 0, so after the swap target
      // holds that level again. Returning 0 keeps the entry pending, and the pass that finds the
      // sound stopped starts it through the first case.
      StopNow(node, false);
      return 0;
    default:
      return 1;
  }
}

// Handles the node before its children, depth first. The first resume that fails ends the walk,
// leaving the nodes not yet reached as they were.
int SoundSystem::PauseTree(SoundNode* node, bool pause) {
  if (pause) {
    PauseOne(node);
  } else if (const int code = ResumeOne(node); code < 0) {
    return code;
  }
  for (SoundNode* c = node->first_child; c != nullptr; c = c->next) {
    if (const int code = PauseTree(c, pause); code < 0) return code;
  }
  return 0;
}

int SoundSystem::OnPause(RingEntry& e) {
  // Only the named node's own flag is written here, before the walk over the nodes below it.
  e.node->record.paused = static_cast<uint8_t>(e.argument);
  const int code = PauseTree(e.node, e.argument == 1);
  return code < 0 ? code : 1;
}

// Only sets the fade up and is done at once, so the sound is still audible when the entry
// completes. A stopped or merely loaded sound is left as it is.
int SoundSystem::OnFadeOut(RingEntry& e) {
  SoundRecord& r = e.node->record;
  if (r.state != kSoundFadingIn && r.state != kSoundPlaying && r.state != kSoundFadingOut) return 1;
  const int32_t from = r.state == kSoundFadingIn ? r.base : r.volume;
  r.fade_length_ms = e.argument;
  r.fade_time_ms = now_ms_;
  r.fade_done = false;
  // Also the level that OnPlay restores if the sound is played again during the fade.
  r.fade_start = r.volume;
  r.target = 0;
  r.fade_rate = FadeRate(-int64_t{from}, e.argument);
  r.state = kSoundFadingOut;
  return 1;
}

int SoundSystem::OnSetVolume(RingEntry& e) {
  SoundNode* node = e.node;
  SoundRecord& r = node->record;
  // All three are made equal, so a later fade computes its change from this level. Unlike the
  // position setters, this also works on a stopped sound.
  r.volume = r.base = r.target = e.argument;
  if (node->is_group) {
    ApplyToGroup(node);
  } else {
    ApplyVolume(node, r.volume);
  }
  return 1;
}

int SoundSystem::OnSetFadeTarget(RingEntry& e) {
  SoundRecord& r = e.node->record;
  // The old target must be saved first: going from 300 to 800 leaves base 300, so a play during a
  // fade-in computes its rate from 500. In the other order the difference would be 0.
  r.base = r.target;
  r.target = e.argument;
  return 1;
}

int SoundSystem::OnSetLoopCount(RingEntry& e) {
  SoundRecord& r = e.node->record;
  // Ignored while stopped, and OnLoad sets the count to 0, so it has to be sent after the load.
  if (r.state != kSoundStopped) r.loops_left = e.argument;
  return 1;
}

int SoundSystem::OnSetEnd(RingEntry& e) {
  SoundRecord& r = e.node->record;
  if (r.state != kSoundStopped) {
    // An end past the length is cut to the length: 9000 in a sound of 5000 ms becomes 5000.
    r.end_ms = e.argument > r.length_ms ? static_cast<int32_t>(r.length_ms) : e.argument;
  }
  return 1;
}

int SoundSystem::OnSetStart(RingEntry& e) {
  SoundRecord& r = e.node->record;
  // Unlike the end, a start at or past the length falls back to 0: with 5000 ms, 4999 is kept and
  // 5000 becomes 0.
  if (r.state != kSoundStopped) r.start_ms = e.argument < r.length_ms ? e.argument : 0;
  return 1;
}

int SoundSystem::OnSetLoopStart(RingEntry& e) {
  SoundRecord& r = e.node->record;
  if (r.state != kSoundStopped) r.loop_start_ms = e.argument < r.length_ms ? e.argument : 0;
  return 1;
}

int SoundSystem::OnSetPan(RingEntry& e) {
  SoundRecord& r = e.node->record;
  if (r.state != kSoundStopped) {
    // Kept in the record as well, because OnPlay applies it again when it starts the voice.
    r.pan = e.argument;
    ApplyPan(r);
  }
  return 1;
}

int SoundSystem::OnSetFrequency(RingEntry& e) {
  SoundRecord& r = e.node->record;
  if (r.state != kSoundStopped) {
    r.frequency = e.argument;
    ApplyFrequency(r);
  }
  return 1;
}

int SoundSystem::OnSync(RingEntry&) {
  return 1;
}

int SoundSystem::OnStop(RingEntry& e) {
  // Done in this same pass, unlike the stops in OnLoad and OnPlay; callers that need the sound to
  // have stopped follow up with WaitStopped.
  if (e.node->record.state != kSoundStopped) StopNow(e.node, true);
  return 1;
}

}  // namespace talven
