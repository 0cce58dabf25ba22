// The layer effects that the player runs, each from a small script over a 4 x 3 picture whose
// pixels are all different, read back from the layer records.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "graphics_commands/layer_game_fixture.h"
#include "graphics_image/image_fixtures.h"

namespace talven::test {
namespace {

uint32_t Card(int x, int y) {
  return static_cast<uint32_t>(0x204060 + x * 0x300000 + y * 0x1005);
}

struct EffectGame {
  LayerGame g;
  // Runs `lines` after loading the 4 x 3 card as "a" (order 1) and a 2 x 2 grey "b" (order 2).
  void Run(const std::string& lines) {
    g.File("card.bmp", EncodeBmp({.width = 4, .height = 3, .bits = 24, .value = Card}));
    g.File("grey.bmp", EncodeBmp({.width = 2, .height = 2, .bits = 24, .value = [](int, int) {
                                    return 0x808080u;
                                  }}));
    ASSERT_EQ(g.Start("label SYSTEM_START\nlayer path=\"a\", file=\"card.bmp\", order=1, x=3\n"
                      "layer path=\"b\", file=\"grey.bmp\", order=2\n" +
                      lines + "\nquit\n"),
              0)
        << g.diagnostics;
    g.Run();
    ASSERT_TRUE(g.dialog_codes.empty()) << g.Failure();
  }
  const LayerRecord& R(const std::string& path) { return *g.Record(path); }
  uint32_t P(const std::string& path, int x, int y) { return LayerGame::Pixel(R(path), x, y); }
};

TEST(LayerEffect, CopiesTakeTheRectangleAndTheFirstAlsoTheProperties) {
  EffectGame e;
  e.Run(R"(layer path="a", opacity=100, blend=2, mask="m", user_text="hello"
layer_effect src="a", dest="c", copy, x1=1, y1=1, x2=2, y2=2
layer_effect src="a", dest="d", copy_props
layer_effect src="a", dest="self", copy, x1=-5, x2=99)");
  const LayerRecord& c = e.R("c");
  ASSERT_EQ(c.width, 2);
  ASSERT_EQ(c.height, 2);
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
      EXPECT_TRUE((g & 0xFF) == ((g >> 8) & 0xFF) && (g & 0xFF) == ((g >> 16) & 0xFF)) << g;
      const uint32_t s = e.P("sepia", x, y);
      EXPECT_GE((s >> 16) & 0xFF, (s >> 8) & 0xFF) << "sepia is warm";
      EXPECT_GE((s >> 8) & 0xFF, s & 0xFF);
    }
  }
  EXPECT_EQ(e.P("bright", 0, 0), 0xFFA0C0E0u) << "+128 per channel, limited to 255";
  EXPECT_EQ(e.R("inv").width, 1);
  EXPECT_EQ(e.P("inv", 0, 0), 0xFF000000u | (0xFFFFFF - Card(1, 0)));
}

TEST(LayerEffect, FlipsFillsAndAlphaFlags) {
  EffectGame e;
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
  EXPECT_EQ(e.P("al2", 0, 2) >> 24, 7u);
  EXPECT_EQ(e.P("al2", 1, 2) >> 24, 255u);
  EXPECT_EQ(e.R("w").has_alpha, 1);
}

TEST(LayerEffect, PastesAndMasks) {
  EffectGame e;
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
  EXPECT_EQ(e.P("over", 0, 1), 0xFF000000u | Card(1, 0)) << "pasted at (-1, 1), clipped";
  EXPECT_EQ(e.R("over").has_alpha, 1);
}

TEST(LayerEffect, TrimCanvasAndExchange) {
  EffectGame e;
  e.Run(R"(layer_effect src="a", dest="t", fill_value, value=0, x1=0, x2=3, y1=0, y2=0
layer_effect src="t", dest="t2", trim, value=15
layer_effect src="t", dest="t0", trim, value=0
layer_effect src="a", dest="crop", canvas, x1=-1, y1=-1, x2=-1, y2=-1
layer_effect src="a", dest="pad", canvas, x1=1, y1=0, x2=0, y2=0
layer_effect src="a", dest="b", swap_props)");
  EXPECT_EQ(e.R("t2").width, 4);
  EXPECT_EQ(e.R("t2").height, 2) << "the transparent top row is trimmed";
  EXPECT_EQ(e.P("t2", 0, 0), 0xFF000000u | Card(0, 1));
  EXPECT_EQ(e.R("t0").height, 3);
  EXPECT_EQ(e.R("crop").width, 2);
  EXPECT_EQ(e.R("crop").height, 1);
  EXPECT_EQ(e.P("crop", 0, 0), 0xFF000000u | Card(1, 1));
  EXPECT_EQ(e.R("pad").width, 5);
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
  ASSERT_EQ(g.Start("global int n = 0\nlabel SYSTEM_START\nlayer path=\"a\", file=\"a.bmp\", "
                    "order=1\nlayer_effect src=\"a\", canvas, x1=-1, x2=-1\nn = 1\nquit\n"),
            0);
  ++g.run.script_pass_counter;
  g.machine->RunSchedulerPass();
  ASSERT_EQ(g.MessageBoxes().size(), 1u);
  EXPECT_EQ(g.MessageBoxes()[0], "リサイズ後のサイズが不正です。");
  EXPECT_EQ(g.I(1000), 0) << "the command failed and stopped the process for this pass";
  EXPECT_EQ(g.Record("a")->width, 2);
}

TEST(LayerEffect, NearestScaledCopyOfTheWholePictureAndOfARectangle) {
  EffectGame e;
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
  e.Run(R"(layer_effect src="a", dest="m1", mosaic, value=1
layer_effect src="a", dest="m100", mosaic, value=100
layer_effect src="b", dest="blur", blur, value=3
layer_effect src="a", dest="blur1", blur, value=1, x1=0, x2=2, y1=0, y2=0
layer_effect src="a", dest="wave0", wave, value=0, value2=30
layer_effect src="a", dest="swirl0", swirl, value=0
layer_effect src="a", dest="s1", scatter, value=1
layer_effect src="a", dest="s2", scatter, value=2)");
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
  EXPECT_EQ(e.P("blur1", 0, 0), average({Card(0, 0), Card(1, 0)}));
  EXPECT_EQ(e.P("blur1", 1, 0), average({Card(0, 0), Card(1, 0), Card(2, 0)}));
}

TEST(LayerEffect, RotationByWholeTurnsHalfTurnsAndAnAngle) {
  EffectGame e;
  e.Run(R"(layer_effect src="a", dest="r360", rotate, value=360
layer_effect src="a", dest="r180", rotate, value=180
layer_effect src="a", dest="r45", rotate=1, value=45
layer_effect src="b", dest="sq", rotate=2, value=90)");
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x) {
      EXPECT_EQ(e.P("r360", x, y), 0xFF000000u | Card(x, y));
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
  std::vector<std::string> calls;
  e.g.state.draw_text = [&](LayerRecord& layer, int64_t slot, std::string_view text, int32_t x,
                            int32_t y, int32_t dilation) {
    calls.push_back(std::to_string(slot) + ":" + std::string(text) + "@" + std::to_string(x) + "," +
                    std::to_string(y) + "/" + std::to_string(dilation));
    std::memset(layer.Row(y) + x * 4, 0xEE, 4);
  };
  e.g.state.select_font = [&](int64_t slot) { calls.push_back("slot " + std::to_string(slot)); };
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
  EXPECT_EQ(e.P("b", 0, 0), 0xFF808080u) << "at x1 = -4 as given: the card lies left of b";
}

TEST(LayerEffect, EffectsNotRunYetAreReported) {
  for (const char* line : {"layer_effect src=\"a\", dest=\"c\", scale_reduce=1, new_width=2, "
                           "new_height=2",
                           "layer_effect src=\"a\", draw_text, text=\"x\""}) {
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

}  // namespace
}  // namespace talven::test
