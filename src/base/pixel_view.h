// A view of 32-bit B, G, R, A pixels that it does not own: `height_px` rows top to bottom,
// `stride_bytes` apart, each `width_px` pixels of 4 bytes. The one image handle that windows,
// screenshots, presentation scaling, text drawing and the layer effects pass around.
//
// PixelView only reads; MutablePixelView writes, and passes as a PixelView wherever one is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace talven {

template <typename Byte>
struct BasicPixelView {
  static_assert(std::is_same_v<std::remove_const_t<Byte>, uint8_t>);

  Byte* pixels = nullptr;
  int32_t width_px = 0;
  int32_t height_px = 0;
  int32_t stride_bytes = 0;

  // A view of tightly packed rows (stride: width_px * 4 bytes).
  static constexpr BasicPixelView Packed(Byte* pixels, int32_t width_px, int32_t height_px) {
    return {pixels, width_px, height_px, width_px * 4};
  }

  bool empty() const { return pixels == nullptr || width_px <= 0 || height_px <= 0; }
  Byte* Row(int64_t y) const { return pixels + static_cast<ptrdiff_t>(y) * stride_bytes; }
  Byte* At(int64_t x, int64_t y) const { return Row(y) + static_cast<ptrdiff_t>(x) * 4; }

  operator BasicPixelView<const uint8_t>() const requires(!std::is_const_v<Byte>) {
    return {pixels, width_px, height_px, stride_bytes};
  }
};

using PixelView = BasicPixelView<const uint8_t>;
using MutablePixelView = BasicPixelView<uint8_t>;

}  // namespace talven
