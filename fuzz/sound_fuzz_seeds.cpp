// Writes the seed corpora of the sound fuzz targets: short WAV files of every accepted layout
// and a few refused ones, and short Ogg Vorbis files (mono and stereo, low rates so that a
// second of decoding stays cheap). Usage: sound_fuzz_seeds CORPUS_DIR
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "sound/sound_fixture.h"
#include "soundgen/ogg_encoder.h"
#include "support/byte_builder.h"

namespace fs = std::filesystem;
using namespace talven::test;

namespace {

void Seed(const fs::path& corpus, const char* target, const std::string& name,
          const std::vector<uint8_t>& bytes) {
  ByteBuilder().Bytes(bytes).WriteTo(corpus / target / name);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: sound_fuzz_seeds CORPUS_DIR\n");
    return 2;
  }
  const fs::path corpus = argv[1];
  for (int bits : {8, 16, 24, 32}) {
    for (int channels : {1, 2}) {
      Seed(corpus, "wav_fuzz",
           "pcm" + std::to_string(bits) + "_" + std::to_string(channels) + "ch.wav",
           PcmWav(Sine(440, 0.02, 8000, channels, 0.5), channels, 8000, bits));
    }
  }
  WavParts extra;
  extra.fmt = FmtBody(1, 2, 11025, 4, 16, 18);
  extra.between = {{"fact", {1, 0, 0, 0}}, {"LIST", {'I', 'N', 'F'}}};
  extra.data.assign(200, 3);
  Seed(corpus, "wav_fuzz", "chunks.wav", BuildWav(extra));
  WavParts old_fmt;
  old_fmt.fmt = FmtBody(1, 1, 8000, 2, 16, 14);
  old_fmt.data.assign(64, 9);
  Seed(corpus, "wav_fuzz", "fmt14.wav", BuildWav(old_fmt));
  WavParts float_wav;
  float_wav.fmt = FmtBody(3, 1, 8000, 4, 32);
  float_wav.data.assign(64, 0);
  Seed(corpus, "wav_fuzz", "float.wav", BuildWav(float_wav));

  const std::vector<uint8_t> mono =
      soundgen::EncodeOggVorbis(Sine(440, 0.3, 8000, 1, 0.4), 1, 8000, 0.0f);
  const std::vector<uint8_t> stereo =
      soundgen::EncodeOggVorbis(Sine(660, 0.2, 11025, 2, 0.4), 2, 11025, 0.0f);
  if (mono.empty() || stereo.empty()) {
    std::fprintf(stderr, "sound_fuzz_seeds: the Ogg encoder failed\n");
    return 1;
  }
  Seed(corpus, "ogg_fuzz", "mono8k.ogg", mono);
  Seed(corpus, "ogg_fuzz", "stereo11k.ogg", stereo);
  std::vector<uint8_t> chained = mono;
  const std::vector<uint8_t> second = WithOggSerial(stereo, 77);
  chained.insert(chained.end(), second.begin(), second.end());
  Seed(corpus, "ogg_fuzz", "chained.ogg", chained);
  return 0;
}
