// BMP: every bit depth, row padding and bottom-up order, palettes, and every refusal.
#include <gtest/gtest.h>

#include "graphics/image/image.h"
#include "graphics_image/image_expect.h"
#include "graphics_image/image_fixtures.h"
#include "storage/resource_loader.h"

namespace talven::test {
namespace {

// Describes a BMP as a BmpPicture, encodes it and checks what the decoder makes of the bytes.
// Layouts that must decode go through DecodeImage and are compared pixel by pixel with the formula
// that filled them; those that must be refused go straight to DecodeBmp and are compared by error
// code. A refusal is made by changing the description before encoding or the bytes after it.
// Palette supplies repeatable colours for the indexed depths in both groups.
std::vector<uint32_t> Palette(int n) {
  std::vector<uint32_t> p;
  // Entry 2 is 0x4AB6FD. From i = 3 the middle product passes 255 and spills into the channel
  // above, and the mask drops what leaves 24 bits; the tests need repeatable colours, not clean
  // channels.
  for (int i = 0; i < n; ++i)
    p.push_back(static_cast<uint32_t>((i * 37) << 16 | (i * 91) << 8 | (255 - i)) & 0xFFFFFF);
  return p;
}

struct BmpCase {
  const char* name;
  int bits;
  int width, height;
  int palette_size;  // entries written
  // The count written in the header. In BMP, 0 stands for the full table of the depth, so the
  // cases with 0 below 24 bits write all 2, 16 or 256 entries.
  uint32_t colours_used;
};

class BmpVariantTest : public ::testing::TestWithParam<BmpCase> {};

// Each pixel's value depends on x and y so a row or nibble out of place shows.
TEST_P(BmpVariantTest, DecodesTopDownWithPaletteAndPadding) {
  const BmpCase& c = GetParam();
  const std::vector<uint32_t> palette = Palette(c.palette_size);
  BmpPicture layout;
  layout.width = c.width;
  layout.height = c.height;
  layout.bits = c.bits;
  layout.palette = palette;
  layout.colours_used = c.colours_used;
  // 0 marks the depths that store colours directly; otherwise it is the number of indices a pixel
  // can hold, 2, 16 or 256.
  const int levels = c.bits <= 8 ? (1 << c.bits) : 0;
  layout.value = [&](int x, int y) -> uint32_t {
    if (levels != 0) return static_cast<uint32_t>((x * 3 + y * 5) % levels);
    // Pixel (0, 0) gets alpha 0 and the others do not, so one picture covers both the transparent
    // and the kept pixels.
    if (c.bits == 32)
      return static_cast<uint32_t>((x * 40 + y) & 0xFF) << 24 | (x * 7) << 16 | (y * 11) << 8 |
             0x33;
    return static_cast<uint32_t>((x * 7) << 16 | (y * 11) << 8 | (x ^ y));
  };
  Image image;
  ASSERT_EQ(DecodeImage(EncodeBmp(layout), kFileBmp, &image), 0);
  EXPECT_EQ(image.has_alpha, c.bits == 32);
  EXPECT_TRUE(PixelsMatch(image, c.width, c.height, [&](int x, int y) -> uint32_t {
    const uint32_t v = layout.value(x, y);
    // In the short 4-bit palette of 5 entries, (1, 0) has index 3 and takes its colour from the
    // palette, while (2, 0) has index 6 and is expected black.
    if (levels != 0) {
      // Indices past the palette the file holds read opaque black.
      return v < palette.size() ? (palette[v] | 0xFF000000u) : 0xFF000000u;
    }
    return Normalised(c.bits == 32 ? v : (v | 0xFF000000u));
  }));
}

INSTANTIATE_TEST_SUITE_P(
    Variants, BmpVariantTest,
    ::testing::Values(BmpCase{"mono", 1, 13, 5, 2, 0},  // 13 bits: 2 bytes + 2 pad
                      BmpCase{"nibbles", 4, 7, 4, 16, 0},
                      BmpCase{"nibbles_short_palette", 4, 9, 3, 5, 5},
                      BmpCase{"bytes", 8, 5, 6, 256, 0},
                      BmpCase{"bytes_colours_used", 8, 6, 2, 100, 100},
                      BmpCase{"rgb_width_one", 24, 1, 3, 0, 0},  // 3 bytes + 1 pad per row
                      BmpCase{"rgb", 24, 11, 7, 0, 0}, BmpCase{"rgba", 32, 9, 4, 0, 0}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(BmpDecoderTest, ThirtyTwoBitsWithZeroAlphaBecomeTransparentGrey) {
  BmpPicture layout{.width = 3, .height = 2, .bits = 32};
  // The colours differ by column and still all come back as one grey, while has_alpha stays true
  // even though no pixel is visible.
  layout.value = [](int x, int) { return static_cast<uint32_t>(0x00102030 + x); };
  Image image;
  ASSERT_EQ(DecodeImage(EncodeBmp(layout), kFileBmp, &image), 0);
  EXPECT_TRUE(image.has_alpha);
  EXPECT_TRUE(PixelsMatch(image, 3, 2, [](int, int) { return kTransparentPixel; }));
}

TEST(BmpDecoderTest, SixteenBitsKeepTheAllocatedBuffer) {
  BmpPicture layout{.width = 4, .height = 2, .bits = 16};
  layout.value = [](int x, int y) { return static_cast<uint32_t>(0x7FFF - x - y); };
  Image image;
  // The depth is accepted with result 0, but the stored values do not reach the image: every pixel
  // is expected as kTransparentPixel, with has_alpha false.
  ASSERT_EQ(DecodeImage(EncodeBmp(layout), kFileBmp, &image), 0);
  EXPECT_FALSE(image.has_alpha);
  EXPECT_TRUE(PixelsMatch(image, 4, 2, [](int, int) { return kTransparentPixel; }));
}

struct BmpErrorCase {
  const char* name;
  // Runs before encoding, so the encoder builds the file around the changed values. change_bytes
  // runs on the finished file, for damage such as a cut or a single header field. Either may be
  // null, and sixteen_bits_cut uses both.
  std::function<void(BmpPicture&)> change_spec;
  std::function<void(std::vector<uint8_t>&)> change_bytes;
  int error;
};

class BmpErrorTest : public ::testing::TestWithParam<BmpErrorCase> {};

TEST_P(BmpErrorTest, Refused) {
  BmpPicture layout{.width = 4, .height = 3, .bits = 8, .palette = Palette(4)};
  layout.value = [](int x, int) { return static_cast<uint32_t>(x); };
  if (GetParam().change_spec) GetParam().change_spec(layout);
  std::vector<uint8_t> bytes = EncodeBmp(layout);
  if (GetParam().change_bytes) GetParam().change_bytes(bytes);
  Image image;
  EXPECT_EQ(DecodeBmp(bytes, &image), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, BmpErrorTest,
    ::testing::Values(
        BmpErrorCase{"no_signature", nullptr, [](auto& b) { b[1] = 'N'; }, kErrBmpSignature},
        BmpErrorCase{"empty", nullptr, [](auto& b) { b.clear(); }, kErrBmpSignature},
        BmpErrorCase{"pixel_offset_10", [](auto& s) { s.pixel_offset = 10; }, nullptr,
                     kErrBmpLayout},
        BmpErrorCase{"nibbles_compressed",
                     [](auto& s) {
                       s.bits = 4;
                       s.compression = 2;
                     },
                     nullptr, kErrBmpCompressed},
        BmpErrorCase{"bytes_compressed", [](auto& s) { s.compression = 1; }, nullptr,
                     kErrBmpCompressed},
        BmpErrorCase{"width_8193",
                     [](auto& s) {
                       // One row is enough, since the width alone breaks the limit. The height
                       // case patches the header instead of encoding 8193 rows.
                       s.width = 8193;
                       s.height = 1;
                     },
                     nullptr, kErrImageTooLarge},
        BmpErrorCase{"height_8193", nullptr, [](auto& b) { StoreLe(b, 22, 8193); },
                     kErrImageTooLarge},
        BmpErrorCase{"top_down", [](auto& s) { s.height = -3; }, nullptr, kErrBmpTopDown},
        BmpErrorCase{"header_cut", nullptr, [](auto& b) { b.resize(40); }, kErrBmpLayout},
        BmpErrorCase{"last_row_cut", nullptr, [](auto& b) { b.pop_back(); }, kErrBmpLayout},
        BmpErrorCase{"pixel_offset_past_end", nullptr, [](auto& b) { StoreLe(b, 10, 0x7FFFFFF0); },
                     kErrBmpLayout},
        BmpErrorCase{"palette_past_end", nullptr,
                     [](auto& b) {
                       // The file is held to 82 bytes: 54 of headers, 16 for four colours and 12
                       // for three rows. A table of 200 colours would take 800 bytes from offset
                       // 54 and end at 854, far past the data.
                       StoreLe(b, 46, 200);  // 200 colours claimed, 4 written, rows follow
                       b.resize(54 + 4 * 4 + 12);
                     },
                     kErrBmpLayout},
        BmpErrorCase{"zero_width", [](auto& s) { s.width = 0; }, nullptr, kErrBmpLayout},
        BmpErrorCase{"sixteen_bits_cut", [](auto& s) { s.bits = 16; },
                     [](auto& b) { b.resize(b.size() - 3); }, kErrBmpLayout},
        BmpErrorCase{"zero_bits", nullptr, [](auto& b) { b[28] = 0; }, kErrBmpLayout},
        BmpErrorCase{"negative_width", nullptr, [](auto& b) { StoreLe(b, 18, -4); },
                     kErrBmpLayout}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace talven::test
