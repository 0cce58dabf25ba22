// The sound tree's record: one per node, group or sound. Every field is guarded by the engine
// lock; the sound thread owns the output buffer (a mixer voice) and the decoding buffers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/object_tree.h"
#include "sound/mixer.h"
#include "sound/ogg_stream.h"

namespace talven {

enum class SoundKind : uint8_t { kNone = 0, kOgg = 1, kWav = 2 };

// A sound's play state.
enum SoundState : uint8_t {
  kSoundStopped = 0,
  kSoundLoaded = 1,
  kSoundFadingIn = 2,  // playing and fading to the target
  kSoundPlaying = 3,
  kSoundFadingOut = 4,  // fading out to stop
};

// The order of the keep-alive sound; a node of this order plays the built-in silent WAV.
constexpr int64_t kKeepAliveOrder = 999999999;

struct SoundRecord {
  std::string file_name;  // resolved name of the loaded file (at most 255 bytes)
  SoundKind kind = SoundKind::kNone;
  uint8_t on = 1;
  uint8_t state = kSoundStopped;
  uint8_t paused = 0;      // set by the pause command
  bool deleted = false;    // unlinked from the tree; ring entries for it are skipped
  int32_t plays = 0;       // passes to play for the end check; 0 = endless
  int32_t plays_done = 0;  // passes the end check has counted
  int32_t loops_left = 0;  // the decoder's pass counter; 0 = endless
  int64_t played_bytes = 0;
  int64_t length_ms = 0;
  int32_t start_ms = 0;        // negative: that much silence first
  int32_t loop_start_ms = 0;   // negative: that much silence first
  bool held = false;           // paused here or by a group above; output released
  uint32_t pause_time_ms = 0;  // when it was held
  int32_t end_ms = 0;
  int32_t pan = 256;
  int32_t frequency = 256;
  int32_t volume = 256;
  int32_t fade_start = 0;
  int32_t target = 256;
  int32_t base = 256;
  int32_t fade_length_ms = 0;
  int32_t fade_rate = 0;  // volume change per millisecond * 1024
  uint32_t fade_time_ms = 0;
  bool fade_done = false;

  // File data and decoding state (the sound thread's).
  std::vector<uint8_t> file_data;
  bool has_file_data = false;
  std::vector<uint8_t> mixing;  // a stretch of a half on its way to the voice
  std::vector<uint8_t> carry;   // 4096
  bool has_mixing = false;
  bool has_carry = false;
  int voice = -1;  // the output buffer, -1 none
  std::unique_ptr<OggStream> ogg;
  uint32_t data_start = 0;  // WAV only
  uint32_t data_size = 0;
  int64_t decode_pos = 0;  // within the current pass; negative while leading silence is due
  int64_t resume_point = 0;
  int32_t carried = 0;
  int64_t pending_silence = 0;
  int next_half = 1;  // which half was filled last
  uint32_t fill_offset = 0;
  uint32_t last_play_cursor = 0;
  uint32_t buffer_size = 0;
  int64_t bytes_per_second = 0;
  PcmFormat format{1, 0, 0, 0, 0, 0};
};

using SoundNode = ObjectNode<SoundRecord>;

// Volume 0..256 as an attenuation in hundredths of a decibel: 4000 * log10(v / 256), truncated,
// limited to -10000..0; volume 0 is -10000.
int32_t VolumeToAttenuation(int32_t volume);
// Pan 0..512 (256 centre) as the output's pan in hundredths of a decibel: negative attenuates the
// right side (towards the left), positive the left. Outside 0..512: centre.
int32_t PanToAttenuation(int32_t pan);
// Frequency index 0..512 (256 unchanged) as a playback rate for a sound of `rate` samples per
// second: rate + (f - 256) * (rate / 2) / 256. Outside 0..512 counts as 256.
uint32_t FrequencyToRate(int32_t frequency, uint32_t rate);

}  // namespace talven
