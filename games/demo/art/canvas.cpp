/*
 * Rasterises shapes into an array of float pixels and encodes it as PNG or JPEG. The shape methods
 * reduce to a bounding box and a point-in-shape test for FillRegion, which samples each pixel in
 * the box and hands the covered share to Blend. Shade and Glow evaluate once per pixel centre
 * instead and go straight to Blend or AddLight, which drop coordinates outside the canvas. Drawing
 * is immediate, so later calls lie over earlier ones. Values become bytes only in the two writers,
 * through ToByte.
 */
#include "canvas.h"

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace artgen {

namespace {

constexpr int kSamples = 4;  // per axis

uint8_t ToByte(float v) {
  return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

struct FileCloser {
  // unique_ptr skips the deleter for a null pointer, so a failed fopen never reaches fclose.
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

// Interpolates alpha along with the colour. `t` is not clamped: 0 gives `a`, 1 gives `b`, and
// values outside extrapolate.
Colour Mix(const Colour& a, const Colour& b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
          a.a + (b.a - a.a) * t};
}

Canvas::Canvas(int width, int height, Colour fill)
    : width_(width), height_(height), pixels_(static_cast<size_t>(width) * height, fill) {}

void Canvas::Blend(int x, int y, const Colour& c, float cover) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  const float sa = std::clamp(c.a * cover, 0.0f, 1.0f);
  if (sa <= 0) return;
  Colour& d = at(x, y);
  // Half-opaque over half-opaque gives 0.5 + 0.5 * 0.5 = 0.75.
  const float out_a = sa + d.a * (1 - sa);
  if (out_a <= 0) return;
  // Weights each colour by its own alpha, then divides by the result's alpha because pixels are
  // stored straight, not premultiplied.
  auto channel = [&](float s, float dv) { return (s * sa + dv * d.a * (1 - sa)) / out_a; };
  // The lambda reads the old d.a through the reference; that works because the whole braced value
  // is built before it is assigned to `d`.
  d = {channel(c.r, d.r), channel(c.g, d.g), channel(c.b, d.b), out_a};
}

// Leaves the pixel's alpha as it was, so light added to a fully transparent pixel stays invisible.
// Each channel stops at 1.
void Canvas::AddLight(int x, int y, const Colour& c, float cover) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  const float k = c.a * cover;
  Colour& d = at(x, y);
  d.r = std::min(1.0f, d.r + c.r * k);
  d.g = std::min(1.0f, d.g + c.g * k);
  d.b = std::min(1.0f, d.b + c.b * k);
}

void Canvas::Shade(const std::function<Colour(float, float)>& colour) {
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) Blend(x, y, colour(x + 0.5f, y + 0.5f), 1.0f);
  }
}

void Canvas::FillRegion(float x0, float y0, float x1, float y1,
                        const std::function<bool(float, float)>& inside, const Colour& c) {
  // Rounds the box outward and clips it to the canvas; a box wholly outside leaves an empty loop.
  // `inside` is asked only within these pixels, so a caller's box must enclose its whole shape.
  const int ix0 = std::max(0, static_cast<int>(std::floor(x0)));
  const int iy0 = std::max(0, static_cast<int>(std::floor(y0)));
  const int ix1 = std::min(width_ - 1, static_cast<int>(std::ceil(x1)));
  const int iy1 = std::min(height_ - 1, static_cast<int>(std::ceil(y1)));
  for (int y = iy0; y <= iy1; ++y) {
    for (int x = ix0; x <= ix1; ++x) {
      int hits = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          // Samples sit at the centres of a 4 x 4 grid: 0.125, 0.375, 0.625 and 0.875 along each
          // axis.
          if (inside(x + (sx + 0.5f) / kSamples, y + (sy + 0.5f) / kSamples)) ++hits;
        }
      }
      // Coverage moves in steps of 1/16; 8 hits blend at 0.5.
      if (hits > 0) Blend(x, y, c, static_cast<float>(hits) / (kSamples * kSamples));
    }
  }
}

void Canvas::FillEllipse(float cx, float cy, float rx, float ry, const Colour& c) {
  FillRegion(
      cx - rx, cy - ry, cx + rx, cy + ry,
      [=](float x, float y) {
        const float dx = (x - cx) / rx, dy = (y - cy) / ry;
        return dx * dx + dy * dy <= 1.0f;
      },
      c);
}

void Canvas::FillRect(float x0, float y0, float x1, float y1, const Colour& c) {
  // Half-open bounds keep a sample on a shared edge from counting in both neighbours. With x0 =
  // 2.5, pixel 2 has two of its four sample columns inside, so it gets half coverage.
  FillRegion(
      x0, y0, x1, y1, [=](float x, float y) { return x >= x0 && x < x1 && y >= y0 && y < y1; }, c);
}

void Canvas::FillRoundRect(float x0, float y0, float x1, float y1, float radius, const Colour& c) {
  FillRegion(
      x0, y0, x1, y1,
      [=](float x, float y) {
        if (x < x0 || x >= x1 || y < y0 || y >= y1) return false;
        // qx and qy measure how far the sample lies beyond the inner straight section, 0 within
        // it, so the circle test bites only in the corners. With x0 = y0 = 0 and radius 10, the
        // point (2, 2) gives 8 and 8, and 128 > 100 leaves it out.
        const float qx = std::max({x0 + radius - x, x - (x1 - radius), 0.0f});
        const float qy = std::max({y0 + radius - y, y - (y1 - radius), 0.0f});
        return qx * qx + qy * qy <= radius * radius;
      },
      c);
}

void Canvas::FillPolygon(const std::vector<Point>& points, const Colour& c) {
  // Also protects points[0] and size() - 1 below from an empty list.
  if (points.size() < 3) return;
  float x0 = points[0].x, x1 = x0, y0 = points[0].y, y1 = y0;
  for (const Point& p : points) {
    x0 = std::min(x0, p.x);
    x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y);
    y1 = std::max(y1, p.y);
  }
  FillRegion(
      x0, y0, x1, y1,
      [&points](float x, float y) {
        bool in = false;
        for (size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
          const Point& a = points[i];
          const Point& b = points[j];
          // Even-odd rule: each edge crossed to the right of the sample flips `in`, so doubly
          // covered areas become holes. The first test passes only if the ends lie on different
          // sides of y, which rules out a horizontal edge and a division by zero. `j` starts at
          // the last point, closing the outline.
          if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) in = !in;
        }
        return in;
      },
      c);
}

void Canvas::Stroke(Point a, Point b, float thickness, const Colour& c) {
  const float r = thickness / 2;
  const float dx = b.x - a.x, dy = b.y - a.y;
  // The floor keeps the division defined when both ends coincide; t is then 0 and the stroke
  // becomes a disc of radius r.
  const float len2 = std::max(dx * dx + dy * dy, 1e-6f);
  FillRegion(
      std::min(a.x, b.x) - r, std::min(a.y, b.y) - r, std::max(a.x, b.x) + r,
      std::max(a.y, b.y) + r,
      [=](float x, float y) {
        // Projects the sample on the segment; clamping t to the ends makes the round caps. From
        // (0, 0) to (10, 0) with thickness 6, the sample (12, 1) has t = 1.2, cut to 1, and
        // squared distance 5 <= 9, so it is inside.
        const float t = std::clamp(((x - a.x) * dx + (y - a.y) * dy) / len2, 0.0f, 1.0f);
        const float px = a.x + t * dx - x, py = a.y + t * dy - y;
        return px * px + py * py <= r * r;
      },
      c);
}

void Canvas::Glow(float cx, float cy, float radius, const Colour& c, float falloff, bool add) {
  const int ix0 = std::max(0, static_cast<int>(cx - radius));
  const int iy0 = std::max(0, static_cast<int>(cy - radius));
  const int ix1 = std::min(width_ - 1, static_cast<int>(cx + radius));
  const int iy1 = std::min(height_ - 1, static_cast<int>(cy + radius));
  for (int y = iy0; y <= iy1; ++y) {
    for (int x = ix0; x <= ix1; ++x) {
      const float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy) / radius;
      // Keeps the base of pow above 0 and cuts the square box to a disc.
      if (d >= 1) continue;
      // Halfway out with falloff 2 the strength is 0.25; a larger falloff draws the light in
      // towards the centre.
      const float k = std::pow(1 - d, falloff);
      if (add) {
        AddLight(x, y, c, k);
      } else {
        Blend(x, y, c, k);
      }
    }
  }
}

bool Canvas::WritePng(const std::filesystem::path& path, bool alpha, std::string* error) const {
  File file(std::fopen(path.string().c_str(), "wb"));
  if (!file) {
    *error = "cannot write " + path.string();
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  // `png` must be tested before png_jmpbuf uses it.
  if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    *error = "libpng failed on " + path.string();
    return false;
  }
  const int channels = alpha ? 4 : 3;
  std::vector<uint8_t> bytes(static_cast<size_t>(width_) * height_ * channels);
  for (size_t i = 0; i < pixels_.size(); ++i) {
    const Colour& p = pixels_[i];
    uint8_t* out = &bytes[i * channels];
    out[0] = ToByte(p.r);
    out[1] = ToByte(p.g);
    out[2] = ToByte(p.b);
    // Without alpha the channel is simply dropped: colours are written as stored, not composited
    // on a background.
    if (alpha) out[3] = ToByte(p.a);
  }
  std::vector<png_bytep> rows(static_cast<size_t>(height_));
  // The rows point into `bytes`, which must stay alive and unresized until png_write_png returns.
  for (int y = 0; y < height_; ++y) rows[y] = &bytes[static_cast<size_t>(y) * width_ * channels];
  png_init_io(png, file.get());
  png_set_IHDR(png, info, width_, height_, 8, alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 9);
  png_set_rows(png, info, rows.data());
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

bool Canvas::WriteJpeg(const std::filesystem::path& path, int quality, bool grey,
                       std::string* error) const {
  File file(std::fopen(path.string().c_str(), "wb"));
  if (!file) {
    *error = "cannot write " + path.string();
    return false;
  }
  jpeg_compress_struct info{};
  jpeg_error_mgr err{};
  info.err = jpeg_std_error(&err);  // errors here are programming errors: libjpeg exits
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, file.get());
  info.image_width = static_cast<JDIMENSION>(width_);
  info.image_height = static_cast<JDIMENSION>(height_);
  info.input_components = grey ? 1 : 3;
  info.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  // Needs in_color_space set first, since the defaults depend on it, and would overwrite a quality
  // set earlier.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  const int channels = grey ? 1 : 3;
  std::vector<uint8_t> row(static_cast<size_t>(width_) * channels);
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      const Colour& p = at(x, y);
      if (grey) {
        row[x] = ToByte(p.r);
      } else {
        row[x * 3] = ToByte(p.r);
        row[x * 3 + 1] = ToByte(p.g);
        row[x * 3 + 2] = ToByte(p.b);
      }
    }
    JSAMPROW r = row.data();
    // One row buffer serves every line; libjpeg expects exactly image_height lines before
    // jpeg_finish_compress.
    jpeg_write_scanlines(&info, &r, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

}  // namespace artgen
