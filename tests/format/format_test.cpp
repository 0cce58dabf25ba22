// The formats shared by the player and the tools: key, scrambling and CP932 conversion.
#include <gtest/gtest.h>
#include <zlib.h>

#include <vector>

#include "format/cp932.h"
#include "format/script_format.h"

namespace {

using namespace talven;

TEST(ScriptKey, IsTheCrcOfItsSeedMostSignificantByteFirst) {
  const auto crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>("TALVEN"), 6));
  const std::array<uint8_t, 4> key = ScriptKey();
  EXPECT_EQ(
      key, (std::array<uint8_t, 4>{static_cast<uint8_t>(crc >> 24), static_cast<uint8_t>(crc >> 16),
                                   static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)}));
  EXPECT_NE(ScriptKeyFrom("OTHER"), key);
}

TEST(Scrambling, SectionsAndImageStreamsRepeatTheirPatternAndUndoThemselves) {
  const std::array<uint8_t, 4> key = {1, 2, 4, 8};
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

TEST(Cp932, ConvertsOrNamesTheFirstCharacterWithoutAForm) {
  struct Case {
    const char* utf8;
    bool ok;
    std::string cp932;  // when ok
    size_t bad_offset;  // when not
  } cases[] = {
      {"abc", true, "abc", 0},
      {"\xE3\x81\x82"
       "a",
       true,
       "\x82\xA0"
       "a",
       0},  // あa
      {"a\xF0\x9F\x98\x80"
       "b",
       false, "", 1},                          // an emoji has no CP932 form
      {"\xE3\x81\x82\xFF", false, "", 3},      // not UTF-8 after あ
      {"\xE3\x81\x82\xE3\x81", false, "", 3},  // cut off in the middle of a character
  };
  for (const Case& c : cases) {
    std::string out;
    size_t bad = 99;
    EXPECT_EQ(Utf8ToCp932At(c.utf8, &out, &bad), c.ok) << c.utf8;
    if (c.ok) {
      EXPECT_EQ(out, c.cp932) << c.utf8;
    } else {
      EXPECT_EQ(bad, c.bad_offset) << c.utf8;
    }
  }
}

}  // namespace
