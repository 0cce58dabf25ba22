// The layer commands in small scripts: creation, sharing, operators, groups, crops, masks, the
// queries, deletion, image-pack frames with the header query, the layer path prefix, and every
// error of the commands reported by number at the script's file and line.
#include <gtest/gtest.h>
#include <png.h>

#include <string>

#include "graphics_commands/layer_game_fixture.h"
#include "graphics_image/image_fixtures.h"

namespace talven::test {
namespace {

// Encodes a 24-bit BMP whose pixels all have the same 0xRRGGBB colour. The size error test patches
// the header of one of these, so the result has to stay a plain BMP file with its width at byte
// 18.
std::vector<uint8_t> SolidBmp(int width, int height, uint32_t rgb) {
  return EncodeBmp(
      {.width = width, .height = height, .bits = 24, .value = [=](int, int) { return rgb; }});
}

// Declares the variables the scripts report through: the test reads n[i] back as g.I(1000, i) and
// t as g.T(1001), so the order of the two declarations matters. The starting values -9 and "?"
// show up when a query stored nothing. It is exactly three lines long, and the error test counts
// on that when it works out line numbers.
std::string Prelude() {
  return "global int n[32] = -9\nglobal text t = \"?\"\nlabel SYSTEM_START\n";
}

// Compound operators are limited to the range of the property while plain assignments are not.
// Traced: opacity 200 + 100 is held at 256, x is 10 * 3 = 30 and survives the division by zero,
// order 3 - 10 is held at 1, and mask_level 100 - 200 is held at 0.
TEST(LayerCommand, OperatorsKeepTheirBounds) {
  LayerGame g;
  g.File("a.bmp", SolidBmp(4, 4, 0x808080));
  ASSERT_EQ(g.Start(Prelude() + R"(layer path="a", file="a.bmp", order=3, opacity=200, x=10
layer path="a", opacity+=100, x*=3, y-=7, order-=10, user_value=0x7FFFFFFFFFFFFFFF
layer path="a", user_value+=1, mask_level=100, sprite1=5, float1=7, level_param=200, keep_buffer=1
layer path="a", mask_level-=200
layer path="a", sprite1*=-4, float1/=2
layer path="a", x/=0, level_param+=100, colour_param=-5, keep_buffer+=1, blend=3
layer_info path="a", opacity, out=n[0]
layer_info path="a", x, out=n[1]
layer_info path="a", y, out=n[2]
layer_info path="a", order, out=n[3]
layer_info path="a", user_value, out=n[4]
layer_info path="a", mask_level, out=n[5]
layer_info path="a", blend, out=n[6]
quit
)"),
            0)
      << g.diagnostics;
  g.Run();
  // This has to hold before the values mean anything: a reported error ends the run, and the
  // queries after it would leave their n entries at -9.
  ASSERT_TRUE(g.dialog_codes.empty()) << g.Failure();
  EXPECT_EQ(g.I(1000, 0), 256) << "an addition stops at the upper bound";
  EXPECT_EQ(g.I(1000, 1), 30) << "x has no bounds; a zero divisor keeps the value";
  EXPECT_EQ(g.I(1000, 2), -7);
  EXPECT_EQ(g.I(1000, 3), 1) << "an order never falls below 1";
  EXPECT_EQ(g.I(1000, 4), INT64_MIN) << "64-bit values wrap";
  EXPECT_EQ(g.I(1000, 5), 0) << "a subtraction stops at the lower bound";
  EXPECT_EQ(g.I(1000, 6), 3);
  const LayerRecord& r = *g.Record("a");
  // 5 * -4: the sprite value may go negative.
  EXPECT_EQ(r.sprite_values[0], -20);
  // 7 / 2 is stored as 3, not 3.5: the quotient loses its fraction even though the field is a
  // float.
  EXPECT_FLOAT_EQ(r.stored_floats[0], 3.0f);
  // level_param: 200 + 100 is held at 256, the same upper bound as for opacity.
  EXPECT_EQ(r.stored_ints[0], 256);
  EXPECT_EQ(r.stored_ints[1], -5) << "a plain assignment is not limited";
  // keep_buffer is a switch held to 1, so 1 + 1 stays 1.
  EXPECT_EQ(r.keep_buffer, 1);
}

// share makes a further name for one record, not a copy. A move through b is therefore seen
// through a, and deleting a removes only that name: c still answers with the moved x and the
// picture's colour.
TEST(LayerCommand, SharedRecordsMoveTogetherAndOutliveOneName) {
  LayerGame g;
  g.File("a.bmp", SolidBmp(2, 2, 0x123456));
  ASSERT_EQ(g.Start(Prelude() + R"(layer path="a", file="a.bmp", order=1
layer path="b", share="a", order=2
layer path="c", share="a", order=3
layer path="b", x=9
layer_info path="a", x, out=n[0]
layer_delete path="a"
layer_info path="a", exists, out=n[1]
layer_info path="c", x, out=n[2]
layer_info path="c", layer_colour, px=1, py=1, out=n[3]
quit
)"),
            0)
      << g.diagnostics;
  g.Run();
  ASSERT_TRUE(g.dialog_codes.empty()) << g.Failure();
  EXPECT_EQ(g.I(1000, 0), 9);
  EXPECT_EQ(g.I(1000, 1), 0);
  EXPECT_EQ(g.I(1000, 2), 9);
  EXPECT_EQ(g.I(1000, 3), 0x123456);
  // Compares the record pointers, so two equal copies would not pass.
  EXPECT_EQ(g.Record("b"), g.Record("c"));
  // Three names held the record and one was deleted.
  EXPECT_EQ(g.Record("b")->reference_count, 2);
}

// Assigning a value a layer already has must not cause a redraw, while a real move must mark the
// area left behind as well as the new one.
TEST(LayerCommand, UnchangedPositionInvalidatesNothingAndAMoveInvalidatesBothPlaces) {
  LayerGame g;
  g.File("a.bmp", SolidBmp(4, 4, 0x808080));
  // Three games over the same layer tree; the change marks are cleared in between like after a
  // frame.
  ASSERT_EQ(
      g.Start("label SYSTEM_START\nlayer path=\"a\", file=\"a.bmp\", order=1, x=5, y=6\nquit\n"),
      0);
  g.Run();
  // Creating the layer marks the window as changed. Without this reset those marks would still be
  // set when the next script is checked for having made none.
  g.tree.ClearChangeMarks();
  // The tree outlives the game run, so this second script finds layer a in place. The opacity of
  // 256 is what a new layer already has, so all three assignments change nothing.
  ASSERT_EQ(g.Start("label SYSTEM_START\nlayer path=\"a\", x=5, y=6, opacity=256\nquit\n"), 0);
  g.Run();
  // Held by reference and read again after the third run, so it shows the marks of that run too.
  const LayerRecord& w0 = *g.Record(":W0/");
  EXPECT_EQ(w0.changed, 0);
  EXPECT_EQ(w0.dirty, 0);
  ASSERT_EQ(g.Start("label SYSTEM_START\nlayer path=\"a\", x=20\nquit\n"), 0);
  g.Run();
  ASSERT_TRUE(g.dialog_codes.empty()) << g.Failure();
  EXPECT_EQ(w0.dirty, 1);
  // The rectangle's right and bottom edges are inclusive. The 4 x 4 layer covered x 5 to 8 and now
  // covers 20 to 23, with y 6 to 9 both times, so the union is 5, 6, 23, 9.
  EXPECT_EQ(w0.dirty_rect, (LayerRect{5, 6, 23, 9})) << "the old and the new place";
}

// Screen queries add the group's position to the layer's own. The 4 x 4 layer at 2, 1 in a group
// at 7, 3 covers x 9 to 12 and y 4 to 7, so 9, 4 and 12, 7 are its opposite corners and 8, 4 just
// misses it. The script leaves n[6] unused.
TEST(LayerCommand, GroupsHoldCanvasesAndPositionsAddUpOnScreen) {
  LayerGame g;
  g.File("a.bmp", SolidBmp(4, 4, 0x00FF00));
  ASSERT_EQ(g.Start(Prelude() + R"(layer path="g/", width=20, height=10, order=2, x=7, y=3
layer path="g/a", file="a.bmp", order=1, x=2, y=1
layer_info path="g/", width, out=n[0]
layer_info path="g/a", colour_at=0, px=9, py=4, out=n[1]
layer_info path="g/a", colour_at=0, px=8, py=4, out=n[2]
layer_info path="g/a", alpha_at=0, px=12, py=7, out=n[3]
layer_info path="g/a", colour_at=0, px=100, py=4, out=n[4]
layer path="g/", width=30
layer_info path="g/", width, out=n[5]
layer_delete path="g/"
layer_info path="g/", exists, out=n[7]
layer path="g/", order=1
layer_info path="g/", exists, out=n[8]
quit
)"),
            0)
      << g.diagnostics;
  g.Run();
  ASSERT_TRUE(g.dialog_codes.empty()) << g.Failure();
  EXPECT_EQ(g.I(1000, 0), 20);
  EXPECT_EQ(g.I(1000, 1), 0x00FF00) << "the layer's top-left is at 7 + 2, 3 + 1 on screen";
  EXPECT_EQ(g.I(1000, 2), -1) << "left of the layer";
  EXPECT_EQ(g.I(1000, 3), 255);
  EXPECT_EQ(g.I(1000, 4), -1) << "outside the window's screen";
  EXPECT_EQ(g.I(1000, 5), 30);
  // Looked up in the tree directly, because the script asks only about the group and the child
  // could otherwise be left behind unnoticed.
  EXPECT_EQ(g.tree.Lookup("g/a", LayerKind::kImage).node, nullptr)
      << "a group is deleted with everything below it";
  EXPECT_EQ(g.I(1000, 7), 0);
  EXPECT_EQ(g.I(1000, 8), 0) << "a group without width and height is not made";
}

// The picture is drawn into the group's canvas and the canvas onto the window: 10 + 2 puts the red
// square at 12 to 15 on both axes, inside a group that covers 10 to 17.
TEST(LayerCommand, GroupCanvasIsComposedAndDrawnOnTheScreen) {
  LayerGame g;
  g.File("red.bmp", SolidBmp(4, 4, 0xFF0000));
  ASSERT_EQ(g.Start(Prelude() + R"(layer path="g/", width=8, height=8, order=1, x=10, y=10
layer path="g/r", file="red.bmp", order=1, x=2, y=2
quit
)"),
            0)
      << g.diagnostics;
  g.Run();
  ASSERT_TRUE(g.dialog_codes.empty()) << g.Failure();
  LayerNode* w0 = g.Node(":W0/");
  ASSERT_NE(w0, nullptr);
  // Composing is called by hand on the window's root group, since the window's pixels are what the
  // checks below read.
  ASSERT_EQ(Compose(g.tree, g.workers, *w0, false), 0);
  EXPECT_EQ(LayerGame::Pixel(*w0->record, 12, 12), 0xFFFF0000u);
  // 11, 11 lies inside the group but outside the picture. Only the colour bits are compared, so
  // the alpha there is left open.
  EXPECT_EQ(LayerGame::Pixel(*w0->record, 11, 11) & 0xFFFFFF, 0u) << "the group's clear canvas";
  EXPECT_EQ(LayerGame::Pixel(*w0->record, 30, 30), 0u) << "nothing drawn outside the group";
}

// The given size replaces the file's 4 x 4 without scaling: rows 2 and 3 are cut off, and columns
// 4 and 5 are added on the right. Columns 3 and 4 are therefore the last of the picture and the
// first of the padding.
TEST(LayerCommand, WidthAndHeightCropOrPadTheLoadedPicture) {
  LayerGame g;
  g.File("a.bmp", SolidBmp(4, 4, 0x0000FF));
  ASSERT_EQ(g.Start(Prelude() + R"(layer path="a", file="a.bmp", order=1, width=6, height=2
layer_info path="a", width, out=n[0]
layer_info path="a", height, out=n[1]
layer_info path="a", pixel_at=0, px=3, py=1, out=n[2]
layer_info path="a", pixel_at=0, px=4, py=1, out=n[3]
quit
)"),
            0)
      << g.diagnostics;
  g.Run();
  ASSERT_TRUE(g.dialog_codes.empty()) << g.Failure();
  EXPECT_EQ(g.I(1000, 0), 6);
  EXPECT_EQ(g.I(1000, 1), 2);
  // The script's integers have 64 bits. The cast keeps the low 32, so the comparison does not
  // depend on how a pixel with its top bit set was widened.
  EXPECT_EQ(static_cast<uint32_t>(g.I(1000, 2)), 0xFF0000FFu);
  EXPECT_EQ(static_cast<uint32_t>(g.I(1000, 3)), 0xFF000000u) << "padding is opaque black";
}

TEST(LayerCommand, AZeroSizeIsAnEmptyPictureNotAMemoryFailure) {
  // Crops to no columns or no rows, and a group of no size: each layer takes the size and holds no
  // pixels; nothing is reported, the script runs on, and the screen composes around them.
  LayerGame g;
  g.File("a.bmp", SolidBmp(4, 4, 0x0000FF));
  ASSERT_EQ(g.Start(Prelude() + R"(layer path="a", file="a.bmp", order=1, width=0, height=0
layer path="b", file="a.bmp", order=2, width=0, height=3
layer path="c", file="a.bmp", order=3, width=5, height=0
layer path="g/", width=0, height=0, order=4
layer_info path="a", width, out=n[0]
layer_info path="a", height, out=n[1]
layer_info path="b", height, out=n[2]
layer_info path="c", width, out=n[3]
layer_info path="a", exists, out=n[4]
layer path="a", file="a.bmp", width=2, height=2
layer_info path="a", pixel_at=0, px=1, py=1, out=n[5]
n[6] = 1
quit
)"),
            0)
      << g.diagnostics;
  g.Run();
  ASSERT_TRUE(g.dialog_codes.empty()) << g.Failure();
  // n[6] is set by the last statement before quit, so it would still be -9 had any of the empty
  // layers stopped the script.
  EXPECT_EQ(g.I(1000, 6), 1) << "the script ran to its end";
  EXPECT_EQ(g.I(1000, 0), 0);
  EXPECT_EQ(g.I(1000, 1), 0);
  EXPECT_EQ(g.I(1000, 2), 3);
  EXPECT_EQ(g.I(1000, 3), 5);
  EXPECT_EQ(g.I(1000, 4), 1);
  EXPECT_EQ(static_cast<uint32_t>(g.I(1000, 5)), 0xFF0000FFu) << "an empty layer loads again";
  // The records must exist with their sizes and yet own no buffer; code that reads pixels has to
  // expect this state.
  for (const char* path : {"b", "c", "g/"}) {
    ASSERT_NE(g.Record(path), nullptr) << path;
    EXPECT_FALSE(g.Record(path)->pixels) << path;
  }
  LayerNode* w0 = g.Node(":W0/");
  ASSERT_NE(w0, nullptr);
  ASSERT_EQ(Compose(g.tree, g.workers, *w0, false), 0);
  EXPECT_EQ(LayerGame::Pixel(*w0->record, 1, 1), 0xFF0000FFu);
  // Layer a was reloaded at 2 x 2, so it covers 0 to 1 only. A pixel at 3, 3 would show if a had
  // kept the file's full size or if an empty layer had drawn something.
  EXPECT_EQ(LayerGame::Pixel(*w0->record, 3, 3), 0u) << "the empty layers draw nothing";
}

// A layer used as alpha_mask supplies the alpha of another layer of the same size. The last
// command breaks that rule on purpose, after all queries have stored their results, so this test
// expects a message instead of a quiet run.
TEST(LayerCommand, AlphaMaskMaskNameAndQueries) {
  LayerGame g;
  g.File("a.bmp", SolidBmp(3, 2, 0x112233));
  // Only the blue byte is set, and the alpha read back is exactly 0xC0: the mask's blue byte is
  // taken as it is, not averaged with the others. Column 1 is black and so becomes fully
  // transparent.
  g.File("m.bmp", EncodeBmp({.width = 3, .height = 2, .bits = 24, .value = [](int x, int) {
                               return uint32_t(x == 1 ? 0x000000 : 0x0000C0);
                             }}));
  g.File("small.bmp", SolidBmp(2, 2, 0));
  ASSERT_EQ(g.Start(Prelude() + R"(layer path="m", file="m.bmp", order=1
layer path="a", file="a.bmp", order=2, alpha_mask="m", mask="fade", mask_vague=256
layer_info path="a", alpha_at=0, px=0, py=0, out=n[0]
layer_info path="a", alpha_at=0, px=1, py=0, out=n[1]
layer_info path="a", mask, out=t
layer_info path="a", mask_vague, out=n[2]
layer_info path="a", edge, px=3, out=n[3]
layer_info path="a", edge, px=3, out=n[3]
layer_info path="a", edge, px=4, out=n[4]
layer_info path="a", edge, px=9, out=n[5]
layer_info path="missing", mask, out=t
layer_info path="missing", width, out=n[6]
layer_info path="a", out=n[7]
layer path="small", file="small.bmp", order=3
layer path="a", alpha_mask="small"
quit
)"),
            0)
      << g.diagnostics;
  g.Run();
  EXPECT_EQ(g.I(1000, 0), 0xC0);
  EXPECT_EQ(g.I(1000, 1), 0);
  EXPECT_EQ(g.I(1000, 2), 256);
  // For the edge query px picks a side instead of a column: 3 is the left edge and 4 the right.
  // Columns 0 and 2 are visible, so the transparent column between them does not end the search.
  EXPECT_EQ(g.I(1000, 3), 0) << "left edge of the visible pixels";
  EXPECT_EQ(g.I(1000, 4), 2) << "right edge";
  EXPECT_EQ(g.I(1000, 5), 0) << "an unknown side";
  // t was filled by the mask query on layer a before this, so the query on the missing layer must
  // really store the empty text and not just leave t alone.
  EXPECT_EQ(g.T(1001), "") << "a missing layer gives the empty text";
  EXPECT_EQ(g.I(1000, 6), 0);
  EXPECT_EQ(g.I(1000, 7), 0) << "no selector";
  EXPECT_EQ(g.Record("a")->has_alpha, 1);
  // This failure arrives as a message box with text, not as a numbered dialog code like those in
  // the error table further down.
  ASSERT_EQ(g.MessageBoxes().size(), 1u) << "a mask of another size";
  EXPECT_EQ(g.MessageBoxes()[0], "レイヤ画像とマスクレイヤ画像のサイズが異なります。");
  EXPECT_TRUE(g.run.Quitting());
}

// A picture file that cannot be found is not an error: the layer is still created, as a 1 x 1
// picture with alpha 0, and the script runs on.
TEST(LayerCommand, MissingFileGivesOneTransparentPixel) {
  LayerGame g;
  ASSERT_EQ(g.Start(Prelude() + R"(layer path="a", file="nothing.png", order=1
layer_info path="a", width, out=n[0]
layer_info path="a", pixel_at=0, px=0, py=0, out=n[1]
quit
)"),
            0)
      << g.diagnostics;
  g.Run();
  ASSERT_TRUE(g.dialog_codes.empty()) << g.Failure();
  EXPECT_EQ(g.I(1000, 0), 1);
  EXPECT_EQ(g.I(1000, 1), 0x00808080);
}

// Loading over an existing layer has to replace size, pixels and the alpha flag together,
// whichever buffer is used. Leftovers of an earlier picture would show as wrong pixels, a stale
// flag or non-zero spare bytes.
TEST(LayerCommand, PicturesReplaceOnesOfTheSameSizeAndOfOtherSizes) {
  LayerGame g;
  g.File("red.bmp", SolidBmp(3, 2, 0xFF0000));
  g.File("fade.png",
         EncodePng(3, 2, {.colour_type = PNG_COLOR_TYPE_RGB_ALPHA, .value = [](int x, int y) {
                            // The alpha is x * 0x50 + y, so it differs from pixel to pixel: 0 at
                            // 0, 0, then 0x50 at 1, 0 and 0xA0 + 1 = 0xA1 at 2, 1.
                            return static_cast<uint32_t>(x * 0x50 + y) << 24 | 0x123456;
                          }}));
  g.File("tall.jpg", EncodeJpeg(MakePicture(2, 4, [](int, int) { return 0xFF808080u; }), 95));
  // a: the same size again (decoded into its own buffer); b: a new size (a spare buffer that
  // changes places with b's); c: a new layer that may be given the buffer b gave up.
  ASSERT_EQ(g.Start(Prelude() + R"(layer path="a", file="red.bmp", order=1
layer path="s", share="a", order=2
layer path="a", file="fade.png"
layer path="b", file="red.bmp", order=3
layer path="b", file="tall.jpg"
layer path="c", file="fade.png", order=4
quit
)"),
            0)
      << g.diagnostics;
  g.Run();
  ASSERT_TRUE(g.dialog_codes.empty()) << g.Failure();
  // The file was replaced through a after s began to share it, so the load must fill the existing
  // record; a new record for a would leave s with the old picture.
  EXPECT_EQ(g.Record("s"), g.Record("a")) << "the shared name shows the same record";
  for (const char* name : {"a", "c"}) {
    const LayerRecord& r = *g.Record(name);
    ASSERT_EQ(r.width, 3) << name;
    ASSERT_EQ(r.height, 2) << name;
    // Layer a held an opaque BMP before, so its flag has to change from 0 to 1 with the new file.
    EXPECT_EQ(r.has_alpha, 1) << name;
    // The file has the colour 0x123456 here with alpha 0. A fully transparent pixel does not keep
    // its colour but becomes one fixed value.
    EXPECT_EQ(LayerGame::Pixel(r, 0, 0), kTransparentPixel) << name;
    EXPECT_EQ(LayerGame::Pixel(r, 1, 0), 0x50123456u) << name;
    EXPECT_EQ(LayerGame::Pixel(r, 2, 1), 0xA1123456u) << name;
  }
  const LayerRecord& b = *g.Record("b");
  ASSERT_EQ(b.width, 2);
  ASSERT_EQ(b.height, 4);
  EXPECT_EQ(b.has_alpha, 0);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 2; ++x) {
      EXPECT_EQ(LayerGame::Pixel(b, x, y) >> 24, 0xFFu);
      // JPEG is lossy, so the green byte is only compared to within 2.
      EXPECT_NEAR(static_cast<int>(LayerGame::Pixel(b, x, y) >> 8 & 0xFF), 0x80, 2);
    }
  }
  for (const char* name : {"a", "b", "c"}) {
    const LayerRecord& r = *g.Record(name);
    // The buffer is larger than the picture: a 3 x 2 picture fills 24 bytes and a 2 x 4 one 32,
    // and everything after that is spare. A reused buffer must have its spare part cleared, or
    // bytes of the earlier picture would remain there.
    const size_t picture_bytes = static_cast<size_t>(r.width) * r.height * 4;
    ASSERT_EQ(r.pixels.size(), PixelBuffer::BytesFor(r.width, r.height)) << name;
    for (size_t k = picture_bytes; k < r.pixels.size(); ++k) {
      ASSERT_EQ(r.pixels.data()[k], 0) << name << ": the spare row and pixel stay zero";
    }
  }
}

// Relative paths start at the prefix, a leading colon starts at the root, and ".." goes up one
// group. With the prefix at W0/sub, "a" is created as W0/sub/a, which both longer spellings find.
// Back at W0, "a" means W0/a, which does not exist.
TEST(LayerCommand, LayerPathPrefixIsReadAndWritten) {
  LayerGame g;
  g.File("a.bmp", SolidBmp(2, 2, 0x010203));
  ASSERT_EQ(g.Start(Prelude() + R"(t = $layer_prefix
layer path="sub/", width=4, height=4, order=1
$layer_prefix = "W0/sub"
layer path="a", file="a.bmp", order=1
layer_info path=":W0/sub/a", exists, out=n[0]
layer_info path="../sub/a", exists, out=n[1]
$layer_prefix = "W0"
layer_info path="a", exists, out=n[2]
quit
)"),
            0)
      << g.diagnostics;
  g.Run();
  ASSERT_TRUE(g.dialog_codes.empty()) << g.Failure();
  EXPECT_EQ(g.T(1001), "W0");
  EXPECT_EQ(g.I(1000, 0), 1);
  EXPECT_EQ(g.I(1000, 1), 1);
  EXPECT_EQ(g.I(1000, 2), 0);
  // The script variable and the tree's current path are one state: the last assignment in the
  // script is still in force after the run.
  EXPECT_EQ(g.tree.current_path(), "W0");
}

// An image pack of three flat frames (red, green, blue), with alpha when asked.
std::vector<uint8_t> ThreeFramePack(bool alpha) {
  const uint32_t colours[3] = {0xFF0000, 0x00FF00, 0x0000FF};
  std::vector<std::vector<uint8_t>> colour_streams;
  std::vector<std::vector<uint8_t>> alpha_streams;
  std::vector<ImagePackSource> frames;
  for (uint32_t c : colours) {
    colour_streams.push_back(EncodeJpeg(MakePicture(8, 8, [=](int, int) { return c; }), 95));
    // The alpha streams are built in either case; the alpha argument passed to BuildImagePack
    // decides whether the pack is one with alpha.
    alpha_streams.push_back(
        EncodeJpeg(MakePicture(8, 8, [](int, int) { return 0x000080u; }), 95, true));
  }
  for (size_t i = 0; i < 3; ++i) frames.push_back({colour_streams[i], alpha_streams[i]});
  // The three numbers go into the header and are read back in reverse order: count1 gives 33,
  // count2 gives 22 and count3 gives 11. count4 is the number of frames.
  return BuildImagePack(frames, alpha, {11, 22, 33});
}

// A pack stays loaded between commands, so later layer_frame commands can leave out the file until
// layer_frame_release. The name ANIM.pak also finds anim.pak, so case does not matter in the
// lookup.
TEST(LayerFrame, FramesAreClampedAndTheHeaderCountsStayAfterRelease) {
  LayerGame g;
  g.File("anim.pak", ThreeFramePack(false));
  g.File("alpha.pak", ThreeFramePack(true));
  g.File("a.bmp", SolidBmp(2, 2, 0));
  ASSERT_EQ(g.Start(Prelude() + R"(layer path="a", file="a.bmp", order=1
layer_frame layer="a", file="ANIM.pak", frame=1
layer_info path="a", layer_colour, px=3, py=3, out=n[0]
layer_frame layer="a", frame=99
layer_info path="a", layer_colour, px=3, py=3, out=n[1]
layer_frame layer="a", frame=-5
layer_info path="a", layer_colour, px=3, py=3, out=n[2]
layer_info path="a", width, out=n[3]
file_header_query count1, out=n[4]
file_header_query count2, out=n[5]
file_header_query count3, out=n[6]
file_header_query count4, out=n[7]
layer_frame_release
file_header_query count1, out=n[8]
file_header_query count4, out=n[9]
layer_frame layer="a", frame=0
layer_info path="a", width, out=n[10]
layer_frame layer="a", file="alpha.pak", frame=2
layer_info path="a", alpha_at=0, px=1, py=1, out=n[11]
quit
)"),
            0)
      << g.diagnostics;
  g.Run();
  ASSERT_TRUE(g.dialog_codes.empty()) << g.Failure();
  // Compares blue, green and red separately and allows a difference of 4 in each, because the
  // frames went through JPEG.
  auto near = [](int64_t got, uint32_t want) {
    for (int s = 0; s < 24; s += 8) {
      if (std::abs(int((got >> s) & 0xFF) - int((want >> s) & 0xFF)) > 4) return false;
    }
    return true;
  };
  EXPECT_TRUE(near(g.I(1000, 0), 0x00FF00)) << std::hex << g.I(1000, 0);
  EXPECT_TRUE(near(g.I(1000, 1), 0x0000FF)) << "past the end: the last frame";
  EXPECT_TRUE(near(g.I(1000, 2), 0xFF0000)) << "below 0: the first frame";
  // The layer started as a 2 x 2 BMP and has taken on the frame's size.
  EXPECT_EQ(g.I(1000, 3), 8);
  EXPECT_EQ(g.I(1000, 4), 33);
  EXPECT_EQ(g.I(1000, 5), 22);
  EXPECT_EQ(g.I(1000, 6), 11);
  EXPECT_EQ(g.I(1000, 7), 3);
  EXPECT_EQ(g.I(1000, 8), 0) << "release clears the first count";
  EXPECT_EQ(g.I(1000, 9), 3) << "and keeps the others";
  // The pack was released before this command. The layer keeps the last frame's width of 8, and no
  // error is reported.
  EXPECT_EQ(g.I(1000, 10), 8) << "with no pack loaded nothing happens";
  EXPECT_NEAR(g.I(1000, 11), 0x80, 3);
  EXPECT_EQ(g.Record("a")->has_alpha, 1);
}

// Every error of the layer commands: the number, and a located report naming main.kxs and the
// failing command's line (the last line of each script).
TEST(LayerCommandErrors, AreReportedByNumberAtTheirLine) {
  struct Case {
    const char* lines;  // the failing command is the last line
    int code;
  };
  // Where a command needs a layer to fail on, the first line makes it and the second fails. One
  // number can come from several commands: 100230 is a path through a group that does not exist,
  // whether in layer, layer_info or layer_delete, and 101250 is a missing layer named by share or
  // by layer_frame.
  const Case cases[] = {
      {"layer path=\"nope\", x=5", 101230},
      {"layer path=\"a\", file=\"a.bmp\"", 100240},
      {"layer path=\"g/\", file=\"a.bmp\", order=1", 101280},
      {"layer path=\"g/\", width=4, height=4, order=1\nlayer path=\"g/\", file=\"a.bmp\"", 101280},
      {"layer path=\"a\", share=\"missing\", order=1", 101250},
      {"layer path=\"a\", file=\"a.bmp\", order=1, width=10", 100243},
      {"layer path=\"a\", file=\"a.bmp\", order=1\nlayer path=\"a\", width=3, height=3", 100244},
      {"layer path=\"no/where\", file=\"a.bmp\", order=1", 100230},
      {"layer path=\"a b\", file=\"a.bmp\", order=1", 100242},
      {"layer path=\"a\", file=\"bad.bmp\", order=1", 100070},
      {"layer path=\"a\", file=\"huge.bmp\", order=1", 100091},
      {"layer path=\"a\", file=\"bad.png\", order=1", 100200},
      {"layer path=\"a\", file=\"bad.jpg\", order=1", 100210},
      {"layer path=\"a\", file=\"bad.gif\", order=1", 100215},
      {"layer_info path=\"no/where\", exists, out=n[0]", 100230},
      {"layer path=\"a\", file=\"a.bmp\", order=1, opacity=300", 101000},
      {"layer path=\"a\", file=\"a.bmp\", order=1\nlayer_info path=\"a\", layer_colour, out=n[0]",
       101295},
      {"layer_frame layer=\"missing\", file=\"anim.pak\"", 101250},
      {"layer_frame file=\"nothing.pak\"", 104010},
      {"layer_frame file=\"a.bmp\"", 104010},
      {"layer_delete path=\"no/where/x\"", 100230},
      {"layer path=\"a\", file=\"a.bmp\", order=1\nlayer_effect src=\"a\", copy", 101296},
      {"layer path=\"a\", file=\"a.bmp\", order=1\nlayer_effect src=\"a\", swap", 101297},
      {"layer path=\"a\", file=\"a.bmp\", order=1\nlayer_effect src=\"a\", paste", 101298},
      {"layer path=\"a\", file=\"a.bmp\", order=1\nlayer_effect src=\"a\", dest=\"g/\", copy",
       101291},
      {"layer path=\"a\", file=\"a.bmp\", order=1\nlayer_effect src=\"a\", dest=\"b\", swap, x1=0",
       101281},
      {"layer path=\"a\", file=\"a.bmp\", order=1\nlayer_effect src=\"a\", rotate, value=9, y2=1",
       101282},
      {"layer path=\"a\", file=\"a.bmp\", order=1\nlayer_effect src=\"a\", mosaic, value=2, x1=0",
       101283},
      {"layer path=\"a\", file=\"a.bmp\", order=1\nlayer_effect src=\"a\", scatter, value=2, y1=0",
       101284},
      {"layer path=\"a\", file=\"a.bmp\", order=1\nlayer_effect src=\"a\", saturation, value=257",
       101000},
      {"layer path=\"a\", file=\"a.bmp\", order=1\nlayer_effect src=\"a\", dest=\"b\", "
       "scale_nearest, new_width=0, new_height=4",
       101000},
  };
  // Each case gets a new game with the same set of files, so neither layers nor reports carry over
  // from the case before.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    LayerGame g;
    g.File("a.bmp", SolidBmp(2, 2, 0x445566));
    g.File("anim.pak", ThreeFramePack(false));
    // A BMP has to begin with the letters BM, so this is refused at its signature.
    g.File("bad.bmp", {'X', 'Y', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    std::vector<uint8_t> huge = SolidBmp(2, 2, 0);
    // Byte 18 of a BMP is the width in its header. Only the header claims 9000 columns, the data
    // stays that of a 2 x 2 picture, and the expected number differs from the one for a bad
    // signature.
    StoreLe(huge, 18, 9000);
    g.File("huge.bmp", huge);
    // All three files hold the same 40 meaningless bytes, yet each case expects its own number, so
    // the file's extension decides which decoder reports the failure.
    for (const char* bad : {"bad.png", "bad.jpg", "bad.gif"})
      g.File(bad, std::vector<uint8_t>(40, 7));
    // The assignment after the failing command is a marker: n[31] becomes 1 only if the script
    // runs on past the error.
    const std::string script = Prelude() + c.lines + "\nn[31] = 1\nquit\n";
    ASSERT_EQ(g.Start(script), 0) << g.diagnostics;
    g.Run();
    ASSERT_EQ(g.dialog_codes.size(), 1u);
    EXPECT_EQ(g.dialog_codes[0], c.code) << g.Failure();
    int line = 3;
    for (const char* p = c.lines; *p != 0; ++p) line += *p == '\n';
    line += 1;
    // The report is in code page 932, so it is converted before being searched for the UTF-8 text
    // below.
    const std::string message = Cp932ToUtf8(g.reports.last_message());
    EXPECT_NE(message.find("main.kxs"), std::string::npos) << message;
    EXPECT_NE(message.find("\n" + std::to_string(line) + " 行目"), std::string::npos) << message;
    EXPECT_EQ(g.I(1000, 31), -9) << "the report ends the run";
  }
}

// The same assignment to a missing layer gives error 101230 when the check is on. With check1 at 0
// it is skipped silently, and n[0] going from -9 to 0 shows that the script went on to the query.
TEST(LayerCommandErrors, MissingLayerIsQuietWithTheCheckSwitchOff) {
  LayerGame g;
  ASSERT_EQ(g.Start(Prelude() + R"(error_check check1=0
layer path="nope", x=5, opacity=3
layer_info path="nope", exists, out=n[0]
quit
)"),
            0)
      << g.diagnostics;
  g.Run();
  EXPECT_TRUE(g.dialog_codes.empty());
  EXPECT_EQ(g.I(1000, 0), 0);
}

}  // namespace
}  // namespace talven::test
