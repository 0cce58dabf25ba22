// Pictures of every format loaded through the layer command in small scripts and read back pixel
// by pixel with layer_info: what a script sees is what the file holds (transparent pixels as
// 0x00808080), with the size and the drawing flag each format gives.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "graphics_commands/layer_game_fixture.h"
#include "graphics_image/image_fixtures.h"

namespace talven::test {
namespace {

// Encodes a small picture per format, loads it through a script and compares the answers of
// layer_info with the pixels the case predicts. Each case pairs a function that makes the file
// with one that gives the expected layer pixel, so both sides follow from a formula and no decoded
// picture is stored. The test turns a case into a script with one query per pixel, runs it in a
// fresh game and reads the results out of the script's variables. Near does the comparison, with
// room for the loss in JPEG.
struct FixtureCase {
  const char* name;  // the loose file
  std::function<std::vector<uint8_t>()> bytes;
  // The product must stay within the 256 elements of the script's px array; the largest case, 16 x
  // 8, uses 128.
  int width, height;
  std::function<uint32_t(int x, int y)> expected;  // 0xAARRGGBB as the layer holds it
  // Stated per case because it does not follow from the pixels: trns.png has a transparent pixel
  // and expects false, while transparent.gif expects true.
  bool has_alpha;
  int tolerance = 0;  // per channel (JPEG)
};

// Red rises by 0x20 per column and the low byte by 0x40 per row, so (2, 1) is 0x502070. At x = 8
// the sum carries into bit 24 and the column repeats the colour of column 0; Opaque hides that
// carry, but a case that ORs in its own alpha has to stay narrower.
uint32_t Rgb(int x, int y) {
  return static_cast<uint32_t>(0x102030 + x * 0x200000 + y * 0x40);
}
uint32_t Opaque(uint32_t rgb) {
  return 0xFF000000u | rgb;
}
constexpr uint32_t kTransparent = 0x00808080u;

// The lambdas outlive this call inside the returned cases, so those that use the palette capture
// it by value; a reference would dangle.
std::vector<FixtureCase> Cases() {
  const std::vector<uint32_t> palette = {0x112233, 0xA0B0C0, 0xFF0000, 0x00FF00};
  return {
      {"rgb24.bmp", [] { return EncodeBmp({.width = 5, .height = 3, .bits = 24, .value = Rgb}); },
       5, 3, [](int x, int y) { return Opaque(Rgb(x, y)); }, false},
      {"width1.bmp", [] { return EncodeBmp({.width = 1, .height = 4, .bits = 24, .value = Rgb}); },
       1, 4, [](int x, int y) { return Opaque(Rgb(x, y)); }, false},
      {"pal8.bmp",
       [=] {
         return EncodeBmp({.width = 6,
                           .height = 2,
                           .bits = 8,
                           .colours_used = 4,
                           .palette = palette,
                           .value = [](int x, int y) { return uint32_t((x + y) % 4); }});
       },
       6, 2, [=](int x, int y) { return Opaque(palette[(x + y) % 4]); }, false},
      {"pal4.bmp",
       [=] {
         // An odd width leaves half of the last pixel byte unused, which shows whether the two
         // pixels of a byte are taken in the right order and the row ends in time.
         return EncodeBmp({.width = 5,
                           .height = 2,
                           .bits = 4,
                           .colours_used = 4,
                           .palette = palette,
                           .value = [](int x, int) { return uint32_t(x % 4); }});
       },
       5, 2, [=](int x, int) { return Opaque(palette[x % 4]); }, false},
      {"mono.bmp",
       [=] {
         // Nine pixels take one full byte and a single bit of the next, so the ninth column tests
         // the step between bytes.
         return EncodeBmp({.width = 9,
                           .height = 2,
                           .bits = 1,
                           .palette = {0x000000, 0xFFFFFF},
                           .value = [](int x, int y) { return uint32_t((x + y) & 1); }});
       },
       9, 2, [](int x, int y) { return (x + y) & 1 ? 0xFFFFFFFFu : 0xFF000000u; }, false},
      {"alpha32.bmp",
       [] {
         // Column 0 stores red with alpha 0 and is expected back as kTransparent, so the hidden
         // colour is lost. The others keep their alpha: (1, 1) is 0x81302070.
         return EncodeBmp({.width = 3, .height = 2, .bits = 32, .value = [](int x, int y) {
                             return x == 0 ? 0x00FF0000u : (0x80u + y) << 24 | Rgb(x, y);
                           }});
       },
       3, 2, [](int x, int y) { return x == 0 ? kTransparent : (0x80u + y) << 24 | Rgb(x, y); },
       true},
      {"rgb.png", [] { return EncodePng(4, 3, {.colour_type = PNG_COLOR_TYPE_RGB, .value = Rgb}); },
       4, 3, [](int x, int y) { return Opaque(Rgb(x, y)); }, false},
      {"rgba.png",
       [] {
         return EncodePng(4, 2,
                          {.colour_type = PNG_COLOR_TYPE_RGB_ALPHA, .value = [](int x, int y) {
                             // Alpha runs 0, 0x40, 0x80, 0xC0 across a row, and (3, 1) is zero in
                             // all four channels. Both kinds of zero alpha, with and without a
                             // colour behind it, must end as the same kTransparent.
                             return y == 1 && x == 3 ? 0u : 0x40000000u * (x % 4) | Rgb(x, y);
                           }});
       },
       4, 2,
       [](int x, int y) {
         const uint32_t v = 0x40000000u * (x % 4) | Rgb(x, y);
         return (v >> 24) == 0 || (y == 1 && x == 3) ? kTransparent : v;
       },
       true},
      {"trns.png",
       [=] {
         return EncodePng(3, 1,
                          {.colour_type = PNG_COLOR_TYPE_PALETTE,
                           .palette = palette,
                           .palette_alpha = {0, 255, 255},
                           .value = [](int x, int) { return uint32_t(x); }});
       },
       3, 1, [=](int x, int) { return x == 0 ? kTransparent : Opaque(palette[x]); }, false},
      {"grey.png",
       [] {
         // The multiplication by 0x010101 in the expectation copies the grey level into all three
         // channels: 120 is 0x78 and becomes 0x787878.
         return EncodePng(4, 1, {.colour_type = PNG_COLOR_TYPE_GRAY, .value = [](int x, int) {
                                   return uint32_t(x * 60);
                                 }});
       },
       4, 1, [](int x, int) { return Opaque(0x010101u * (x * 60)); }, false},
      {"interlaced.png",
       [] {
         // PNG interlacing works in blocks of 8 x 8, so a side of 9 adds partly filled blocks at
         // the right and bottom edges.
         return EncodePng(9, 9,
                          {.colour_type = PNG_COLOR_TYPE_RGB, .interlaced = true, .value = Rgb});
       },
       9, 9, [](int x, int y) { return Opaque(Rgb(x, y)); }, false},
      {"flat.jpg",
       [] { return EncodeJpeg(MakePicture(16, 8, [](int, int) { return 0x3080C0u; }), 95); }, 16, 8,
       [](int, int) { return Opaque(0x3080C0u); }, false, 3},
      {"grey.jpg",
       [] { return EncodeJpeg(MakePicture(8, 8, [](int, int) { return 0x000090u; }), 95, true); },
       8, 8, [](int, int) { return Opaque(0x909090u); }, false, 3},
      {"transparent.gif",
       [=] {
         return EncodeGif({.width = 4,
                           .height = 2,
                           .global_table = palette,
                           .frames = {{.width = 4,
                                       .height = 2,
                                       .min_code_bits = 2,
                                       .index = [](int x, int) { return uint8_t(x); },
                                       .transparent = true,
                                       .transparent_index = 2}}});
       },
       4, 2, [=](int x, int) { return x == 2 ? kTransparent : Opaque(palette[x]); }, true},
      {"interlaced.gif",
       [=] {
         // GIF stores nine interlaced rows in the order 0, 8, 4, 2, 6, 1, 3, 5, 7. Read straight
         // down, row 1 would show the colour of row 8, index 0 in place of 1.
         return EncodeGif({.width = 3,
                           .height = 9,
                           .global_table = palette,
                           .frames = {{.width = 3,
                                       .height = 9,
                                       .interlaced = true,
                                       .min_code_bits = 2,
                                       .index = [](int, int y) { return uint8_t(y % 4); }}}});
       },
       3, 9, [=](int, int y) { return Opaque(palette[y % 4]); }, false},
  };
}

// Compares all four bytes, alpha included. The casts to int matter, since an unsigned difference
// would wrap when a is the smaller; with tolerance 3, 0x90 matches 0x93 but not 0x94.
bool Near(uint32_t a, uint32_t b, int tolerance) {
  for (int shift = 0; shift < 32; shift += 8) {
    if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance) return false;
  }
  return true;
}

TEST(LayerImages, EveryFormatReadsBackThroughLayerInfo) {
  for (const FixtureCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    LayerGame g;
    g.File(c.name, c.bytes());
    // Every pixel through the whole-pixel query at a point of window 0 (the layer sits at 1, 2
    // inside W0), the size, and the colour query in layer coordinates for the last pixel.
    std::string script = "global int px[256] = -9\nglobal int info[4] = -9\nlabel SYSTEM_START\n";
    script += std::string("layer path=\"img\", file=\"") + c.name + "\", order=5, x=1, y=2\n";
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        // The query takes a point on the screen, so the layer's position is added, while the array
        // index is in picture coordinates: in a picture 5 wide, pixel (4, 2) is asked for at (5,
        // 4) and stored in px[14]. A query that writes nothing leaves the -9.
        script += "layer_info path=\"img\", pixel_at=0, px=" + std::to_string(x + 1) +
                  ", py=" + std::to_string(y + 2) + ", out=px[" + std::to_string(y * c.width + x) +
                  "]\n";
      }
    }
    script += "layer_info path=\"img\", width, out=info[0]\n";
    script += "layer_info path=\"img\", height, out=info[1]\n";
    script += "layer_info path=\"img\", layer_colour, px=" + std::to_string(c.width - 1) +
              ", py=" + std::to_string(c.height - 1) + ", out=info[2]\nquit\n";
    ASSERT_EQ(g.Start(script), 0) << g.diagnostics;
    g.Run();
    ASSERT_TRUE(g.dialog_codes.empty()) << g.Failure();
    // The script's arrays are read back by number: px, declared first, is 1000 and info is 1001.
    EXPECT_EQ(g.I(1001, 0), c.width);
    EXPECT_EQ(g.I(1001, 1), c.height);
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        const uint32_t got = static_cast<uint32_t>(g.I(1000, y * c.width + x));
        EXPECT_TRUE(Near(got, c.expected(x, y), c.tolerance))
            << "pixel " << x << "," << y << " got " << std::hex << got << " want "
            << c.expected(x, y);
      }
    }
    // This query is expected to give the colour without alpha, so the top byte of the expected
    // pixel is masked off.
    EXPECT_TRUE(Near(static_cast<uint32_t>(g.I(1001, 2)),
                     c.expected(c.width - 1, c.height - 1) & 0xFFFFFF, c.tolerance));
    EXPECT_EQ(g.Record("img")->has_alpha, c.has_alpha ? 1 : 0);
    // The fixture counts ImageLoaded calls; the many queries must not load the picture again.
    EXPECT_EQ(g.images_loaded, 1);
  }
}

}  // namespace
}  // namespace talven::test
