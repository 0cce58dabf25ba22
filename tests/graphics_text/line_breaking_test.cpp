// Where each character of a message lands: the line-breaking rules as a table of cases.
#include <gtest/gtest.h>

#include "graphics_text/message_host_fixture.h"

namespace talven::testing {
namespace {

// Types `utf8` (with `|` meaning a newline entry and `#` a page-clear entry) one character at a
// time and writes the layout back: characters in the order drawn, `|` where a character started
// a new line, `#` where the pen went back to the top, `_` for a character that was not drawn.
std::string Layout(std::string_view utf8, int32_t width, int32_t height) {
  MessageRig rig;
  rig.host.SetSurface(width, height);
  rig.engine.speed_ms = 10;  // 10 ms a two-byte character, 5 ms a one-byte one
  size_t start = 0;
  for (size_t i = 0; i <= utf8.size(); ++i) {
    if (i == utf8.size() || utf8[i] == '|' || utf8[i] == '#') {
      if (i > start) {
        EXPECT_EQ(rig.engine.AppendText(Sjis(utf8.substr(start, i - start))), 0);
      }
      if (i < utf8.size()) rig.engine.AppendControl(utf8[i] == '|' ? 'R' : 'P', true);
      start = i + 1;
    }
  }
  rig.host.engine = &rig.engine;
  while (rig.engine.entry_position() < rig.engine.entry_count()) {
    rig.engine.TypeOut();
    rig.host.now_ms += 5;
  }
  // A drawn character leaves the pen right of where it stood (or on a new line); a character
  // that was not drawn leaves it where it was, or at the start of a line it broke to.
  std::string layout;
  const std::string text(rig.engine.text());
  size_t last_byte = 0;
  int32_t last_x = 0, last_y = 0, last_char_y = 0;
  bool page_cleared = false;
  for (const TestHost::Step& step : rig.host.steps) {
    if (step.byte_position == last_byte && step.pen_x == 0 && step.pen_y == 0 &&
        (last_x != 0 || last_y != 0)) {
      page_cleared = true;
      last_char_y = 0;
    }
    if (step.byte_position > last_byte) {
      const bool drawn = step.pen_x > 0 && (step.pen_x != last_x || step.pen_y != last_y);
      if (!drawn) {
        layout += "_";
      } else {
        if (step.pen_y < last_char_y || page_cleared) layout += "#";
        page_cleared = false;
        if (step.pen_y > last_char_y) layout += "|";
        layout +=
            Cp932ToUtf8(std::string_view(text).substr(last_byte, step.byte_position - last_byte));
        last_char_y = step.pen_y;
      }
    }
    last_byte = step.byte_position;
    last_x = step.pen_x, last_y = step.pen_y;
  }
  return layout;
}

struct Case {
  const char* name;
  const char* text;
  const char* expected;
};

// Cells are 20 px; 123 px gives six cells a line: the last (x = 100) only for line-head
// characters, the last three (x = 60..100) never for an opening bracket.
TEST(LineBreaking, JapaneseRules) {
  const Case cases[] = {
      {"ordinary kanji leaves the last cell", "あいうえお漢字", "あいうえお|漢字"},
      {"full stop stays in the last cell", "あいうえお。かき", "あいうえお。|かき"},
      {"comma stays in the last cell", "あいうえお、か", "あいうえお、|か"},
      {"small tsu stays in the last cell", "あいうえおっか", "あいうえおっ|か"},
      {"small katakana stays", "アイウエオャカ", "アイウエオャ|カ"},
      {"closing bracket stays", "「いうえお」か", "「いうえお」|か"},
      {"closing double bracket stays", "あいうえお』", "あいうえお』"},
      {"closing parenthesis stays", "あいうえお）か", "あいうえお）|か"},
      {"long vowel mark is no line-head character", "あいうえおーか", "あいうえお|ーか"},
      {"question mark is no line-head character", "あいうえお？", "あいうえお|？"},
      {"opening bracket with three cells left moves", "あいう「えお」", "あいう|「えお」"},
      {"opening bracket with two cells left moves", "あいうえ『お』", "あいうえ|『お』"},
      {"opening bracket with four cells left stays", "あい「うえお」", "あい「うえ|お」"},
      {"opening parenthesis in the last cell moves", "あいうえお（か", "あいうえお|（か"},
      {"！？ stay together near the line end", "あいうえ！？か", "あいうえ！？|か"},
      {"！ in the last cell moves", "あいうえお！？", "あいうえお|！？"},
      {"！ without ？ keeps the ordinary rule", "あいうえ！か", "あいうえ！|か"},
      {"a long word breaks anywhere", "abcdefghijklm", "abcdefghi|jklm"},
      {"one-byte punctuation takes no part", "abcdefghi.jk", "abcdefghi|.jk"},
      {"mixed single and double bytes", "あaいbうcえお", "あaいbうc|えお"},
      {"newline entry inside a line", "あい|うえ", "あい|うえ"},
      {"newline entry then the rules again", "あい|うえおかきく", "あい|うえおかき|く"},
      {"page clear inside a line", "あいう#えお", "あいう#えお"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Layout(c.text, 123, 400), c.expected) << c.name;
  }
}

// The page is full when the pen's line plus the next character's height and 2 reach the bottom;
// characters there are not drawn until a page clear starts again at the top.
TEST(LineBreaking, FullPageSkipsUntilPageClear) {
  EXPECT_EQ(Layout("あいうえおかきくけこさしす#せそ", 123, 62), "あいうえお|かきくけこ___#せそ");
}

}  // namespace
}  // namespace talven::testing
