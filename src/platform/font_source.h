// The font source: the installed font faces of the host and a renderer that turns one character
// of a face into a 1-bit glyph image at a given cell height. The glyph rasteriser of the graphics
// text library builds its face list, its fallback and its coverage arithmetic on this and nothing
// else; only the backend in platform/fonts/ knows which font library stands behind it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace talven {

// One installed font family.
struct FontFaceInfo {
  std::string name;                // UTF-8; the family's name as shown to a Japanese reader
  std::vector<std::string> names;  // UTF-8; every name the family answers to (all languages)
  std::string file;                // the font file of the family's regular face
  int32_t index = 0;               // face index inside `file` (collections)
  bool japanese = false;           // the family covers Japanese text
  bool fixed_pitch = false;        // single- or dual-width (monospaced) family
};

// A 1-bit glyph image: rows top to bottom, most significant bit the leftmost pixel, 1 = ink.
// `left` and `top` place it relative to the pen on the baseline (top counts upwards).
struct MonoGlyph {
  int32_t width_px = 0;
  int32_t height_px = 0;
  int32_t pitch_bytes = 0;
  int32_t left_px = 0;
  int32_t top_px = 0;
  std::vector<uint8_t> bits;  // height_px * pitch_bytes bytes
};

// A face opened for rendering.
class FontFace {
 public:
  virtual ~FontFace() = default;
  // Whether the face has a glyph for the code point.
  virtual bool HasGlyph(char32_t code) const = 0;
  // Sets the cell height: the face is scaled so that its ascent and descent together span
  // `cell_height_px` pixels. Returns the ascent (the baseline's distance from the cell's top) in
  // pixels, or -1 when the face cannot be scaled to that size.
  virtual int32_t SetCellHeight(int32_t cell_height_px) = 0;
  // Renders the code point at the current cell height, with synthetic emboldening when `bold`
  // and the face has no weight of its own. False when the glyph cannot be rendered.
  virtual bool Render(char32_t code, bool bold, MonoGlyph* glyph) = 0;
};

class FontSource {
 public:
  virtual ~FontSource() = default;
  // The installed families: Japanese families first, then the others, each group in a fixed
  // order (by name), so every machine with the same fonts lists them the same way.
  virtual const std::vector<FontFaceInfo>& faces() const = 0;
  // Whether face `face` (an index into faces()) covers the code point, without opening it.
  virtual bool Covers(int32_t face, char32_t code) const = 0;
  // Opens face `face` for rendering; nullptr when it cannot be opened.
  virtual std::unique_ptr<FontFace> Open(int32_t face) = 0;
};

// The host's font source (fontconfig and FreeType). Never nullptr; with no fonts installed, or
// no font library, the list is empty.
std::unique_ptr<FontSource> CreateFontSource();

}  // namespace talven
