// The road from a name to pixels: name completion in the game's extension order, type codes from
// extensions and pack directories, missing files, and the reports of every failure.
#include <gtest/gtest.h>
#include <png.h>

#include "base/byte_reader.h"
#include "graphics/image/image.h"
#include "graphics_image/image_expect.h"
#include "graphics_image/image_fixtures.h"
#include "storage/resource_loader.h"
#include "storage_fixture.h"
#include "support/byte_builder.h"

namespace talven::test {
namespace {

// Each file is a 1-pixel picture of its own colour, so the picture shows which file loaded.
std::vector<uint8_t> OnePixel(uint8_t type, uint32_t rgb) {
  switch (type) {
    case kFileBmp:
      return EncodeBmp(
          {.width = 1, .height = 1, .bits = 24, .value = [=](int, int) { return rgb; }});
    case kFilePng:
      return EncodePng(1, 1,
                       {.colour_type = PNG_COLOR_TYPE_RGB, .value = [=](int, int) { return rgb; }});
    case kFileGif:
      return EncodeGif(
          {.width = 1,
           .height = 1,
           .global_table = {rgb, 0},
           .frames = {{.width = 1, .height = 1, .min_code_bits = 2, .index = [](int, int) {
                         return uint8_t{0};
                       }}}});
    default:
      return EncodeJpeg(MakePicture(8, 8, [=](int, int) { return rgb; }), 100);
  }
}

std::string Text(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

class ImageLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    loader_.SetCurrentFolder(dir_.path());
    loader_.SetPackSource(&packs_);
  }
  void Loose(const std::string& name, const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(ByteBuilder().Bytes(bytes).WriteTo(dir_.path() / name));
  }
  // Loads and returns the top-left pixel (0 when the load failed).
  uint32_t Load(std::string_view name) {
    image_ = Image{};
    if (LoadImage(loader_, reporter_, "layer", name, &image_) != 0) return 0;
    return image_.pixels.empty() ? 0 : image_.pixels[0];
  }

  TempDir dir_;
  FakePacks packs_;
  RecordingReporter reporter_;
  ResourceLoader loader_{&reporter_};
  Image image_;
};

// A JPEG cut short loads with what could be read (the rest is grey) and is named to the
// reporter's warning, which a development start shows; an intact one says nothing.
TEST_F(ImageLoadTest, ADamagedJpegLoadsWithAWarning) {
  const std::vector<uint8_t> whole = EncodeJpeg(TestCard(256, 256), 90);
  Loose("whole.jpg", whole);
  Loose("cut.jpg", std::vector<uint8_t>(whole.begin(), whole.begin() + whole.size() / 2));
  EXPECT_NE(Load("whole.jpg"), 0u);
  EXPECT_TRUE(reporter_.warnings.empty());
  EXPECT_NE(Load("cut.jpg"), 0u);
  EXPECT_EQ(image_.height, 256);
  EXPECT_TRUE(reporter_.reports.empty());
  ASSERT_EQ(reporter_.warnings.size(), 1u);
  EXPECT_EQ(reporter_.warnings[0],
            "[cut.jpg] is damaged or cut short: the part that could not be read is filled in");
}

TEST_F(ImageLoadTest, MissingOrEmptyNameGivesOneTransparentPixel) {
  for (const char* name : {"", "nothing/here", "absent.png"}) {
    image_.pixels.assign(4, 1);
    EXPECT_EQ(LoadImage(loader_, reporter_, "layer", name, &image_), 0) << name;
    EXPECT_TRUE(PixelsMatch(image_, 1, 1, [](int, int) { return kTransparentPixel; })) << name;
    EXPECT_FALSE(image_.has_alpha);
  }
  EXPECT_TRUE(reporter_.reports.empty());
}

TEST_F(ImageLoadTest, NameWithoutExtensionFollowsTheGameOrder) {
  Loose("bg/a.bmp", OnePixel(kFileBmp, 0x0000FF));
  Loose("bg/a.gif", OnePixel(kFileGif, 0x00FF00));
  Loose("bg/a.jpg", OnePixel(kFileJpeg, 0xFFFFFF));
  Loose("bg/b.jpg", OnePixel(kFileJpeg, 0xFFFFFF));
  Loose("bg/b.png", OnePixel(kFilePng, 0x123456));
  Loose("bg/c.bmp", OnePixel(kFileBmp, 0x0000FF));
  Loose("bg/c.gif", OnePixel(kFileGif, 0x00FF00));
  const uint8_t order[] = {1, 3, 0, 0};  // .png, then .jpg; never .bmp or .gif
  loader_.SetImageOrder(order);
  EXPECT_EQ(Load("BG/A"), 0xFFFFFFFFu);  // no .png: the .jpg
  EXPECT_EQ(Load("bg/./x/../B"), 0xFF123456u);
  EXPECT_EQ(Load("bg/c"), kTransparentPixel);  // .bmp and .gif exist but are not tried
  const uint8_t gif_first[] = {4, 2};
  loader_.SetImageOrder(gif_first);
  EXPECT_EQ(Load("bg/c"), 0xFF00FF00u);
  EXPECT_TRUE(reporter_.reports.empty());
}

TEST_F(ImageLoadTest, ExplicitExtensionIsTheOnlyTry) {
  Loose("pic.bmp", OnePixel(kFileBmp, 0xABCDEF));
  Loose("pic.png.png", OnePixel(kFilePng, 0x111111));
  EXPECT_EQ(Load("PIC.BMP"), 0xFFABCDEFu);
  EXPECT_EQ(Load("pic.png"), kTransparentPixel);  // "pic.png.png" is not tried
}

TEST_F(ImageLoadTest, PackDirectoryCodeChoosesTheDecoder) {
  // The pack says BMP whatever the name says.
  packs_.Add("cg\\x.png", Text(OnePixel(kFileBmp, 0x445566)), kFileBmp);
  packs_.Add("cg\\y.png", Text(OnePixel(kFilePng, 0x778899)), kFilePng);
  EXPECT_EQ(Load("cg/x.png"), 0xFF445566u);
  EXPECT_EQ(Load("cg/y"), 0xFF778899u);
  EXPECT_TRUE(reporter_.reports.empty());
}

TEST_F(ImageLoadTest, TransparentPixelsAreNormalisedAfterEveryDecoder) {
  Loose("t.bmp", EncodeBmp({.width = 2, .height = 1, .bits = 32, .value = [](int x, int) {
                              return x == 0 ? 0x00FF0000u : 0x80FF0000u;
                            }}));
  EXPECT_EQ(Load("t.bmp"), kTransparentPixel);
  EXPECT_EQ(image_.pixels[1], 0x80FF0000u);
  EXPECT_TRUE(image_.has_alpha);
}

struct FailureCase {
  const char* name;
  uint8_t pack_type;
  std::vector<uint8_t> bytes;
  int code;
  std::vector<std::string> texts;  // the report's text arguments
};

class ImageLoadFailureTest : public ImageLoadTest,
                             public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ImageLoadFailureTest, ReportsLocatedAndFatal) {
  const FailureCase& c = GetParam();
  packs_.Add("bad\\file.png", Text(c.bytes), c.pack_type);
  EXPECT_EQ(LoadImage(loader_, reporter_, "layer", "Bad/File", &image_), -1);
  ASSERT_EQ(reporter_.reports.size(), 1u);
  EXPECT_EQ(reporter_.reports[0].code, c.code);
  EXPECT_TRUE(reporter_.reports[0].stop);
  EXPECT_EQ(reporter_.reports[0].texts, c.texts);
}

std::vector<uint8_t> Bmp(int width, int height) {
  return EncodeBmp(
      {.width = width, .height = height, .bits = 24, .value = [](int, int) { return 0u; }});
}

std::vector<uint8_t> Bytes(std::string_view s) {
  return std::vector<uint8_t>(s.begin(), s.end());
}

INSTANTIATE_TEST_SUITE_P(
    Errors, ImageLoadFailureTest,
    ::testing::Values(
        FailureCase{
            "unknown_type", kFileOther, Bmp(1, 1), kErrImageFormat, {"layer", "bad\\file.png"}},
        FailureCase{"sound_type", kFileOgg, Bmp(1, 1), kErrImageFormat, {"layer", "bad\\file.png"}},
        FailureCase{"bmp_signature", kFileBmp, Bytes("XX not a bitmap"), kErrBmpSignature, {}},
        FailureCase{"bmp_too_large", kFileBmp, Bmp(8193, 1), kErrImageTooLarge, {"bad\\file.png"}},
        FailureCase{"bmp_top_down", kFileBmp, Bmp(1, -1), kErrBmpTopDown, {}},
        FailureCase{"png", kFilePng, Bytes("\x89PNG\r\n\x1a\n broken"), kErrPng, {}},
        FailureCase{"jpeg", kFileJpeg, Bytes("\xFF\xD8 broken"), kErrJpeg, {}},
        FailureCase{"gif", kFileGif, Bytes("GIF89a"), kErrGif, {}},
        FailureCase{"psd", kFilePsd, Bytes("8BPS"), kErrPsd, {"bad\\file.png"}}),
    [](const auto& p) { return std::string(p.param.name); });

// A file found but not readable fails the load; the report is the pack reader's (not the
// decoder's, which never sees the file).
TEST_F(ImageLoadTest, UnreadableFileFailsWithoutADecoderReport) {
  packs_.Add("gone.png", "x", kFilePng);
  packs_.read_result = PackReadResult::kDamaged;
  EXPECT_EQ(LoadImage(loader_, reporter_, "layer", "gone.png", &image_), -1);
  EXPECT_TRUE(reporter_.reports.empty());
}

}  // namespace
}  // namespace talven::test
