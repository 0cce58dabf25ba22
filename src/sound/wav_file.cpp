#include "sound/wav_file.h"

#include <cstring>

namespace talven {

namespace {

uint16_t Le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
bool IsId(const uint8_t* p, const char* id) {
  return std::memcmp(p, id, 4) == 0;
}

}  // namespace

int ParseWav(std::span<const uint8_t> file, WavInfo* out) {
  *out = WavInfo{};
  const uint8_t* bytes = file.data();
  if (file.size() < 12) return kWavNoStream;
  if (!IsId(bytes, "RIFF")) return kWavNotRiff;
  if (!IsId(bytes + 8, "WAVE")) return kWavNotWave;
  // The sub-chunks lie inside the RIFF chunk, and inside the file.
  const uint64_t riff_end = std::min<uint64_t>(8 + uint64_t{Le32(bytes + 4)}, file.size());

  uint64_t fmt_at = 0, fmt_size = 0;
  uint64_t at = 12;
  bool first = true;
  for (;;) {
    if (at + 8 > riff_end) return first ? kWavFirstNotFmt : kWavNoData;
    const uint8_t* chunk = bytes + at;
    const uint64_t size = Le32(chunk + 4);
    if (first && !IsId(chunk, "fmt ")) return kWavFirstNotFmt;
    if (IsId(chunk, "data")) {
      // A data chunk cut short by the end of the file keeps the frames that are there.
      const uint64_t available = riff_end - (at + 8);
      out->data_start = static_cast<uint32_t>(at + 8);
      out->data_size = static_cast<uint32_t>(std::min(size, available));
      break;
    }
    if (at + 8 + size > riff_end) return kWavChunkOverrun;
    if (IsId(chunk, "fmt ") && fmt_size == 0 && fmt_at == 0) {
      fmt_at = at + 8;
      fmt_size = size;
    }
    first = false;
    at += 8 + size + (size & 1);  // chunk bodies are padded to an even length
  }

  const uint8_t* fmt = bytes + fmt_at;
  if (fmt_size >= 2 && Le16(fmt) != 1) return kWavNotPcm;
  if (fmt_size < 14) return kWavFmtTooShort;
  PcmFormat& f = out->format;
  f.format_tag = Le16(fmt);
  f.channels = Le16(fmt + 2);
  f.samples_per_second = Le32(fmt + 4);
  f.bytes_per_second = Le32(fmt + 8);
  f.block_align = Le16(fmt + 12);
  // The oldest header form stops before the bit depth; it follows from the block align.
  f.bits_per_sample = fmt_size >= 16    ? Le16(fmt + 14)
                      : f.channels != 0 ? static_cast<uint16_t>(8 * f.block_align / f.channels)
                                        : 0;
  if (!MixerAcceptsFormat(f)) return kWavUnplayable;
  out->data_size -= out->data_size % f.block_align;
  return kWavOk;
}

}  // namespace talven
