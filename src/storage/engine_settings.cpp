/*
 * Converts the settings file between its raw 32-bit values and EngineSettings. Reading decodes the
 * bytes into a zero-filled array and hands it to SettingsFromValues, which starts from the
 * defaults and checks each value. Writing takes raw values and stores them unchecked, so range
 * checks happen only on reading.
 */
#include "storage/engine_settings.h"

#include <algorithm>
#include <vector>

#include "base/byte_reader.h"
#include "platform/file_io.h"

namespace talven {

EngineSettings SettingsFromValues(const std::array<int32_t, kEngineSettingsValues>& values) {
  EngineSettings s;
  s.file_read = true;
  if (values[0] == 0 || values[0] == 1) s.movie_method = static_cast<uint8_t>(values[0]);
  if (values[2] == 0 || values[2] == 1) s.use_sse = values[2] == 1;
  if (values[3] == 0 || values[3] == 1) s.use_sse2 = values[3] == 1;
  // No value is rejected here: 0 gives one core, anything else two. A file too short to hold this
  // value therefore gives 1, while a missing file keeps 2.
  s.max_cores = values[4] == 0 ? 1 : 2;
  if (values[6] == 0 || values[6] == 1) s.keep_desktop_resolution = values[6] == 1;
  if (values[7] >= 0 && values[7] <= 3) s.full_screen_scaling = static_cast<uint8_t>(values[7]);
  if (values[8] >= 0 && values[8] <= 3) {
    s.gpu_drawing = values[8] <= 1;
    // The file counts down from the highest level: value 1 gives GPU drawing at level 2, value 3
    // CPU drawing at level 0.
    s.presentation_level = static_cast<uint8_t>(3 - values[8]);
    s.cpu_scaling = values[8] != 3;
  }
  if (values[9] == 0 || values[9] == 1) s.title_double_click = values[9] == 1;
  if (values[10] == 0 || values[10] == 1) s.user_option = static_cast<uint8_t>(values[10]);
  return s;
}

EngineSettings ReadEngineSettings(const std::filesystem::path& folder) {
  std::vector<uint8_t> bytes;
  if (ReadWholeFile(folder / kEngineSettingsFileName, 1u << 20, &bytes) != WholeFileResult::kOk) {
    return EngineSettings{};
  }
  std::array<int32_t, kEngineSettingsValues> values{};
  // Drops an incomplete last value: 10 bytes give 2 values.
  const size_t count = std::min<size_t>(bytes.size() / 4, kEngineSettingsValues);
  for (size_t i = 0; i < count; ++i) values[i] = static_cast<int32_t>(LoadU32(&bytes[i * 4]));
  return SettingsFromValues(values);  // values past a short file stay 0
}

bool WriteEngineSettingsFile(const std::filesystem::path& folder,
                             const std::array<int32_t, kEngineSettingsValues>& values,
                             std::string* error) {
  std::vector<uint8_t> bytes(kEngineSettingsValues * 4);
  for (size_t i = 0; i < values.size(); ++i) {
    const uint32_t v = static_cast<uint32_t>(values[i]);
    // Shifts fix the byte order on any processor: 258 is stored as 2, 1, 0, 0.
    for (int b = 0; b < 4; ++b) bytes[i * 4 + b] = static_cast<uint8_t>(v >> (8 * b));
  }
  return WriteFileReplacing(folder / kEngineSettingsFileName, bytes, error);
}

}  // namespace talven
