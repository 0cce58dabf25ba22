// The effects that move pixels about: mosaic, blur, waves, swirl and scatter.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "base/engine_random.h"
#include "graphics/commands/layer_effects.h"

namespace talven {

// Each block is summed over its part inside the rectangle, and that same part is then filled with
// the truncated average. The source is addressed in picture positions, the output relative to the
// rectangle's corner.
void Mosaic(const PixelView& src, const LayerRect& rect, int64_t value,
            const MutablePixelView& out) {
  const int64_t n = std::max<int64_t>(value, 1);
  const int64_t cx = rect.x1 + rect.width() / 2;
  const int64_t cy = rect.y1 + rect.height() / 2;
  // The first block edge at or left of (above) the rectangle's start.
  const int64_t first_x = cx - ((cx - rect.x1 + n - 1) / n) * n;
  // Rounding the distance up to whole blocks puts the first edge at or before the start and less
  // than n away, so each clipped block keeps at least one pixel and `count` cannot be 0. With x1 =
  // 0, width 10 and n = 4, cx is 5 and first_x is 5 - 2 * 4 = -3; the clipped blocks are columns
  // 0, 1-4, 5-8 and 9.
  const int64_t first_y = cy - ((cy - rect.y1 + n - 1) / n) * n;
  for (int64_t by = first_y; by <= rect.y2; by += n) {
    const int64_t y0 = std::max(by, rect.y1);
    const int64_t y1 = std::min(by + n - 1, rect.y2);
    for (int64_t bx = first_x; bx <= rect.x2; bx += n) {
      const int64_t x0 = std::max(bx, rect.x1);
      const int64_t x1 = std::min(bx + n - 1, rect.x2);
      int64_t sum[3] = {0, 0, 0};
      for (int64_t y = y0; y <= y1; ++y) {
        for (int64_t x = x0; x <= x1; ++x) {
          const uint8_t* p = src.At(x, y);
          for (int c = 0; c < 3; ++c) sum[c] += p[c];
        }
      }
      const int64_t count = (x1 - x0 + 1) * (y1 - y0 + 1);
      for (int64_t y = y0; y <= y1; ++y) {
        for (int64_t x = x0; x <= x1; ++x) {
          uint8_t* o = out.At(x - rect.x1, y - rect.y1);
          for (int c = 0; c < 3; ++c) o[c] = static_cast<uint8_t>(sum[c] / count);
          o[3] = src.At(x, y)[3];
        }
      }
    }
  }
}

// Rows are averaged into `across`, then columns of that into `out`; the buffer between is needed
// because the second pass still reads rows around the one it writes. The sizes come from `out`, so
// it must match the rectangle.
void Blur(const PixelView& src, const LayerRect& rect, int64_t value, bool with_alpha,
          const MutablePixelView& out) {
  const int64_t r = std::max<int64_t>(value, 1);
  const int w = out.width_px;
  const int h = out.height_px;
  const int channels = with_alpha ? 4 : 3;
  std::vector<uint8_t> across(static_cast<size_t>(w) * h * 4);
  auto tmp = [&](int64_t x, int64_t y) { return across.data() + (y * w + x) * 4; };
  for (int64_t j = 0; j < h; ++j) {
    for (int64_t i = 0; i < w; ++i) {
      const int64_t lo = std::max<int64_t>(i - r, 0);
      // The divisor follows the clipped window: with r = 2, column 0 averages columns 0-2 and
      // divides by 3, so borders do not darken.
      const int64_t hi = std::min<int64_t>(i + r, w - 1);
      int64_t sum[4] = {0, 0, 0, 0};
      for (int64_t k = lo; k <= hi; ++k) {
        const uint8_t* p = src.At(rect.x1 + k, rect.y1 + j);
        for (int c = 0; c < 4; ++c) sum[c] += p[c];
      }
      uint8_t* t = tmp(i, j);
      for (int c = 0; c < 4; ++c) t[c] = static_cast<uint8_t>(sum[c] / (hi - lo + 1));
      // The loop above averaged alpha too; this puts the source's byte back, and the second pass
      // hands it on from the centre pixel.
      if (!with_alpha) t[3] = src.At(rect.x1 + i, rect.y1 + j)[3];
    }
  }
  for (int64_t j = 0; j < h; ++j) {
    const int64_t lo = std::max<int64_t>(j - r, 0);
    const int64_t hi = std::min<int64_t>(j + r, h - 1);
    for (int64_t i = 0; i < w; ++i) {
      int64_t sum[4] = {0, 0, 0, 0};
      for (int64_t k = lo; k <= hi; ++k) {
        const uint8_t* t = tmp(i, k);
        for (int c = 0; c < 4; ++c) sum[c] += t[c];
      }
      uint8_t* o = out.At(i, j);
      for (int c = 0; c < channels; ++c) o[c] = static_cast<uint8_t>(sum[c] / (hi - lo + 1));
      if (!with_alpha) o[3] = tmp(i, j)[3];
    }
  }
}

namespace {

// The angle (position + phase) in degrees; a sum beyond 64 bits is taken modulo 360 first.
double WaveAngle(int64_t position, int64_t phase) {
  int64_t degrees = 0;
  // Each remainder lies between -359 and 359, so this sum cannot overflow, and dropping whole
  // turns leaves sine and cosine the same.
  if (__builtin_add_overflow(position, phase, &degrees)) degrees = position % 360 + phase % 360;
  return static_cast<double>(degrees) * (std::numbers::pi / 180.0);
}

// A wave's shift in pixels; shifts far beyond any picture stop at +-2^40.
int64_t WaveShift(double amplitude, double unit) {
  constexpr double kFar = 1099511627776.0;
  // The clamp must come before the cast, because converting a double outside the range of int64_t
  // is undefined. The cast cuts towards zero: amplitude 10 at 45 degrees gives 7.07 and so 7.
  return static_cast<int64_t>(std::clamp(amplitude * unit, -kFar, kFar));
}

}  // namespace

void Wave(bool horizontal, bool vertical, const PixelView& src, const LayerRect& rect,
          int64_t amplitude, int64_t phase, const MutablePixelView& out) {
  const double a = static_cast<double>(amplitude);
  for (int64_t y = rect.y1; y <= rect.y2; ++y) {
    // This shift depends on the row alone, so one value serves the whole row; the vertical shift
    // depends on the column and is worked out per pixel.
    const int64_t shift_x = horizontal ? WaveShift(a, std::sin(WaveAngle(y, phase))) : 0;
    for (int64_t x = rect.x1; x <= rect.x2; ++x) {
      int64_t sx = horizontal ? (x - rect.x1) + shift_x : x;
      int64_t sy = y;
      if (vertical) sy += WaveShift(a, std::cos(WaveAngle(x, phase)));
      sy = std::clamp(sy, rect.y1, rect.y2);
      if (sx < 0) sx = 0;
      if (sx > rect.x2) sx = std::max<int64_t>(rect.x2 - 1, 0);
      std::memcpy(out.At(x - rect.x1, y - rect.y1), src.At(sx, sy), 4);
    }
  }
}

// Works backwards from each output pixel to the source pixel it shows, so no output pixel is left
// unwritten. The turn depends only on the whole-pixel distance from the centre, which lets one
// table entry per distance hold the sine and cosine in 1/256 units.
void Swirl(const PixelView& src, const LayerRect& rect, int64_t value,
           const MutablePixelView& out) {
  const int64_t w = rect.width();
  const int64_t h = rect.height();
  const int64_t cx = w / 2;
  const int64_t cy = h / 2;
  // Slightly more than half the diagonal, so the corners still fall inside the tables: 100 x 100
  // gives 72 entries, and its farthest pixel is at distance 70.
  const int64_t radius =
      static_cast<int64_t>((std::sqrt(static_cast<double>(w * w + h * h)) + 1) / 2) + 1;
  std::vector<int64_t> cosines(static_cast<size_t>(radius));
  std::vector<int64_t> sines(static_cast<size_t>(radius));
  const double degrees = static_cast<double>(value) / 10.0;
  for (int64_t r = 0; r < radius; ++r) {
    // With V = 900 and 72 entries, the centre turns by 90 degrees and distance 36 by 45, whose
    // cosine is stored as 181.
    const double angle = degrees * (1.0 - static_cast<double>(r) / static_cast<double>(radius)) *
                         std::numbers::pi / 180.0;
    cosines[static_cast<size_t>(r)] = static_cast<int64_t>(std::cos(angle) * 256);
    sines[static_cast<size_t>(r)] = static_cast<int64_t>(std::sin(angle) * 256);
  }
  for (int64_t y = 0; y < h; ++y) {
    for (int64_t x = 0; x < w; ++x) {
      const int64_t dx = x - cx;
      const int64_t dy = y - cy;
      const int64_t r = std::min<int64_t>(
          static_cast<int64_t>(std::sqrt(static_cast<double>(dx * dx + dy * dy))), radius - 1);
      const int64_t c = cosines[static_cast<size_t>(r)];
      const int64_t s = sines[static_cast<size_t>(r)];
      const int64_t sx = std::clamp<int64_t>(cx + (((cy - y) * s + dx * c) >> 8), 0, w - 1);
      const int64_t sy = std::clamp<int64_t>(cy + ((dx * s + dy * c) >> 8), 0, h - 1);
      std::memcpy(out.At(x, y), src.At(rect.x1 + sx, rect.y1 + sy), 4);
    }
  }
}

void Rotate(const PixelView& src, int64_t degrees, bool clear_uncovered,
            const MutablePixelView& out) {
  const int64_t w = src.width_px;
  const int64_t h = src.height_px;
  const int64_t cx = w / 2;
  const int64_t cy = h / 2;
  const double radians = static_cast<double>(degrees) * std::numbers::pi / 180.0;
  const int64_t c = static_cast<int64_t>(std::cos(radians) * 65536);
  const int64_t s = static_cast<int64_t>(std::sin(radians) * 65536);
  for (int64_t y = 0; y < h; ++y) {
    for (int64_t x = 0; x < w; ++x) {
      const int64_t dx = x - cx;
      const int64_t dy = y - cy;
      int64_t sx = 0;
      int64_t sy = 0;
      switch (degrees) {
        case 0:
          sx = x, sy = y;
          break;
        case 90:
          // Using h - 1 - cy as the pivot makes even sizes turn exactly: in a 4 x 4 picture,
          // output (0, 0) has dx = dy = -2 and reads source (0, 3), the bottom left corner. A 200
          // x 100 picture fills only its middle 100 columns, and the rest counts as uncovered.
          sx = cx + dy, sy = (h - 1 - cy) - dx;
          break;
        case 180:
          sx = w - 1 - x, sy = h - 1 - y;
          break;
        case 270:
          sx = (w - 1 - cx) - dy, sy = cy + dx;
          break;
        default:
          sx = cx + ((dx * c + dy * s) >> 16);
          sy = cy + ((dy * c - dx * s) >> 16);
          break;
      }
      if (sx >= 0 && sy >= 0 && sx < w && sy < h) {
        std::memcpy(out.At(x, y), src.At(sx, sy), 4);
      } else if (clear_uncovered) {
        std::memset(out.At(x, y), 0, 4);
      }
    }
  }
}

namespace {

// The 24 orderings of 0-3, sorted by the fourth number, then the third, the second, the first.
std::array<std::array<uint8_t, 4>, 24> ScatterPermutations() {
  std::array<std::array<uint8_t, 4>, 24> table{};
  std::array<uint8_t, 4> q = {0, 1, 2, 3};
  size_t i = 0;
  do {
    // Writing q backwards turns its lexicographic order into the order described above: the first
    // two entries are 3 2 1 0 and 2 3 1 0. Scatter picks entries by index, so another order would
    // give another picture for the same draws.
    table[i++] = {q[3], q[2], q[1], q[0]};
  } while (std::next_permutation(q.begin(), q.end()));
  return table;
}

void ScatterBlock(const MutablePixelView& out, int64_t x, int64_t y,
                  const std::array<uint8_t, 4>& p) {
  uint8_t* pixels[4] = {out.At(x, y), out.At(x + 1, y), out.At(x, y + 1), out.At(x + 1, y + 1)};
  uint8_t old[4][3];
  // All four colours are saved before any is written, since the block is permuted in place.
  // Copying 3 bytes leaves each alpha where it was.
  for (int k = 0; k < 4; ++k) std::memcpy(old[k], pixels[k], 3);
  for (int k = 0; k < 4; ++k) std::memcpy(pixels[k], old[p[static_cast<size_t>(k)]], 3);
}

}  // namespace

// Every block takes one draw, so the order of the sweeps fixes both the result and how far the
// generator advances. Pass k sweeps down from (k, k), then up from the right and bottom edges,
// working on what the first sweep left; V = 5 makes two passes.
void Scatter(int64_t value, EngineRandom& random, const MutablePixelView& out) {
  static const std::array<std::array<uint8_t, 4>, 24> kPermutations = ScatterPermutations();
  const int64_t w = out.width_px;
  const int64_t h = out.height_px;
  const auto draw = [&]() -> const std::array<uint8_t, 4>& {
    return kPermutations[static_cast<size_t>(random.Next() % 24)];
  };
  for (int64_t k = 0; k < value / 2; ++k) {
    // The upward sweep places as many blocks in a row as the downward one: with w = 5 and k = 0
    // they start at columns 0 and 2, then at 3 and 1.
    int64_t per_row = 0;
    for (int64_t x = k; x < w - 1; x += 2) ++per_row;
    for (int64_t y = k; y < h - 1; y += 2) {
      for (int64_t x = k; x < w - 1; x += 2) ScatterBlock(out, x, y, draw());
    }
    for (int64_t y = h - 2; y >= k; y -= 2) {
      int64_t x = w - 2 - k;
      for (int64_t n = 0; n < per_row && x >= 0; ++n, x -= 2) ScatterBlock(out, x, y, draw());
    }
  }
}

}  // namespace talven
