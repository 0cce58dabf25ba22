// Hostile image files that cost far more to decode than their size suggests, made at test time
// (the tests, the benchmarks and the fuzz seeds use them at different sizes).
#pragma once

#include <cstdint>
#include <vector>

namespace talven::test {

// A width x height 8-bit RGB PNG whose one zlib stream holds the rows and then `zero_bytes`
// zero bytes (compressed about 1000 : 1), all of it valid: 10 GiB of zeros take about 10 MB.
// With `damaged_tail`, the data after the rows is not a valid deflate stream and its IDAT chunk
// has a wrong CRC: only a decoder that reads past the rows sees it.
std::vector<uint8_t> PngWithTrailingZeros(int width, int height, uint64_t zero_bytes,
                                          bool damaged_tail = false);
// The pixel the rows of PngWithTrailingZeros hold at (x, y), as 0xAARRGGBB.
uint32_t TrailingZerosPngPixel(int x, int y);

// A flat width x height progressive JPEG whose last scan is repeated until the file has `scans`
// scans. The repeats are legal to read (the library only warns about them), and each costs a pass
// over every block of the picture.
std::vector<uint8_t> JpegWithScans(int width, int height, int scans);

// A GIF with a width x height screen and first image (index (x + y) % 4 of a four-colour table),
// followed by `extra_frames` images that each declare frame_side x frame_side pixels but carry
// only a clear and an end code.
std::vector<uint8_t> GifWithHugeFrames(int width, int height, int extra_frames, int frame_side);

}  // namespace talven::test
