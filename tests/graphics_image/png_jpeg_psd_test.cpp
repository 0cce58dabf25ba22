// PNG through libpng, JPEG through libjpeg, PSD refused: the conversions into the layer format
// and the errors.
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>

#include "graphics/image/image.h"
#include "graphics_image/image_expect.h"
#include "graphics_image/image_fixtures.h"
#include "storage/resource_loader.h"

namespace talven::test {
namespace {

// `v` has to stay within 0 to 255, or it would spill into the channel above. Excess bits of
// `alpha` are shifted out at the top.
uint32_t Grey(uint32_t v, uint32_t alpha = 0xFF) {
  return alpha << 24 | v << 16 | v << 8 | v;
}

// The cases below fill these fields by position, so their order matters; `tolerance` comes last
// because most cases leave it at 0.
struct PngCase {
  const char* name;
  PngPicture layout;
  std::function<uint32_t(int, int)> expected;  // before normalisation
  // The flag expected on the Image, which is not the same as having translucent pixels: the
  // palette_transparency case keeps alpha bytes below 255 and still expects false.
  bool has_alpha;
  int tolerance = 0;
};

class PngVariantTest : public ::testing::TestWithParam<PngCase> {};

TEST_P(PngVariantTest, Decodes) {
  const PngCase& c = GetParam();
  const int w = 19, h = 13;  // odd sizes: every interlace pass is partial
  Image image;
  ASSERT_EQ(DecodeImage(EncodePng(w, h, c.layout), kFilePng, &image), 0);
  EXPECT_EQ(image.has_alpha, c.has_alpha);
  EXPECT_TRUE(PixelsMatch(
      image, w, h, [&](int x, int y) { return Normalised(c.expected(x, y)); }, c.tolerance));
  // Decoded into memory the caller owns (a layer's buffer), the same picture.
  struct Store final : PixelStore {
    uint32_t* Reserve(int32_t width, int32_t height) override {
      // Filled with a pattern instead of zeros, so a pixel the decoder leaves unwritten differs
      // from the first decode.
      memory.assign(static_cast<size_t>(width) * height, 0x12345678u);
      // The pointer stays valid until the next Reserve, because nothing else resizes `memory`.
      return memory.data();
    }
    std::vector<uint32_t> memory;
  } store;
  Image sized;
  ASSERT_EQ(DecodeImage(EncodePng(w, h, c.layout), kFilePng, &sized, store), 0);
  EXPECT_EQ(sized.width, w);
  EXPECT_EQ(sized.height, h);
  EXPECT_EQ(sized.has_alpha, c.has_alpha);
  // An exact comparison even for cases with a tolerance: both decodes start from the same picture
  // and must agree bit for bit. Comparing whole vectors also checks that exactly w * h pixels were
  // reserved.
  EXPECT_EQ(store.memory, image.pixels);
}

// At 19x13 each channel fits its byte: the largest values are 234 for alpha, 198 for red, 204 for
// green and 216 for blue. Column 0 has alpha 0, so the rgba cases also go through the normalising
// of transparent pixels.
uint32_t Rgba(int x, int y) {
  return static_cast<uint32_t>(((x * 13) & 0xFF) << 24 | (x * 11) << 16 | (y * 17) << 8 |
                               ((x * y) & 0xFF));
}
// Serves both as the encoder's input and as the expected pixel, hence the opaque alpha.
uint32_t Rgb(int x, int y) {
  return Rgba(x, y) | 0xFF000000u;
}
// Gives 0 to 6, one for each entry of kPalette; change the divisor together with the palette's
// size. The factor 2 shifts the pattern from row to row.
uint32_t Index(int x, int y) {
  return static_cast<uint32_t>((x + 2 * y) % 7);
}
const std::vector<uint32_t> kPalette = {0x102030, 0xFF0000, 0x00FF00, 0x0000FF,
                                        0x808000, 0x00AAFF, 0xFFFFFF};
// Shorter than the palette on purpose, to cover entries that the transparency chunk leaves out.
// Entry 1 has alpha 0, so its red must come out as the normalised transparent pixel.
const std::vector<uint8_t> kPaletteAlpha = {255, 0, 128, 0, 64};  // entries 5, 6 opaque

// 255 * (v / 255) ^ (1 / (file gamma * 2.2))
uint32_t GammaCorrected(uint32_t v, double file_gamma) {
  // For a file gamma of 1.0 the exponent is 1 / 2.2, and 128 becomes 186. For 1 / 2.2 the exponent
  // is 1 and the values stay as they are.
  return static_cast<uint32_t>(std::lround(255.0 * std::pow(v / 255.0, 1.0 / (file_gamma * 2.2))));
}

PngCase GreyCase(const char* name, int depth) {
  // The highest level, not the number of levels: 3 at 2 bits, which is why the sample is taken
  // modulo levels + 1.
  const uint32_t levels = (1u << depth) - 1;
  return PngCase{
      name,
      {.colour_type = PNG_COLOR_TYPE_GRAY,
       .bit_depth = depth,
       .value = [levels](int x, int y) { return static_cast<uint32_t>(x + y) % (levels + 1); }},
      [levels](int x, int y) {
        // Stretches a sample to 0 to 255: at 2 bits 0, 1, 2, 3 become 0, 85, 170, 255. 255 divides
        // evenly by 1, 3, 15 and 255, so nothing is rounded and no tolerance is needed.
        return Grey((static_cast<uint32_t>(x + y) % (levels + 1)) * 255 / levels);
      },
      false};
}

// The 16-bit cases can expect the plain 8-bit value because the encoder writes v * 257, which puts
// v in both bytes of the sample.
INSTANTIATE_TEST_SUITE_P(
    Variants, PngVariantTest,
    ::testing::Values(
        PngCase{"rgb", {.colour_type = PNG_COLOR_TYPE_RGB, .value = Rgb}, Rgb, false},
        PngCase{"rgba", {.colour_type = PNG_COLOR_TYPE_RGB_ALPHA, .value = Rgba}, Rgba, true},
        PngCase{"rgba_interlaced",
                {.colour_type = PNG_COLOR_TYPE_RGB_ALPHA, .interlaced = true, .value = Rgba},
                Rgba,
                true},
        PngCase{"rgb_16",
                {.colour_type = PNG_COLOR_TYPE_RGB, .bit_depth = 16, .value = Rgb},
                Rgb,
                false},
        GreyCase("grey_1", 1), GreyCase("grey_2", 2), GreyCase("grey_4", 4), GreyCase("grey_8", 8),
        PngCase{"grey_16",
                {.colour_type = PNG_COLOR_TYPE_GRAY,
                 .bit_depth = 16,
                 .value = [](int x, int y) { return static_cast<uint32_t>(x * 9 + y); }},
                [](int x, int y) { return Grey(static_cast<uint32_t>(x * 9 + y)); },
                false},
        PngCase{
            "grey_alpha",
            {.colour_type = PNG_COLOR_TYPE_GRAY_ALPHA,
             .value = [](int x, int y) { return static_cast<uint32_t>((x * 20) << 24 | (y * 9)); }},
            [](int x, int y) {
              // From column 13 on x * 20 passes 255. The input and Grey both shift the excess out,
              // so they still agree: 260 gives alpha 4.
              return Grey(static_cast<uint32_t>(y * 9), static_cast<uint32_t>(x * 20));
            },
            true},
        PngCase{"palette",
                {.colour_type = PNG_COLOR_TYPE_PALETTE, .palette = kPalette, .value = Index},
                [](int x, int y) { return 0xFF000000u | kPalette[Index(x, y)]; },
                false},
        PngCase{"palette_4_bits",
                {.colour_type = PNG_COLOR_TYPE_PALETTE,
                 .bit_depth = 4,
                 .palette = kPalette,
                 .value = Index},
                [](int x, int y) { return 0xFF000000u | kPalette[Index(x, y)]; },
                false},
        // Transparency from the chunk: alpha bytes kept, but the layer is drawn without alpha.
        PngCase{"palette_transparency",
                {.colour_type = PNG_COLOR_TYPE_PALETTE,
                 .palette = kPalette,
                 .palette_alpha = kPaletteAlpha,
                 .value = Index},
                [](int x, int y) {
                  const uint32_t i = Index(x, y);
                  // Entries beyond the chunk count as opaque. Index 4 still has its own alpha, 64,
                  // and gives 0x40808000.
                  const uint32_t a = i < kPaletteAlpha.size() ? kPaletteAlpha[i] : 255u;
                  return a << 24 | kPalette[i];
                },
                false},
        PngCase{"gamma_linear_file",
                {.colour_type = PNG_COLOR_TYPE_GRAY,
                 .gamma = 1.0,
                 .value = [](int x, int y) { return static_cast<uint32_t>(x * 13 + y); }},
                [](int x, int y) {
                  // The largest input is 18 * 13 + 12 = 246, so the sample fits in 8 bits.
                  return Grey(GammaCorrected(static_cast<uint32_t>(x * 13 + y), 1.0));
                },
                false,
                1},
        PngCase{"gamma_matching_display",
                {.colour_type = PNG_COLOR_TYPE_RGB, .gamma = 1 / 2.2, .value = Rgb},
                Rgb,
                false,
                1}),
    [](const auto& p) { return std::string(p.param.name); });

std::vector<uint8_t> SmallPng() {
  return EncodePng(16, 16, {.colour_type = PNG_COLOR_TYPE_RGB, .value = Rgb});
}

TEST(PngDecoderTest, DamagedFilesAreRefused) {
  const std::vector<uint8_t> good = SmallPng();
  Image image;
  // Shows that the undamaged bytes decode, so the refusals below come from the damage.
  ASSERT_EQ(DecodePng(good, &image), 0);
  std::vector<uint8_t> bad_signature = good;
  bad_signature[1] = 'Q';
  std::vector<uint8_t> cut = good;
  cut.resize(good.size() - 20);  // inside the image data
  std::vector<uint8_t> bad_crc = good;
  // The last 12 bytes are the closing IEND chunk and the 4 before them the image data chunk's CRC.
  // This byte lies just ahead of those, in the data, so the stored CRC no longer matches.
  bad_crc[good.size() - 20] ^= 0x55;
  // The 20 bytes of header_only hold the signature, the length and type of the IHDR chunk and its
  // width, but not the height.
  for (const auto& [name, bytes] : std::vector<std::pair<const char*, std::vector<uint8_t>>>{
           {"empty", {}},
           {"signature", bad_signature},
           {"cut", cut},
           {"crc", bad_crc},
           {"header_only", std::vector<uint8_t>(good.begin(), good.begin() + 20)}}) {
    EXPECT_EQ(DecodePng(bytes, &image), kErrPng) << name;
  }
}

// The limit is tried on the width and the excess on the height, so both directions are covered.
TEST(PngDecoderTest, SizeLimitIs8192) {
  Image image;
  EXPECT_EQ(DecodePng(EncodePng(8192, 1,
                                {.colour_type = PNG_COLOR_TYPE_GRAY,
                                 .value = [](int, int) { return 7u; }}),
                      &image),
            0);
  EXPECT_EQ(image.width, 8192);
  EXPECT_EQ(DecodePng(EncodePng(1, 8193,
                                {.colour_type = PNG_COLOR_TYPE_GRAY,
                                 .value = [](int, int) { return 7u; }}),
                      &image),
            kErrImageTooLarge);
  // The size is filled in even though the picture is refused.
  EXPECT_EQ(image.height, 8193);
}

TEST(JpegDecoderTest, ColourComesOutAsLibjpegDecodesItInBgrOrder) {
  // Neither 45 nor 31 is a multiple of 8, so the blocks at the right and bottom edges are partly
  // padding that must not reach the image.
  const Picture card = TestCard(45, 31);
  const std::vector<uint8_t> jpeg = EncodeJpeg(card, 90);
  const JpegSamples ref = DecodeJpegReference(jpeg);
  Image image;
  ASSERT_EQ(DecodeImage(jpeg, kFileJpeg, &image), 0);
  EXPECT_FALSE(image.has_alpha);
  EXPECT_TRUE(PixelsMatch(image, 45, 31, [&](int x, int y) {
    // Three bytes per pixel without row padding: pixel (2, 1) starts at (45 + 2) * 3 = 141.
    const uint8_t* s = ref.samples.data() + (static_cast<size_t>(y) * 45 + x) * 3;
    return 0xFF000000u | s[0] << 16 | s[1] << 8 | s[2];
  }));
  // And it is the picture that went in, as far as the compression allows.
  EXPECT_TRUE(PixelsMatch(
      image, 45, 31, [&](int x, int y) { return card.at(x, y); }, 24));
}

TEST(JpegDecoderTest, GreyBecomesEqualChannels) {
  // Peaks at 23 * 10 + 15 = 245, so the ramp stays inside the blue byte that the grey encoder
  // reads.
  const Picture ramp =
      MakePicture(24, 16, [](int x, int y) { return static_cast<uint32_t>(x * 10 + y); });
  const std::vector<uint8_t> jpeg = EncodeJpeg(ramp, 95, true);
  const JpegSamples ref = DecodeJpegReference(jpeg, true);
  // The lookup below takes one byte per pixel, so it needs a reference with a single component.
  ASSERT_EQ(ref.components, 1);
  Image image;
  ASSERT_EQ(DecodeJpeg(jpeg, &image), 0);
  EXPECT_TRUE(PixelsMatch(image, 24, 16, [&](int x, int y) {
    return Grey(ref.samples[static_cast<size_t>(y) * 24 + x]);
  }));
}

TEST(JpegDecoderTest, DamagedAndOversizedStreams) {
  const std::vector<uint8_t> good = EncodeJpeg(TestCard(32, 32), 80);
  Image image;
  EXPECT_EQ(DecodeJpeg({}, &image), kErrJpeg);
  // 30 bytes end among the tables, before the frame header that gives the picture's size.
  EXPECT_EQ(DecodeJpeg(std::vector<uint8_t>(good.begin(), good.begin() + 30), &image), kErrJpeg);
  EXPECT_EQ(DecodeJpeg(SmallPng(), &image), kErrJpeg);
  // Entropy data cut short: libjpeg fills what is missing and the picture keeps its size.
  size_t scan = 0;  // the start-of-scan marker
  while (scan + 1 < good.size() && !(good[scan] == 0xFF && good[scan + 1] == 0xDA)) ++scan;
  // Also fails when no marker was found, since `scan` then stops at the last byte.
  ASSERT_LT(scan + 40, good.size());
  // The scan header of a three-component picture takes 14 bytes, which leaves 26 bytes of entropy
  // data.
  EXPECT_EQ(DecodeJpeg(std::vector<uint8_t>(good.begin(), good.begin() + scan + 40), &image), 0);
  EXPECT_EQ(image.width, 32);
  const Picture wide = MakePicture(8193, 8, [](int x, int) { return static_cast<uint32_t>(x); });
  EXPECT_EQ(DecodeJpeg(EncodeJpeg(wide, 50, true), &image), kErrImageTooLarge);
  EXPECT_EQ(image.width, 8193);
}

TEST(PsdTest, SizeIsReadThenTheFileIsRefused) {
  // The height is stored before the width: 0x012C at offset 14 is 300 and 0x0258 at offset 18 is
  // 600.
  std::vector<uint8_t> psd = {'8', 'B', 'P',  'S',  0, 1, 0, 0,    0,
                              0,   0,   0,    0,    3, 0, 0, 0x01, 0x2C,  // height 300, big-endian
                              0,   0,   0x02, 0x58,                       // width 600
                              0,   8,   0,    3};
  Image image;
  EXPECT_EQ(DecodeImage(psd, kFilePsd, &image), kErrPsd);
  EXPECT_EQ(image.width, 600);
  EXPECT_EQ(image.height, 300);
  // Ten bytes end before the height, and the result is the same error code.
  EXPECT_EQ(DecodeImage(std::vector<uint8_t>(psd.begin(), psd.begin() + 10), kFilePsd, &image),
            kErrPsd);
}

TEST(DecodeImageTest, TypeCodesWithoutADecoder) {
  Image image;
  for (int code : {0, 5, 6, 9}) {
    // The bytes are a valid PNG, so the refusal shows that the type code alone picks the decoder
    // and the content is not consulted.
    EXPECT_EQ(DecodeImage(SmallPng(), static_cast<uint8_t>(code), &image), kErrImageFormat) << code;
  }
}

}  // namespace
}  // namespace talven::test
