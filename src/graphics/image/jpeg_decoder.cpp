// JPEG through libjpeg's classic jpeg_* interface, reading the stream from memory. Errors leave
// the library through longjmp back to the call that started the decode (error 100210); warnings
// about damaged data are silent, and the library fills what it could not decode.
#include "private/jpeg_decoder.h"

#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>
#include <vector>

#include "private/decode_into.h"

namespace talven {

namespace {

struct ErrorManager {
  jpeg_error_mgr base;  // first member: libjpeg hands back a pointer to it
  std::jmp_buf jump;
};

void ErrorExit(j_common_ptr info) {
  std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

void IgnoreMessage(j_common_ptr) {}

// Called by the library between pieces of its work: a progressive file gets no further than
// kMaxJpegScans scans (each scan is a pass over the whole picture).
void BoundScans(j_common_ptr info) {
  const auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
  if (decompress->input_scan_number > kMaxJpegScans) (*info->err->error_exit)(info);
}

}  // namespace

struct JpegDecoder::State {
  jpeg_decompress_struct info{};
  ErrorManager error{};
  jpeg_progress_mgr progress{};
  std::vector<JSAMPROW> rows;
  std::vector<JSAMPLE> grey_row;
};

JpegDecoder::JpegDecoder() : state_(std::make_unique<State>()) {
  state_->info.err = jpeg_std_error(&state_->error.base);
  state_->error.base.error_exit = &ErrorExit;
  state_->error.base.output_message = &IgnoreMessage;
  jpeg_create_decompress(&state_->info);
  state_->progress.progress_monitor = &BoundScans;
  state_->info.progress = &state_->progress;
  state_->rows.reserve(kMaxImageSide);
  state_->grey_row.reserve(kMaxImageSide);
}

JpegDecoder::~JpegDecoder() {
  jpeg_destroy_decompress(&state_->info);
}

namespace {

// Reads the header and starts the decompressor for `colour_space`. Returns 0 or an error number
// (an oversized stream sets `width` and `height` for the report); must be called after setjmp.
int Start(jpeg_decompress_struct* info, std::span<const uint8_t> stream, J_COLOR_SPACE colour_space,
          int32_t* width, int32_t* height) {
  if (stream.empty()) return kErrJpeg;
  info->err->num_warnings = 0;
  jpeg_mem_src(info, stream.data(), static_cast<unsigned long>(stream.size()));
  jpeg_read_header(info, TRUE);
  info->out_color_space = colour_space;
  jpeg_calc_output_dimensions(info);
  if (info->output_width > static_cast<JDIMENSION>(kMaxImageSide) ||
      info->output_height > static_cast<JDIMENSION>(kMaxImageSide)) {
    *width = static_cast<int32_t>(info->output_width);
    *height = static_cast<int32_t>(info->output_height);
    return kErrImageTooLarge;
  }
  jpeg_start_decompress(info);
  return 0;
}

}  // namespace

int JpegDecoder::DecodeColour(std::span<const uint8_t> stream, Image* image, PixelStore* store) {
  jpeg_decompress_struct* info = &state_->info;
  image->damaged = false;
  if (setjmp(state_->error.jump) != 0) {
    jpeg_abort_decompress(info);
    return kErrJpeg;
  }
  // Grey and colour both come out as B, G, R with a 255 fourth byte.
  if (const int status = Start(info, stream, JCS_EXT_BGRA, &image->width, &image->height);
      status != 0) {
    jpeg_abort_decompress(info);
    return status;
  }
  const int32_t width = static_cast<int32_t>(info->output_width);
  const int32_t height = static_cast<int32_t>(info->output_height);
  uint32_t* pixels = nullptr;
  if (store != nullptr) {
    image->width = width;
    image->height = height;
    pixels = store->Reserve(width, height);
    if (pixels == nullptr) {
      jpeg_abort_decompress(info);
      return kErrImageNoMemory;
    }
  } else {
    if (image->width != width || image->height != height ||
        image->pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height)) {
      if (const int status = AllocateImage(image, width, height); status != 0) {
        jpeg_abort_decompress(info);
        return status;
      }
    }
    pixels = image->pixels.data();
  }
  std::vector<JSAMPROW>& rows = state_->rows;
  rows.resize(static_cast<size_t>(height));
  for (int32_t y = 0; y < height; ++y) {
    rows[y] = reinterpret_cast<JSAMPROW>(pixels + static_cast<size_t>(y) * width);
  }
  while (info->output_scanline < info->output_height) {
    jpeg_read_scanlines(info, rows.data() + info->output_scanline,
                        info->output_height - info->output_scanline);
  }
  jpeg_finish_decompress(info);
  // The library warns about data it had to make up (a stream cut short, corrupt data).
  image->damaged = info->err->num_warnings > 0;
  return 0;
}

int JpegDecoder::DecodeAlpha(std::span<const uint8_t> stream, Image* image) {
  jpeg_decompress_struct* info = &state_->info;
  if (setjmp(state_->error.jump) != 0) {
    jpeg_abort_decompress(info);
    return kErrJpeg;
  }
  int32_t width = 0;
  int32_t height = 0;
  if (const int status = Start(info, stream, JCS_GRAYSCALE, &width, &height); status != 0) {
    jpeg_abort_decompress(info);
    return status;
  }
  if (static_cast<int32_t>(info->output_width) != image->width ||
      static_cast<int32_t>(info->output_height) != image->height) {
    jpeg_abort_decompress(info);
    return kErrJpeg;
  }
  std::vector<JSAMPLE>& grey = state_->grey_row;
  grey.resize(static_cast<size_t>(image->width));
  JSAMPROW row = grey.data();
  while (info->output_scanline < info->output_height) {
    const JDIMENSION y = info->output_scanline;
    if (jpeg_read_scanlines(info, &row, 1) != 1) continue;
    uint32_t* dst = image->pixels.data() + static_cast<size_t>(y) * image->width;
    for (int32_t x = 0; x < image->width; ++x) {
      dst[x] = (dst[x] & 0x00FFFFFF) | (static_cast<uint32_t>(grey[x]) << 24);
    }
  }
  jpeg_finish_decompress(info);
  return 0;
}

int DecodeJpeg(std::span<const uint8_t> file, Image* image) {
  image->has_alpha = false;
  JpegDecoder decoder;
  return decoder.DecodeColour(file, image);
}

int DecodeJpegInto(std::span<const uint8_t> file, Image* image, PixelStore& store) {
  image->has_alpha = false;
  JpegDecoder decoder;
  return decoder.DecodeColour(file, image, &store);
}

}  // namespace talven
