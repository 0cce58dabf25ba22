#include "sound/private/sound_stream.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "sound/wav_file.h"

namespace talven {

namespace {

constexpr int kRequestBytes = 4096;
// The mixing buffer: a stretch of a half on its way to the voice, plus room for one more request
// and a partial frame.
constexpr size_t kMixingBytes = 16384 + kRequestBytes + 8;
constexpr int kMinOggRequest = 32;

// The keep-alive sound's file: a RIFF header with a "fact" chunk and 468 frames of silence.
std::array<uint8_t, 1930> MakeSilentWav() {
  std::array<uint8_t, 1930> w{};
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) w[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  auto put16 = [&](size_t at, uint16_t v) {
    w[at] = static_cast<uint8_t>(v);
    w[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  std::memcpy(&w[0], "RIFF", 4);
  put32(4, 1922);
  std::memcpy(&w[8], "WAVEfmt ", 8);
  put32(16, 18);
  put16(20, 1);
  put16(22, 2);
  put32(24, 44100);
  put32(28, 176400);
  put16(32, 4);
  put16(34, 16);
  put16(36, 0);
  std::memcpy(&w[38], "fact", 4);
  put32(42, 4);
  put32(46, 468);
  std::memcpy(&w[50], "data", 4);
  put32(54, 1872);
  return w;
}

const std::array<uint8_t, 1930> kSilentWav = MakeSilentWav();

bool Allocate(std::vector<uint8_t>* buffer, size_t size) {
  try {
    buffer->assign(size, 0);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// The carry buffer, the mixing buffer and the output buffer; `base` is the kind's first code
// (1060 for Ogg, 10500 for WAV); Ogg and WAV number their failures differently.
int MakeBuffers(StreamContext& ctx, SoundRecord& r, bool ogg) {
  if (r.has_carry) return ogg ? -1060 : -10500;
  if (!Allocate(&r.carry, kRequestBytes)) return ogg ? -1070 : -10510;
  r.has_carry = true;
  if (r.has_mixing) return ogg ? -1080 : -10520;
  if (!MixerAcceptsFormat(r.format) || !Allocate(&r.mixing, kMixingBytes)) {
    return ogg ? (MixerAcceptsFormat(r.format) ? -1090 : -1120) : -10530;
  }
  r.has_mixing = true;
  r.voice = ctx.mixer->CreateVoice(r.format, r.buffer_size);
  if (r.voice < 0) return ogg ? -1120 : -10560;
  return 0;
}

int OpenOgg(StreamContext& ctx, SoundRecord& r) {
  if (!r.ogg) r.ogg = std::make_unique<OggStream>();
  const int code = r.ogg->Probe(r.file_data);
  if (code != kOggOk) {
    r.ogg->Close();
    return -code;
  }
  r.length_ms = static_cast<int64_t>(r.ogg->total_seconds() * 1000.0);
  r.end_ms = static_cast<int32_t>(std::min<int64_t>(r.length_ms, INT32_MAX));
  const int channels = r.ogg->channels();
  const int32_t rate = r.ogg->rate();
  r.ogg->Close();
  r.format = PcmFormat{1,
                       static_cast<uint16_t>(std::min(channels, 0xFFFF)),
                       static_cast<uint32_t>(rate),
                       0,
                       static_cast<uint16_t>(channels * 2),
                       16};
  r.bytes_per_second = int64_t{rate} * channels * 2;
  r.format.bytes_per_second = static_cast<uint32_t>(r.bytes_per_second);
  r.buffer_size = static_cast<uint32_t>(std::min<int64_t>(2 * r.bytes_per_second, UINT32_MAX));
  return MakeBuffers(ctx, r, true);
}

int OpenWav(StreamContext& ctx, SoundRecord& r) {
  WavInfo info;
  const int code = ParseWav(r.file_data, &info);
  if (code != kWavOk) return -code;
  r.data_start = info.data_start;
  r.data_size = info.data_size;
  r.format = info.format;
  const double frame_rate =
      static_cast<double>(info.format.block_align) * info.format.samples_per_second;
  r.length_ms = static_cast<int64_t>(info.data_size / frame_rate * 1000.0);
  r.end_ms = static_cast<int32_t>(std::min<int64_t>(r.length_ms, INT32_MAX));
  r.bytes_per_second = static_cast<int64_t>(frame_rate);
  r.buffer_size = static_cast<uint32_t>(2 * r.bytes_per_second);
  return MakeBuffers(ctx, r, false);
}

}  // namespace

std::span<const uint8_t> SilentWav() {
  return kSilentWav;
}

int SoundLoad(StreamContext& ctx, SoundRecord& r, bool keep_alive) {
  if (r.has_file_data) return -1010;
  if (keep_alive) {
    r.file_data.assign(kSilentWav.begin(), kSilentWav.end());
  } else if (ctx.services->LoadFile(r.file_name, &r.file_data) != 0) {
    r.file_data.clear();
    return -1020;
  }
  r.has_file_data = true;
  return SoundOpen(ctx, r);
}

int SoundOpen(StreamContext& ctx, SoundRecord& r) {
  if (!ctx.sound_on) return 0;
  if (r.kind == SoundKind::kOgg) return OpenOgg(ctx, r);
  if (r.kind == SoundKind::kWav) return OpenWav(ctx, r);
  return 0;
}

int SoundSeek(SoundRecord& r, int64_t position_ms, bool in_refill) {
  int64_t p = position_ms;
  if (p >= r.length_ms) p = r.length_ms - 10;
  const int64_t bps = r.bytes_per_second;
  const int64_t align = std::max<int64_t>(1, r.format.block_align);
  if (p < 0) {
    r.pending_silence += -p * bps / 1000;
    r.pending_silence -= r.pending_silence % align;
  }
  r.decode_pos = p * bps / 1000;
  const int64_t from = std::max<int64_t>(p, 0);
  if (r.kind == SoundKind::kOgg) {
    if (!r.ogg) r.ogg = std::make_unique<OggStream>();
    if (!in_refill) {
      if (r.ogg->Open(r.file_data) != kOggOk) return -2010;
      r.ogg->SeekTime(static_cast<double>(from) / 1000.0);  // a failure here is not an error
      r.resume_point = r.ogg->PcmTell();
      r.ogg->Close();
    } else {
      if (r.ogg->SeekTime(static_cast<double>(from) / 1000.0) != 0) return -2020;
      r.resume_point = r.ogg->PcmTell();
    }
  } else {
    int64_t at = from * bps / 1000;
    at -= at % align;
    at = std::min<int64_t>(at, int64_t{r.data_size} - align);
    r.resume_point = std::max<int64_t>(at, 0);
  }
  return 0;
}

namespace {

// A half passes through the mixing buffer a stretch at a time: bytes [handed, f) of the half sit
// at the buffer's start, and their whole frames go to the voice when the next piece would not
// fit, so the buffer stays small whatever the rate.
struct HalfStretch {
  StreamContext& ctx;
  SoundRecord& r;
  int64_t half;
  int64_t align;
  int64_t handed = 0;  // bytes of the half already in the voice

  // Where the `n` bytes from `f` on are to be written (n <= kRequestBytes).
  uint8_t* Room(int64_t f, int64_t n) {
    if (f - handed + n > static_cast<int64_t>(r.mixing.size())) Hand(f, false);
    return r.mixing.data() + (f - handed);
  }
  // Hands the whole frames up to `f` (at most the half) to the voice; `last` hands the rest of
  // the half. What lies past the half stays at the buffer's start.
  void Hand(int64_t f, bool last) {
    int64_t end = std::min(f, half);
    if (!last) end -= (end - handed) % align;
    if (end <= handed) return;
    uint8_t* mix = r.mixing.data();
    ctx.mixer->Write(r.voice, static_cast<uint32_t>(r.fill_offset + handed), mix,
                     static_cast<uint32_t>(end - handed));
    std::memmove(mix, mix + (end - handed), static_cast<size_t>(f - end));
    handed = end;
  }
};

}  // namespace

int SoundRefill(StreamContext& ctx, SoundRecord& r) {
  if (r.voice < 0 || !r.has_mixing || !r.has_carry) return -330;
  const int64_t half = r.bytes_per_second;
  const int64_t align = std::max<int64_t>(1, r.format.block_align);
  const bool ogg = r.kind == SoundKind::kOgg;
  if (ogg) {
    if (r.ogg->Open(r.file_data) != kOggOk) return -3010;
    if (r.ogg->SeekPcm(r.resume_point) != 0) {
      r.ogg->Close();
      return -3020;
    }
  }
  HalfStretch out{ctx, r, half, align};
  std::memcpy(out.Room(0, r.carried), r.carry.data(), static_cast<size_t>(r.carried));
  int64_t f = r.carried;
  int64_t s = 0;
  // A pass that ends without producing a byte right after a jump to the loop start would loop
  // forever (an empty loop range); the rest of the half is silence instead.
  bool jumped_without_output = false;
  while (f < half) {
    if (r.pending_silence > 0) {
      const int64_t n = std::min({r.pending_silence, half - f, int64_t{kRequestBytes}});
      std::memset(out.Room(f, n), 0, static_cast<size_t>(n));
      r.pending_silence -= n;
      f += n;
      s += n;
      jumped_without_output = false;
      continue;
    }
    const int64_t end_bytes = int64_t{r.end_ms} * half / 1000;
    const int64_t at = r.decode_pos + s;
    int64_t request = kRequestBytes;
    if (at + kRequestBytes >= end_bytes) {
      request = std::max<int64_t>(end_bytes - at, 0);
      request -= request % align;
    }
    int64_t got = 0;
    if (ogg) {
      if (request >= kMinOggRequest) {
        const int n = r.ogg->Read(out.Room(f, request), static_cast<int>(request));
        if (n < 0) {
          r.ogg->Close();
          r.mixing.clear();
          r.has_mixing = false;
          return n == -kOggHole ? -90001 : n == -kOggBadLink ? -90002 : n;
        }
        got = n;
      }
    } else {
      const int64_t left = int64_t{r.data_size} - r.resume_point;
      got = std::clamp<int64_t>(std::min(request, left), 0, kRequestBytes);
      if (got > 0) {
        std::memcpy(out.Room(f, got), r.file_data.data() + r.data_start + r.resume_point,
                    static_cast<size_t>(got));
        r.resume_point += got;
      }
    }
    f += got;
    s += got;
    if (got > 0) {
      jumped_without_output = false;
      continue;
    }
    // The pass has ended.
    if (r.loops_left == 1 || jumped_without_output) {
      while (f < half) {
        const int64_t n = std::min(half - f, int64_t{kRequestBytes});
        std::memset(out.Room(f, n), 0, static_cast<size_t>(n));
        f += n;
      }
      break;
    }
    if (r.loops_left > 0) --r.loops_left;
    if (r.loop_start_ms >= r.end_ms) r.loop_start_ms = 0;
    if (const int code = SoundSeek(r, r.loop_start_ms, true); code != 0) {
      if (ogg) r.ogg->Close();
      return code;
    }
    s = 0;
    jumped_without_output = true;
  }
  r.decode_pos += s;
  if (ogg) {
    r.resume_point = r.ogg->PcmTell();
    r.ogg->Close();
  }
  out.Hand(f, true);
  r.carried = static_cast<int32_t>(f - half);
  std::memcpy(r.carry.data(), r.mixing.data(), static_cast<size_t>(r.carried));
  r.next_half = r.fill_offset == 0 ? 1 : 2;
  r.fill_offset = r.fill_offset == 0 ? static_cast<uint32_t>(half) : 0;
  return 0;
}

int SoundStartPlaying(StreamContext& ctx, SoundRecord& r) {
  if (r.voice < 0) return -1;
  if (r.start_ms >= r.end_ms) r.start_ms = 0;
  r.carried = 0;
  r.pending_silence = 0;
  if (const int code = SoundSeek(r, r.start_ms, false); code != 0) return code;
  r.played_bytes = r.decode_pos;
  r.next_half = 1;
  r.fill_offset = 0;
  r.last_play_cursor = 0;
  return SoundRefill(ctx, r);
}

void SoundRelease(StreamContext& ctx, SoundRecord& r, bool keep_file) {
  if (r.voice >= 0) ctx.mixer->ReleaseVoice(r.voice);
  r.voice = -1;
  r.mixing.clear();
  r.mixing.shrink_to_fit();
  r.carry.clear();
  r.has_mixing = r.has_carry = false;
  if (r.ogg) r.ogg->Close();
  r.carried = 0;
  r.pending_silence = 0;
  if (!keep_file) {
    r.file_data.clear();
    r.file_data.shrink_to_fit();
    r.has_file_data = false;
  }
}

}  // namespace talven
