// A message engine on a plain pixel surface, a hand-driven clock and a key table, with the fake
// font source, for the message tests.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "graphics/text/font_system.h"
#include "graphics/text/message_engine.h"
#include "graphics_text/fake_fonts.h"
#include "platform/text_codec.h"

namespace talven::testing {

class TestHost : public MessageHost {
 public:
  uint32_t now_ms = 1000;
  std::map<int, int64_t> keys;
  std::vector<uint8_t> pixels;
  int32_t width = 0, height = 0;
  int changed = 0;
  std::vector<std::string> announced;  // UTF-8
  // The pen and text position after every entry typed once the target was touched.
  struct Step {
    size_t byte_position;
    int32_t pen_x, pen_y;
  };
  const MessageEngine* engine = nullptr;
  std::vector<Step> steps;

  void SetSurface(int32_t w, int32_t h) {
    width = w, height = h;
    pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0);
  }
  uint32_t NowMs() override { return now_ms; }
  int64_t KeyCounter(int key) override {
    auto it = keys.find(key);
    return it == keys.end() ? -5 : it->second;
  }
  MutablePixelView TargetSurface() override {
    if (width == 0) return {};
    return MutablePixelView{pixels.data(), width, height, width * 4};
  }
  void TargetChanged() override {
    ++changed;
    if (engine != nullptr) {
      steps.push_back({engine->byte_position(), engine->pen_x, engine->pen_y});
    }
  }
  void Announce(std::string_view text) override { announced.push_back(Cp932ToUtf8(text)); }
  uint32_t Pixel(int32_t x, int32_t y) const {
    const uint8_t* p =
        &pixels[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4];
    return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<uint32_t>(p[3]) << 24;
  }
};

// Records every report; fatal ones return -1 as the engine's reporter does.
class RecordingReporter : public Reporter {
 public:
  std::vector<int> codes;
  int Report(int code, bool stop, bool, std::span<const ReportArg>) override {
    codes.push_back(code);
    return stop ? -1 : 0;
  }
  void MessageBox(std::string_view, std::string_view) override {}
};

inline std::string Sjis(std::string_view utf8) {
  std::string out;
  Utf8ToCp932(utf8, out);
  return out;
}

struct MessageRig {
  FakeFontSource source;
  RecordingReporter reporter;
  FontSystem fonts{source, &reporter};
  TestHost host;
  MessageEngine engine{fonts, host, &reporter};
  uint8_t context_waiting = 0;
};

}  // namespace talven::testing
