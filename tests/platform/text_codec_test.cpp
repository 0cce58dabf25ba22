// CP932 conversion at the platform edge, as the tools use it to point at a character that has no
// CP932 form.
#include "platform/text_codec.h"

#include <gtest/gtest.h>

#include <string>

namespace talven {
namespace {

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
}  // namespace talven
