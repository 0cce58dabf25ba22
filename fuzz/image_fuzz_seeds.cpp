// Writes the seed corpora of the image fuzz targets: small files of every variant the decoders
// read, made by the tests' fixture encoders. Usage: image_fuzz_seeds CORPUS_DIR
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "graphics/image/image_pack.h"
#include "graphics_image/image_bombs.h"
#include "graphics_image/image_fixtures.h"
#include "support/byte_builder.h"

namespace fs = std::filesystem;
using namespace talven;
using namespace talven::test;

namespace {

// The target name is the subdirectory of the corpus, so each fuzz target gets its own set of
// seeds.
void Seed(const fs::path& corpus, const char* target, const std::string& name,
          const std::vector<uint8_t>& bytes) {
  ByteBuilder().Bytes(bytes).WriteTo(corpus / target / name);
}

// The top bit is always set, so the top byte is never zero. The x * 37 + y * 11 term can pass 255
// and carry into that byte: (8, 6) gives 362, or 0x16A, and the whole value is 0x816A28AE.
uint32_t Pattern(int x, int y) {
  return static_cast<uint32_t>((x * 37 + y * 11) << 16 | (x * 5) << 8 | (y * 29)) | 0x80000000u;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: image_fuzz_seeds CORPUS_DIR\n");
    return 2;
  }
  const fs::path corpus = argv[1];
  std::vector<uint32_t> palette;
  // Entry 16 is 0x102030. Only entry 255 outgrows 24 bits, giving 0x010100FD.
  for (int i = 0; i < 256; ++i) palette.push_back(static_cast<uint32_t>(i * 0x010203));
  for (int bits : {1, 4, 8, 16, 24, 32}) {
    BmpPicture layout{.width = 7, .height = 5, .bits = bits};
    // A palette index of 1, 4 or 8 bits needs 2, 16 or 256 entries; deeper pictures carry colours
    // directly and get no palette.
    if (bits <= 8) layout.palette.assign(palette.begin(), palette.begin() + (1 << bits));
    layout.value = [bits](int x, int y) {
      // The modulo keeps indices inside the palette: at 1 bit the picture is a checkerboard, while
      // at 4 bits x + y reaches only 10.
      return bits <= 8 ? static_cast<uint32_t>(x + y) % (1u << bits) : Pattern(x, y);
    };
    Seed(corpus, "bmp_fuzz", "bits" + std::to_string(bits) + ".bmp", EncodeBmp(layout));
  }
  // The samples respect each format's range: grey2 stays within 0 to 3 for its two bits. In
  // palette_trns only two of the three colours have an alpha entry; PNG treats the remaining one
  // as opaque.
  const std::pair<const char*, PngPicture> pngs[] = {
      {"rgb", {.colour_type = PNG_COLOR_TYPE_RGB, .value = Pattern}},
      {"rgba_interlaced",
       {.colour_type = PNG_COLOR_TYPE_RGB_ALPHA, .interlaced = true, .value = Pattern}},
      {"grey2",
       {.colour_type = PNG_COLOR_TYPE_GRAY,
        .bit_depth = 2,
        .value = [](int x, int) { return static_cast<uint32_t>(x % 4); }}},
      {"grey_alpha16",
       {.colour_type = PNG_COLOR_TYPE_GRAY_ALPHA, .bit_depth = 16, .value = Pattern}},
      {"palette_trns",
       {.colour_type = PNG_COLOR_TYPE_PALETTE,
        .palette = {0xFF0000, 0x00FF00, 0x0000FF},
        .palette_alpha = {0, 128},
        .value = [](int x, int y) { return static_cast<uint32_t>(x + y) % 3; }}},
      {"gamma", {.colour_type = PNG_COLOR_TYPE_RGB, .gamma = 1.0, .value = Pattern}},
  };
  for (const auto& [name, layout] : pngs) {
    // Neither 9 nor 7 is a multiple of 8, the side of the Adam7 block, so the interlaced picture
    // has incomplete blocks at its edges.
    Seed(corpus, "png_fuzz", std::string(name) + ".png", EncodePng(9, 7, layout));
  }
  const Picture card = TestCard(24, 16);
  Seed(corpus, "jpeg_fuzz", "colour.jpg", EncodeJpeg(card, 75));
  Seed(corpus, "jpeg_fuzz", "grey.jpg", EncodeJpeg(card, 50, true));
  // The frame sits at an offset and ends at 7 in both directions, inside the 8 x 8 screen used
  // below.
  GifFramePicture frame{.left = 1,
                        .top = 2,
                        .width = 6,
                        .height = 5,
                        .interlaced = true,
                        .min_code_bits = 3,
                        .transparent = true,
                        .transparent_index = 2,
                        .delay_cs = 5};
  // Three code bits allow indices 0 to 7, hence the modulo. Index 2 is the transparent one, hit
  // for example at (1, 2).
  frame.index = [](int x, int y) { return static_cast<uint8_t>((x * y) % 8); };
  // The copy keeps the position, size, delay and transparent index 2. Its own pixels use only 0
  // and 1, matching the two local colours, so none of them is transparent.
  GifFramePicture second = frame;
  second.interlaced = false;
  second.local_table = {0x112233, 0x445566};
  // 2 is the smallest code size GIF allows, even for two colours.
  second.min_code_bits = 2;
  second.index = [](int x, int) { return static_cast<uint8_t>(x % 2); };
  Seed(corpus, "gif_fuzz", "two_frames.gif",
       EncodeGif({.width = 8,
                  .height = 8,
                  .global_table = std::vector<uint32_t>(palette.begin(), palette.begin() + 8),
                  .frames = {frame, second},
                  .comment = true,
                  .loop_count = 0}));
  GifFramePicture big{.width = 40, .height = 30, .min_code_bits = 8};
  // The cast wraps the sum, which reaches 360 at (39, 29) and becomes 104, so this frame needs the
  // full 256-entry palette.
  big.index = [](int x, int y) { return static_cast<uint8_t>(x * 7 + y * 3); };
  Seed(corpus, "gif_fuzz", "full_table.gif",
       EncodeGif({.width = 40, .height = 30, .global_table = palette, .frames = {big}}));
  const std::vector<uint8_t> c0 = EncodeJpeg(TestCard(16, 8), 60);
  const std::vector<uint8_t> a0 = EncodeJpeg(TestCard(16, 8), 60, true);
  const std::vector<uint8_t> c1 = EncodeJpeg(TestCard(8, 8), 60);
  const std::vector<uint8_t> a1 = EncodeJpeg(TestCard(8, 8), 60, true);
  // Each pair joins a colour JPEG with a grey one of the same size, while the two frames differ:
  // 16 x 8, then 8 x 8.
  const ImagePackSource frames[] = {{c0, a0}, {c1, a1}};
  Seed(corpus, "image_pack_fuzz", "alpha.kip", BuildImagePack(frames, true, {1, 2, 3}));
  Seed(corpus, "image_pack_fuzz", "colour.kip", BuildImagePack(frames, false, {0, 0, 0}));
  // Small decompression bombs: compressed zeros after a PNG's rows, a progressive JPEG repeating
  // scans past the limit, GIF images that declare far more pixels than they hold.
  Seed(corpus, "png_fuzz", "trailing_zeros.png", PngWithTrailingZeros(8, 8, 64 << 20));
  Seed(corpus, "jpeg_fuzz", "many_scans.jpg", JpegWithScans(32, 16, 150));
  Seed(corpus, "gif_fuzz", "huge_frames.gif", GifWithHugeFrames(4, 4, 50, 8192));
  return 0;
}
