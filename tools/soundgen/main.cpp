// soundgen: synthesises the demo game's sounds and writes them into a folder.
//   soundgen OUT_DIR
// writes OUT_DIR/bgm_demo.ogg (an 8-second stereo piece that loops seamlessly, Ogg Vorbis) and
// OUT_DIR/se_chime.wav (a short bell, 16-bit mono WAV). Everything is computed here.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "soundgen/ogg_encoder.h"

namespace {

constexpr int kRate = 44100;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

double NoteHz(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

// Four bars of two seconds: a soft pad on the chord, a bass note and a plucked melody. Every
// voice is built from whole cycles per bar or decays to nothing within it, so the end joins the
// start without a click.
std::vector<float> Music() {
  const int bar_frames = 2 * kRate;
  const int bars = 4;
  std::vector<float> out(static_cast<size_t>(bar_frames) * bars * 2, 0.0f);
  const int chords[4][3] = {{57, 60, 64}, {53, 57, 60}, {48, 52, 55}, {55, 59, 62}};
  const int melody[4][4] = {{76, 72, 74, 76}, {77, 76, 72, 69}, {67, 72, 76, 79}, {74, 71, 67, 71}};
  for (int bar = 0; bar < bars; ++bar) {
    for (int i = 0; i < bar_frames; ++i) {
      const double t = static_cast<double>(i) / kRate;
      const double bar_pos = static_cast<double>(i) / bar_frames;
      // The pad swells and fades inside each bar, so bar joints are quiet.
      const double pad_env = std::sin(std::numbers::pi * bar_pos);
      double left = 0, right = 0;
      for (int k = 0; k < 3; ++k) {
        const double v = 0.07 * pad_env * std::sin(kTwoPi * NoteHz(chords[bar][k]) * t);
        left += v * (k == 0 ? 1.0 : 0.7);
        right += v * (k == 2 ? 1.0 : 0.7);
      }
      const double bass = 0.12 * pad_env * std::sin(kTwoPi * NoteHz(chords[bar][0] - 12) * t);
      left += bass;
      right += bass;
      const int beat = i / (bar_frames / 4);
      const double beat_t = static_cast<double>(i % (bar_frames / 4)) / kRate;
      const double hz = NoteHz(melody[bar][beat]);
      const double pluck = 0.16 * std::exp(-6.0 * beat_t) * std::min(1.0, beat_t * 400.0) *
                           (std::sin(kTwoPi * hz * beat_t) + 0.3 * std::sin(2 * kTwoPi * hz * beat_t));
      left += pluck * 0.8;
      right += pluck;
      const size_t at = (static_cast<size_t>(bar) * bar_frames + i) * 2;
      out[at] = static_cast<float>(left);
      out[at + 1] = static_cast<float>(right);
    }
  }
  return out;
}

// A bell: a few inharmonic partials with exponential decay, 1.2 seconds.
std::vector<float> Chime() {
  const int frames = kRate * 6 / 5;
  std::vector<float> out(frames);
  const double partials[][3] = {{880.0, 0.5, 3.0}, {2200.0, 0.25, 5.0}, {3740.0, 0.12, 8.0}};
  for (int i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / kRate;
    double v = 0;
    for (const auto& p : partials) v += p[1] * std::exp(-p[2] * t) * std::sin(kTwoPi * p[0] * t);
    out[i] = static_cast<float>(v * std::min(1.0, t * 2000.0) * 0.8);
  }
  return out;
}

bool Write(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f) && !bytes.empty();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: soundgen OUT_DIR\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  const std::vector<float> music = Music();
  const std::vector<float> chime = Chime();
  if (!Write(dir / "bgm_demo.ogg", soundgen::EncodeOggVorbis(music, 2, kRate, 0.3f)) ||
      !Write(dir / "se_chime.wav", soundgen::EncodeWav16(chime, 1, kRate))) {
    std::fprintf(stderr, "soundgen: cannot write the sounds into %s\n", dir.string().c_str());
    return 1;
  }
  return 0;
}
