// kxc: compiled bytes checked against the layouts of the compiled files with an independent reader.
#include <gtest/gtest.h>
#include <zlib.h>

#include <iconv.h>

#include <set>

#include "format/script_format.h"
#include "kbn_reader.h"
#include "kxc/kxc.h"

namespace {

using kbn::Bytes;

kxc::CompiledFiles Compile(const std::string& body, std::string* diag_out = nullptr) {
  kxc::GameSource src;
  src.scripts.push_back({"main.kxs", "label SYSTEM_START\n" + body});
  kxc::CompiledFiles files;
  std::string diag;
  int errors = kxc::CompileToMemory(src, &files, &diag);
  if (diag_out) *diag_out = diag;
  EXPECT_EQ(errors, 0) << diag;
  return files;
}

// Gives the CP932 bytes of a UTF-8 text, the form in which the compiled files hold names and
// messages. The buffer is larger than the result can be; iconv lowers ol to the bytes left unused,
// and the resize cuts those off.
std::string Sjis(const std::string& utf8) {
  iconv_t cd = iconv_open("CP932", "UTF-8");
  std::string out(utf8.size() * 2 + 4, '\0');
  char* in = const_cast<char*>(utf8.data());
  size_t il = utf8.size(), ol = out.size();
  char* o = out.data();
  iconv(cd, &in, &il, &o, &ol);
  iconv_close(cd);
  out.resize(out.size() - ol);
  return out;
}

// Scripts are numbered in the order they were added, so kxt00000.kbn is the one Compile builds.
// at() throws if the file is absent.
kbn::Script Main(const kxc::CompiledFiles& f) {
  return kbn::ReadScript(f.at("kxt00000.kbn"));
}

// The value expression of the first assignment (command 39) of a script.
std::string FirstAssignValue(const std::string& src) {
  // Argument 0 of an assignment is its target and argument 1 its value, so the value's code is
  // what gets disassembled.
  auto s = Main(Compile(src));
  for (const auto& c : s.commands)
    if (c.number == 39) return kbn::Disasm(c.args.at(1).code);
  // No expected expression has this text, so a script without an assignment fails the caller's
  // comparison with a readable message.
  return "<none>";
}

TEST(KxcKey, IsCrcOfTalvenMostSignificantByteFirst) {
  uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>("TALVEN"), 6));
  const std::array<uint8_t, 4> key = talven::ScriptKey();
  EXPECT_EQ(key[0], crc >> 24);
  EXPECT_EQ(key[3], crc & 0xFF);
  // Descrambling is an XOR with the key, so zero bytes turn into the key itself. The fifth byte
  // shows that the four-byte key starts over at key[0].
  uint8_t data[5] = {0, 0, 0, 0, 0};
  talven::DescrambleSection(data, 5, key);
  EXPECT_EQ(data[4], key[0]);
}

TEST(KxcFiles, AllFilesAndHeaders) {
  auto f = Compile("global int a = 7\nlocal int b\na = 1\n");
  for (const char* n : {"kxc.kbn", "kxt.kbn", "kxt_list.kbn", "kxv.kbn", "kxl.kbn", "kxe.kbn",
                        "kxcfg.kbn", "kxt00000.kbn"})
    EXPECT_TRUE(f.count(n)) << n;
  const Bytes& t = f.at("kxt.kbn");
  EXPECT_EQ(kbn::U32(t, 4), 473u);
  EXPECT_EQ(kbn::U32(t, 8), 1001u);  // two user variables: 1000, 1001
  const Bytes& l = f.at("kxt_list.kbn");
  // For one script the list holds the count 1, then the name's offset 0 and length 8. The total is
  // 12 header bytes, 24 for the script and 8 for the name, 44 in all.
  EXPECT_EQ(kbn::U32(l, 8), 1u);
  EXPECT_EQ(kbn::U32(l, 12), 0u);
  EXPECT_EQ(kbn::U32(l, 16), 8u);
  EXPECT_EQ(std::string(l.begin() + 20, l.begin() + 28), "main.kxs");
  EXPECT_EQ(l.size(), 12u + 24 + 8);
}

TEST(KxcFiles, ScriptSectionsAreScrambledPerSection) {
  auto f = Compile("global int a\na = 1\n");
  const Bytes& s = f.at("kxt00000.kbn");
  // The command section has four bytes per command, so the two commands here take 8.
  uint32_t k = kbn::U32(s, 8);
  EXPECT_EQ(kbn::U32(s, 12), 4 * k);
  // Four section sizes follow one another from offset 12. With the 32-byte header they must
  // account for the whole file, leaving no gap or tail.
  EXPECT_EQ(32 + kbn::U32(s, 12) + kbn::U32(s, 16) + kbn::U32(s, 20) + kbn::U32(s, 24), s.size());
  const std::array<uint8_t, 4> key = talven::ScriptKey();
  // first command record: command 39 with two arguments, scrambled with key bytes 0 and 1
  EXPECT_EQ(s[32] ^ key[0], 39);
  EXPECT_EQ(s[33] ^ key[1], 2);
  // the argument section restarts the key: its first byte is parameter index 0
  EXPECT_EQ(s[32 + kbn::U32(s, 12)] ^ key[0], 0);
  auto sc = kbn::ReadScript(s);
  ASSERT_EQ(sc.commands.size(), 2u);  // assignment + the closing return
  EXPECT_EQ(sc.commands[1].number, 62);
  EXPECT_EQ(sc.commands[0].line, 3);
}

// The disassembly is postfix, so the place of an operator shows how the operands were grouped: "B1
// B2 B3 * +" multiplies first, while "B10 B4 - B3 -" subtracts from left to right. User variables
// are numbered from 1000 in order of declaration.
TEST(KxcExpr, PrecedenceAndAssociativity) {
  EXPECT_EQ(FirstAssignValue("global int a\na = 1 + 2 * 3\n"), "B1 B2 B3 * +");
  EXPECT_EQ(FirstAssignValue("global int a\na = (1 + 2) * 3\n"), "B1 B2 + B3 *");
  EXPECT_EQ(FirstAssignValue("global int a\na = 10 - 4 - 3\n"), "B10 B4 - B3 -");
  // The logical && and || become & and |, while the bitwise operators in the next check become A
  // and O. !a has no operator of its own and is compiled as a comparison with 0.
  EXPECT_EQ(FirstAssignValue("global int a\na = 1 < 2 && 3 >= 4 || !a\n"),
            "B1 B2 < B3 B4 Z & H1000 B0 = |");
  EXPECT_EQ(FirstAssignValue("global int a\na = a & 3 | 4 ^ 5\n"), "H1000 B3 A B4 B5 ^ O");
  EXPECT_EQ(FirstAssignValue("global int a\na = -a % 7 <= 2 == 1 != 0\n"),
            "H1000 R B7 % B2 S B1 = B0 !");
  // A literal takes the smallest width that holds it: 300 is too big for a signed byte, 70000 for
  // 16 bits and 5000000000 for 32 bits. The sign of -1 goes into the constant, whereas -a above
  // needs the operator R.
  EXPECT_EQ(FirstAssignValue("global int a\na = 300 + 70000 + 5000000000 + -1\n"),
            "W300 I70000 + L5000000000 + B-1 +");
}

TEST(KxcExpr, ConversionsTextsAndElements) {
  EXPECT_EQ(FirstAssignValue("global text t\nt = str(1 + 2) + \"x\"\n"), "B1 B2 + s M\"x\" +");
  EXPECT_EQ(FirstAssignValue("global int a\na = num(\"12\") + 1\n"), "M\"12\" i B1 +");
  // An element is the variable number after V, then one expression per index, then the closing
  // parenthesis. A plain variable is read with H instead.
  EXPECT_EQ(FirstAssignValue("global int g[3][4]\nglobal int a\na = g[2][a + 1]\n"),
            "V1000 B2 H1001 B1 + )");
  EXPECT_EQ(FirstAssignValue("global text t\nt = \"a\\\"b\\\\c\\n\"\n"), "M'a\"b\\\\c\\n'");
  EXPECT_EQ(FirstAssignValue("global int a\na = $loop_counter + $1[2]\n"), "H48 V1 B2 ) +");
}

TEST(KxcExpr, EvaluationTypes) {
  auto s =
      Main(Compile("global dec d\nglobal int a\nglobal text t\nd = a + 1.5\na = 7 / 2\nt = "
                   "str(d)\nt = \"x\" + str(a)\n"));
  ASSERT_GE(s.commands.size(), 4u);
  EXPECT_EQ(s.commands[0].args[0].eval_type, 2);  // target d is decimal
  EXPECT_EQ(s.commands[0].args[1].eval_type, 2);
  // 7 / 2 stays integer arithmetic, as both operands and the target are integers.
  EXPECT_EQ(s.commands[1].args[1].eval_type, 1);
  EXPECT_EQ(s.commands[2].args[1].eval_type, 4);  // text with decimal arithmetic
  EXPECT_EQ(s.commands[3].args[1].eval_type, 3);
  // index expressions are integer arithmetic: a decimal index does not make the value decimal
  auto s2 = Main(Compile("global int g[4]\nglobal int a\na = g[1.0]\n"));
  EXPECT_EQ(s2.commands[0].args[1].eval_type, 1);
}

TEST(KxcExpr, AssignmentOperators) {
  auto s = Main(
      Compile("global int a\na += 1\na -= 1\na *= 2\na /= 2\na %= 3\na &= 1\na |= 2\na ^= 3\n"));
  for (int op = 1; op <= 8; ++op) {
    EXPECT_EQ(s.commands[op - 1].number, 39);
    // The loop walks the operators in source order, so += must carry 1 and ^= must carry 8. The
    // operator sits on the target argument, and the target's code remains the plain variable.
    EXPECT_EQ(s.commands[op - 1].args[0].op, op);
    EXPECT_EQ(kbn::Disasm(s.commands[op - 1].args[0].code), "H1000");
  }
}

TEST(KxcBlocks, IfElifElseLayout) {
  auto s =
      Main(Compile("global int a\nif a == 1\n a = 2\nelif a == 2\n a = 3\nelse\n a = 4\nend\n"));
  // 0:30 1:39 2:31 3:11 4:39 5:31 6:11 7:39 8:34 9:62
  std::vector<int> numbers;
  for (const auto& c : s.commands) numbers.push_back(c.number);
  EXPECT_EQ(numbers, (std::vector<int>{30, 39, 31, 11, 39, 31, 11, 39, 34, 62}));
  EXPECT_EQ(kbn::Disasm(s.commands[0].args[0].code), "H1000 B1 =");
  // For block commands the length field carries a command index. Argument 1 is where the next
  // branch starts and argument 2 where the block's closing command 34 stands.
  EXPECT_EQ(s.commands[0].args[1].length, 3);  // next branch: the elif's command 11
  EXPECT_EQ(s.commands[0].args[2].length, 8);  // block end
  EXPECT_EQ(s.commands[3].args[1].length, 6);  // elif -> else
  EXPECT_EQ(s.commands[6].args.size(), 0u);    // plain else
  auto s2 = Main(Compile("global int a\nif a\n a = 2\nend\n"));
  // With no further branch the next-branch index is 0. The commands are 30, 39 and 34, so the
  // block ends at index 2.
  EXPECT_EQ(s2.commands[0].args[1].length, 0);
  EXPECT_EQ(s2.commands[0].args[2].length, 2);
}

TEST(KxcBlocks, LoopsBreakContinueWhile) {
  auto s =
      Main(Compile("global int a\nloop 3\n loop\n  break 2\n  continue\n end\nend\nwhile a < 5\n a "
                   "+= 1\n if a == 3\n  break\n end\nend\n"));
  std::vector<int> numbers;
  for (const auto& c : s.commands) numbers.push_back(c.number);
  // 0:41 1:41 2:42 3:43 4:44 5:44 6:30 7:39 8:30 9:32 10:34 11:33 12:34 13:62
  EXPECT_EQ(numbers, (std::vector<int>{41, 41, 42, 43, 44, 44, 30, 39, 30, 32, 34, 33, 34, 62}));
  // A loop's argument 1 is the index of its own closing command 44. The inner loop closes first,
  // at 4, and the outer one at 5.
  EXPECT_EQ(s.commands[0].args[1].length, 5);
  EXPECT_EQ(s.commands[1].args[1].length, 4);
  EXPECT_EQ(kbn::Disasm(s.commands[1].args[0].code), "B-1");  // endless
  EXPECT_EQ(kbn::Disasm(s.commands[2].args[0].code), "B2");
  // A while has no opening command of its own: it is a conditional block opened by 30, with
  // command 33 placed just before its closing 34 at index 12.
  EXPECT_EQ(s.commands[6].args[2].length, 12);
  EXPECT_EQ(kbn::Disasm(s.commands[9].args[0].code), "B2");  // leave the if and the while
  EXPECT_EQ(kbn::Disasm(s.commands[11].args[0].code), "B1");
}

// Checks the label file's search order: records ascend by the top byte of the CRC-32 of their
// name, and a table indexed by that byte tells where to start looking.
TEST(KxcLabels, RecordsAndBuckets) {
  auto f = Compile("global int a\nloop 2\n if a\nlabel INNER\n end\nend\nlabel 終わり\n");
  auto lf = kbn::ReadLabels(f.at("kxl.kbn"));
  ASSERT_EQ(lf.labels.size(), 3u);
  EXPECT_EQ(lf.buckets[0], 0u);
  for (size_t i = 0; i < lf.labels.size(); ++i) {
    const auto& l = lf.labels[i];
    EXPECT_EQ(l.hash, static_cast<uint32_t>(
                          crc32(0, reinterpret_cast<const Bytef*>(l.name.data()), l.name.size())));
    // ascending top byte, and the bucket entry of its top byte points at or before it
    if (i) {
      EXPECT_LE(lf.labels[i - 1].hash >> 24, l.hash >> 24);
    }
    EXPECT_LE(lf.buckets[l.hash >> 24], i);
    // every bucket entry is the first label with that top byte (or where it would be)
    for (size_t j = 0; j < lf.buckets[l.hash >> 24]; ++j)
      EXPECT_LT(lf.labels[j].hash >> 24, l.hash >> 24);
  }
  for (const auto& l : lf.labels) {
    if (l.name == "SYSTEM_START") {
      EXPECT_EQ(l.index, 0);
      EXPECT_EQ(l.cond_depth, 0);
      EXPECT_EQ(l.loop_depth, 0);
    }
    if (l.name == "INNER") {
      // A label takes the index of the command that comes next. The loop is command 0 and the if
      // is command 1, so INNER is 2, inside one condition and one loop.
      EXPECT_EQ(l.index, 2);
      EXPECT_EQ(l.cond_depth, 1);
      EXPECT_EQ(l.loop_depth, 1);
    }
    if (l.name != "SYSTEM_START" && l.name != "INNER") {
      EXPECT_EQ(l.name, Sjis("終わり"));
      // The closings of the if and the loop are commands 2 and 3, so this last label points at the
      // closing return, 4.
      EXPECT_EQ(l.index, 4);
    }
  }
}

TEST(KxcCalls, TypedParametersAndReturns) {
  kxc::GameSource src;
  src.scripts.push_back(
      {"main.kxs", "label SYSTEM_START\ncall add(1, , 2.5, \"t\")\ngoto SYSTEM_START\n"});
  src.scripts.push_back({"sub.kxs", "sub add(int a, int b, dec c, text d)\n return a + b, c, d\n"});
  kxc::CompiledFiles f;
  std::string diag;
  ASSERT_EQ(kxc::CompileToMemory(src, &f, &diag), 0) << diag;
  auto m = kbn::ReadScript(f.at("kxt00000.kbn"));
  ASSERT_EQ(m.commands[0].number, 29);
  const auto& args = m.commands[0].args;
  // Four arguments are the label name and three values; the value left empty in the call produces
  // none.
  ASSERT_EQ(args.size(), 4u);
  EXPECT_EQ(kbn::Disasm(args[0].code), "M\"add\"");
  EXPECT_EQ(args[0].eval_type, 3);
  // The slot is the position in the call and the type picks the range: integers start at index 1,
  // decimals at 11 and texts at 21. The decimal in slot 3 is therefore 11 + 2 = 13, and the text
  // in slot 4 is 21 + 3 = 24.
  EXPECT_EQ(args[1].param, 1);   // slot 1 integer: parameter 2
  EXPECT_EQ(args[2].param, 13);  // slot 3 decimal: parameter 14
  EXPECT_EQ(args[2].eval_type, 2);
  EXPECT_EQ(args[3].param, 24);  // slot 4 text: parameter 25
  EXPECT_EQ(m.commands[1].number, 28);
  auto sub = kbn::ReadScript(f.at("kxt00001.kbn"));
  ASSERT_EQ(sub.commands[0].number, 62);
  // Inside a sub an integer parameter is read as an element of variable 50, indexed by its
  // position in the parameter list.
  EXPECT_EQ(kbn::Disasm(sub.commands[0].args[0].code), "V50 B1 ) V50 B2 ) +");
  // A return has no label name in front, so its ranges begin one lower, at 0, 10 and 20. The
  // decimal in slot 2 gives 11 and the text in slot 3 gives 22.
  EXPECT_EQ(sub.commands[0].args[0].param, 0);
  EXPECT_EQ(sub.commands[0].args[1].param, 11);
  EXPECT_EQ(sub.commands[0].args[2].param, 22);
  auto lf = kbn::ReadLabels(f.at("kxl.kbn"));
  for (const auto& l : lf.labels)
    if (l.name == "add") {
      EXPECT_EQ(l.script, 1);
      EXPECT_EQ(l.index, 0);
    }
}

TEST(KxcCommands, NamedParametersKindsAndFlags) {
  auto s =
      Main(Compile("global int n\nlayer path=\"bg\", file=\"bg01\", order=1, x += 5, "
                   "visible\nlayer_info path=\"bg\", width, out=n\nsave var=&n, block=1\n"));
  const auto& c = s.commands[0];
  EXPECT_EQ(c.number, 1);
  ASSERT_EQ(c.args.size(), 5u);
  EXPECT_EQ(c.args[0].param, 0);
  EXPECT_EQ(c.args[0].eval_type, 3);
  // Arguments stay in the order they were written: file, index 29, comes before x, index 3.
  EXPECT_EQ(c.args[1].param, 29);
  EXPECT_EQ(c.args[3].param, 3);
  EXPECT_EQ(c.args[3].op, 1);
  // A parameter named without a value, here visible, is compiled as the constant 1.
  EXPECT_EQ(kbn::Disasm(c.args[4].code), "B1");
  EXPECT_EQ(s.commands[1].number, 4);
  EXPECT_EQ(kbn::Disasm(s.commands[1].args[2].code), "H1000");
  // &n gives v1000, where plain n in the command before gives H1000.
  EXPECT_EQ(kbn::Disasm(s.commands[2].args[0].code), "v1000");
  // a number given to a text parameter is converted with s
  auto s2 = Main(Compile("global int n\nlayer path=n + 1\n"));
  EXPECT_EQ(kbn::Disasm(s2.commands[0].args[0].code), "H1000 B1 + s");
}

TEST(KxcMessages, TextLinesValuesAndEnd) {
  auto s = Main(Compile("global int n\n> こんにちは{n}点\n> 二行目{wait}\n\n> 次\n"));
  std::vector<int> numbers;
  for (const auto& c : s.commands) numbers.push_back(c.number);
  // The first line becomes text, value, text (90, 94, 90). Then come the line break, the second
  // line's text and {wait} (80, 90, 80). The blank line ends the message with 64, and the second
  // message is 90 and 64 before the closing return.
  EXPECT_EQ(numbers, (std::vector<int>{90, 94, 90, 80, 90, 80, 64, 90, 64, 62}));
  EXPECT_EQ(kbn::Disasm(s.commands[0].args[0].code), "M\"" + Sjis("こんにちは") + "\"");
  EXPECT_EQ(kbn::Disasm(s.commands[1].args[0].code), "H1000");
  EXPECT_EQ(s.commands[3].args[0].param, 11);  // newline between the lines of a message
  EXPECT_EQ(s.commands[5].args[0].param, 15);  // {wait}
  EXPECT_EQ(s.commands[6].args[0].length, 1);  // message number 1
  EXPECT_EQ(s.commands[8].args[0].length, 2);
  EXPECT_EQ(s.commands[7].line, 6);
}

TEST(KxcTables, CommandTableFile) {
  auto f = Compile("");
  auto cf = kbn::ReadCommands(f.at("kxc.kbn"));
  EXPECT_EQ(cf.size, f.at("kxc.kbn").size());
  ASSERT_EQ(cf.commands.size(), 100u);
  EXPECT_EQ(cf.commands[1].name, "layer");
  EXPECT_EQ(cf.commands[1].params[0].kind, 1);
  EXPECT_EQ(cf.commands[1].params[2].cls, 11);
  EXPECT_EQ(cf.commands[13].params.size(), 100u);
  // Commands 30 and 41 open blocks, and their last parameter is the one filled with a command
  // index.
  for (int holder : {30, 41}) EXPECT_EQ(cf.commands[holder].params.back().kind, 2);
  EXPECT_EQ(cf.commands[23].params[0].cls, 2);
  EXPECT_EQ(cf.file_errors.size(), 37u);
  EXPECT_EQ(cf.keys[9], 13);  // named key 9 = Enter
  EXPECT_EQ(cf.keys[200], 255);
  std::set<std::string> names;
  for (const auto& c : cf.commands) {
    // insert reports false in second for a name already in the set, so a repeated command name
    // fails here, as does a repeated parameter name within one command below.
    EXPECT_TRUE(names.insert(c.name).second) << c.name;
    std::set<std::string> params;
    for (const auto& p : c.params) {
      EXPECT_TRUE(params.insert(p.name).second) << c.name << "." << p.name;
      EXPECT_LE(p.kind, 2);
      EXPECT_LE(p.cls, 27);
    }
  }
}

TEST(KxcTables, VariablesErrorsAndConfig) {
  kxc::GameSource src;
  src.config.title = "テスト";
  src.config.width = 1024;
  src.config.height = 768;
  src.scripts.push_back({"a.kxs",
                         "label SYSTEM_START\nglobal int g[2][3] = -5\nglobal dec d = 1.25\nglobal "
                         "text t = \"\\\"x\\\"\"\n"});
  src.scripts.push_back({"b.kxs", "local text lt = \"l\"\n"});
  kxc::CompiledFiles f;
  std::string diag;
  ASSERT_EQ(kxc::CompileToMemory(src, &f, &diag), 0) << diag;
  auto vars = kbn::ReadVars(f.at("kxv.kbn"));
  std::map<int, kbn::VarDef> by;
  for (const auto& v : vars) by[v.number] = v;
  EXPECT_EQ(by[0].dims, (std::vector<int32_t>{16}));
  EXPECT_EQ(by[10].type, 2);
  EXPECT_EQ(by[12].type, 3);
  EXPECT_EQ(by[1000].dims, (std::vector<int32_t>{2, 3}));
  // The numbering runs on across scripts: a.kxs takes 1000 to 1002, and the local variable of
  // b.kxs gets 1003 together with its script number 1.
  EXPECT_EQ(by[1000].i, -5);
  EXPECT_DOUBLE_EQ(by[1001].d, 1.25);
  // A text's initial value is stored as expression code, so it is checked through the disassembler
  // like any other expression.
  EXPECT_EQ(kbn::Disasm(by[1002].text_code), "M'\"x\"'");
  EXPECT_EQ(by[1003].scope, 2);
  EXPECT_EQ(by[1003].script, 1);
  for (const auto& v : vars) EXPECT_TRUE(v.number < 1000 ? v.scope == 1 : true);
  auto errs = kbn::ReadErrors(f.at("kxe.kbn"));
  EXPECT_LE(errs.size(), 256u);
  EXPECT_TRUE(errs.count(101000));
  EXPECT_FALSE(errs.count(104060));  // built in
  const Bytes& c = f.at("kxcfg.kbn");
  EXPECT_EQ(kbn::U32(c, 16), 1024u);
  EXPECT_EQ(kbn::U32(c, 20), 768u);
  EXPECT_EQ(c[28], 1);
  // The title ends the file: a 16-bit byte count at 64, then the CP932 bytes without a terminator.
  // The three characters here take 6 bytes.
  EXPECT_EQ(kbn::U16(c, 64), Sjis("テスト").size());
  EXPECT_EQ(std::string(c.begin() + 66, c.end()), Sjis("テスト"));
}

TEST(KxcTables, ErrorTextDirectivesAreSimple) {
  auto f = Compile("");
  for (const auto& [code, text] : kbn::ReadErrors(f.at("kxe.kbn"))) {
    for (size_t i = 0; i < text.size(); ++i) {
      unsigned char c = text[i];
      // These ranges are the first bytes of two-byte CP932 characters. Skipping the second byte
      // matters because it can fall in the same ranges; taken as a first byte, it would swallow
      // the character after it, possibly a '%'.
      if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) {
        ++i;
        continue;
      }
      if (c == '%') {
        ASSERT_LT(i + 1, text.size());
        // Only a bare %s or %d passes; a width such as %5d or a doubled %% would fail.
        EXPECT_TRUE(text[i + 1] == 's' || text[i + 1] == 'd') << code;
      }
    }
  }
}

}  // namespace

namespace {

TEST(KxcCalls, ReturnInsideABlockJumpsToAHiddenReturnAtDepthZero) {
  // The return with a value inside the if becomes a goto (28) to a label of the compiler's own.
  // The value is computed at that label, after the sub's other commands and outside the condition.
  auto s = Main(Compile("sub f(int a)\nif a\n return a + 1\nend\nreturn\n"));
  // 0:30 1:28 2:34 3:62 4:62(implicit) 5:62(hidden, with the value)
  std::vector<int> numbers;
  for (const auto& c : s.commands) numbers.push_back(c.number);
  EXPECT_EQ(numbers, (std::vector<int>{30, 28, 34, 62, 62, 62}));
  EXPECT_EQ(kbn::Disasm(s.commands[5].args.at(0).code), "V50 B1 ) B1 +");
  EXPECT_EQ(s.commands[5].line, 4);
  // This source has no final return line, so there is one command 62 fewer and the hidden return
  // moves from index 5 to 4.
  auto lf = kbn::ReadLabels(Compile("sub f(int a)\nif a\n return a + 1\nend\n").at("kxl.kbn"));
  bool found = false;
  for (const auto& l : lf.labels)
    if (l.name == "@return:0:0") {
      found = true;
      EXPECT_EQ(l.index, 4);
      EXPECT_EQ(l.cond_depth, 0);
    }
  EXPECT_TRUE(found);
}

TEST(KxcExpr, NumberAssignedToATextVariableIsConverted) {
  // t is variable 1000 and n is 1001. The s is added without str() in the source; the opposite
  // direction, text to number, has to be written with num().
  EXPECT_EQ(FirstAssignValue("global text t\nglobal int n\nt = n\n"), "H1001 s");
}

}  // namespace

namespace {

TEST(KxcTables, SystemVariableNumbersAreUniqueAndInRange) {
  auto vars = kbn::ReadVars(Compile("").at("kxv.kbn"));
  std::set<int> seen;
  for (const auto& v : vars) {
    EXPECT_TRUE(seen.insert(v.number).second) << "variable " << v.number << " declared twice";
    if (v.number < 1000) {
      EXPECT_EQ(v.scope, 1);
    }
  }
  // The set holds each number found in the file, so these lookups pin which system variables are
  // declared and that 387 is not.
  for (int n : {125, 253, 259, 386, 393, 520, 521, 524, 525}) EXPECT_TRUE(seen.count(n)) << n;
  EXPECT_FALSE(seen.count(387));
}

}  // namespace
