// Faces, slots, measuring, fallback and the glyph cache, on the fake font source so the results
// do not depend on the fonts a machine has.
#include "graphics/text/font_system.h"

#include <gtest/gtest.h>

#include "graphics_text/message_host_fixture.h"

namespace talven::testing {
namespace {

TEST(FontFaces, ListNamesFlagsAndLookupByShiftJisName) {
  FakeFontSource source;
  source.Add("Plain Sans", {"Plain Sans"}, false, false);
  FontSystem fonts(source, nullptr);
  ASSERT_EQ(fonts.face_count(), 2);
  EXPECT_EQ(fonts.faces()[0].name, "Fake Gothic");
  EXPECT_EQ(fonts.faces()[0].script_flag, 0);
  EXPECT_EQ(fonts.faces()[0].pitch_class, 0);
  EXPECT_EQ(fonts.faces()[1].script_flag, 1);
  EXPECT_EQ(fonts.faces()[1].pitch_class, 1);
  EXPECT_EQ(fonts.FindFace(Sjis("フェイクゴシック")), 0);
  EXPECT_EQ(fonts.FindFace("Plain Sans"), 1);
  EXPECT_EQ(fonts.FindFace("plain sans"), -1) << "names match exactly";
  EXPECT_EQ(fonts.FindFace("Nothing"), -1);
  for (const FontSlot& slot : fonts.slots()) EXPECT_EQ(slot.face, 0) << "no default face: row 0";
}

TEST(FontFaces, SlotsStartOnTheFirstDefaultFaceThatExists) {
  FakeFontSource source;
  source.Add("Other", {"Other"}, false, false);
  source.Add("Mincho", {"Mincho", "ＭＳ 明朝"}, true, true);
  source.Add("Gothic P", {"Gothic P", "ＭＳ Ｐゴシック"}, true, false);
  FontSystem fonts(source, nullptr);
  for (const FontSlot& slot : fonts.slots()) EXPECT_EQ(slot.face, 3);
}

TEST(FontFaces, TheListIsReadWhenFirstNeededAndSlotsStillStartOnTheDefault) {
  FakeFontSource source;
  FontSystem fonts(source, nullptr);
  source.Add("Gothic P", {"Gothic P", "ＭＳ Ｐゴシック"}, true, false);  // after construction
  EXPECT_EQ(fonts.current().face, 1) << "the first slot read sees the default face";
  EXPECT_EQ(fonts.face_count(), 2);
}

TEST(FontMeasure, FixedPitchHalvesOneByteCharacters) {
  FakeFontSource source;
  FontSystem fonts(source, nullptr);
  EXPECT_EQ(fonts.Rasterize(0, "A", 20, 22, false, true)->width_px, 10);
  EXPECT_EQ(fonts.Rasterize(0, Sjis("漢"), 20, 22, false, true)->width_px, 20);
  EXPECT_EQ(fonts.Rasterize(0, Sjis("漢"), 20, 22, false, true)->height_px, 22);
  EXPECT_EQ(fonts.Rasterize(0, " ", 21, 20, false, false)->width_px, 10);
}

// Proportional faces measure the ink: the rightmost ink column X and the first ink row R give
// min(s, X / k + 4) x min(t, (side - R) / k + 4); an empty glyph measures 4 x 4.
TEST(FontMeasure, ProportionalFacesMeasureTheInk) {
  FakeFontSource source;
  source.Add("Prop", {"Prop"}, false, false);
  FontSystem fonts(source, nullptr);
  struct Case {
    const char* text;
    int32_t s, t;
    bool aa;
    int32_t width, height;
  };
  // The fake glyph of a one-byte character is half the rendered height wide and starts at the
  // top row (R = 0), so the height is min(t, side / k + 4) = t.
  const Case cases[] = {
      {" ", 20, 20, true, 4, 4},     // nothing inked
      {" ", 3, 2, true, 3, 2},       // ... and never more than the cell
      {"A", 20, 20, true, 13, 20},   // rendered 80 high, 40 wide: X = 39, 39 / 4 + 4
      {"A", 20, 20, false, 13, 20},  // rendered 20 high, 10 wide: X = 9, 9 + 4
      {"A", 40, 20, true, 23, 20},   // X = 79: 79 / 4 + 4
      {"A", 4, 6, false, 4, 6},      // X = 1: 1 + 4, held to the cell's 4
  };
  for (const Case& c : cases) {
    const GlyphCell* cell = fonts.Rasterize(1, c.text, c.s, c.t, false, c.aa);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->width_px, c.width) << "'" << c.text << "' " << c.s << "x" << c.t;
    EXPECT_EQ(cell->height_px, c.height) << "'" << c.text << "' " << c.s << "x" << c.t;
  }
}

TEST(FontFallback, ACharacterTheFaceLacksIsDrawnByTheFirstFaceThatHasIt) {
  FakeFontSource source;
  source.Add("Latin", {"Latin"}, false, true);
  source.Add("Kana", {"Kana"}, true, true);
  source.fake_faces[0].missing = {U'あ'};
  source.fake_faces[1].missing = {U'あ'};
  FontSystem fonts(source, nullptr);
  const std::string a = Sjis("あ");
  EXPECT_EQ(fonts.RenderFace(0, fonts.CodePoint(static_cast<uint16_t>(0x82A0))), 2);
  TestHost host;
  host.SetSurface(64, 32);
  const GlyphDraw d =
      fonts.DrawGlyph(host.TargetSurface(), a, 0xFFFFFF, -1, 20, 20, false, true, 0, 0, 0, false);
  EXPECT_TRUE(d.drawn);
  EXPECT_EQ(d.advance_px, 20) << "measured by the chosen face's pitch";
  EXPECT_EQ(source.renders[2], 1);
  EXPECT_EQ(source.renders.count(0), 0u);
  EXPECT_EQ(host.Pixel(5, 5) >> 24, 255u) << "the fallback face's ink is there";
}

TEST(FontCache, AGlyphIsRenderedOnceAndDrawsTheSameEverywhere) {
  FakeFontSource source;
  FontSystem fonts(source, nullptr);
  TestHost host;
  host.SetSurface(100, 30);
  const std::string kan = Sjis("漢");
  fonts.DrawGlyph(host.TargetSurface(), kan, 0x80FF40, 0x0000FF, 24, 24, true, true, 0, 0, 0,
                  false);
  fonts.DrawGlyph(host.TargetSurface(), kan, 0x80FF40, 0x0000FF, 24, 24, true, true, 0, 50, 3,
                  false);
  EXPECT_EQ(source.renders[0], 1);
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 24; ++x)
      ASSERT_EQ(host.Pixel(x, y), host.Pixel(50 + x, 3 + y)) << x << "," << y;
  }
  fonts.DrawGlyph(host.TargetSurface(), kan, 0x80FF40, 0x0000FF, 24, 24, false, true, 0, 0, 0,
                  false);
  EXPECT_EQ(source.renders[0], 2) << "weight is part of the key";
}

TEST(FontErrors, AFontThatCannotBeMadeReportsAndMeasuresNothing) {
  FakeFontSource source;
  source.fail_open = true;
  RecordingReporter reporter;
  FontSystem fonts(source, &reporter);
  TestHost host;
  host.SetSurface(40, 40);
  const GlyphDraw d =
      fonts.DrawGlyph(host.TargetSurface(), "A", 0xFFFFFF, -1, 20, 20, false, true, 0, 0, 0, false);
  EXPECT_EQ(d.advance_px, 0);
  EXPECT_FALSE(d.drawn);
  EXPECT_EQ(reporter.codes, std::vector<int>{kErrFontCreate});
  // An empty cell needs no font: nothing is drawn and nothing reported.
  reporter.codes.clear();
  EXPECT_EQ(fonts.DrawGlyph(host.TargetSurface(), "A", 0, -1, 0, 20, false, true, 0, 0, 0, false)
                .advance_px,
            0);
  EXPECT_TRUE(reporter.codes.empty());
}

// Nine placements around the pen: the drawn area grows by the width on every side.
TEST(FontRun, DilationDrawsAroundThePenAndAdvancesOnce) {
  FakeFontSource source;
  FontSystem fonts(source, nullptr);
  fonts.current().size_x = fonts.current().size_y = 8;
  TestHost host;
  host.SetSurface(40, 30);
  const int32_t end = fonts.DrawTextRun(host.TargetSurface(), Sjis("漢字"), 5, 5, 2);
  EXPECT_EQ(end, 5 + 8 + 8);
  int32_t min_x = 99, max_x = -1, min_y = 99, max_y = -1;
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 40; ++x) {
      if ((host.Pixel(x, y) >> 24) == 0) continue;
      min_x = std::min(min_x, x), max_x = std::max(max_x, x);
      min_y = std::min(min_y, y), max_y = std::max(max_y, y);
    }
  }
  EXPECT_EQ(min_x, 3);
  EXPECT_EQ(min_y, 3);
  EXPECT_EQ(max_x, 5 + 16 - 1 + 2);
}

}  // namespace
}  // namespace talven::testing
