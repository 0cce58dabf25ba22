// kxc: compile errors name file:line:column and say what was expected; nothing is written
// on failure; the command line's exit codes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "kxc/kxc.h"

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
  EXPECT_NE(Errors("global int a\na = 1 +\n").find("main.kxs:3:8: error: expected a value"),
            std::string::npos);
  EXPECT_NE(Errors("x = 1\n").find("main.kxs:2:1: error: unknown variable 'x'"), std::string::npos);
  EXPECT_NE(Errors("layer path=\"a\", colour=1\n")
                .find("main.kxs:2:17: error: command 'layer' has no parameter 'colour'"),
            std::string::npos);
  EXPECT_NE(
      Errors("frobnicate\n").find("main.kxs:2:1: error: unknown command or statement 'frobnicate'"),
      std::string::npos);
  EXPECT_NE(Errors("if 1\n").find("main.kxs:2:1: error: this 'if' has no 'end'"),
            std::string::npos);
  EXPECT_NE(Errors("end\n").find("main.kxs:2:1: error: 'end' without an open"), std::string::npos);
  EXPECT_NE(Errors("break\n").find("main.kxs:2:1: error: 'break 1' needs 1 enclosing loop"),
            std::string::npos);
  EXPECT_NE(Errors("goto NOWHERE\n").find("main.kxs:2:1: error: unknown label 'NOWHERE'"),
            std::string::npos);
  EXPECT_NE(Errors("global text t\nt = \"a\" + 1\n")
                .find("main.kxs:3:9: error: '+' cannot join a text and a number"),
            std::string::npos);
  EXPECT_NE(Errors("global int g[3]\ng[1][2] = 0\n")
                .find("main.kxs:3:1: error: 'g' has 1 dimension(s) but 2"),
            std::string::npos);
  EXPECT_NE(Errors("global dec d\nd = 1.5 % 2\n")
                .find("main.kxs:3:9: error: operator '%' works on integers only"),
            std::string::npos);
  EXPECT_NE(
      Errors("$pi = 3\n").find("main.kxs:2:1: error: system variable '$pi' cannot be written"),
      std::string::npos);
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

TEST(KxcErrors, Cp932FailureAtItsPosition) {
  EXPECT_NE(Errors("> あい한글\n")
                .find("main.kxs:2:5: error: the character '한' cannot be written in Shift-JIS"),
            std::string::npos);
  EXPECT_NE(Errors("global text t\nt = \"x😀\"\n")
                .find("main.kxs:3:5: error: the character '😀' cannot be written"),
            std::string::npos);
}

TEST(KxcErrors, MissingSystemStart) {
  kxc::GameSource src;
  src.scripts.push_back({"main.kxs", "quit\n"});
  std::string diag;
  EXPECT_EQ(kxc::CompileToMemory(src, nullptr, &diag), 1);
  EXPECT_NE(diag.find("SYSTEM_START"), std::string::npos);
}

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
  EXPECT_FALSE(fs::exists(dir / "kxbin"));
  src.scripts[0].text = "label SYSTEM_START\nquit\n";
  EXPECT_EQ(kxc::CompileGame(src, dir, &diag), 0) << diag;
  EXPECT_TRUE(fs::exists(dir / "kxbin" / "kxt00000.kbn"));
  int count = 0;
  for (const auto& e : fs::directory_iterator(dir / "kxbin")) {
    EXPECT_EQ(e.path().extension(), ".kbn");
    ++count;
  }
  EXPECT_EQ(count, 8);
  fs::remove_all(dir);
}

TEST(KxcCommandLine, ProjectExitCodes) {
  fs::path dir = TempDir("cli");
  std::ofstream(dir / "project.kxp")
      << "title = \"CLI\"\nwidth = 640\nheight = 480\nscript = main.kxs\n";
  std::ofstream(dir / "main.kxs") << "label SYSTEM_START\nquit\n";
  std::string kxc = std::string(TALVEN_BUILD_DIR) + "/kxc";
  EXPECT_EQ(std::system((kxc + " " + dir.string() + " 2>/dev/null").c_str()), 0);
  EXPECT_TRUE(fs::exists(dir / "kxbin" / "kxcfg.kbn"));
  EXPECT_EQ(WEXITSTATUS(
                std::system((kxc + " " + dir.string() + " -o " + (dir / "out").string()).c_str())),
            0);
  EXPECT_TRUE(fs::exists(dir / "out" / "kxl.kbn"));
  EXPECT_EQ(WEXITSTATUS(std::system((kxc + " --bogus 2>/dev/null").c_str())), 2);
  EXPECT_EQ(WEXITSTATUS(std::system((kxc + " --version >/dev/null").c_str())), 0);
  std::ofstream(dir / "main.kxs") << "label SYSTEM_START\nbad_command\n";
  EXPECT_EQ(
      WEXITSTATUS(std::system(
          (kxc + " " + dir.string() + " -o " + (dir / "out2").string() + " 2>/dev/null").c_str())),
      1);
  EXPECT_FALSE(fs::exists(dir / "out2"));
  fs::remove_all(dir);
}

}  // namespace
