// GIF: colour tables, interlacing, transparency, placement, extensions, LZW dictionary growth and
// every way a damaged file is refused.
#include <gtest/gtest.h>

#include "graphics/image/image.h"
#include "graphics_image/image_expect.h"
#include "graphics_image/image_fixtures.h"
#include "storage/resource_loader.h"

namespace talven::test {
namespace {

// Builds GIF files, some through EncodeGif and some byte by byte, and checks the decoded image or
// the error code. Table and Frame supply colours and an index formula, and the same formula then
// predicts each pixel, so a test needs no stored picture. The hand-made files exist for what has
// to be controlled below the level of a frame: single LZW codes through Codes and HandGif, and a
// long stream without a clear. The refusals start from such a file or from Valid, which is then
// cut, patched or extended.
std::vector<uint32_t> Table(int n, uint32_t seed) {
  std::vector<uint32_t> t;
  for (int i = 0; i < n; ++i) t.push_back((static_cast<uint32_t>(i) * 0x0A1B2Cu + seed) & 0xFFFFFF);
  return t;
}

uint32_t Opaque(const std::vector<uint32_t>& table, int index) {
  return 0xFF000000u | table[static_cast<size_t>(index)];
}

GifFramePicture Frame(int width, int height, int colours) {
  GifFramePicture f;
  f.width = width;
  f.height = height;
  // Finds the smallest width that can hold every index: 5 colours need 3 bits, 256 need 8. Two
  // colours would need 1, but GIF codes start at 2, hence the max below.
  int bits = 1;
  while ((1 << bits) < colours) ++bits;
  f.min_code_bits = std::max(2, bits);
  // The lambda is kept in the returned frame, so colours is captured by value. With 4 colours, (2,
  // 1) gives 7 % 4 = 3.
  f.index = [colours](int x, int y) { return static_cast<uint8_t>((x + 3 * y + x * y) % colours); };
  return f;
}

struct GifCase {
  const char* name;
  int width, height, colours;
  bool interlaced;
  bool local_table;
};

class GifVariantTest : public ::testing::TestWithParam<GifCase> {};

TEST_P(GifVariantTest, DecodesFullScreenFrame) {
  const GifCase& c = GetParam();
  GifPicture layout{
      .width = c.width, .height = c.height, .global_table = Table(c.colours, 0x123456)};
  GifFramePicture f = Frame(c.width, c.height, c.colours);
  f.interlaced = c.interlaced;
  // A different seed gives other colours for the same indices, so a decoder that stayed with the
  // global table would fail the comparison.
  if (c.local_table) f.local_table = Table(c.colours, 0xABCDEF);
  layout.frames.push_back(f);
  Image image;
  ASSERT_EQ(DecodeImage(EncodeGif(layout), kFileGif, &image), 0);
  EXPECT_FALSE(image.has_alpha);
  const auto& table = c.local_table ? f.local_table : layout.global_table;
  EXPECT_TRUE(PixelsMatch(image, c.width, c.height,
                          [&](int x, int y) { return Opaque(table, f.index(x, y)); }));
}

// With 3 rows, the interlace pass that starts at row 4 has nothing to read and must be skipped
// without losing data; 29 rows give all four passes something to do.
INSTANTIATE_TEST_SUITE_P(Variants, GifVariantTest,
                         ::testing::Values(GifCase{"two_colours", 9, 4, 2, false, false},
                                           GifCase{"sixteen_colours", 17, 11, 16, false, false},
                                           GifCase{"full_table", 64, 48, 256, false, false},
                                           GifCase{"local_table_replaces_global", 12, 9, 8, false,
                                                   true},
                                           GifCase{"interlaced_tall", 7, 29, 5, true, false},
                                           GifCase{"interlaced_short", 5, 3, 4, true, true},
                                           // Enough data to fill the dictionary several times over.
                                           GifCase{"dictionary_full", 300, 200, 256, false, false}),
                         [](const auto& p) { return std::string(p.param.name); });

// GIF codes are at most 12 bits wide, so the dictionary ends at 4096 entries. Without a clear the
// decoder has to go on reading 12-bit codes and add nothing more.
TEST(GifDecoderTest, FullDictionaryWithoutClearKeepsDecoding) {
  // Noise-like indices fill the 4096 codes quickly; the encoder then codes on without a clear.
  const int w = 200, h = 150;
  std::vector<uint8_t> indices;
  uint32_t state = 7;
  for (int i = 0; i < w * h; ++i) {
    // A fixed start makes the same sequence on each run. The index is taken from bit 16 up because
    // the low bits of such a generator repeat after a few steps; & 31 keeps it inside the
    // 32-colour table.
    state = state * 214013 + 2531011;
    indices.push_back(static_cast<uint8_t>((state >> 16) & 31));
  }
  // Sizes are little-endian, and the height's high byte is written as 0, so h must stay below 256.
  // 0x84 announces a global table of 2^(4+1) = 32 colours, which has to agree with the table below
  // and with the code size 5 passed to LzwEncode.
  std::vector<uint8_t> bytes = {'G', 'I', 'F', '8', '9', 'a', w & 0xFF, w >> 8, h, 0, 0x84, 0, 0};
  const std::vector<uint32_t> table = Table(32, 0x445566);
  for (uint32_t c : table)
    bytes.insert(bytes.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
  bytes.insert(bytes.end(), {0x2C, 0, 0, 0, 0, w & 0xFF, w >> 8, h, 0, 0, 5});
  const auto blocks = SubBlocks(LzwEncode(indices, 5, false));
  bytes.insert(bytes.end(), blocks.begin(), blocks.end());
  bytes.push_back(0x3B);
  Image image;
  ASSERT_EQ(DecodeGif(bytes, &image), 0);
  EXPECT_TRUE(PixelsMatch(image, w, h, [&](int x, int y) {
    return Opaque(table, indices[static_cast<size_t>(y) * w + x]);
  }));
}

TEST(GifDecoderTest, TransparentIndexAndPartialFrameAtItsPosition) {
  GifPicture layout{.width = 10, .height = 8, .global_table = Table(4, 0x102030)};
  GifFramePicture f = Frame(4, 3, 4);
  f.left = 5;
  f.top = 2;
  f.transparent = true;
  f.transparent_index = 1;
  layout.frames.push_back(f);
  Image image;
  ASSERT_EQ(DecodeImage(EncodeGif(layout), kFileGif, &image), 0);
  EXPECT_TRUE(image.has_alpha);
  EXPECT_TRUE(PixelsMatch(image, 10, 8, [&](int x, int y) -> uint32_t {
    // The frame covers columns 5 to 8 and rows 2 to 4; index 1 inside it and the bare screen
    // around it must both read as transparent.
    if (x < 5 || x >= 9 || y < 2 || y >= 5) return kTransparentPixel;  // not covered
    const int index = f.index(x - 5, y - 2);
    return index == 1 ? kTransparentPixel : Opaque(layout.global_table, index);
  }));
}

TEST(GifDecoderTest, FrameReachingPastTheScreenIsClipped) {
  GifPicture layout{.width = 6, .height = 5, .global_table = Table(8, 0x0F0F0F)};
  // Only the frame's first 4 columns and 4 rows land on the screen. The 5 columns past the edge
  // must still be decoded and dropped, or the next row would start at the wrong index.
  GifFramePicture f = Frame(9, 9, 8);
  f.left = 2;
  f.top = 1;
  layout.frames.push_back(f);
  Image image;
  ASSERT_EQ(DecodeGif(EncodeGif(layout), &image), 0);
  EXPECT_TRUE(PixelsMatch(image, 6, 5, [&](int x, int y) -> uint32_t {
    // With no transparent frame, the uncovered part is expected as plain 0, unlike the
    // kTransparentPixel of the test above.
    if (x < 2 || y < 1) return 0;
    return Opaque(layout.global_table, f.index(x - 2, y - 1));
  }));
}

TEST(GifDecoderTest, OnlyTheFirstImageShowsAndEveryImageIsRead) {
  GifPicture layout{.width = 6,
                    .height = 4,
                    .global_table = Table(4, 0x203040),
                    .comment = true,
                    .loop_count = 3};
  GifFramePicture first = Frame(6, 4, 4);
  first.delay_cs = 10;
  GifFramePicture second = Frame(3, 2, 4);
  // Index 3 everywhere would show clearly in the top left corner if the second image were drawn
  // over the first.
  second.index = [](int, int) { return uint8_t{3}; };
  second.transparent = true;  // the last graphic control decides the alpha flag
  second.disposal = 2;
  layout.frames = {first, second};
  GifInfo info;
  Image image;
  ASSERT_EQ(DecodeGif(EncodeGif(layout), &image, &info), 0);
  EXPECT_TRUE(PixelsMatch(
      image, 6, 4, [&](int x, int y) { return Opaque(layout.global_table, first.index(x, y)); }));
  EXPECT_TRUE(image.has_alpha);
  EXPECT_EQ(info.image_count, 2);
  EXPECT_EQ(info.loop_count, 3);
  ASSERT_EQ(info.frames.size(), 2u);
  EXPECT_EQ(info.frames[0].delay_cs, 10);
  EXPECT_FALSE(info.frames[0].transparent);
  EXPECT_EQ(info.frames[1].disposal, 2);
  EXPECT_TRUE(info.frames[1].transparent);
}

// A file of a 4 x 2 image with 2-bit codes, a global table of 4 colours and each LZW byte given,
// so a single code can be damaged.
std::vector<uint8_t> HandGif(const std::vector<uint8_t>& lzw, uint8_t min_bits = 2) {
  std::vector<uint8_t> b = {'G', 'I', 'F', '8', '7', 'a', 4, 0, 2, 0, 0x81, 0, 0};
  for (int i = 0; i < 4; ++i)
    b.insert(b.end(), {uint8_t(i * 60), uint8_t(i * 50), uint8_t(i * 40)});
  // The code size is the last byte before the data, so the error cases can put 0 or 9 there and
  // leave the rest of the file intact.
  b.insert(b.end(), {0x2C, 0, 0, 0, 0, 4, 0, 2, 0, 0, min_bits});
  const auto blocks = SubBlocks(lzw);
  b.insert(b.end(), blocks.begin(), blocks.end());
  b.push_back(0x3B);
  return b;
}

// Packs codes least significant bit first: 3 bits wide (clear 4, end 5, first free 6) until the
// dictionary reaches 8 entries, then 4; `wide_from` is the position of the first 4-bit code.
std::vector<uint8_t> Codes(std::initializer_list<int> codes, size_t wide_from = 99) {
  std::vector<uint8_t> out;
  uint32_t acc = 0;
  int bits = 0;
  size_t position = 0;
  for (int c : codes) {
    acc |= static_cast<uint32_t>(c) << bits;
    // The default of 99 keeps short lists at 3 bits throughout. For 4, 1, 7, 5 the third code
    // brings 9 bits, so 0xCC goes out and one bit stays; 5 joins it above, and the last 4 bits
    // become 0x0B, padded with zeros.
    bits += position++ >= wide_from ? 4 : 3;
    while (bits >= 8) {
      out.push_back(static_cast<uint8_t>(acc));
      acc >>= 8;
      bits -= 8;
    }
  }
  if (bits > 0) out.push_back(static_cast<uint8_t>(acc));
  return out;
}

TEST(GifDecoderTest, HandWrittenCodesIncludingTheNextFreeCode) {
  // 1, then 6 (= "1 1", the code being defined), then 0 (defines 7, so codes grow to 4 bits),
  // 2 and end: pixels 1 1 1 0 / 2 0 0 0, the rest of the image never coded.
  Image image;
  ASSERT_EQ(DecodeGif(HandGif(Codes({4, 1, 6, 0, 2, 5}, 4)), &image), 0);
  // The file's own table, (60, 50, 40) times the index. The three pixels without codes are
  // expected as colour 0, and the short data is still accepted.
  const uint32_t c[4] = {0xFF000000, 0xFF3C3228, 0xFF786450, 0xFFB49678};
  const uint32_t want[8] = {c[1], c[1], c[1], c[0], c[2], c[0], c[0], c[0]};
  EXPECT_TRUE(PixelsMatch(image, 4, 2, [&](int x, int y) { return want[y * 4 + x]; }));
}

struct GifErrorCase {
  const char* name;
  std::vector<uint8_t> bytes;
  int error;
};

class GifErrorTest : public ::testing::TestWithParam<GifErrorCase> {};

TEST_P(GifErrorTest, Refused) {
  Image image;
  EXPECT_EQ(DecodeGif(GetParam().bytes, &image), GetParam().error);
}

std::vector<uint8_t> Cut(std::vector<uint8_t> b, size_t n) {
  // n must not exceed the size, as the subtraction is unsigned and would wrap.
  b.resize(b.size() - n);
  return b;
}

std::vector<uint8_t> Valid() {
  GifPicture layout{.width = 8, .height = 8, .global_table = Table(4, 1)};
  layout.frames.push_back(Frame(8, 8, 4));
  return EncodeGif(layout);
}

std::vector<uint8_t> WithByte(std::vector<uint8_t> b, size_t at, uint8_t v) {
  b[at] = v;
  return b;
}

std::vector<uint8_t> BeforeTrailer(std::vector<uint8_t> extra) {
  std::vector<uint8_t> b = Valid();
  // The last byte is the trailer, so the insertion keeps it at the end and the decoder meets the
  // extra block while it still expects more.
  b.insert(b.end() - 1, extra.begin(), extra.end());
  return b;
}

// Code 7 is refused while 6 is the next free one, and 6 straight after a clear has no earlier code
// to extend. Cutting all but 10 bytes ends inside the 13-byte header; all but 15 leaves 2 of the
// table's 12 bytes. Cutting 3 takes the trailer, the block terminator and a byte of data. The
// bytes 0x01 and 0x20 read as 0x2001, which is 8193. The damaged second image follows a complete
// first one and still fails the whole file.
INSTANTIATE_TEST_SUITE_P(
    Errors, GifErrorTest,
    ::testing::Values(GifErrorCase{"code_past_dictionary", HandGif(Codes({4, 1, 7, 5})), kErrGif},
                      GifErrorCase{"first_code_not_a_colour", HandGif(Codes({4, 6, 5})), kErrGif},
                      GifErrorCase{"code_size_zero", HandGif(Codes({4, 1, 5}), 0), kErrGif},
                      GifErrorCase{"code_size_nine", HandGif(Codes({4, 1, 5}), 9), kErrGif},
                      GifErrorCase{"header_only", Cut(Valid(), Valid().size() - 10), kErrGif},
                      GifErrorCase{"global_table_cut", Cut(Valid(), Valid().size() - 15), kErrGif},
                      GifErrorCase{"data_blocks_cut", Cut(Valid(), 3), kErrGif},
                      GifErrorCase{"no_image",
                                   {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x3B},
                                   kErrGif},
                      GifErrorCase{"unknown_block", BeforeTrailer({0x2B}), kErrGif},
                      GifErrorCase{"unknown_extension", BeforeTrailer({0x21, 0x02, 0}), kErrGif},
                      GifErrorCase{"damaged_second_image",
                                   BeforeTrailer({0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0, 2, 1, 0x3F, 0}),
                                   kErrGif},
                      GifErrorCase{"zero_screen", WithByte(WithByte(Valid(), 6, 0), 7, 0), kErrGif},
                      GifErrorCase{"screen_8193", WithByte(WithByte(Valid(), 6, 0x01), 7, 0x20),
                                   kErrImageTooLarge}),
    [](const auto& p) { return std::string(p.param.name); });

// Only the trailer is cut here, so the image data is whole and the file is accepted, whereas
// losing two bytes more is an error in the cases above.
TEST(GifDecoderTest, MissingTrailerAfterACompleteImageStillShowsIt) {
  Image image;
  EXPECT_EQ(DecodeGif(Cut(Valid(), 1), &image), 0);
  EXPECT_EQ(image.width, 8);
}

}  // namespace
}  // namespace talven::test
