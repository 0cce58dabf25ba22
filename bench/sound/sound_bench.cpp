// Sound costs, reported as a share of one core for each second of audio:
//   - Ogg decoding: one stream's refill of one second (the stream reopened, repositioned and
//     decoded the way the sound thread does it), and 32 streams' refills;
//   - mixing: one second of 48 000 Hz output from 1 and from 32 voices (44 100 Hz sources, so
//     every voice is resampled, each with its own volume, pan and pitch);
//   - the audio callback: a minute of simulated output with 32 voices in 1024-frame periods
//     while another thread refills the voices, with the worst period and the 99.9th percentile.
// Counters: pct_core = share of one core for real-time playback (100 = a whole core), from the
// measuring thread's CPU time, so that other programs on a busy machine do not count; the
// callback's figures are given both as thread CPU time (cpu_*) and as wall time (wall_*).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

#include <time.h>

#include "platform/audio_device.h"
#include "sound/mixer.h"
#include "sound/private/sound_stream.h"
#include "sound/sound_record.h"
#include "soundgen/ogg_encoder.h"

namespace talven {
namespace {

constexpr int kRate = 44100;
using Clock = std::chrono::steady_clock;

// The calling thread's CPU time in seconds.
double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Ten seconds of a stereo piece with some texture (a chord, a moving melody and a little
// noise), so the encoder spends bits as it would on music.
const std::vector<float>& Music() {
  static const std::vector<float> samples = [] {
    std::vector<float> s(static_cast<size_t>(kRate) * 10 * 2);
    uint32_t noise = 12345;
    for (size_t i = 0; i < s.size() / 2; ++i) {
      const double t = double(i) / kRate;
      const double melody = 440.0 * std::pow(2.0, std::floor(std::fmod(t * 4, 12)) / 12);
      double v = 0.15 * std::sin(2 * std::numbers::pi * 220 * t) +
                 0.1 * std::sin(2 * std::numbers::pi * 277.2 * t) +
                 0.1 * std::sin(2 * std::numbers::pi * melody * t);
      noise = noise * 1664525u + 1013904223u;
      v += 0.02 * (double(noise >> 8) / double(1 << 24) - 0.5);
      s[2 * i] = static_cast<float>(v);
      s[2 * i + 1] = static_cast<float>(v * 0.9);
    }
    return s;
  }();
  return samples;
}

const std::vector<uint8_t>& MusicOgg() {
  static const std::vector<uint8_t> ogg = soundgen::EncodeOggVorbis(Music(), 2, kRate, 0.4f);
  return ogg;
}

// A sound loaded and started the way the play command does it, looping endlessly.
struct Stream : SoundServices {
  StreamContext ctx;
  SoundRecord record;
  const std::vector<uint8_t>* file = nullptr;
  int LoadFile(std::string_view, std::vector<uint8_t>* out) override {
    *out = *file;
    return 0;
  }
  void MessageBox(std::string_view, std::string_view) override {}
  void ReportRingFull() override {}
  bool Open(Mixer& mixer, const std::vector<uint8_t>& bytes, SoundKind kind, int start_ms) {
    ctx.mixer = &mixer;
    ctx.services = this;
    file = &bytes;
    record.kind = kind;
    record.file_name = "bench";
    record.start_ms = start_ms;
    return SoundLoad(ctx, record, false) == 0 && SoundStartPlaying(ctx, record) == 0;
  }
  ~Stream() { SoundRelease(ctx, record, false); }
};

void Report(benchmark::State& state, double busy_s, double audio_s_per_iteration) {
  state.counters["pct_core"] =
      busy_s / (double(state.iterations()) * audio_s_per_iteration) * 100.0;
}

// One second of one stream (or of `streams` streams) decoded into its output buffer.
void BM_OggDecode(benchmark::State& state) {
  const int streams = static_cast<int>(state.range(0));
  Mixer mixer;
  std::vector<std::unique_ptr<Stream>> all;
  for (int i = 0; i < streams; ++i) {
    all.push_back(std::make_unique<Stream>());
    if (!all.back()->Open(mixer, MusicOgg(), SoundKind::kOgg, (i * 290) % 9000)) {
      state.SkipWithError("cannot open the Ogg stream");
      return;
    }
  }
  double busy = 0;
  for (auto _ : state) {
    const double t0 = ThreadCpuSeconds();
    for (auto& s : all) {
      if (SoundRefill(s->ctx, s->record) != 0) state.SkipWithError("refill failed");
    }
    busy += ThreadCpuSeconds() - t0;
  }
  Report(state, busy, 1.0);
}
BENCHMARK(BM_OggDecode)->Arg(1)->Arg(32)->Unit(benchmark::kMillisecond);

// Voices of two seconds of 44 100 Hz stereo 16-bit PCM, playing looping at their settings.
std::vector<int> MakeVoices(Mixer& mixer, int count) {
  std::vector<uint8_t> pcm(static_cast<size_t>(kRate) * 2 * 4);
  const std::vector<float>& music = Music();
  for (size_t i = 0; i < pcm.size() / 2; ++i) {
    const auto v = static_cast<int16_t>(std::lrint(music[i] * 32767));
    pcm[2 * i] = static_cast<uint8_t>(v);
    pcm[2 * i + 1] = static_cast<uint8_t>(v >> 8);
  }
  std::vector<int> voices;
  const PcmFormat f{1, 2, kRate, kRate * 4, 4, 16};
  for (int i = 0; i < count; ++i) {
    const int v = mixer.CreateVoice(f, static_cast<uint32_t>(pcm.size()));
    mixer.Write(v, 0, pcm.data(), static_cast<uint32_t>(pcm.size()));
    mixer.SetVolume(v, -300 * (i % 8));
    mixer.SetPan(v, (i % 5 - 2) * 600);
    mixer.SetFrequency(v, FrequencyToRate(200 + (i * 7) % 112, kRate));
    mixer.Play(v);
    voices.push_back(v);
  }
  return voices;
}

void BM_Mix(benchmark::State& state) {
  Mixer mixer;
  MakeVoices(mixer, static_cast<int>(state.range(0)));
  std::vector<float> out(1024 * 2);
  double busy = 0;
  for (auto _ : state) {
    const double t0 = ThreadCpuSeconds();
    for (int done = 0; done < kAudioRateHz; done += 1000) mixer.Render(out.data(), 1000);
    busy += ThreadCpuSeconds() - t0;
    benchmark::DoNotOptimize(out.data());
  }
  Report(state, busy, 1.0);
}
BENCHMARK(BM_Mix)->Arg(1)->Arg(32)->Unit(benchmark::kMillisecond);

// A minute of output in periods of 1024 frames (21.3 ms) with 32 voices, while a second thread
// refills the voices' buffers as the sound thread would (a second of PCM per voice every
// second). Reports the worst and the 99.9th-percentile time of one period, and the period.
void BM_CallbackMinute(benchmark::State& state) {
  constexpr int kPeriod = 1024;
  constexpr int kPeriods = 60 * kAudioRateHz / kPeriod;
  for (auto _ : state) {
    Mixer mixer;
    const std::vector<int> voices = MakeVoices(mixer, 32);
    std::atomic<bool> done{false};
    std::thread writer([&] {
      std::vector<uint8_t> half(kRate * 4, 1);
      uint32_t offset = 0;
      while (!done.load()) {
        for (int v : voices)
          mixer.Write(v, offset, half.data(), static_cast<uint32_t>(half.size()));
        offset = offset == 0 ? kRate * 4 : 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
      }
    });
    std::vector<double> wall(kPeriods), cpu(kPeriods);
    std::vector<float> out(kPeriod * 2);
    for (int p = 0; p < kPeriods; ++p) {
      const auto t0 = Clock::now();
      const double c0 = ThreadCpuSeconds();
      mixer.Render(out.data(), kPeriod);
      cpu[p] = (ThreadCpuSeconds() - c0) * 1e6;
      wall[p] = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
    }
    done = true;
    writer.join();
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    const auto p999 = static_cast<size_t>(kPeriods * 0.999);
    state.counters["period_us"] = 1e6 * kPeriod / kAudioRateHz;
    state.counters["cpu_max_us"] = cpu.back();
    state.counters["cpu_p999_us"] = cpu[p999];
    state.counters["cpu_median_us"] = cpu[kPeriods / 2];
    state.counters["wall_max_us"] = wall.back();
    state.counters["wall_p999_us"] = wall[p999];
  }
}
BENCHMARK(BM_CallbackMinute)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace talven

BENCHMARK_MAIN();
