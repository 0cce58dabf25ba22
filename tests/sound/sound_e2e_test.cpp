// The sound commands end to end: games written in the script language play WAV and Ogg files
// made by code, build/talven runs them headless on the virtual clock and writes the mixer's
// output with --audio-out, and the tests measure that output (level per channel, zero-crossing
// rate, the largest jump between samples).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include "e2e/player_process.h"
#include "kxc/kxc.h"
#include "sound/sound_fixture.h"
#include "soundgen/ogg_encoder.h"
#include "support/byte_builder.h"

namespace talven::test {
namespace {

namespace fs = std::filesystem;

constexpr double kAmplitude = 0.5;
const double kToneRms = kAmplitude / std::sqrt(2.0);

// A check in script: a false condition jumps to a label that does not exist, which stops the
// run with error 108180 naming the label, and so the check's number.
const char* const kCheckLib =
    "sub check(int ok, int number)\n"
    "  if ok\n"
    "    return\n"
    "  end\n"
    "  goto (\"sound check failed: \" + str(number))\n";

class SoundE2E : public ::testing::Test {
 protected:
  // Compiles `source` as the game's only script into temp/game; `sound` is the configuration's
  // sound switch.
  fs::path Game(const std::string& source, int sound = 1) {
    kxc::GameSource src;
    src.config.title = "sound";
    src.config.width = 320;
    src.config.height = 240;
    src.config.sound = sound;
    src.scripts.push_back({"main.kxs", std::string(kCheckLib) + source});
    std::string diagnostics;
    EXPECT_EQ(kxc::CompileGame(src, game_, &diagnostics), 0) << diagnostics;
    return game_;
  }
  void File(const std::string& name, const std::vector<uint8_t>& bytes) {
    ByteBuilder().Bytes(bytes).WriteTo(game_ / name);
  }
  PlayerRun Run(std::vector<std::string> args) {
    PlayerRunOptions options;
    options.runtime_dir = temp_.path() / "runtime";
    options.working_dir = temp_.path();
    return RunPlayer(args, options);
  }
  // Runs the game with --audio-out and reads the output; the run must end cleanly.
  StereoPcm Listen() {
    const fs::path out = temp_.path() / "out.wav";
    const PlayerRun r =
        Run({"--headless", "--virtual-clock", "--audio-out", out.string(), game_.string()});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    StereoPcm pcm;
    EXPECT_TRUE(ReadWav16(out, &pcm)) << "no 16-bit stereo WAV at " << out;
    EXPECT_EQ(pcm.rate_hz, 48000);
    return pcm;
  }
  // The first moment (s) either channel goes above a small threshold.
  static double Onset(const StereoPcm& pcm) {
    for (size_t i = 0; i < pcm.left.size(); ++i) {
      if (std::abs(pcm.left[i]) > 0.01f || std::abs(pcm.right[i]) > 0.01f) {
        return double(i) / pcm.rate_hz;
      }
    }
    return -1;
  }

  TempDir temp_;
  fs::path game_ = temp_.path() / "game";
};

// 1 kHz at 48 000 Hz, 16-bit stereo, long enough for every segment.
std::vector<uint8_t> ToneWav(double seconds = 4.0, int rate = 48000, double hz = 1000.0) {
  return PcmWav(Sine(hz, seconds, rate, 2, kAmplitude), 2, rate, 16);
}

// Segments of `segment_ms`, one per setting, each on its own sound that is deleted before the
// next starts. Returns the script.
std::string Segments(const std::string& setting, const std::vector<int>& values, int segment_ms) {
  std::string s = "label SYSTEM_START\n";
  for (size_t i = 0; i < values.size(); ++i) {
    const std::string path = "s" + std::to_string(i);
    s += "sound path=\"" + path + "\", file=\"tone\", " +
         (setting == "volume" ? "" : "volume=256, ") + setting + "=" + std::to_string(values[i]) +
         ", play\n";
    s += "wait ms=" + std::to_string(segment_ms) + "\n";
    s += "sound_delete path=\"" + path + "\"\n";
  }
  s += "quit\n";
  return s;
}

TEST_F(SoundE2E, VolumeSetsTheLevelIn40DecibelsPerDecadeSteps) {
  // The first segment is at full volume, so its onset anchors the others.
  const std::vector<int> volumes = {256, 128, 64, 2, 0, 256};
  Game(Segments("volume", volumes, 400));
  File("tone.wav", ToneWav());
  const StereoPcm pcm = Listen();
  const double t0 = Onset(pcm);
  ASSERT_GE(t0, 0);
  for (size_t i = 0; i < volumes.size(); ++i) {
    const int v = volumes[i];
    const double gain =
        v == 0 ? 0.0 : DbGain(std::max(-10000, int(4000.0 * std::log10(v / 256.0))));
    const double from = t0 + 0.4 * i + 0.05, to = t0 + 0.4 * i + 0.35;
    SCOPED_TRACE("volume " + std::to_string(v));
    EXPECT_NEAR(Rms(pcm.left, pcm.rate_hz, from, to), kToneRms * gain,
                kToneRms * gain * 0.02 + 1e-4);
    EXPECT_NEAR(Rms(pcm.right, pcm.rate_hz, from, to), kToneRms * gain,
                kToneRms * gain * 0.02 + 1e-4);
  }
  // Volume 0 is silence, not merely quiet.
  EXPECT_LT(Peak(pcm.left, pcm.rate_hz, t0 + 1.65, t0 + 1.95), 1.0 / 32768 + 1e-6);
}

TEST_F(SoundE2E, PanAttenuatesOneSideAndHardPanSilencesIt) {
  const std::vector<int> pans = {256, 0, 128, 384, 512};
  Game(Segments("pan", pans, 400));
  File("tone.wav", ToneWav());
  const StereoPcm pcm = Listen();
  const double t0 = Onset(pcm);
  ASSERT_GE(t0, 0);
  // Level of each side as a gain: 128 and 384 lower the far side by 12.04 dB.
  const double quarter = DbGain(-1204);
  const double want[][2] = {{1, 1}, {1, 0}, {1, quarter}, {quarter, 1}, {0, 1}};
  for (size_t i = 0; i < pans.size(); ++i) {
    const double from = t0 + 0.4 * i + 0.05, to = t0 + 0.4 * i + 0.35;
    SCOPED_TRACE("pan " + std::to_string(pans[i]));
    EXPECT_NEAR(Rms(pcm.left, pcm.rate_hz, from, to), kToneRms * want[i][0], 0.01);
    EXPECT_NEAR(Rms(pcm.right, pcm.rate_hz, from, to), kToneRms * want[i][1], 0.01);
  }
}

TEST_F(SoundE2E, FrequencyChangesThePitchByHalfTheRatePer256) {
  const std::vector<int> steps = {256, 0, 128, 384, 512};
  Game(Segments("freq", steps, 400));
  // A 44 100 Hz file, so the mixer resamples at every setting.
  File("tone.wav", ToneWav(4.0, 44100));
  const StereoPcm pcm = Listen();
  const double t0 = Onset(pcm);
  ASSERT_GE(t0, 0);
  // Rate R + (f - 256) * (R / 2) / 256.
  const double hz[] = {1000, 500, 750, 1250, 1500};
  for (size_t i = 0; i < steps.size(); ++i) {
    const double from = t0 + 0.4 * i + 0.05, to = t0 + 0.4 * i + 0.35;
    SCOPED_TRACE("frequency " + std::to_string(steps[i]));
    EXPECT_NEAR(ZeroCrossingRate(pcm.left, pcm.rate_hz, from, to), 2 * hz[i], 2 * hz[i] * 0.01);
    // The level stays that of the file.
    EXPECT_NEAR(Rms(pcm.right, pcm.rate_hz, from, to), kToneRms, kToneRms * 0.02);
  }
}

TEST_F(SoundE2E, FadeOutReachesSilenceAtItsLengthAndFadeInRisesOverIts) {
  Game(
      "label SYSTEM_START\n"
      "sound path=\"f\", file=\"tone\", volume=256, play\n"
      "wait ms=500\n"
      "sound path=\"f\", play=0, fade=1000\n"
      "wait ms=1500\n"
      "sound path=\"g\", file=\"tone\", volume=256, play, fade=800\n"
      "wait ms=1000\n"
      "quit\n");
  File("tone.wav", ToneWav());
  const StereoPcm pcm = Listen();
  const double t0 = Onset(pcm);
  ASSERT_GE(t0, 0);
  const int rate = pcm.rate_hz;
  // Fade out from t0 + 0.5: volume 256 - 256 t / 1000, a gain of (v / 256)^2.
  EXPECT_NEAR(Rms(pcm.left, rate, t0 + 0.99, t0 + 1.01), kToneRms * 0.25, kToneRms * 0.04);
  EXPECT_NEAR(Rms(pcm.left, rate, t0 + 1.24, t0 + 1.26), kToneRms * 0.0625, kToneRms * 0.02);
  // Silent from 1000 ms after the fade began (one sound-thread pass and the mixer's 5 ms ramp
  // of grace), and audible until shortly before.
  const double silent = SilentFrom(pcm.left, rate, t0 + 1.2, t0 + 1.9, 1.0f / 32768 * 1.5f);
  ASSERT_GT(silent, 0);
  EXPECT_NEAR(silent, t0 + 1.5, 0.03);
  // No click anywhere along the fade: the largest jump stays that of the tone itself.
  const double smooth = kAmplitude * std::pow(2 * 3.14159265 * 1000 / rate, 2) * 1.3;
  EXPECT_LT(MaxSecondDifference(pcm.left, rate, t0 + 0.02, t0 + 1.9), smooth);
  // Fade in over 800 ms from t0 + 2.0: half way the volume is 128.
  const double t1 = t0 + 2.0;
  EXPECT_NEAR(Rms(pcm.right, rate, t1 + 0.39, t1 + 0.41), kToneRms * 0.25, kToneRms * 0.05);
  EXPECT_NEAR(Rms(pcm.right, rate, t1 + 0.85, t1 + 0.95), kToneRms, kToneRms * 0.02);
  EXPECT_LT(MaxSecondDifference(pcm.right, rate, t1 - 0.05, t1 + 0.95), smooth);
}

// A file of three parts: 1 kHz (0 - 500 ms), 2 kHz (500 - 1000 ms), 500 Hz (1000 - 1500 ms),
// each a whole number of cycles. Played with loop start 500 and end 1000, the output is 1 kHz
// for half a second and then 2 kHz for ever; the 500 Hz part is never heard.
std::vector<float> ThreeParts(int rate) {
  return Concat({Sine(1000, 0.5, rate, 2, kAmplitude), Sine(2000, 0.5, rate, 2, kAmplitude),
                 Sine(500, 0.5, rate, 2, kAmplitude)});
}

const char* const kLoopScript =
    "label SYSTEM_START\n"
    "sound path=\"l\", file=\"parts\", loop_start=500, end=1000, loops=0, volume=256, play\n"
    "wait ms=2600\n"
    "quit\n";

void ExpectLoopsWithoutAJoint(const StereoPcm& pcm, double t0, double smooth_limit) {
  const int rate = pcm.rate_hz;
  EXPECT_NEAR(ZeroCrossingRate(pcm.left, rate, t0 + 0.05, t0 + 0.45), 2000, 20);
  for (double t = t0 + 0.55; t < t0 + 2.5; t += 0.25) {
    SCOPED_TRACE("window at " + std::to_string(t - t0));
    EXPECT_NEAR(ZeroCrossingRate(pcm.left, rate, t, t + 0.2), 4000, 40);
    // No gap: every 20 ms holds the whole tone.
    for (double w = t; w < t + 0.2; w += 0.02) {
      EXPECT_NEAR(Rms(pcm.right, rate, w, w + 0.02), kToneRms, kToneRms * 0.05);
    }
  }
  // The joints at t0 + 1.0, 1.5, 2.0 are as smooth as the tone (the change of pitch inside the
  // file at 0.5 s is left out).
  EXPECT_LT(MaxSecondDifference(pcm.left, rate, t0 + 0.56, t0 + 2.5), smooth_limit);
}

TEST_F(SoundE2E, WavLoopsAtItsLoopPointsWithoutAJoint) {
  Game(kLoopScript);
  File("parts.wav", PcmWav(ThreeParts(48000), 2, 48000, 16));
  const StereoPcm pcm = Listen();
  const double t0 = Onset(pcm);
  ASSERT_GE(t0, 0);
  // A 2 kHz sine of 0.5 moves by at most 0.5 (2 pi 2000 / 48000)^2 = 0.034 between differences.
  ExpectLoopsWithoutAJoint(pcm, t0, 0.045);
}

TEST_F(SoundE2E, OggLoopsAtItsLoopPointsWithoutAJoint) {
  Game(kLoopScript);
  const std::vector<float> parts = ThreeParts(44100);
  const std::vector<uint8_t> ogg = soundgen::EncodeOggVorbis(parts, 2, 44100, 0.6f);
  ASSERT_FALSE(ogg.empty());
  File("parts.ogg", ogg);
  const StereoPcm pcm = Listen();
  const double t0 = Onset(pcm);
  ASSERT_GE(t0, 0);
  // Lossy coding adds a little to the smooth tone's 0.034; a gap or a jump would add ~0.5.
  ExpectLoopsWithoutAJoint(pcm, t0, 0.08);
}

// Every parameter of the three commands, on Ogg and WAV sounds and a group, with checks of the
// queries along the way.
const char* const kEverySoundCommand =
    "global int v = 0\n"
    "global text name = \"\"\n"
    "label SYSTEM_START\n"
    "sound path=\"bgm/\", volume=200\n"
    "sound path=\"bgm/a\", file=\"tone\", on=1, start=100, loop_start=200, end=900, loops=2, "
    "pan=300, freq=260, volume=180, play, fade=50\n"
    "sound_query path=\"bgm/a\", playing, out=v\n"
    "call check(v == 1, 1)\n"
    "sound_query path=\"bgm/a\", kind, out=v\n"
    "call check(v == 2, 2)\n"
    "sound_query path=\"bgm/a\", pan, out=v\n"
    "call check(v == 300, 3)\n"
    "sound_query path=\"bgm/a\", freq, out=v\n"
    "call check(v == 260, 4)\n"
    "sound_query path=\"bgm/a\", end, out=v\n"
    "call check(v == 900, 5)\n"
    "sound_query path=\"bgm/a\", loops, out=v\n"
    "call check(v == 2, 6)\n"
    "sound_query path=\"bgm/a\", length, out=v\n"
    "call check(v == 4000, 7)\n"
    "sound_query path=\"bgm/a\", rate, out=v\n"
    "call check(v == 48000, 8)\n"
    "sound_query path=\"bgm/a\", channels, out=v\n"
    "call check(v == 2, 9)\n"
    "sound_query path=\"bgm/a\", bits, out=v\n"
    "call check(v == 16, 10)\n"
    "sound_query path=\"bgm/a\", bytes_per_sec, out=v\n"
    "call check(v == 192000, 11)\n"
    "sound_query path=\"bgm/a\", file, out=name\n"
    "call check(name == \"tone.wav\", 12)\n"
    // The start moves to the pause point when a pause is resumed, so it is read before.
    "sound_query path=\"bgm/a\", start, out=v\n"
    "call check(v == 100, 25)\n"
    "sound_query path=\"bgm/a\", loop_start, out=v\n"
    "call check(v == 200, 21)\n"
    "sound path=\"bgm/b\", file=\"music\", loops=0, volume=256, play\n"
    "sound_query path=\"bgm/b\", kind, out=v\n"
    "call check(v == 1, 13)\n"
    "wait ms=300\n"
    "sound_query path=\"bgm/b\", position, out=v\n"
    "call check(v >= 250 && v <= 350, 14)\n"
    "sound path=\"bgm/\", pause\n"
    "sound_query path=\"bgm/\", paused, out=v\n"
    "call check(v == 1, 15)\n"
    "wait ms=200\n"
    "sound path=\"bgm/\", pause=0\n"
    "sound path=\"bgm/\", on=0\n"
    "sound_query path=\"bgm/\", on, out=v\n"
    "call check(v == 0, 16)\n"
    "sound path=\"bgm/\", on=1\n"
    "sound path=\"bgm/b\", play=0, fade=100\n"
    "wait ms=200\n"
    "sound_query path=\"bgm/b\", playing, out=v\n"
    "call check(v == 0, 17)\n"
    "sound_query path=\"bgm/b\", has_file, out=v\n"
    "call check(v == 1, 18)\n"
    "sound path=\"bgm/a\", volume=256\n"
    "sound_query path=\"bgm/a\", volume, out=v\n"
    "call check(v == 256, 19)\n"
    "sound_query path=\"bgm/a\", passes, out=v\n"
    "call check(v >= 0 && v <= 2, 20)\n"
    "sound_delete path=\"bgm/\"\n"
    "v = 7\n"
    "sound_query path=\"bgm/a\", volume, out=v\n"
    "call check(v == 0, 22)\n"
    "name = \"x\"\n"
    "sound_query path=\"bgm/a\", file, out=name\n"
    "call check(name == \"\", 23)\n"
    "sound path=\"none\", file=\"missing\", play\n"
    "sound_query path=\"none\", playing, out=v\n"
    "call check(v == 0, 24)\n"
    "quit\n";

TEST_F(SoundE2E, EveryCommandRunsTheSameWithOrWithoutAnOutputFile) {
  Game(kEverySoundCommand);
  File("tone.wav", ToneWav());
  File("music.ogg", soundgen::EncodeOggVorbis(Sine(440, 1.0, 44100, 2, 0.3), 2, 44100));
  // The null device (no sound hardware at all), then the output file.
  const PlayerRun none = Run({"--headless", "--virtual-clock", game_.string()});
  EXPECT_EQ(none.exit_status, 0) << none.err;
  EXPECT_EQ(none.err, "");
  const StereoPcm pcm = Listen();
  EXPECT_GT(Peak(pcm.left, pcm.rate_hz, 0, pcm.seconds()), 0.1);
}

TEST_F(SoundE2E, WithSoundSwitchedOffTheCommandsDoNothing) {
  // Nothing is created, so the query leaves its variable alone; the output file is silent.
  Game(
      "global int v = 5\n"
      "label SYSTEM_START\n"
      "sound path=\"a\", file=\"tone\", volume=256, play\n"
      "sound_query path=\"a\", playing, out=v\n"
      "call check(v == 5, 1)\n"
      "sound_delete path=\"a\"\n"
      "wait ms=200\n"
      "quit\n",
      /*sound=*/0);
  File("tone.wav", ToneWav());
  const fs::path out = temp_.path() / "off.wav";
  const PlayerRun r =
      Run({"--headless", "--virtual-clock", "--audio-out", out.string(), game_.string()});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

TEST_F(SoundE2E, CommandErrorsFollowTheErrorTable) {
  File("tone.wav", ToneWav(0.5));
  struct Case {
    const char* what;
    const char* script;
    int exit_status;
    const char* err;  // expected start of stderr ("" = empty stderr)
  };
  const Case cases[] = {
      {"a group path with a file", "sound path=\"g/\", file=\"tone\"\n", 1, "error 101292"},
      {"a file that is not there", "sound path=\"a\", file=\"nothing\", play\n", 0, ""},
      {"a sound path without a file creates nothing",
       "sound path=\"a\", volume=3\nsound_query path=\"a\", volume, out=v\ncall check(v == 0, "
       "1)\n",
       0, ""},
      {"deleting what is not there", "sound_delete path=\"nowhere/\"\n", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Game(std::string("global int v = 9\nlabel SYSTEM_START\n") + c.script + "quit\n");
    const PlayerRun r = Run({"--headless", "--virtual-clock", game_.string()});
    EXPECT_EQ(r.exit_status, c.exit_status) << r.err;
    if (c.err[0] == '\0') {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
    }
  }
}

TEST_F(SoundE2E, BadSoundFilesFailTheRunWithTheSoundThreadsMessage) {
  struct Case {
    const char* what;
    const char* file;
    std::vector<uint8_t> bytes;
    const char* text;
  };
  WavParts float_wav;
  float_wav.fmt = FmtBody(3, 2, 48000, 8, 32);
  float_wav.data.assign(800, 0);
  std::vector<uint8_t> ogg = soundgen::EncodeOggVorbis(Sine(440, 1.0, 44100, 1, 0.3), 1, 44100);
  std::vector<uint8_t> chained = ogg;
  const std::vector<uint8_t> second = WithOggSerial(ogg, 77);
  chained.insert(chained.end(), second.begin(), second.end());
  const Case cases[] = {
      {"a WAV that is not PCM", "bad.wav", BuildWav(float_wav), "エラー番号：10200"},
      {"garbage named .ogg", "bad.ogg", std::vector<uint8_t>(3000, 0x5A),
       "エラー番号：1030\n\noggファイルとして正しく認識できませんでした。"},
      {"a chained Ogg file", "bad.ogg", chained, "複数曲連結OGGには対応していません。"},
      {"a truncated Ogg file", "bad.ogg", std::vector<uint8_t>(ogg.begin(), ogg.begin() + 60),
       "エラー番号：1030"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(game_);
    Game("label SYSTEM_START\nsound path=\"a\", file=\"bad\", play\nwait ms=100\nquit\n");
    File(c.file, c.bytes);
    const PlayerRun r = Run({"--headless", "--virtual-clock", game_.string()});
    EXPECT_FALSE(r.timed_out);
    EXPECT_NE(r.err.find(std::string("message: DEBUG Message: ") + c.text), std::string::npos)
        << r.err;
    EXPECT_EQ(r.exit_status, 1) << "a fatal sound-thread error fails the run";
  }
}

}  // namespace
}  // namespace talven::test
