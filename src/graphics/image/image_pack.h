// Image packs: animation frames for one layer, each a scrambled JPEG colour stream and, when the
// pack has alpha, a scrambled JPEG alpha stream right after it. Integers are little-endian int32:
//
//    0  8 bytes the player does not read       28  4 bytes the player does not read
//    8  frame count n                           32  n frame offsets (from the start of the file)
//   12  alpha flag (1: every frame has alpha)   32 + 4n  n colour stream lengths
//   16, 20, 24  three values for scripts        32 + 8n  n alpha stream lengths
//
// Byte j of every stream is XORed with byte (j mod 16) of kImagePackPattern (ScrambleImageStream). The writer (kpfpack)
// and the reader share this file's layout code.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "format/script_format.h"
#include "graphics/image/image.h"

namespace talven {

class JpegDecoder;

inline constexpr size_t kImagePackHeaderSize = 32;

struct ImagePackFrame {
  uint32_t offset = 0;  // colour stream, from the start of the file
  uint32_t colour_size = 0;
  uint32_t alpha_size = 0;  // the alpha stream follows the colour stream
};

struct ImagePackIndex {
  bool has_alpha = false;
  std::array<int32_t, 3> values{};  // the values at offsets 16, 20, 24
  std::vector<ImagePackFrame> frames;
};

// Reads the header and the frame table. False when the file is too short for them, the count is
// not positive, or a frame's streams do not lie inside the file.
bool ParseImagePackIndex(std::span<const uint8_t> file, ImagePackIndex* index);

// Lays out a pack: frames' colour streams (and alpha streams when `has_alpha`), scrambled.
struct ImagePackSource {
  std::span<const uint8_t> colour;
  std::span<const uint8_t> alpha;  // used only when the pack has alpha
};
std::vector<uint8_t> BuildImagePack(std::span<const ImagePackSource> frames, bool has_alpha,
                                    const std::array<int32_t, 3>& values);

// The one pack a game holds at a time, with the JPEG decoder its frames share.
class ImagePackSlot {
 public:
  ImagePackSlot();
  ~ImagePackSlot();
  ImagePackSlot(const ImagePackSlot&) = delete;
  ImagePackSlot& operator=(const ImagePackSlot&) = delete;

  // Loads the pack `name` ("/" becomes "\", ASCII letters lowered) through the loader, releasing
  // the pack held before. Returns 0, or -1 after a located, fatal 104010 with the name when the
  // file is missing, unreadable or malformed.
  int Load(ResourceLoader& loader, Reporter& reporter, std::string_view name);
  // Takes a pack's bytes (still scrambled); false when they are malformed (nothing is held then).
  bool Adopt(std::vector<uint8_t> file);
  void Release();

  bool loaded() const { return !index_.frames.empty(); }
  int frame_count() const { return static_cast<int>(index_.frames.size()); }
  const ImagePackIndex& index() const { return index_; }

  // Decodes frame `frame` (clamped to the frames there are) into `image`, reallocating its
  // pixels when the size differs; has-alpha becomes the pack's alpha flag. Returns 0 (also when
  // no pack is held: nothing happens), or kErrJpeg / kErrImageTooLarge / kErrImageNoMemory.
  int ShowFrame(int64_t frame, Image* image);

  // The four values the file header query reads, in its order: the values at offsets 24, 20
  // and 16, then the frame count. They stay after a release, except the first, which becomes 0.
  int32_t header_value(int which) const;

 private:
  std::vector<uint8_t> file_;  // unscrambled streams
  ImagePackIndex index_;
  std::unique_ptr<JpegDecoder> decoder_;  // made on first use, then kept
  std::array<int32_t, 4> header_{};
};

}  // namespace talven
