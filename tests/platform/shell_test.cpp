// The host shell: programs and documents start with an argument vector (never through a command
// interpreter), a wait waits for the end, and nothing is left behind as a zombie.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "platform/shell.h"
#include "support/byte_builder.h"

namespace talven::test {
namespace {

// A script that appends each of its arguments on a line of its own to `log`.
void WriteRecorder(const std::filesystem::path& script, const std::filesystem::path& log) {
  // The quoted "$@" keeps each argument whole, spaces included. Lines are appended, so a second
  // start adds to the log of the first. The log path stands between single quotes in the script
  // and so must not contain one.
  std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '"
                        << log.string() << "'; done\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
}

// A file that does not exist yet gives no lines, which lets a test poll the log before the program
// has written it.
std::vector<std::string> Lines(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The children of this process that are zombies.
int ZombieChildren() {
  int zombies = 0;
  // A stat line reads "pid (name) state parent ...". The name may itself hold spaces and
  // parentheses, so the fields are counted from the last ")": in "42 (a) b) Z 7 1" the state is
  // two characters after it and the parent id starts four after it.
  const std::string parent = std::to_string(getpid());
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string text;
    // Entries that are not processes, and processes that ended since the listing, give no line and
    // are passed over.
    if (!std::getline(stat, text)) continue;
    const size_t close = text.rfind(')');
    if (close == std::string::npos || close + 4 >= text.size()) continue;
    const char state = text[close + 2];
    const std::string rest = text.substr(close + 4);
    if (state == 'Z' && rest.substr(0, rest.find(' ')) == parent) ++zombies;
  }
  return zombies;
}

// PATH with `folder` first, for the life of the object.
struct PathFirst {
  // Read before the constructor body changes PATH, so the destructor can put the old value back.
  std::string old = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  explicit PathFirst(const std::filesystem::path& folder) {
    setenv("PATH", (folder.string() + ":" + old).c_str(), 1);
  }
  ~PathFirst() { setenv("PATH", old.c_str(), 1); }
};

TEST(HostShellTest, DocumentPathWithSpacesAndShellCharactersArrivesAsOneArgument) {
  TempDir dir;
  const std::filesystem::path log = dir.path() / "log.txt";
  // The recorder takes the name xdg-open, and PathFirst puts its folder at the front of PATH, so
  // opening a document runs this script and not the desktop's own.
  WriteRecorder(dir.path() / "xdg-open", log);
  const std::filesystem::path document = dir.path() / "my doc; rm -rf $HOME `x` 'q' \"d\".txt";
  std::ofstream(document) << "text";
  PathFirst path_first(dir.path());

  ShellStart start;
  start.file = document;
  // Arguments are not passed on for a document: the log must hold the document path as its only
  // line.
  start.arguments = {"ignored"};
  start.wait = true;
  ASSERT_TRUE(HostShell().Start(start));
  EXPECT_EQ(Lines(log), std::vector<std::string>{document.string()});

  ShellStart address;
  address.address = "https://example.com/a b?x=1&y=$(id)";
  address.wait = true;
  ASSERT_TRUE(HostShell().Start(address));
  // The log still holds the line of the first start, so only the last one belongs to the address.
  EXPECT_EQ(Lines(log).back(), address.address);
  EXPECT_EQ(ZombieChildren(), 0);
}

TEST(HostShellTest, ProgramGetsItsArgumentVectorAndUnwaitedStartsAreReaped) {
  TempDir dir;
  const std::filesystem::path log = dir.path() / "log.txt";
  const std::filesystem::path program = dir.path() / "tool with space";
  WriteRecorder(program, log);

  ShellStart start;
  start.file = program;
  // Without the C++ escapes the text is "a b" c;d $(x) \"q\": plain quotes group words and are
  // dropped, escaped quotes are kept as characters, and ";" and "$(x)" have no special meaning.
  start.arguments = SplitParameters("\"a b\" c;d $(x) \\\"q\\\"");
  EXPECT_EQ(start.arguments, (std::vector<std::string>{"a b", "c;d", "$(x)", "\"q\""}));
  start.wait = false;
  ASSERT_TRUE(HostShell().Start(start));
  // Not waited for: the log fills when the program has run, and no zombie stays.
  for (int i = 0; i < 500 && Lines(log).size() < 4; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(Lines(log), start.arguments);
  // The program can still be running, or have ended without being reaped, when its last line
  // appears, so this is polled as well.
  bool reaped = false;
  for (int i = 0; i < 500 && !reaped; ++i) {
    reaped = ZombieChildren() == 0;
    if (!reaped) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(reaped) << "the started program was left as a zombie";
}

TEST(HostShellTest, WaitReturnsOnlyAfterTheProgramEnded) {
  TempDir dir;
  const std::filesystem::path program = dir.path() / "slow";
  const std::filesystem::path done = dir.path() / "done";
  // The delay comes before the file is made, so a Start that returned early would find "done"
  // missing.
  std::ofstream(program) << "#!/bin/sh\nsleep 0.3\ntouch '" << done.string() << "'\n";
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  ShellStart start;
  start.file = program;
  start.wait = true;
  ASSERT_TRUE(HostShell().Start(start));
  EXPECT_TRUE(std::filesystem::exists(done));
  EXPECT_EQ(ZombieChildren(), 0);
}

// The desktop's default application for a MIME type, from a desktop file and mimeapps.list of a
// private data and configuration home.
TEST(HostShellTest, AssociatedProgramComesFromTheMimeDatabase) {
  TempDir home;
  const std::filesystem::path data = home.path() / "data";
  const std::filesystem::path config = home.path() / "config";
  const std::filesystem::path bin = home.path() / "bin";
  std::filesystem::create_directories(data / "applications");
  std::filesystem::create_directories(config);
  std::filesystem::create_directories(bin);
  std::ofstream(data / "applications" / "talventestviewer.desktop")
      << "[Desktop Entry]\nType=Application\nName=Viewer\nExec=talventestviewer %f\n"
         "MimeType=text/plain;\n";
  std::ofstream(config / "mimeapps.list")
      << "[Default Applications]\ntext/plain=talventestviewer.desktop\n";
  std::ofstream(bin / "talventestviewer") << "#!/bin/sh\n";
  std::filesystem::permissions(bin / "talventestviewer", std::filesystem::perms::owner_all);
  // Both variables are set only around the lookup and removed before the skip and the check, so
  // neither way out leaves them set for later tests.
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  // The desktop file names its program without a folder; having `bin` in PATH is what allows the
  // full path expected at the end.
  PathFirst path_first(bin);
  const std::string program = HostShell().AssociatedProgram(home.path() / "notes.txt");
  unsetenv("XDG_DATA_HOME");
  unsetenv("XDG_CONFIG_HOME");
  // RTLD_NOLOAD loads nothing and gives a handle only if the library is already in the process.
  // The test is therefore skipped only if the lookup found nothing and GIO is not loaded; an empty
  // answer with GIO loaded is a failure.
  if (program.empty() && dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_NOLOAD) == nullptr) {
    GTEST_SKIP() << "GIO is not installed";
  }
  EXPECT_EQ(program, (bin / "talventestviewer").string());
}

TEST(HeadlessShellTest, PrintsTheStartLineAndStartsNothing) {
  std::string lines;
  auto shell = CreateHeadlessShell([&](std::string_view line) { lines += line; });
  ShellStart start;
  start.shown_path = "tools\\\x83\x63\x81\x5B\x83\x8B.exe";  // ツール
  start.shown_parameters = "-x 1";
  // No such program is expected to exist, so success here means that the headless shell did not
  // try to run it.
  start.file = "/bin/false-not-there";
  ASSERT_TRUE(shell->Start(start));
  // Without parameters the line must end right after the path, with no space left over.
  start.shown_parameters.clear();
  ASSERT_TRUE(shell->Start(start));
  EXPECT_EQ(lines, "start: tools\\ツール.exe -x 1\nstart: tools\\ツール.exe\n");
}

}  // namespace
}  // namespace talven::test
