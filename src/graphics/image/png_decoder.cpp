// PNG through libpng, reading from the file's bytes in memory. libpng delivers the layer format
// itself: palette and small grey samples expanded to 8 bits, a transparency chunk expanded to
// alpha, 16-bit samples cut to 8, grey turned into R = G = B, B, G, R order, and a 255 filler
// after the colour of images without alpha. A gamma chunk is corrected for a display gamma of 2.2.
// Rows are decoded straight into the memory they end in (the image's, or the caller's store);
// the transparent pixel rule, when asked for, runs on each row as soon as it is decoded. Plain
// 8-bit colour rows skip the transforms: their samples are put in order by one pass of our own.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "graphics/image/image.h"
#include "private/decode_into.h"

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

// How a row leaves libpng: already in the layer format (libpng's transforms), or as the
// file's R, G, B or R, G, B, A samples that are put in order here.
enum class RowOrder : uint8_t { kLibpng, kRgb, kRgba };

// R, G, B samples held in the last 3 x width bytes of `row` become B, G, R, 255 pixels. Working
// from the left, four pixels at a time are read before they are written, and a written pixel
// never reaches samples not yet read.
void SpreadRgb(uint32_t* row, uint32_t width) {
  const auto* in = reinterpret_cast<const uint8_t*>(row) + width;
  uint32_t i = 0;
  for (; i + 4 <= width; i += 4) {
    uint32_t a, b, c;  // R0 G0 B0 R1 | G1 B1 R2 G2 | B2 R3 G3 B3
    std::memcpy(&a, in + i * 3, 4);
    std::memcpy(&b, in + i * 3 + 4, 4);
    std::memcpy(&c, in + i * 3 + 8, 4);
    const uint32_t out[4] = {
        0xFF000000u | (__builtin_bswap32(a) >> 8),
        0xFF000000u | (__builtin_bswap32((a >> 24) | (b << 8)) >> 8),
        0xFF000000u | (__builtin_bswap32((b >> 16) | (c << 16)) >> 8),
        0xFF000000u | (__builtin_bswap32(c >> 8) >> 8),
    };
    std::memcpy(row + i, out, sizeof out);
  }
  for (; i < width; ++i) {
    const uint8_t* p = in + i * 3;
    row[i] = 0xFF000000u | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
  }
}

// R, G, B, A pixels become B, G, R, A, with the transparent pixel rule when asked for.
void SwapRedBlue(uint32_t* row, uint32_t width, bool normalise) {
  for (uint32_t i = 0; i < width; ++i) {
    const uint32_t v = row[i];
    const uint32_t swapped = (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16);
    row[i] = normalise && swapped < 0x01000000u ? kTransparentPixel : swapped;
  }
}

// Where the rows go: the caller's store, or the image's own pixels.
uint32_t* ReserveRows(Image* image, PixelStore* store, int32_t width, int32_t height, int* status) {
  if (store == nullptr) {
    *status = AllocateImage(image, width, height);
    return *status == 0 ? image->pixels.data() : nullptr;
  }
  image->width = width;
  image->height = height;
  uint32_t* pixels = store->Reserve(width, height);
  *status = pixels != nullptr ? 0 : kErrImageNoMemory;
  return pixels;
}

// The part of the decode that may leave through longjmp: only plain data lives here, so
// nothing with a destructor is skipped. Returns 0 or the error number.
int ReadPng(PngReader& reader, MemoryInput& input, Image* image, PixelStore* store, bool normalise,
            std::vector<png_bytep>* rows) {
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
  const bool transparency_chunk = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  const bool alpha_channel =
      colour_type == PNG_COLOR_TYPE_GRAY_ALPHA || colour_type == PNG_COLOR_TYPE_RGB_ALPHA;
  double file_gamma = 0;
  const bool gamma = png_get_gAMA(png, info, &file_gamma) != 0;
  // The common files (8-bit colour, progressive, no gamma, no transparency chunk) are read as
  // the file's own samples and put in order here, in one pass over the row in the cache.
  RowOrder order = RowOrder::kLibpng;
  if (depth == 8 && !gamma && !transparency_chunk &&
      png_get_interlace_type(png, info) == PNG_INTERLACE_NONE) {
    if (colour_type == PNG_COLOR_TYPE_RGB) order = RowOrder::kRgb;
    if (colour_type == PNG_COLOR_TYPE_RGB_ALPHA) order = RowOrder::kRgba;
  }
  if (order == RowOrder::kLibpng) {
    if (colour_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colour_type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (transparency_chunk) png_set_tRNS_to_alpha(png);
    if (depth == 16) png_set_strip_16(png);
    if (colour_type == PNG_COLOR_TYPE_GRAY || colour_type == PNG_COLOR_TYPE_GRAY_ALPHA) {
      png_set_gray_to_rgb(png);
    }
    png_set_bgr(png);
    if (!alpha_channel) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    if (gamma) png_set_gamma(png, kDisplayGamma, file_gamma);
  }
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const png_size_t row_bytes = static_cast<png_size_t>(width) * (order == RowOrder::kRgb ? 3 : 4);
  if (png_get_rowbytes(png, info) != row_bytes) return kErrPng;
  int status = 0;
  uint32_t* const pixels =
      ReserveRows(image, store, static_cast<int32_t>(width), static_cast<int32_t>(height), &status);
  if (status != 0) return status;
  // Only an alpha channel or a transparency chunk can give a pixel alpha 0; the filler is 255.
  const bool check_alpha = normalise && (alpha_channel || transparency_chunk);
  if (passes == 1) {
    // Each row is decoded into its place and finished while it is still in the cache.
    for (png_uint_32 y = 0; y < height; ++y) {
      uint32_t* row = pixels + static_cast<size_t>(y) * width;
      switch (order) {
        case RowOrder::kRgb:
          // The samples go to the last 3 x width bytes of the row and spread out from the left.
          png_read_row(png, reinterpret_cast<png_bytep>(row) + width, nullptr);
          SpreadRgb(row, width);
          break;
        case RowOrder::kRgba:
          png_read_row(png, reinterpret_cast<png_bytep>(row), nullptr);
          SwapRedBlue(row, width, check_alpha);
          break;
        case RowOrder::kLibpng:
          png_read_row(png, reinterpret_cast<png_bytep>(row), nullptr);
          if (check_alpha) NormaliseRow(row, width);
          break;
      }
    }
  } else {
    // Every pass of an interlaced image fills in the same rows.
    rows->resize(height);
    for (png_uint_32 y = 0; y < height; ++y) {
      (*rows)[y] = reinterpret_cast<png_bytep>(pixels + static_cast<size_t>(y) * width);
    }
    png_read_image(png, rows->data());
    if (check_alpha) NormaliseRow(pixels, static_cast<size_t>(width) * height);
  }
  png_read_end(png, nullptr);
  image->has_alpha = alpha_channel;
  return 0;
}

}  // namespace

int DecodePngInto(std::span<const uint8_t> file, Image* image, PixelStore* store, bool normalise) {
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
  return ReadPng(reader, input, image, store, normalise, &rows);
}

int DecodePng(std::span<const uint8_t> file, Image* image) {
  return DecodePngInto(file, image, nullptr, false);
}

}  // namespace talven
