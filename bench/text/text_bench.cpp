// A 40 x 4 page of Japanese text at 32 px, typed one new character per frame.
//
//   BM_GlyphCold      one character's render, reduction and composition with an empty glyph
//                     cache (the first time a glyph is used)
//   BM_GlyphWarm      the same with the glyph cached (every later use)
//   BM_FreeTypeMono128  FreeType alone: the character rendered 1-bit at 128 px (what the cold
//                     path asks FreeType for, 4 x 32)
//   BM_FreeTypeGray32   FreeType alone: the character rendered anti-aliased at 32 px
//   BM_TypePage       a whole 160-character page typed in one frame, glyphs cached
// Per-glyph numbers are per iteration; every run cycles through the page's 160 characters.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "graphics/text/font_system.h"
#include "graphics/text/message_engine.h"
#include "platform/font_source.h"
#include "platform/text_codec.h"

namespace talven {
namespace {

constexpr int32_t kSize = 32;
constexpr int32_t kColumns = 40;
constexpr int32_t kRows = 4;

// 160 different common characters: kana and kanji of an ordinary page.
constexpr char kPageUtf8[] =
    "吾輩は猫である名前はまだ無いどこで生れたかとんと見当がつかぬ何でも薄暗いじめじめした所で泣"
    "いていた事だけは記憶している此所で始めて人間というものを見たしかもあとで聞くとそれは書生と"
    "いう人間中で一番獰悪な種族であったそうだ我々を捕えて煮食うという話である然しその当時は何と"
    "いう考もなかったから別段恐しいとも思わなかった但彼の掌に載せられてスーと持ち上げられた時何"
    "だかフワフワした感じがあったばかりである";

std::vector<std::string> PageCharacters() {
  std::string sjis;
  Utf8ToCp932(kPageUtf8, sjis);
  std::vector<std::string> out;
  for (size_t i = 0; i + 1 < sjis.size() && out.size() < kColumns * kRows; i += 2) {
    out.push_back(sjis.substr(i, 2));
  }
  return out;
}

struct Setup {
  std::unique_ptr<FontSource> source = CreateFontSource();
  FontSystem fonts{*source, nullptr};
  std::vector<std::string> chars = PageCharacters();
  std::vector<uint8_t> pixels =
      std::vector<uint8_t>(static_cast<size_t>(kColumns * kSize + 8) * (kRows * kSize + 8) * 4);
  MutablePixelView surface{pixels.data(), kColumns* kSize + 8, kRows* kSize + 8,
                           (kColumns * kSize + 8) * 4};
  Setup() { fonts.current().size_x = fonts.current().size_y = kSize; }
  void Draw(size_t i) {
    const FontSlot& s = fonts.current();
    const int32_t x = static_cast<int32_t>(i % kColumns) * kSize;
    const int32_t y = static_cast<int32_t>(i / kColumns % kRows) * kSize;
    benchmark::DoNotOptimize(fonts.DrawGlyph(surface, chars[i % chars.size()], s.colour1, s.colour2,
                                             kSize, kSize, false, true, 0, x, y, false));
  }
};

void BM_GlyphCold(benchmark::State& state) {
  Setup setup;
  if (setup.fonts.face_count() == 0) return state.SkipWithError("no fonts installed");
  setup.Draw(0);  // opens the face once; that is start-up, not typing
  size_t i = 0;
  for (auto _ : state) {
    state.PauseTiming();
    setup.fonts.ClearCache();
    state.ResumeTiming();
    setup.Draw(i++);
  }
}
BENCHMARK(BM_GlyphCold);

void BM_GlyphWarm(benchmark::State& state) {
  Setup setup;
  if (setup.fonts.face_count() == 0) return state.SkipWithError("no fonts installed");
  for (size_t i = 0; i < setup.chars.size(); ++i) setup.Draw(i);
  size_t i = 0;
  for (auto _ : state) setup.Draw(i++);
}
BENCHMARK(BM_GlyphWarm);

void FreeTypeRender(benchmark::State& state, int32_t pixels, FT_Int32 flags, FT_Render_Mode mode) {
  Setup setup;
  if (setup.fonts.face_count() == 0) return state.SkipWithError("no fonts installed");
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  FT_Init_FreeType(&library);
  const FontFaceInfo& info = setup.source->faces()[static_cast<size_t>(setup.fonts.current().face)];
  if (FT_New_Face(library, info.file.c_str(), info.index, &face) != 0) {
    FT_Done_FreeType(library);
    return state.SkipWithError("cannot open the face");
  }
  FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixels));
  std::vector<char32_t> codes;
  for (const std::string& c : setup.chars)
    codes.push_back(setup.fonts.CodePoint(
        static_cast<uint16_t>(static_cast<uint8_t>(c[0]) << 8 | static_cast<uint8_t>(c[1]))));
  size_t i = 0;
  for (auto _ : state) {
    FT_Load_Char(face, codes[i++ % codes.size()], flags);
    FT_Render_Glyph(face->glyph, mode);
    benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}

void BM_FreeTypeMono128(benchmark::State& state) {
  FreeTypeRender(state, 4 * kSize, FT_LOAD_TARGET_MONO | FT_LOAD_NO_BITMAP, FT_RENDER_MODE_MONO);
}
BENCHMARK(BM_FreeTypeMono128);

void BM_FreeTypeGray32(benchmark::State& state) {
  FreeTypeRender(state, kSize, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP, FT_RENDER_MODE_NORMAL);
}
BENCHMARK(BM_FreeTypeGray32);

class PageHost : public MessageHost {
 public:
  MutablePixelView surface;
  uint32_t NowMs() override { return 0; }
  int64_t KeyCounter(int) override { return -1; }
  MutablePixelView TargetSurface() override { return surface; }
  void TargetChanged() override {}
};

void BM_TypePage(benchmark::State& state) {
  Setup setup;
  if (setup.fonts.face_count() == 0) return state.SkipWithError("no fonts installed");
  PageHost host;
  host.surface = setup.surface;
  host.surface.width_px = kColumns * kSize + 2 * kSize;  // the last cell is reserved for line-heads
  MessageEngine msg(setup.fonts, host, nullptr);
  msg.attributes.size_x = msg.attributes.size_y = kSize;
  std::string page;
  for (const std::string& c : setup.chars) page += c;
  for (auto _ : state) {
    msg.Clear();
    msg.pen_x = msg.pen_y = 0;
    msg.AppendText(page);
    msg.TypeOut();
    benchmark::DoNotOptimize(msg.pen_y);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(setup.chars.size()));
}
BENCHMARK(BM_TypePage);

}  // namespace
}  // namespace talven

BENCHMARK_MAIN();
