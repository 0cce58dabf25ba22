// Text and shapes of the boxes the player draws itself in the game window: a 32-bit canvas the
// size of the window's client area, and anti-aliased text from the host's fonts (the platform
// font source), one glyph rendered once per box.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/font_source.h"

namespace talven::sdl {

// Colours are 0xAARRGGBB; the canvas holds B, G, R, A bytes (ARGB8888 on a little-endian
// machine), rows top to bottom.
struct BoxCanvas {
  int32_t width_px = 0;
  int32_t height_px = 0;
  std::vector<uint32_t> pixels;  // width_px * height_px
  // Columns outside [clip_x1, clip_x2) are left alone (an edit line's text scrolls inside it).
  int32_t clip_x1 = 0;
  int32_t clip_x2 = INT32_MAX;

  void Resize(int32_t width, int32_t height) {
    width_px = width;
    height_px = height;
    pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0xFF000000u);
  }
  // Fills a rectangle, blending by the colour's alpha; clipped to the canvas.
  void Fill(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour);
  // A one-pixel-wide (or `thickness`) frame inside the rectangle.
  void Frame(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour, int32_t thickness = 1);
  // Blends `colour` into one pixel with coverage 0..255.
  void Blend(int32_t x, int32_t y, uint32_t colour, uint32_t coverage);
};

// Text in one size. Without any font on the host, text measures zero wide and draws nothing.
class BoxText {
 public:
  // `font_source` is not owned and may be null; it outlives this object.
  BoxText(FontSource* font_source, int32_t cell_height_px);

  int32_t cell_height_px() const { return cell_height_px_; }
  // The width of a UTF-8 text on one line.
  int32_t Measure(std::string_view utf8);
  // Draws a UTF-8 text with its cell's top-left corner at (x, y); returns the pen's end.
  int32_t Draw(BoxCanvas* canvas, int32_t x, int32_t y, std::string_view utf8, uint32_t colour);
  // Breaks a UTF-8 text into lines no wider than `width_px` (at "\n" and where a line would
  // overflow, after a space when the line has one).
  std::vector<std::string> Wrap(std::string_view utf8, int32_t width_px);

 private:
  struct Glyph {
    int32_t left_px = 0;  // from the pen
    int32_t top_px = 0;   // from the cell's top
    int32_t width_px = 0;
    int32_t height_px = 0;
    int32_t advance_px = 0;
    std::vector<uint8_t> coverage;  // width_px * height_px, 0..255
  };
  const Glyph& GlyphOf(char32_t code);
  FontFace* FaceFor(char32_t code);

  FontSource* font_source_;  // not owned; may be null
  int32_t cell_height_px_;
  std::map<int32_t, std::unique_ptr<FontFace>> faces_;
  std::map<char32_t, Glyph> glyphs_;
};

// Decodes the UTF-8 character at `*pos` and moves past it (an invalid byte reads as U+FFFD).
char32_t NextCodePoint(std::string_view utf8, size_t* pos);

}  // namespace talven::sdl
