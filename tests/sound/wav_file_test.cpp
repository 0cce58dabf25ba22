// The WAV parser: the PCM layouts it accepts and the files it refuses, each with its code.
#include "sound/wav_file.h"

#include <gtest/gtest.h>

#include "sound/private/sound_messages.h"
#include "sound/sound_fixture.h"

namespace talven::test {
namespace {

// Byte i holds i * 7 modulo 256, so the run starts 0, 7, 14 and goes from 252 at index 36 to 3 at
// index 37. The tests below compare offsets, sizes and codes, not these values.
std::vector<uint8_t> Data(size_t n) {
  std::vector<uint8_t> d(n);
  for (size_t i = 0; i < n; ++i) d[i] = static_cast<uint8_t>(i * 7);
  return d;
}

TEST(WavFileTest, AcceptedLayouts) {
  struct Case {
    const char* what;
    WavParts parts;
    PcmFormat format;
    uint32_t data_start, data_size;
  };
  WavParts base;
  base.fmt = FmtBody(1, 2, 44100, 4, 16);
  base.data = Data(400);
  // Works on a copy of base, so a change made for one row cannot leak into the next.
  auto with = [&](auto change) {
    WavParts p = base;
    change(p);
    return p;
  };
  // Format columns are tag, channels, rate, bytes per second, block align and bits. The start of
  // 44 is 12 bytes of RIFF header, 8 + 16 for the fmt chunk and 8 for the data header, so an
  // 18-byte fmt gives 46 and a 14-byte one 42. Sizes count whole frames: 400 bytes in 6-byte
  // frames make 66 frames, or 396.
  const Case cases[] = {
      {"16-bit stereo", base, {1, 2, 44100, 176400, 4, 16}, 44, 400},
      {"8-bit mono",
       with([](WavParts& p) { p.fmt = FmtBody(1, 1, 11025, 1, 8); }),
       {1, 1, 11025, 11025, 1, 8},
       44,
       400},
      {"24-bit stereo",
       with([](WavParts& p) { p.fmt = FmtBody(1, 2, 96000, 6, 24); }),
       {1, 2, 96000, 576000, 6, 24},
       44,
       396},
      {"32-bit mono",
       with([](WavParts& p) { p.fmt = FmtBody(1, 1, 48000, 4, 32); }),
       {1, 1, 48000, 192000, 4, 32},
       44,
       400},
      {"18-byte fmt chunk",
       with([](WavParts& p) { p.fmt = FmtBody(1, 2, 44100, 4, 16, 18); }),
       {1, 2, 44100, 176400, 4, 16},
       46,
       400},
      {"14-byte fmt chunk: bits from the block align",
       with([](WavParts& p) { p.fmt = FmtBody(1, 2, 22050, 4, 16, 14); }),
       {1, 2, 22050, 88200, 4, 16},
       42,
       400},
      {"chunks between fmt and data are skipped (odd sizes padded)",
       with([](WavParts& p) {
         // "fact" takes 8 + 4 bytes, "LIST" 8 + 3 + 1 of padding and the empty "junk" just its
         // 8-byte header, which moves the data from 44 to 76.
         p.between = {{"fact", {1, 2, 3, 4}}, {"LIST", {1, 2, 3}}, {"junk", {}}};
       }),
       {1, 2, 44100, 176400, 4, 16},
       44 + 12 + 12 + 8,
       400},
      {"a stored bytes-per-second is not trusted",
       with([](WavParts& p) {
         // Bytes 8 to 11 of the fmt body are the little-endian bytes per second, here set to 1.
         // The row expects the file to be accepted and that 1 to come back as stored.
         p.fmt[8] = 1;
         p.fmt[9] = p.fmt[10] = p.fmt[11] = 0;
       }),
       {1, 2, 44100, 1, 4, 16},
       44,
       400},
      {"a part frame at the end is dropped",
       with([](WavParts& p) { p.data = Data(403); }),
       {1, 2, 44100, 176400, 4, 16},
       44,
       400},
      {"empty data",
       with([](WavParts& p) { p.data.clear(); }),
       {1, 2, 44100, 176400, 4, 16},
       44,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WavInfo info;
    // A refused file ends the test here, because the fields compared below would mean nothing.
    ASSERT_EQ(ParseWav(BuildWav(c.parts), &info), kWavOk);
    EXPECT_EQ(info.format.format_tag, c.format.format_tag);
    EXPECT_EQ(info.format.channels, c.format.channels);
    EXPECT_EQ(info.format.samples_per_second, c.format.samples_per_second);
    EXPECT_EQ(info.format.bytes_per_second, c.format.bytes_per_second);
    EXPECT_EQ(info.format.block_align, c.format.block_align);
    EXPECT_EQ(info.format.bits_per_sample, c.format.bits_per_sample);
    EXPECT_EQ(info.data_start, c.data_start);
    EXPECT_EQ(info.data_size, c.data_size);
  }
}

// The data header still claims 400 bytes. Only the data chunk gets this leniency: a LIST chunk
// that runs past the end is refused in the next test.
TEST(WavFileTest, DataChunkLongerThanTheFileKeepsWhatIsThere) {
  WavParts p;
  p.fmt = FmtBody(1, 2, 44100, 4, 16);
  p.data = Data(400);
  std::vector<uint8_t> file = BuildWav(p);
  file.resize(file.size() - 102);  // cut inside the samples: 298 bytes are left, 296 whole
  WavInfo info;
  ASSERT_EQ(ParseWav(file, &info), kWavOk);
  EXPECT_EQ(info.data_size, 296u);
}

TEST(WavFileTest, RefusedFilesAndTheirCodes) {
  WavParts base;
  base.fmt = FmtBody(1, 2, 44100, 4, 16);
  base.data = Data(64);
  // Unlike the helper in the first test, this one returns the built bytes, so a row can also spell
  // out a raw file.
  auto with = [&](auto change) {
    WavParts p = base;
    change(p);
    return BuildWav(p);
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    int code;
  };
  std::vector<uint8_t> overrun = with([](WavParts& p) { p.between = {{"LIST", Data(40)}}; });
  // The chunk header starts at 36 with a 4-byte name, so offset 41 is the second byte of the size.
  // The size goes from 0x0028 to 0xFF28, which is 65320.
  overrun[36 + 5] = 0xFF;  // the LIST chunk (after the 24-byte "fmt ") claims 64 KB
  const Case cases[] = {
      {"too short for a RIFF header", {'R', 'I', 'F', 'F', 0, 0}, kWavNoStream},
      {"not RIFF", with([](WavParts& p) { p.riff = "RIFX"; }), kWavNotRiff},
      {"not WAVE", with([](WavParts& p) { p.form = "AVI "; }), kWavNotWave},
      {"first sub-chunk is not fmt", with([](WavParts& p) {
         // The fmt chunk still follows, but it has to come first; other chunks may only stand
         // after it.
         p.before_fmt = {{"fact", {0, 0, 0, 0}}};
       }),
       kWavFirstNotFmt},
      {"nothing after the form type",
       {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'},
       kWavFirstNotFmt},
      {"no data chunk", with([](WavParts& p) { p.with_data = false; }), kWavNoData},
      {"a chunk runs past the end", overrun, kWavChunkOverrun},
      {"fmt chunk of 12 bytes", with([](WavParts& p) { p.fmt.resize(12); }), kWavFmtTooShort},
      {"IEEE float", with([](WavParts& p) { p.fmt = FmtBody(3, 2, 44100, 8, 32); }), kWavNotPcm},
      {"ADPCM", with([](WavParts& p) { p.fmt = FmtBody(2, 2, 44100, 2048, 4, 20); }), kWavNotPcm},
      {"extensible", with([](WavParts& p) { p.fmt = FmtBody(0xFFFE, 2, 44100, 4, 16, 40); }),
       kWavNotPcm},
      {"six channels", with([](WavParts& p) { p.fmt = FmtBody(1, 6, 44100, 12, 16); }),
       kWavUnplayable},
      {"12 bits", with([](WavParts& p) { p.fmt = FmtBody(1, 1, 44100, 2, 12); }), kWavUnplayable},
      {"block align that does not match",
       with([](WavParts& p) { p.fmt = FmtBody(1, 2, 44100, 2, 16); }), kWavUnplayable},
      {"zero channels", with([](WavParts& p) { p.fmt = FmtBody(1, 0, 44100, 0, 16, 14); }),
       kWavUnplayable},
      {"zero rate", with([](WavParts& p) { p.fmt = FmtBody(1, 2, 0, 4, 16); }), kWavUnplayable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WavInfo info;
    // The text lookup takes the negated code, yet the message must contain the digits of the code
    // as ParseWav returns it.
    EXPECT_EQ(ParseWav(c.file, &info), c.code);
    // Every refusal is a numbered sound error with the generic text.
    EXPECT_NE(SoundErrorText(-c.code).find(std::to_string(c.code)), std::string::npos);
  }
}

}  // namespace
}  // namespace talven::test
