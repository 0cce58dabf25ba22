// A font source for tests that need exact, machine-independent glyphs: every face draws every
// character it covers as a solid box that fills the cell's width (left half for one-byte
// characters) from the top of the ascent to the baseline.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/font_source.h"

namespace talven::testing {

// Keeps the faces in two lists under the same index, one with the test's settings and one with the
// plain information that faces() returns. Open makes a FakeFace that refers back to this source
// for coverage and render counts, so the source must outlive its faces. A face needs SetCellHeight
// before Render, because its cell height starts at 0 and would give an empty glyph.
class FakeFontSource : public FontSource {
 public:
  struct Face {
    FontFaceInfo info;
    // This is looked up at each Covers call, so a test may change it after Add.
    std::set<char32_t> missing;  // code points the face lacks
  };
  std::vector<Face> fake_faces;
  // Blank characters count too, since the counter goes up before Render turns them away.
  std::map<int32_t, int> renders;  // face -> Render calls
  bool fail_open = false;

  FakeFontSource() { Add("Fake Gothic", {"Fake Gothic", "フェイクゴシック"}, true, true); }

  // The information is copied into both lists, so a later change to fake_faces' info does not
  // reach faces().
  void Add(std::string name, std::vector<std::string> names, bool japanese, bool fixed_pitch) {
    Face f;
    f.info.name = std::move(name);
    f.info.names = std::move(names);
    f.info.japanese = japanese;
    f.info.fixed_pitch = fixed_pitch;
    fake_faces.push_back(f);
    faces_.push_back(f.info);
  }

  const std::vector<FontFaceInfo>& faces() const override { return faces_; }
  bool Covers(int32_t face, char32_t code) const override {
    return face >= 0 && static_cast<size_t>(face) < fake_faces.size() &&
           fake_faces[static_cast<size_t>(face)].missing.count(code) == 0;
  }
  std::unique_ptr<FontFace> Open(int32_t face) override;

 private:
  std::vector<FontFaceInfo> faces_;
};

class FakeFace : public FontFace {
 public:
  FakeFace(FakeFontSource& source, int32_t face) : source_(source), face_(face) {}
  bool HasGlyph(char32_t code) const override { return source_.Covers(face_, code); }
  int32_t SetCellHeight(int32_t cell_height_px) override {
    cell_ = cell_height_px;
    return cell_height_px * 3 / 4;
  }
  bool Render(char32_t code, bool bold, MonoGlyph* glyph) override {
    ++source_.renders[face_];
    if (code == U' ' || code == U'\u3000') return false;
    const int32_t ascent = cell_ * 3 / 4;
    // ASCII and the half-width katakana range take half the cell. A cell of 20 gives 10, or 11 in
    // bold, while a full-width glyph stays at 20 even in bold.
    glyph->width_px = code < 0x80 || (code >= 0xFF61 && code <= 0xFF9F) ? cell_ / 2 : cell_;
    if (bold) glyph->width_px = std::min(glyph->width_px + 1, cell_);
    glyph->height_px = ascent;
    glyph->pitch_bytes = (glyph->width_px + 7) / 8;
    glyph->left_px = 0;
    glyph->top_px = ascent;
    glyph->bits.assign(static_cast<size_t>(glyph->pitch_bytes * glyph->height_px), 0);
    for (int32_t y = 0; y < glyph->height_px; ++y) {
      for (int32_t x = 0; x < glyph->width_px; ++x) {
        // The leftmost pixel is the highest bit: x = 9 sets 0x40 in the row's second byte.
        glyph->bits[static_cast<size_t>(y * glyph->pitch_bytes + x / 8)] |=
            static_cast<uint8_t>(0x80 >> (x % 8));
      }
    }
    return true;
  }

 private:
  FakeFontSource& source_;
  int32_t face_;
  int32_t cell_ = 0;
};

// Defined down here because making a FakeFace needs its complete type. A null result stands for a
// font that cannot be made.
inline std::unique_ptr<FontFace> FakeFontSource::Open(int32_t face) {
  if (fail_open) return nullptr;
  return std::make_unique<FakeFace>(*this, face);
}

}  // namespace talven::testing
