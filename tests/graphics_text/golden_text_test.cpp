// Typed text as it looks with the distribution's Japanese font: golden images of a message typed
// at a few sizes and styles. The expected images were made with IPAGothic (fonts-ipafont-gothic,
// ipag.ttf); without that file the tests are skipped. Regenerate on purpose only, with
// TALVEN_UPDATE_GOLDENS=1; on a mismatch the actual image is written beside the build's tests.
#include <png.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "graphics_text/message_host_fixture.h"
#include "platform/image_writer.h"

namespace talven::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kFontFile[] = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";

struct Style {
  const char* golden;
  int32_t size;
  uint32_t colour1;
  int64_t colour2;
  int32_t bold;
  uint8_t anti_alias;
  uint8_t blend;
  uint32_t background;  // B, G, R, A word the surface starts with
};

class GoldenText : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kFontFile)) {
      GTEST_SKIP()
          << "the golden images need " << kFontFile
          << " (Debian package fonts-ipafont-gothic, installed by scripts/install-deps.sh)";
    }
    source_ = CreateFontSource();
    for (size_t i = 0; i < source_->faces().size(); ++i) {
      if (fs::path(source_->faces()[i].file) == fs::path(kFontFile))
        face_ = static_cast<int32_t>(i);
    }
    if (face_ < 0) GTEST_SKIP() << kFontFile << " exists but fontconfig does not list it";
  }

  // Types the message onto a fresh surface with `style` and returns the pixels.
  std::vector<uint8_t> Type(const Style& style, int32_t width, int32_t height) {
    RecordingReporter reporter;
    FontSystem fonts(*source_, &reporter);
    for (FontSlot& slot : fonts.slots()) slot.face = face_;
    TestHost host;
    host.SetSurface(width, height);
    for (size_t i = 0; i < host.pixels.size(); i += 4) {
      std::memcpy(&host.pixels[i], &style.background, 4);
    }
    MessageEngine msg(fonts, host, &reporter);
    msg.attributes = {style.size, style.size,  style.colour1,   style.colour2,
                      style.bold, style.blend, style.anti_alias};
    msg.speed_ms = 0;
    msg.AppendText(Sjis("「吾輩は猫である。名前はまだ無い。」どこで生れたかとんと見当がつかぬ。"));
    msg.AppendControl('R', true);
    msg.AppendText(Sjis("Typed text, 1234 ＡＢＣ ぁぃぅっ！？"));
    uint8_t waiting = 0;
    msg.End(waiting);
    msg.FrameUpdate(waiting);
    EXPECT_TRUE(reporter.codes.empty());
    return host.pixels;
  }

  void Compare(const char* golden, const std::vector<uint8_t>& pixels, int32_t width,
               int32_t height) {
    const fs::path expected = fs::path(TALVEN_SOURCE_DIR) / "tests/graphics_text/golden" / golden;
    const PixelView view{pixels.data(), width, height, width * 4};
    if (std::getenv("TALVEN_UPDATE_GOLDENS") != nullptr) {
      fs::create_directories(expected.parent_path());
      ASSERT_TRUE(WritePngFile(expected, view, nullptr));
      return;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, expected.c_str()))
        << "missing golden " << expected << " (run with TALVEN_UPDATE_GOLDENS=1 to make it)";
    image.format = PNG_FORMAT_BGRA;
    std::vector<uint8_t> want(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, want.data(), 0, nullptr));
    ASSERT_EQ(static_cast<int32_t>(image.width), width);
    ASSERT_EQ(static_cast<int32_t>(image.height), height);
    for (size_t i = 0; i < want.size(); i += 4) {
      if (std::memcmp(&want[i], &pixels[i], 4) == 0) continue;
      const fs::path actual =
          fs::path(TALVEN_BUILD_DIR) / "tests" / (std::string("actual_") + golden);
      WritePngFile(actual, view, nullptr);
      FAIL() << golden << ": first difference at (" << (i / 4) % static_cast<size_t>(width) << ", "
             << (i / 4) / static_cast<size_t>(width) << "); actual image written to " << actual;
    }
  }

  std::unique_ptr<FontSource> source_;
  int32_t face_ = -1;
};

TEST_F(GoldenText, TypedMessagesAtSizesAndStyles) {
  const Style styles[] = {
      {"typed_16_plain.png", 16, 0xFFFFFF, -1, 0, 1, 0, 0x00000000},
      {"typed_16_one_bit.png", 16, 0xFFFF80, -1, 0, 0, 0, 0x00000000},
      {"typed_24_gradient_bold.png", 24, 0xFFFFFF, 0x4080FF, 1, 1, 0, 0x00000000},
      {"typed_32_blend.png", 32, 0xFFE0C0, 0xFF6040, 0, 1, 1, 0xFF203050},
  };
  for (const Style& style : styles) {
    const int32_t width = style.size * 21, height = style.size * 5;
    Compare(style.golden, Type(style, width, height), width, height);
  }
}

// Outlined text the way scripts draw it: the run dilated in the outline colour, the plain run
// on top, over an opaque background.
TEST_F(GoldenText, OutlinedRun) {
  RecordingReporter reporter;
  FontSystem fonts(*source_, &reporter);
  FontSlot& slot = fonts.current();
  slot.face = face_;
  slot.size_x = slot.size_y = 28;
  slot.blend = 1;
  TestHost host;
  host.SetSurface(420, 40);
  const uint32_t background = 0xFF608040;
  for (size_t i = 0; i < host.pixels.size(); i += 4) std::memcpy(&host.pixels[i], &background, 4);
  const std::string text = Sjis("縁取り文字 Outline");
  slot.colour1 = 0x000000, slot.colour2 = -1;
  fonts.DrawTextRun(host.TargetSurface(), text, 4, 4, 2);
  slot.colour1 = 0xFFFFFF, slot.colour2 = 0xFFD040;
  fonts.DrawTextRun(host.TargetSurface(), text, 4, 4, 0);
  EXPECT_TRUE(reporter.codes.empty());
  Compare("outlined_28.png", host.pixels, 420, 40);
}

}  // namespace
}  // namespace talven::testing
