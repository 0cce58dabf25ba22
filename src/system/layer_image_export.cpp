/*
 * Turns a layer's B, G, R, A pixels into the bytes of an image file. EncodeLayerImage checks the
 * dimensions and the pixel count, then builds a BMP here or hands a view of the same pixels to the
 * platform's PNG or JPEG encoder. EncodeBmp makes no such check itself, so a direct caller must
 * pass a layer whose pixels cover width x height x 4 bytes.
 */
#include "system/layer_image_export.h"

#include <algorithm>

#include "platform/image_writer.h"

namespace talven {
namespace {

// Little-endian, low byte first; `out` must already reach past the bytes written.
void Put16(std::vector<uint8_t>& out, size_t at, uint16_t v) {
  out[at] = static_cast<uint8_t>(v);
  out[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

std::string ImageFileName(std::string_view path, ImageFileFormat format) {
  const std::string_view extension = format == ImageFileFormat::kBmp   ? ".bmp"
                                     : format == ImageFileFormat::kPng ? ".png"
                                                                       : ".jpg";
  std::string out(path);
  // The length test comes first so that the subtraction cannot wrap for a short name. With kPng,
  // "a.png" stays as it is and "a.bmp" becomes "a.bmp.png".
  if (out.size() < extension.size() ||
      out.compare(out.size() - extension.size(), extension.size(), extension) != 0) {
    out += extension;
  }
  return out;
}

int ImageQuality(ImageFileFormat format, bool given, int64_t value) {
  if (format == ImageFileFormat::kJpeg) {
    return static_cast<int>(given ? std::clamp<int64_t>(value, 1, 100) : 90);
  }
  // kBmp lands here too, but EncodeLayerImage does not use the number for it.
  return static_cast<int>(given ? std::clamp<int64_t>(value, 0, 9) : 5);
}

std::vector<uint8_t> EncodeBmp(const LayerPixels& layer) {
  const uint32_t width = static_cast<uint32_t>(layer.width_px);
  const uint32_t height = static_cast<uint32_t>(layer.height_px);
  // BMP rows are padded to a multiple of 4 bytes: a width of 5 gives 15 bytes, rounded up to 16,
  // and a width of 4 stays at 12.
  const uint32_t row_bytes = (width * 3 + 3) & ~3u;
  const uint32_t image_bytes = row_bytes * height;
  // Starting from zeros also supplies the row padding and the header fields not set below, among
  // them compression 0 (none).
  std::vector<uint8_t> out(54 + static_cast<size_t>(image_bytes), 0);
  out[0] = 'B';
  out[1] = 'M';
  Put32(out, 2, 54 + image_bytes);
  Put32(out, 10, 54);
  Put32(out, 14, 40);
  Put32(out, 18, width);
  // A positive height tells readers that the bottom row is stored first, which the row order below
  // must match.
  Put32(out, 22, height);
  Put16(out, 26, 1);
  Put16(out, 28, 24);
  Put32(out, 34, image_bytes);
  Put32(out, 38, 2835);  // 72 dots per inch
  Put32(out, 42, 2835);
  for (uint32_t y = 0; y < height; ++y) {
    // For a height of 3, file rows 0, 1, 2 come from source rows 2, 1, 0.
    const uint8_t* src = layer.pixels.data() + static_cast<size_t>(height - 1 - y) * width * 4;
    uint8_t* dst = out.data() + 54 + static_cast<size_t>(y) * row_bytes;
    for (uint32_t x = 0; x < width; ++x) {
      dst[3 * x + 0] = src[4 * x + 0];
      dst[3 * x + 1] = src[4 * x + 1];
      dst[3 * x + 2] = src[4 * x + 2];
    }
  }
  return out;
}

bool EncodeLayerImage(const LayerPixels& layer, ImageFileFormat format, int quality,
                      std::vector<uint8_t>* out) {
  out->clear();
  // Negative sizes are raised to 0 before the cast, which would otherwise turn them into huge
  // unsigned numbers.
  const size_t needed = static_cast<size_t>(std::max(layer.width_px, 0)) *
                        static_cast<size_t>(std::max(layer.height_px, 0)) * 4;
  if (layer.width_px <= 0 || layer.height_px <= 0 || layer.pixels.size() < needed) return false;
  if (format == ImageFileFormat::kBmp) {
    *out = EncodeBmp(layer);
    return true;
  }
  PixelView view;
  view.pixels = layer.pixels.data();
  view.width_px = layer.width_px;
  view.height_px = layer.height_px;
  view.stride_bytes = layer.width_px * 4;
  return format == ImageFileFormat::kPng ? EncodePng(view, quality, out)
                                         : EncodeJpeg(view, quality, out);
}

}  // namespace talven
