// Fixtures and measurements for the sound tests: WAV files written by code (any PCM layout, and
// the malformed ones the parser must refuse), tones, and the analysis of mixed output (level per
// channel, zero-crossing rate, the largest jump between neighbouring samples).
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace talven::test {

// A tone: `seconds` of a sine of `hz` at `amplitude` (0..1), the same on every channel.
std::vector<float> Sine(double hz, double seconds, int rate_hz, int channels, double amplitude);

// Joins pieces of interleaved samples (same channel count) end to end.
std::vector<float> Concat(const std::vector<std::vector<float>>& pieces);

// A PCM WAV file of interleaved float samples (-1..1) quantised to `bits` (8 unsigned; 16, 24,
// 32 signed), with a canonical 16-byte "fmt " chunk.
std::vector<uint8_t> PcmWav(std::span<const float> samples, int channels, int rate_hz, int bits);

// A WAV file built from parts, for the parser's cases: "fmt " with the given body, then the
// extra chunks, then "data". Sizes are filled in.
struct WavParts {
  std::string riff = "RIFF";
  std::string form = "WAVE";
  std::vector<std::pair<std::string, std::vector<uint8_t>>> before_fmt;  // chunks before "fmt "
  std::vector<uint8_t> fmt;                                              // the "fmt " body
  std::vector<std::pair<std::string, std::vector<uint8_t>>> between;     // between fmt and data
  bool with_data = true;
  std::vector<uint8_t> data;
};
std::vector<uint8_t> BuildWav(const WavParts& parts);
// A "fmt " body: tag, channels, rate, bytes per second, block align, bits; `size` 14, 16 or 18.
std::vector<uint8_t> FmtBody(int tag, int channels, int rate, int block_align, int bits,
                             int size = 16);

// The same Ogg stream under another serial number (every page's CRC made anew), so that two
// files end to end form a chained file of two logical bitstreams.
std::vector<uint8_t> WithOggSerial(std::vector<uint8_t> ogg, uint32_t serial);

// A mixed-output file as written by --audio-out: 16-bit stereo frames as floats.
struct StereoPcm {
  int rate_hz = 0;
  int channels = 0;
  int bits = 0;
  std::vector<float> left, right;
  double seconds() const { return rate_hz != 0 ? double(left.size()) / rate_hz : 0; }
};
// Reads a PCM 16-bit WAV file (canonical header); false when it is not one.
bool ReadWav16(const std::filesystem::path& path, StereoPcm* out);
bool ParseWav16(std::span<const uint8_t> bytes, StereoPcm* out);

// Measurements over [from, to) seconds of a channel.
double Rms(const std::vector<float>& ch, int rate_hz, double from, double to);
double Peak(const std::vector<float>& ch, int rate_hz, double from, double to);
// Zero crossings per second (rising and falling both counted, so a sine of f gives 2f).
double ZeroCrossingRate(const std::vector<float>& ch, int rate_hz, double from, double to);
// The largest |x[n+1] - 2 x[n] + x[n-1]|: a click or a gap shows as a spike here, a smooth tone
// stays near amplitude * (2 pi f / rate)^2.
double MaxSecondDifference(const std::vector<float>& ch, int rate_hz, double from, double to);
// First time (s) at or after `from` from which the channel stays below `threshold` until `to`;
// -1 when it never settles.
double SilentFrom(const std::vector<float>& ch, int rate_hz, double from, double to,
                  float threshold);

// The gain of an attenuation in hundredths of a decibel.
double DbGain(int hundredths_db);

}  // namespace talven::test
