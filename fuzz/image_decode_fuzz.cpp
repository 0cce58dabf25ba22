// libFuzzer harness for one image decoder: the whole input is a file of the type code
// TALVEN_FUZZ_FILE_TYPE (1 BMP, 2 PNG, 3 JPEG, 4 GIF). The decoder must return a result for any
// bytes without reading outside them; a success must leave a picture of the size it claims.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "graphics/image/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> file(data, size);
  talven::Image image;
  const int status = talven::DecodeImage(file, TALVEN_FUZZ_FILE_TYPE, &image);
  if (status == 0) {
    if (image.width <= 0 || image.height <= 0 || image.width > talven::kMaxImageSide ||
        image.height > talven::kMaxImageSide ||
        image.pixels.size() != static_cast<size_t>(image.width) * image.height) {
      std::abort();
    }
    for (uint32_t pixel : image.pixels) {
      if ((pixel >> 24) == 0 && pixel != talven::kTransparentPixel) std::abort();
    }
  }
#if TALVEN_FUZZ_FILE_TYPE == 4
  talven::GifInfo info;
  talven::DecodeGif(file, &image, &info);
#endif
  return 0;
}
