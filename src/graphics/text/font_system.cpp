/*
 * Turns Shift-JIS text into pixels on a surface, one character at a time. DrawTextRun steps
 * through a string and DrawGlyph asks Rasterize for each cell, which comes from the cache or is
 * made by decoding the character, choosing a face, rendering, measuring and reducing to coverage,
 * in that order. The bitmap is shared and holds one glyph, so measuring and reducing must finish
 * before another render starts. Face rows, opened faces and the source's list share one index.
 */
#include "graphics/text/font_system.h"

#include <algorithm>
#include <cstring>

#include "base/sjis.h"
#include "platform/text_codec.h"

namespace talven {
namespace {

constexpr char32_t kUnknownCode = 0xFFFFFFFF;
constexpr size_t kCacheByteLimit = size_t{32} << 20;

// The faces each slot takes at start-up, first match wins.
constexpr const char* kDefaultFaces[] = {"ＭＳ ゴシック", "標準ゴシック", "ＭＳ Ｐゴシック",
                                         "ＭＳ 明朝", "標準明朝"};

// Keeps the lead byte's payload bits and appends six bits per following byte. E3 81 82 has two
// followers, so the mask 0x3F >> 2 leaves 3, then (3 << 6) | 1 = 0xC1 and (0xC1 << 6) | 2 =
// 0x3042. Empty input gives 0.
char32_t DecodeFirstUtf8(std::string_view s) {
  if (s.empty()) return 0;
  const auto b0 = static_cast<uint8_t>(s[0]);
  if (b0 < 0x80) return b0;
  const int extra = b0 >= 0xF0 ? 3 : b0 >= 0xE0 ? 2 : 1;
  char32_t c = b0 & (0x3F >> extra);
  for (int k = 1; k <= extra && static_cast<size_t>(k) < s.size(); ++k) {
    c = (c << 6) | (static_cast<uint8_t>(s[static_cast<size_t>(k)]) & 0x3F);
  }
  return c;
}

// Face takes bits 48-63, code 32-47, size X 16-24, size Y 4-12 and the flags the lowest two. Each
// size has nine bits, so it must be clamped first: 512 would share a key with 0.
uint64_t CellKey(int32_t face, uint16_t code, int32_t size_x, int32_t size_y, bool bold,
                 bool anti_alias) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(face) & 0xFFFF) << 48) |
         (uint64_t{code} << 32) | (static_cast<uint64_t>(size_x & 0x1FF) << 16) |
         (static_cast<uint64_t>(size_y & 0x1FF) << 4) | (bold ? 2u : 0u) | (anti_alias ? 1u : 0u);
}

}  // namespace

FontSystem::FontSystem(FontSource& source, Reporter* reporter)
    : source_(source), reporter_(reporter) {}

void FontSystem::LoadFaces() const {
  // Set before the work because FindFace below calls EnsureFaces, which would otherwise enter this
  // function again without end.
  faces_ready_ = true;
  for (const FontFaceInfo& info : source_.faces()) {
    FaceRow row;
    Utf8ToCp932(info.name, row.name);  // a name without a Shift-JIS form keeps what converted
    row.script_flag = info.japanese ? 0 : 1;
    row.pitch_class = info.fixed_pitch ? 0 : 1;
    faces_.push_back(std::move(row));
  }
  open_.resize(faces_.size());
  int32_t default_face = 0;
  for (const char* name : kDefaultFaces) {
    std::string cp932;
    Utf8ToCp932(name, cp932);
    if (const int32_t row = FindFace(cp932); row >= 0) {
      default_face = row;
      break;
    }
  }
  for (FontSlot& slot : slots_) slot.face = default_face;
}

FontSystem::~FontSystem() = default;

int32_t FontSystem::FindFace(std::string_view name) const {
  const std::string utf8 = Cp932ToUtf8(name);
  EnsureFaces();
  const auto& infos = source_.faces();
  for (size_t i = 0; i < infos.size(); ++i) {
    for (const std::string& candidate : infos[i].names) {
      if (candidate == utf8) return static_cast<int32_t>(i);
    }
  }
  return -1;
}

char32_t FontSystem::CodePoint(uint16_t code) {
  if (code_points_.empty()) code_points_.assign(0x10000, kUnknownCode);  // on the first look-up
  char32_t& slot = code_points_[code];
  // The code is split back into bytes, lead first: 0x82A0 becomes 82 A0, while 0x41 stays one
  // byte. A conversion that yields no text is stored as 0.
  if (slot == kUnknownCode) {
    char bytes[2];
    size_t n = 0;
    if (code > 0xFF) bytes[n++] = static_cast<char>(code >> 8);
    bytes[n++] = static_cast<char>(code & 0xFF);
    const std::string utf8 = Cp932ToUtf8(std::string_view(bytes, n));
    slot = DecodeFirstUtf8(utf8);
  }
  return slot;
}

// The fallback is remembered by character alone, since the search runs from row 0 whatever face
// was asked for. A stored -1 means no face covers the character, which spares repeating the full
// scan.
int32_t FontSystem::RenderFace(int32_t face, char32_t code) {
  if (code < 0x20 || source_.Covers(face, code)) return face;
  if (auto it = fallback_.find(code); it != fallback_.end())
    return it->second < 0 ? face : it->second;
  int32_t found = -1;
  for (int32_t i = 0; i < face_count(); ++i) {
    if (source_.Covers(i, code)) {
      found = i;
      break;
    }
  }
  fallback_[code] = found;
  return found < 0 ? face : found;
}

// Draws into bitmap_, which the caller must have reset, because bits are only ORed in. False means
// the font can't be used and makes Rasterize report; a character with nothing to draw returns true
// and leaves the bitmap blank.
bool FontSystem::RenderBitmap(int32_t face, char32_t code, int32_t cell_height, bool bold) {
  if (face < 0 || face >= face_count()) return false;
  OpenFace& open = open_[static_cast<size_t>(face)];
  if (!open.tried) {
    open.tried = true;
    open.face = source_.Open(face);
  }
  if (open.face == nullptr) return false;
  // The height is set only when it differs from the last one. A failure stores -1, so the next
  // call tries again instead of reusing the failed setting.
  if (open.cell_height != cell_height) {
    open.ascent = open.face->SetCellHeight(cell_height);
    open.cell_height = open.ascent < 0 ? -1 : cell_height;
  }
  if (open.ascent < 0) return false;
  if (code < 0x20) return true;  // control bytes draw nothing
  MonoGlyph glyph;
  if (!open.face->Render(code, bold, &glyph)) return true;  // nothing to draw, like a space
  const int32_t row_bytes = bitmap_.row_bytes();
  // The ascent is the baseline's row and top_px the glyph's rise above it: ascent 70 and top_px 60
  // put the first glyph row at bitmap row 10.
  const int32_t top = open.ascent - glyph.top_px;
  // Whole source bytes go in shifted when the glyph lies inside the bitmap's width (the usual
  // case); otherwise bit by bit with clipping.
  const bool inside = glyph.left_px >= 0 && glyph.left_px + glyph.pitch_bytes * 8 <= bitmap_.side;
  const int32_t shift = glyph.left_px & 7;
  for (int32_t gy = 0; gy < glyph.height_px; ++gy) {
    const int32_t y = top + gy;
    if (y < 0 || y >= bitmap_.side) continue;
    const uint8_t* src = glyph.bits.data() + static_cast<size_t>(gy) * glyph.pitch_bytes;
    uint8_t* dst = bitmap_.bits.data() + static_cast<size_t>(y) * static_cast<size_t>(row_bytes);
    if (inside) {
      uint8_t* out = dst + (glyph.left_px >> 3);
      for (int32_t b = 0; b < glyph.pitch_bytes; ++b) {
        if (src[b] == 0) continue;
        out[b] = static_cast<uint8_t>(out[b] | (src[b] >> shift));
        // With left_px 13 the glyph starts in byte 1 with shift 5: a source byte's top three bits
        // go to out[b], its low five to out[b + 1]. The bound keeps the last byte's spill out of
        // the next row.
        if (shift != 0 && (glyph.left_px >> 3) + b + 1 < row_bytes) {
          out[b + 1] = static_cast<uint8_t>(out[b + 1] | (src[b] << (8 - shift)));
        }
      }
      continue;
    }
    for (int32_t gx = 0; gx < glyph.width_px; ++gx) {
      if (((src[gx >> 3] >> (7 - (gx & 7))) & 1) == 0) continue;
      const int32_t x = glyph.left_px + gx;
      if (x < 0 || x >= bitmap_.side) continue;
      dst[x >> 3] = static_cast<uint8_t>(dst[x >> 3] | (0x80 >> (x & 7)));
    }
  }
  return true;
}

void FontSystem::Measure(const FaceRow& row, uint16_t code, bool two_byte, int32_t size_x,
                         int32_t size_y, bool anti_alias, GlyphCell* cell) const {
  (void)code;
  if (row.pitch_class == 0) {
    cell->width_px = two_byte ? size_x : size_x / 2;
    cell->height_px = size_y;
    return;
  }
  if (row.pitch_class != 1) {
    cell->width_px = std::min(size_x, 4);
    cell->height_px = std::min(size_y, 4);
    return;
  }
  const int32_t k = anti_alias ? 4 : 1;
  int32_t right = 0;
  int32_t first_row = -1;
  const int32_t row_bytes = bitmap_.row_bytes();
  for (int32_t y = 0; y < bitmap_.side; ++y) {
    const uint8_t* bits =
        bitmap_.bits.data() + static_cast<size_t>(y) * static_cast<size_t>(row_bytes);
    // Scanning from the right, the first non-zero byte holds the row's last ink. Bit 7 is the
    // leftmost pixel, so the lowest set bit gives the column: 0x30 in byte 2 gives 2 * 8 + 7 - 4 =
    // 19.
    for (int32_t b = row_bytes - 1; b >= 0; --b) {
      if (bits[b] == 0) continue;
      if (first_row < 0) first_row = y;
      const int32_t x = b * 8 + 7 - __builtin_ctz(bits[b]);
      right = std::max(right, x);
      break;
    }
  }
  // Scales back to cell pixels and adds a margin of 4, capped at the cell size: rightmost ink 59
  // with k = 4 gives 59 / 4 + 4 = 18 in a cell of 20. A blank bitmap gives at most 4, so a
  // proportional space still advances.
  cell->width_px = std::min(size_x, right / k + 4);
  cell->height_px = std::min(size_y, (first_row < 0 ? 0 : (bitmap_.side - first_row) / k) + 4);
}

// The returned pointer survives later insertions, which don't move map elements, but not a cache
// clear, which a later call may trigger.
const GlyphCell* FontSystem::Rasterize(int32_t face, std::string_view text, int32_t size_x,
                                       int32_t size_y, bool bold, bool anti_alias) {
  if (text.empty()) text = std::string_view("\0", 1);
  const bool two_byte = IsSjisLead(static_cast<uint8_t>(text[0])) && text.size() >= 2;
  const uint16_t code = two_byte ? static_cast<uint16_t>((static_cast<uint8_t>(text[0]) << 8) |
                                                         static_cast<uint8_t>(text[1]))
                                 : static_cast<uint8_t>(text[0]);
  size_x = std::clamp(size_x, 0, kMaxGlyphSize);
  size_y = std::clamp(size_y, 0, kMaxGlyphSize);
  const uint64_t key = CellKey(face, code, size_x, size_y, bold, anti_alias);
  if (auto it = cells_.find(key); it != cells_.end()) return &it->second;

  const FaceRow* row =
      face >= 0 && face < face_count() ? &faces_[static_cast<size_t>(face)] : nullptr;
  GlyphCell cell;
  cell.size_x = size_x;
  cell.size_y = size_y;
  if (size_x > 0 && size_y > 0) {
    bitmap_.Reset(GlyphBitmapSide(size_x));
    const char32_t cp = CodePoint(code);
    // Size X alone sets the height; size Y comes in when ComputeCellCoverage picks the source
    // rows.
    const int32_t height = anti_alias ? 4 * size_x : size_x;
    if (row == nullptr || !RenderBitmap(RenderFace(face, cp), cp, height, bold)) {
      if (reporter_ != nullptr) reporter_->ReportLocated(kErrFontCreate, true);
      return nullptr;
    }
    Measure(*row, code, two_byte, size_x, size_y, anti_alias, &cell);
    cell.coverage.resize(static_cast<size_t>(size_x) * static_cast<size_t>(size_y));
    ComputeCellCoverage(bitmap_, size_x, size_y, anti_alias, cell.coverage.data());
  }
  if (cached_bytes_ + cell.coverage.size() > kCacheByteLimit) ClearCache();
  cached_bytes_ += cell.coverage.size() + sizeof(GlyphCell);
  return &cells_.emplace(key, std::move(cell)).first->second;
}

GlyphDraw FontSystem::DrawGlyph(const MutablePixelView& surface, std::string_view text,
                                uint32_t colour1, int64_t colour2, int32_t size_x, int32_t size_y,
                                bool bold, bool anti_alias, int32_t dilation, int32_t x, int32_t y,
                                bool blend) {
  GlyphDraw result;
  const GlyphCell* cell = Rasterize(current().face, text, size_x, size_y, bold, anti_alias);
  if (cell == nullptr) return result;
  result.advance_px = cell->width_px;
  if (cell->coverage.empty()) return result;
  const CellPaint paint{colour1, colour2, anti_alias, blend};
  if (dilation <= 0) {
    result.drawn =
        CompositeCell(surface, x, y, cell->size_x, cell->size_y, cell->coverage.data(), paint);
    return result;
  }
  // The cell is stamped at each offset, centre included, while the advance stays that of one cell.
  // Each stamp is fitted to the surface separately, so near an edge some may be skipped.
  const int32_t w = dilation;
  const int32_t offsets[9][2] = {{w, -w}, {w, 0},   {w, w},  {0, -w}, {0, 0},
                                 {0, w},  {-w, -w}, {-w, 0}, {-w, w}};
  for (const auto& o : offsets) {
    result.drawn |= CompositeCell(surface, x + o[0], y + o[1], cell->size_x, cell->size_y,
                                  cell->coverage.data(), paint);
  }
  return result;
}

int32_t FontSystem::DrawTextRun(const MutablePixelView& surface, std::string_view text, int32_t x,
                                int32_t y, int32_t dilation, bool* drawn) {
  const FontSlot& slot = current();
  for (size_t pos = 0; pos < text.size() && text[pos] != '\0';) {
    const size_t n = SjisCharLength(text, pos);
    const GlyphDraw d = DrawGlyph(surface, text.substr(pos, n), slot.colour1, slot.colour2,
                                  slot.size_x, slot.size_y, slot.bold != 0, slot.anti_alias != 0,
                                  dilation, x, y, slot.blend != 0);
    if (drawn != nullptr) *drawn |= d.drawn;
    // The pen moves by the measured advance even when the cell didn't fit the surface.
    x += d.advance_px;
    pos += n;
  }
  return x;
}

}  // namespace talven
