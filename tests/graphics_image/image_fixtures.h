// Small encoders that make image fixtures in the tests and benchmarks: BMP and GIF written byte by
// byte, PNG and JPEG through libpng and libjpeg. Pixels are 0xAARRGGBB like the decoders' output.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace talven::test {

// A picture given by a colour per pixel.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // 0xAARRGGBB, rows top to bottom

  uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};
Picture MakePicture(int width, int height, const std::function<uint32_t(int x, int y)>& colour);
// A busy but smooth test card (gradients and a few hard edges), opaque.
Picture TestCard(int width, int height);

// --- BMP ---
struct BmpPicture {
  int width = 0;
  int height = 0;  // written as given (negative: top-down)
  int bits = 24;   // 1, 4, 8, 16, 24, 32
  uint32_t compression = 0;
  uint32_t colours_used = 0;      // the header field; the palette written has `palette`
  std::vector<uint32_t> palette;  // 0x00RRGGBB entries (the reserved byte is written 0)
  // Bits 1-8: the palette index of each pixel; 24: 0xRRGGBB; 32: 0xAARRGGBB; 16: raw value.
  std::function<uint32_t(int x, int y)> value;
  uint32_t pixel_offset = 0;  // 0: right after the palette
};
std::vector<uint8_t> EncodeBmp(const BmpPicture& layout);

// --- GIF ---
struct GifFramePicture {
  int left = 0, top = 0, width = 0, height = 0;
  bool interlaced = false;
  std::vector<uint32_t> local_table;  // 0xRRGGBB; empty: none
  int min_code_bits = 8;
  std::function<uint8_t(int x, int y)> index;
  bool transparent = false;  // a graphic control block before the image
  int transparent_index = 0;
  int delay_cs = 0;
  int disposal = 0;
};
struct GifPicture {
  int width = 0, height = 0;
  std::vector<uint32_t> global_table;  // 0xRRGGBB; empty: none. Size rounded up to 2^k.
  std::vector<GifFramePicture> frames;
  bool comment = false;  // a comment and a plain-text extension before the frames
  int loop_count = -1;   // >= 0: an application extension with this loop count
  bool trailer = true;
};
// LZW codes for `indices`, packed least significant bit first, starting with a clear code and
// ending with the end code. When the dictionary fills up, either a clear code starts a new one
// (`clear_when_full`) or coding goes on with the full dictionary.
std::vector<uint8_t> LzwEncode(const std::vector<uint8_t>& indices, int min_code_bits,
                               bool clear_when_full);
std::vector<uint8_t> EncodeGif(const GifPicture& layout);
// The data sub-blocks of `data` (chunks of at most 255 bytes, then the empty block).
std::vector<uint8_t> SubBlocks(const std::vector<uint8_t>& data);

// --- PNG (libpng) ---
struct PngPicture {
  int colour_type = 2;  // libpng's PNG_COLOR_TYPE_*
  int bit_depth = 8;
  bool interlaced = false;
  double gamma = 0;                    // > 0: a gamma chunk with this file gamma
  std::vector<uint32_t> palette;       // colour type 3: 0xRRGGBB
  std::vector<uint8_t> palette_alpha;  // colour type 3: a transparency chunk
  // Colour type 3 and grey: one sample per pixel (index or grey level at bit_depth);
  // RGB(A) at 8 bits: 0xAARRGGBB; at 16 bits each channel is the 8-bit value doubled (v * 257).
  std::function<uint32_t(int x, int y)> value;
};
std::vector<uint8_t> EncodePng(int width, int height, const PngPicture& layout);

// --- JPEG (libjpeg) ---
// 3 components from the picture's R, G, B, or 1 component from its blue byte; `progressive`
// writes the library's simple progression (10 scans for colour).
std::vector<uint8_t> EncodeJpeg(const Picture& picture, int quality, bool grey = false,
                                bool progressive = false);

}  // namespace talven::test

namespace talven::test {
// Overwrites a little-endian 32-bit field of a fixture.
inline void StoreLe(std::vector<uint8_t>& bytes, size_t offset, int64_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}
}  // namespace talven::test

namespace talven::test {
// libjpeg's own decode of a stream into R, G, B (or grey) samples, for comparing our output.
struct JpegSamples {
  int width = 0, height = 0, components = 0;
  std::vector<uint8_t> samples;
};
JpegSamples DecodeJpegReference(const std::vector<uint8_t>& stream, bool grey = false);
}  // namespace talven::test
