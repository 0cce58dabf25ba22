#include "sound/mixer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#include "base/zeroed_array.h"
#include "sound/private/filter_kernels.h"

namespace talven {

namespace {

static_assert(Mixer::kTaps == kFilterTaps && Mixer::kPhases == kFilterPhases);
constexpr int kPad = Mixer::kTaps / 2;  // guard frames on each side of a voice's samples
constexpr int kOutputRateHz = 48000;

enum RunState : uint8_t { kStopped = 0, kPlaying = 1, kStopping = 2 };
enum Life : uint8_t { kFree = 0, kLive = 1, kReleased = 2 };

uint64_t PackGains(float left, float right) {
  return static_cast<uint64_t>(std::bit_cast<uint32_t>(left)) |
         (static_cast<uint64_t>(std::bit_cast<uint32_t>(right)) << 32);
}
float GainLeft(uint64_t packed) {
  return std::bit_cast<float>(static_cast<uint32_t>(packed));
}
float GainRight(uint64_t packed) {
  return std::bit_cast<float>(static_cast<uint32_t>(packed >> 32));
}

uint64_t StepFor(uint32_t samples_per_second) {
  return (static_cast<uint64_t>(samples_per_second) << 32) / kOutputRateHz;
}

// Reads one sample of `bits` bits (unsigned 8-bit, signed otherwise, little-endian) as -1..1.
float SampleAt(const uint8_t* p, int bits) {
  switch (bits) {
    case 8:
      return (static_cast<int>(p[0]) - 128) * (1.0f / 128.0f);
    case 16:
      return static_cast<int16_t>(p[0] | (p[1] << 8)) * (1.0f / 32768.0f);
    case 24: {
      const int32_t v = static_cast<int32_t>((uint32_t{p[0]} << 8) | (uint32_t{p[1]} << 16) |
                                             (uint32_t{p[2]} << 24)) >>
                        8;
      return static_cast<float>(v) * (1.0f / 8388608.0f);
    }
    default: {
      const int32_t v = static_cast<int32_t>(uint32_t{p[0]} | (uint32_t{p[1]} << 8) |
                                             (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24));
      return static_cast<float>(static_cast<double>(v) * (1.0 / 2147483648.0));
    }
  }
}

}  // namespace

struct Mixer::Voice {
  std::atomic<uint8_t> life{kFree};
  std::atomic<uint8_t> run{kStopped};
  std::atomic<uint64_t> gains{0};     // target gains, left and right (two floats)
  std::atomic<uint64_t> step{0};      // source frames per output frame, 32.32
  std::atomic<uint64_t> position{0};  // play position in source frames, 32.32 (Render writes)
  uint64_t collect_mark = 0;          // 0: not yet; else passes that must have finished, + 1

  // Fixed while the voice is live.
  PcmFormat format;
  uint32_t frames = 0;
  int channels = 0;
  ZeroedArray<float> samples;  // planar: channel c at c * (frames + 2 * kPad)

  // Controller only.
  bool silent = true;  // nothing but silence written yet: every sample is still 0.0f
  int32_t volume = -10000;
  int32_t pan = 0;

  // Render only.
  float gain_left = 0, gain_right = 0;
  float ramp_left = 0, ramp_right = 0;
  int ramp_frames = 0;
  uint64_t ramp_target = 0;

  float* channel(int c) { return samples.data() + static_cast<size_t>(c) * (frames + 2 * kPad); }
};

bool MixerAcceptsFormat(const PcmFormat& f) {
  if (f.format_tag != 1) return false;
  if (f.channels != 1 && f.channels != 2) return false;
  if (f.bits_per_sample != 8 && f.bits_per_sample != 16 && f.bits_per_sample != 24 &&
      f.bits_per_sample != 32) {
    return false;
  }
  if (f.block_align != f.channels * (f.bits_per_sample / 8)) return false;
  return f.samples_per_second >= 1 && f.samples_per_second <= 384000;
}

Mixer::Mixer() = default;

inline Mixer::Voice& Mixer::VoiceAt(int i) {
  return voice_blocks_[i / kVoiceBlock][i % kVoiceBlock];
}
inline const Mixer::Voice& Mixer::VoiceAt(int i) const {
  return voice_blocks_[i / kVoiceBlock][i % kVoiceBlock];
}

size_t Mixer::KernelTableFor(uint64_t step) {
  size_t table = 0;
  while (table + 1 < kFilterTableRatios.size() &&
         static_cast<double>(step) > kFilterTableRatios[table] * 4294967296.0) {
    ++table;
  }
  return table;
}

Mixer::~Mixer() = default;

float Mixer::AttenuationToGain(int32_t hundredths_db) {
  if (hundredths_db <= -10000) return 0.0f;
  if (hundredths_db >= 0) return 1.0f;
  return static_cast<float>(std::pow(10.0, hundredths_db / 2000.0));
}

int Mixer::CreateVoice(const PcmFormat& format, uint32_t size_bytes) {
  if (!MixerAcceptsFormat(format)) return -1;
  const uint32_t frames = size_bytes / format.block_align;
  if (frames < static_cast<uint32_t>(kTaps)) return -1;
  Collect();
  for (int i = 0; i < kMaxVoices; ++i) {
    std::unique_ptr<Voice[]>& block = voice_blocks_[i / kVoiceBlock];
    if (block == nullptr) {
      block.reset(new (std::nothrow) Voice[kVoiceBlock]);
      if (block == nullptr) return -1;
    }
    Voice& v = VoiceAt(i);
    if (v.life.load(std::memory_order_acquire) != kFree) continue;
    v.format = format;
    v.frames = frames;
    v.channels = format.channels;
    const size_t floats = static_cast<size_t>(frames + 2 * kPad) * format.channels;
    // Zero until written; the part of a long buffer a short sound never fills is never touched.
    if (!v.samples.Allocate(floats)) return -1;
    v.silent = true;
    v.volume = -10000;
    v.pan = 0;
    v.gain_left = v.gain_right = 0;
    v.ramp_frames = 0;
    v.ramp_target = 0;
    v.collect_mark = 0;
    v.run.store(kStopped, std::memory_order_relaxed);
    v.gains.store(PackGains(0, 0), std::memory_order_relaxed);
    v.step.store(StepFor(format.samples_per_second), std::memory_order_relaxed);
    v.position.store(0, std::memory_order_relaxed);
    v.life.store(kLive, std::memory_order_release);
    int high = high_water_.load(std::memory_order_relaxed);
    while (high < i + 1 && !high_water_.compare_exchange_weak(high, i + 1)) {
    }
    return i;
  }
  return -1;
}

void Mixer::ReleaseVoice(int voice) {
  if (voice < 0 || voice >= kMaxVoices || voice_blocks_[voice / kVoiceBlock] == nullptr) return;
  Voice& v = VoiceAt(voice);
  if (v.life.load(std::memory_order_relaxed) != kLive) return;
  uint8_t expected = kPlaying;
  v.run.compare_exchange_strong(expected, kStopping);
  v.collect_mark = 0;
  v.life.store(kReleased, std::memory_order_seq_cst);
}

void Mixer::Collect() {
  const int high = high_water_.load(std::memory_order_relaxed);
  for (int i = 0; i < high; ++i) {
    Voice& v = VoiceAt(i);
    if (v.life.load(std::memory_order_relaxed) != kReleased) continue;
    if (v.collect_mark == 0) {
      // Once the stop ramp is over, a pass that starts from now on skips the voice; passes that
      // started before may still read it.
      if (v.run.load(std::memory_order_seq_cst) != kStopped) continue;
      v.collect_mark = passes_started_.load(std::memory_order_seq_cst) + 1;
    }
    if (passes_done_.load(std::memory_order_acquire) + 1 < v.collect_mark) continue;
    v.samples.Release();
    v.life.store(kFree, std::memory_order_release);
  }
}

int Mixer::voices_in_use() const {
  int n = 0;
  const int high = high_water_.load(std::memory_order_relaxed);
  for (int i = 0; i < high; ++i) n += VoiceAt(i).life.load(std::memory_order_relaxed) != kFree;
  return n;
}

void Mixer::Write(int voice, uint32_t offset, const uint8_t* data, uint32_t size) {
  Voice& v = VoiceAt(voice);
  // Silence written to a voice that holds nothing else changes nothing, and leaves the pages of
  // a quiet sound's buffer untouched. Eight-bit samples are unsigned: their zero byte is -1.0.
  if (v.silent && v.format.bits_per_sample != 8) {
    if (size == 0 || (data[0] == 0 && std::memcmp(data, data + 1, size - 1) == 0)) return;
    v.silent = false;
  }
  const int align = v.format.block_align;
  const int bytes_per_sample = v.format.bits_per_sample / 8;
  uint32_t frame = (offset / align) % v.frames;
  const uint32_t count = size / align;
  for (uint32_t n = 0; n < count; ++n) {
    const uint8_t* p = data + static_cast<size_t>(n) * align;
    for (int c = 0; c < v.channels; ++c) {
      const float s = SampleAt(p + c * bytes_per_sample, v.format.bits_per_sample);
      float* ch = v.channel(c);
      ch[kPad + frame] = s;
      // Guard copies let the filter read across the loop point without wrapping.
      if (frame < static_cast<uint32_t>(kPad)) ch[kPad + v.frames + frame] = s;
      if (frame >= v.frames - kPad) ch[frame - (v.frames - kPad)] = s;
    }
    if (++frame == v.frames) frame = 0;
  }
}

void Mixer::Play(int voice) {
  VoiceAt(voice).run.store(kPlaying, std::memory_order_release);
}

void Mixer::Stop(int voice) {
  uint8_t expected = kPlaying;
  VoiceAt(voice).run.compare_exchange_strong(expected, kStopping);
}

bool Mixer::playing(int voice) const {
  return VoiceAt(voice).run.load(std::memory_order_acquire) == kPlaying;
}

uint32_t Mixer::buffer_bytes(int voice) const {
  return VoiceAt(voice).frames * VoiceAt(voice).format.block_align;
}

void Mixer::Cursors(int voice, uint32_t* play, uint32_t* write) const {
  const Voice& v = VoiceAt(voice);
  const auto frame = static_cast<uint32_t>(v.position.load(std::memory_order_acquire) >> 32);
  if (play != nullptr) *play = frame * v.format.block_align;
  // Unlike a hardware buffer, which has copied the bytes between its play and write cursors
  // already, the mixer reads a voice's samples while it plays them, down to kPad - 1 frames
  // behind the play position (the filter's earliest tap; a pass in progress starts there too).
  // So the write cursor trails the play cursor by kPad frames: everything from the write cursor
  // back round to the play cursor has been mixed for good, and a half that the write cursor
  // has left may be overwritten at once.
  if (write != nullptr) *write = ((frame + v.frames - kPad) % v.frames) * v.format.block_align;
}

void Mixer::PublishGains(Voice& v) {
  const float gain = AttenuationToGain(v.volume);
  const float left = v.pan > 0 ? AttenuationToGain(-v.pan) : 1.0f;
  const float right = v.pan < 0 ? AttenuationToGain(v.pan) : 1.0f;
  v.gains.store(PackGains(gain * left, gain * right), std::memory_order_release);
}

void Mixer::SetVolume(int voice, int32_t hundredths_db) {
  Voice& v = VoiceAt(voice);
  v.volume = std::clamp(hundredths_db, -10000, 0);
  PublishGains(v);
}

void Mixer::SetPan(int voice, int32_t hundredths_db) {
  Voice& v = VoiceAt(voice);
  v.pan = std::clamp(hundredths_db, -10000, 10000);
  PublishGains(v);
}

void Mixer::SetFrequency(int voice, uint32_t samples_per_second) {
  Voice& v = VoiceAt(voice);
  const uint32_t rate = std::clamp<uint32_t>(samples_per_second, 1, 384000 * 2);
  v.step.store(StepFor(rate), std::memory_order_release);
}

void Mixer::Render(float* out, int frames) {
  passes_started_.fetch_add(1, std::memory_order_seq_cst);
  std::fill_n(out, static_cast<size_t>(frames) * 2, 0.0f);
  const int high = high_water_.load(std::memory_order_acquire);
  for (int i = 0; i < high; ++i) {
    Voice& v = VoiceAt(i);
    const uint8_t life = v.life.load(std::memory_order_acquire);
    const uint8_t run = v.run.load(std::memory_order_acquire);
    if (life == kLive ? run == kStopped : (life != kReleased || run != kStopping)) continue;
    MixVoice(v, out, frames);
  }
  for (int i = 0; i < frames * 2; ++i) out[i] = std::clamp(out[i], -1.0f, 1.0f);
  passes_done_.fetch_add(1, std::memory_order_release);
}

void Mixer::MixVoice(Voice& v, float* out, int frames) {
  const bool stopping = v.run.load(std::memory_order_acquire) == kStopping;
  const uint64_t target = stopping ? PackGains(0, 0) : v.gains.load(std::memory_order_acquire);
  if (target != v.ramp_target) {
    v.ramp_target = target;
    v.ramp_frames = kRampFrames;
    v.ramp_left = (GainLeft(target) - v.gain_left) / kRampFrames;
    v.ramp_right = (GainRight(target) - v.gain_right) / kRampFrames;
  }
  const uint64_t step = v.step.load(std::memory_order_acquire);
  const float* kernels = &BuiltInFilterKernels(static_cast<int>(KernelTableFor(step)))[0][0];
  const uint64_t wrap = static_cast<uint64_t>(v.frames) << 32;
  uint64_t pos = v.position.load(std::memory_order_relaxed);
  const float* left = v.channel(0);
  const float* right = v.channels == 2 ? v.channel(1) : left;
  float gl = v.gain_left, gr = v.gain_right;
  for (int n = 0; n < frames; ++n) {
    const auto frame = static_cast<uint32_t>(pos >> 32);
    const auto phase = static_cast<uint32_t>(pos >> (32 - 9)) & (kPhases - 1);
    const float* k = kernels + phase * kTaps;
    const float* l = left + frame + 1;  // frame i-7 sits at index kPad + i - 7 = i + 1
    const float* r = right + frame + 1;
    float sl = 0, sr = 0;
    for (int t = 0; t < kTaps; ++t) {
      sl += k[t] * l[t];
      sr += k[t] * r[t];
    }
    if (v.ramp_frames > 0) {
      gl += v.ramp_left;
      gr += v.ramp_right;
      if (--v.ramp_frames == 0) {
        gl = GainLeft(v.ramp_target);
        gr = GainRight(v.ramp_target);
      }
    }
    out[2 * n] += sl * gl;
    out[2 * n + 1] += sr * gr;
    pos += step;
    if (pos >= wrap) pos -= wrap;
  }
  v.gain_left = gl;
  v.gain_right = gr;
  v.position.store(pos, std::memory_order_release);
  if (stopping && v.ramp_frames == 0) {
    uint8_t expected = kStopping;
    v.run.compare_exchange_strong(expected, kStopped, std::memory_order_seq_cst);
  }
}

}  // namespace talven
