// Streaming a sound's file into its output buffer: loading, opening by kind, positioning,
// refilling one half at a time, and releasing. Runs on the sound thread under the engine lock.
// Functions return 0 or a negative error code (the sound thread's numbered messages).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "sound/mixer.h"
#include "sound/sound_record.h"
#include "sound/sound_services.h"

namespace talven {

struct StreamContext {
  Mixer* mixer = nullptr;             // not owned
  SoundServices* services = nullptr;  // not owned; loads the files
  bool sound_on = true;               // with sound off nothing is opened
};

// The built-in silent WAV of the keep-alive sound (10 ms of 16-bit stereo 44 100 Hz silence).
std::span<const uint8_t> SilentWav();

// Loads the file data (or the built-in WAV when `keep_alive`) and opens the sound by its kind.
int SoundLoad(StreamContext& ctx, SoundRecord& r, bool keep_alive);
// Opens a sound whose file data is present: format, length, end position, buffers.
int SoundOpen(StreamContext& ctx, SoundRecord& r);
// Positions the decoder at `position_ms` (`in_refill`: the Ogg stream is open already).
int SoundSeek(SoundRecord& r, int64_t position_ms, bool in_refill);
// Fills the half at the fill offset with the next second of audio.
int SoundRefill(StreamContext& ctx, SoundRecord& r);
// Starting to play: positions at the start position (0 when it is at or past the end position)
// and fills the first half. The caller then plays the buffer.
int SoundStartPlaying(StreamContext& ctx, SoundRecord& r);
// Releases the output buffer and the decoding buffers, and the file data unless `keep_file`.
void SoundRelease(StreamContext& ctx, SoundRecord& r, bool keep_file);

}  // namespace talven
