// The layer effects that the player runs, each from a small script over a 4 x 3 picture whose
// pixels are all different (a 9 x 7 one for the scaled copies), read back from the layer records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "graphics/blend/blend_kernels.h"
#include "graphics_commands/layer_game_fixture.h"
#include "graphics_image/image_fixtures.h"

namespace talven::test {
namespace {

// No channel carries into the next over the 4 x 3 card: red rises by 0x30 per column (0x20 to
// 0xB0), green by 0x10 and blue by 5 per row. Card(2, 1) is 0x805065. So red tells the column,
// green and blue the row, and a wrong pixel shows where it was taken from. Alpha stays 0 here,
// which is why expectations add 0xFF000000.
uint32_t Card(int x, int y) {
  return static_cast<uint32_t>(0x204060 + x * 0x300000 + y * 0x1005);
}

// Gives each test its own game with two loaded layers, and short accessors to read the result
// after the script has quit.
struct EffectGame {
  LayerGame g;
  // Runs `lines` after loading the 4 x 3 card as "a" (order 1) and a 2 x 2 grey "b" (order 2).
  void Run(const std::string& lines) {
    g.File("card.bmp", EncodeBmp({.width = 4, .height = 3, .bits = 24, .value = Card}));
    g.File("grey.bmp", EncodeBmp({.width = 2, .height = 2, .bits = 24, .value = [](int, int) {
                                    return 0x808080u;
                                  }}));
    // The ASSERT macros return from the function they stand in, so Run has to be void. The
    // caller's effect lines go between the two layer commands and quit, which means that they can
    // rely on "a" and "b" being there.
    ASSERT_EQ(g.Start("label SYSTEM_START\nlayer path=\"a\", file=\"card.bmp\", order=1, x=3\n"
                      "layer path=\"b\", file=\"grey.bmp\", order=2\n" +
                      lines + "\nquit\n"),
              0)
        << g.diagnostics;
    g.Run();
    // An effect that reports an error fails here, so tests that expect a dialog drive a LayerGame
    // themselves.
    ASSERT_TRUE(g.dialog_codes.empty()) << g.Failure();
  }
  // Dereferences the lookup at once, so the path must name a layer that the script has already
  // made.
  const LayerRecord& R(const std::string& path) { return *g.Record(path); }
  uint32_t P(const std::string& path, int x, int y) { return LayerGame::Pixel(R(path), x, y); }
};

TEST(LayerEffect, CopiesTakeTheRectangleAndTheFirstAlsoTheProperties) {
  EffectGame e;
  // The first command gives "a" values unlike the defaults; otherwise a copy of the properties
  // could not be told from a fresh layer. Both corners of a rectangle belong to it: x1=1 to x2=2
  // is two columns.
  e.Run(R"(layer path="a", opacity=100, blend=2, mask="m", user_text="hello"
layer_effect src="a", dest="c", copy, x1=1, y1=1, x2=2, y2=2
layer_effect src="a", dest="d", copy_props
layer_effect src="a", dest="self", copy, x1=-5, x2=99)");
  const LayerRecord& c = e.R("c");
  ASSERT_EQ(c.width, 2);
  ASSERT_EQ(c.height, 2);
  // Pixel (0, 0) of the copy is the rectangle's corner (1, 1), so the destination has the size of
  // the rectangle and not of the source.
  EXPECT_EQ(e.P("c", 0, 0), 0xFF000000u | Card(1, 1));
  EXPECT_EQ(e.P("c", 1, 1), 0xFF000000u | Card(2, 2));
  EXPECT_EQ(c.opacity, 256) << "a plain copy keeps the destination's properties";
  EXPECT_EQ(e.g.Node("c")->order, 1) << "a new destination is made with order 1";
  const LayerRecord& d = e.R("d");
  EXPECT_EQ(d.width, 4);
  EXPECT_EQ(d.opacity, 100);
  EXPECT_EQ(d.x, 3);
  EXPECT_EQ(d.blend_mode, 2);
  EXPECT_EQ(d.mask_name, "m");
  EXPECT_EQ(d.user_text, "hello");
  EXPECT_EQ(e.R("self").width, 4) << "the rectangle is clamped to the picture";
}

TEST(LayerEffect, ColourFiltersWithTheirNeutralAndExtremeValues) {
  EffectGame e;
  // The neutral values (128, or 0x80 per channel) must give back the card exactly. Threshold is
  // tried at both ends: 0 lets every pixel pass and 256 lies above any 8-bit value, so none does.
  e.Run(R"(layer_effect src="a", dest="same1", saturation, value=128
layer_effect src="a", dest="grey", saturation, value=0
layer_effect src="a", dest="same2", colour_balance, value=0x808080
layer_effect src="a", dest="same3", brightness, value=128
layer_effect src="a", dest="bright", brightness, value=256
layer_effect src="a", dest="white", threshold, value=0
layer_effect src="a", dest="black", threshold, value=256
layer_effect src="a", dest="inv", invert, x1=1, x2=1, y1=0, y2=0
layer_effect src="a", dest="sepia", sepia)");
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x) {
      const uint32_t c = 0xFF000000u | Card(x, y);
      EXPECT_EQ(e.P("same1", x, y), c);
      EXPECT_EQ(e.P("same2", x, y), c);
      EXPECT_EQ(e.P("same3", x, y), c);
      EXPECT_EQ(e.P("white", x, y), 0xFFFFFFFFu);
      EXPECT_EQ(e.P("black", x, y), 0xFF000000u);
      const uint32_t g = e.P("grey", x, y);
      // Only equality of the three channels is checked, so the weights used for the grey are left
      // open.
      EXPECT_TRUE((g & 0xFF) == ((g >> 8) & 0xFF) && (g & 0xFF) == ((g >> 16) & 0xFF)) << g;
      const uint32_t s = e.P("sepia", x, y);
      EXPECT_GE((s >> 16) & 0xFF, (s >> 8) & 0xFF) << "sepia is warm";
      EXPECT_GE((s >> 8) & 0xFF, s & 0xFF);
    }
  }
  // At (0, 0) the channels 0x20, 0x40 and 0x60 each gain 0x80, giving 0xA0, 0xC0 and 0xE0.
  EXPECT_EQ(e.P("bright", 0, 0), 0xFFA0C0E0u) << "+128 per channel, limited to 255";
  // Like the copy, the filter yields a picture of the rectangle's size, here a single pixel. Its
  // value is the complement of 0x504060, which is 0xAFBF9F.
  EXPECT_EQ(e.R("inv").width, 1);
  EXPECT_EQ(e.P("inv", 0, 0), 0xFF000000u | (0xFFFFFF - Card(1, 0)));
}

// A command table may hand V and P over unevaluated; the effect then evaluates them itself and
// never takes what an earlier command left at the same argument position (here the order 200 of
// a layer command, second argument like the value).
TEST(LayerEffect, EffectValuesHandedOverUnevaluatedAreEvaluatedByTheEffect) {
  LayerGame g;
  // The hook changes the parameter kinds of the compiled command table, so it has to be in place
  // before Start. The lambda returns nothing, as the ASSERT macros inside it require.
  g.adjust_files = [](kxc::CompiledFiles& files) {
    ASSERT_TRUE(SetParamKind(&files.at("kxc.kbn"), 2, 4, 2));  // V
    ASSERT_TRUE(SetParamKind(&files.at("kxc.kbn"), 2, 5, 2));  // P
  };
  g.File("card.bmp", EncodeBmp({.width = 4, .height = 3, .bits = 24, .value = Card}));
  // The order=200 command is repeated before each effect so that a stale 200 is waiting every
  // time. With n = 3 the wave gets value 2 and value2 90, which only evaluation by the effect can
  // produce.
  ASSERT_EQ(g.Start(R"(global int n = 0
label SYSTEM_START
n = 3
layer path="a", file="card.bmp", order=1
layer path="a", order=200
layer_effect src="a", value=0, dest="dark", brightness
layer path="a", order=200
layer_effect src="a", value=0x80112233, dest="filled", fill_value
layer path="a", order=200
layer_effect src="a", value=n - 1, value2=n * 30, dest="wave", wave_h
quit
)"),
            0)
      << g.diagnostics;
  g.Run();
  ASSERT_TRUE(g.dialog_codes.empty()) << g.Failure();
  const LayerRecord& dark = *g.Record("dark");
  const LayerRecord& filled = *g.Record("filled");
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x) {
      const uint32_t c = Card(x, y);
      uint32_t want = 0xFF000000u;
      for (int shift : {0, 8, 16}) {
        const int channel = static_cast<int>(c >> shift & 255);
        // Clamping at 0 is done per channel, before the channels are packed. Green and blue of the
        // card stay below 128 and vanish; red survives only in column 3, where 0xB0 - 0x80 leaves
        // 0x30.
        want |= static_cast<uint32_t>(std::max(0, channel - 128)) << shift;
      }
      EXPECT_EQ(LayerGame::Pixel(dark, x, y), want) << "V = 0 darkens by 128 at " << x << ", " << y;
      EXPECT_EQ(LayerGame::Pixel(filled, x, y), 0x80112233u) << x << ", " << y;
      // Amplitude 2 at phase 90 degrees: two columns to the right in row 0, one below it
      // (columns past the last take column x2 - 1).
      const int shifted = x + (y == 0 ? 2 : 1);
      // In row 0, x = 1 reads column 3, while x = 2 would read column 4 and falls back to column
      // 2. In the other rows only x = 3 goes past the end.
      EXPECT_EQ(LayerGame::Pixel(*g.Record("wave"), x, y),
                0xFF000000u | Card(shifted > 3 ? 2 : shifted, y))
          << "V and P as expressions of a variable, at " << x << ", " << y;
    }
  }
}

TEST(LayerEffect, FlipsFillsAndAlphaFlags) {
  EffectGame e;
  // The fills and set_alpha keep the whole picture and change only the rectangle. fill_colour
  // takes three channels and leaves the pixel opaque, while fill_value writes all four bytes,
  // alpha included.
  e.Run(R"(layer_effect src="a", dest="h", flip_h
layer_effect src="a", dest="v", flip_v
layer_effect src="a", dest="f", fill_colour, value=0x123456, x1=1, y1=1, x2=1, y2=1
layer_effect src="a", dest="al", set_alpha, value=255
layer_effect src="a", dest="al2", set_alpha, value=7, x2=0
layer_effect src="a", dest="w", fill_value, value=0x11223344)");
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x) {
      EXPECT_EQ(e.P("h", x, y), 0xFF000000u | Card(3 - x, y));
      EXPECT_EQ(e.P("v", x, y), 0xFF000000u | Card(x, 2 - y));
      EXPECT_EQ(e.P("w", x, y), 0x11223344u);
      EXPECT_EQ(e.P("f", x, y), x == 1 && y == 1 ? 0xFF123456u : 0xFF000000u | Card(x, y));
    }
  }
  EXPECT_EQ(e.R("al").has_alpha, 0) << "opaque over the whole picture";
  EXPECT_EQ(e.R("al2").has_alpha, 1);
  // With x2=0 only column 0 gets alpha 7. The next column keeps 255, and this mixture is what sets
  // the layer's alpha flag.
  EXPECT_EQ(e.P("al2", 0, 2) >> 24, 7u);
  EXPECT_EQ(e.P("al2", 1, 2) >> 24, 255u);
  EXPECT_EQ(e.R("w").has_alpha, 1);
}

TEST(LayerEffect, PastesAndMasks) {
  EffectGame e;
  // Each destination is first filled by a copy, because these effects combine the source with what
  // the destination already holds.
  e.Run(R"(layer_effect src="a", dest="diff", copy
layer_effect src="a", dest="diff", diff_mask
layer_effect src="a", dest="eq", copy
layer_effect src="a", dest="eq", equal_mask
layer_effect src="b", dest="over", copy
layer_effect src="a", dest="over", paste, x1=-1, y1=1
layer_effect src="a", dest="x", copy
layer_effect src="b", dest="x", dest2="out", crossfade, value=255)");
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x) {
      EXPECT_EQ(e.P("diff", x, y), 0u) << "a layer against itself leaves nothing";
      EXPECT_EQ(e.P("eq", x, y), 0xFF000000u | Card(x, y));
    }
  }
  EXPECT_EQ(e.P("over", 0, 0), 0xFF808080u) << "above the pasted picture";
  // With the paste at x = -1, source column 0 falls off the left edge and column 1 lands in column
  // 0. Source row 0 lands in row 1, so row 0 of the grey picture stays untouched.
  EXPECT_EQ(e.P("over", 0, 1), 0xFF000000u | Card(1, 0)) << "pasted at (-1, 1), clipped";
  EXPECT_EQ(e.R("over").has_alpha, 1);
}

TEST(LayerEffect, TrimCanvasAndExchange) {
  EffectGame e;
  // The first command clears row 0 to give trim something to remove. The exchange has to come
  // last, because after it the name "a" no longer means the card that the commands before it use
  // as their source.
  e.Run(R"(layer_effect src="a", dest="t", fill_value, value=0, x1=0, x2=3, y1=0, y2=0
layer_effect src="t", dest="t2", trim, value=15
layer_effect src="t", dest="t0", trim, value=0
layer_effect src="a", dest="crop", canvas, x1=-1, y1=-1, x2=-1, y2=-1
layer_effect src="a", dest="pad", canvas, x1=1, y1=0, x2=0, y2=0
layer_effect src="a", dest="b", swap_props)");
  EXPECT_EQ(e.R("t2").width, 4);
  EXPECT_EQ(e.R("t2").height, 2) << "the transparent top row is trimmed";
  EXPECT_EQ(e.P("t2", 0, 0), 0xFF000000u | Card(0, 1));
  // With value 0 even a row of alpha 0 is kept, so all three rows remain, whereas 15 removes that
  // row.
  EXPECT_EQ(e.R("t0").height, 3);
  // The four canvas values are margins added to each side, and negative ones cut. The width is 4 -
  // 1 - 1 = 2 and the height 3 - 1 - 1 = 1, which leaves Card(1, 1) as the first pixel.
  EXPECT_EQ(e.R("crop").width, 2);
  EXPECT_EQ(e.R("crop").height, 1);
  EXPECT_EQ(e.P("crop", 0, 0), 0xFF000000u | Card(1, 1));
  EXPECT_EQ(e.R("pad").width, 5);
  // The column added by x1=1 is grey with alpha 0, and the old picture starts one column further
  // right.
  EXPECT_EQ(e.P("pad", 0, 0), 0x00808080u);
  EXPECT_EQ(e.P("pad", 1, 0), 0xFF000000u | Card(0, 0));
  EXPECT_EQ(e.R("pad").has_alpha, 1);
  // The nodes exchange names and orders and the records their positions: the name "a" now
  // shows the grey picture at the card's place and order.
  EXPECT_EQ(e.R("a").width, 2);
  EXPECT_EQ(e.R("a").x, 3);
  EXPECT_EQ(e.g.Node("a")->order, 1);
  EXPECT_EQ(e.g.Node("b")->order, 2);
  EXPECT_EQ(e.R("b").width, 4);
  EXPECT_EQ(e.R("b").x, 0);
}

TEST(LayerEffect, CanvasOfNoSizeShowsTheMessageAndFails) {
  LayerGame g;
  g.File("a.bmp",
         EncodeBmp({.width = 2, .height = 2, .bits = 24, .value = [](int, int) { return 0u; }}));
  // Margins of -1 on the left and right of a picture two pixels wide leave a width of 0. The
  // assignment n = 1 stands after the effect so that it shows whether the script got past it.
  ASSERT_EQ(g.Start("global int n = 0\nlabel SYSTEM_START\nlayer path=\"a\", file=\"a.bmp\", "
                    "order=1\nlayer_effect src=\"a\", canvas, x1=-1, x2=-1\nn = 1\nquit\n"),
            0);
  // One scheduler pass is driven by hand, and the checks below read the state as that pass left
  // it.
  ++g.run.script_pass_counter;
  g.machine->RunSchedulerPass();
  ASSERT_EQ(g.MessageBoxes().size(), 1u);
  EXPECT_EQ(g.MessageBoxes()[0], "リサイズ後のサイズが不正です。");
  EXPECT_EQ(g.I(1000), 0) << "the command failed and stopped the process for this pass";
  // The size is rejected before the layer is touched, so the old picture is still there.
  EXPECT_EQ(g.Record("a")->width, 2);
}

TEST(LayerEffect, NearestScaledCopyOfTheWholePictureAndOfARectangle) {
  EffectGame e;
  // Both commands write to "big", and the checks see the second. The rectangle holds just Card(2,
  // 0) and Card(3, 0), so its two pixels are stretched over 8 x 6; after the first command alone,
  // (0, 0) would be Card(0, 0).
  e.Run(R"(layer_effect src="a", dest="big", scale_nearest, new_width=8, new_height=6
layer_effect src="a", dest="big", scale_nearest, new_width=8, new_height=6, x1=2, x2=3, y1=0, y2=0)");
  const LayerRecord& big = e.R("big");
  EXPECT_EQ(big.width, 8);
  EXPECT_EQ(big.height, 6);
  EXPECT_EQ(e.P("big", 0, 0), 0xFF000000u | Card(2, 0));
  EXPECT_EQ(e.P("big", 7, 5), 0xFF000000u | Card(3, 0));
}

TEST(LayerEffect, SpatialEffectsAtTheirNeutralValuesAndTheirWork) {
  EffectGame e;
  // Values that must change nothing stand beside values with a visible effect. The mosaic size of
  // 100 is larger than the card, so what is left of the grid is the four blocks that meet at the
  // centre.
  e.Run(R"(layer_effect src="a", dest="m1", mosaic, value=1
layer_effect src="a", dest="m100", mosaic, value=100
layer_effect src="b", dest="blur", blur, value=3
layer_effect src="a", dest="blur1", blur, value=1, x1=0, x2=2, y1=0, y2=0
layer_effect src="a", dest="wave0", wave, value=0, value2=30
layer_effect src="a", dest="swirl0", swirl, value=0
layer_effect src="a", dest="s1", scatter, value=1
layer_effect src="a", dest="s2", scatter, value=2)");
  // Multisets compare the colours regardless of position and still count repeats, so a colour that
  // scatter lost or doubled would show.
  std::multiset<uint32_t> card;
  std::multiset<uint32_t> scattered;
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x) {
      const uint32_t c = 0xFF000000u | Card(x, y);
      card.insert(c);
      scattered.insert(e.P("s2", x, y));
      EXPECT_EQ(e.P("m1", x, y), c);
      EXPECT_EQ(e.P("wave0", x, y), c);
      EXPECT_EQ(e.P("swirl0", x, y), c);
      EXPECT_EQ(e.P("s1", x, y), c) << "fewer than two: no pass";
    }
  }
  EXPECT_EQ(scattered, card) << "scatter only moves colours about";
  EXPECT_NE(e.g.random.state, 0u) << "drawn from the engine's generator";
  // Block edges fall on the centre column 2 and row 1: the top-left block is columns 0-1, row 0.
  const auto average = [](std::initializer_list<uint32_t> colours) {
    uint32_t out = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
      uint32_t sum = 0;
      for (uint32_t c : colours) sum += (c >> shift) & 0xFF;
      out |= (sum / static_cast<uint32_t>(colours.size())) << shift;
    }
    return out;
  };
  EXPECT_EQ(e.P("m100", 0, 0), average({Card(0, 0), Card(1, 0)}));
  EXPECT_EQ(e.P("m100", 3, 2), average({Card(2, 1), Card(3, 1), Card(2, 2), Card(3, 2)}));
  EXPECT_EQ(e.P("blur", 1, 1), 0xFF808080u) << "a flat picture stays flat";
  EXPECT_EQ(e.R("blur1").width, 3);
  // The blur window is cut at the end of the rectangle and the divisor shrinks with it: pixel 0
  // averages two columns, red (0x20 + 0x50) / 2 = 0x38, and pixel 1 averages three.
  EXPECT_EQ(e.P("blur1", 0, 0), average({Card(0, 0), Card(1, 0)}));
  EXPECT_EQ(e.P("blur1", 1, 0), average({Card(0, 0), Card(1, 0), Card(2, 0)}));
}

TEST(LayerEffect, RotationByWholeTurnsHalfTurnsAndAnAngle) {
  EffectGame e;
  // The destination keeps the size of the source at every angle, so a turned picture can leave
  // corners uncovered. The value given to the selector picks a variant, the value argument is the
  // angle in degrees.
  e.Run(R"(layer_effect src="a", dest="r360", rotate, value=360
layer_effect src="a", dest="r180", rotate, value=180
layer_effect src="a", dest="r45", rotate=1, value=45
layer_effect src="b", dest="sq", rotate=2, value=90)");
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x) {
      EXPECT_EQ(e.P("r360", x, y), 0xFF000000u | Card(x, y));
      // A half turn mirrors both axes: (0, 0) shows Card(3, 2).
      EXPECT_EQ(e.P("r180", x, y), 0xFF000000u | Card(3 - x, 2 - y));
    }
  }
  EXPECT_EQ(e.R("r360").has_alpha, 0) << "a whole turn keeps the source's flag";
  EXPECT_EQ(e.R("r45").has_alpha, 1);
  EXPECT_EQ(e.R("r45").width, 4);
  EXPECT_EQ(e.P("r45", 0, 0), 0u) << "a corner the turned picture does not cover";
  EXPECT_EQ(e.P("sq", 1, 1), 0xFF808080u);
}

TEST(LayerEffect, FilteredScalingsKeepAPictureOfTheSameSizeAndAFlatOneFlat) {
  EffectGame e;
  // Scaling to the same size must give the card back, and scaling a flat picture must not create
  // new colours at its edges. The _100 arguments are in hundredths of a pixel, so 200 means a
  // width of 2.
  e.Run(R"(layer_effect src="a", dest="bl", scale_bilinear=1, new_width=4, new_height=3
layer_effect src="a", dest="bc", scale_cubic=1, new_width=4, new_height=3
layer_effect src="a", dest="ws", scale_lanczos=1, new_width=4, new_height=3
layer_effect src="b", dest="bl2", scale_bilinear=1, new_width=7, new_height=5
layer_effect src="b", dest="bc2", scale_cubic=1, new_width=7, new_height=5
layer_effect src="b", dest="ws2", scale_lanczos=1, new_width=7, new_height=5
layer_effect src="a", dest="half", scale_cubic=1, new_width_100=200, new_height_100=100
layer_effect src="a", dest="undef", scale_cubic=5, new_width=3, new_height=3)");
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x) {
      const uint32_t c = 0xFF000000u | Card(x, y);
      EXPECT_EQ(e.P("bl", x, y), c);
      // Rows sample at floor(j * 65536 / 3) * 3 >> 8 = 255 j in 1/256 pixel: just short of each
      // row, which the cubic weights show as a difference of at most 1.
      for (int shift = 0; shift < 32; shift += 8) {
        EXPECT_NEAR(int((e.P("bc", x, y) >> shift) & 0xFF), int((c >> shift) & 0xFF), 1);
      }
      EXPECT_EQ(e.P("ws", x, y), c);
    }
  }
  for (const char* name : {"bl2", "bc2", "ws2"}) {
    EXPECT_EQ(e.R(name).width, 7);
    for (int y = 0; y < 5; ++y) {
      for (int x = 0; x < 7; ++x) EXPECT_EQ(e.P(name, x, y), 0xFF808080u) << name;
    }
  }
  EXPECT_EQ(e.R("half").width, 2);
  EXPECT_EQ(e.P("half", 0, 0), 0xFF000000u | Card(0, 0));
  EXPECT_EQ(e.P("half", 1, 0), 0xFF000000u | Card(2, 0)) << "every second column";
  EXPECT_EQ(e.P("undef", 1, 1), 0u) << "a method without a definition writes nothing";
}

TEST(LayerEffect, TextIsDrawnThroughTheFontSlotsAndAPasteStillFollows) {
  EffectGame e;
  // Stands in for the text subsystem. It logs each call in order as slot:text@x,y/dilation, so
  // that both the arguments and the sequence of drawing and font selection can be compared.
  struct LoggingDrawer final : TextDrawer {
    std::vector<std::string> calls;
    bool DrawText(LayerRecord& layer, int64_t slot, std::string_view text, int32_t x, int32_t y,
                  int32_t dilation) override {
      calls.push_back(std::to_string(slot) + ":" + std::string(text) + "@" + std::to_string(x) +
                      "," + std::to_string(y) + "/" + std::to_string(dilation));
      // Marks the one pixel at the start position, which shows which layer was handed over. It
      // writes straight into the row, so x and y must already lie inside the picture.
      std::memset(layer.Row(y) + x * 4, 0xEE, 4);
      return true;
    }
    void SelectFont(int64_t slot) override { calls.push_back("slot " + std::to_string(slot)); }
  } drawer;
  // The state keeps the address of this local object, so it has to be set before Run and to live
  // until Run returns.
  e.g.state.text = &drawer;
  const std::vector<std::string>& calls = drawer.calls;
  // Without dest the effect works on the source layer itself. The second command combines
  // draw_text with paste to show that the text limits x1 = -4 to 0 while the paste uses it as
  // given.
  e.Run(R"(layer_effect src="a", draw_text, text="Hi", font=2, x1=1, y1=9, value=1
layer_effect src="a", dest="b", draw_text, text="Yo", font=3, x1=-4, y1=0, paste
layer_effect src="a"
layer_effect src="a", draw_text, font=1)");
  ASSERT_EQ(calls.size(), 4u) << "the last call has no text: it fails before drawing";
  EXPECT_EQ(calls[0], "2:Hi@1,2/1") << "the start is limited to the picture";
  EXPECT_EQ(calls[1], "slot 0") << "no further selector: slot 0 again";
  EXPECT_EQ(calls[2], "3:Yo@0,0/0");
  EXPECT_EQ(calls[3], "slot 0") << "an effect call without a selector";
  EXPECT_EQ(e.P("a", 1, 2), 0xEEEEEEEEu);
  EXPECT_EQ(e.R("b").has_alpha, 1) << "the paste after the text ran";
  // The card is four wide, so at -4 it covers columns -4 to -1 and none of b. Text drawn into b
  // would have left 0xEEEEEEEE here.
  EXPECT_EQ(e.P("b", 0, 0), 0xFF808080u) << "at x1 = -4 as given: the card lies left of b";
}

TEST(LayerEffect, TextWithoutTheTextSubsystemIsReportedAsNotRun) {
  for (const char* line : {"layer_effect src=\"a\", draw_text, text=\"x\""}) {
    // No drawer is set in the state. The game is built by hand because EffectGame::Run would
    // reject the dialog that is expected here.
    LayerGame g;
    g.File("a.bmp",
           EncodeBmp({.width = 2, .height = 2, .bits = 24, .value = [](int, int) { return 0u; }}));
    ASSERT_EQ(g.Start(std::string("label SYSTEM_START\nlayer path=\"a\", file=\"a.bmp\", "
                                  "order=1\n") +
                      line + "\nquit\n"),
              0)
        << g.diagnostics;
    g.Run();
    ASSERT_EQ(g.dialog_codes.size(), 1u) << line;
    EXPECT_EQ(g.dialog_codes[0], 900050) << line;
  }
}

// ---- Reducing scaled copies and the bilinear copy of a rectangle in hundredths -----------------
// The expected pixels are worked out here from the definitions of the methods over a 9 x 7
// picture whose bytes all differ (alpha 1-255), with samples outside the picture counting as 0.

constexpr int kTileW = 9, kTileH = 7;

// Alpha is 1 plus a remainder below 255, so it is never 0 and no pixel of the picture equals the 0
// that stands for "outside". Tile(1, 0) is 0x1E250553.
uint32_t Tile(int x, int y) {
  const uint32_t a = 1 + static_cast<uint32_t>(x * 29 + y * 47) % 255;
  const uint32_t r = static_cast<uint32_t>(x * 37 + y * 11) & 255;
  const uint32_t g = static_cast<uint32_t>(x * 5 + y * 71) & 255;
  const uint32_t b = static_cast<uint32_t>(x * 83 + y * 19) & 255;
  return a << 24 | r << 16 | g << 8 | b;
}

// Byte 0 is blue and byte 3 alpha. The range is tested on the 64-bit coordinates before they are
// narrowed, so samples far outside also count as 0.
int TileByte(int64_t x, int64_t y, int c) {
  if (x < 0 || y < 0 || x >= kTileW || y >= kTileH) return 0;
  return static_cast<int>(Tile(static_cast<int>(x), static_cast<int>(y)) >> (8 * c) & 255);
}

// Both corners are inclusive, so the width is x2 - x1 + 1, and they may lie outside the picture.
// In hundredths the extent is x2 - x1 + 100 instead.
struct Rect {
  int64_t x1, y1, x2, y2;
};

// A pixel from four bytes; nullopt where the method leaves the pixel unwritten.
using Expected = std::optional<uint32_t>;
// Calls byte(c) for c = 0 to 3 and keeps the low 8 bits of each result. It always yields a value;
// the nullopt cases are decided by the callers beforehand.
template <typename Fn>
Expected Bytes(Fn byte) {
  uint32_t v = 0;
  for (int c = 0; c < 4; ++c) v |= static_cast<uint32_t>(byte(c) & 255) << (8 * c);
  return v;
}

// Method 41: four bilinear samples.
Expected FourBilinear(const Rect& r, int w, int h, int i, int j) {
  const int64_t W = r.x2 - r.x1 + 1, H = r.y2 - r.y1 + 1;
  // The last column and the last two rows are left out of the comparison, as is everything when
  // the new size exceeds the rectangle.
  if (w > W || h > H || i == w - 1 || j >= h - 2) return std::nullopt;
  const auto pos = [](int64_t k, int64_t n, int64_t extent) {
    // The ratio is cut to 16 bits before it is multiplied, and that order has to stay for the
    // rounding to match. Going from 9 columns to 4, k = 1 of 8 gives 8192 * 9 >> 8 = 288: column
    // 1, fraction 32.
    return ((k * 65536 / n) * extent) >> 8;
  };
  const int64_t first_x = r.x1 + (pos(2 * i, 2 * w, W) >> 8);
  const int64_t first_y = r.y1 + (pos(2 * j, 2 * h, H) >> 8);
  // The first of the four samples decides for the whole pixel: if it starts outside, the result is
  // 0 even where later samples would reach the picture. TileByte handles the others one by one.
  if (first_x < 0 || first_x >= kTileW || first_y < 0 || first_y >= kTileH) return 0u;
  return Bytes([&](int c) {
    int sum = 0;
    for (int64_t k : {2 * i, 2 * i + 1}) {
      for (int64_t q : {2 * j, 2 * j + 1}) {
        const int64_t X = pos(k, 2 * w, W), Y = pos(q, 2 * h, H);
        const int64_t x = r.x1 + (X >> 8), y = r.y1 + (Y >> 8);
        const int fx = static_cast<int>(X & 255), fy = static_cast<int>(Y & 255);
        const int c00 = TileByte(x, y, c), c01 = TileByte(x + 1, y, c);
        const int c10 = TileByte(x, y + 1, c), c11 = TileByte(x + 1, y + 1, c);
        // The shift rounds a negative product down, not towards 0: -10 * 32 >> 8 is -2. A division
        // would give other bytes wherever the right neighbour is darker.
        const int top = c00 + ((c01 - c00) * fx >> 8);
        const int bottom = c10 + ((c11 - c10) * fx >> 8);
        sum += top + ((bottom - top) * fy >> 8);
      }
    }
    return sum >> 2;
  });
}

// Methods 42 (eight point samples) and 43 (four, summed or in the rounded chain).
Expected PointSampled(int method, bool chain, const Rect& r, int w, int h, int i, int j) {
  const int64_t W = r.x2 - r.x1 + 1, H = r.y2 - r.y1 + 1;
  if (w > W || h > H) return std::nullopt;
  // n is the number of sub-steps per target pixel. Method 42 uses 4, reading two columns and four
  // rows; method 43 uses 2, reading two of each.
  const int n = method == 42 ? 4 : 2;
  // From 9 columns to 4 with method 42, i = 1 reads columns 4 * 9 / 16 = 2 and 6 * 9 / 16 = 3.
  const int64_t cols[2] = {r.x1 + (n * i) * W / (n * w), r.x1 + (n * i + n / 2) * W / (n * w)};
  std::vector<int64_t> rows;
  // Rows may repeat and then count twice: from 7 rows to 3 with n = 4, j = 1 reads rows 2, 2, 3
  // and 4.
  for (int q = 0; q < n; ++q) rows.push_back(r.y1 + (int64_t{n} * j + q) * H / (n * h));
  if (cols[0] < 0 || cols[0] >= kTileW || rows[0] < 0 || rows[0] >= kTileH) return 0u;
  return Bytes([&](int c) {
    const int a = TileByte(cols[0], rows[0], c), b = TileByte(cols[1], rows[0], c);
    // The last target row uses just the two samples of its first source row, without rounding up.
    // This comes before the chain test because it holds for both ways of averaging.
    if (j == h - 1) return (a + b) >> 1;
    // Each step averages with the result so far and rounds up, so later samples weigh more.
    // Samples 0, 0, 0, 255 give 128 here, but 255 >> 2 = 63 as a plain sum.
    if (chain) {
      const int first = (a + b + 1) >> 1;
      const int second = (first + TileByte(cols[0], rows[1], c) + 1) >> 1;
      return (second + TileByte(cols[1], rows[1], c) + 1) >> 1;
    }
    int sum = 0;
    for (int64_t y : rows) sum += TileByte(cols[0], y, c) + TileByte(cols[1], y, c);
    return sum >> (method == 42 ? 3 : 2);
  });
}

// Method 10: nearest neighbour in 16.16 steps over the rectangle, 0 outside the picture.
Expected Nearest(const Rect& r, int w, int h, int i, int j) {
  const int64_t W = r.x2 - r.x1 + 1, H = r.y2 - r.y1 + 1;
  // The step is truncated once and then multiplied. For 15 columns to 7 it is 140434, so i = 6
  // gives offset 12; from x1 = -3 that is column 9, just past the picture, and the pixel is 0.
  const int64_t x = r.x1 + ((i * ((W << 16) / w)) >> 16);
  const int64_t y = r.y1 + ((j * ((H << 16) / h)) >> 16);
  return Bytes([&](int c) { return TileByte(x, y, c); });
}

// Method 44: n = W / w', the average of each n x n block.
Expected BoxAverage(const Rect& r, int w, int /*h*/, int i, int j) {
  // The block size comes from the widths alone and serves for both directions. It is 0 when the
  // new width exceeds the rectangle. From 9 columns to 4 it is 2, so column 8 is not used.
  const int64_t n = (r.x2 - r.x1 + 1) / w;
  if (n == 0 || (j + 1) * n > r.y2 - r.y1 + 1) return std::nullopt;
  return Bytes([&](int c) {
    int64_t sum = 0;
    for (int64_t y = 0; y < n; ++y) {
      for (int64_t x = 0; x < n; ++x) sum += TileByte(r.x1 + i * n + x, r.y1 + j * n + y, c);
    }
    // The divisor is always the full block, so samples outside the picture pull the average
    // towards 0.
    return static_cast<int>(sum / (n * n));
  });
}

// Method 21 on a rectangle in hundredths: position i * 256 * (extent - 100) / (100 w' - 100),
// the start's fraction added before the multiplication when reducing and after it otherwise,
// fractions sharpened by 1.25 about the middle, then two 8-bit blends.
Expected BilinearHundredths(const Rect& r100, int w, int h, int i, int j) {
  const auto place = [](int64_t k, int64_t start, int64_t end, int64_t out, int* f) {
    const int64_t extent = end - start + 100;
    // A single target pixel would make the divisor 0, so 100 is used for it.
    const int64_t divisor = out == 1 ? 100 : 100 * out - 100;
    // For a negative start both the remainder and start / 100 are cut towards 0 and still fit
    // together: -250 gives column -2 and fraction -128.
    const int64_t fraction = (start % 100) * 256 / 100;
    // Enlarging 150 to 620 to 7 columns, k = 1 gives 120320 / 600 + 128 = 328, which is column 1 +
    // 1 and fraction 72, sharpened to 58. Reducing it to 3, k = 1 gives 384 * 470 / 200 = 902,
    // column 1 + 3 and fraction 134, sharpened to 135.
    const int64_t p = 100 * out < extent ? (k * 256 + fraction) * (extent - 100) / divisor
                                         : k * 256 * (extent - 100) / divisor + fraction;
    *f = std::clamp(static_cast<int>((static_cast<int>(p & 255) - 128) * 1.25 + 128), 0, 255);
    return start / 100 + (p >> 8);
  };
  int fx = 0, fy = 0;
  const int64_t x = place(i, r100.x1, r100.x2, w, &fx);
  const int64_t y = place(j, r100.y1, r100.y2, h, &fy);
  return Bytes([&](int c) {
    // Rows are blended across first and the results then downwards, each step dropping its
    // remainder, so swapping the two directions could change the last bit.
    const int top = ((256 - fx) * TileByte(x, y, c) + fx * TileByte(x + 1, y, c)) >> 8;
    const int bottom = ((256 - fx) * TileByte(x, y + 1, c) + fx * TileByte(x + 1, y + 1, c)) >> 8;
    return ((256 - fy) * top + fy * bottom) >> 8;
  });
}

// One scaled copy together with the function that works out its pixels. That function gets the
// rectangle, the new size and the target position, in this order.
struct ScaleCase {
  const char* dest;
  const char* selector;  // selector and value
  int w, h;
  Rect rect;  // as given to the command (whole pixels, or hundredths for method 21)
  std::function<Expected(const Rect&, int, int, int, int)> expected;
};

std::string ScaleLine(const ScaleCase& c) {
  // The test is on the exact selector text, so another spelling would send hundredths as whole
  // pixels. Only the rectangle takes the suffix; the new size is in whole pixels for every case.
  const bool hundredths = std::string(c.selector) == "scale_bilinear=1";
  const std::string suffix = hundredths ? "_100" : "";
  return "layer_effect src=\"t\", dest=\"" + std::string(c.dest) + "\", " + c.selector +
         ", new_width=" + std::to_string(c.w) + ", new_height=" + std::to_string(c.h) + ", x1" +
         suffix + "=" + std::to_string(c.rect.x1) + ", y1" + suffix + "=" +
         std::to_string(c.rect.y1) + ", x2" + suffix + "=" + std::to_string(c.rect.x2) + ", y2" +
         suffix + "=" + std::to_string(c.rect.y2) + "\n";
}

// Puts the cases into one script and compares each destination afterwards. The dest names within a
// call must differ, or a later copy would replace an earlier result before it is read.
void RunScaleCases(const std::vector<ScaleCase>& cases, bool use_sse = true) {
  LayerGame g;
  g.state.use_sse = use_sse;
  g.File("tile.bmp", EncodeBmp({.width = kTileW, .height = kTileH, .bits = 32, .value = Tile}));
  std::string script = "label SYSTEM_START\nlayer path=\"t\", file=\"tile.bmp\", order=1\n";
  for (const ScaleCase& c : cases) script += ScaleLine(c);
  ASSERT_EQ(g.Start(script + "quit\n"), 0) << g.diagnostics;
  g.Run();
  ASSERT_TRUE(g.dialog_codes.empty()) << g.Failure();
  for (const ScaleCase& c : cases) {
    const LayerRecord& r = *g.Record(c.dest);
    ASSERT_EQ(r.width, c.w) << c.dest;
    ASSERT_EQ(r.height, c.h) << c.dest;
    EXPECT_EQ(r.has_alpha, 1) << c.dest << ": the source's flag";
    for (int j = 0; j < c.h; ++j) {
      for (int i = 0; i < c.w; ++i) {
        const Expected want = c.expected(c.rect, c.w, c.h, i, j);
        // Pixels that the method leaves unwritten have no defined expectation and are passed over.
        if (!want) continue;
        ASSERT_EQ(LayerGame::Pixel(r, i, j), *want)
            << ScaleLine(c) << "first difference at (" << i << ", " << j << ")";
      }
    }
  }
}

TEST(LayerEffect, ReducingScaledCopiesFollowTheirSampleRules) {
  const Rect whole{0, 0, kTileW - 1, kTileH - 1};
  const auto eight = [](const Rect& r, int w, int h, int i, int j) {
    return PointSampled(42, false, r, w, h, i, j);
  };
  const auto four = [](const Rect& r, int w, int h, int i, int j) {
    return PointSampled(43, false, r, w, h, i, j);
  };
  // Besides the whole picture, each method gets rectangles that start inside it, and some reach
  // past its edges. The 9 x 7 cases keep the size, where the reduction conditions are only just
  // met.
  RunScaleCases({
      {"b1", "scale_reduce=1", 4, 4, whole, FourBilinear},
      {"b2", "scale_reduce=1", 3, 5, {1, 1, 7, 6}, FourBilinear},
      {"b3", "scale_reduce=1", 5, 4, {-3, 2, 8, 9}, FourBilinear},  // reaches past two edges
      {"b4", "scale_reduce=1", 9, 7, whole, FourBilinear},
      {"e1", "scale_reduce=2", 4, 3, whole, eight},
      {"e2", "scale_reduce=2", 2, 2, {2, 1, 8, 5}, eight},
      {"e3", "scale_reduce=2", 3, 3, {-4, -2, 6, 7}, eight},
      {"f1", "scale_reduce=3", 4, 3, whole, four},
      {"f2", "scale_reduce=3", 5, 2, {3, 0, 10, 6}, four},
      {"f3", "scale_reduce=3", 9, 7, whole, four},
      {"box2", "scale_reduce=4", 4, 3, whole, BoxAverage},
      {"box3", "scale_reduce=4", 2, 3, {1, 0, 7, 6}, BoxAverage},
      {"box1", "scale_reduce=4", 9, 7, whole, BoxAverage},
      {"box_tall", "scale_reduce=4", 2, 7, whole, BoxAverage},  // blocks run out after 1 row
  });
}

// A scaled copy's rectangle is not clamped to the picture: where its samples fall outside the
// picture the copy holds 0, never the picture's edge.
TEST(LayerEffect, ScaledCopiesOfARectangleReachingOutsideThePictureSeeZeroThere) {
  // This is 15 x 11 around the 9 x 7 picture: three columns too many on each side and two rows
  // above and below.
  const Rect around{-3, -2, 11, 8};
  RunScaleCases({
      {"n1", "scale_nearest", 15, 11, around, Nearest},
      {"n2", "scale_nearest", 7, 5, around, Nearest},
      {"n3", "scale_nearest", 20, 13, {-6, 4, 2, 12}, Nearest},
      {"bi", "scale_bilinear=1", 9, 6, {-250, -120, 1130, 780}, BilinearHundredths},
      {"box", "scale_reduce=4", 5, 3, around, BoxAverage},
      {"box_left", "scale_reduce=4", 2, 2, {-4, -4, 3, 3}, BoxAverage},
  });
}

TEST(LayerEffect, ReductionsWriteNothingWhenTheNewSizeExceedsTheRectangle) {
  LayerGame g;
  g.File("tile.bmp", EncodeBmp({.width = kTileW, .height = kTileH, .bits = 32, .value = Tile}));
  // The limit is the rectangle and not the picture: "tall" asks for 3 rows, which the picture has,
  // but y1=5 leaves only rows 5 and 6. The other two ask for 10 columns out of 9.
  ASSERT_EQ(g.Start("label SYSTEM_START\nlayer path=\"t\", file=\"tile.bmp\", order=1\n"
                    "layer_effect src=\"t\", dest=\"wide\", scale_reduce=1, new_width=10, "
                    "new_height=2\n"
                    "layer_effect src=\"t\", dest=\"tall\", scale_reduce=2, new_width=2, "
                    "new_height=3, y1=5\n"
                    "layer_effect src=\"t\", dest=\"box\", scale_reduce=4, new_width=10, "
                    "new_height=2\nquit\n"),
            0)
      << g.diagnostics;
  g.Run();
  ASSERT_TRUE(g.dialog_codes.empty()) << g.Failure();
  for (const char* name : {"wide", "tall", "box"}) {
    const LayerRecord& r = *g.Record(name);
    for (int y = 0; y < r.height; ++y) {
      for (int x = 0; x < r.width; ++x) EXPECT_EQ(LayerGame::Pixel(r, x, y), 0u) << name;
    }
  }
}

TEST(LayerEffect, FourSampleReductionAveragesInARoundedChainWithTheVectorSet) {
  const ProcessorFeatures features = ReadProcessorFeatures();
  // Selecting also makes the set active for what follows. When the reference set comes back there
  // is no rounded chain to test, and nothing has to be restored.
  if (SelectPixelOps(features, {}) == KernelSetKind::kReference) {
    GTEST_SKIP() << "this processor has no vector set";
  }
  const Rect whole{0, 0, kTileW - 1, kTileH - 1};
  const auto chain = [](const Rect& r, int w, int h, int i, int j) {
    return PointSampled(43, true, r, w, h, i, j);
  };
  const auto sum = [](const Rect& r, int w, int h, int i, int j) {
    return PointSampled(43, false, r, w, h, i, j);
  };
  RunScaleCases({{"c1", "scale_reduce=3", 4, 3, whole, chain},
                 {"c2", "scale_reduce=3", 3, 2, {2, 3, 8, 6}, chain}});
  // With the SSE routines switched off in the engine settings: the plain sum >> 2, even though
  // the vector set is active.
  RunScaleCases({{"s1", "scale_reduce=3", 4, 3, whole, sum},
                 {"s2", "scale_reduce=3", 3, 2, {2, 3, 8, 6}, sum}},
                /*use_sse=*/false);
  // The choice of kernels outlives the test, and other tests here expect the plain sum of the
  // reference set, so it is put back. A failed ASSERT in RunScaleCases returns only from that
  // helper, so this line is still reached.
  SelectPixelOps(features, {.force_reference = true});
}

TEST(LayerEffect, BilinearCopyOfARectangleInHundredths) {
  // "up" enlarges and "down" reduces the same rectangle, so the start's fraction is added on both
  // sides of the multiplication. "one" needs the special divisor, and "whole" starts on full
  // pixels and has no fraction to add.
  RunScaleCases({
      {"up", "scale_bilinear=1", 7, 5, {150, 120, 620, 480}, BilinearHundredths},
      {"down", "scale_bilinear=1", 3, 2, {150, 120, 620, 480}, BilinearHundredths},
      {"one", "scale_bilinear=1", 1, 1, {275, 333, 575, 433}, BilinearHundredths},
      {"whole", "scale_bilinear=1", 5, 4, {100, 200, 700, 500}, BilinearHundredths},
  });
}

}  // namespace
}  // namespace talven::test
