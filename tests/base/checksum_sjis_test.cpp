#include <gtest/gtest.h>

#include "base/checksum.h"
#include "base/engine_random.h"
#include "base/sjis.h"
#include "platform/text_codec.h"

namespace talven {
namespace {

TEST(Checksum, KnownValues) {
  EXPECT_EQ(Crc32("123456789"), 0xCBF43926u);
  EXPECT_EQ(Crc32(""), 0u);
  EXPECT_EQ(Adler32(1, "Wikipedia", 9), 0x11E60398u);
  // Object-tree names start from 0, not 1: the low half is the plain byte sum.
  EXPECT_EQ(Adler32(0, "ab", 2) & 0xFFFF, static_cast<uint32_t>('a' + 'b'));
}

TEST(Sjis, TrailBytesAreNeverTouched) {
  // 0x95 0x5C is one character whose trail byte equals '\\'; 0x83 0x41 has a trail byte 'A'.
  std::string text =
      "A\x95\x5C"
      "B\x83\x41\\";
  SjisReplaceByte(text, '\\', ':');
  EXPECT_EQ(text,
            "A\x95\x5C"
            "B\x83\x41:");
  SjisLowerAscii(text);
  EXPECT_EQ(text,
            "a\x95\x5C"
            "b\x83\x41:");
  EXPECT_EQ(SjisFind("\x95\x5C\\", '\\'), 2u);
  EXPECT_TRUE(SjisEqualsIgnoreCase("KXBIN\\Kxc.kbn", "kxbin\\KXC.KBN"));
  EXPECT_FALSE(SjisEqualsIgnoreCase("\x83\x41", "\x83\x61"));
  // A lead byte at the very end is a character of its own.
  EXPECT_EQ(SjisCharLength("a\x83", 1), 1u);
}

TEST(TextCodec, RoundTripsCp932) {
  const std::string utf8 = "\xE8\xA1\xA8 ok";  // a kanji whose CP932 trail byte is 0x5C
  std::string sjis;
  ASSERT_TRUE(Utf8ToCp932(utf8, sjis));
  EXPECT_EQ(sjis, "\x95\x5C ok");
  EXPECT_EQ(Cp932ToUtf8(sjis), utf8);
  EXPECT_FALSE(Utf8ToCp932("\xF0\x9F\x98\x80", sjis));  // no CP932 form
  // Text with one non-ASCII byte still goes through the converter: a lone lead byte is replaced,
  // and the ASCII around it is kept.
  EXPECT_EQ(Cp932ToUtf8("a\\\x81"), "a\\\xEF\xBF\xBD");
  EXPECT_FALSE(Utf8ToCp932("ok\xFF", sjis));
}

TEST(TextCodec, AsciiIsTheSameInBothEncodings) {
  const std::string ascii = "path\\to/file~name\x7F\x01";
  const std::string with_nul("a\0b", 3);
  for (const std::string& text : {ascii, with_nul, std::string()}) {
    std::string sjis = "old";
    ASSERT_TRUE(Utf8ToCp932(text, sjis));
    EXPECT_EQ(sjis, text);
    EXPECT_EQ(Cp932ToUtf8(text), text);
  }
}

TEST(EngineRandom, FollowsTheGenerator) {
  EngineRandom r;
  r.Seed(0);
  EXPECT_EQ(r.Next(), 38);  // (2531011 >> 16) & 0x7FFF
  EXPECT_EQ(r.state, 2531011u);
  EXPECT_EQ(r.Next(), static_cast<int>(((2531011u * 214013u + 2531011u) >> 16) & 0x7FFF));
}

}  // namespace
}  // namespace talven
