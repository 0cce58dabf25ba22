// The engine settings file `kxcfg.dat` in the engine folder, written by the separate settings
// program: 32 little-endian 32-bit values (128 bytes). A shorter file leaves the rest 0; a
// missing or unreadable file leaves every setting at its default; a value outside a setting's
// list leaves that setting unchanged.
//
//   value  setting                  file value -> effect                        default
//   0      movie method             0 or 1                                      1
//   2      use SSE                  0 never, 1 where the processor has it       1
//   3      use SSE2                 0 never, 1 where the processor has it       1
//   4      processor cores          0: one core for workers; other: up to 2     up to 2
//   5      exclusive display mode   read and ignored: full screen always changes the display
//   6      keep desktop resolution  0 pick a mode of its own, 1 keep            0
//   7      full-screen scaling      0 fit, 1 fill, 2 stretch, 3 none            0 (fit)
//   8      drawing mode             0 GPU level 3, 1 GPU level 2, 2 CPU level 1,
//                                   3 CPU level 0 without CPU scaling           CPU level 0,
//                                   scaling
//   9      title-bar double click   1 asks for full screen                      0
//   10     user option              0 or 1, for scripts                         0
//   1, 11..31 not used
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

namespace talven {

inline constexpr int kEngineSettingsValues = 32;
inline constexpr const char* kEngineSettingsFileName = "kxcfg.dat";

struct EngineSettings {
  uint8_t movie_method = 1;
  bool use_sse = true;
  bool use_sse2 = true;
  int32_t max_cores = 2;
  bool keep_desktop_resolution = false;
  uint8_t full_screen_scaling = 0;  // 0 fit, 1 fill, 2 stretch, 3 none
  bool gpu_drawing = false;
  uint8_t presentation_level = 0;  // 0..3
  bool cpu_scaling = true;
  bool title_double_click = false;
  uint8_t user_option = 0;
  bool file_read = false;  // the file was there and read
};

// Applies the raw values of a settings file (missing values are 0) to the defaults.
EngineSettings SettingsFromValues(const std::array<int32_t, kEngineSettingsValues>& values);

// Reads `folder`/kxcfg.dat; the defaults when it is missing or unreadable.
EngineSettings ReadEngineSettings(const std::filesystem::path& folder);

// Writes the 32 values as `folder`/kxcfg.dat, replacing the old file only once the new one is
// safely on the disk. False (with `error`) on failure; the old file is then unchanged.
bool WriteEngineSettingsFile(const std::filesystem::path& folder,
                             const std::array<int32_t, kEngineSettingsValues>& values,
                             std::string* error);

}  // namespace talven
