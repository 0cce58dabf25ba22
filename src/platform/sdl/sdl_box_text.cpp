/*
 * Draws anti-aliased UTF-8 text and blended rectangles into a 32-bit canvas. Text passes through
 * NextCodePoint to GlyphOf, which renders a character once at four times the cell height, reduces
 * it to coverage values and caches it. Measure, Draw and Wrap share these cached glyphs, so the
 * width a line was broken at is the width it is drawn with. Pixels reach the canvas through Blend,
 * which applies the bounds and the clip columns.
 */
#include "platform/sdl/sdl_box_text.h"

#include <algorithm>

namespace talven::sdl {

namespace {

// Glyphs are rendered at this many times the cell height and reduced, one coverage value per
// pixel from the ink of a square of samples.
constexpr int32_t kSamples = 4;

// Rounds toward minus infinity, where C++ division rounds toward zero: -1 / 4 gives -1 here and
// not 0, so ink left of the pen or above the cell falls in the right pixel. Needs b > 0.
int32_t FloorDiv(int32_t a, int32_t b) {
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// ASCII and the half-width katakana block.
bool HalfWidth(char32_t code) {
  return code < 0x80 || (code >= 0xFF61 && code <= 0xFF9F);
}

}  // namespace

// Needs *pos < utf8.size(). It moves *pos by at least one byte whatever the input, which is what
// lets the callers' loops end.
char32_t NextCodePoint(std::string_view utf8, size_t* pos) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(utf8[i]); };
  const uint8_t lead = byte(*pos);
  int extra = 0;
  char32_t code = 0;
  if (lead < 0x80) {
    ++*pos;
    return lead;
  }
  if ((lead & 0xE0) == 0xC0) {
    extra = 1;
    code = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2;
    code = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3;
    code = lead & 0x07;
  } else {
    ++*pos;
    return 0xFFFD;
  }
  // A sequence cut off by the end of the text consumes all that is left and gives a single U+FFFD.
  if (*pos + static_cast<size_t>(extra) >= utf8.size()) {
    *pos = utf8.size();
    return 0xFFFD;
  }
  for (int i = 1; i <= extra; ++i) {
    const uint8_t b = byte(*pos + static_cast<size_t>(i));
    // The offending byte is not consumed, as it may start a character: E3 41 reads as U+FFFD and
    // then 'A'.
    if ((b & 0xC0) != 0x80) {
      *pos += static_cast<size_t>(i);
      return 0xFFFD;
    }
    code = (code << 6) | (b & 0x3F);
  }
  *pos += static_cast<size_t>(extra) + 1;
  return code;
}

void BoxCanvas::Blend(int32_t x, int32_t y, uint32_t colour, uint32_t coverage) {
  if (x < 0 || y < 0 || x >= width_px || y >= height_px || coverage == 0) return;
  if (x < clip_x1 || x >= clip_x2) return;
  // Adding 127 before dividing by 255 rounds to nearest. Coverage scales the colour's own alpha,
  // so both 0 and 255 stay exact.
  const uint32_t alpha = ((colour >> 24) * coverage + 127) / 255;
  uint32_t& p =
      pixels[static_cast<size_t>(y) * static_cast<size_t>(width_px) + static_cast<size_t>(x)];
  // The result is opaque whatever the alpha was; only B, G and R are mixed.
  uint32_t out = 0xFF000000u;
  for (int shift = 0; shift <= 16; shift += 8) {
    const uint32_t d = (p >> shift) & 0xFF;
    const uint32_t s = (colour >> shift) & 0xFF;
    out |= ((s * alpha + d * (255 - alpha) + 127) / 255) << shift;
  }
  p = out;
}

void BoxCanvas::Fill(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) {
  // The rectangle is cut to the canvas before the loops, so a large one costs no more than the
  // visible part. An empty or negative size runs no iteration.
  const int32_t x1 = std::max(x, 0), y1 = std::max(y, 0);
  const int32_t x2 = std::min(x + w, width_px), y2 = std::min(y + h, height_px);
  for (int32_t row = y1; row < y2; ++row) {
    for (int32_t col = x1; col < x2; ++col) Blend(col, row, colour, 255);
  }
}

void BoxCanvas::Frame(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour,
                      int32_t thickness) {
  Fill(x, y, w, thickness, colour);
  Fill(x, y + h - thickness, w, thickness, colour);
  // The sides leave out the corners already covered by the top and bottom bars; a translucent
  // colour would otherwise be blended there twice.
  Fill(x, y + thickness, thickness, h - 2 * thickness, colour);
  Fill(x + w - thickness, y + thickness, thickness, h - 2 * thickness, colour);
}

BoxText::BoxText(FontSource* font_source, int32_t cell_height_px)
    : font_source_(font_source), cell_height_px_(std::max(cell_height_px, 8)) {}

FontFace* BoxText::FaceFor(char32_t code) {
  if (font_source_ == nullptr) return nullptr;
  // A face already open serves every character it has, so a text keeps one look.
  for (auto& [index, face] : faces_) {
    if (face != nullptr && face->HasGlyph(code)) return face.get();
  }
  const auto& faces = font_source_->faces();
  for (int32_t i = 0; i < static_cast<int32_t>(faces.size()); ++i) {
    if (faces_.count(i) != 0 || !font_source_->Covers(i, code)) continue;
    std::unique_ptr<FontFace> face = font_source_->Open(i);
    FontFace* opened = face.get();
    // A face that failed to open is stored as null, so it is not opened again for later
    // characters.
    faces_[i] = std::move(face);
    if (opened != nullptr && opened->HasGlyph(code)) return opened;
  }
  return nullptr;
}

// The returned reference survives later insertions because std::map does not move its elements.
// Characters that cannot be rendered are cached too, as empty glyphs.
const BoxText::Glyph& BoxText::GlyphOf(char32_t code) {
  if (auto it = glyphs_.find(code); it != glyphs_.end()) return it->second;
  Glyph& glyph = glyphs_[code];
  const int32_t h = cell_height_px_;
  // Set before the font lookup, so a character without a usable glyph draws nothing but still
  // moves the pen by half a cell or a whole one.
  glyph.advance_px = HalfWidth(code) ? h / 2 : h;
  if (code == U' ') {
    glyph.advance_px = h * 3 / 10;
    return glyph;
  }
  FontFace* face = FaceFor(code);
  MonoGlyph mono;
  const int32_t ascent = face != nullptr ? face->SetCellHeight(h * kSamples) : -1;
  if (ascent < 0 || !face->Render(code, false, &mono) || mono.width_px <= 0 ||
      mono.height_px <= 0) {
    return glyph;
  }
  // The glyph's ink in sample space, relative to the pen at the cell's top.
  const int32_t sx = mono.left_px;
  const int32_t sy = ascent - mono.top_px;
  glyph.left_px = FloorDiv(sx, kSamples);
  glyph.top_px = FloorDiv(sy, kSamples);
  // The right edge is rounded up and the left edge down. With sx = -3 and 10 samples of ink, left
  // is -1, the right edge is 2 and the width is 3 pixels.
  glyph.width_px = FloorDiv(sx + mono.width_px + kSamples - 1, kSamples) - glyph.left_px;
  glyph.height_px = FloorDiv(sy + mono.height_px + kSamples - 1, kSamples) - glyph.top_px;
  std::vector<uint16_t> ink(static_cast<size_t>(glyph.width_px * glyph.height_px), 0);
  for (int32_t gy = 0; gy < mono.height_px; ++gy) {
    const uint8_t* row = mono.bits.data() + static_cast<size_t>(gy * mono.pitch_bytes);
    for (int32_t gx = 0; gx < mono.width_px; ++gx) {
      // Bits are packed eight to a byte, leftmost pixel in the highest bit.
      if ((row[gx >> 3] & (0x80 >> (gx & 7))) == 0) continue;
      const int32_t cx = FloorDiv(sx + gx, kSamples) - glyph.left_px;
      const int32_t cy = FloorDiv(sy + gy, kSamples) - glyph.top_px;
      ++ink[static_cast<size_t>(cy * glyph.width_px + cx)];
    }
  }
  glyph.coverage.resize(ink.size());
  for (size_t i = 0; i < ink.size(); ++i) {
    // A pixel counts up to 16 samples: 16 give 255 and 8 give 127.
    glyph.coverage[i] = static_cast<uint8_t>(ink[i] * 255 / (kSamples * kSamples));
  }
  if (HalfWidth(code)) {
    // Latin text is set proportionally: the ink and a little space after it.
    glyph.advance_px = std::max(glyph.left_px + glyph.width_px + h / 10, h / 4);
  } else {
    // Full-width characters keep the square cell unless their ink reaches past it.
    glyph.advance_px = std::max(glyph.advance_px, glyph.left_px + glyph.width_px);
  }
  return glyph;
}

int32_t BoxText::Measure(std::string_view utf8) {
  int32_t width = 0;
  for (size_t pos = 0; pos < utf8.size();) width += GlyphOf(NextCodePoint(utf8, &pos)).advance_px;
  return width;
}

int32_t BoxText::Draw(BoxCanvas* canvas, int32_t x, int32_t y, std::string_view utf8,
                      uint32_t colour) {
  for (size_t pos = 0; pos < utf8.size();) {
    const Glyph& g = GlyphOf(NextCodePoint(utf8, &pos));
    for (int32_t row = 0; row < g.height_px; ++row) {
      for (int32_t col = 0; col < g.width_px; ++col) {
        canvas->Blend(x + g.left_px + col, y + g.top_px + row, colour,
                      g.coverage[static_cast<size_t>(row * g.width_px + col)]);
      }
    }
    x += g.advance_px;
  }
  return x;
}

std::vector<std::string> BoxText::Wrap(std::string_view utf8, int32_t width_px) {
  std::vector<std::string> lines;
  std::string line;
  int32_t line_width = 0;
  // Both resets below matter: an index kept from an earlier line would cut the new one in the
  // wrong place.
  size_t last_space = std::string::npos;  // in `line`, where a break may go
  for (size_t pos = 0; pos < utf8.size();) {
    const size_t start = pos;
    const char32_t code = NextCodePoint(utf8, &pos);
    if (code == U'\r') continue;
    if (code == U'\n') {
      lines.push_back(std::move(line));
      line.clear();
      line_width = 0;
      last_space = std::string::npos;
      continue;
    }
    const int32_t advance = GlyphOf(code).advance_px;
    // An empty line accepts a character wider than width_px, so a very narrow box still gets one
    // character per line.
    if (line_width + advance > width_px && !line.empty()) {
      if (last_space != std::string::npos && code != U' ') {
        // With "ab cd" in the line and 'e' overflowing, "ab" is emitted, the space is dropped and
        // "cd" starts the next line, which becomes "cde".
        std::string rest = line.substr(last_space + 1);
        line.resize(last_space);
        lines.push_back(std::move(line));
        line = std::move(rest);
      } else {
        lines.push_back(std::move(line));
        line.clear();
      }
      line_width = Measure(line);
      last_space = std::string::npos;
      // A space that overflows is swallowed by the break and does not indent the next line.
      if (code == U' ' && line.empty()) continue;
    }
    if (code == U' ') last_space = line.size();
    line.append(utf8.substr(start, pos - start));
    line_width += advance;
  }
  // Pushed even when empty, so an empty text gives one line and a trailing "\n" adds a blank one.
  lines.push_back(std::move(line));
  return lines;
}

}  // namespace talven::sdl
