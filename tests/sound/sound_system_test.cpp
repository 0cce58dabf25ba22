// The sound system driven pass by pass on a virtual clock, its output written by the null
// device's WAV writer: the ring, the fourteen ring commands, fades, pauses, loop counts, start
// and end positions, groups, focus, fatal errors and quitting. A last test runs the real sound
// thread against a real-time device while the test posts commands (the ThreadSanitizer case).
#include "sound/sound_system.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "platform/clock.h"
#include "sound/private/sound_messages.h"
#include "sound/private/sound_stream.h"
#include "sound/sound_fixture.h"
#include "soundgen/ogg_encoder.h"
#include "support/byte_builder.h"

namespace talven::test {
namespace {

constexpr double kAmp = 0.5;
const double kRms = kAmp / std::sqrt(2.0);

class SoundSystemTest : public ::testing::Test, public SoundServices {
 protected:
  // SoundServices: the test's files, message boxes and ring-full reports.
  int LoadFile(std::string_view name, std::vector<uint8_t>* out) override {
    const auto it = files_.find(std::string(name));
    if (it == files_.end()) return -1;
    *out = it->second;
    return 0;
  }
  void MessageBox(std::string_view caption, std::string_view text) override {
    messages_.push_back(std::string(caption) + ": " + std::string(text));
  }
  void ReportRingFull() override { ++ring_full_; }

  void SetUp() override { Open(); }

  void Open() {
    SoundHost host;
    host.clock = clock_.get();
    host.engine_lock = &lock_;
    host.quit = &quit_;
    host.services = this;
    sound_ = std::make_unique<SoundSystem>(host);
    origin_ms_ = clock_->NowMs();
    ASSERT_TRUE(sound_->OpenDevice(true, CreateNullAudioDevice(*clock_, out_.string())));
    group_ = sound_->root().first_child;  // "S0"
  }

  // A sound node under S0 with `file` loaded (kind from its name).
  SoundNode* Load(const std::string& name, const std::string& file, SoundNode* parent = nullptr) {
    SoundNode* node = nullptr;
    {
      std::lock_guard<std::recursive_mutex> lock(lock_);
      node = (parent != nullptr ? parent : group_)->AddChild(name, false, 1);
      node->record.kind = file.ends_with(".ogg") ? SoundKind::kOgg : SoundKind::kWav;
    }
    Post(node, SoundOp::kLoad, 0, file);
    Run(10);
    return node;
  }
  SoundNode* Group(const std::string& name) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    return group_->AddChild(name, true, 1);
  }
  void Post(SoundNode* node, SoundOp op, int32_t arg = 0, const std::string& name = {}) {
    EXPECT_GE(sound_->Post(node, op, arg, name), 0);
  }
  // Lets `ms` of the timeline pass: every 10 ms a sound-thread pass, and a second one at once,
  // as the thread does when its timeline is behind the clock (a pass that only retried a
  // command renders nothing).
  bool Run(int ms) {
    bool alive = true;
    for (int t = 0; t < ms && alive; t += 10) {
      clock_->SleepMs(10);
      alive = sound_->RunPassForTest() && sound_->RunPassForTest();
    }
    return alive;
  }
  StereoPcm Output() {
    sound_->CloseDevice();
    StereoPcm pcm;
    EXPECT_TRUE(ReadWav16(out_, &pcm));
    return pcm;
  }
  // The output's time (s) of a moment of the timeline.
  double At(uint32_t timeline_ms) const { return (timeline_ms - origin_ms_) / 1000.0; }
  uint32_t Now() const { return clock_->NowMs(); }

  TempDir temp_;
  std::filesystem::path out_ = temp_.path() / "out.wav";
  std::unique_ptr<Clock> clock_ = CreateVirtualClock(1000);
  uint32_t origin_ms_ = 0;  // the device's first frame
  std::recursive_mutex lock_;
  std::atomic<uint8_t> quit_{0};
  std::map<std::string, std::vector<uint8_t>> files_;
  std::vector<std::string> messages_;
  int ring_full_ = 0;
  std::unique_ptr<SoundSystem> sound_;
  SoundNode* group_ = nullptr;
};

std::vector<uint8_t> Tone(double seconds, double hz = 1000, int rate = 48000) {
  return PcmWav(Sine(hz, seconds, rate, 2, kAmp), 2, rate, 16);
}

TEST_F(SoundSystemTest, RingHoldsAThousandAndTwentyThreeCommandsAndNeverOverwrites) {
  files_["a.wav"] = Tone(1.0);
  SoundNode* a = Load("a", "a.wav");
  for (int i = 1; i <= 1023; ++i) Post(a, SoundOp::kSetVolume, i);
  EXPECT_EQ(ring_full_, 0);
  EXPECT_EQ(sound_->Post(a, SoundOp::kSetVolume, 5000), -1);
  EXPECT_EQ(ring_full_, 1);
  Run(10);
  EXPECT_EQ(a->record.volume, 1023);  // the last command that fitted, not the refused one
  EXPECT_GE(sound_->Post(a, SoundOp::kSync, 0), 0);
  // A name that does not fit an entry's text buffer is refused.
  EXPECT_EQ(sound_->Post(a, SoundOp::kLoad, 0, std::string(256, 'x')), -1);
}

TEST_F(SoundSystemTest, LoadPlayStopAndTheRecordAlongTheWay) {
  files_["a.wav"] = Tone(2.0);
  SoundNode* a = Load("a", "a.wav");
  const SoundRecord& r = a->record;
  EXPECT_EQ(r.state, kSoundLoaded);
  EXPECT_EQ(r.length_ms, 2000);
  EXPECT_EQ(r.end_ms, 2000);
  EXPECT_EQ(r.bytes_per_second, 192000);
  EXPECT_EQ(r.buffer_size, 384000u);
  EXPECT_EQ(r.pan, 256);
  EXPECT_EQ(r.frequency, 256);
  const uint32_t play_ms = Now();
  Post(a, SoundOp::kPlay, 0);
  Run(20);
  EXPECT_EQ(r.state, kSoundPlaying);
  EXPECT_EQ(r.volume, 256);
  Run(480);
  // Position: played bytes follow the timeline.
  EXPECT_NEAR(double(r.played_bytes) * 1000 / r.bytes_per_second, Now() - play_ms, 15);
  Post(a, SoundOp::kStop);
  Run(100);
  EXPECT_EQ(r.state, kSoundStopped);
  EXPECT_TRUE(r.file_name.empty());
  EXPECT_EQ(r.voice, -1);
  EXPECT_FALSE(r.has_file_data);
  // Play without a file name does nothing.
  Post(a, SoundOp::kPlay, 0);
  Run(20);
  EXPECT_EQ(r.state, kSoundStopped);
  const StereoPcm pcm = Output();
  EXPECT_NEAR(Rms(pcm.left, 48000, At(play_ms) + 0.05, At(play_ms) + 0.45), kRms, kRms * 0.02);
  EXPECT_LT(Peak(pcm.left, 48000, At(play_ms) + 0.53, At(play_ms) + 0.6), 1e-4);
}

TEST_F(SoundSystemTest, RefillsJoinWithoutAJointOverManyBuffers) {
  // 997 Hz is no whole number of cycles per second, so a half that was refilled too early (or
  // late, or from the wrong place) shows as a jump; six seconds cross a dozen half joints, at
  // both rates (48 000 Hz plays as it is, 44 100 Hz is resampled). A half reaches the voice in
  // stretches; 24-bit stereo frames (6 bytes) and mono frames do not divide a stretch evenly.
  struct Format {
    int rate, channels, bits;
  };
  for (const Format f : {Format{48000, 2, 16}, Format{44100, 2, 16}, Format{44100, 2, 24},
                         Format{48000, 1, 24}, Format{22050, 1, 16}}) {
    SCOPED_TRACE(::testing::Message() << f.rate << " Hz, " << f.channels << " ch, " << f.bits);
    const int rate = f.rate;
    SetUp();
    files_["a.wav"] = PcmWav(Sine(997, 6.5, rate, f.channels, kAmp), f.channels, rate, f.bits);
    SoundNode* a = Load("a", "a.wav");
    const uint32_t start = Now();
    Post(a, SoundOp::kPlay, 0);
    Run(6200);
    const StereoPcm pcm = Output();
    const double t = At(start);
    const double smooth = kAmp * std::pow(2 * 3.14159265 * 997 / 48000, 2);
    EXPECT_LT(MaxSecondDifference(pcm.left, 48000, t + 0.03, t + 6.1), smooth * 1.3);
    EXPECT_NEAR(ZeroCrossingRate(pcm.left, 48000, t + 0.03, t + 6.1), 2 * 997, 3);
  }
}

TEST_F(SoundSystemTest, LoopCountsPlayThatManyPassesAndTheEndCheckStops) {
  files_["a.wav"] = Tone(0.2);
  struct Case {
    int loops;
    double audible_s;  // -1: endless
  };
  for (const Case c : {Case{1, 0.2}, Case{3, 0.6}, Case{0, -1}}) {
    SCOPED_TRACE(c.loops);
    SetUp();  // a fresh system, and a fresh output file
    SoundNode* a = Load("a", "a.wav");
    {
      std::lock_guard<std::recursive_mutex> lock(lock_);
      a->record.plays = c.loops;  // the script thread stores the end check's count
    }
    Post(a, SoundOp::kSetLoopCount, c.loops);
    const uint32_t start = Now();
    Post(a, SoundOp::kPlay, 0);
    Run(1200);
    const StereoPcm pcm = Output();
    const double t = At(start);
    if (c.audible_s < 0) {
      EXPECT_EQ(a->record.state, kSoundPlaying);
      for (double w = t + 0.05; w < t + 1.15; w += 0.05) {
        EXPECT_NEAR(Rms(pcm.left, 48000, w, w + 0.05), kRms, kRms * 0.05) << w - t;
      }
    } else {
      EXPECT_EQ(a->record.state, kSoundStopped);
      EXPECT_EQ(a->record.plays, 0);
      EXPECT_EQ(a->record.file_name, "a.wav");  // a later play reloads it
      EXPECT_NEAR(Rms(pcm.left, 48000, t + 0.05, t + c.audible_s - 0.02), kRms, kRms * 0.03);
      EXPECT_NEAR(SilentFrom(pcm.left, 48000, t + 0.02, t + 1.15, 1e-3f), t + c.audible_s, 0.025);
    }
  }
}

TEST_F(SoundSystemTest, NegativeStartPlaysSilenceFirstAndEndCutsEachPass) {
  // 0-300 ms 1 kHz, 300-600 ms 3 kHz. Start -500, end 300, loop start past the end (so 0):
  // half a second of silence, then 1 kHz for ever.
  files_["a.wav"] = PcmWav(
      Concat({Sine(1000, 0.3, 48000, 2, kAmp), Sine(3000, 0.3, 48000, 2, kAmp)}), 2, 48000, 16);
  SoundNode* a = Load("a", "a.wav");
  Post(a, SoundOp::kSetStart, -500);
  Post(a, SoundOp::kSetEnd, 300);
  Post(a, SoundOp::kSetLoopStart, 400);
  Run(10);
  EXPECT_EQ(a->record.start_ms, -500);
  EXPECT_EQ(a->record.end_ms, 300);
  const uint32_t start = Now();
  Post(a, SoundOp::kPlay, 0);
  Run(1600);
  const StereoPcm pcm = Output();
  const double t = At(start);
  EXPECT_LT(Peak(pcm.left, 48000, t, t + 0.49), 1e-4);
  EXPECT_NEAR(Rms(pcm.left, 48000, t + 0.52, t + 0.79), kRms, kRms * 0.03);
  for (double w = t + 0.52; w < t + 1.5; w += 0.1) {
    EXPECT_NEAR(ZeroCrossingRate(pcm.left, 48000, w, w + 0.1), 2000, 30) << w - t;
  }
  EXPECT_EQ(a->record.loop_start_ms, 0);  // stored when the loop found it past the end
  // A start at or past the length is ignored; an end past it becomes the length.
  Post(a, SoundOp::kStop);
  Run(10);
}

TEST_F(SoundSystemTest, SettingsBeyondTheLengthAreLimited) {
  files_["a.wav"] = Tone(1.0);
  SoundNode* a = Load("a", "a.wav");
  Post(a, SoundOp::kSetStart, 1000);
  Post(a, SoundOp::kSetLoopStart, 5000);
  Post(a, SoundOp::kSetEnd, 9000);
  Run(10);
  EXPECT_EQ(a->record.start_ms, 0);
  EXPECT_EQ(a->record.loop_start_ms, 0);
  EXPECT_EQ(a->record.end_ms, 1000);
  // Stopped sounds ignore them.
  Post(a, SoundOp::kStop);
  Post(a, SoundOp::kSetEnd, 10);
  Post(a, SoundOp::kSetPan, 0);
  Run(10);
  EXPECT_EQ(a->record.end_ms, 1000);
  EXPECT_EQ(a->record.pan, 256);
}

TEST_F(SoundSystemTest, PauseAndResumeContinueFromThePausePoint) {
  // 1 kHz for a second, then 2 kHz: paused at 0.5 s for a second, the sound resumes with the
  // second half of the 1 kHz part.
  files_["a.wav"] = PcmWav(
      Concat({Sine(1000, 1.0, 48000, 2, kAmp), Sine(2000, 1.0, 48000, 2, kAmp)}), 2, 48000, 16);
  SoundNode* a = Load("a", "a.wav");
  const uint32_t start = Now();
  Post(a, SoundOp::kPlay, 0);
  Run(500);
  Post(a, SoundOp::kPause, 1);
  Run(1000);
  EXPECT_EQ(a->record.paused, 1);
  EXPECT_EQ(a->record.voice, -1);  // the output buffer is given back while paused
  EXPECT_EQ(a->record.state, kSoundPlaying);
  Post(a, SoundOp::kPause, 0);
  Run(1200);
  const StereoPcm pcm = Output();
  const double t = At(start);
  EXPECT_LT(Peak(pcm.left, 48000, t + 0.53, t + 1.5), 1e-4);
  EXPECT_NEAR(ZeroCrossingRate(pcm.left, 48000, t + 1.55, t + 1.95), 2000, 30);
  EXPECT_NEAR(ZeroCrossingRate(pcm.left, 48000, t + 2.05, t + 2.45), 4000, 40);
}

TEST_F(SoundSystemTest, PausingAGroupHoldsItsSoundsAndFadesStandStill) {
  files_["a.wav"] = Tone(4.0);
  SoundNode* g = Group("g");
  SoundNode* a = Load("a", "a.wav", g);
  Post(a, SoundOp::kSetFadeTarget, 256);
  Post(a, SoundOp::kPlay, 1000);  // a fade in over a second
  Run(500);
  const int32_t half = a->record.volume;
  EXPECT_NEAR(half, 128, 4);
  Post(g, SoundOp::kPause, 1);
  Run(700);
  EXPECT_EQ(a->record.volume, half);
  EXPECT_EQ(a->record.state, kSoundFadingIn);
  // A resume of the sound alone does nothing while its group is paused.
  Post(a, SoundOp::kPause, 0);
  Run(100);
  EXPECT_EQ(a->record.voice, -1);
  Post(g, SoundOp::kPause, 0);
  Run(260);
  EXPECT_NEAR(a->record.volume, 192, 6);  // the fade went on from where it stood
  Run(400);
  EXPECT_EQ(a->record.state, kSoundPlaying);
}

TEST_F(SoundSystemTest, GroupVolumeAndOnFlagReachEverySoundBelow) {
  files_["a.wav"] = Tone(4.0);
  SoundNode* g = Group("g");
  SoundNode* a = Load("a", "a.wav", g);
  const uint32_t start = Now();
  Post(a, SoundOp::kPlay, 0);
  Run(300);
  Post(g, SoundOp::kSetVolume, 128);  // -12 dB for everything below
  Run(300);
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    g->record.on = 0;  // the script thread stores it, then posts the group's volume again
  }
  Post(g, SoundOp::kSetVolume, 128);
  Run(300);
  EXPECT_EQ(a->record.state, kSoundPlaying);  // silenced, not stopped
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    g->record.on = 1;
  }
  Post(g, SoundOp::kSetVolume, 256);
  Run(300);
  const StereoPcm pcm = Output();
  const double t = At(start);
  EXPECT_NEAR(Rms(pcm.left, 48000, t + 0.05, t + 0.28), kRms, kRms * 0.02);
  EXPECT_NEAR(Rms(pcm.left, 48000, t + 0.35, t + 0.58), kRms * DbGain(-1204), kRms * 0.01);
  EXPECT_LT(Peak(pcm.left, 48000, t + 0.62, t + 0.88), 1e-4);
  EXPECT_NEAR(Rms(pcm.left, 48000, t + 0.95, t + 1.18), kRms, kRms * 0.02);
}

TEST_F(SoundSystemTest, FadesOfLengthZeroAndPlayDuringAFadeOut) {
  files_["a.wav"] = Tone(4.0);
  SoundNode* a = Load("a", "a.wav");
  const SoundRecord& r = a->record;
  Post(a, SoundOp::kSetFadeTarget, 200);
  Post(a, SoundOp::kPlay, 0);
  Run(20);
  EXPECT_EQ(r.volume, 200);  // at once
  EXPECT_EQ(r.state, kSoundPlaying);
  Post(a, SoundOp::kFadeOut, 1000);
  Run(500);
  EXPECT_EQ(r.state, kSoundFadingOut);
  EXPECT_NEAR(r.volume, 100, 4);
  // Played again while fading out: restarts from 0 and fades in to the level the fade-out
  // began at.
  Post(a, SoundOp::kPlay, 100);
  Run(30);
  EXPECT_EQ(r.state, kSoundFadingIn);
  EXPECT_EQ(r.target, 200);
  EXPECT_LT(r.played_bytes, r.bytes_per_second / 10);
  Run(200);
  EXPECT_EQ(r.state, kSoundPlaying);
  EXPECT_EQ(r.volume, 200);
  // Fade out of length 0 stops at once and releases everything; the file name stays.
  Post(a, SoundOp::kFadeOut, 0);
  Run(20);
  EXPECT_EQ(r.state, kSoundStopped);
  EXPECT_EQ(r.volume, 256);
  EXPECT_EQ(r.voice, -1);
  EXPECT_EQ(r.file_name, "a.wav");
  // So a later play loads it again.
  Post(a, SoundOp::kPlay, 0);
  Run(20);
  EXPECT_EQ(r.state, kSoundPlaying);
  EXPECT_GE(r.voice, 0);
}

TEST_F(SoundSystemTest, NewLoadOnAPlayingSoundStopsItAndResetsPanAndFrequency) {
  files_["a.wav"] = Tone(2.0);
  files_["b.wav"] = Tone(1.0, 500);
  SoundNode* a = Load("a", "a.wav");
  Post(a, SoundOp::kSetVolume, 100);
  Post(a, SoundOp::kSetPan, 40);
  Post(a, SoundOp::kSetFrequency, 300);
  Post(a, SoundOp::kPlay, 0);
  Run(100);
  Post(a, SoundOp::kLoad, 0, "b.wav");  // not stopped: stops, then loads on the next pass
  Run(30);
  const SoundRecord& r = a->record;
  EXPECT_EQ(r.state, kSoundLoaded);
  EXPECT_EQ(r.file_name, "b.wav");
  EXPECT_EQ(r.pan, 256);
  EXPECT_EQ(r.frequency, 256);
  EXPECT_EQ(r.target, 100);
  EXPECT_EQ(r.length_ms, 1000);
}

TEST_F(SoundSystemTest, WindowFocusPausesEverythingAndScriptedPausesStay) {
  files_["a.wav"] = Tone(4.0);
  files_["b.wav"] = Tone(4.0);
  SoundNode* a = Load("a", "a.wav");
  SoundNode* b = Load("b", "b.wav");
  Post(a, SoundOp::kPlay, 0);
  Post(b, SoundOp::kPlay, 0);
  Run(100);
  Post(b, SoundOp::kPause, 1);  // the script's own pause
  Run(20);
  sound_->SetFocus({.suspended = false, .background_running = false, .window_active = false});
  Run(20);
  EXPECT_EQ(a->record.voice, -1);
  EXPECT_TRUE(a->record.held);
  // A sound started while the window is merely inactive plays, and streams.
  files_["c.wav"] = PcmWav(
      Concat({Sine(1000, 2.5, 48000, 2, kAmp), Sine(3000, 1.0, 48000, 2, kAmp)}), 2, 48000, 16);
  SoundNode* c = Load("c", "c.wav");
  Post(c, SoundOp::kPlay, 0);
  Run(3000);
  EXPECT_GE(c->record.voice, 0);
  EXPECT_EQ(c->record.state, kSoundPlaying);
  EXPECT_GT(c->record.played_bytes, 2 * c->record.bytes_per_second);
  sound_->SetFocus({.suspended = false, .background_running = false, .window_active = true});
  Run(20);
  EXPECT_GE(a->record.voice, 0);
  EXPECT_FALSE(a->record.held);
  EXPECT_EQ(b->record.voice, -1);  // stays paused
  EXPECT_EQ(b->record.paused, 1);
}

TEST_F(SoundSystemTest, KeepAliveSoundPlaysSilenceForEver) {
  sound_->CreateKeepAlive();
  Run(1000);
  SoundNode* keep = sound_->root().FindChild("ROOT", false);
  ASSERT_NE(keep, nullptr);
  EXPECT_EQ(keep->record.state, kSoundPlaying);
  EXPECT_EQ(keep->record.volume, 2);
  EXPECT_EQ(keep->record.length_ms, 10);
  EXPECT_EQ(keep->record.format.samples_per_second, 44100u);
  const StereoPcm pcm = Output();
  EXPECT_GE(pcm.seconds(), 0.99);
  EXPECT_EQ(Peak(pcm.left, 48000, 0, pcm.seconds()), 0.0);
  EXPECT_EQ(SilentWav().size(), 1930u);
}

TEST_F(SoundSystemTest, ErrorsInsideTheSoundThreadShowTheirMessageAndEndTheRun) {
  struct Case {
    const char* what;
    std::string file;
    std::vector<uint8_t> bytes;
    int code;
  };
  WavParts adpcm;
  adpcm.fmt = FmtBody(2, 1, 22050, 256, 4, 20);
  adpcm.data.assign(512, 1);
  const std::vector<uint8_t> ogg =
      soundgen::EncodeOggVorbis(Sine(440, 0.5, 22050, 1, 0.3), 1, 22050);
  std::vector<uint8_t> chained = ogg;
  const std::vector<uint8_t> second = WithOggSerial(ogg, 77);
  chained.insert(chained.end(), second.begin(), second.end());
  const std::vector<uint8_t> six =
      soundgen::EncodeOggVorbis(std::vector<float>(6 * 22050, 0.0f), 6, 22050);
  const Case cases[] = {
      {"a missing file", "gone.wav", {}, 1020},
      {"an ADPCM WAV", "a.wav", BuildWav(adpcm), 10200},
      {"not Ogg at all", "a.ogg", std::vector<uint8_t>(500, 7), 1030},
      {"a chained Ogg file", "a.ogg", chained, 1045},
      {"six channels of Ogg", "a.ogg", six, 1120},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    quit_ = 0;
    messages_.clear();
    files_.clear();
    if (!c.bytes.empty()) files_[c.file] = c.bytes;
    SoundNode* a = nullptr;
    {
      std::lock_guard<std::recursive_mutex> lock(lock_);
      a = group_->AddChild("a", false, 1);
      a->record.kind = c.file.ends_with(".ogg") ? SoundKind::kOgg : SoundKind::kWav;
    }
    Post(a, SoundOp::kLoad, 0, c.file);
    EXPECT_FALSE(Run(100));
    EXPECT_EQ(quit_.load(), 1);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].rfind("DEBUG Message: ", 0), 0u);
    EXPECT_NE(messages_[0].find(SoundErrorText(c.code)), std::string::npos);
  }
}

TEST_F(SoundSystemTest, QuittingSilencesAndStopsEverySound) {
  files_["a.wav"] = Tone(4.0);
  SoundNode* a = Load("a", "a.wav");
  Post(a, SoundOp::kPlay, 0);
  Run(200);
  quit_ = 1;
  EXPECT_FALSE(Run(10));
  EXPECT_EQ(a->record.state, kSoundStopped);
}

TEST_F(SoundSystemTest, SoundOffOpensNothing) {
  sound_ = nullptr;
  SoundHost host;
  host.clock = clock_.get();
  host.engine_lock = &lock_;
  host.quit = &quit_;
  NullSoundServices no_files;
  host.services = &no_files;
  SoundSystem off(host);
  EXPECT_FALSE(off.OpenDevice(false, CreateNullAudioDevice(*clock_, "")));
  EXPECT_FALSE(off.sound_on());
  // A device that cannot be opened switches sound off as well.
  EXPECT_FALSE(off.OpenDevice(
      true, CreateNullAudioDevice(*clock_, (temp_.path() / "no/such/dir/x.wav").string())));
  EXPECT_FALSE(off.sound_on());
}

// The real sound thread, a real clock and a device that pulls the mixer on its own thread,
// while this thread posts commands, waits for them and reads records under the lock.
TEST(SoundThreadTest, CommandsFromTheScriptThreadWhileTheDevicePulls) {
  std::unique_ptr<Clock> clock = CreateRealClock();
  std::recursive_mutex lock;
  std::atomic<uint8_t> quit{0};
  std::vector<uint8_t> wav = Tone(0.5);
  std::vector<uint8_t> ogg = soundgen::EncodeOggVorbis(Sine(440, 0.5, 44100, 2, 0.3), 2, 44100);
  SoundHost host;
  host.clock = clock.get();
  host.engine_lock = &lock;
  host.quit = &quit;
  struct TwoFiles final : SoundServices {
    const std::vector<uint8_t>& wav;
    const std::vector<uint8_t>& ogg;
    TwoFiles(const std::vector<uint8_t>& w, const std::vector<uint8_t>& o) : wav(w), ogg(o) {}
    int LoadFile(std::string_view name, std::vector<uint8_t>* out) override {
      *out = name.ends_with(".ogg") ? ogg : wav;
      return 0;
    }
    void MessageBox(std::string_view, std::string_view) override {}
    void ReportRingFull() override {}
  } files(wav, ogg);
  host.services = &files;
  SoundSystem sound(host);
  ASSERT_TRUE(sound.OpenDevice(true, CreateNullAudioDevice(*clock, "")));
  sound.StartThread();
  sound.CreateKeepAlive();
  std::vector<SoundNode*> nodes;
  for (int i = 0; i < 6; ++i) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    SoundNode* n = sound.root().first_child->AddChild("s" + std::to_string(i), false, 1);
    n->record.kind = i % 2 == 0 ? SoundKind::kWav : SoundKind::kOgg;
    nodes.push_back(n);
  }
  for (int round = 0; round < 3; ++round) {
    for (SoundNode* n : nodes) {
      const bool is_ogg = n->record.kind == SoundKind::kOgg;
      sound.WaitDone(sound.Post(n, SoundOp::kLoad, 0, is_ogg ? "x.ogg" : "x.wav"));
      sound.Post(n, SoundOp::kSetPan, 100 * round);
      sound.Post(n, SoundOp::kSetFrequency, 200 + 50 * round);
      sound.WaitDone(sound.Post(n, SoundOp::kPlay, 30));
    }
    clock->BackgroundWaitMs(60);
    for (SoundNode* n : nodes) {
      std::lock_guard<std::recursive_mutex> guard(lock);
      EXPECT_GE(n->record.state, kSoundFadingIn);
    }
    sound.WaitDone(sound.Post(nodes[0], SoundOp::kPause, 1));
    sound.WaitDone(sound.Post(nodes[0], SoundOp::kPause, 0));
    for (SoundNode* n : nodes) sound.Post(n, SoundOp::kFadeOut, 20);
    for (SoundNode* n : nodes) sound.WaitStopped(n);
  }
  sound.Unlink(nodes[5]);
  quit = 1;
  sound.StopThread();
  EXPECT_EQ(sound.thread_state(), 1);
  sound.CloseDevice();
}

}  // namespace
}  // namespace talven::test
