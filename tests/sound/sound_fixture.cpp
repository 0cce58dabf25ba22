/*
 * Makes sound files in memory and measures the audio that comes back. On the way in, interleaved
 * float samples are quantised and wrapped in RIFF chunks as little-endian bytes, and an Ogg stream
 * can be rewritten page by page. On the way out, a 16-bit stereo WAV is split into two float
 * channels, and the measurements scan one channel over a window of seconds. No state is kept
 * between calls.
 */
#include "sound/sound_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>

namespace talven::test {

namespace {

void Put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
void Chunk(std::vector<uint8_t>& b, const std::string& id, const std::vector<uint8_t>& body) {
  b.insert(b.end(), id.begin(), id.end());
  Put32(b, static_cast<uint32_t>(body.size()));
  b.insert(b.end(), body.begin(), body.end());
  // RIFF chunks start on even offsets, so an odd body gets a pad byte that the size field leaves
  // out: a 3-byte body records 3 but takes 4.
  if (body.size() % 2 != 0) b.push_back(0);
}
uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
uint16_t Le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// Turns seconds into a half-open index range clipped to the channel. At 48000 Hz with 48000
// samples, 0.5 to 2.0 gives 24000 to 48000. A reversed window comes out empty, so callers can
// subtract a from b without wrapping.
std::pair<size_t, size_t> Range(size_t size, int rate_hz, double from, double to) {
  const auto a = std::min(size, static_cast<size_t>(std::max(0.0, from) * rate_hz));
  const auto b = std::min(size, static_cast<size_t>(std::max(0.0, to) * rate_hz));
  return {a, std::max(a, b)};
}

}  // namespace

std::vector<float> Sine(double hz, double seconds, int rate_hz, int channels, double amplitude) {
  // Rounding keeps a product that lands just under a whole number from losing a frame.
  const auto frames = static_cast<size_t>(std::llround(seconds * rate_hz));
  std::vector<float> out(frames * channels);
  for (size_t i = 0; i < frames; ++i) {
    const double v = amplitude * std::sin(2.0 * std::numbers::pi * hz * double(i) / rate_hz);
    for (int c = 0; c < channels; ++c) out[i * channels + c] = static_cast<float>(v);
  }
  return out;
}

std::vector<float> Concat(const std::vector<std::vector<float>>& pieces) {
  std::vector<float> out;
  for (const auto& p : pieces) out.insert(out.end(), p.begin(), p.end());
  return out;
}

std::vector<uint8_t> FmtBody(int tag, int channels, int rate, int block_align, int bits, int size) {
  std::vector<uint8_t> b;
  Put16(b, static_cast<uint32_t>(tag));
  Put16(b, static_cast<uint32_t>(channels));
  Put32(b, static_cast<uint32_t>(rate));
  Put32(b, static_cast<uint32_t>(rate * block_align));
  Put16(b, static_cast<uint32_t>(block_align));
  // The fields above fill 14 bytes, the bit depth makes 16 and a zero extension length makes 18.
  // The resize pads larger sizes with zeros, so 20 ends in two more zero bytes.
  if (size >= 16) Put16(b, static_cast<uint32_t>(bits));
  if (size >= 18) Put16(b, 0);
  b.resize(static_cast<size_t>(size), 0);
  return b;
}

std::vector<uint8_t> BuildWav(const WavParts& parts) {
  std::vector<uint8_t> body;
  body.insert(body.end(), parts.form.begin(), parts.form.end());
  for (const auto& [id, bytes] : parts.before_fmt) Chunk(body, id, bytes);
  Chunk(body, "fmt ", parts.fmt);
  for (const auto& [id, bytes] : parts.between) Chunk(body, id, bytes);
  if (parts.with_data) Chunk(body, "data", parts.data);
  std::vector<uint8_t> out(parts.riff.begin(), parts.riff.end());
  // The RIFF size covers the form type and the chunks, but not the 8 bytes of the RIFF id and this
  // field.
  Put32(out, static_cast<uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// Works on its own copy and stops at the first bytes that are not a complete page, leaving them
// unchanged.
std::vector<uint8_t> WithOggSerial(std::vector<uint8_t> ogg, uint32_t serial) {
  uint32_t table[256];
  for (uint32_t i = 0; i < 256; ++i) {
    // Ogg's CRC runs from the top bit down, so each table index starts in the high byte.
    uint32_t r = i << 24;
    for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) != 0 ? (r << 1) ^ 0x04C11DB7u : r << 1;
    table[i] = r;
  }
  auto put32 = [&](size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) ogg[at + k] = static_cast<uint8_t>(v >> (8 * k));
  };
  size_t at = 0;
  while (at + 27 <= ogg.size() && std::memcmp(&ogg[at], "OggS", 4) == 0) {
    const int segments = ogg[at + 26];
    if (at + 27 + segments > ogg.size()) break;
    size_t length = 27 + segments;
    // The segment table holds the body's length in pieces: entries 255 and 10 make a page of 27 +
    // 2 + 265 = 294 bytes.
    for (int i = 0; i < segments; ++i) length += ogg[at + 27 + i];
    if (at + length > ogg.size()) break;
    put32(at + 14, serial);
    // The checksum is defined over the page with its own field zero, and must come after the new
    // serial is in place.
    put32(at + 22, 0);
    uint32_t crc = 0;
    for (size_t i = 0; i < length; ++i)
      crc = (crc << 8) ^ table[((crc >> 24) ^ ogg[at + i]) & 0xFF];
    put32(at + 22, crc);
    at += length;
  }
  return ogg;
}

std::vector<uint8_t> PcmWav(std::span<const float> samples, int channels, int rate_hz, int bits) {
  std::vector<uint8_t> data;
  data.reserve(samples.size() * (bits / 8));
  for (float f : samples) {
    // Clamping comes first because a sample beyond full scale would wrap round in the narrower
    // integers.
    const double s = std::clamp<double>(f, -1.0, 1.0);
    switch (bits) {
      case 8:
        // 8-bit samples are unsigned around 128: -1 becomes 1, 0 becomes 128 and 1 becomes 255.
        data.push_back(static_cast<uint8_t>(std::lround(s * 127.0) + 128));
        break;
      case 16:
        Put16(data, static_cast<uint16_t>(static_cast<int16_t>(std::lround(s * 32767.0))));
        break;
      case 24: {
        const auto v = static_cast<uint32_t>(static_cast<int32_t>(std::lround(s * 8388607.0)));
        data.push_back(static_cast<uint8_t>(v));
        data.push_back(static_cast<uint8_t>(v >> 8));
        data.push_back(static_cast<uint8_t>(v >> 16));
        break;
      }
      default:
        Put32(data, static_cast<uint32_t>(static_cast<int32_t>(std::llround(s * 2147483647.0))));
        break;
    }
  }
  WavParts parts;
  parts.fmt = FmtBody(1, channels, rate_hz, channels * bits / 8, bits);
  parts.data = std::move(data);
  return BuildWav(parts);
}

// Reads at fixed offsets, so "data" must follow a 16-byte format body directly. A file that is not
// stereo is refused after its rate and channel count have been stored.
bool ParseWav16(std::span<const uint8_t> b, StereoPcm* out) {
  *out = StereoPcm{};
  if (b.size() < 44 || std::memcmp(b.data(), "RIFF", 4) != 0 ||
      std::memcmp(b.data() + 8, "WAVEfmt ", 8) != 0 || std::memcmp(b.data() + 36, "data", 4) != 0) {
    return false;
  }
  if (Le16(&b[20]) != 1 || Le16(&b[34]) != 16) return false;
  out->channels = Le16(&b[22]);
  out->rate_hz = static_cast<int>(Le32(&b[24]));
  out->bits = 16;
  if (out->channels != 2) return false;
  // The size field may claim more than the file holds, so the bytes present set the limit; a
  // trailing part of a frame is dropped.
  const size_t size = std::min<size_t>(Le32(&b[40]), b.size() - 44);
  const size_t frames = size / 4;
  out->left.resize(frames);
  out->right.resize(frames);
  for (size_t i = 0; i < frames; ++i) {
    out->left[i] = static_cast<int16_t>(Le16(&b[44 + 4 * i])) / 32768.0f;
    out->right[i] = static_cast<int16_t>(Le16(&b[46 + 4 * i])) / 32768.0f;
  }
  return true;
}

bool ReadWav16(const std::filesystem::path& path, StereoPcm* out) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives no bytes, which the parser refuses as too short. The extra
  // parentheses keep this from declaring a function.
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  return ParseWav16(bytes, out);
}

double Rms(const std::vector<float>& ch, int rate_hz, double from, double to) {
  const auto [a, b] = Range(ch.size(), rate_hz, from, to);
  if (a == b) return 0;
  double sum = 0;
  for (size_t i = a; i < b; ++i) sum += double(ch[i]) * ch[i];
  return std::sqrt(sum / double(b - a));
}

double Peak(const std::vector<float>& ch, int rate_hz, double from, double to) {
  const auto [a, b] = Range(ch.size(), rate_hz, from, to);
  double peak = 0;
  for (size_t i = a; i < b; ++i) peak = std::max(peak, std::abs(double(ch[i])));
  return peak;
}

double ZeroCrossingRate(const std::vector<float>& ch, int rate_hz, double from, double to) {
  const auto [a, b] = Range(ch.size(), rate_hz, from, to);
  if (b <= a + 1) return 0;
  int crossings = 0;
  for (size_t i = a + 1; i < b; ++i) {
    // Zero counts as positive, so -1, 0, 1 is one crossing, not two.
    if ((ch[i - 1] < 0) != (ch[i] < 0)) ++crossings;
  }
  return crossings * double(rate_hz) / double(b - a);
}

double MaxSecondDifference(const std::vector<float>& ch, int rate_hz, double from, double to) {
  const auto [a, b] = Range(ch.size(), rate_hz, from, to);
  double worst = 0;
  // Starts at 1 because the sample before is read; for a later window that neighbour lies just
  // outside it.
  for (size_t i = std::max<size_t>(a, 1); i + 1 < b; ++i) {
    worst = std::max(worst, std::abs(double(ch[i + 1]) - 2.0 * ch[i] + ch[i - 1]));
  }
  return worst;
}

// Finds the last loud sample and returns the time just after it, counted from the channel's start:
// index 9599 at 48000 Hz gives 0.2. With nothing loud the answer is the window's start, and a loud
// final sample gives -1.
double SilentFrom(const std::vector<float>& ch, int rate_hz, double from, double to,
                  float threshold) {
  const auto [a, b] = Range(ch.size(), rate_hz, from, to);
  size_t last_loud = a;
  bool any = false;
  for (size_t i = a; i < b; ++i) {
    if (std::abs(ch[i]) >= threshold) {
      last_loud = i;
      any = true;
    }
  }
  if (!any) return double(a) / rate_hz;
  if (last_loud + 1 >= b) return -1;
  return double(last_loud + 1) / rate_hz;
}

double DbGain(int hundredths_db) {
  // Amplitude changes tenfold per 20 dB, or 2000 hundredths: -1204 gives about 0.25.
  return std::pow(10.0, hundredths_db / 2000.0);
}

}  // namespace talven::test
