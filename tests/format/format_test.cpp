// The formats shared by the player and the tools: key and scrambling.
#include <gtest/gtest.h>
#include <zlib.h>

#include <vector>

#include "format/script_format.h"

namespace {

using namespace talven;

TEST(ScriptKey, IsTheCrcOfItsSeedMostSignificantByteFirst) {
  // The length 6 leaves out the literal's terminating zero, so the checksum covers just the
  // letters. The shifts by 24, 16, 8 and 0 below fix the byte order independently of the machine's
  // own.
  const auto crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>("TALVEN"), 6));
  const std::array<uint8_t, 4> key = ScriptKey();
  EXPECT_EQ(
      key, (std::array<uint8_t, 4>{static_cast<uint8_t>(crc >> 24), static_cast<uint8_t>(crc >> 16),
                                   static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)}));
  EXPECT_NE(ScriptKeyFrom("OTHER"), key);
}

TEST(Scrambling, SectionsAndImageStreamsRepeatTheirPatternAndUndoThemselves) {
  const std::array<uint8_t, 4> key = {1, 2, 4, 8};
  // Zero bytes come out as the pattern itself, and nine of them take the four-byte key through two
  // full turns plus one byte, so a length that is not a multiple of four is tried as well.
  std::vector<uint8_t> section(9, 0);
  DescrambleSection(section.data(), section.size(), key);
  EXPECT_EQ(section, (std::vector<uint8_t>{1, 2, 4, 8, 1, 2, 4, 8, 1}));
  DescrambleSection(section.data(), section.size(), key);
  EXPECT_EQ(section, std::vector<uint8_t>(9, 0));

  std::vector<uint8_t> stream(18, 0);
  ScrambleImageStream(stream);
  EXPECT_EQ(stream[0], 'T');
  EXPECT_EQ(stream[15], 'K');
  EXPECT_EQ(stream[16], 'T');  // the pattern starts again every 16 bytes
  EXPECT_EQ(stream[17], 'A');
  ScrambleImageStream(stream);
  EXPECT_EQ(stream, std::vector<uint8_t>(18, 0));
}

}  // namespace
