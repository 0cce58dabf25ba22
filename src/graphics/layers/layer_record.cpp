#include "graphics/layers/layer_record.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace talven {

void LayerRect::Merge(const LayerRect& other) {
  x1 = std::min(x1, other.x1);
  y1 = std::min(y1, other.y1);
  x2 = std::max(x2, other.x2);
  y2 = std::max(y2, other.y2);
}

bool PixelBuffer::Allocate(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return false;
  const size_t size = BytesFor(width, height);
  std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[size]);
  if (bytes == nullptr) return false;
  bytes_ = std::move(bytes);
  size_ = size;
  return true;
}

void PixelBuffer::Fill(uint32_t bgra) {
  if (bgra == 0) {
    std::memset(bytes_.get(), 0, size_);
    return;
  }
  const uint8_t pixel[4] = {static_cast<uint8_t>(bgra), static_cast<uint8_t>(bgra >> 8),
                            static_cast<uint8_t>(bgra >> 16), static_cast<uint8_t>(bgra >> 24)};
  for (size_t i = 0; i < size_; ++i) bytes_[i] = pixel[i & 3];
}

}  // namespace talven
