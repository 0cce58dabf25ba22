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

// Runs operating-system commands from compiled scripts and checks their effects on the desktop
// side and in the script's variables. The game fixture points the command state at a clipboard,
// dialogs, a shell and a layer source that live in the test process, so that what a command asked
// for can be read back after the run. Start compiles, installs and loads, answers for dialogs are
// queued next, and Run then executes the script. Filtering, image naming, quality and encoding
// functions are also called directly. Real files are written in a temporary game folder and
// decoded again to check exported images.
struct RecordingShell final : Shell {
  std::vector<ShellStart> starts;
  std::string program = "/usr/bin/viewer";
  bool Start(const ShellStart& start) override {
    starts.push_back(start);
    // Reports success for every start, so the tests judge a command by what was recorded here.
    return true;
  }
  std::string AssociatedProgram(const std::filesystem::path& file) override {
    // Logged so that a test can check which file a name was resolved to; the answer is the same
    // for each file.
    asked.push_back(file);
    return program;
  }
  std::vector<std::filesystem::path> asked;
};

// A layer "pic" of 3 x 2 pixels with distinct colours and alpha.
struct OneLayer final : LayerPixelSource {
  std::vector<uint8_t> pixels;
  OneLayer() {
    // Each pixel is four bytes in the order blue, green, red, alpha. Pixel 0 is 10, 200, 60, 255
    // and pixel 5 is 210, 50, 160, 5, so no value leaves the byte range and a swapped channel or
    // pixel shows up.
    for (int i = 0; i < 6; ++i) {
      pixels.insert(pixels.end(),
                    {static_cast<uint8_t>(10 + 40 * i), static_cast<uint8_t>(200 - 30 * i),
                     static_cast<uint8_t>(60 + 20 * i), static_cast<uint8_t>(255 - 50 * i)});
    }
  }
  int FindLayer(std::string_view path, LayerPixels* layer) override {
    // The name must match exactly; another name reports failure and leaves the output alone.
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
  // Declared after dialog_lines, which the callback appends to, so the string is constructed first
  // and destroyed last.
  HeadlessDialogs dialogs{[this](std::string_view line) { dialog_lines += line; }};
  RecordingShell shell;
  OneLayer layer;
  int Start(const std::string& source) {
    // The order matters: Compile creates the machine that InstallOsCommands needs, and Load comes
    // after the commands are installed. A compile error returns early with its count, before
    // anything is installed.
    if (const int errors = Compile(source); errors != 0) return errors;
    os.game_dir = folder.path();
    os.clipboard = &clipboard;
    os.dialogs = &dialogs;
    os.shell = &shell;
    os.layers = &layer;
    InstallOsCommands(*machine, os);
    return Load();
  }
  // Twenty passes are the upper limit; a script that reaches its quit ends the loop sooner.
  void Run() { CompiledGame::Run(20); }
  std::filesystem::path At(const std::string& name) const { return folder.path() / name; }
  void Write(const std::string& name, std::string_view bytes) {
    std::filesystem::create_directories(At(name).parent_path());
    std::ofstream(At(name), std::ios::binary).write(bytes.data(), bytes.size());
  }
};

// --- Clipboard ---------------------------------------------------------------------------------

TEST(ClipboardTest, ReadFilterDropsControlsKeepsDoubleByteCharactersAndTakes1024Bytes) {
  // The limit counts bytes read, not bytes kept. A line is 10 bytes of which 7 survive, so 1024
  // input bytes are 102 lines and 4 bytes more, giving 102 * 7 + 4 = 718 output bytes.
  std::string long_text;
  for (int i = 0; i < 200; ++i) long_text += "abcd\tefg\r\n";  // 2000 bytes
  std::string long_expected;
  for (int i = 0; i < 102; ++i) long_expected += "abcdefg";  // 102 whole lines in 1020 bytes
  long_expected += "abcd";                                   // then 4 bytes of the next
  const std::string kAi = "\x88\xA4";                        // a double-byte character
  // The two rows around the limit differ by one byte. After 1023 letters a double-byte character
  // would end at 1025 and is dropped whole; after 1022 letters it ends exactly at 1024 and stays,
  // while the y behind it is cut.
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
  // The globals are numbered from 1000 in the order they are declared, so t is 1000, u is 1001 and
  // step is 1002. The first read runs while the clipboard is still empty.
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
  // Stored as Shift-JIS, and without the tab: writing keeps it, as the check above shows, but
  // reading filters control characters out.
  EXPECT_EQ(g.T(1001),
            "\x93\xFA\x96\x7B\x8C\xEA"
            "tab");
  // Reaching step 2 shows that the failed read did not stop the script.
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
  // The stored number is the button's position in its set, counted from 1: cancel is 2 in
  // ok_cancel but 3 in yes_no_cancel. With no queued answer the default button is taken, and a
  // default of 3 on a two-button set falls back to the first. When two sets are named,
  // yes_no_cancel wins over ok_cancel. An answer whose button is not in the set, such as cancel
  // for yes_no, ends as the first button in these rows.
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
    // The variable starts at -1, which is no button's number, so a box that stored nothing would
    // be noticed.
    ASSERT_EQ(g.Start(std::string("global int b = -1\nlabel SYSTEM_START\n") +
                      "message_box caption=\"Cap\", text=\"Text\", button_out=b" + c.arguments +
                      "\nquit\n"),
              0)
        << g.diagnostics;
    // Queued before Run, because the boxes are answered while the script is running.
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
  // Replaced after Start, since Start itself points os.dialogs at the headless dialogs.
  g.os.dialogs = &no_boxes;
  g.Run();
  // Both boxes name b as their button variable, so -1 shows that neither of them stored a number.
  EXPECT_EQ(g.I(1000), -1);
  EXPECT_EQ(g.T(1001), "-");
}

TEST(InputBoxTest, TypedTextInitialTextAndTheShiftJisByteLimit) {
  struct Case {
    const char* arguments;
    // Tells an unanswered box from one that was answered with an empty text.
    bool answer;
    std::string typed;   // UTF-8
    std::string stored;  // Shift-JIS
    const char* line;
  };
  // An unanswered box accepts its initial text. Typed text arrives as UTF-8 and is stored as
  // Shift-JIS, where each of the two characters takes two bytes; the dialog line shows the text
  // after it was cut to the limit.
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

// --- File operations ---------------------------------------------------------------------------

TEST(FileOperationTest, FoldersCopyAndStartInOrder) {
  OsGame g;
  // The names on disk and in the script differ in case on purpose, so each operation has to find
  // its file regardless of case.
  g.Write("Data/Source.TXT", "new bytes");
  g.Write("Data/copy.txt", "old");
  g.Write("tools/My Tool.sh", "#!/bin/sh\n");
  ASSERT_EQ(g.Start(R"(label SYSTEM_START
file_op folder="Out/Deep/Er", make_folder
file_op file="data/source.txt", file2="DATA/copy.txt", copy
file_op file="data/source.txt", file2="out/deep/er/x.txt", copy
file_op file="tools/my tool.sh", run_params="\"a b\" c;rm", run
file_op file="https://example.com/A?b=C", run_wait
file_op file="missing.exe", run
quit
)"),
            0)
      << g.diagnostics;
  g.Run();
  EXPECT_TRUE(g.dialog_codes.empty()) << g.reports.last_message();
  EXPECT_TRUE(std::filesystem::is_directory(g.At("out/deep/er")));
  std::ifstream copy(g.At("Data/copy.txt"));
  // The copy replaced the old content under the name already on disk, although the script wrote
  // the folder as DATA.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), {}), "new bytes");
  EXPECT_TRUE(std::filesystem::exists(g.At("out/deep/er/x.txt")));
  ASSERT_EQ(g.shell.starts.size(), 2u) << "a missing file starts nothing";
  const ShellStart& program = g.shell.starts[0];
  EXPECT_EQ(program.file, g.At("tools/My Tool.sh"));
  // Quotes group words and are removed, so "a b" is one argument. The semicolon has no special
  // meaning and stays inside the second argument.
  EXPECT_EQ(program.arguments, (std::vector<std::string>{"a b", "c;rm"}));
  EXPECT_FALSE(program.wait);
  // The path to show keeps the script's spelling, while the file to start has the spelling found
  // on disk.
  EXPECT_EQ(program.shown_path, "tools/my tool.sh");
  const ShellStart& address = g.shell.starts[1];
  EXPECT_EQ(address.address, "https://example.com/A?b=C") << "a web address keeps its case";
  EXPECT_TRUE(address.wait);
}

TEST(FileOperationTest, DeleteSaveDataRules) {
  struct Case {
    const char* arguments;
    std::vector<std::string> files;
    std::vector<std::string> gone;
    std::vector<std::string> kept;
  };
  // A name without the save extension gets .sd added, so data01 removes data01.sd and leaves
  // data01 itself. The extension is recognised in any of the tried spellings: Data01.Sd gets no
  // second .sd, and data01.sd.sd survives. A .txt file is left alone. The folder goes after the
  // file and only when it is then empty: save stays while b.sd is in it and disappears when
  // data01.sd was its last file.
  const Case cases[] = {
      {"file=\"save\\\\data01\"",
       {"save/data01.sd", "save/data01"},
       {"save/data01.sd"},
       {"save/data01"}},
      {"file=\"save\\\\data01.SD\"",
       {"save/data01.SD", "save/data01"},
       {"save/data01.SD"},
       {"save/data01"}},
      {"file=\"save\\\\Data01.Sd\"", {"save/data01.sd.sd"}, {}, {"save/data01.sd.sd"}},
      {"file=\"save/data01\", folder=\"save\"",
       {"save/data01.sd", "save/b.sd"},
       {"save/data01.sd"},
       {"save", "save/b.sd"}},
      {"file=\"save/data01\", folder=\"save\"", {"save/data01.sd"}, {"save/data01.sd", "save"}, {}},
      {"folder=\"empty\"", {"save/data01.sd"}, {"empty"}, {"save/data01.sd"}},
      {"file=\"save\\\\data01.txt\"", {"save/data01.txt"}, {}, {"save/data01.txt"}},
  };
  for (const Case& c : cases) {
    OsGame g;
    for (const std::string& name : c.files) g.Write(name, "x");
    // Created for each row, so the row that removes a folder without naming a file has one to
    // remove.
    std::filesystem::create_directories(g.At("empty"));
    ASSERT_EQ(g.Start(std::string("label SYSTEM_START\nfile_op delete_save, ") + c.arguments +
                      "\nquit\n"),
              0)
        << g.diagnostics;
    g.Run();
    for (const std::string& name : c.gone) {
      EXPECT_FALSE(std::filesystem::exists(g.At(name))) << c.arguments << ": " << name;
    }
    for (const std::string& name : c.kept) {
      EXPECT_TRUE(std::filesystem::exists(g.At(name))) << c.arguments << ": " << name;
    }
  }
}

TEST(FileOperationTest, PathsThatClimbOutAreRefusedWithAReport) {
  OsGame g;
  TempDir outside;
  // Both temporary folders lie side by side in the system temp folder, so going up one level and
  // into this name really reaches the other one. The doubled backslashes become a single one in
  // the script's string.
  const std::string escape = "..\\\\" + outside.path().filename().string();
  // The file has the extension that delete_save adds, so both the delete and the run command would
  // find it if the path were accepted.
  std::ofstream(outside.path() / "victim.sd") << "keep";
  g.Write("a.txt", "a");
  ASSERT_EQ(g.Start("label SYSTEM_START\n"
                    "file_op folder=\"" +
                    escape +
                    "\\\\made\", make_folder\n"
                    "file_op file=\"a.txt\", file2=\"" +
                    escape +
                    "\\\\copied.txt\", copy\n"
                    "file_op file=\"" +
                    escape +
                    "\\\\victim\", delete_save\n"
                    "file_op file=\"" +
                    escape +
                    "\\\\victim.sd\", run\n"
                    "quit\n"),
            0)
      << g.diagnostics;
  g.Run();
  EXPECT_FALSE(std::filesystem::exists(outside.path() / "made"));
  EXPECT_FALSE(std::filesystem::exists(outside.path() / "copied.txt"));
  EXPECT_TRUE(std::filesystem::exists(outside.path() / "victim.sd"));
  EXPECT_TRUE(g.shell.starts.empty());
  // One message box for each of the four refused commands.
  ASSERT_EQ(g.message_boxes.size(), 4u);
  EXPECT_NE(g.message_boxes[0].find("outside the game folder"), std::string::npos);
  std::string shown = outside.path().filename().string();
  // The message shows the path in lower case, while the random part of the folder name may hold
  // capitals. The cast to unsigned char is needed because tolower is undefined for negative
  // values.
  for (char& ch : shown) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  EXPECT_NE(g.message_boxes[0].find(shown), std::string::npos) << g.message_boxes[0];
}

TEST(FileOperationTest, PreloadGroupsDropTheOldestAndMoveARepeatedFileWithoutReading) {
  OsGame g;
  // Files 0 to 512 are one more than a group holds, and each contains its own number so that
  // cached bytes can be traced to their file.
  for (int i = 0; i < 513; ++i) g.Write("img/" + std::to_string(i) + ".png", std::to_string(i));
  ASSERT_EQ(g.Start(R"(label SYSTEM_START
file_op file="img/1", preload_image=2
file_op file="IMG/512", preload_image=2
file_op file="img/none", preload_image=2
file_op file="img/3", preload_image=5
quit
)"),
            0)
      << g.diagnostics;
  // Group 1 (preload_image=2) full with img/0 to img/511, oldest first.
  for (int i = 0; i < 512; ++i) {
    // Fills the group through the loader directly, which counts groups from 0 where the script
    // counts from 1.
    ASSERT_EQ(g.loader.Preload(1, "img/" + std::to_string(i), MediaKind::kImage), 0);
  }
  // img/1 is gone from the disk: the repeated preload must not read it.
  std::filesystem::remove(g.At("img/1.png"));
  g.Run();
  EXPECT_TRUE(g.dialog_codes.empty()) << g.reports.last_message();
  // Held while the cache is inspected through the reference below.
  auto lock = g.loader.LockCache();
  const PreloadCache& cache = g.loader.preload_cache();
  ASSERT_EQ(cache.count(1), 512);
  EXPECT_EQ(cache.count(0) + cache.count(2) + cache.count(3), 0) << "group 5 does not exist";
  // The script first moves 1 to the end, giving 0, 2 to 511, 1. Adding 512 then drops 0, which
  // leaves 2 at index 0, 1 at index 510 and 512 at index 511. The name that does not exist drops
  // nothing.
  EXPECT_EQ(cache.at(1, 0)->name, "img\\2.png") << "img/0 was the oldest and was dropped";
  EXPECT_EQ(cache.at(1, 510)->name, "img\\1.png") << "the repeated file moved to the end";
  EXPECT_EQ(std::string(cache.at(1, 510)->bytes.begin(), cache.at(1, 510)->bytes.end()), "1");
  EXPECT_EQ(cache.at(1, 511)->name, "img\\512.png");
}

// --- Layer images ------------------------------------------------------------------------------

TEST(LayerImageTest, NamesGetTheFormatsExtension) {
  // An extension is kept only when it is the format's own. Others stay as part of the name, so
  // shot.png saved as JPEG becomes shot.png.jpg, and .jpeg does not count as .jpg. A bare png has
  // no dot and is an ordinary name.
  const struct {
    const char* path;
    ImageFileFormat format;
    const char* name;
  } cases[] = {
      {"shot", ImageFileFormat::kBmp, "shot.bmp"},
      {"shot.bmp", ImageFileFormat::kBmp, "shot.bmp"},
      {"shot.png", ImageFileFormat::kJpeg, "shot.png.jpg"},
      {"shot.jpeg", ImageFileFormat::kJpeg, "shot.jpeg.jpg"},
      {"dir\\shot.png", ImageFileFormat::kPng, "dir\\shot.png"},
      {"png", ImageFileFormat::kPng, "png.png"},
  };
  for (const auto& c : cases) EXPECT_EQ(ImageFileName(c.path, c.format), c.name) << c.path;
  // The flag says whether a quality was given. Without one PNG uses 5 and JPEG 90; a given value
  // is limited to the format's range, so 12 becomes 9 for PNG and 0 becomes 1 for JPEG.
  EXPECT_EQ(ImageQuality(ImageFileFormat::kPng, false, 0), 5);
  EXPECT_EQ(ImageQuality(ImageFileFormat::kPng, true, 12), 9);
  EXPECT_EQ(ImageQuality(ImageFileFormat::kJpeg, false, 0), 90);
  EXPECT_EQ(ImageQuality(ImageFileFormat::kJpeg, true, 0), 1);
}

std::vector<uint8_t> ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty vector, so callers check the size or the decoded
  // result.
  return {std::istreambuf_iterator<char>(in), {}};
}

// RGBA rows of a PNG file through libpng's simplified reader.
std::vector<uint8_t> DecodePng(const std::filesystem::path& path, int* width, int* height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  // Set between the two read calls: the first fills in the file's own format, and the second
  // converts to the one requested here. A failure returns an empty vector and leaves width and
  // height untouched.
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> out(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) return {};
  *width = static_cast<int>(image.width);
  *height = static_cast<int>(image.height);
  return out;
}

// RGB rows of a JPEG file through libjpeg.
std::vector<uint8_t> DecodeJpeg(const std::vector<uint8_t>& bytes, int* width, int* height) {
  jpeg_decompress_struct info{};
  jpeg_error_mgr error{};
  info.err = jpeg_std_error(&error);
  jpeg_create_decompress(&info);
  // libjpeg reads from this buffer without copying it, so the bytes must stay alive until decoding
  // ends.
  jpeg_mem_src(&info, bytes.data(), bytes.size());
  jpeg_read_header(&info, TRUE);
  // Must follow the header read, which sets a default, and precede the start of decompression,
  // which fixes the output size and layout.
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  *width = static_cast<int>(info.output_width);
  *height = static_cast<int>(info.output_height);
  std::vector<uint8_t> out(static_cast<size_t>(*width) * *height * 3);
  while (info.output_scanline < info.output_height) {
    // output_scanline advances with each row read, so it serves both as the loop counter and as
    // the row's position in the buffer.
    JSAMPROW row = out.data() + static_cast<size_t>(info.output_scanline) * *width * 3;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return out;
}

TEST(LayerImageTest, BmpPngAndJpegReadBackWithTheSystemsDecoders) {
  OsGame g;
  std::filesystem::create_directories(g.At("shots"));
  ASSERT_EQ(g.Start(R"(label SYSTEM_START
file_op file="shots/A", save_layer="pic", as_bmp=1
file_op file="shots/b", save_layer="pic"
file_op file="shots/c", save_layer="pic", as_jpeg=1, quality=100
file_op file="missing/d", save_layer="pic"
quit
)"),
            0)
      << g.diagnostics;
  g.Run();
  const std::vector<uint8_t>& px = g.layer.pixels;  // B, G, R, A

  // BMP: 24-bit bottom-up, rows padded to 4 bytes, alpha dropped.
  const std::vector<uint8_t> bmp = ReadAll(g.At("shots/a.bmp"));
  // 54 bytes of headers, then two rows of 3 * 3 = 9 bytes, each padded to 12, for 78 bytes in all.
  ASSERT_EQ(bmp.size(), 54u + 2 * 12);
  EXPECT_EQ(bmp[0], 'B');
  // Bytes 28 and 29 of the headers hold the bits per pixel.
  EXPECT_EQ(bmp[28], 24);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      // The bottom row comes first in the file, so layer row y is file row 1 - y. Pixel 1,0 lies
      // at 54 + 12 + 3 = 69 in the file and at byte 4 in the layer.
      const uint8_t* file = bmp.data() + 54 + (1 - y) * 12 + x * 3;
      const uint8_t* layer = px.data() + (y * 3 + x) * 4;
      EXPECT_EQ(std::vector<uint8_t>(file, file + 3), std::vector<uint8_t>(layer, layer + 3))
          << "BMP pixel " << x << "," << y;
    }
  }

  int w = 0, h = 0;
  const std::vector<uint8_t> png = DecodePng(g.At("shots/b.png"), &w, &h);
  ASSERT_EQ(w, 3);
  ASSERT_EQ(h, 2);
  for (int i = 0; i < 6; ++i) {
    // The decoder gives red first and the layer has blue first, so channels 0 and 2 are crossed
    // while green and alpha keep their places.
    EXPECT_EQ(png[i * 4 + 0], px[i * 4 + 2]) << "PNG pixel " << i;
    EXPECT_EQ(png[i * 4 + 1], px[i * 4 + 1]) << "PNG pixel " << i;
    EXPECT_EQ(png[i * 4 + 2], px[i * 4 + 0]) << "PNG pixel " << i;
    EXPECT_EQ(png[i * 4 + 3], px[i * 4 + 3]) << "PNG pixel " << i;
  }

  const std::vector<uint8_t> jpeg = DecodeJpeg(ReadAll(g.At("shots/c.jpg")), &w, &h);
  ASSERT_EQ(w, 3);
  ASSERT_EQ(h, 2);
  (void)jpeg;  // compared in the flat-colour test below: 4:2:0 blends these six colours

  // A folder that does not exist: the message box, nothing written.
  ASSERT_EQ(g.message_boxes.size(), 1u);
  EXPECT_EQ(g.message_boxes[0], "File Create Error.");
}

TEST(LayerImageTest, JpegOfAFlatLayerIsWithinTwoLevels) {
  LayerPixels layer;
  std::vector<uint8_t> pixels;
  // A single colour leaves nothing for chroma subsampling to blend, so the tolerance of 2 covers
  // colour conversion and quantisation. The bytes are blue, green, red, which is why red is
  // expected to be 200 below.
  for (int i = 0; i < 16 * 16; ++i) pixels.insert(pixels.end(), {40, 120, 200, 255});
  layer.width_px = 16;
  layer.height_px = 16;
  layer.pixels = pixels;
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(EncodeLayerImage(layer, ImageFileFormat::kJpeg, 90, &bytes));
  int w = 0, h = 0;
  const std::vector<uint8_t> rgb = DecodeJpeg(bytes, &w, &h);
  ASSERT_EQ(w * h, 256);
  for (int i = 0; i < 256; ++i) {
    EXPECT_NEAR(rgb[i * 3 + 0], 200, 2) << i;
    EXPECT_NEAR(rgb[i * 3 + 1], 120, 2) << i;
    EXPECT_NEAR(rgb[i * 3 + 2], 40, 2) << i;
  }
}

// --- File queries ------------------------------------------------------------------------------

TEST(FileQueryTest, KindsQuestionsAndAnswers) {
  OsGame g;
  // Two images share the name bg/a, so the program query also shows which extension is tried
  // first.
  g.Write("bg/a.png", "png bytes");
  g.Write("bg/a.gif", "gif");
  g.Write("se/s.wav", "wave");
  g.Write("doc/readme.txt", "12345");
  ASSERT_EQ(g.Start(R"(global int r[12] = -1
global text p = "-"
global text none = "-"
label SYSTEM_START
file_query image="bg/a", exists, out=r[0]
file_query image="bg/b", exists, out=r[1]
file_query sound="SE/s", exists, out=r[2]
file_query folder="BG", exists, out=r[3]
file_query folder="bg/a.png", exists, out=r[4]
file_query file="doc/README.txt", size, out=r[5]
file_query file="doc/none.txt", size, out=r[6]
file_query folder="doc", size, out=r[7]
file_query image="bg/a", size, out=r[8]
file_query folder="doc", file="doc/readme.txt", exists, out=r[9]
file_query image="bg/a", program, out=p
file_query folder="doc", program, out=none
file_query image="bg/a", program, out=r[10]
quit
)"),
            0)
      << g.diagnostics;
  g.Run();
  EXPECT_TRUE(g.dialog_codes.empty()) << g.reports.last_message();
  // The array starts at -1, so a 0 here was really stored. r[4] is 0 because a file is not a
  // folder, and r[5] is the length of "12345". Size answers 0 for a missing file, for a folder and
  // for an image, even though bg/a.png has bytes. r[10] is 0 because a program path was asked for
  // into a number.
  const int64_t expected[11] = {1, 0, 1, 1, 0, 5, 0, 0, 0, 1, 0};
  for (int k = 0; k < 11; ++k) EXPECT_EQ(g.I(1000, k), expected[k]) << "r[" << k << "]";
  EXPECT_EQ(g.T(1001), "/usr/bin/viewer");
  ASSERT_FALSE(g.shell.asked.empty());
  EXPECT_EQ(g.shell.asked[0], g.At("bg/a.png")) << "bg/a.png is found before bg/a.gif";
  // The variable started as "-", so the empty text was written by the query.
  EXPECT_EQ(g.T(1002), "") << "a folder has no program";
}

}  // namespace
}  // namespace talven::test
