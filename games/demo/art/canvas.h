// A small floating-point canvas for the demo's pictures: shapes are drawn with 4 x 4 supersampled
// coverage, so every edge is anti-aliased; colours are straight (not premultiplied) R, G, B, A in
// 0..1. The canvas writes itself as PNG (with or without alpha) or JPEG (colour or grey).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace artgen {

struct Colour {
  float r = 0, g = 0, b = 0, a = 1;
};

// "#rrggbb" style constants: Rgb(0x203050).
constexpr Colour Rgb(uint32_t rgb, float alpha = 1.0f) {
  return {static_cast<float>((rgb >> 16) & 0xFF) / 255.0f,
          static_cast<float>((rgb >> 8) & 0xFF) / 255.0f, static_cast<float>(rgb & 0xFF) / 255.0f,
          alpha};
}
Colour Mix(const Colour& a, const Colour& b, float t);

struct Point {
  float x = 0, y = 0;
};

class Canvas {
 public:
  Canvas(int width, int height, Colour fill = {0, 0, 0, 0});

  int width() const { return width_; }
  int height() const { return height_; }
  Colour& at(int x, int y) { return pixels_[static_cast<size_t>(y) * width_ + x]; }
  const Colour& at(int x, int y) const { return pixels_[static_cast<size_t>(y) * width_ + x]; }

  // Source-over blend of `c` with extra coverage `cover` (0..1) at one pixel.
  void Blend(int x, int y, const Colour& c, float cover);
  // Adds the colour (times its alpha and `cover`) to the pixel, for light.
  void AddLight(int x, int y, const Colour& c, float cover);

  // Every pixel gets colour(x, y) blended over it (x, y at the pixel centre).
  void Shade(const std::function<Colour(float x, float y)>& colour);
  // Fills the region where inside(x, y) holds, within the box, with 4 x 4 coverage.
  void FillRegion(float x0, float y0, float x1, float y1,
                  const std::function<bool(float x, float y)>& inside, const Colour& c);
  void FillEllipse(float cx, float cy, float rx, float ry, const Colour& c);
  void FillRect(float x0, float y0, float x1, float y1, const Colour& c);
  void FillRoundRect(float x0, float y0, float x1, float y1, float radius, const Colour& c);
  void FillPolygon(const std::vector<Point>& points, const Colour& c);
  // A line of the given thickness with round ends.
  void Stroke(Point a, Point b, float thickness, const Colour& c);
  // A soft radial light: colour * (1 - d / radius)^falloff, added (or blended when !add).
  void Glow(float cx, float cy, float radius, const Colour& c, float falloff, bool add);

  bool WritePng(const std::filesystem::path& path, bool alpha, std::string* error) const;
  // grey: one component from the red channel.
  bool WriteJpeg(const std::filesystem::path& path, int quality, bool grey,
                 std::string* error) const;

 private:
  int width_;
  int height_;
  std::vector<Colour> pixels_;
};

// A repeatable random sequence (the pictures are the same on every build).
class Random {
 public:
  explicit Random(uint32_t seed) : state_(seed) {}
  float Next() {  // 0..1
    state_ = state_ * 1664525u + 1013904223u;
    return static_cast<float>(state_ >> 8) / 16777216.0f;
  }
  float Range(float lo, float hi) { return lo + (hi - lo) * Next(); }

 private:
  uint32_t state_;
};

}  // namespace artgen
