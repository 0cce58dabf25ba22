// Fonts as scripts see them: the face list, the eight font slots and the current slot, and the
// glyph operations that draw one character or a run of them onto a surface.
//
// Faces come from the platform's font source. A face is found by name by comparing the script's
// Shift-JIS name, converted to UTF-8 here, with every name the family answers to. A character the
// chosen face lacks is drawn by the first face in the list that has it (Japanese faces come
// first); measuring still follows the chosen face's pitch.
//
// Rendering: the character is drawn into a square 1-bit bitmap at a cell height of 4 x size X
// (anti-aliased) or size X (1-bit), reduced to one coverage value per cell pixel
// (glyph_cell.h) and measured. The result is kept in a cache keyed by face, character, size,
// weight and anti-aliasing, so a glyph is rendered once however often it is drawn.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/report.h"
#include "graphics/text/glyph_cell.h"
#include "platform/font_source.h"

namespace talven {

constexpr int kErrGlyphBitmap = 100010;
constexpr int kErrFontCreate = 102040;
constexpr int kErrFaceBelowOne = 101010;
constexpr int kErrFaceAboveCount = 101240;

constexpr int kFontSlots = 8;

// One row of the face list.
struct FaceRow {
  std::string name;         // Shift-JIS, as queries return it
  uint8_t script_flag = 1;  // 0 for a Japanese face
  uint8_t pitch_class = 1;  // 1 proportional, 0 fixed pitch, 255 other
};

struct FontSlot {
  int32_t face = 0;  // row of the face list
  int32_t size_x = 20;
  int32_t size_y = 20;
  int32_t bold = 0;
  uint8_t anti_alias = 1;
  uint8_t blend = 0;
  uint32_t colour1 = 0xFFFFFF;
  int64_t colour2 = 0xFFFFFF;  // -1: same as colour 1
};

// A rendered, measured character cell.
struct GlyphCell {
  int32_t width_px = 0;  // measured width: the advance
  int32_t height_px = 0;
  int32_t size_x = 0;  // the cell's size
  int32_t size_y = 0;
  std::vector<uint8_t> coverage;  // size_x * size_y values; empty when nothing is drawn
};

struct GlyphDraw {
  int32_t advance_px = 0;
  bool drawn = false;  // at least one placement touched the surface
};

class FontSystem {
 public:
  // `source` and `reporter` are not owned and must outlive this object; `reporter` may be null.
  FontSystem(FontSource& source, Reporter* reporter);
  ~FontSystem();

  // --- Faces ---
  const std::vector<FaceRow>& faces() const {
    EnsureFaces();
    return faces_;
  }
  int32_t face_count() const { return static_cast<int32_t>(faces().size()); }
  // Row of the first face answering to the Shift-JIS name exactly; -1 when none does.
  int32_t FindFace(std::string_view name) const;

  // --- Slots ---
  // The eight slots; each starts on the default face (the first of the usual Japanese faces the
  // host has, else row 0).
  std::array<FontSlot, kFontSlots>& slots() {
    EnsureFaces();
    return slots_;
  }
  int32_t current_slot = 0;
  FontSlot& current() { return slots()[static_cast<size_t>(current_slot)]; }

  // --- Glyphs ---
  // Renders and measures the first character of `text` in face row `face` (the cached cell, or
  // nullptr after a report when the font could not be made). Never nullptr for an empty cell.
  const GlyphCell* Rasterize(int32_t face, std::string_view text, int32_t size_x, int32_t size_y,
                             bool bold, bool anti_alias);
  // Rasterises the first character of `text` with the current slot's face and composes it at
  // (x, y), nine times around it when `dilation` > 0. Returns the advance.
  GlyphDraw DrawGlyph(const MutablePixelView& surface, std::string_view text, uint32_t colour1,
                      int64_t colour2, int32_t size_x, int32_t size_y, bool bold, bool anti_alias,
                      int32_t dilation, int32_t x, int32_t y, bool blend);
  // Draws every character of `text` with the current slot's settings from (x, y) on, without
  // line breaks; returns the pen's x after the last character.
  int32_t DrawTextRun(const MutablePixelView& surface, std::string_view text, int32_t x, int32_t y,
                      int32_t dilation, bool* drawn = nullptr);

  // The code point a Shift-JIS character (one byte, or lead * 256 + trail) stands for.
  char32_t CodePoint(uint16_t code);
  // The face row that draws `code` when face `face` is chosen (the face itself, or its fallback).
  int32_t RenderFace(int32_t face, char32_t code);

  size_t cached_cells() const { return cells_.size(); }
  void ClearCache() { cells_.clear(), cached_bytes_ = 0; }

 private:
  struct OpenFace {
    std::unique_ptr<FontFace> face;
    bool tried = false;
    int32_t cell_height = -1;
    int32_t ascent = -1;
  };
  // The face list is read from the source the first time faces or slots are needed: asking the
  // host for its fonts is slow, and a game that draws no text never pays for it.
  void EnsureFaces() const {
    if (!faces_ready_) LoadFaces();
  }
  void LoadFaces() const;
  bool RenderBitmap(int32_t face, char32_t code, int32_t cell_height, bool bold);
  void Measure(const FaceRow& row, uint16_t code, bool two_byte, int32_t size_x, int32_t size_y,
               bool anti_alias, GlyphCell* cell) const;

  FontSource& source_;
  Reporter* reporter_;
  mutable bool faces_ready_ = false;
  mutable std::vector<FaceRow> faces_;
  mutable std::vector<OpenFace> open_;
  mutable std::array<FontSlot, kFontSlots> slots_;
  std::vector<char32_t> code_points_;  // by Shift-JIS code; kUnknownCode until looked up; empty
                                       // until the first look-up
  std::unordered_map<char32_t, int32_t> fallback_;
  GlyphBitmap bitmap_;
  std::unordered_map<uint64_t, GlyphCell> cells_;
  size_t cached_bytes_ = 0;
};

}  // namespace talven
