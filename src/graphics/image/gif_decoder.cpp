// GIF: our own decoder over the whole file in memory.
//
//   "GIF87a"/"GIF89a", screen width and height (u16), flags (bit 7: global colour table of
//   2^((flags & 7) + 1) R, G, B entries), background index, aspect;
//   then blocks up to ";" (0x3B): "!" (0x21) label sub-blocks... 0, or "," (0x2C) an image:
//   left, top, width, height (u16), flags (bit 6 interlaced, bit 7 local colour table),
//   the LZW code size and the data sub-blocks.
//
// Only the first image is shown, so only it is decoded into pixels; the codes of every later
// image are still read and checked (a damaged later image fails the file) without writing a
// pixel, so an image costs what its data holds, never what its declared size would.
// Every length is checked against the file and every LZW code against the dictionary.
#include <algorithm>
#include <array>
#include <memory>
#include <new>

#include "base/byte_reader.h"
#include "graphics/image/image.h"

namespace talven {

namespace {

constexpr uint8_t kImageIntroducer = 0x2C;
constexpr uint8_t kExtensionIntroducer = 0x21;
constexpr uint8_t kTrailer = 0x3B;
constexpr uint8_t kGraphicControl = 0xF9;
constexpr uint8_t kComment = 0xFE;
constexpr uint8_t kPlainText = 0x01;
constexpr uint8_t kApplication = 0xFF;
constexpr int kMaxCodeBits = 12;
constexpr int kDictionarySize = 1 << kMaxCodeBits;
constexpr uint32_t kOpaque = 0xFF000000;

using ColourTable = std::array<uint32_t, 256>;  // opaque B, G, R; unused entries black

bool ReadColourTable(ByteReader& r, int size_bits, ColourTable* table) {
  const int count = 2 << size_bits;
  const auto rgb = r.Take(static_cast<size_t>(count) * 3);
  if (!r.ok()) return false;
  table->fill(kOpaque);
  for (int i = 0; i < count; ++i) {
    (*table)[i] = kOpaque | (static_cast<uint32_t>(rgb[3 * i]) << 16) |
                  (static_cast<uint32_t>(rgb[3 * i + 1]) << 8) | rgb[3 * i + 2];
  }
  return true;
}

// Reads sub-blocks (length byte, bytes) up to the empty one. With `out`, appends their bytes.
bool ReadSubBlocks(ByteReader& r, std::vector<uint8_t>* out) {
  for (;;) {
    const uint8_t length = r.U8();
    if (!r.ok()) return false;
    if (length == 0) return true;
    const auto bytes = r.Take(length);
    if (!r.ok()) return false;
    if (out != nullptr) out->insert(out->end(), bytes.begin(), bytes.end());
  }
}

// The LZW dictionary: each code is its prefix code plus one byte; `first` and `length` let a
// string be written straight to its place, back to front.
struct Dictionary {
  std::array<uint16_t, kDictionarySize> prefix{};
  std::array<uint8_t, kDictionarySize> suffix{};
  std::array<uint8_t, kDictionarySize> first{};
  std::array<uint16_t, kDictionarySize> length{};
};

// Decodes `data` into `out` (one index per pixel) or, when `out` is null, only checks it for
// `pixel_count` pixels. Data that ends early, or an end code before every pixel is filled, leaves
// the rest at 0; a code outside the dictionary fails. `dict` is working memory: every entry that
// is read has been written first.
bool DecodeLzw(std::span<const uint8_t> data, int min_bits, uint8_t* out, size_t pixel_count,
               Dictionary& dictionary) {
  Dictionary* dict = &dictionary;
  const int clear = 1 << min_bits;
  const int end = clear + 1;
  for (int i = 0; i < clear; ++i) {
    dict->suffix[i] = static_cast<uint8_t>(i);
    dict->first[i] = static_cast<uint8_t>(i);
    dict->length[i] = 1;
  }
  int code_bits = min_bits + 1;
  int next = end + 1;
  int prev = -1;
  uint32_t bits = 0;
  int bit_count = 0;
  size_t in = 0;
  size_t written = 0;
  auto emit = [&](int code) {
    const size_t len = dict->length[code];
    const size_t room = pixel_count - written;
    if (out != nullptr) {
      for (size_t i = len; i > 0; --i) {
        if (i - 1 < room) out[written + i - 1] = dict->suffix[code];
        code = dict->prefix[code];
      }
    }
    written += std::min(len, room);
  };
  while (written < pixel_count) {
    while (bit_count < code_bits) {
      if (in == data.size()) return true;
      bits |= static_cast<uint32_t>(data[in++]) << bit_count;
      bit_count += 8;
    }
    const int code = static_cast<int>(bits & ((1u << code_bits) - 1));
    bits >>= code_bits;
    bit_count -= code_bits;
    if (code == clear) {
      code_bits = min_bits + 1;
      next = end + 1;
      prev = -1;
      continue;
    }
    if (code == end) return true;
    if (prev < 0) {
      if (code > clear) return false;  // after a clear only a single colour can come
      emit(code);
      prev = code;
      continue;
    }
    if (code > next || (code == next && next == kDictionarySize)) return false;
    if (next < kDictionarySize) {
      // A code equal to `next` names the string being defined: the previous one plus its own
      // first byte.
      const int base = code == next ? prev : code;
      dict->prefix[next] = static_cast<uint16_t>(prev);
      dict->suffix[next] = dict->first[base];
      dict->first[next] = dict->first[prev];
      dict->length[next] = static_cast<uint16_t>(dict->length[prev] + 1);
      ++next;
      if (next == (1 << code_bits) && code_bits < kMaxCodeBits) ++code_bits;
    }
    emit(code);
    prev = code;
  }
  return true;
}

// The rows of an interlaced image in the order they are stored: every 8th from 0, every 8th from
// 4, every 4th from 2, every 2nd from 1.
std::vector<int32_t> StoredRowOrder(int32_t height, bool interlaced) {
  std::vector<int32_t> rows;
  rows.reserve(static_cast<size_t>(height));
  if (!interlaced) {
    for (int32_t y = 0; y < height; ++y) rows.push_back(y);
    return rows;
  }
  static constexpr int kStart[] = {0, 4, 2, 1};
  static constexpr int kStep[] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass) {
    for (int32_t y = kStart[pass]; y < height; y += kStep[pass]) rows.push_back(y);
  }
  return rows;
}

// Writes the first image into the screen-sized picture at its own position, clipped.
void PlaceFirstImage(const GifInfo::Frame& frame, const ColourTable& table,
                     std::span<const uint8_t> indices, Image* image) {
  const std::vector<int32_t> rows = StoredRowOrder(frame.height, frame.interlaced);
  const int32_t x0 = std::min(frame.left, image->width);
  const int32_t x1 = std::min(frame.left + frame.width, image->width);
  for (int32_t k = 0; k < frame.height; ++k) {
    const int32_t y = frame.top + rows[k];
    if (y >= image->height) continue;
    const uint8_t* src = indices.data() + static_cast<size_t>(k) * frame.width;
    uint32_t* dst = image->pixels.data() + static_cast<size_t>(y) * image->width;
    for (int32_t x = x0; x < x1; ++x) {
      const uint8_t index = src[x - frame.left];
      dst[x] = (frame.transparent && index == frame.transparent_index) ? table[index] & 0x00FFFFFF
                                                                       : table[index];
    }
  }
}

}  // namespace

int DecodeGif(std::span<const uint8_t> file, Image* image, GifInfo* info) {
  GifInfo local;
  GifInfo& gif = info != nullptr ? *info : local;
  gif = GifInfo{};
  image->has_alpha = false;
  ByteReader r(file);
  r.Skip(6);
  const int32_t screen_width = r.U16();
  const int32_t screen_height = r.U16();
  const uint8_t flags = r.U8();
  r.Skip(2);
  if (!r.ok()) return kErrGif;
  if (screen_width > kMaxImageSide || screen_height > kMaxImageSide) return kErrImageTooLarge;
  if (screen_width == 0 || screen_height == 0) return kErrGif;
  ColourTable global;
  global.fill(kOpaque);
  if ((flags & 0x80) != 0 && !ReadColourTable(r, flags & 7, &global)) return kErrGif;

  GifInfo::Frame pending;  // graphic control values for the next image
  bool last_control_transparent = false;
  auto dictionary = std::make_unique<Dictionary>();
  std::vector<uint8_t> data;
  std::vector<uint8_t> indices;
  for (;;) {
    if (r.remaining() == 0) {
      // A file cut right after a complete image still shows it; one with no image fails.
      if (gif.image_count > 0) break;
      return kErrGif;
    }
    const uint8_t introducer = r.U8();
    if (introducer == kTrailer) break;
    if (introducer == kExtensionIntroducer) {
      const uint8_t label = r.U8();
      if (label == kGraphicControl) {
        const uint8_t length = r.U8();
        const auto block = r.Take(length);
        if (!r.ok()) return kErrGif;
        if (length >= 4) {
          pending.disposal = (block[0] >> 2) & 7;
          pending.transparent = (block[0] & 1) != 0;
          pending.delay_cs = block[1] | (block[2] << 8);
          pending.transparent_index = block[3];
          last_control_transparent = pending.transparent;
        }
        if (!ReadSubBlocks(r, nullptr)) return kErrGif;
      } else if (label == kComment || label == kPlainText) {
        if (!ReadSubBlocks(r, nullptr)) return kErrGif;
      } else if (label == kApplication) {
        const uint8_t id_length = r.U8();
        r.Skip(id_length);
        data.clear();
        if (!ReadSubBlocks(r, &data)) return kErrGif;
        if (data.size() >= 3) gif.loop_count = data[1] | (data[2] << 8);
      } else {
        return kErrGif;
      }
      continue;
    }
    if (introducer != kImageIntroducer) return kErrGif;

    GifInfo::Frame frame = pending;
    pending = GifInfo::Frame{};
    frame.left = r.U16();
    frame.top = r.U16();
    frame.width = r.U16();
    frame.height = r.U16();
    const uint8_t image_flags = r.U8();
    if (!r.ok()) return kErrGif;
    if (frame.width > kMaxImageSide || frame.height > kMaxImageSide) return kErrImageTooLarge;
    frame.interlaced = (image_flags & 0x40) != 0;
    ColourTable table = global;
    if ((image_flags & 0x80) != 0 && !ReadColourTable(r, image_flags & 7, &table)) return kErrGif;
    const int min_bits = r.U8();
    data.clear();
    if (!r.ok() || !ReadSubBlocks(r, &data)) return kErrGif;
    if (min_bits < 1 || min_bits > 8) return kErrGif;
    const size_t pixel_count = static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height);
    if (gif.image_count > 0) {
      if (!DecodeLzw(data, min_bits, nullptr, pixel_count, *dictionary)) return kErrGif;
    } else {
      try {
        indices.assign(pixel_count, 0);
      } catch (const std::bad_alloc&) {
        return kErrImageNoMemory;
      }
      if (!DecodeLzw(data, min_bits, indices.data(), pixel_count, *dictionary)) return kErrGif;
      if (const int status = AllocateImage(image, screen_width, screen_height); status != 0) {
        return status;
      }
      PlaceFirstImage(frame, table, indices, image);
    }
    ++gif.image_count;
    gif.frames.push_back(frame);
  }
  if (gif.image_count == 0) return kErrGif;
  image->has_alpha = last_control_transparent;
  return 0;
}

}  // namespace talven
