// libFuzzer harness for the image pack reader: the whole input is a pack. The frame table is
// read, the streams unscrambled, and the first, last and out-of-range frames shown into one
// picture that is kept between frames, as a layer is.
#include <cstdint>
#include <vector>

#include "graphics/image/image_pack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  talven::ImagePackSlot slot;
  if (!slot.Adopt(std::vector<uint8_t>(data, data + size))) return 0;
  talven::Image image;
  for (int64_t frame : {int64_t{0}, int64_t{-1}, int64_t{slot.frame_count()}, int64_t{1}}) {
    slot.ShowFrame(frame, &image);
  }
  return 0;
}
