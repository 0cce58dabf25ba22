// kxc: a generated game of many blocks compiles to exactly the bytes recorded when the compiler
// still read each file whole (a token list, then every statement's tree) before generating code.
// The compiler now reads and compiles a statement at a time; these checks hold its output and its
// error reports, in their order, to what the whole-file compiler produced.
//
// When the compiled format changes on purpose, the failure messages print the new sizes and
// checksums to put in the tables below.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/checksum.h"
#include "kxc/kxc.h"

namespace {

// One block of the generated main script: declarations (a global declared after its first use),
// assignments and expressions of every type, if/elif/else, loop, while, break/continue/leave/
// restart, commands with named parameters, flags and operators, a message of several lines with
// inserts and escapes, labels with forward and backward jumps, calls of a sub with parameters,
// a computed jump, statements continued over lines after a comma and inside brackets, comments.
std::string MainBlock(int b) {
  const std::string n = std::to_string(b);
  std::string s;
  s += "label L" + n + "\n";
  s += "score = score + " + n + " * 3 - (score / 7) % 5  // comment\n";
  s += "grid[score % 16][" + std::to_string(b % 16) + "] += 1\n";
  s += "late" + n + " = late" + n + " + score\n";
  s += "global int late" + n + " = " + n + "\n";
  s += "if score > 100 && grid[1][2] != 0\n";
  s += "  ratio = ratio * 1.5 + score\n";
  s += "  goto L" + std::to_string(b + 1) + "\n";
  s += "elif score == " + n + " || !(score < 3)\n";
  s += "  name = \"値\\t\\\"\" + str(score) + str(ratio)\n";
  s += "  if score & 1\n";
  s += "    leave 2\n";
  s += "  end if\n";
  s += "else\n";
  s += "  score -= ~1 ^ 0xF0 | 3\n";
  s += "end\n";
  s += "loop 3\n";
  s += "  layer path=\"bg/" + n + "\", file=\"bg" + n + "\", order=1, x += 5, opacity=256\n";
  s += "  while counter < 4\n";
  s += "    counter += 1\n";
  s += "    if counter == 2\n";
  s += "      continue\n";
  s += "    end\n";
  s += "    break 1\n";
  s += "  end while\n";
  s += "  if $loop_counter == 2\n";
  s += "    break\n";
  s += "  end\n";
  s += "end loop\n";
  s += "call add(score, " + n + ", name)\n";
  s += "call add(1.5,\n         2, \"x\")\n";
  s += "score = $ret_int[1] + num(\"0x1F\") + (score\n  + 1)\n";
  s += "> こんにちは、{name}さん。スコアは{score + " + n + "}点です。\n";
  s += "> \\{二行目\\} {wait}{br}続き\\\\\n";
  s += "wait frames=1\n";
  s += "\n";
  s += "> ページ{page}\n";
  s += "message_box text=\"箱" + n + "\"\n";
  s += "redim grid[16][16] = " + n + "\n";
  s += "$close_request = 0\n" + std::string(b % 3 == 0 ? "goto (\"L\" + str(score % 2))\n" : "");
  return s;
}

kxc::GameSource GeneratedGame(int blocks) {
  kxc::GameSource src;
  std::string main =
      "global int score = 0\nglobal int grid[16][16] = -1\nglobal text name = \"太郎\"\n"
      "global dec ratio = 0.5\nlocal int counter\nconst STEP = 2 * 3\n"
      "label SYSTEM_START\n";
  for (int b = 0; b < blocks; ++b) main += MainBlock(b);
  main += "label L" + std::to_string(blocks) + "\ncall LIB_START\nquit\n";
  src.scripts.push_back({"main.kxs", main});
  src.scripts.push_back(
      {"lib.kxs",
       "\xEF\xBB\xBF// library\r\nlocal text note = \"メモ\"\r\nlocal int counter = STEP\r\n"
       "label LIB_START\r\ncall add(1, , )\r\ncall nothing(, 2, )\r\nsub add(int a, dec b, text "
       "c)\r\n"
       "  if a < 0\r\n    return 0, , \"negative\"\r\n  end\r\n"
       "  loop\r\n    if a > 3\r\n      return a + b, , c + note\r\n    end\r\n"
       "    break\r\n  end\r\n  return a + b, , c\r\n"
       "sub nothing\r\n  counter = counter * STEP\r\n  > {counter}\r\n  return\r\n"});
  return src;
}

struct FileSum {
  const char* name;
  size_t size;
  uint32_t crc;
};

TEST(KxcGolden, GeneratedGameCompilesToTheRecordedBytes) {
  // Recorded with the whole-file compiler. kxc.kbn and kxe.kbn (the command and error tables)
  // do not depend on the scripts and are left out.
  static const FileSum kExpected[] = {
      {"kxcfg.kbn", 72, 0xE33C348Fu},     {"kxl.kbn", 6174, 0x891E6582u},
      {"kxt.kbn", 16, 0x81E18ADEu},       {"kxt00000.kbn", 597804, 0xA03A2F02u},
      {"kxt00001.kbn", 727, 0xC9900147u}, {"kxt_list.kbn", 75, 0x5F26F62Au},
      {"kxv.kbn", 11834, 0xC199471Bu},
  };
  kxc::CompiledFiles files;
  std::string diag;
  ASSERT_EQ(kxc::CompileToMemory(GeneratedGame(300), &files, &diag), 0) << diag;
  auto row = [](const std::string& name, size_t size, uint32_t crc) {
    char line[128];
    std::snprintf(line, sizeof line, "{\"%s\", %zu, 0x%08Xu},\n", name.c_str(), size, crc);
    return std::string(line);
  };
  std::string expected, actual;
  for (const FileSum& e : kExpected) expected += row(e.name, e.size, e.crc);
  for (const auto& [name, bytes] : files) {
    if (name == "kxc.kbn" || name == "kxe.kbn") continue;
    actual += row(name, bytes.size(), talven::Crc32(bytes.data(), bytes.size()));
  }
  EXPECT_EQ(actual, expected);
}

std::string Diagnostics(const kxc::GameSource& src) {
  std::string diag;
  EXPECT_GT(kxc::CompileToMemory(src, nullptr, &diag), 0);
  return diag;
}

// Errors of the characters (the lexer's) come before the errors of the statements in each file,
// file by file; code errors are only reported for a game whose every line reads.
TEST(KxcGolden, ErrorsKeepTheirOrder) {
  struct Case {
    const char* what;
    std::vector<kxc::SourceFile> scripts;
    const char* expected;
  };
  const Case cases[] = {
      {"character and statement errors in two files",
       {{"a.kxs",
         "label SYSTEM_START\nx = 1 # 2\nif\nglobal int y = \"open\n"
         "layer path=\"p\" order=1\n> fine {name}\nz = (1 + \n"},
        {"b.kxs", "goto\ns = \"\\q\"\nloop 1 2\n0x\n@\nend end\n"}},
       "a.kxs:2:7: error: unexpected character '#'\n"
       "a.kxs:4:16: error: text literal is not closed: expected '\"' before the end of the line\n"
       "a.kxs:2:9: error: expected the end of the line, found a number\n"
       "a.kxs:3:3: error: expected a condition after 'if', found the end of the line\n"
       "a.kxs:5:16: error: expected ',' between the parameters of 'layer', found 'order'\n"
       "a.kxs:8:1: error: expected a value (number, text, variable or '('), found the end of the "
       "line\n"
       "a.kxs:8:1: error: expected ')', found the end of the line\n"
       "b.kxs:2:6: error: unknown escape; expected one of \\\\ \\\" \\n \\t\n"
       "b.kxs:4:1: error: expected 1 to 16 hexadecimal digits after 0x\n"
       "b.kxs:5:1: error: unexpected character '@'\n"
       "b.kxs:1:5: error: expected a label name or a parenthesised text expression, found the end "
       "of the line\n"
       "b.kxs:3:8: error: expected the end of the line, found a number\n"
       "b.kxs:4:1: error: expected a statement, a command name or a message line ('>'), found a "
       "number\n"
       "b.kxs:6:5: error: expected the end of the line, found 'end'\n"},
      {"code errors after a file that reads",
       {{"a.kxs",
         "label SYSTEM_START\nx = 1\nif 1\nlayer colour=1\n> {nothing}\nbreak 2\n"
         "goto NOWHERE\nglobal text t = 1\nlabel SYSTEM_START\n> a{1 2}b\n"},
        {"b.kxs", "local int x\nlocal dec x\nx = \"t\"\nsub s(int a)\ncall s(\"t\")\nelse\n> 😀\n"}},
       "a.kxs:8:17: error: the initial value must be a text\n"
       "b.kxs:2:11: error: 'x' is already declared\n"
       "a.kxs:2:1: error: unknown variable 'x'\n"
       "a.kxs:4:7: error: command 'layer' has no parameter 'colour'\n"
       "a.kxs:5:4: error: unknown name 'nothing': expected a variable or constant declared with "
       "global, local or const\n"
       "a.kxs:6:1: error: 'break 2' needs 2 enclosing loop(s), found 0\n"
       "a.kxs:9:7: error: label 'SYSTEM_START' is already defined at a.kxs:1:7\n"
       "a.kxs:10:7: error: expected ',' between the parameters of 'print', found a number\n"
       "a.kxs:3:1: error: this 'if' has no 'end'\n"
       "b.kxs:3:5: error: cannot assign a text to a number variable: convert it with num()\n"
       "b.kxs:5:8: error: value 1 of the call is a text, but 's' takes int a there: convert it "
       "with num()\n"
       "b.kxs:6:1: error: 'else' without an open 'if'\n"
       "b.kxs:7:3: error: the character '😀' cannot be written in Shift-JIS (CP932)\n"
       "a.kxs:7:1: error: unknown label 'NOWHERE': expected a name defined with label or sub\n"},
  };
  for (const Case& c : cases) {
    kxc::GameSource src;
    src.scripts = c.scripts;
    EXPECT_EQ(Diagnostics(src), c.expected) << c.what;
  }
}

// Past the shown limit the report keeps the first errors in the same order and counts the rest:
// every line below has a character error, then a statement error.
TEST(KxcGolden, LongErrorReportsKeepTheFirstErrors) {
  std::string text = "label SYSTEM_START\n";
  for (int i = 0; i < 80; ++i) text += "a = 1 # " + std::to_string(i) + "\n";
  kxc::GameSource src;
  src.scripts.push_back({"m.kxs", text});
  std::string expected;
  for (int i = 0; i < 80; ++i)
    expected += "m.kxs:" + std::to_string(i + 2) + ":7: error: unexpected character '#'\n";
  for (int i = 0; i < 20; ++i)
    expected += "m.kxs:" + std::to_string(i + 2) + ":9: error: expected the end of the line, " +
                "found a number\n";
  expected += "kxc: 60 more error(s) not shown\n";
  EXPECT_EQ(Diagnostics(src), expected);
}

}  // namespace
