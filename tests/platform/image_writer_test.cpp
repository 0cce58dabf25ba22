/*
 * Writes a small image as PNG, reads it back with libpng and compares each pixel, then checks that
 * an empty image and a path that cannot be created are refused.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <vector>

#include "platform/image_writer.h"
#include "support/byte_builder.h"

namespace talven {
namespace {

TEST(WritePngFile, WritesPixelsInRgbaOrder) {
  test::TempDir dir;
  // 3 x 2 image, B, G, R, A, with a stride larger than the row.
  const int w = 3, h = 2, stride = 16;
  // A row holds 3 x 4 = 12 bytes of pixels and 4 of padding. A writer that ignored the stride
  // would take the 0xEE padding for the first pixel of row 1.
  std::vector<uint8_t> bgra(stride * h, 0xEE);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &bgra[y * stride + 4 * x];
      // The channels differ, so a swap shows: pixel (2, 1) is B 20, G 20, R 103.
      p[0] = static_cast<uint8_t>(10 * x);       // B
      p[1] = static_cast<uint8_t>(20 * y);       // G
      p[2] = static_cast<uint8_t>(100 + x + y);  // R
      p[3] = 255;
    }
  }
  // "sub" does not exist yet, so the writer has to create it.
  auto path = dir.path() / "sub" / "shot.png";
  std::string error;
  ASSERT_TRUE(WritePngFile(path, {bgra.data(), w, h, stride}, &error)) << error;

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_NE(png_image_begin_read_from_file(&image, path.c_str()), 0);
  EXPECT_EQ(image.width, 3u);
  EXPECT_EQ(image.height, 2u);
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
  ASSERT_NE(png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr), 0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = &rgba[(y * w + x) * 4];
      EXPECT_EQ(p[0], 100 + x + y) << x << "," << y;
      EXPECT_EQ(p[1], 20 * y);
      EXPECT_EQ(p[2], 10 * x);
      EXPECT_EQ(p[3], 255);
    }
  }
}

TEST(WritePngFile, RefusesEmptyImagesAndBadPaths) {
  std::string error;
  EXPECT_FALSE(WritePngFile("/tmp/x.png", {}, &error));
  uint8_t px[4] = {0, 0, 0, 255};
  EXPECT_FALSE(WritePngFile("/proc/no/such/x.png", {px, 1, 1, 4}, &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace talven
