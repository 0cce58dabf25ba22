// PCM WAV files read from memory: the RIFF chunk walk that finds the "fmt " and "data" chunks.
#pragma once

#include <cstdint>
#include <span>

#include "sound/mixer.h"

namespace talven {

// Where a WAV file's samples are and how they are laid out.
struct WavInfo {
  PcmFormat format;
  uint32_t data_start = 0;  // byte offset of the samples in the file
  uint32_t data_size = 0;   // bytes of samples, whole sample frames only
};

// Codes of ParseWav (the sound thread's error numbers for WAV files).
enum WavError : int {
  kWavOk = 0,
  kWavNoStream = 10030,      // too short to be a RIFF stream
  kWavNotRiff = 10040,       // the outer chunk is not "RIFF"
  kWavNotWave = 10050,       // the form type is not "WAVE"
  kWavFirstNotFmt = 10060,   // the first sub-chunk is not "fmt "
  kWavNoData = 10070,        // no "data" chunk
  kWavChunkOverrun = 10080,  // a chunk before "data" runs past the end of the file
  kWavFmtTooShort = 10090,   // the "fmt " chunk holds fewer than 14 bytes
  kWavNotPcm = 10200,        // the format tag is not 1 (PCM)
  kWavUnplayable = 10560,    // PCM, but no output buffer can be made for its format
};

// Parses a WAV file held in memory. A "data" chunk that claims more bytes than the file holds is
// cut to what is there (whole frames). Returns kWavOk or one of the codes above.
int ParseWav(std::span<const uint8_t> file, WavInfo* out);

}  // namespace talven
