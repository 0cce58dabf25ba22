// Fixture encoders for image tests and benchmarks.
#include "graphics_image/image_fixtures.h"

#include <jpeglib.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>

namespace talven::test {

namespace {

// Keeps the low 16 bits, low byte first: 0x1234 becomes 34 12.
void Le16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void Le32(std::vector<uint8_t>& out, uint32_t v) {
  Le16(out, v & 0xFFFF);
  Le16(out, v >> 16);
}
// Red first, as GIF colour tables store it; the top byte of `rgb` is dropped.
void Rgb(std::vector<uint8_t>& out, uint32_t rgb) {
  out.push_back(static_cast<uint8_t>(rgb >> 16));
  out.push_back(static_cast<uint8_t>(rgb >> 8));
  out.push_back(static_cast<uint8_t>(rgb));
}

// Colour tables hold 2^k entries; returns k - 1 for the flags byte.
int WriteColourTable(std::vector<uint8_t>& out, const std::vector<uint32_t>& table) {
  // Finds the smallest power of two that holds the table and pads with black. Five entries stop at
  // bits = 2, so eight are written, three of them black. A one-entry table still takes two. The
  // flags field has three bits, so a table may hold at most 256 entries.
  int bits = 0;
  while ((2u << bits) < table.size()) ++bits;
  for (size_t i = 0; i < (2u << bits); ++i) Rgb(out, i < table.size() ? table[i] : 0);
  return bits;
}

}  // namespace

// Pixels are row-major from the top left, and `colour` is called once for each, in that order.
Picture MakePicture(int width, int height, const std::function<uint32_t(int, int)>& colour) {
  Picture p{width, height, {}};
  p.pixels.resize(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) p.pixels[static_cast<size_t>(y) * width + x] = colour(x, y);
  }
  return p;
}

Picture TestCard(int width, int height) {
  return MakePicture(width, height, [=](int x, int y) {
    // Red runs from 0 at the left edge to exactly 255 at the right, and green likewise downwards.
    // A side of one pixel divides by 1 instead of 0.
    const uint32_t r = static_cast<uint32_t>(x * 255 / (width > 1 ? width - 1 : 1));
    const uint32_t g = static_cast<uint32_t>(y * 255 / (height > 1 ? height - 1 : 1));
    // Blue alternates in squares of 64 pixels: (0, 0) gives 40, (64, 0) gives 200 and (64, 64)
    // gives 40 again.
    const uint32_t b = ((x / 64 + y / 64) % 2) != 0 ? 200u : 40u;
    return 0xFF000000u | (r << 16) | (g << 8) | b;
  });
}

std::vector<uint8_t> EncodeBmp(const BmpPicture& layout) {
  // The sign goes into the header as given; only the magnitude sizes the file and drives the row
  // loop.
  const int height = layout.height < 0 ? -layout.height : layout.height;
  // Rows are padded to a multiple of four bytes: 3 pixels of 24 bits are 72 bits, so (72 + 31) /
  // 32 = 3 words, or 12 bytes.
  const size_t stride = ((static_cast<size_t>(layout.width) * layout.bits + 31) / 32) * 4;
  // Unless the layout sets its own offset, pixels follow the 14-byte file header, the 40-byte info
  // header and four bytes for each palette entry.
  const uint32_t offset = layout.pixel_offset != 0
                              ? layout.pixel_offset
                              : static_cast<uint32_t>(54 + 4 * layout.palette.size());
  std::vector<uint8_t> out;
  out.push_back('B');
  out.push_back('M');
  Le32(out, static_cast<uint32_t>(offset + stride * height));
  Le32(out, 0);
  Le32(out, offset);
  Le32(out, 40);
  Le32(out, static_cast<uint32_t>(layout.width));
  Le32(out, static_cast<uint32_t>(layout.height));
  Le16(out, 1);
  Le16(out, static_cast<uint32_t>(layout.bits));
  Le32(out, layout.compression);
  Le32(out, static_cast<uint32_t>(stride * height));
  Le32(out, 2835);
  Le32(out, 2835);
  Le32(out, layout.colours_used);
  Le32(out, 0);
  // Written low byte first, 0xRRGGBB lands as blue, green, red and a zero byte, the order of a BMP
  // palette.
  for (uint32_t c : layout.palette) Le32(out, c & 0x00FFFFFF);
  // Fills the gap up to a larger offset with zeros. The max keeps a smaller explicit offset from
  // cutting off headers or palette; the rows then still follow the palette, whatever the header
  // declares.
  out.resize(std::max<size_t>(out.size(), offset), 0);
  for (int row = 0; row < height; ++row) {
    // Rows are stored bottom-up.
    const int y = height - 1 - row;
    // Starts at zero because the 1-bit and 4-bit cases OR into shared bytes, and the padding at
    // the row's end is never written.
    std::vector<uint8_t> bytes(stride, 0);
    for (int x = 0; x < layout.width; ++x) {
      const uint32_t v = layout.value(x, y);
      // Up to 8 bits the value is a palette index; above that it is the packed pixel, stored low
      // byte first. A depth not listed leaves the row zero.
      switch (layout.bits) {
        case 1:
          // The leftmost pixel takes the highest bit: x = 9 sets bit 6 of byte 1.
          bytes[x / 8] |= static_cast<uint8_t>((v & 1) << (7 - x % 8));
          break;
        case 4:
          bytes[x / 2] |= static_cast<uint8_t>((v & 15) << ((x % 2) != 0 ? 0 : 4));
          break;
        case 8:
          bytes[x] = static_cast<uint8_t>(v);
          break;
        case 16:
          bytes[2 * x] = static_cast<uint8_t>(v);
          bytes[2 * x + 1] = static_cast<uint8_t>(v >> 8);
          break;
        case 24:
          bytes[3 * x] = static_cast<uint8_t>(v);
          bytes[3 * x + 1] = static_cast<uint8_t>(v >> 8);
          bytes[3 * x + 2] = static_cast<uint8_t>(v >> 16);
          break;
        case 32:
          for (int k = 0; k < 4; ++k) bytes[4 * x + k] = static_cast<uint8_t>(v >> (8 * k));
          break;
      }
    }
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  return out;
}

// Greedy LZW: `prefix` is the code of the longest string matched so far. When the next index
// doesn't extend it, the code is written and the longer string gets the next free code. With
// min_code_bits 2, the indices 0 0 0 0 become 4 (clear), 0, 6, 0, 5 (end), where 6 stands for "0
// 0".
std::vector<uint8_t> LzwEncode(const std::vector<uint8_t>& indices, int min_code_bits,
                               bool clear_when_full) {
  // Each index must be below `clear`, or it would be read as a control code or a dictionary entry.
  const int clear = 1 << min_code_bits;
  const int end = clear + 1;
  std::vector<uint8_t> out;
  uint32_t acc = 0;
  int acc_bits = 0;
  int code_bits = min_code_bits + 1;
  int next = end + 1;
  std::unordered_map<uint32_t, int> dict;
  auto put = [&](int code) {
    // Codes are packed from the lowest bit up, each above the bits still waiting; fewer than 8
    // wait between calls.
    acc |= static_cast<uint32_t>(code) << acc_bits;
    acc_bits += code_bits;
    while (acc_bits >= 8) {
      out.push_back(static_cast<uint8_t>(acc));
      acc >>= 8;
      acc_bits -= 8;
    }
    // The width grows after the code is written and before the caller adds its entry. A decoder
    // adds each entry one code later than the encoder, so at this point both have the same `next`
    // and widen together. Moving the check would put them out of step. Codes stop at 12 bits.
    if (next >= (1 << code_bits) && code_bits < 12) ++code_bits;
  };
  auto reset = [&] {
    dict.clear();
    next = end + 1;
    code_bits = min_code_bits + 1;
  };
  put(clear);
  // With no indices only clear and end are written; at min_code_bits 2 they share one byte, 4 | 5
  // << 3 = 0x2C.
  if (!indices.empty()) {
    int prefix = indices[0];
    for (size_t i = 1; i < indices.size(); ++i) {
      const uint32_t key = (static_cast<uint32_t>(prefix) << 8) | indices[i];
      const auto found = dict.find(key);
      if (found != dict.end()) {
        prefix = found->second;
        continue;
      }
      put(prefix);
      // Code 4095 is the last. After it the dictionary is either frozen, with codes staying at 12
      // bits, or cleared.
      if (next < 4096) {
        dict[key] = next++;
      } else if (clear_when_full) {
        // The clear code must go out before the reset, since the decoder still reads it at the old
        // width.
        put(clear);
        reset();
      }
      prefix = indices[i];
    }
    put(prefix);
  }
  put(end);
  // The last byte's unused high bits are zero.
  if (acc_bits > 0) out.push_back(static_cast<uint8_t>(acc));
  return out;
}

// Each block has a length byte, so it holds at most 255 bytes, and a zero length ends the chain:
// 600 bytes become blocks of 255, 255 and 90. Empty data gives just the terminator.
std::vector<uint8_t> SubBlocks(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < data.size(); i += 255) {
    const size_t n = std::min<size_t>(255, data.size() - i);
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), data.begin() + static_cast<long>(i),
               data.begin() + static_cast<long>(i + n));
  }
  out.push_back(0);
  return out;
}

std::vector<uint8_t> EncodeGif(const GifPicture& layout) {
  std::vector<uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
  Le16(out, static_cast<uint32_t>(layout.width));
  Le16(out, static_cast<uint32_t>(layout.height));
  // The table goes to its own buffer because the flags byte before it needs the table's size.
  std::vector<uint8_t> table;
  uint8_t flags = 0;
  if (!layout.global_table.empty())
    flags = static_cast<uint8_t>(0x80 | WriteColourTable(table, layout.global_table));
  out.push_back(flags);
  out.push_back(0);
  out.push_back(0);
  out.insert(out.end(), table.begin(), table.end());
  // A negative count leaves the extension out; 0 is written and means looping forever.
  if (layout.loop_count >= 0) {
    out.insert(out.end(), {0x21, 0xFF, 11});
    for (char c : std::string("NETSCAPE2.0")) out.push_back(static_cast<uint8_t>(c));
    out.insert(out.end(), {3, 1});
    Le16(out, static_cast<uint32_t>(layout.loop_count));
    out.push_back(0);
  }
  if (layout.comment) {
    out.insert(out.end(), {0x21, 0xFE});
    const auto blocks = SubBlocks({'h', 'e', 'l', 'l', 'o'});
    out.insert(out.end(), blocks.begin(), blocks.end());
    out.insert(out.end(), {0x21, 0x01, 12, 0, 0, 0, 0, 8, 0, 8, 0, 8, 8, 1, 0});
    const auto text = SubBlocks({'t', 'e', 'x', 't'});
    out.insert(out.end(), text.begin(), text.end());
  }
  for (const GifFramePicture& f : layout.frames) {
    // This extension applies to the image after it, so it precedes the descriptor. A frame with
    // only default values has none.
    if (f.transparent || f.delay_cs != 0 || f.disposal != 0) {
      out.insert(out.end(), {0x21, 0xF9, 4});
      // Disposal starts at bit 2 and transparency is bit 0: disposal 2 with a transparent index
      // gives 9.
      out.push_back(static_cast<uint8_t>((f.disposal << 2) | (f.transparent ? 1 : 0)));
      Le16(out, static_cast<uint32_t>(f.delay_cs));
      out.push_back(static_cast<uint8_t>(f.transparent_index));
      out.push_back(0);
    }
    out.push_back(0x2C);
    Le16(out, static_cast<uint32_t>(f.left));
    Le16(out, static_cast<uint32_t>(f.top));
    Le16(out, static_cast<uint32_t>(f.width));
    Le16(out, static_cast<uint32_t>(f.height));
    std::vector<uint8_t> local;
    uint8_t image_flags = f.interlaced ? 0x40 : 0;
    if (!f.local_table.empty())
      image_flags |= static_cast<uint8_t>(0x80 | WriteColourTable(local, f.local_table));
    out.push_back(image_flags);
    out.insert(out.end(), local.begin(), local.end());
    // Stored row order: interlaced images store rows by pass.
    std::vector<int> rows;
    // Ten rows are stored as 0 8, 4, 2 6, 1 3 5 7 9.
    if (f.interlaced) {
      const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
      for (int p = 0; p < 4; ++p) {
        for (int y = start[p]; y < f.height; y += step[p]) rows.push_back(y);
      }
    } else {
      for (int y = 0; y < f.height; ++y) rows.push_back(y);
    }
    std::vector<uint8_t> indices;
    for (int y : rows) {
      for (int x = 0; x < f.width; ++x) indices.push_back(f.index(x, y));
    }
    out.push_back(static_cast<uint8_t>(f.min_code_bits));
    // The encoder must use the code size written just before, from which a decoder derives the
    // clear code and first width.
    const auto blocks = SubBlocks(LzwEncode(indices, f.min_code_bits, true));
    out.insert(out.end(), blocks.begin(), blocks.end());
  }
  // Without the trailer a caller can append further images and end the file itself, as
  // GifWithHugeFrames does.
  if (layout.trailer) out.push_back(0x3B);
  return out;
}

namespace {

// The io pointer is the output vector that EncodePng hands to png_set_write_fn.
void PngWrite(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
// Memory needs no flushing, but a null callback would make libpng fall back to its stdio flush,
// which takes the io pointer for a FILE.
void PngFlush(png_structp) {}

}  // namespace

std::vector<uint8_t> EncodePng(int width, int height, const PngPicture& layout) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back here. Aborting means that no caller sees a half-written
  // file.
  if (setjmp(png_jmpbuf(png)) != 0) std::abort();
  png_set_write_fn(png, &out, &PngWrite, &PngFlush);
  // Lifts libpng's default limits on width and height, which would refuse very large test
  // pictures.
  png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
               layout.bit_depth, layout.colour_type,
               layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette;
  for (uint32_t c : layout.palette) {
    palette.push_back(
        {static_cast<png_byte>(c >> 16), static_cast<png_byte>(c >> 8), static_cast<png_byte>(c)});
  }
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  if (!layout.palette_alpha.empty()) {
    png_set_tRNS(png, info, layout.palette_alpha.data(),
                 static_cast<int>(layout.palette_alpha.size()), nullptr);
  }
  if (layout.gamma > 0) png_set_gAMA(png, info, layout.gamma);
  png_write_info(png, info);
  const int channels = layout.colour_type == PNG_COLOR_TYPE_RGB          ? 3
                       : layout.colour_type == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                       : layout.colour_type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                         : 1;
  // Rounds up to whole bytes: 10 pixels of 1 bit take 2.
  const size_t row_bytes = (static_cast<size_t>(width) * channels * layout.bit_depth + 7) / 8;
  std::vector<std::vector<uint8_t>> rows(height, std::vector<uint8_t>(row_bytes, 0));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t v = layout.value(x, y);
      uint8_t* row = rows[y].data();
      if (channels == 1) {
        if (layout.bit_depth == 16) {
          // Repeating the byte scales 8 bits to 16 exactly (0xFF becomes 0xFFFF) and makes the
          // byte order irrelevant.
          row[2 * x] = row[2 * x + 1] = static_cast<uint8_t>(v);
        } else {
          const int per_byte = 8 / layout.bit_depth;
          // The leftmost pixel takes the high bits: at 2 bits, x = 1 shifts by 4. The value isn't
          // masked, so one too large for the depth spills into its left neighbour.
          const int shift = (per_byte - 1 - x % per_byte) * layout.bit_depth;
          row[x / per_byte] |= static_cast<uint8_t>(v << shift);
        }
        continue;
      }
      // Channels in file order: grey-alpha (blue, alpha), RGB, RGBA.
      uint8_t samples[4];
      if (channels == 2) {
        samples[0] = static_cast<uint8_t>(v);
        samples[1] = static_cast<uint8_t>(v >> 24);
      } else {
        samples[0] = static_cast<uint8_t>(v >> 16);
        samples[1] = static_cast<uint8_t>(v >> 8);
        samples[2] = static_cast<uint8_t>(v);
        // Also set for RGB, where the loop below stops after three channels.
        samples[3] = static_cast<uint8_t>(v >> 24);
      }
      for (int c = 0; c < channels; ++c) {
        if (layout.bit_depth == 16) {
          row[(x * channels + c) * 2] = row[(x * channels + c) * 2 + 1] = samples[c];
        } else {
          row[x * channels + c] = samples[c];
        }
      }
    }
  }
  std::vector<png_bytep> pointers;
  for (auto& r : rows) pointers.push_back(r.data());
  // Takes all rows at once because an interlaced file goes over them in several passes.
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::vector<uint8_t> EncodeJpeg(const Picture& picture, int quality, bool grey, bool progressive) {
  jpeg_compress_struct info{};
  jpeg_error_mgr error{};
  // The standard handler prints the message and exits the process, so a failed encode doesn't
  // return.
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // With a null buffer and size 0 the library allocates the output itself, and this function must
  // free it.
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(picture.width);
  info.image_height = static_cast<JDIMENSION>(picture.height);
  info.input_components = grey ? 1 : 3;
  info.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  // The defaults depend on the input colour space, so that is set first; quality and progression
  // then change the defaults and must follow.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  if (progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(picture.width) * 3);
  // jpeg_write_scanlines advances next_scanline, so the loop has no counter of its own.
  while (info.next_scanline < info.image_height) {
    const int y = static_cast<int>(info.next_scanline);
    for (int x = 0; x < picture.width; ++x) {
      const uint32_t p = picture.at(x, y);
      if (grey) {
        // Grey takes the lowest byte, blue in a colour pixel, and uses only the first third of the
        // row buffer.
        row[x] = static_cast<uint8_t>(p);
      } else {
        row[3 * x] = static_cast<uint8_t>(p >> 16);
        row[3 * x + 1] = static_cast<uint8_t>(p >> 8);
        row[3 * x + 2] = static_cast<uint8_t>(p);
      }
    }
    JSAMPROW pointer = row.data();
    jpeg_write_scanlines(&info, &pointer, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  // Buffer and size are final only after jpeg_finish_compress.
  std::vector<uint8_t> out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

}  // namespace talven::test

namespace talven::test {

JpegSamples DecodeJpegReference(const std::vector<uint8_t>& stream, bool grey) {
  jpeg_decompress_struct info{};
  jpeg_error_mgr error{};
  info.err = jpeg_std_error(&error);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, stream.data(), static_cast<unsigned long>(stream.size()));
  jpeg_read_header(&info, TRUE);
  // Reading the header picks a default output colour space, so the choice must come after it and
  // before decompression starts.
  info.out_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_start_decompress(&info);
  // The output size and component count are settled by jpeg_start_decompress; there is one
  // component for grey and three for RGB.
  JpegSamples out{static_cast<int>(info.output_width),
                  static_cast<int>(info.output_height),
                  info.output_components,
                  {}};
  out.samples.resize(static_cast<size_t>(out.width) * out.height * out.components);
  while (info.output_scanline < info.output_height) {
    // Rows are packed without padding: at 10 RGB pixels, scanline 2 starts at 60.
    JSAMPROW row =
        out.samples.data() + static_cast<size_t>(info.output_scanline) * out.width * out.components;
    jpeg_read_scanlines(&info, &row, 1);
  }
  // Must follow the loop, as the library raises an error if scanlines are left unread.
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return out;
}

}  // namespace talven::test
