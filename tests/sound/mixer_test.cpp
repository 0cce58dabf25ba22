// The software mixer on its own: gains from attenuations, pan per side, playback rate and the
// resampling filter, clipping, click-free starts and stops, and the reclaiming of voices.
#include "sound/mixer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "sound/private/filter_kernels.h"
#include "sound/sound_fixture.h"

namespace talven::test {
namespace {

constexpr int kOut = 48000;

// A voice holding `samples` (interleaved 16-bit PCM made from floats) in a buffer of exactly
// that size, playing looping.
int ToneVoice(Mixer& m, const std::vector<float>& samples, int channels, int rate) {
  const std::vector<uint8_t> wav = PcmWav(samples, channels, rate, 16);
  const uint32_t bytes = static_cast<uint32_t>(samples.size() * 2);
  const PcmFormat f{1,
                    static_cast<uint16_t>(channels),
                    static_cast<uint32_t>(rate),
                    static_cast<uint32_t>(rate * channels * 2),
                    static_cast<uint16_t>(channels * 2),
                    16};
  const int v = m.CreateVoice(f, bytes);
  EXPECT_GE(v, 0);
  m.Write(v, 0, wav.data() + 44, bytes);
  return v;
}

struct Rendered {
  std::vector<float> left, right;
};
Rendered Render(Mixer& m, int frames, int block = 480) {
  Rendered r;
  std::vector<float> buf(static_cast<size_t>(block) * 2);
  for (int done = 0; done < frames; done += block) {
    const int n = std::min(block, frames - done);
    m.Render(buf.data(), n);
    for (int i = 0; i < n; ++i) {
      r.left.push_back(buf[2 * i]);
      r.right.push_back(buf[2 * i + 1]);
    }
  }
  return r;
}

// The tone's signal-to-noise-and-distortion ratio in dB: `ch` is fitted with a sine and a cosine
// of `hz` by least squares, and the fit's power is compared with what is left over.
double Sinad(const std::vector<float>& ch, size_t from, size_t to, double hz, int rate) {
  double ss = 0, sc = 0, cc = 0, xs = 0, xc = 0;
  for (size_t i = from; i < to; ++i) {
    const double w = 2 * std::numbers::pi * hz * double(i) / rate;
    const double s = std::sin(w), c = std::cos(w);
    ss += s * s;
    sc += s * c;
    cc += c * c;
    xs += ch[i] * s;
    xc += ch[i] * c;
  }
  const double det = ss * cc - sc * sc;
  const double a = (xs * cc - xc * sc) / det, b = (xc * ss - xs * sc) / det;
  double tone = 0, rest = 0;
  for (size_t i = from; i < to; ++i) {
    const double w = 2 * std::numbers::pi * hz * double(i) / rate;
    const double fit = a * std::sin(w) + b * std::cos(w);
    tone += fit * fit;
    rest += (ch[i] - fit) * (ch[i] - fit);
  }
  return 10 * std::log10(tone / std::max(rest, 1e-30));
}

TEST(MixerTest, AttenuationSetsTheLevel) {
  struct Case {
    int hundredths_db;
    double gain;
  };
  const Case cases[] = {{0, 1.0}, {-600, 0.5012}, {-1204, 0.2503}, {-2000, 0.1}, {-10000, 0.0}};
  for (const Case& c : cases) {
    Mixer m;
    const int v = ToneVoice(m, Sine(1000, 1.0, kOut, 2, 0.5), 2, kOut);
    m.SetVolume(v, c.hundredths_db);
    m.Play(v);
    const Rendered r = Render(m, kOut / 2);
    SCOPED_TRACE(c.hundredths_db);
    // After the 256-frame ramp the level is the tone's times the gain.
    EXPECT_NEAR(Rms(r.left, kOut, 0.1, 0.5), 0.5 / std::sqrt(2) * c.gain, 0.002);
    EXPECT_NEAR(Rms(r.right, kOut, 0.1, 0.5), 0.5 / std::sqrt(2) * c.gain, 0.002);
  }
  EXPECT_EQ(Mixer::AttenuationToGain(-10000), 0.0f);
  EXPECT_EQ(Mixer::AttenuationToGain(0), 1.0f);
}

TEST(MixerTest, PanAttenuatesOneSide) {
  struct Case {
    int pan;
    double left, right;
  };
  // Negative attenuates the right side, positive the left.
  const Case cases[] = {
      {0, 1, 1}, {-1204, 1, 0.2503}, {1204, 0.2503, 1}, {-10000, 1, 0}, {10000, 0, 1}};
  for (const Case& c : cases) {
    Mixer m;
    const int v = ToneVoice(m, Sine(1000, 1.0, kOut, 1, 0.5), 1, kOut);
    m.SetVolume(v, 0);
    m.SetPan(v, c.pan);
    m.Play(v);
    const Rendered r = Render(m, kOut / 2);
    SCOPED_TRACE(c.pan);
    EXPECT_NEAR(Rms(r.left, kOut, 0.1, 0.5), 0.5 / std::sqrt(2) * c.left, 0.002);
    EXPECT_NEAR(Rms(r.right, kOut, 0.1, 0.5), 0.5 / std::sqrt(2) * c.right, 0.002);
  }
}

TEST(MixerTest, FrequencyResamplesCleanly) {
  // A 1 kHz tone recorded at 44 100 Hz, played at several rates: the pitch follows the rate and
  // the output is a clean tone (the resampling filter keeps images and aliases far down).
  struct Case {
    uint32_t rate;
    double hz;
  };
  const Case cases[] = {
      {44100, 1000}, {22050, 500}, {66150, 1500}, {48000, 48000.0 / 44100 * 1000}, {88200, 2000}};
  for (const Case& c : cases) {
    Mixer m;
    const int v = ToneVoice(m, Sine(1000, 1.0, 44100, 2, 0.5), 2, 44100);
    m.SetVolume(v, 0);
    m.SetFrequency(v, c.rate);
    m.Play(v);
    const Rendered r = Render(m, kOut);
    SCOPED_TRACE(c.rate);
    EXPECT_NEAR(ZeroCrossingRate(r.left, kOut, 0.1, 0.9), 2 * c.hz, 2 * c.hz * 0.005);
    EXPECT_GT(Sinad(r.left, kOut / 10, kOut * 9 / 10, c.hz, kOut), 60.0);
  }
}

TEST(MixerTest, ToneAboveTheOutputsNyquistFrequencyIsFilteredOut) {
  // 18 kHz at 44 100 Hz played one and a half times as fast would be 27 kHz: above what 48 000
  // Hz can carry. The filter's lowered cut-off removes it instead of folding it back to 21 kHz.
  Mixer m;
  const int v = ToneVoice(m, Sine(18000, 1.0, 44100, 2, 0.5), 2, 44100);
  m.SetVolume(v, 0);
  m.SetFrequency(v, 66150);
  m.Play(v);
  const Rendered r = Render(m, kOut / 2);
  EXPECT_LT(Rms(r.left, kOut, 0.1, 0.5), 0.5 / std::sqrt(2) * 0.1);  // below -20 dB
}

TEST(MixerTest, SumIsClippedOnlyAtTheEnd) {
  // Three voices of 0.5 in phase sum to 1.5 and clip at 1; two of them against one in
  // opposite phase cancel to 0.5 without clipping on the way.
  Mixer m;
  std::vector<float> tone = Sine(1000, 1.0, kOut, 2, 0.5);
  std::vector<float> inverted = tone;
  for (float& s : inverted) s = -s;
  const int a = ToneVoice(m, tone, 2, kOut);
  const int b = ToneVoice(m, tone, 2, kOut);
  const int c = ToneVoice(m, inverted, 2, kOut);
  for (int v : {a, b, c}) {
    m.SetVolume(v, 0);
    m.Play(v);
  }
  Rendered r = Render(m, kOut / 4);
  EXPECT_NEAR(Peak(r.left, kOut, 0.05, 0.25), 0.5, 0.005);
  const int d = ToneVoice(m, tone, 2, kOut);
  m.SetVolume(d, 0);
  m.Play(d);
  m.Stop(c);
  r = Render(m, kOut / 4);
  EXPECT_EQ(Peak(r.left, kOut, 0.05, 0.25), 1.0);
  EXPECT_GT(Rms(r.left, kOut, 0.05, 0.25), 0.5 / std::sqrt(2) * 1.5 * 0.8);
}

TEST(MixerTest, WritesOfSilenceAndZeroBytesLandAsTheyShould) {
  // A voice starts silent, so writing silence to it may change nothing; once it holds sound,
  // silence must overwrite it. Zero bytes are silence in 16-bit PCM but -1.0 in 8-bit PCM.
  const std::vector<float> tone = Sine(1000, 1.0, kOut, 1, 0.5);
  const std::vector<uint8_t> tone16 = PcmWav(tone, 1, kOut, 16);
  const std::vector<uint8_t> zeros(tone.size() * 2, 0);
  struct Case {
    const char* what;
    uint16_t bits;
    std::vector<const std::vector<uint8_t>*> writes;  // data from byte 44 of a WAV, or raw
    double rms;
  };
  const std::vector<Case> cases = {
      {"silence, then a tone", 16, {&zeros, &tone16}, 0.5 / std::sqrt(2)},
      {"a tone, then silence over it", 16, {&tone16, &zeros}, 0},
      {"only silence", 16, {&zeros}, 0},
      {"8-bit zero bytes", 8, {&zeros}, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Mixer m;
    const uint16_t align = c.bits / 8;
    const uint32_t bytes = static_cast<uint32_t>(tone.size()) * align;
    const PcmFormat f{1, 1, kOut, static_cast<uint32_t>(kOut * align), align, c.bits};
    const int v = m.CreateVoice(f, bytes);
    ASSERT_GE(v, 0);
    for (const std::vector<uint8_t>* w : c.writes) {
      const uint8_t* data = w == &tone16 ? w->data() + 44 : w->data();
      m.Write(v, 0, data, bytes);
    }
    m.SetVolume(v, 0);
    m.Play(v);
    const Rendered r = Render(m, kOut / 2);
    EXPECT_NEAR(Rms(r.left, kOut, 0.1, 0.5), c.rms, 0.01);
  }
}

TEST(MixerTest, BuiltInFilterTablesAreTheComputedOnes) {
  // The tables compiled in come from the build; they must be the very bits the filter definition
  // gives, and each phase of each table must pass a constant signal unchanged.
  static FilterKernelTable computed;
  for (int table = 0; table < kFilterTables; ++table) {
    SCOPED_TRACE(table);
    FillFilterKernels(table, computed);
    const FilterKernelTable& built_in = BuiltInFilterKernels(table);
    EXPECT_EQ(std::memcmp(built_in, computed, sizeof computed), 0);
    for (int phase : {0, kFilterPhases / 2, kFilterPhases - 1}) {
      double sum = 0;
      for (float k : built_in[phase]) sum += k;
      EXPECT_NEAR(sum, 1.0, 1e-5);
    }
  }
}

TEST(MixerTest, StartsStopsAndVolumeChangesRampWithoutAClick) {
  // A constant level: any jump in the output is a click.
  Mixer m;
  const int v = ToneVoice(m, std::vector<float>(2 * 4800, 0.8f), 2, kOut);
  m.SetVolume(v, 0);
  m.Play(v);
  const Rendered r = Render(m, 2000, 100);
  EXPECT_NEAR(r.left.back(), 0.8f, 0.001);
  m.SetVolume(v, -10000);
  const Rendered quiet = Render(m, 1000, 100);
  m.SetVolume(v, 0);
  const Rendered loud = Render(m, 1000, 100);
  m.Stop(v);
  const Rendered stopped = Render(m, 1000, 100);
  for (const Rendered* part : {&r, &quiet, &loud, &stopped}) {
    float worst = 0;
    for (size_t i = 1; i < part->left.size(); ++i) {
      worst = std::max(worst, std::abs(part->left[i] - part->left[i - 1]));
    }
    EXPECT_LT(worst, 0.8f / Mixer::kRampFrames * 1.5f);
  }
  EXPECT_EQ(quiet.left.back(), 0.0f);
  EXPECT_EQ(stopped.left.back(), 0.0f);
  EXPECT_FALSE(m.playing(v));
}

TEST(MixerTest, CursorsFollowThePlayPositionAndWriteStaysAhead) {
  Mixer m;
  const PcmFormat f{1, 2, 44100, 176400, 4, 16};
  const int v = m.CreateVoice(f, 2 * 176400);
  ASSERT_GE(v, 0);
  EXPECT_EQ(m.buffer_bytes(v), 2u * 176400);
  // The write cursor trails the play cursor by the filter's reach: the bytes from it back round
  // to the play cursor have been mixed.
  const uint32_t trail = Mixer::kTaps / 2 * 4;
  uint32_t play = 1, write = 0;
  m.Cursors(v, &play, &write);
  EXPECT_EQ(play, 0u);
  EXPECT_EQ(write, 2u * 176400 - trail);
  m.Play(v);
  Render(m, kOut);  // one second of output is 44 100 source frames
  m.Cursors(v, &play, &write);
  EXPECT_NEAR(double(play), 176400.0, 8.0);
  EXPECT_EQ(play % 4, 0u);
  EXPECT_EQ(write, play - trail);
  // It loops: after three seconds the cursor is one second into the buffer again.
  Render(m, 2 * kOut);
  m.Cursors(v, &play, nullptr);
  EXPECT_NEAR(double(play), 176400.0, 16.0);
}

TEST(MixerTest, RefusesWhatItCannotPlayAndReclaimsReleasedVoices) {
  Mixer m;
  struct Case {
    PcmFormat format;
    bool ok;
  };
  const Case cases[] = {
      {{1, 1, 8000, 8000, 1, 8}, true},       {{1, 2, 96000, 576000, 6, 24}, true},
      {{1, 2, 48000, 384000, 8, 32}, true},   {{3, 2, 48000, 384000, 8, 32}, false},
      {{1, 6, 48000, 576000, 12, 16}, false}, {{1, 2, 44100, 176400, 2, 16}, false},
      {{1, 1, 0, 0, 2, 16}, false},           {{1, 1, 44100, 44100, 1, 12}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(MixerAcceptsFormat(c.format), c.ok);
  const PcmFormat f{1, 2, 44100, 176400, 4, 16};
  EXPECT_EQ(m.CreateVoice(f, 8), -1);  // shorter than the filter
  const int a = m.CreateVoice(f, 176400);
  const int b = m.CreateVoice(f, 176400);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  m.Play(a);
  EXPECT_EQ(m.voices_in_use(), 2);
  m.ReleaseVoice(a);  // playing: ramps out first
  m.ReleaseVoice(b);
  m.Collect();
  EXPECT_EQ(m.voices_in_use(), 1);
  Render(m, 1024);
  m.Collect();
  Render(m, 16);
  m.Collect();
  EXPECT_EQ(m.voices_in_use(), 0);

  // Every voice can be taken, playing together; one more is refused, and a freed one is reused.
  std::vector<int> all;
  for (int i = 0; i < Mixer::kMaxVoices; ++i) {
    all.push_back(m.CreateVoice(f, 64));
    ASSERT_GE(all.back(), 0) << i;
    m.Play(all.back());
  }
  EXPECT_EQ(m.CreateVoice(f, 64), -1);
  EXPECT_EQ(m.voices_in_use(), Mixer::kMaxVoices);
  Render(m, 64);
  const int late = all[Mixer::kMaxVoices - 3];
  m.Stop(late);
  Render(m, 512);  // the stop ramp ends
  m.ReleaseVoice(late);
  Render(m, 16);
  EXPECT_EQ(m.CreateVoice(f, 64), late);
}

}  // namespace
}  // namespace talven::test
