// kpfpack image: frames from a folder, the check that every frame is a JPEG the player decodes,
// and the written pack shown through the player's own reader.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "graphics/image/image_pack.h"
#include "graphics_image/image_fixtures.h"
#include "kpfpack.h"
#include "support/byte_builder.h"

namespace talven {
namespace {

using test::ByteBuilder;
using test::TempDir;

// What one run leaves behind: the exit status and the text of both output streams.
struct Result {
  int status;
  std::string out, err;
};

// Calls the tool's entry function in this process with string streams, so messages can be searched
// without starting a program.
Result RunKpfpack(std::vector<std::string> args) {
  std::ostringstream out, err;
  const int status = kpfpack::Run(args, out, err);
  return {status, out.str(), err.str()};
}

// A failed ASSERT leaves only this helper; the calling test goes on and would then fail on the
// missing file.
void Write(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  ASSERT_TRUE(ByteBuilder().Bytes(bytes).WriteTo(path));
}

// One flat colour, 8 pixels high. With grey set it becomes a single-channel picture, whose low
// byte serves as the alpha value.
std::vector<uint8_t> Frame(int width, uint32_t colour, bool grey = false) {
  return test::EncodeJpeg(test::MakePicture(width, 8, [=](int, int) { return colour; }), 95, grey);
}

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(KpfpackImageTest, FolderFramesInNameOrderWithAlphaStreams) {
  TempDir dir;
  const auto frames = dir.path() / "walk";
  // Written in reverse order and with different widths, so the width alone tells which frame came
  // first.
  Write(frames / "02.jpg", Frame(16, 0xFF0000FF));
  Write(frames / "01.jpg", Frame(8, 0xFFFF0000));
  Write(frames / "01.alpha.jpg", Frame(8, 0x40, true));
  Write(frames / "02.alpha.jpg", Frame(16, 0xC0, true));
  const auto out = dir.path() / "walk.kip";
  const Result r = RunKpfpack({"image", "--alpha", out.string(), frames.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  // Four files make two frames: the alpha files are paired with their colour files by name and not
  // counted themselves.
  EXPECT_NE(r.out.find("2 frames"), std::string::npos) << r.out;

  ImagePackSlot slot;
  ASSERT_TRUE(slot.Adopt(ReadBytes(out)));
  Image image;
  ASSERT_EQ(slot.ShowFrame(0, &image), 0);
  EXPECT_EQ(image.width, 8);
  EXPECT_TRUE(image.has_alpha);
  // JPEG is lossy, so even a flat colour may come back slightly off; hence the tolerance of 2.
  EXPECT_NEAR(static_cast<int>(image.pixels[0] >> 16 & 0xFF), 0xFF, 2);  // red
  EXPECT_NEAR(static_cast<int>(image.pixels[0] >> 24), 0x40, 2);
  ASSERT_EQ(slot.ShowFrame(1, &image), 0);
  EXPECT_EQ(image.width, 16);
  EXPECT_NEAR(static_cast<int>(image.pixels[0] & 0xFF), 0xFF, 2);  // blue
  EXPECT_NEAR(static_cast<int>(image.pixels[0] >> 24), 0xC0, 2);
}

TEST(KpfpackImageTest, FramesThatAreNotJpegAreRefused) {
  TempDir dir;
  Write(dir.path() / "good.jpg", Frame(8, 0xFF00FF00));
  // Half the width of good.jpg, so as an alpha stream it fails on its size although it is a valid
  // JPEG.
  Write(dir.path() / "small.jpg", Frame(4, 0x80, true));
  const std::vector<uint8_t> text = {'n', 'o', 't', ' ', 'a', ' ', 'j', 'p', 'e', 'g'};
  Write(dir.path() / "text.jpg", text);
  std::vector<uint8_t> cut = Frame(8, 0xFF00FF00);
  // Forty bytes still begin like a JPEG but cannot be decoded, so looking at the signature alone
  // would let this file through.
  cut.resize(40);
  Write(dir.path() / "cut.jpg", cut);
  Write(dir.path() / "pic.png",
        test::EncodePng(4, 4, {.colour_type = 0, .value = [](int, int) { return 3u; }}));
  Write(dir.path() / "folder" / "a.jpg", Frame(8, 0xFF000000));
  Write(dir.path() / "folder" / "b.bmp", {'B', 'M', 0, 0});
  const std::string d = dir.path().string();
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"image", d + "/o.kip", d + "/good.jpg", d + "/text.jpg"}, "text.jpg is not a JPEG"},
      {{"image", d + "/o.kip", d + "/cut.jpg"}, "cut.jpg is not a JPEG"},
      {{"image", d + "/o.kip", d + "/pic.png"}, "pic.png is not a JPEG"},
      {{"image", d + "/o.kip", d + "/folder"}, "b.bmp is not a JPEG"},
      {{"image", "--alpha", d + "/o.kip", d + "/good.jpg", d + "/text.jpg"},
       "text.jpg is not a JPEG"},
      {{"image", "--alpha", d + "/o.kip", d + "/good.jpg", d + "/small.jpg"},
       "small.jpg is not the size of its frame"},
      {{"image", "--alpha", d + "/o.kip", d + "/folder"}, "has no alpha stream a.alpha.jpg"},
      {{"image", d + "/o.kip", d + "/missing.jpg"}, "cannot read"},
  };
  // The cases share one output path, which lets the check after the loop cover them all: a refused
  // run must not leave a pack behind.
  for (const auto& c : cases) {
    const Result r = RunKpfpack(c.args);
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "o.kip"));
}

}  // namespace
}  // namespace talven
