// libFuzzer harness for one image decoder: the whole input is a file of the type code
// TALVEN_FUZZ_FILE_TYPE (1 BMP, 2 PNG, 3 JPEG, 4 GIF). The decoder must return a result for any
// bytes without reading outside them; a success must leave a picture of the size it claims. The
// file is decoded twice, into the picture's own pixels and into caller-owned memory (the road of
// a layer load), and both must give the same result and the same pixels.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "graphics/image/image.h"

namespace {

// Caller-owned memory with a guard word after the pixels, so a decoder that writes one pixel too
// many is caught even where the sanitizer's red zone would not be.
class GuardedStore final : public talven::PixelStore {
 public:
  uint32_t* Reserve(int32_t width, int32_t height) override {
    ++reserved;
    count = static_cast<size_t>(width) * static_cast<size_t>(height);
    memory.assign(count + 1, 0xDEADBEEFu);
    return memory.data();
  }
  int reserved = 0;
  size_t count = 0;
  std::vector<uint32_t> memory;
};

}  // namespace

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
  talven::Image stored;
  GuardedStore store;
  const int stored_status = talven::DecodeImage(file, TALVEN_FUZZ_FILE_TYPE, &stored, store);
  if (stored_status != status) std::abort();
  if (status == 0) {
    if (store.reserved != 1 || stored.width != image.width || stored.height != image.height ||
        stored.has_alpha != image.has_alpha || store.count != image.pixels.size() ||
        store.memory[store.count] != 0xDEADBEEFu ||
        std::memcmp(store.memory.data(), image.pixels.data(), store.count * 4) != 0) {
      std::abort();
    }
  }
#if TALVEN_FUZZ_FILE_TYPE == 4
  talven::GifInfo info;
  talven::DecodeGif(file, &image, &info);
#endif
  return 0;
}
