// What saving and loading need of the layer tree, supplied by the graphics subsystem. Paths are
// engine text (Shift-JIS), relative to the current layer path.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace talven {

struct SavedLayerImage {
  std::span<const uint8_t> record_image;  // the layer record as kept in memory (up to 1536 bytes)
  uint32_t width_px = 0;
  uint32_t height_px = 0;
  std::span<const uint8_t> pixels;  // width x height x 4 bytes, B, G, R, A, rows top-down
};

class SaveLayerAccess {
 public:
  virtual ~SaveLayerAccess() = default;
  // The image layer at `path`: 0 with `*image` filled (valid until the tree changes), or the
  // result of the report made (a missing group 100230, a missing layer 101250 naming `command`
  // and the path).
  virtual int FindImage(std::string_view command, std::string_view path,
                        SavedLayerImage* image) = 0;
  // Removes the layer at `path` and creates an image layer of the same name in its parent
  // (order 1, default attributes) holding the pixels; requests a redraw. 0, or the result of the
  // report made (no memory for the pixels: 104030).
  virtual int RestoreImage(std::string_view path, uint32_t width_px, uint32_t height_px,
                           std::span<const uint8_t> pixels) = 0;
};

}  // namespace talven
