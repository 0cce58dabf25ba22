// The font source on fontconfig (which families are installed, which characters they cover) and
// FreeType (scaling and 1-bit rendering). The only file that includes either library.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>

#include "platform/font_source.h"

namespace talven {
namespace {

// Copies the string out, because the pattern keeps ownership of `value`. A missing value comes
// back empty, which is how the name loop in Enumerate finds the end of a family's names.
std::string FcText(FcPattern* pattern, const char* object, int n) {
  FcChar8* value = nullptr;
  if (FcPatternGetString(pattern, object, n, &value) != FcResultMatch || value == nullptr) {
    return {};
  }
  return reinterpret_cast<const char*>(value);
}

// Reads the first value only. `fallback` stands in when the pattern has no such property or holds
// one that cannot be read as an integer.
int FcInt(FcPattern* pattern, const char* object, int fallback) {
  int value = 0;
  return FcPatternGetInteger(pattern, object, 0, &value) == FcResultMatch ? value : fallback;
}

// One family as fontconfig lists it, with the face chosen to stand for it.
struct FamilyEntry {
  FontFaceInfo info;
  FcCharSet* charset = nullptr;  // owned (a copy)
  // Starts far above the distances that ordinary weights and slants give, so the first usable face
  // of a family is taken and later ones must beat it.
  int weight_distance = 1 << 30;
};

// Owns one FT_Face and turns its outlines into 1-bit glyphs. SetCellHeight must succeed before
// Render, since it sets the scale that glyphs are loaded at. Render works in the face's single
// glyph slot, so each call overwrites the last glyph there and the result is copied out.
class FreeTypeFace : public FontFace {
 public:
  FreeTypeFace(FT_Library library, FT_Face face) : library_(library), face_(face) {
    const bool has_weight = (face_->style_flags & FT_STYLE_FLAG_BOLD) != 0;
    face_is_bold_ = has_weight;
    // The Windows ascent and descent from the OS/2 table define the cell when their sum is
    // positive; otherwise the face's general metrics do. FreeType gives the descender as negative
    // below the baseline, hence the sign change: -500 becomes a descent of 500.
    if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face_, FT_SFNT_OS2));
        os2 != nullptr && os2->usWinAscent + os2->usWinDescent > 0) {
      ascent_units_ = os2->usWinAscent;
      descent_units_ = os2->usWinDescent;
    } else {
      ascent_units_ = face_->ascender;
      descent_units_ = -face_->descender;
    }
  }
  ~FreeTypeFace() override {
    FT_Done_Face(face_);
    (void)library_;
  }

  bool HasGlyph(char32_t code) const override { return FT_Get_Char_Index(face_, code) != 0; }

  // Scales the face so that ascent plus descent fills the cell, and returns the rounded ascent,
  // the baseline's distance from the cell top, or -1 on failure. With ascent 1900, descent 500,
  // 2048 units per em and a 24-pixel cell, the em is 1311 in 26.6 units (about 20.5 pixels) and
  // the result is 19.
  int32_t SetCellHeight(int32_t cell_height_px) override {
    const int64_t span = int64_t{ascent_units_} + descent_units_;
    if (cell_height_px <= 0 || span <= 0 || !FT_IS_SCALABLE(face_)) return -1;
    // The em size in 26.6 pixels that makes ascent + descent span the cell.
    const int64_t em_26_6 = (int64_t{cell_height_px} * 64 * face_->units_per_EM + span / 2) / span;
    // A width of 0 means "same as the height", and at 72 dpi one point is one pixel, so the
    // computed size is used as pixels.
    if (FT_Set_Char_Size(face_, 0, static_cast<FT_F26Dot6>(std::max<int64_t>(em_26_6, 1)), 72,
                         72) != 0) {
      return -1;
    }
    return static_cast<int32_t>((int64_t{ascent_units_} * cell_height_px + span / 2) / span);
  }

  // A character the face lacks has index 0, so the font's missing-glyph shape is drawn and the
  // call still succeeds. Callers that need to tell the difference ask HasGlyph first.
  bool Render(char32_t code, bool bold, MonoGlyph* glyph) override {
    const FT_UInt index = FT_Get_Char_Index(face_, code);
    // Embedded bitmaps are refused so that the glyph arrives as an outline, which the emboldening
    // below needs. The mono target picks hinting meant for 1-bit output.
    if (FT_Load_Glyph(face_, index, FT_LOAD_TARGET_MONO | FT_LOAD_NO_BITMAP) != 0) return false;
    FT_GlyphSlot slot = face_->glyph;
    // Bold is synthesised only for a face that is not bold already; otherwise the strokes would be
    // thickened twice.
    if (bold && !face_is_bold_ && slot->format == FT_GLYPH_FORMAT_OUTLINE) {
      FT_GlyphSlot_Embolden(slot);
    }
    if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0) {
      return false;
    }
    const FT_Bitmap& bitmap = slot->bitmap;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_MONO) return false;
    glyph->width_px = static_cast<int32_t>(bitmap.width);
    glyph->height_px = static_cast<int32_t>(bitmap.rows);
    // Rows are packed to whole bytes without FreeType's padding, so a 13-pixel row takes 2 bytes
    // whatever the source pitch is.
    glyph->pitch_bytes = static_cast<int32_t>((bitmap.width + 7) / 8);
    glyph->left_px = slot->bitmap_left;
    glyph->top_px = slot->bitmap_top;
    glyph->bits.assign(static_cast<size_t>(glyph->pitch_bytes) * bitmap.rows, 0);
    for (unsigned row = 0; row < bitmap.rows; ++row) {
      // A negative pitch means the rows are stored bottom first. With 10 rows, row 0 is then read
      // from stored row 9, so the output runs top to bottom either way.
      const unsigned char* src =
          bitmap.pitch >= 0
              ? bitmap.buffer + static_cast<ptrdiff_t>(row) * bitmap.pitch
              : bitmap.buffer + static_cast<ptrdiff_t>(bitmap.rows - 1 - row) * -bitmap.pitch;
      uint8_t* dst = glyph->bits.data() + static_cast<size_t>(row) * glyph->pitch_bytes;
      std::memcpy(dst, src, static_cast<size_t>(glyph->pitch_bytes));
      // Clears the unused low bits of the last byte, as pixels run from the high bit down. For
      // width 13, `spare` is 5 and the mask 0xF8 keeps the top five bits.
      if (const unsigned spare = bitmap.width & 7; spare != 0) {
        dst[glyph->pitch_bytes - 1] &= static_cast<uint8_t>(0xFF << (8 - spare));
      }
    }
    return true;
  }

 private:
  FT_Library library_;  // not owned
  FT_Face face_;
  bool face_is_bold_ = false;
  int32_t ascent_units_ = 0;
  int32_t descent_units_ = 0;
};

class FreeTypeFontSource : public FontSource {
 public:
  FreeTypeFontSource() = default;
  // Faces handed out by Open must be gone before this runs: FT_Done_FreeType also destroys the
  // faces that still belong to the library.
  ~FreeTypeFontSource() override {
    for (FcCharSet* set : charsets_) FcCharSetDestroy(set);
    if (library_ != nullptr) FT_Done_FreeType(library_);
  }

  const std::vector<FontFaceInfo>& faces() const override {
    Prepare();
    return faces_;
  }

  // Answers from the character set fontconfig recorded, without opening the font file. An index
  // out of range, or a face without a recorded set, covers nothing.
  bool Covers(int32_t face, char32_t code) const override {
    Prepare();
    if (face < 0 || static_cast<size_t>(face) >= charsets_.size()) return false;
    return charsets_[static_cast<size_t>(face)] != nullptr &&
           FcCharSetHasChar(charsets_[static_cast<size_t>(face)], code) != FcFalse;
  }

  // `face` is a position in faces(). Each successful call opens the file anew, so the returned
  // objects have separate sizes and glyph slots.
  std::unique_ptr<FontFace> Open(int32_t face) override {
    Prepare();
    if (library_ == nullptr || face < 0 || static_cast<size_t>(face) >= faces_.size()) {
      return nullptr;
    }
    const FontFaceInfo& info = faces_[static_cast<size_t>(face)];
    FT_Face ft_face = nullptr;
    if (FT_New_Face(library_, info.file.c_str(), info.index, &ft_face) != 0) return nullptr;
    // HasGlyph and Render pass Unicode code points, so the lookup has to go through the Unicode
    // character map.
    FT_Select_Charmap(ft_face, FT_ENCODING_UNICODE);
    return std::make_unique<FreeTypeFace>(library_, ft_face);
  }

 private:
  // The font library and the host's font list are set up on first use: reading the font
  // configuration takes longer than the rest of start-up, and a game may never draw text.
  void Prepare() const {
    if (prepared_) return;
    // Set before the work, so a failed setup is not tried again. Without FreeType the list is
    // still filled, but Open returns null.
    prepared_ = true;
    if (FT_Init_FreeType(&library_) != 0) library_ = nullptr;
    Enumerate();
  }

  void Enumerate() const {
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (config == nullptr) return;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcObjectSet* objects =
        FcObjectSetBuild(FC_FAMILY, FC_FAMILYLANG, FC_FILE, FC_INDEX, FC_SPACING, FC_LANG,
                         FC_CHARSET, FC_WEIGHT, FC_SLANT, FC_FONTFORMAT, nullptr);
    // The listed patterns carry only the properties named in `objects`; a property read below must
    // be added there too.
    FcFontSet* set = FcFontList(config, pattern, objects);
    std::map<std::string, FamilyEntry> families;
    for (int i = 0; set != nullptr && i < set->nfont; ++i) {
      FcPattern* font = set->fonts[i];
      const std::string family = FcText(font, FC_FAMILY, 0);
      const std::string file = FcText(font, FC_FILE, 0);
      if (family.empty() || file.empty()) continue;
      // The regular upright face stands for the family.
      const int distance = std::abs(FcInt(font, FC_WEIGHT, FC_WEIGHT_REGULAR) - FC_WEIGHT_REGULAR) +
                           (FcInt(font, FC_SLANT, FC_SLANT_ROMAN) != FC_SLANT_ROMAN ? 1000 : 0);
      // Slant costs 1000, far more than ordinary weight differences. An upright bold face (200
      // against 80, distance 120) therefore beats a regular italic one (distance 1000).
      FamilyEntry& entry = families[family];
      // On equal distance the smaller file path wins, so the choice between files does not depend
      // on the order fontconfig lists them in.
      if (distance > entry.weight_distance ||
          (distance == entry.weight_distance && file >= entry.info.file)) {
        continue;
      }
      entry.weight_distance = distance;
      FontFaceInfo& info = entry.info;
      // An earlier face of the family may have filled this entry; its names must not mix with the
      // new ones.
      info = FontFaceInfo{};
      info.file = file;
      info.index = FcInt(font, FC_INDEX, 0);
      info.fixed_pitch = FcInt(font, FC_SPACING, FC_PROPORTIONAL) != FC_PROPORTIONAL;
      FcLangSet* langs = nullptr;
      info.japanese =
          FcPatternGetLangSet(font, FC_LANG, 0, &langs) == FcResultMatch &&
          FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>("ja")) == FcLangEqual;
      for (int n = 0;; ++n) {
        std::string name = FcText(font, FC_FAMILY, n);
        if (name.empty()) break;
        // The first name tagged Japanese becomes the display name, while all names are collected
        // in `names`.
        if (FcText(font, FC_FAMILYLANG, n) == "ja" && info.name.empty()) info.name = name;
        info.names.push_back(std::move(name));
      }
      if (info.name.empty()) info.name = family;
      FcCharSet* charset = nullptr;
      // The entry owns its set, so a replaced one is released first. The new one is copied because
      // `charset` belongs to the font pattern, which is destroyed below.
      if (entry.charset != nullptr) FcCharSetDestroy(entry.charset);
      entry.charset = FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) == FcResultMatch
                          ? FcCharSetCopy(charset)
                          : nullptr;
    }
    std::vector<FamilyEntry*> ordered;
    for (auto& [family, entry] : families) ordered.push_back(&entry);
    // The map yields families in byte order of their names. A stable sort moves the Japanese ones
    // to the front and keeps that order within both groups.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const FamilyEntry* a, const FamilyEntry* b) {
                       return a->info.japanese && !b->info.japanese;
                     });
    for (FamilyEntry* entry : ordered) {
      // Both lists grow together, so one index serves for the face and its character set.
      // Ownership of the set passes to `charsets_` here.
      faces_.push_back(std::move(entry->info));
      charsets_.push_back(entry->charset);
    }
    if (set != nullptr) FcFontSetDestroy(set);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    FcConfigDestroy(config);
  }

  mutable bool prepared_ = false;
  mutable FT_Library library_ = nullptr;
  mutable std::vector<FontFaceInfo> faces_;
  mutable std::vector<FcCharSet*> charsets_;  // owned, parallel to faces_
};

}  // namespace

std::unique_ptr<FontSource> CreateFontSource() {
  return std::make_unique<FreeTypeFontSource>();
}

}  // namespace talven
