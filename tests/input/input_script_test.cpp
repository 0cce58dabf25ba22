/*
 * Feeds small input scripts to ParseInputScript and checks the events or the error text that comes
 * back. Good scripts fill a vector of ScriptedEvent in line order, where the kind decides which of
 * a, b, text, answer and paths carry the line's arguments. Bad scripts must return false and leave
 * a message that names the offending line. Each case starts with an empty vector and error string,
 * so none depends on another.
 */
#include "core/input_script.h"

#include <gtest/gtest.h>

namespace talven {
namespace {

TEST(InputScript, ParsesEveryVerb) {
  std::vector<ScriptedEvent> events;
  std::string error;
  // Two lines here give no event: the comment and the blank one. The rest covers hex with either
  // prefix case, a trailing comment before a carriage return, and a last line without a newline.
  ASSERT_TRUE(
      ParseInputScript("# comment\n\n1 key-down 0x0D\n1 key-up 13  # trailing\r\n"
                       "2 mouse -3 40\n2 button-down middle\n3 button-up right\n"
                       "3 wheel -2\n4 close\n4 answer no\n9 drop a.txt dir/b.png\n"
                       "9 key-down 0X20",
                       &events, &error))
      << error;
  ASSERT_EQ(events.size(), 10u);
  using K = ScriptedEvent::Kind;
  EXPECT_EQ(events[0].kind, K::kKeyDown);
  EXPECT_EQ(events[0].a, 13);
  EXPECT_EQ(events[1].kind, K::kKeyUp);
  EXPECT_EQ(events[2].kind, K::kMouse);
  EXPECT_EQ(events[2].a, -3);
  EXPECT_EQ(events[2].b, 40);
  // Buttons are stored as virtual-key codes rather than in the order of the mouse, so middle is 4
  // and right is 2.
  EXPECT_EQ(events[3].a, 4);  // middle
  EXPECT_EQ(events[4].a, 2);  // right
  EXPECT_EQ(events[5].a, -2);
  EXPECT_EQ(events[6].kind, K::kClose);
  EXPECT_EQ(events[7].answer, DialogAnswer::kNo);
  EXPECT_EQ(events[8].frame, 9u);
  EXPECT_EQ(events[8].paths, (std::vector<std::string>{"a.txt", "dir/b.png"}));
  EXPECT_EQ(events[9].a, 32);
}

// The typed text of an answer and the clipboard's text are the rest of the line, inner blanks
// kept, trailing ones dropped.
TEST(InputScript, AnswersAndClipboardCarryTheRestOfTheLine) {
  std::vector<ScriptedEvent> events;
  std::string error;
  ASSERT_TRUE(
      ParseInputScript("1 answer cancel\n1 answer ok  太郎  さん  \n"
                       "2 clipboard  two  words\t\n2 answer yes\n",
                       &events, &error))
      << error;
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].answer, DialogAnswer::kCancel);
  EXPECT_EQ(events[0].text, "");
  EXPECT_EQ(events[1].answer, DialogAnswer::kOk);
  // The blanks between "ok" and the text are a separator and vanish, while the two between the
  // words stay.
  EXPECT_EQ(events[1].text, "太郎  さん");
  EXPECT_EQ(events[2].kind, ScriptedEvent::Kind::kClipboard);
  EXPECT_EQ(events[2].text, "two  words");
  EXPECT_EQ(events[3].answer, DialogAnswer::kYes);
}

TEST(InputScript, MalformedLinesNameTheirLine) {
  const std::pair<const char*, const char*> cases[] = {
      {"0 close", "--input line 1: bad frame number '0'"},
      {"\n\n2x close", "--input line 3: bad frame number '2x'"},
      {"1 key-down 0", "--input line 1: bad key code '0'"},
      {"1 key-down 13 14", "--input line 1: 'key-down' takes 1 argument"},
      {"1 wheel 0", "--input line 1: bad wheel notches '0'"},
      {"1 close now", "--input line 1: 'close' takes 0 arguments"},
      {"1 drop", "--input line 1: 'drop' takes at least one path"},
      {"1 answer maybe", "--input line 1: bad answer 'maybe'"},
      {"1 answer", "--input line 1: 'answer' takes yes, no, ok or cancel"},
      {"1 clipboard", "--input line 1: 'clipboard' takes the text"},
      {"5 close\n4 close", "--input line 2: frame 4 comes after frame 5"},
  };
  for (const auto& [text, message] : cases) {
    std::vector<ScriptedEvent> events;
    std::string error;
    EXPECT_FALSE(ParseInputScript(text, &events, &error)) << text;
    // A match at position 0 makes this a prefix test, so a message may go on after the expected
    // part.
    EXPECT_EQ(error.rfind(message, 0), 0u) << text << " gave " << error;
  }
}

}  // namespace
}  // namespace talven
