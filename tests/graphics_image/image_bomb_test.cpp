// Decompression bombs: files whose decoding would cost far more than their size. Each ends in the
// format's error or loads quickly, doing only the work the picture that is shown needs.
#include <gtest/gtest.h>

#include "graphics/image/image.h"
#include "graphics_image/image_bombs.h"
#include "graphics_image/image_expect.h"
#include "graphics_image/image_fixtures.h"
#include "storage/resource_loader.h"

namespace talven::test {
namespace {

// A PNG's image data is expanded only until its rows are complete: 10 GiB of compressed zeros
// after them (10 MB of file) load as the picture at once. The chunks after the rows are still
// checked, so a damaged tail, and rows that are not all there, are the format's error.
TEST(ImageBombTest, PngStopsExpandingOnceItsRowsAreComplete) {
  Image image;
  ASSERT_EQ(DecodeImage(PngWithTrailingZeros(64, 64, uint64_t{10} << 30), kFilePng, &image), 0);
  EXPECT_TRUE(PixelsMatch(image, 64, 64, TrailingZerosPngPixel));
  EXPECT_EQ(DecodeImage(PngWithTrailingZeros(64, 64, 0, true), kFilePng, &image), kErrPng);
  std::vector<uint8_t> cut = PngWithTrailingZeros(64, 64, 0);
  cut.resize(cut.size() / 2);
  EXPECT_EQ(DecodeImage(cut, kFilePng, &image), kErrPng);
}

// A progressive JPEG may repeat scans without end; past kMaxJpegScans it is refused.
TEST(ImageBombTest, ProgressiveJpegScansAreBounded) {
  const struct {
    int scans;
    int status;
  } cases[] = {{10, 0}, {kMaxJpegScans, 0}, {kMaxJpegScans + 1, kErrJpeg}, {10000, kErrJpeg}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scans);
    Image image;
    EXPECT_EQ(DecodeImage(JpegWithScans(1024, 1024, c.scans), kFileJpeg, &image), c.status);
    if (c.status == 0) {
      EXPECT_EQ(image.width, 1024);
    }
  }
}

// Only the first image of a GIF is shown, so only it is decoded into pixels: ten thousand later
// images that each declare 8192 x 8192 pixels cost only the bytes they have.
TEST(ImageBombTest, GifDecodesOnlyTheFirstImage) {
  GifInfo info;
  Image image;
  ASSERT_EQ(DecodeGif(GifWithHugeFrames(16, 16, 10000, 8192), &image, &info), 0);
  EXPECT_EQ(info.image_count, 10001);
  EXPECT_EQ(info.frames.back().width, 8192);
  static constexpr uint32_t kTable[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
  EXPECT_TRUE(PixelsMatch(image, 16, 16, [](int x, int y) { return kTable[(x + y) % 4]; }));
  // A later image is still read: a code outside its dictionary fails the file.
  std::vector<uint8_t> bad = GifWithHugeFrames(16, 16, 1, 8192);
  bad[bad.size() - 3] = 0x3C;  // clear, then code 7 with nothing defined yet
  EXPECT_EQ(DecodeGif(bad, &image, &info), kErrGif);
}

}  // namespace
}  // namespace talven::test
