// The sound system's port to the engine, and its null implementation.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace talven {

// The sound system's port to the engine: implemented by the sound subsystem over the resource
// loader and the error reports. Called on the sound thread (LoadFile, MessageBox) and on the
// script thread (ReportRingFull).
struct SoundServices {
  virtual ~SoundServices() = default;
  // Loads a file by its resolved name; 0 on success.
  virtual int LoadFile(std::string_view name, std::vector<uint8_t>* out) = 0;
  // A message box (caption and text in CP932) for the sound thread's fatal errors.
  virtual void MessageBox(std::string_view caption, std::string_view text) = 0;
  // Non-fatal report of a full ring (error 110200).
  virtual void ReportRingFull() = 0;
};

// No files (every load fails) and no reports: for tests of the sound system alone.
struct NullSoundServices final : SoundServices {
  int LoadFile(std::string_view /*name*/, std::vector<uint8_t>* /*out*/) override { return -1; }
  void MessageBox(std::string_view /*caption*/, std::string_view /*text*/) override {}
  void ReportRingFull() override {}
};

}  // namespace talven
