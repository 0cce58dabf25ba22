// BMP: a 14-byte file header, a 40-byte information header, the palette from offset 54 and
// bottom-up rows padded to 4 bytes.
//
//   0  "BM"                 14 header size         28 bit count (u16)
//   2  file size            18 width (i32)         30 compression (u32)
//  10  pixel data offset    22 height (i32)        46 palette colours (0: 2^bit count)
//
// Every field is checked against the file before it is used: the palette and every row must lie
// inside the file, or the file is refused as misplaced pixel data. Depths other than 1, 4, 8, 24
// and 32 (16 bits, say) give a picture of the header's size whose pixels stay as allocated.
#include <algorithm>
#include <array>

#include "base/byte_reader.h"
#include "graphics/image/image.h"

namespace talven {

namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr size_t kInfoHeaderSize = 40;
constexpr size_t kPaletteOffset = kFileHeaderSize + kInfoHeaderSize;
constexpr uint32_t kMinPixelOffset = 11;
constexpr uint32_t kOpaque = 0xFF000000;

using Palette = std::array<uint32_t, 256>;

// Palette entries are B, G, R and a reserved byte; every entry becomes opaque. Indices past the
// entries the file holds read opaque black.
void ReadPalette(const uint8_t* entries, uint32_t count, Palette* palette) {
  palette->fill(kOpaque);
  for (uint32_t i = 0; i < count; ++i) (*palette)[i] = LoadU32(entries + 4 * i) | kOpaque;
}

void ConvertRow(const uint8_t* src, int bits, int32_t width, const Palette& palette,
                uint32_t* dst) {
  switch (bits) {
    case 1:
      for (int32_t x = 0; x < width; ++x) dst[x] = palette[(src[x >> 3] >> (7 - (x & 7))) & 1];
      break;
    case 4:
      for (int32_t x = 0; x < width; ++x) {
        dst[x] = palette[(x & 1) ? (src[x >> 1] & 0x0F) : (src[x >> 1] >> 4)];
      }
      break;
    case 8:
      for (int32_t x = 0; x < width; ++x) dst[x] = palette[src[x]];
      break;
    case 24:
      for (int32_t x = 0; x < width; ++x, src += 3) {
        dst[x] = kOpaque | (static_cast<uint32_t>(src[2]) << 16) |
                 (static_cast<uint32_t>(src[1]) << 8) | src[0];
      }
      break;
    case 32:
      for (int32_t x = 0; x < width; ++x) dst[x] = LoadU32(src + 4 * x);
      break;
    default:
      break;  // other depths leave the row as allocated
  }
}

}  // namespace

int DecodeBmp(std::span<const uint8_t> file, Image* image) {
  image->has_alpha = false;
  if (file.size() < 2 || file[0] != 'B' || file[1] != 'M') return kErrBmpSignature;
  if (file.size() < kPaletteOffset) return kErrBmpLayout;
  ByteReader header(file);
  header.Seek(10);
  const uint32_t pixel_offset = header.U32();
  header.Seek(18);
  const int32_t width = header.I32();
  const int32_t height = header.I32();
  header.Skip(2);  // planes
  const int bits = header.U16();
  const uint32_t compression = header.U32();
  header.Seek(46);
  const uint32_t colours_used = header.U32();
  if (pixel_offset < kMinPixelOffset) return kErrBmpLayout;
  if (height < 0) return kErrBmpTopDown;
  if ((bits == 4 || bits == 8) && compression != 0) return kErrBmpCompressed;
  if (width > kMaxImageSide || height > kMaxImageSide) return kErrImageTooLarge;
  if (width <= 0 || height == 0) return kErrBmpLayout;

  Palette palette{};
  if (bits == 1 || bits == 4 || bits == 8) {
    const uint32_t full = 1u << bits;
    const uint32_t count = colours_used == 0 ? full : std::min(colours_used, full);
    if (count * 4 > file.size() - kPaletteOffset) return kErrBmpLayout;
    ReadPalette(file.data() + kPaletteOffset, count, &palette);
  }
  const size_t stride = ((static_cast<size_t>(width) * static_cast<size_t>(bits) + 31) / 32) * 4;
  const size_t row_bytes = (static_cast<size_t>(width) * static_cast<size_t>(bits) + 7) / 8;
  const bool known_depth = bits == 1 || bits == 4 || bits == 8 || bits == 24 || bits == 32;
  // Even a depth that is not converted must describe pixels and have them in the file, so a
  // few header bytes cannot claim a picture of 8192 x 8192. The last row needs only its pixels,
  // not its padding.
  if (bits == 0 || bits > 32) return kErrBmpLayout;
  const size_t needed = stride * static_cast<size_t>(height - 1) + row_bytes;
  if (pixel_offset > file.size() || needed > file.size() - pixel_offset) return kErrBmpLayout;
  if (const int status = AllocateImage(image, width, height); status != 0) return status;
  if (!known_depth) return 0;
  const uint8_t* rows = file.data() + pixel_offset;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* src = rows + stride * static_cast<size_t>(height - 1 - y);
    ConvertRow(src, bits, width, palette, image->pixels.data() + static_cast<size_t>(y) * width);
  }
  if (bits == 32) image->has_alpha = true;
  return 0;
}

}  // namespace talven
