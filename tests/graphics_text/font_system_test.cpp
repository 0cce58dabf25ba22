#include "graphics/text/font_system.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "base/text_codec.h"

namespace talven {
namespace {

TEST(FontSourceProbe, Lists) {
  auto source = CreateFontSource();
  for (const auto& f : source->faces()) {
    std::printf("%s | %s | ja=%d fixed=%d\n", f.name.c_str(), f.file.c_str(), f.japanese, f.fixed_pitch);
  }
}

}  // namespace
}  // namespace talven
#include "platform/image_writer.h"
namespace talven {
TEST(FontSourceProbe, Draw) {
  auto source = CreateFontSource();
  FontSystem fonts(*source, nullptr);
  std::vector<uint8_t> px(400 * 120 * 4, 0);
  for (size_t i = 3; i < px.size(); i += 4) px[i] = 255;
  GlyphSurface s{px.data(), 400, 120, 1600};
  std::string t;
  Utf8ToCp932("あいう漢字「テスト」Hello, world!", t);
  fonts.current().colour1 = 0xFFFFFF;
  int x = fonts.DrawTextRun(s, t, 0, 0, 0);
  fonts.current().size_x = fonts.current().size_y = 32;
  fonts.current().colour2 = 0xFF4040;
  fonts.current().blend = 1;
  x = fonts.DrawTextRun(s, t, 0, 30, 0);
  fonts.current().anti_alias = 0;
  fonts.current().size_x = fonts.current().size_y = 20;
  x = fonts.DrawTextRun(s, t, 0, 70, 0);
  fonts.current().face = 1;
  x = fonts.DrawTextRun(s, t, 0, 95, 0);
  std::printf("x=%d\n", x);
  WritePngFile("/tmp/probe.png", PixelView{px.data(), 400, 120, 1600}, nullptr);
}
}
