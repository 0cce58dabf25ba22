// The audio device without sound hardware: pulls the mixer at the pace of the engine's clock and
// either drops the frames or writes them to a WAV file (PCM, 16-bit, stereo, 48 000 Hz).
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

#include "base/stop_signal.h"
#include "platform/audio_device.h"
#include "platform/clock.h"

namespace talven {

namespace {

// The largest number of frames asked of the mixer at once, about 10.7 ms at 48 000 Hz. It also
// sizes `block_` and `pcm_`.
constexpr int kBlockFrames = 512;

// Writes byte by byte, so the file is little-endian on every host.
void PutLe16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void PutLe32(uint8_t* p, uint32_t v) {
  PutLe16(p, v & 0xFFFF);
  PutLe16(p + 2, v >> 16);
}

// The canonical 44-byte header of a PCM WAV file holding `data_bytes` bytes of samples.
void WavHeader(uint8_t out[44], uint32_t data_bytes) {
  const uint32_t block_align = kAudioChannels * 2;
  std::copy_n("RIFF", 4, out);
  // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36 header bytes plus the samples.
  PutLe32(out + 4, 36 + data_bytes);
  std::copy_n("WAVEfmt ", 8, out + 8);
  PutLe32(out + 16, 16);
  PutLe16(out + 20, 1);
  PutLe16(out + 22, kAudioChannels);
  PutLe32(out + 24, kAudioRateHz);
  PutLe32(out + 28, kAudioRateHz * block_align);
  PutLe16(out + 32, block_align);
  PutLe16(out + 34, 16);
  std::copy_n("data", 4, out + 36);
  PutLe32(out + 40, data_bytes);
}

// Pulls frames in one of two ways. With a real clock, a thread started by Open follows the elapsed
// time; with a virtual clock there is no thread and the caller drives it through Advance. Both end
// in Pull, which must not run on two threads at once because it uses the shared buffers and
// counters.
class NullAudioDevice final : public AudioDevice {
 public:
  NullAudioDevice(Clock& clock, std::string wav_path)
      : clock_(clock), wav_path_(std::move(wav_path)) {}
  ~NullAudioDevice() override { Close(); }

  // Opening an open device succeeds and keeps the first callback. If the file cannot be created,
  // the result is 1 and the reason is in write_error().
  int Open(AudioPullFn pull, void* user) override {
    if (open_) return 0;
    if (!wav_path_.empty()) {
      file_ = std::fopen(wav_path_.c_str(), "wb");
      if (file_ == nullptr) {
        write_error_ = errno != 0 ? errno : EIO;
        return 1;
      }
      uint8_t header[44];
      // The length is not known yet, so a header for zero bytes holds the place until Close
      // rewrites it.
      WavHeader(header, 0);
      Write(header, sizeof header);
    }
    pull_ = pull;
    user_ = user;
    origin_ms_ = clock_.NowMs();
    frames_done_ = 0;
    open_ = true;
    if (!clock_.is_virtual()) {
      // A previous Close leaves the stop request set; without the reset the new thread would end
      // at once.
      stop_.Reset();
      thread_ = std::thread([this] { RealTimeLoop(); });
    }
    return 0;
  }

  void Close() override {
    if (!open_) return;
    stop_.Request();
    // The thread writes to the file, so it must have ended before the header is rewritten and the
    // file closed.
    if (thread_.joinable()) thread_.join();
    if (file_ != nullptr) {
      if (write_error_ == 0) {
        uint8_t header[44];
        // WAV sizes are 32-bit. The cap of 4 294 967 259 keeps 36 + bytes from wrapping; longer
        // recordings get the largest size the header can hold.
        const uint64_t bytes = std::min<uint64_t>(data_bytes_, 0xFFFFFFFFu - 36);
        WavHeader(header, static_cast<uint32_t>(bytes));
        // A failure noted here makes the following Write do nothing, so the header cannot land in
        // the middle of the samples.
        if (std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_SET) != 0) NoteError();
        Write(header, sizeof header);
      }
      if (std::fclose(file_) != 0) NoteError();
      file_ = nullptr;
    }
    open_ = false;
  }

  int write_error() const override { return write_error_; }

  bool paced_by_caller() const override { return clock_.is_virtual(); }
  uint32_t origin_ms() const override { return origin_ms_; }

  void Advance(int64_t frame_count) override {
    if (!open_) return;
    Pull(frame_count);
  }

 private:
  void RealTimeLoop() {
    while (!stop_.requested()) {
      const uint32_t elapsed_ms = clock_.NowMs() - origin_ms_;
      // Counts from the origin rather than from the last pass, so rounding and late wake-ups do
      // not add up. After 7 ms, 336 frames are due; if 240 were done, 96 are pulled.
      const int64_t due = static_cast<int64_t>(elapsed_ms) * kAudioRateHz / 1000;
      if (due > frames_done_) Pull(due - frames_done_);
      stop_.PauseMs(5);  // closing the device ends the pause at once
    }
  }

  // Splits the request into blocks: 1200 frames become 512, 512 and 176. The mixer is pulled even
  // without a file, so its state moves on as if the sound were played.
  void Pull(int64_t frame_count) {
    while (frame_count > 0) {
      const int n = static_cast<int>(std::min<int64_t>(frame_count, kBlockFrames));
      pull_(user_, block_, n);
      if (file_ != nullptr) {
        for (int i = 0; i < n * kAudioChannels; ++i) {
          // Clamping comes before the conversion, since a louder sample would not fit 16 bits. The
          // range is symmetric: -1.0 gives -32767 and 1.0 gives 32767.
          const float s = std::clamp(block_[i], -1.0f, 1.0f);
          const auto v = static_cast<int16_t>(std::lrint(s * 32767.0f));
          PutLe16(pcm_ + 2 * i, static_cast<uint16_t>(v));
        }
        Write(pcm_, static_cast<size_t>(n) * kAudioChannels * 2);
        data_bytes_ += static_cast<uint64_t>(n) * kAudioChannels * 2;
      }
      frames_done_ += n;
      frame_count -= n;
    }
  }

  // Writes to the file until the first failure; after it nothing more is written.
  void Write(const uint8_t* bytes, size_t size) {
    if (write_error_ != 0) return;
    if (std::fwrite(bytes, 1, size, file_) != size) NoteError();
  }
  // Keeps the first error, as later ones often only follow from it. EIO stands in when the library
  // left errno at 0, since 0 here means no error.
  void NoteError() {
    if (write_error_ == 0) write_error_ = errno != 0 ? errno : EIO;
  }

  Clock& clock_;  // not owned
  std::string wav_path_;
  AudioPullFn pull_ = nullptr;
  void* user_ = nullptr;
  bool open_ = false;
  std::FILE* file_ = nullptr;
  int write_error_ = 0;  // the pulling thread; read after Close
  uint64_t data_bytes_ = 0;
  uint32_t origin_ms_ = 0;
  int64_t frames_done_ = 0;
  StopSignal stop_;
  std::thread thread_;
  float block_[kBlockFrames * kAudioChannels] = {};
  uint8_t pcm_[kBlockFrames * kAudioChannels * 2] = {};
};

}  // namespace

// Creates or empties the file and leaves a valid WAV without samples in it. Returns 0 or an errno
// value, so a bad path can be reported before any device is opened.
int PrepareWavOutput(const std::string& wav_path) {
  errno = 0;
  std::FILE* file = std::fopen(wav_path.c_str(), "wb");
  if (file == nullptr) return errno != 0 ? errno : EIO;
  uint8_t header[44];
  WavHeader(header, 0);
  int error = 0;
  if (std::fwrite(header, 1, sizeof header, file) != sizeof header || std::fflush(file) != 0) {
    error = errno != 0 ? errno : EIO;
  }
  // The file is closed even after a failed write, but a close error is reported only when nothing
  // failed earlier.
  if (std::fclose(file) != 0 && error == 0) error = errno != 0 ? errno : EIO;
  return error;
}

std::unique_ptr<AudioDevice> CreateNullAudioDevice(Clock& clock, std::string wav_path) {
  return std::make_unique<NullAudioDevice>(clock, std::move(wav_path));
}

}  // namespace talven
