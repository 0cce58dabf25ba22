#include "graphics/layers/layer_record.h"

#include <algorithm>
#include <cstring>

namespace talven {

void LayerRect::Merge(const LayerRect& other) {
  x1 = std::min(x1, other.x1);
  y1 = std::min(y1, other.y1);
  x2 = std::max(x2, other.x2);
  y2 = std::max(y2, other.y2);
}

bool PixelBuffer::Allocate(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return false;
  ZeroedArray<uint8_t> bytes;
  if (!bytes.Allocate(BytesFor(width, height))) return false;
  bytes_.swap(bytes);
  return true;
}

void PixelBuffer::Fill(uint32_t bgra) {
  uint8_t* bytes = bytes_.data();
  const size_t size = bytes_.size();
  if (bgra == 0) {
    std::memset(bytes, 0, size);
    return;
  }
  // One pixel, then copies of what is done onto the rest in doubling blocks. The size is a
  // multiple of 4 (rows of whole pixels, one spare row and one spare pixel).
  const uint8_t pixel[4] = {static_cast<uint8_t>(bgra), static_cast<uint8_t>(bgra >> 8),
                            static_cast<uint8_t>(bgra >> 16), static_cast<uint8_t>(bgra >> 24)};
  std::memcpy(bytes, pixel, std::min<size_t>(4, size));
  for (size_t done = 4; done < size;) {
    const size_t n = std::min(done, size - done);
    std::memcpy(bytes + done, bytes, n);
    done += n;
  }
}

}  // namespace talven
