// The software mixer: per-sound looping output buffers ("voices") in the sound's own PCM format,
// mixed into one stream of 48 000 Hz stereo float frames for the audio device.
//
// A voice behaves like a hardware streaming buffer: the sound thread writes PCM bytes into it at
// byte offsets, plays it looping, and reads its play cursor and write cursor (the bytes from the
// write cursor back round to the play cursor have been mixed and may be overwritten; the write
// cursor trails the play cursor by the filter's reach, so a half it has left is free). Volume is an
// attenuation in hundredths of a decibel (-10000..0), pan an attenuation of one side (negative: the
// right side is attenuated, positive: the left), frequency the playback rate in samples per second.
//
// Mixing resamples each voice from its rate to 48 000 Hz with a 16-tap windowed-sinc filter
// (cut-off lowered when a voice is played faster than the output rate), sums in float, applies
// gains with short linear ramps so that volume changes, starts and stops do not click, and
// clips only at the end.
//
// Threads: the voice calls (Create, Write, Play, ...) come from one thread at a time (the sound
// thread); Render comes from the device's thread and never locks or allocates. A released voice's
// memory is freed only once no Render pass can still be reading it (Collect).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace talven {

// The PCM wave format of a voice.
struct PcmFormat {
  uint16_t format_tag = 1;
  uint16_t channels = 2;
  uint32_t samples_per_second = 44100;
  uint32_t bytes_per_second = 176400;
  uint16_t block_align = 4;
  uint16_t bits_per_sample = 16;
};

// Whether the mixer can play a format: PCM with 1 or 2 channels of 8, 16, 24 or 32 bits,
// block align = channels * bytes per sample, and a rate of 1..384000.
bool MixerAcceptsFormat(const PcmFormat& format);

class Mixer {
 public:
  static constexpr int kMaxVoices = 512;
  static constexpr int kTaps = 16;
  static constexpr int kPhases = 512;
  static constexpr int kRampFrames = 256;  // volume changes take this long (5.3 ms)

  Mixer();
  ~Mixer();
  Mixer(const Mixer&) = delete;
  Mixer& operator=(const Mixer&) = delete;

  // --- Voices (one controlling thread) ---
  // A stopped, silent (-10000), centred voice at its format's own rate, cursor 0, holding
  // `size_bytes` bytes of silence (rounded down to whole frames). -1 when the format is not
  // accepted, the size is 0 or no voice is free.
  int CreateVoice(const PcmFormat& format, uint32_t size_bytes);
  // Stops the voice (ramping out if it is audible) and gives it back.
  void ReleaseVoice(int voice);
  // Copies `size` bytes of PCM at byte `offset` (wrapping at the end of the buffer).
  void Write(int voice, uint32_t offset, const uint8_t* data, uint32_t size);
  void Play(int voice);  // always looping
  void Stop(int voice);  // ramps out, then the cursor stands still
  // Byte offsets of the play cursor and the write cursor.
  void Cursors(int voice, uint32_t* play, uint32_t* write) const;
  void SetVolume(int voice, int32_t hundredths_db);
  void SetPan(int voice, int32_t hundredths_db);
  void SetFrequency(int voice, uint32_t samples_per_second);
  bool playing(int voice) const;
  uint32_t buffer_bytes(int voice) const;
  // Frees the memory of released voices that no Render pass can see any more.
  void Collect();
  // Number of voices in use (created and not yet collected).
  int voices_in_use() const;

  // --- The device side ---
  // Mixes `frames` stereo frames into `out` (overwritten), clipped to -1..1.
  void Render(float* out, int frames);
  static void RenderCallback(void* mixer, float* out, int frames) {
    static_cast<Mixer*>(mixer)->Render(out, frames);
  }

  // --- Conversions ---
  static float AttenuationToGain(int32_t hundredths_db);

 private:
  struct Voice;
  void MixVoice(Voice& v, float* out, int frames);
  void PublishGains(Voice& v);
  static size_t KernelTableFor(uint64_t step);

  static constexpr int kVoiceBlock = 32;
  Voice& VoiceAt(int i);
  const Voice& VoiceAt(int i) const;

  // The voices, in blocks made when voice creation first reaches them, so an engine that plays a
  // few sounds keeps a few voices. The controlling thread makes a block before it publishes any
  // of its voices through the high-water mark; Render reads only voices below that mark.
  std::array<std::unique_ptr<Voice[]>, kMaxVoices / kVoiceBlock> voice_blocks_;
  std::atomic<int> high_water_{0};  // voices [0, high_water) may be in use
  std::atomic<uint64_t> passes_started_{0};
  std::atomic<uint64_t> passes_done_{0};
};

}  // namespace talven
