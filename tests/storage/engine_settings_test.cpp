/*
 * Checks how an array of 32-bit values turns into engine settings, both directly and by way of a
 * file on disk. The mapping is tested alone through SettingsFromValues, and the file tests go
 * through ReadEngineSettings on a freshly made folder. An absent file gives the defaults, while a
 * short file counts as read and supplies zeros for what it lacks. The two differ: the defaults are
 * two cores without GPU drawing, the zeros one core with it.
 */
#include "storage/engine_settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace talven {
namespace {

namespace fs = std::filesystem;

// The process id keeps runs at the same time apart, and clearing first removes what a stopped run
// left behind.
fs::path FreshFolder(const char* name) {
  const fs::path folder =
      fs::temp_directory_path() / ("talven_settings_" + std::to_string(::getpid()) + name);
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

TEST(EngineSettings, MissingFileKeepsTheDefaults) {
  const fs::path folder = FreshFolder("missing");
  const EngineSettings s = ReadEngineSettings(folder);
  EXPECT_FALSE(s.file_read);
  EXPECT_EQ(s.movie_method, 1);
  EXPECT_EQ(s.max_cores, 2);
  EXPECT_FALSE(s.gpu_drawing);
  EXPECT_EQ(s.presentation_level, 0);
  EXPECT_TRUE(s.cpu_scaling);
  EXPECT_EQ(s.full_screen_scaling, 0);
  fs::remove_all(folder);
}

TEST(EngineSettings, ValuesMapToSettingsAndUnknownValuesChangeNothing) {
  struct Case {
    int index;
    int32_t value;
    void (*check)(const EngineSettings&);
  };
  // For value 8 the level falls as the number rises: 1 gives level 2 and 3 gives level 0.
  const Case cases[] = {
      {8, 3,
       [](const EngineSettings& s) {
         EXPECT_FALSE(s.gpu_drawing);
         EXPECT_EQ(s.presentation_level, 0);
         EXPECT_FALSE(s.cpu_scaling);
       }},
      {8, 1,
       [](const EngineSettings& s) {
         EXPECT_TRUE(s.gpu_drawing);
         EXPECT_EQ(s.presentation_level, 2);
         EXPECT_TRUE(s.cpu_scaling);
       }},
      {8, 7, [](const EngineSettings& s) { EXPECT_EQ(s.presentation_level, 0); }},  // default
      {7, 2, [](const EngineSettings& s) { EXPECT_EQ(s.full_screen_scaling, 2); }},
      {7, 9, [](const EngineSettings& s) { EXPECT_EQ(s.full_screen_scaling, 0); }},
      {0, 5, [](const EngineSettings& s) { EXPECT_EQ(s.movie_method, 1); }},  // default
      {4, 7, [](const EngineSettings& s) { EXPECT_EQ(s.max_cores, 2); }},
      {6, 1, [](const EngineSettings& s) { EXPECT_TRUE(s.keep_desktop_resolution); }},
      {9, 1, [](const EngineSettings& s) { EXPECT_TRUE(s.title_double_click); }},
      {10, 1, [](const EngineSettings& s) { EXPECT_EQ(s.user_option, 1); }},
  };
  for (const Case& c : cases) {
    // Zeros are not the defaults, so each check looks only at settings tied to its own index.
    std::array<int32_t, kEngineSettingsValues> values{};
    values[c.index] = c.value;
    SCOPED_TRACE(testing::Message() << "value " << c.index << " = " << c.value);
    c.check(SettingsFromValues(values));
  }
}

TEST(EngineSettings, WrittenFileReadsBackAndShortFilesReadAsZeros) {
  const fs::path folder = FreshFolder("roundtrip");
  std::array<int32_t, kEngineSettingsValues> values{};
  values[0] = 1;
  values[4] = 1;
  values[7] = 3;
  values[8] = 2;
  std::string error;
  ASSERT_TRUE(WriteEngineSettingsFile(folder, values, &error)) << error;
  EXPECT_EQ(fs::file_size(folder / "kxcfg.dat"), 128u);
  EngineSettings s = ReadEngineSettings(folder);
  EXPECT_TRUE(s.file_read);
  EXPECT_EQ(s.full_screen_scaling, 3);
  EXPECT_EQ(s.presentation_level, 1);
  // The stored number is one less than the core count: 1 gives two cores, and the 0 below gives
  // one.
  EXPECT_EQ(s.max_cores, 2);
  // Eight bytes: values 0 and 1 only; value 4 reads 0 (one core), value 8 reads 0 (GPU, level 3).
  {
    // The block closes the stream, so the bytes are in the file before it is read again.
    std::ofstream out(folder / "kxcfg.dat", std::ios::binary | std::ios::trunc);
    const char bytes[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    out.write(bytes, sizeof bytes);
  }
  s = ReadEngineSettings(folder);
  EXPECT_TRUE(s.file_read);
  EXPECT_EQ(s.movie_method, 1);
  EXPECT_EQ(s.max_cores, 1);
  EXPECT_TRUE(s.gpu_drawing);
  EXPECT_EQ(s.presentation_level, 3);
  fs::remove_all(folder);
}

}  // namespace
}  // namespace talven
