// A JPEG decompressor that can be kept and reused for many streams (image pack frames).
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "graphics/image/image.h"

namespace talven {

class JpegDecoder {
 public:
  JpegDecoder();
  ~JpegDecoder();
  JpegDecoder(const JpegDecoder&) = delete;
  JpegDecoder& operator=(const JpegDecoder&) = delete;

  // Decodes a colour or grey stream into `image` as opaque B, G, R (grey: v, v, v). The pixel
  // buffer is reallocated only when the size differs. Returns 0, kErrJpeg, kErrImageTooLarge or
  // kErrImageNoMemory. With `store` the rows go into the store's memory instead (image then
  // holds only the size).
  int DecodeColour(std::span<const uint8_t> stream, Image* image, PixelStore* store = nullptr);
  // Decodes a stream as one grey component and writes it into the alpha bytes of `image`, whose
  // size it must have (else kErrJpeg).
  int DecodeAlpha(std::span<const uint8_t> stream, Image* image);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace talven
