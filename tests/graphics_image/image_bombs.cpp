// Decompression bombs for the image decoders: see image_bombs.h.
#include "graphics_image/image_bombs.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "graphics_image/image_fixtures.h"

namespace talven::test {

namespace {

void Be32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void Chunk(std::vector<uint8_t>& out, const char type[4], const uint8_t* data, size_t size,
           bool bad_crc = false) {
  Be32(out, static_cast<uint32_t>(size));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data, data + size);
  uint32_t crc = static_cast<uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(size + 4)));
  if (bad_crc) crc ^= 1;
  Be32(out, crc);
}

// Deflates `in` with `flush` through a running stream, appending to `out`.
void Deflate(z_stream& z, const std::vector<uint8_t>& in, int flush, std::vector<uint8_t>* out) {
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  uint8_t buffer[1 << 16];
  do {
    z.next_out = buffer;
    z.avail_out = sizeof buffer;
    deflate(&z, flush);
    out->insert(out->end(), buffer, buffer + (sizeof buffer - z.avail_out));
  } while (z.avail_out == 0);
}

}  // namespace

uint32_t TrailingZerosPngPixel(int x, int y) {
  return 0xFF000000u | static_cast<uint32_t>((x * 4) << 16 | (y * 4) << 8 | ((x + y) * 2));
}

std::vector<uint8_t> PngWithTrailingZeros(int width, int height, uint64_t zero_bytes,
                                          bool damaged_tail) {
  std::vector<uint8_t> rows;
  for (int y = 0; y < height; ++y) {
    rows.push_back(0);  // filter: none
    for (int x = 0; x < width; ++x) {
      const uint32_t p = TrailingZerosPngPixel(x, y);
      rows.push_back(static_cast<uint8_t>(p >> 16));
      rows.push_back(static_cast<uint8_t>(p >> 8));
      rows.push_back(static_cast<uint8_t>(p));
    }
  }
  // The rows, then one mebibyte of zeros compressed after a full flush: that block depends on
  // nothing before it, so repeating it makes any number of mebibytes.
  z_stream z{};
  deflateInit(&z, 9);
  std::vector<uint8_t> head, block, tail;
  Deflate(z, rows, Z_FULL_FLUSH, &head);
  const uint64_t kBlock = 1 << 20;
  Deflate(z, std::vector<uint8_t>(kBlock, 0), Z_FULL_FLUSH, &block);
  Deflate(z, {}, Z_FINISH, &tail);
  deflateEnd(&z);
  tail.resize(tail.size() - 4);  // the Adler-32 is written for the whole stream below
  uLong adler = adler32(1, rows.data(), static_cast<uInt>(rows.size()));
  const std::vector<uint8_t> zeros(kBlock, 0);
  const uLong block_adler = adler32(1, zeros.data(), static_cast<uInt>(zeros.size()));
  const uint64_t blocks = (zero_bytes + kBlock - 1) / kBlock;
  for (uint64_t i = 0; i < blocks; ++i) adler = adler32_combine(adler, block_adler, kBlock);

  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  Be32(header, static_cast<uint32_t>(width));
  Be32(header, static_cast<uint32_t>(height));
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, not interlaced
  Chunk(out, "IHDR", header.data(), header.size());
  Chunk(out, "IDAT", head.data(), head.size());
  if (damaged_tail) {
    const std::vector<uint8_t> junk(4096, 0xFF);  // a reserved block type
    Chunk(out, "IDAT", junk.data(), junk.size(), true);
  } else {
    // The zeros in IDAT chunks of up to 1 MiB.
    std::vector<uint8_t> data;
    auto flush = [&] {
      Chunk(out, "IDAT", data.data(), data.size());
      data.clear();
    };
    for (uint64_t i = 0; i < blocks; ++i) {
      if (data.size() + block.size() > kBlock) flush();
      data.insert(data.end(), block.begin(), block.end());
    }
    data.insert(data.end(), tail.begin(), tail.end());
    Be32(data, static_cast<uint32_t>(adler));
    flush();
  }
  Chunk(out, "IEND", nullptr, 0);
  return out;
}

std::vector<uint8_t> JpegWithScans(int width, int height, int scans) {
  // A progressive encoding of a flat picture: every AC scan is a few end-of-band runs.
  std::vector<uint8_t> file =
      EncodeJpeg(MakePicture(width, height, [](int, int) { return 0xFF406080u; }), 75, false,
                 /*progressive=*/true);
  // The last scan runs from its start-of-scan marker to the end-of-image marker.
  size_t last_scan = 0;
  int count = 0;
  for (size_t i = 0; i + 1 < file.size(); ++i) {
    if (file[i] == 0xFF && file[i + 1] == 0xDA) {
      last_scan = i;
      ++count;
    }
  }
  if (count == 0 || file.size() < 2) std::abort();
  const std::vector<uint8_t> scan(file.begin() + static_cast<long>(last_scan), file.end() - 2);
  file.resize(file.size() - 2);
  for (; count < scans; ++count) file.insert(file.end(), scan.begin(), scan.end());
  file.push_back(0xFF);
  file.push_back(0xD9);
  return file;
}

std::vector<uint8_t> GifWithHugeFrames(int width, int height, int extra_frames, int frame_side) {
  GifFramePicture first;
  first.width = width;
  first.height = height;
  first.min_code_bits = 2;
  first.index = [](int x, int y) { return static_cast<uint8_t>((x + y) % 4); };
  GifPicture gif;
  gif.width = width;
  gif.height = height;
  gif.global_table = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
  gif.frames = {first};
  gif.trailer = false;
  std::vector<uint8_t> file = EncodeGif(gif);
  // Each further image: the descriptor, code size 2, one sub-block with clear (4) and end (5).
  for (int i = 0; i < extra_frames; ++i) {
    const uint8_t side_low = static_cast<uint8_t>(frame_side);
    const uint8_t side_high = static_cast<uint8_t>(frame_side >> 8);
    file.insert(file.end(),
                {0x2C, 0, 0, 0, 0, side_low, side_high, side_low, side_high, 0, 2, 1, 0x2C, 0});
  }
  file.push_back(0x3B);
  return file;
}

}  // namespace talven::test
