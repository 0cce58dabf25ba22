// Layer commands given values at the ends of the 64-bit range: positions, rectangles, margins and
// scaled sizes far beyond any picture. Each is refused with its report or handled in 64 bits; the
// sanitizer build runs them to show no arithmetic overflows on the way.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics_commands/layer_game_fixture.h"
#include "graphics_image/image_fixtures.h"

namespace talven::test {
namespace {

// Pastes extreme numbers into small scripts, runs each script in a game of its own and checks the
// reports, the message boxes, the composed screen or the resulting record. ExtremeGame carries the
// shared steps: Run writes picture "a", loads it as a layer and runs the caller's lines, and
// Compose then draws the main screen for the test that reads pixels. The limits are text because
// they become script source.
constexpr const char* kMax = "9223372036854775807";
// One more than kMax has no signed 64-bit form to negate, so the minimum is written as -kMax - 1;
// the parentheses keep it one operand wherever it is pasted.
constexpr const char* kMin = "(-9223372036854775807 - 1)";

// A 4 x 3 opaque picture "a" (order 1) in the 64 x 48 screen, then `lines`.
struct ExtremeGame {
  LayerGame g;
  void Run(const std::string& lines) {
    g.File("a.bmp", EncodeBmp({.width = 4, .height = 3, .bits = 24, .value = [](int x, int y) {
                                 return static_cast<uint32_t>(0x102030 + x * 0x10 + y * 0x1000);
                               }}));
    ASSERT_EQ(g.Start("global int n[4] = 0\nlabel SYSTEM_START\n"
                      "layer path=\"a\", file=\"a.bmp\", order=1\n" +
                      lines + "\nquit\n"),
              0)
        << g.diagnostics;
    g.Run();
  }
  int Compose() { return talven::Compose(g.tree, g.workers, *g.tree.main_screen(), false); }
};

TEST(LayerExtremeValues, PositionsAtTheEndsOfTheRangeAreDrawnNowhere) {
  for (const std::string& position :
       {std::string("x=") + kMax, std::string("y=") + kMax, std::string("x=") + kMin,
        std::string("y=") + kMin, std::string("x=") + kMax + ", y=" + kMin}) {
    ExtremeGame e;
    // Layer "b" starts at the top of the range and is moved 5 further, where a plain signed
    // addition would overflow. The x that layer_info reads back is not compared; asking for it is
    // enough to run that path.
    e.Run("layer path=\"a\", " + position + "\nlayer path=\"b\", file=\"a.bmp\", order=2, x=" +
          kMax + "\nlayer path=\"b\", x+=5\nlayer_info path=\"a\", x, out=n[0]");
    // A script stopped by a report would leave the screen black too, so this has to hold before
    // the pixels prove anything.
    ASSERT_TRUE(e.g.dialog_codes.empty()) << position << ": " << e.g.Failure();
    ASSERT_EQ(e.Compose(), 0) << position;
    const LayerRecord& screen = *e.g.tree.main_screen()->record;
    for (int y = 0; y < screen.height; ++y) {
      for (int x = 0; x < screen.width; ++x) {
        ASSERT_EQ(LayerGame::Pixel(screen, x, y) & 0xFFFFFFu, 0u)
            << position << ": nothing is drawn at " << x << ", " << y;
      }
    }
  }
}

TEST(LayerExtremeValues, ScaledSizesBeyondTheRangeAreReportedWithTheirValue) {
  // A size in whole pixels whose hundredths leave 64 bits, and the hundredths themselves.
  for (const std::string& size : {std::string("new_width=92233720368547759, new_height=2"),
                                  std::string("new_width=2, new_height=") + kMax,
                                  std::string("new_width_100=") + kMin + ", new_height=2"}) {
    ExtremeGame e;
    e.Run("layer_effect src=\"a\", dest=\"s\", scale_nearest, " + size);
    ASSERT_EQ(e.g.dialog_codes, std::vector<int>{101000}) << size;
    EXPECT_FALSE(static_cast<bool>(e.g.Record("s")->pixels)) << size << ": nothing was made";
  }
}

TEST(LayerExtremeValues, RectanglesAndMarginsBeyondThePictureStayInsideIt) {
  ExtremeGame e;
  std::string lines;
  for (const char* method :
       {"scale_nearest", "scale_bilinear=1", "scale_cubic=1", "scale_reduce=1", "scale_reduce=2",
        "scale_reduce=3", "scale_reduce=4", "scale_lanczos=1"}) {
    // Here x2 - x1 is 2^64 - 1, about twice what a signed difference can hold. The second command
    // reverses the ends and the third gives the range in hundredths.
    lines += std::string("layer_effect src=\"a\", dest=\"d\", ") + method +
             ", new_width=3, new_height=2, x1=" + kMin + ", y1=" + kMin + ", x2=" + kMax +
             ", y2=" + kMax + "\n";
    lines += std::string("layer_effect src=\"a\", dest=\"d\", ") + method +
             ", new_width=3, new_height=2, x1=" + kMax + ", x2=" + kMin + "\n";
    lines += std::string("layer_effect src=\"a\", dest=\"d\", ") + method +
             ", new_width=3, new_height=2, x1_100=" + kMin + ", x2_100=" + kMax + "\n";
  }
  for (const char* effect : {"wave_h", "wave_v", "wave", "swirl", "rotate=1", "rotate=2"}) {
    for (const char* value : {kMax, kMin}) {
      lines += std::string("layer_effect src=\"a\", dest=\"w\", ") + effect + ", value=" + value +
               ", value2=" + value + "\n";
    }
  }
  lines += std::string("layer_effect src=\"a\", dest=\"c\", copy, x1=") + kMin + ", x2=" + kMax;
  lines += std::string("\nlayer_effect src=\"a\", dest=\"p\", paste, x1=") + kMax + ", y1=" + kMin;
  e.Run(lines);
  EXPECT_TRUE(e.g.dialog_codes.empty()) << e.g.Failure();
  EXPECT_EQ(e.g.Record("c")->width, 4) << "a plain copy's rectangle is clamped to the picture";
}

TEST(LayerExtremeValues, CanvasMarginsBeyondTheRangeShowTheSizeMessage) {
  // The third pair nearly cancels, since kMax + kMin is -1, yet the message is expected for it as
  // well: one extreme margin is not excused by its partner.
  for (const std::string& margins :
       {std::string("x1=") + kMax + ", x2=" + kMax, std::string("y1=") + kMin + ", y2=" + kMin,
        std::string("x1=") + kMax + ", x2=" + kMin}) {
    ExtremeGame e;
    e.Run("layer_effect src=\"a\", canvas, " + margins);
    EXPECT_TRUE(e.g.dialog_codes.empty()) << margins;
    // The refusal is a message box and not a report, and the picture keeps its width. Asserting
    // the count also guards the index below.
    ASSERT_EQ(e.g.MessageBoxes().size(), 1u) << margins;
    EXPECT_EQ(e.g.MessageBoxes()[0], "リサイズ後のサイズが不正です。");
    EXPECT_EQ(e.g.Record("a")->width, 4) << margins;
  }
}

}  // namespace
}  // namespace talven::test
