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
