// The audio output as the engine sees it: a device that pulls mixed stereo frames (interleaved
// float, left then right, 48 000 frames per second) from a callback.
//
// Two ways of pacing:
//   - the device pulls on a thread of its own at the pace of its clock (the SDL device, the null
//     device and the WAV writer with a real clock); the callback then runs on that thread and
//     must not lock or allocate;
//   - the device is paced by its caller (a virtual clock): it pulls only inside Advance(), on the
//     caller's thread, so the mixed output follows the virtual timeline exactly.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace talven {

class Clock;

constexpr int kAudioRateHz = 48000;
constexpr int kAudioChannels = 2;

// Fills `frame_count` frames (2 floats each) at `frames`.
using AudioPullFn = void (*)(void* user, float* frames, int frame_count);

class AudioDevice {
 public:
  virtual ~AudioDevice() = default;
  // Starts pulling. 0 on success; non-zero when the device cannot be opened.
  virtual int Open(AudioPullFn pull, void* user) = 0;
  // Stops pulling; after it returns the callback no longer runs. Idempotent.
  virtual void Close() = 0;
  // True when the device pulls only inside Advance().
  virtual bool paced_by_caller() const { return false; }
  // Caller-paced devices: pulls `frame_count` frames now.
  virtual void Advance(int64_t frame_count) { (void)frame_count; }
  // The clock reading (ms) at which frame 0 was pulled: the caller-paced timeline's origin.
  virtual uint32_t origin_ms() const { return 0; }
  // A device that writes a file: the errno value of its first failure to create or write it, 0
  // when there was none. Read after Open failed or after Close.
  virtual int write_error() const { return 0; }
};

// A device without sound hardware. With `wav_path` non-empty every pulled frame is written to
// that file as PCM, 16-bit, stereo, 48 000 Hz (the header is completed on Close). It pulls one
// frame per 1/48 000 s of `clock`: on a thread of its own for a real clock, through Advance()
// for a virtual one. `clock` is not owned and must outlive the device.
// Writing stops at the first failure (a full disk), which write_error() then gives.
std::unique_ptr<AudioDevice> CreateNullAudioDevice(Clock& clock, std::string wav_path);

// Checks, before a run, that a WAV output file can be written at `wav_path`: creates or empties
// it and writes the header of an empty WAV file to the disk. 0, or the errno value of the
// failure (a missing folder, a folder, a full disk).
int PrepareWavOutput(const std::string& wav_path);

}  // namespace talven
