/*
 * Encodes a B, G, R, A pixel view as an 8-bit RGBA PNG, either into a byte vector or into a file.
 * Both entry points check the view, convert it with RgbaRows, create the libpng structs and then
 * hand over to a small helper that holds the setjmp. A libpng error jumps back into that helper,
 * which returns false, so the caller still destroys the structs and its vectors in the normal way.
 */
#include "platform/image_writer.h"

#include <png.h>

#include <cstdio>
#include <vector>

namespace talven {

namespace {

struct PngErrorState {
  std::string message;
};

// libpng requires that an error handler does not return. The text is copied into the caller's
// state before the jump, because it may lie in a stack frame that the jump discards.
void OnPngError(png_structp png, png_const_charp message) {
  auto* state = static_cast<PngErrorState*>(png_get_error_ptr(png));
  if (state != nullptr) state->message = message;
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// The part that libpng may leave by longjmp: no C++ object with a destructor lives here.
bool WriteWithLibpng(png_structp png, png_infop info, FILE* file, png_uint_32 width,
                     png_uint_32 height, png_bytep* rows) {
  // setjmp gives 0 when it is first called and 1 when OnPngError jumps back here. It has to run
  // before the other libpng calls, since their errors need a valid jump target.
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_init_io(png, file);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, info);
  return true;
}

// Appends what libpng writes to the caller's vector.
void AppendToVector(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  // libpng delivers the stream in pieces, in order, so each one goes at the end.
  out->insert(out->end(), data, data + length);
}
void FlushNothing(png_structp) {}

bool EncodeWithLibpng(png_structp png, png_infop info, std::vector<uint8_t>* out, int level,
                      png_uint_32 width, png_uint_32 height, png_bytep* rows) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_set_write_fn(png, out, AppendToVector, FlushNothing);
  png_set_compression_level(png, level);
  // Lets libpng choose among all row filters, which costs time and usually gives smaller output.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, info);
  return true;
}

}  // namespace

// The image's B, G, R, A rows as the R, G, B, A rows libpng writes, with a pointer to each.
static std::vector<uint8_t> RgbaRows(const PixelView& image, std::vector<png_bytep>* rows) {
  // The cast comes first so that the product is computed in size_t and not in 32-bit int.
  std::vector<uint8_t> rgba(static_cast<size_t>(image.width_px) * image.height_px * 4);
  rows->assign(static_cast<size_t>(image.height_px), nullptr);
  for (int32_t y = 0; y < image.height_px; ++y) {
    // Source rows are stride_bytes apart and may carry padding; the converted rows are packed at
    // width_px * 4.
    const uint8_t* src = image.pixels + static_cast<size_t>(y) * image.stride_bytes;
    uint8_t* dst = rgba.data() + static_cast<size_t>(y) * image.width_px * 4;
    for (int32_t x = 0; x < image.width_px; ++x) {
      dst[4 * x + 0] = src[4 * x + 2];
      dst[4 * x + 1] = src[4 * x + 1];
      dst[4 * x + 2] = src[4 * x + 0];
      dst[4 * x + 3] = src[4 * x + 3];
    }
    (*rows)[static_cast<size_t>(y)] = dst;
  }
  // The row pointers stay valid because returning the vector hands over its heap buffer without
  // moving the bytes. They last only as long as the caller keeps that vector.
  return rgba;
}

// The level is clamped to 0..9, so 12 encodes as 9, and -1 as 0 (stored without compression)
// rather than as zlib's default.
bool EncodePng(const PixelView& image, int level, std::vector<uint8_t>* out) {
  out->clear();
  if (image.pixels == nullptr || image.width_px <= 0 || image.height_px <= 0 ||
      image.stride_bytes < image.width_px * 4) {
    return false;
  }
  std::vector<png_bytep> rows;
  const std::vector<uint8_t> rgba = RgbaRows(image, &rows);
  PngErrorState state;
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, OnPngError, OnPngWarning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  const bool ok = png != nullptr && info != nullptr &&
                  EncodeWithLibpng(png, info, out, level < 0 ? 0 : (level > 9 ? 9 : level),
                                   static_cast<png_uint_32>(image.width_px),
                                   static_cast<png_uint_32>(image.height_px), rows.data());
  png_destroy_write_struct(png != nullptr ? &png : nullptr, info != nullptr ? &info : nullptr);
  // An error can come after some bytes were appended; a failed call leaves the vector empty.
  if (!ok) out->clear();
  return ok;
}

bool WritePngFile(const std::filesystem::path& path, const PixelView& image, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error != nullptr) *error = why;
    return false;
  };
  if (image.pixels == nullptr || image.width_px <= 0 || image.height_px <= 0 ||
      image.stride_bytes < image.width_px * 4) {
    return fail("empty image");
  }
  if (path.has_parent_path()) {
    std::error_code ec;
    // The error code is not examined: if the directory is still missing, fopen fails and reports
    // the path.
    std::filesystem::create_directories(path.parent_path(), ec);
  }
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return fail("cannot create " + path.string());

  // Rows converted to R, G, B, A before libpng's setjmp, so no C++ object lives across it.
  std::vector<png_bytep> rows;
  const std::vector<uint8_t> rgba = RgbaRows(image, &rows);

  PngErrorState state;
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, OnPngError, OnPngWarning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  bool ok = png != nullptr && info != nullptr &&
            WriteWithLibpng(png, info, file, static_cast<png_uint_32>(image.width_px),
                            static_cast<png_uint_32>(image.height_px), rows.data());
  png_destroy_write_struct(png != nullptr ? &png : nullptr, info != nullptr ? &info : nullptr);
  // Buffered bytes may reach the disk only here, so the result of fclose counts as part of the
  // write. A libpng failure is reported ahead of it.
  bool closed = std::fclose(file) == 0;
  if (!ok) return fail("libpng: " + state.message);
  if (!closed) return fail("cannot write " + path.string());
  return true;
}

}  // namespace talven
