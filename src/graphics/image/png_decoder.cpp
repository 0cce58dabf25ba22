// PNG through libpng, reading from the file's bytes in memory. libpng delivers the layer format
// itself: palette and small grey samples expanded to 8 bits, a transparency chunk expanded to
// alpha, 16-bit samples cut to 8, grey turned into R = G = B, B, G, R order, and a 255 filler
// after the colour of images without alpha. A gamma chunk is corrected for a display gamma of 2.2.
// The progressive reader hands over each row as it is decoded; it is copied into the memory it
// ends in (the image's, or the caller's store) and the transparent pixel rule, when asked for,
// runs on it while it is in the cache. Plain 8-bit colour rows skip the transforms: their
// samples are put in order by one pass of our own. Nothing is expanded after the last row.
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>

#include "graphics/image/image.h"
#include "private/decode_into.h"

namespace talven {

namespace {

constexpr double kDisplayGamma = 2.2;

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

// What the progressive reader's callbacks share: plain data only, since they may leave through
// longjmp.
struct Progress {
  Image* image = nullptr;
  PixelStore* store = nullptr;
  bool normalise = false;
  int status = 0;  // an error found by a callback, before it ends the read
  RowOrder order = RowOrder::kLibpng;
  uint32_t* pixels = nullptr;
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  bool interlaced = false;
  bool alpha_channel = false;
  bool check_alpha = false;
  uint64_t rows_expected = 0;  // rows libpng hands over, over all passes
  uint64_t rows_seen = 0;
  bool ended = false;  // the end chunk has been read
};

// Rows a pass of Adam7 holds for a picture of this size (none when the pass has no columns).
uint64_t RowsInPass(png_uint_32 width, png_uint_32 height, int pass) {
  if (PNG_PASS_COLS(width, pass) == 0) return 0;
  return PNG_PASS_ROWS(height, pass);
}

void OnInfo(png_structp png, png_infop info) {
  auto* p = static_cast<Progress*>(png_get_progressive_ptr(png));
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  const int colour_type = png_get_color_type(png, info);
  const int depth = png_get_bit_depth(png, info);
  if (width > static_cast<png_uint_32>(kMaxImageSide) ||
      height > static_cast<png_uint_32>(kMaxImageSide)) {
    p->image->width = static_cast<int32_t>(std::min<png_uint_32>(width, INT32_MAX));
    p->image->height = static_cast<int32_t>(std::min<png_uint_32>(height, INT32_MAX));
    p->status = kErrImageTooLarge;
    png_error(png, "too large");
  }
  const bool transparency_chunk = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  p->alpha_channel =
      colour_type == PNG_COLOR_TYPE_GRAY_ALPHA || colour_type == PNG_COLOR_TYPE_RGB_ALPHA;
  double file_gamma = 0;
  const bool gamma = png_get_gAMA(png, info, &file_gamma) != 0;
  p->interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
  // The common files (8-bit colour, progressive, no gamma, no transparency chunk) are read as
  // the file's own samples and put in order here, in one pass over the row in the cache.
  if (depth == 8 && !gamma && !transparency_chunk && !p->interlaced) {
    if (colour_type == PNG_COLOR_TYPE_RGB) p->order = RowOrder::kRgb;
    if (colour_type == PNG_COLOR_TYPE_RGB_ALPHA) p->order = RowOrder::kRgba;
  }
  if (p->order == RowOrder::kLibpng) {
    if (colour_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colour_type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (transparency_chunk) png_set_tRNS_to_alpha(png);
    if (depth == 16) png_set_strip_16(png);
    if (colour_type == PNG_COLOR_TYPE_GRAY || colour_type == PNG_COLOR_TYPE_GRAY_ALPHA) {
      png_set_gray_to_rgb(png);
    }
    png_set_bgr(png);
    if (!p->alpha_channel) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    if (gamma) png_set_gamma(png, kDisplayGamma, file_gamma);
  }
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const png_size_t row_bytes =
      static_cast<png_size_t>(width) * (p->order == RowOrder::kRgb ? 3 : 4);
  if (png_get_rowbytes(png, info) != row_bytes) png_error(png, "unexpected row size");
  p->pixels = ReserveRows(p->image, p->store, static_cast<int32_t>(width),
                          static_cast<int32_t>(height), &p->status);
  if (p->status != 0) png_error(png, "no memory");
  p->width = width;
  p->height = height;
  // Only an alpha channel or a transparency chunk can give a pixel alpha 0; the filler is 255.
  p->check_alpha = p->normalise && (p->alpha_channel || transparency_chunk);
  p->rows_expected = height;
  if (p->interlaced) {
    p->rows_expected = 0;
    for (int pass = 0; pass < 7; ++pass) p->rows_expected += RowsInPass(width, height, pass);
  }
}

void OnRow(png_structp png, png_bytep new_row, png_uint_32 row_number, int) {
  auto* p = static_cast<Progress*>(png_get_progressive_ptr(png));
  if (new_row == nullptr || row_number >= p->height) return;  // a row this pass leaves alone
  uint32_t* row = p->pixels + static_cast<size_t>(row_number) * p->width;
  ++p->rows_seen;
  if (p->interlaced) {
    // Each pass fills in some pixels of the row; they are finished once every pass is done.
    png_progressive_combine_row(png, reinterpret_cast<png_bytep>(row), new_row);
    return;
  }
  switch (p->order) {
    case RowOrder::kRgb:
      // The samples go to the last 3 x width bytes of the row and spread out from the left.
      std::memcpy(reinterpret_cast<uint8_t*>(row) + p->width, new_row,
                  static_cast<size_t>(p->width) * 3);
      SpreadRgb(row, p->width);
      break;
    case RowOrder::kRgba:
      std::memcpy(row, new_row, static_cast<size_t>(p->width) * 4);
      SwapRedBlue(row, p->width, p->check_alpha);
      break;
    case RowOrder::kLibpng:
      std::memcpy(row, new_row, static_cast<size_t>(p->width) * 4);
      if (p->check_alpha) NormaliseRow(row, p->width);
      break;
  }
}

void OnEnd(png_structp png, png_infop) {
  static_cast<Progress*>(png_get_progressive_ptr(png))->ended = true;
}

// The part of the decode that may leave through longjmp: only plain data lives here, so nothing
// with a destructor is skipped. The progressive reader stops expanding the image data once every
// row is complete, so data after the rows (gigabytes of compressed zeros) costs only the reading
// of its chunks, whose checksums are still checked up to the end chunk. Returns 0 or the error
// number.
int ReadPng(PngReader& reader, std::span<const uint8_t> file, Progress* p) {
  png_structp png = reader.png;
  png_infop info = reader.info;
  if (setjmp(png_jmpbuf(png)) != 0) return p->status != 0 ? p->status : kErrPng;
  png_set_progressive_read_fn(png, p, &OnInfo, &OnRow, &OnEnd);
  png_process_data(png, info, const_cast<png_bytep>(file.data()), file.size());
  if (p->pixels == nullptr || p->rows_seen < p->rows_expected || !p->ended) return kErrPng;
  if (p->interlaced && p->check_alpha) {
    NormaliseRow(p->pixels, static_cast<size_t>(p->width) * p->height);
  }
  p->image->has_alpha = p->alpha_channel;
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
  Progress progress;
  progress.image = image;
  progress.store = store;
  progress.normalise = normalise;
  return ReadPng(reader, file, &progress);
}

int DecodePng(std::span<const uint8_t> file, Image* image) {
  return DecodePngInto(file, image, nullptr, false);
}

}  // namespace talven
