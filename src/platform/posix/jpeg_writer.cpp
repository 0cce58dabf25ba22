// JPEG writing of layer images through libjpeg's classic interface, into memory.
#include <cstdio>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

#include <csetjmp>
#include <cstdlib>

#include "platform/image_writer.h"

namespace talven {
namespace {

struct JpegError {
  jpeg_error_mgr manager;
  jmp_buf jump;
};

void OnJpegError(j_common_ptr info) {
  auto* error = reinterpret_cast<JpegError*>(info->err);
  std::longjmp(error->jump, 1);
}

// The part that libjpeg may leave by longjmp: no C++ object with a destructor lives here. The
// output buffer comes from jpeg_mem_dest (malloc'd), freed by the caller.
bool CompressWithLibjpeg(jpeg_compress_struct* cinfo, JpegError* error, const PixelView& image,
                         int quality, unsigned char* row, unsigned char** buffer,
                         unsigned long* size) {
  if (setjmp(error->jump) != 0) return false;
  jpeg_mem_dest(cinfo, buffer, size);
  cinfo->image_width = static_cast<JDIMENSION>(image.width_px);
  cinfo->image_height = static_cast<JDIMENSION>(image.height_px);
  cinfo->input_components = 3;
  cinfo->in_color_space = JCS_RGB;
  jpeg_set_defaults(cinfo);
  jpeg_set_quality(cinfo, quality, TRUE);
  jpeg_start_compress(cinfo, TRUE);
  while (cinfo->next_scanline < cinfo->image_height) {
    const uint8_t* src =
        image.pixels + static_cast<size_t>(cinfo->next_scanline) * image.stride_bytes;
    for (int32_t x = 0; x < image.width_px; ++x) {
      row[3 * x + 0] = src[4 * x + 2];
      row[3 * x + 1] = src[4 * x + 1];
      row[3 * x + 2] = src[4 * x + 0];
    }
    JSAMPROW rows[1] = {row};
    jpeg_write_scanlines(cinfo, rows, 1);
  }
  jpeg_finish_compress(cinfo);
  return true;
}

}  // namespace

bool EncodeJpeg(const PixelView& image, int quality, std::vector<uint8_t>* out) {
  out->clear();
  if (image.pixels == nullptr || image.width_px <= 0 || image.height_px <= 0 ||
      image.stride_bytes < image.width_px * 4 || image.width_px > 65500 ||
      image.height_px > 65500) {
    return false;
  }
  quality = quality < 1 ? 1 : (quality > 100 ? 100 : quality);
  std::vector<unsigned char> row(static_cast<size_t>(image.width_px) * 3);
  jpeg_compress_struct cinfo{};
  JpegError error{};
  cinfo.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = OnJpegError;
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  const bool ok = CompressWithLibjpeg(&cinfo, &error, image, quality, row.data(), &buffer, &size);
  jpeg_destroy_compress(&cinfo);
  if (ok && buffer != nullptr) out->assign(buffer, buffer + size);
  std::free(buffer);
  return ok && !out->empty();
}

}  // namespace talven
