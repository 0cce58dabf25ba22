// The layer record: one image (or a group's canvas) with its position, drawing parameters, mask,
// change marks and the values scripts store with it. A record is shared by every node that shows
// it (a layer created as a copy of another); the reference count says how many nodes do.
//
// Pixels are 32-bit B, G, R, A, rows top to bottom, a row exactly width x 4 bytes. Every buffer is
// allocated with one spare row and one spare pixel after the image, so filters may read the
// neighbour to the right of the last column and below the last row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "base/zeroed_array.h"

namespace talven {

// An inclusive rectangle (x2, y2 are the last pixel's coordinates).
struct LayerRect {
  int64_t x1 = 0;
  int64_t y1 = 0;
  int64_t x2 = 0;
  int64_t y2 = 0;

  bool empty() const { return x2 < x1 || y2 < y1; }
  int64_t width() const { return x2 - x1 + 1; }
  int64_t height() const { return y2 - y1 + 1; }
  // Widens this rectangle to hold `other`.
  void Merge(const LayerRect& other);
  bool operator==(const LayerRect&) const = default;
};

// The update rectangle's empty value: merging anything into it gives that thing.
constexpr LayerRect kEmptyUpdateRect{999999999, 999999999, -999999999, -999999999};

// The texts a record owns (mask name, user text) hold at most this many bytes.
constexpr size_t kLayerTextLimit = 260;

// An owned pixel buffer of width x height pixels plus the spare row and pixel.
class PixelBuffer {
 public:
  static size_t BytesFor(int32_t width, int32_t height) {
    const size_t row = static_cast<size_t>(width) * 4;
    return row * static_cast<size_t>(height) + row + 4;
  }
  // Allocates a new buffer of zero bytes (transparent black); false (and this buffer unchanged)
  // when memory runs out (see ZeroedArray for when its pages are touched).
  bool Allocate(int32_t width, int32_t height);
  void Release() { bytes_.Release(); }
  // Fills the whole buffer (spare bytes included) with one 32-bit B, G, R, A value.
  void Fill(uint32_t bgra);
  void Swap(PixelBuffer& other) { bytes_.swap(other.bytes_); }

  uint8_t* data() { return bytes_.data(); }
  const uint8_t* data() const { return bytes_.data(); }
  size_t size() const { return bytes_.size(); }
  explicit operator bool() const { return bytes_.data() != nullptr; }

 private:
  ZeroedArray<uint8_t> bytes_;
};

constexpr uint32_t kOpaqueBlack = 0xFF000000u;  // B, G, R = 0, A = 255 as a little-endian word

struct LayerRecord {
  uint8_t is_screen = 0;                     // set while the record is a window's screen group
  uint8_t is_text_target = 0;                // set while the record receives text output
  int32_t invalidation_count = 0;            // 0: the dirty rectangle is not valid
  LayerRect update_rect = kEmptyUpdateRect;  // everything recomposed since the last presentation
  LayerRect dirty_rect{};                    // in the layer's own pixels: the area to recompose
  uint8_t dirty = 0;
  uint8_t whole_canvas_update = 0;  // the canvas was (re)allocated
  std::string mask_name;            // path of the mask layer; empty: no mask
  int64_t reference_count = 1;
  int64_t user_value = 0;
  int64_t x = 0;
  int64_t y = 0;
  int32_t width = 1;
  int32_t height = 1;
  int16_t opacity = 256;  // 0-256
  int16_t mask_level = 256;
  int16_t mask_vagueness = 0;
  uint8_t has_alpha = 0;
  uint8_t blend_mode = 0;  // 0-18
  uint8_t visible = 1;
  PixelBuffer pixels;
  uint8_t changed = 0;  // this layer or something below it was invalidated this frame
  uint8_t keep_buffer = 0;
  // Values scripts set and save; drawing never reads them.
  int64_t sprite_values[4] = {0, 0, 0, 0};
  int64_t sprite_offset[2] = {0, 0};
  float stored_floats[3] = {0.0f, 0.0f, 0.0f};
  int32_t stored_ints[2] = {128, 0x808080};
  uint8_t stored_byte = 0;
  std::string user_text;
  int16_t sprite_level = 0;

  // The layer's rectangle in its parent's pixels; an edge beyond the 64-bit range stops at its
  // end (such a layer lies outside every group).
  LayerRect Rect() const { return {x, y, FarEdge(x, width), FarEdge(y, height)}; }
  static int64_t FarEdge(int64_t start, int32_t extent) {
    int64_t edge = 0;
    if (__builtin_add_overflow(start, int64_t{extent} - 1, &edge)) {
      return extent > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    }
    return edge;
  }
  size_t row_bytes() const { return static_cast<size_t>(width) * 4; }
  uint8_t* Row(int64_t row) { return pixels.data() + static_cast<size_t>(row) * row_bytes(); }
  const uint8_t* Row(int64_t row) const {
    return pixels.data() + static_cast<size_t>(row) * row_bytes();
  }
};

// A counted reference to a record: the node's share of it. Releasing the last reference frees the
// record with its pixels and texts.
class LayerRef {
 public:
  LayerRef() = default;
  ~LayerRef() { Reset(); }
  LayerRef(const LayerRef&) = delete;
  LayerRef& operator=(const LayerRef&) = delete;

  // Takes a newly made record (count 1).
  void Adopt(LayerRecord* record) {
    Reset();
    record_ = record;
  }
  // Shares `record` (count + 1).
  void Share(LayerRecord* record) {
    Reset();
    record_ = record;
    if (record_ != nullptr) ++record_->reference_count;
  }
  void Reset() {
    if (record_ != nullptr && --record_->reference_count <= 0) delete record_;
    record_ = nullptr;
  }

  LayerRecord* get() const { return record_; }
  LayerRecord* operator->() const { return record_; }
  LayerRecord& operator*() const { return *record_; }
  explicit operator bool() const { return record_ != nullptr; }

 private:
  LayerRecord* record_ = nullptr;
};

}  // namespace talven
