// PNG through libpng, reading from the file's bytes in memory. libpng delivers the layer format
// itself: palette and small grey samples expanded to 8 bits, a transparency chunk expanded to
// alpha, 16-bit samples cut to 8, grey turned into R = G = B, B, G, R order, and a 255 filler
// after the colour of images without alpha. A gamma chunk is corrected for a display gamma of 2.2.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "graphics/image/image.h"

namespace talven {

namespace {

constexpr double kDisplayGamma = 2.2;

struct MemoryInput {
  std::span<const uint8_t> file;
  size_t offset = 0;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t length) {
  auto* input = static_cast<MemoryInput*>(png_get_io_ptr(png));
  if (length > input->file.size() - input->offset) png_error(png, "read past the end");
  std::memcpy(out, input->file.data() + input->offset, length);
  input->offset += length;
}

void ErrorExit(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}

void IgnoreWarning(png_structp, png_const_charp) {}

// Owns libpng's two structs.
struct PngReader {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngReader() { png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }
};

// The part of the decode that may leave through longjmp: only plain data lives here, so
// nothing with a destructor is skipped. Returns 0 or the error number.
int ReadPng(PngReader& reader, MemoryInput& input, Image* image, std::vector<png_bytep>* rows) {
  png_structp png = reader.png;
  png_infop info = reader.info;
  if (setjmp(png_jmpbuf(png)) != 0) return kErrPng;
  png_set_read_fn(png, &input, &ReadFromMemory);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  const int colour_type = png_get_color_type(png, info);
  const int depth = png_get_bit_depth(png, info);
  if (width > static_cast<png_uint_32>(kMaxImageSide) ||
      height > static_cast<png_uint_32>(kMaxImageSide)) {
    image->width = static_cast<int32_t>(std::min<png_uint_32>(width, INT32_MAX));
    image->height = static_cast<int32_t>(std::min<png_uint_32>(height, INT32_MAX));
    return kErrImageTooLarge;
  }
  if (colour_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colour_type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS) != 0) png_set_tRNS_to_alpha(png);
  if (depth == 16) png_set_strip_16(png);
  if (colour_type == PNG_COLOR_TYPE_GRAY || colour_type == PNG_COLOR_TYPE_GRAY_ALPHA) {
    png_set_gray_to_rgb(png);
  }
  png_set_bgr(png);
  const bool alpha_channel =
      colour_type == PNG_COLOR_TYPE_GRAY_ALPHA || colour_type == PNG_COLOR_TYPE_RGB_ALPHA;
  if (!alpha_channel) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  double file_gamma = 0;
  if (png_get_gAMA(png, info, &file_gamma) != 0) png_set_gamma(png, kDisplayGamma, file_gamma);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != static_cast<png_size_t>(width) * 4) return kErrPng;
  if (const int status =
          AllocateImage(image, static_cast<int32_t>(width), static_cast<int32_t>(height));
      status != 0) {
    return status;
  }
  rows->resize(height);
  for (png_uint_32 y = 0; y < height; ++y) {
    (*rows)[y] = reinterpret_cast<png_bytep>(image->pixels.data() + static_cast<size_t>(y) * width);
  }
  // Reads every pass of an interlaced image into the same rows.
  png_read_image(png, rows->data());
  png_read_end(png, nullptr);
  image->has_alpha = alpha_channel;
  return 0;
}

}  // namespace

int DecodePng(std::span<const uint8_t> file, Image* image) {
  image->has_alpha = false;
  if (file.size() < 8 || png_sig_cmp(file.data(), 0, 8) != 0) return kErrPng;
  PngReader reader;
  reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, &ErrorExit, &IgnoreWarning);
  if (reader.png == nullptr) return kErrPng;
  reader.info = png_create_info_struct(reader.png);
  if (reader.info == nullptr) return kErrPng;
  MemoryInput input{file, 0};
  std::vector<png_bytep> rows;
  try {
    rows.reserve(kMaxImageSide);
  } catch (const std::bad_alloc&) {
    return kErrImageNoMemory;
  }
  return ReadPng(reader, input, image, &rows);
}

}  // namespace talven
