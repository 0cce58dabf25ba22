// The operating-system commands through scripts: clipboard, message and input boxes, file
// operations and file queries, with the headless dialogs, an in-process clipboard and a shell
// that records what it was asked to start.
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>

#include <cstdio>
#include <fstream>

#include "platform/clipboard.h"
#include "platform/headless/headless_dialogs.h"
#include "platform/shell.h"
#include "support/compiled_game.h"
#include "system/layer_image_export.h"
#include "system/os_commands.h"

namespace talven::test {
namespace {

struct RecordingShell final : Shell {
  std::vector<ShellStart> starts;
  std::string program = "/usr/bin/viewer";
  bool Start(const ShellStart& start) override {
    starts.push_back(start);
    return true;
  }
  std::string AssociatedProgram(const std::filesystem::path& file) override {
    asked.push_back(file);
    return program;
  }
  std::vector<std::filesystem::path> asked;
};

// A layer "pic" of 3 x 2 pixels with distinct colours and alpha.
struct OneLayer final : LayerPixelSource {
  std::vector<uint8_t> pixels;
  OneLayer() {
    for (int i = 0; i < 6; ++i) {
      pixels.insert(pixels.end(),
                    {static_cast<uint8_t>(10 + 40 * i), static_cast<uint8_t>(200 - 30 * i),
                     static_cast<uint8_t>(60 + 20 * i), static_cast<uint8_t>(255 - 50 * i)});
    }
  }
  int FindLayer(std::string_view path, LayerPixels* layer) override {
    if (path != "pic") return -1;
    layer->width_px = 3;
    layer->height_px = 2;
    layer->pixels = pixels;
    return 0;
  }
};

struct OsGame : CompiledGame {
  OsCommandState os;
  InProcessClipboard clipboard;
  std::string dialog_lines;
  HeadlessDialogs dialogs{[this](std::string_view line) { dialog_lines += line; }};
  RecordingShell shell;
  OneLayer layer;
  int Start(const std::string& source) {
    if (const int errors = Compile(source); errors != 0) return errors;
    os.game_dir = folder.path();
    os.clipboard = &clipboard;
    os.dialogs = &dialogs;
    os.shell = &shell;
    os.layers = &layer;
    InstallOsCommands(*machine, os);
    return Load();
  }
  void Run() { CompiledGame::Run(20); }
  std::filesystem::path At(const std::string& name) const { return folder.path() / name; }
  void Write(const std::string& name, std::string_view bytes) {
    std::filesystem::create_directories(At(name).parent_path());
    std::ofstream(At(name), std::ios::binary).write(bytes.data(), bytes.size());
  }
};

// --- Clipboard ---------------------------------------------------------------------------------

TEST(ClipboardTest, ReadFilterDropsControlsKeepsDoubleByteCharactersAndTakes1024Bytes) {
  std::string long_text;
  for (int i = 0; i < 200; ++i) long_text += "abcd\tefg\r\n";  // 2000 bytes
  std::string long_expected;
  for (int i = 0; i < 102; ++i) long_expected += "abcdefg";  // 102 whole lines in 1020 bytes
  long_expected += "abcd";                                   // then 4 bytes of the next
  const std::string kAi = "\x88\xA4";                        // a double-byte character
  const struct {
    std::string in, out;
  } cases[] = {
      {"a\tb\r\nc", "abc"},
      {long_text, long_expected},
      {kAi + "\x01" + kAi, kAi + kAi},
      {std::string(1023, 'x') + kAi, std::string(1023, 'x')},  // the character straddles 1024
      {std::string(1022, 'x') + kAi + "y", std::string(1022, 'x') + kAi},
      {"\x81\x09", "\x81\x09"},  // a trail byte below 32 belongs to its character
  };
  for (const auto& c : cases) EXPECT_EQ(FilterClipboardText(c.in), c.out) << c.in.size();
}

TEST(ClipboardTest, WriteAndReadRoundTripThroughUtf8AndEmptyClipboardFails) {
  OsGame g;
  ASSERT_EQ(g.Start(R"(global text t = "unchanged"
global text u = "-"
global int step = 0
label SYSTEM_START
clipboard_read text_mode, out=t
step = 1
clipboard_write text_mode, text="日本語\ttab"
clipboard_read text_mode, out=u
step = 2
quit
)"),
            0)
      << g.diagnostics;
  g.Run();
  EXPECT_EQ(g.T(1000), "unchanged") << "an empty clipboard leaves the variable";
  EXPECT_EQ(*g.clipboard.GetUtf8(), "日本語\ttab") << "the desktop sees UTF-8";
  EXPECT_EQ(g.T(1001),
            "\x93\xFA\x96\x7B\x8C\xEA"
            "tab");
  EXPECT_EQ(g.I(1002), 2);
}

// --- Message and input boxes ------------------------------------------------------------------

TEST(MessageBoxTest, ButtonSetsDefaultsAndAnswers) {
  struct Case {
    const char* arguments;
    std::vector<DialogAnswer> answers;
    int64_t stored;
    const char* line;
  };
  const Case cases[] = {
      {"", {}, 1, "message: Cap: Text\n"},
      {", ok_cancel", {DialogAnswer::kCancel}, 2, "question: Cap: Text -> cancel\n"},
      {", ok_cancel, default_button=2", {}, 2, "question: Cap: Text -> cancel\n"},
      {", yes_no", {DialogAnswer::kNo}, 2, "question: Cap: Text -> no\n"},
      {", yes_no, default_button=3", {}, 1, "question: Cap: Text -> yes\n"},
      {", ok_cancel, yes_no_cancel", {DialogAnswer::kCancel}, 3, "question: Cap: Text -> cancel\n"},
      {", yes_no_cancel, default_button=3, icon=2", {}, 3, "question: Cap: Text -> cancel\n"},
      {", yes_no_cancel", {DialogAnswer::kOk}, 1, "question: Cap: Text -> yes\n"},
      {", yes_no", {DialogAnswer::kCancel}, 1, "question: Cap: Text -> yes\n"},
  };
  for (const Case& c : cases) {
    OsGame g;
    ASSERT_EQ(g.Start(std::string("global int b = -1\nlabel SYSTEM_START\n") +
                      "message_box caption=\"Cap\", text=\"Text\", button_out=b" + c.arguments +
                      "\nquit\n"),
              0)
        << g.diagnostics;
    for (DialogAnswer a : c.answers) g.dialogs.QueueAnswer(a);
    g.Run();
    EXPECT_EQ(g.I(1000), c.stored) << c.arguments;
    EXPECT_EQ(g.dialog_lines, c.line) << c.arguments;
  }
}

// A backend without boxes: the base class answers neither kind.
struct NoBoxes final : Dialogs {
  void ShowError(const ErrorDialogContent&) override {}
  void MessageBox(std::string_view, std::string_view) override {}
  bool AskYesNo(std::string_view, std::string_view) override { return true; }
};

TEST(MessageBoxTest, BoxThatCannotBeShownIsNoAnswer) {
  OsGame g;
  NoBoxes no_boxes;
  ASSERT_EQ(g.Start(R"(global int b = -1
global text t = "-"
label SYSTEM_START
message_box caption="C", text="T", yes_no, button_out=b
message_box caption="C", text="T", input, input_out=t, button_out=b
quit
)"),
            0)
      << g.diagnostics;
  g.os.dialogs = &no_boxes;
  g.Run();
  EXPECT_EQ(g.I(1000), -1);
  EXPECT_EQ(g.T(1001), "-");
}

TEST(InputBoxTest, TypedTextInitialTextAndTheShiftJisByteLimit) {
  struct Case {
    const char* arguments;
    bool answer;
    std::string typed;   // UTF-8
    std::string stored;  // Shift-JIS
    const char* line;
  };
  const Case cases[] = {
      {"initial=\"name\"", false, "", "name", "input: Cap: Your name -> name\n"},
      {"initial=\"name\"", true, "太郎", "\x91\xBE\x98\x59", "input: Cap: Your name -> 太郎\n"},
      // Three bytes hold one double-byte character and no half of the second.
      {"max_length=3", true, "太郎", "\x91\xBE", "input: Cap: Your name -> 太\n"},
      {"max_length=3", true, "abcd", "abc", "input: Cap: Your name -> abc\n"},
  };
  for (const Case& c : cases) {
    OsGame g;
    ASSERT_EQ(
        g.Start(std::string("global text t = \"-\"\nglobal int b = -1\nlabel SYSTEM_START\n") +
                "message_box caption=\"Cap\", text=\"Your name\", input, input_out=t, "
                "button_out=b, " +
                c.arguments + "\nquit\n"),
        0)
        << g.diagnostics;
    if (c.answer) g.dialogs.QueueAnswer(DialogAnswer::kOk, c.typed);
    g.Run();
    EXPECT_EQ(g.T(1000), c.stored) << c.arguments << " " << c.typed;
    EXPECT_EQ(g.I(1001), 1);
    EXPECT_EQ(g.dialog_lines, c.line);
  }
}

}  // namespace
}  // namespace talven::test
