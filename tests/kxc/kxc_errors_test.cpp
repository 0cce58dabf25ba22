// kxc: compile errors name file:line:column and say what was expected; nothing is written
// on failure; the command line's exit codes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "kxc/kxc.h"
#include "support/faulty_files.h"

namespace {

namespace fs = std::filesystem;

std::string Errors(const std::string& body, const std::string& name = "main.kxs") {
  kxc::GameSource src;
  src.scripts.push_back({name, "label SYSTEM_START\n" + body});
  std::string diag;
  int n = kxc::CompileToMemory(src, nullptr, &diag);
  EXPECT_GT(n, 0) << "expected errors for: " << body;
  return diag;
}

TEST(KxcErrors, PositionsAndExpectations) {
  // Column 8 is one past the last character of the seven-character line: a missing value is
  // reported where it should have stood.
  EXPECT_NE(Errors("global int a\na = 1 +\n").find("main.kxs:3:8: error: expected a value"),
            std::string::npos);
  EXPECT_NE(Errors("x = 1\n").find("main.kxs:2:1: error: unknown variable 'x'"), std::string::npos);
  // The column is that of the parameter's name, not of the command, so a long command line still
  // leads to the wrong word.
  EXPECT_NE(Errors("layer path=\"a\", colour=1\n")
                .find("main.kxs:2:17: error: command 'layer' has no parameter 'colour'"),
            std::string::npos);
  EXPECT_NE(
      Errors("frobnicate\n").find("main.kxs:2:1: error: unknown command or statement 'frobnicate'"),
      std::string::npos);
  // A block left open is reported at its 'if', not at the end of the file where the lack is
  // noticed.
  EXPECT_NE(Errors("if 1\n").find("main.kxs:2:1: error: this 'if' has no 'end'"),
            std::string::npos);
  EXPECT_NE(Errors("end\n").find("main.kxs:2:1: error: 'end' without an open"), std::string::npos);
  EXPECT_NE(Errors("break\n").find("main.kxs:2:1: error: 'break 1' needs 1 enclosing loop"),
            std::string::npos);
  EXPECT_NE(Errors("goto NOWHERE\n").find("main.kxs:2:1: error: unknown label 'NOWHERE'"),
            std::string::npos);
  // For operand types that do not fit, the column is that of the operator: in t = "a" + 1 the plus
  // sign is character 9.
  EXPECT_NE(Errors("global text t\nt = \"a\" + 1\n")
                .find("main.kxs:3:9: error: '+' cannot join a text and a number"),
            std::string::npos);
  // A wrong number of indexes is reported at the variable, not at the surplus index.
  EXPECT_NE(Errors("global int g[3]\ng[1][2] = 0\n")
                .find("main.kxs:3:1: error: 'g' has 1 dimension(s) but 2"),
            std::string::npos);
  EXPECT_NE(Errors("global dec d\nd = 1.5 % 2\n")
                .find("main.kxs:3:9: error: operator '%' works on integers only"),
            std::string::npos);
  EXPECT_NE(
      Errors("$pi = 3\n").find("main.kxs:2:1: error: system variable '$pi' cannot be written"),
      std::string::npos);
  // The position is the opening quote, at column 17, rather than the line end where the search for
  // the closing one stops.
  EXPECT_NE(Errors("global text s = \"unclosed\n")
                .find("main.kxs:2:17: error: text literal is not closed"),
            std::string::npos);
  EXPECT_NE(Errors("label SYSTEM_START\n")
                .find("main.kxs:2:7: error: label 'SYSTEM_START' is already defined"),
            std::string::npos);
  // columns count characters, not bytes
  EXPECT_NE(Errors("global text あいう = 1\n")
                .find("main.kxs:2:19: error: the initial value must be a text"),
            std::string::npos);
}

// A message line's insert {…} is read at its place in the line: its character errors name that
// line and column, like its statement and code errors.
TEST(KxcErrors, InsertErrorsNameTheirLineAndColumn) {
  // The three inserts hold four errors. In the first, '#' is reported at column 8 and the compiler
  // still goes on to the 2 at column 10; the later inserts are checked as well.
  const std::string diag = Errors("global int n\n> ab{n # 2}c{n 3}{nothing}\n");
  // Comparing the whole text also fixes the order of the messages and rules out any extra one.
  EXPECT_EQ(
      diag,
      "main.kxs:3:8: error: unexpected character '#'\n"
      "main.kxs:3:10: error: expected ',' between the parameters of 'print', found a number\n"
      "main.kxs:3:16: error: expected ',' between the parameters of 'print', found a "
      "number\n"
      "main.kxs:3:19: error: unknown name 'nothing': expected a variable or constant declared "
      "with global, local or const\n");
}

TEST(KxcErrors, Cp932FailureAtItsPosition) {
  // In a message line the column is that of the character itself: '한' is the fifth character,
  // though it starts at byte 9.
  EXPECT_NE(Errors("> あい한글\n")
                .find("main.kxs:2:5: error: the character '한' cannot be written in Shift-JIS"),
            std::string::npos);
  // In a text literal the error stands at the opening quote, column 5, not at the character, which
  // is at column 7.
  EXPECT_NE(Errors("global text t\nt = \"x😀\"\n")
                .find("main.kxs:3:5: error: the character '😀' cannot be written"),
            std::string::npos);
}

// Sources far beyond any real script give one clear error or compile, and never exhaust the
// compiler's stack: deep nesting stops at a fixed limit, flat chains compile at any length.
TEST(KxcErrors, DeepNestingIsOneErrorAndLongChainsCompile) {
  // Each case nests through a different construct: parentheses, unary minus, logical not, array
  // indexes and function calls. A recursive path that skipped the depth check would show up in its
  // own case.
  const std::string deep_cases[] = {
      "x = " + std::string(20000, '(') + "1" + std::string(20000, ')'),
      "x = " + std::string(1000000, '-') + "1",
      "x = " + std::string(1000000, '!') + "x",
      [] {
        std::string s = "x = ";
        for (int i = 0; i < 100000; ++i) s += "a[";
        s += "0";
        for (int i = 0; i < 100000; ++i) s += "]";
        return s;
      }(),
      [] {
        std::string s = "x = ";
        for (int i = 0; i < 50000; ++i) s += "num(str(";
        s += "1";
        for (int i = 0; i < 50000; ++i) s += "))";
        return s;
      }(),
  };
  for (const std::string& body : deep_cases) {
    // The bodies run to a million characters, so only their start goes into the trace.
    SCOPED_TRACE(body.substr(0, 16));
    const std::string diag = Errors("global int x\nglobal int a[2]\n" + body + "\n");
    EXPECT_NE(diag.find("error: expression nested more than 200 levels deep"), std::string::npos)
        << diag.substr(0, 300);
    // The first newline being the last character means exactly one line of output. The limit must
    // therefore stop the parse without a follow-up error for the unread rest.
    EXPECT_EQ(diag.find('\n'), diag.size() - 1) << "one error: " << diag.substr(0, 300);
  }
  // Just inside the limit still compiles.
  {
    // 199 pairs of parentheses stay under the limit of 200, so this fails if the limit is lowered
    // or counted too strictly.
    kxc::GameSource src;
    src.scripts.push_back(
        {"main.kxs", "global int x\nlabel SYSTEM_START\nx = " + std::string(199, '(') + "1" +
                         std::string(199, ')') + "\nquit\n"});
    std::string diag;
    EXPECT_EQ(kxc::CompileToMemory(src, nullptr, &diag), 0) << diag;
  }
  // These expressions are long but not nested: a plain sum, a mix of three precedence levels, and
  // a constant's initial value. The depth limit must not count their operators, and work done once
  // per operator must not use stack for each. Only success is checked, not the computed values.
  const std::string chains[] = {
      "x = 1" +
          [] {
            std::string s;
            for (int i = 0; i < 60000; ++i) s += "+1";
            return s;
          }(),
      "x = 1" +
          [] {
            std::string s;
            for (int i = 0; i < 30000; ++i) s += " - 2 * 3 || x";
            return s;
          }(),
      "const BIG = 0" +
          [] {
            std::string s;
            for (int i = 0; i < 60000; ++i) s += "+1";
            return s;
          }() +
          "\nx = BIG",
  };
  // The scripts are built here because the Errors helper expects a failure.
  for (const std::string& body : chains) {
    SCOPED_TRACE(body.substr(0, 16));
    kxc::GameSource src;
    src.scripts.push_back({"main.kxs", "global int x\nlabel SYSTEM_START\n" + body + "\nquit\n"});
    std::string diag;
    EXPECT_EQ(kxc::CompileToMemory(src, nullptr, &diag), 0) << diag.substr(0, 300);
  }
}

TEST(KxcErrors, ErrorsAreCappedWithACountOfTheRest) {
  std::string body;
  for (int i = 0; i < 250; ++i) body += "frobnicate\n";
  const std::string diag = Errors(body);
  // 100 messages and the summary line make 101 newlines.
  EXPECT_EQ(std::count(diag.begin(), diag.end(), '\n'), 101);
  EXPECT_NE(diag.find("main.kxs:101:1: error: unknown command"), std::string::npos);
  EXPECT_EQ(diag.find("main.kxs:102:1"), std::string::npos);
  EXPECT_NE(diag.find("kxc: 150 more error(s) not shown\n"), std::string::npos) << diag;
}

// Sources that are not UTF-8 text give one error saying so, not one per character, and a
// message quoting a control character shows it escaped instead of being cut short.
TEST(KxcErrors, NonTextSourcesAndControlCharacters) {
  // The sources are given with explicit lengths because they contain NUL bytes; built from a plain
  // literal, a string would end at the first one. The last two start with the UTF-16 byte order
  // marks, little-endian and then big-endian.
  struct Case {
    std::string source;
    std::string expected;
  } cases[] = {
      {std::string("label SYSTEM_START\nx\0y = 1\n", 25),
       "main.kxs:2:2: error: this file holds a NUL byte, so it is not UTF-8 text"},
      {std::string("\xFF\xFEl\0a\0", 6), "main.kxs:1:1: error: this file is UTF-16 text"},
      {std::string("\xFE\xFF\0l\0a", 6), "main.kxs:1:1: error: this file is UTF-16 text"},
  };
  for (const Case& c : cases) {
    kxc::GameSource src;
    src.scripts.push_back({"main.kxs", c.source});
    std::string diag;
    // The return value is the number of errors, so 1 means that the bytes after the first bad one
    // add nothing.
    EXPECT_EQ(kxc::CompileToMemory(src, nullptr, &diag), 1) << diag;
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(diag.rfind(c.expected, 0), 0u) << diag;
  }
  const std::string diag = Errors("quit \x01\n");
  // The message must hold the four visible characters of the escape, and the raw control byte
  // nowhere.
  EXPECT_NE(diag.find("\\x01"), std::string::npos) << diag;
  EXPECT_EQ(diag.find('\x01'), std::string::npos) << diag;
}

// Bytes that are not UTF-8 are refused wherever they stand, at their line and column, before
// any of them can reach a name or the Shift-JIS conversion.
TEST(KxcErrors, InvalidUtf8IsRefusedAtItsPosition) {
  // The cases cover overlong forms (C0 AF, E0 80 AF), a surrogate (ED A0 80), a value above
  // U+10FFFF, a sequence cut short, a lone continuation byte, and bytes that never occur in UTF-8.
  // One stands in a comment and one at the end of a file without a final newline, so the check
  // cannot be limited to names and texts.
  const struct {
    std::string body;  // after the label line
    std::string expected;
  } cases[] = {
      {"global int \xC0\xAF = 1\n", "main.kxs:2:12: error: invalid UTF-8 (bytes C0 AF)"},
      {"global text t\nt = \"\xFF\x80\"\n", "main.kxs:3:6: error: invalid UTF-8 (bytes FF 80)"},
      {"> あ\xE0\x80\xAF\n", "main.kxs:2:4: error: invalid UTF-8 (bytes E0 80 AF)"},
      {"> \xED\xA0\x80 surrogate\n", "main.kxs:2:3: error: invalid UTF-8 (bytes ED A0 80)"},
      {"// \xF4\x90\x80\x80 above U+10FFFF\n",
       "main.kxs:2:4: error: invalid UTF-8 (bytes F4 90 80 80)"},
      {"> cut \xE3\x81\n", "main.kxs:2:7: error: invalid UTF-8 (bytes E3 81)"},
      {"> stray \x81\n", "main.kxs:2:9: error: invalid UTF-8 (bytes 81)"},
      {"quit\n\xFE", "main.kxs:3:1: error: invalid UTF-8 (bytes FE)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    const std::string diag = Errors(c.body);
    // The prefix test makes this the first message. Columns count characters here too: after "> あ"
    // the bad bytes are at column 4, although あ takes three bytes.
    EXPECT_EQ(diag.rfind(c.expected, 0), 0u) << diag;
    // A bad sequence gives one error for all its bytes, not one for each.
    EXPECT_EQ(std::count(diag.begin(), diag.end(), '\n'), 1) << diag;
  }
  // The longest forms that are UTF-8 pass on to the Shift-JIS check.
  EXPECT_NE(Errors("> \xF0\x9F\x98\x80\n").find("main.kxs:2:3: error: the character"),
            std::string::npos);
  // These are the last code points of the two-, three- and four-byte forms: U+07FF, U+FFFF and
  // U+10FFFF. They must still fail, since the helper expects an error, but not as invalid UTF-8.
  EXPECT_EQ(Errors("> \xDF\xBF\xEF\xBF\xBF\xF4\x8F\xBF\xBF\n").find("invalid UTF-8"),
            std::string::npos);
}

TEST(KxcErrors, DuplicateLabelNamesTheFirstDefinition) {
  kxc::GameSource src;
  src.scripts.push_back({"main.kxs", "label SYSTEM_START\nquit\n"});
  // The blank line and the indent give this label a position of its own, 2:9, so the message
  // cannot pass by naming one place twice.
  src.scripts.push_back({"other.kxs", "\n  label SYSTEM_START\n"});
  std::string diag;
  EXPECT_EQ(kxc::CompileToMemory(src, nullptr, &diag), 1);
  EXPECT_NE(diag.find("other.kxs:2:9: error: label 'SYSTEM_START' is already defined at "
                      "main.kxs:1:7"),
            std::string::npos)
      << diag;
}

TEST(KxcErrors, CallValuesAreCheckedAgainstTheSubsParameters) {
  // The sub is defined below the call, so the check has to work with parameters declared later in
  // the file.
  EXPECT_NE(Errors("call f(1, \"x\")\nquit\nsub f(int a, dec b)\nreturn\n")
                .find("main.kxs:2:11: error: value 2 of the call is a text, but 'f' takes dec b "
                      "there: convert it with num()"),
            std::string::npos);
  // Numbers convert; values past the declared parameters keep their own slots.
  kxc::GameSource src;
  // 1.5 goes to an int, 2 to a dec and 3 to a text, and all are accepted; only a text given for a
  // number is refused. The fourth value has no parameter and is no error either.
  src.scripts.push_back({"main.kxs",
                         "label SYSTEM_START\ncall f(1.5, 2, 3, \"extra\")\nquit\n"
                         "sub f(int a, dec b, text c)\nreturn\n"});
  std::string diag;
  EXPECT_EQ(kxc::CompileToMemory(src, nullptr, &diag), 0) << diag;
}

TEST(KxcErrors, MissingSystemStart) {
  kxc::GameSource src;
  src.scripts.push_back({"main.kxs", "quit\n"});
  std::string diag;
  EXPECT_EQ(kxc::CompileToMemory(src, nullptr, &diag), 1);
  EXPECT_NE(diag.find("SYSTEM_START"), std::string::npos);
}

// Returns an empty folder for one test. The process id keeps test runs going on at the same time
// apart, and what an earlier process with the same id left is removed first. Each test passes its
// own name and deletes the folder at its end.
fs::path TempDir(const char* name) {
  fs::path p = fs::temp_directory_path() /
               (std::string("kxc_test_") + name + "_" + std::to_string(::getpid()));
  fs::remove_all(p);
  fs::create_directories(p);
  return p;
}

TEST(KxcErrors, NothingWrittenOnFailure) {
  fs::path dir = TempDir("fail");
  kxc::GameSource src;
  src.scripts.push_back({"main.kxs", "label SYSTEM_START\nunknown_thing\n"});
  std::string diag;
  EXPECT_GT(kxc::CompileGame(src, dir, &diag), 0);
  // Even the output folder must be missing, so it may be created only once the compile has
  // succeeded.
  EXPECT_FALSE(fs::exists(dir / "kxbin"));
  // The corrected script is compiled into the same folder, which shows that the first result came
  // from the error and not from the folder.
  src.scripts[0].text = "label SYSTEM_START\nquit\n";
  EXPECT_EQ(kxc::CompileGame(src, dir, &diag), 0) << diag;
  EXPECT_TRUE(fs::exists(dir / "kxbin" / "kxt00000.kbn"));
  int count = 0;
  for (const auto& e : fs::directory_iterator(dir / "kxbin")) {
    EXPECT_EQ(e.path().extension(), ".kbn");
    ++count;
  }
  // The exact count, together with the extension check, also catches a temporary file left behind.
  EXPECT_EQ(count, 8);
  fs::remove_all(dir);
}

// A write that fails at any step, on any file (a full disk after a few files), leaves every file
// of the last compile as it was and no temporary file behind.
TEST(KxcErrors, AFailedWriteKeepsTheFilesOfTheLastCompile) {
  using Step = talven::test::FaultyFiles::Step;
  fs::path dir = TempDir("full_disk");
  kxc::GameSource src;
  src.scripts.push_back({"main.kxs", "label SYSTEM_START\nquit\n"});
  std::string diag;
  ASSERT_EQ(kxc::CompileGame(src, dir, &diag), 0) << diag;
  // Maps each file name in the output folder to its bytes. Comparing two snapshots therefore finds
  // changed content as well as files that were added or removed.
  auto snapshot = [&] {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(dir / "kxbin")) {
      std::ifstream in(e.path(), std::ios::binary);
      files[e.path().filename().string()] = {std::istreambuf_iterator<char>(in), {}};
    }
    return files;
  };
  const auto before = snapshot();
  // The new source differs from the one on disk, so that files replaced too early can be told from
  // the old ones.
  src.scripts[0].text = "label SYSTEM_START\nglobal int a = 5\nquit\n";
  kxc::CompiledFiles next;
  ASSERT_EQ(kxc::CompileToMemory(src, &next, &diag), 0) << diag;
  // Each pair is the step that fails and how often it succeeds first: {kRename, 2} lets two
  // renames through and fails the third. The rename case has to stay last, because it leaves a
  // mixed set and a later comparison with the first snapshot would fail.
  const std::pair<Step, int> faults[] = {
      {Step::kShortWrite, 3}, {Step::kCreate, 0}, {Step::kSync, 7}, {Step::kRename, 2}};
  for (const auto& [step, after] : faults) {
    SCOPED_TRACE(static_cast<int>(step));
    // A new object for each case, so that no count of earlier calls carries over.
    talven::test::FaultyFiles files;
    files.fail = step;
    files.succeed_first = after;
    std::string message;
    EXPECT_EQ(kxc::WriteFiles(next, dir / "kxbin", &message, files), -1);
    EXPECT_NE(message.find("kxc: error: cannot "), std::string::npos) << message;
    if (step == Step::kRename) continue;  // two files are in place: the set is mixed
    EXPECT_EQ(snapshot(), before);
  }
  // Nothing but the compiled files is left, and a write that goes through replaces them all.
  EXPECT_EQ(kxc::WriteFiles(next, dir / "kxbin", &diag), 0) << diag;
  const auto after = snapshot();
  // Equal sizes rule out leftovers, and the loop below then checks the bytes of each file.
  EXPECT_EQ(after.size(), next.size());
  for (const auto& [name, bytes] : next) {
    EXPECT_EQ(after.at(name), std::string(bytes.begin(), bytes.end())) << name;
  }
  fs::remove_all(dir);
}

TEST(KxcCommandLine, ProjectExitCodes) {
  fs::path dir = TempDir("cli");
  // The stream is a temporary that closes at the end of the statement, so the file is complete
  // before kxc reads it.
  std::ofstream(dir / "project.kxp")
      << "title = \"CLI\"\nwidth = 640\nheight = 480\nscript = main.kxs\n";
  std::ofstream(dir / "main.kxs") << "label SYSTEM_START\nquit\n";
  std::string kxc = std::string(TALVEN_BUILD_DIR) + "/kxc";
  // The raw status is compared here: zero means a normal exit with code 0. The checks for other
  // codes need WEXITSTATUS to extract them.
  EXPECT_EQ(std::system((kxc + " " + dir.string() + " 2>/dev/null").c_str()), 0);
  EXPECT_TRUE(fs::exists(dir / "kxbin" / "kxcfg.kbn"));
  // With -o the files go straight into the named folder, while without it they go into kxbin
  // inside the project.
  EXPECT_EQ(WEXITSTATUS(
                std::system((kxc + " " + dir.string() + " -o " + (dir / "out").string()).c_str())),
            0);
  EXPECT_TRUE(fs::exists(dir / "out" / "kxl.kbn"));
  // A wrong command line gives 2, which a calling script can tell from the 1 of a failed compile
  // below.
  EXPECT_EQ(WEXITSTATUS(std::system((kxc + " --bogus 2>/dev/null").c_str())), 2);
  EXPECT_EQ(WEXITSTATUS(std::system((kxc + " --version >/dev/null").c_str())), 0);
  std::ofstream(dir / "main.kxs") << "label SYSTEM_START\nbad_command\n";
  EXPECT_EQ(
      WEXITSTATUS(std::system(
          (kxc + " " + dir.string() + " -o " + (dir / "out2").string() + " 2>/dev/null").c_str())),
      1);
  // A failed compile must not create the folder given with -o.
  EXPECT_FALSE(fs::exists(dir / "out2"));
  fs::remove_all(dir);
}

// Project files and the files they name: anything but a regular file is a clear error naming
// it, and project errors carry a real line.
TEST(KxcCommandLine, ProjectAndScriptFileErrors) {
  // Folders carry the names of a script and a project file, so the kind of file has to be checked
  // and not only its name.
  fs::path dir = TempDir("project_files");
  fs::create_directories(dir / "folder.kxs");
  fs::create_directories(dir / "empty_folder");
  fs::create_directories(dir / "folder.kxp");
  // Opening a FIFO for reading blocks while nobody writes to it, so kxc must find out what it is
  // before opening it in the usual way.
  ASSERT_EQ(::mkfifo((dir / "fifo.kxs").c_str(), 0600), 0);
  std::ofstream(dir / "main.kxs") << "label SYSTEM_START\nquit\n";
  // Each expected text is the start of the first error line. Two cases have chosen numbers:
  // 4294967424 is 2^32 + 128, which would pass as a valid 128 if cut to 32 bits, and the title has
  // 115 characters but 100 + 15 * 2 = 130 bytes in Shift-JIS, so a limit of 128 counted in
  // characters would miss it.
  struct Case {
    std::string project;  // project.kxp's text ("" = do not write one)
    fs::path given;       // what kxc is given
    std::string expected;
  } cases[] = {
      {"script = folder.kxs\n", dir / "project.kxp",
       "project.kxp:1:10: error: cannot read the script 'folder.kxs': it is a folder, not a file"},
      {"script = fifo.kxs\n", dir / "project.kxp",
       "project.kxp:1:10: error: cannot read the script 'fifo.kxs': it is not a regular file"},
      {"script = main.kxs\nscript = main.kxs\n", dir / "project.kxp",
       "project.kxp:2:10: error: the script 'main.kxs' is already listed at line 1"},
      {"# nothing yet\n", dir / "project.kxp", "project.kxp: error: the project lists no script"},
      {"", dir / "empty_folder", "empty_folder: error: this folder has no project.kxp"},
      {"", dir / "folder.kxp", "folder.kxp: error: this is a folder, not a project file"},
      // Settings are checked where they are written, not later without a place.
      {"script = main.kxs\nwidth = 5000000\n", dir / "project.kxp",
       "project.kxp:2:9: error: 'width' must be 0 (with height 0: the desktop size) or "
       "128-8192, not 5000000"},
      {"script = main.kxs\nwidth = 4294967424\n", dir / "project.kxp",
       "project.kxp:2:9: error: 'width' must be"},
      {"script = main.kxs\nwidth = 640\nheight = 0\n", dir / "project.kxp",
       "project.kxp:3:10: error: width and height are both 0 (the desktop size) or both set; "
       "here they are 640 x 0"},
      {"script = main.kxs\nframe_thread = 2\n", dir / "project.kxp",
       "project.kxp:2:16: error: 'frame_thread' must be 0 or 1, not 2"},
      {"script = main.kxs\ntitle = \"\xC0\xAF\"\n", dir / "project.kxp",
       "project.kxp:2:10: error: invalid UTF-8"},
      {"title = \"" + std::string(100, 'x') +
           "あいうえおかきくけこさしすせそ\"\nscript = main.kxs\n",
       dir / "project.kxp",
       "project.kxp:1:9: error: the title is 130 bytes in Shift-JIS; at most 128"},
  };
  std::string kxc = std::string(TALVEN_BUILD_DIR) + "/kxc";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    // An empty text leaves the project.kxp of the case before in place; those cases give kxc
    // another path, so it does not matter.
    if (!c.project.empty()) std::ofstream(dir / "project.kxp") << c.project;
    // Run from the project's folder: paths are shown relative to it.
    const fs::path log = dir / "kxc.log";
    // The timeout turns a hang into a failed case: it exits with 124, not the 1 expected below.
    // The log is overwritten each time, so no case sees the messages of another.
    const std::string command = "cd " + dir.string() + " && timeout 20 " + kxc + " " +
                                c.given.string() + " 2> " + log.string();
    EXPECT_EQ(WEXITSTATUS(std::system(command.c_str())), 1);
    std::ifstream in(log);
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first.rfind(c.expected, 0), 0u) << first;
  }
  fs::remove_all(dir);
}

}  // namespace
