// Encodes PCM samples as an Ogg Vorbis file in memory (libvorbisenc, variable bit rate).
// Used by the sound generator of the demo game and by the sound tests' fixtures.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace soundgen {

// `samples` are interleaved floats in -1..1, `channels` per frame. `quality` is vorbisenc's
// VBR quality (-0.1..1.0). Returns the file's bytes; empty on failure.
std::vector<uint8_t> EncodeOggVorbis(std::span<const float> samples, int channels, int rate_hz,
                                     float quality = 0.4f);

// A PCM WAV file (16-bit) of interleaved float samples.
std::vector<uint8_t> EncodeWav16(std::span<const float> samples, int channels, int rate_hz);

}  // namespace soundgen
