// Ogg Vorbis streams decoded from memory through vorbisfile, with our own memory callbacks.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

namespace talven {

// Codes of OggStream (the sound thread's error numbers for Ogg files).
enum OggError : int {
  kOggOk = 0,
  kOggCannotOpen = 1030,   // the library does not recognise the stream
  kOggNotSeekable = 1040,  // the stream cannot seek
  kOggChained = 1045,      // more than one logical bitstream
  kOggNoInfo = 1050,       // no stream information
  kOggHole = 90001,        // a hole in the data while decoding
  kOggBadLink = 90002,     // a bad link while decoding
};

// The memory stream that the library reads: a position over borrowed bytes. Reads past the end
// yield nothing; a seek to a negative position fails.
struct OggMemory {
  const uint8_t* data = nullptr;
  int64_t size = 0;
  int64_t position = 0;
};

class OggStream {
 public:
  OggStream();
  ~OggStream();
  OggStream(const OggStream&) = delete;
  OggStream& operator=(const OggStream&) = delete;

  // Opens the stream over `bytes` (borrowed; they must outlive the stream) from the start.
  // kOggOk or kOggCannotOpen.
  int Open(std::span<const uint8_t> bytes);
  // Opens and checks that the stream is seekable, holds one bitstream and has its information:
  // kOggOk, or kOggCannotOpen, kOggNotSeekable, kOggChained, kOggNoInfo.
  int Probe(std::span<const uint8_t> bytes);
  void Close();
  bool is_open() const { return open_; }

  int channels() const { return channels_; }
  int32_t rate() const { return rate_; }
  double total_seconds() const { return total_seconds_; }

  // 0 on success, the library's (negative) code otherwise.
  int SeekTime(double seconds);
  int SeekPcm(int64_t sample);
  int64_t PcmTell();
  // Decodes up to `size` bytes of 16-bit signed little-endian interleaved samples. Returns the
  // byte count, 0 at the end of the stream, or -kOggHole, -kOggBadLink, or another negative
  // library code.
  int Read(uint8_t* out, int size);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  bool open_ = false;
  int channels_ = 0;
  int32_t rate_ = 0;
  double total_seconds_ = 0;
};

}  // namespace talven
