// The GPU path on a private X server with Mesa's software OpenGL: a known screen presented through
// the sharpened bilinear (level 2) and bicubic (level 3) programs reads back from the window as the
// filters' arithmetic says (computed here in double precision), windowed and letterboxed; only the
// update rectangle reaches the texture; a reset rebuilds everything and redraws the whole screen;
// a GPU that fails (at start-up or at a present) hands over to the CPU path, which keeps drawing.
// Skipped (with the reason) where Xvfb or OpenGL is not available.
#include <SDL2/SDL_video.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "graphics/blend/blend_kernels.h"
#include "graphics/layers/row_jobs.h"
#include "graphics/present/presenter.h"
#include "platform/platform.h"
#include "platform/text_codec.h"
#include "window/x11_readback.h"
#include "window/xvfb_display.h"

namespace talven {
namespace {

// Per channel: the programs run in single precision and the target stores 8 bits, rounded.
constexpr int kTolerance = 2;

constexpr int32_t kGameW = 64;
constexpr int32_t kGameH = 48;
constexpr int32_t kTexW = 64;
constexpr int32_t kTexH = 64;

class RecordingReporter final : public Reporter {
 public:
  using Reporter::Report;
  int Report(int code, bool, bool, std::span<const ReportArg>) override {
    codes.push_back(code);
    return 0;
  }
  void MessageBox(std::string_view caption, std::string_view text) override {
    boxes.push_back(Cp932ToUtf8(caption) + "|" + Cp932ToUtf8(text));
  }
  std::vector<int> codes;
  std::vector<std::string> boxes;
};

struct Rgb {
  int r = 0, g = 0, b = 0;
};

// The screen as the filters see it: texel (x, y) with the edge repeated beyond the screen.
struct Screen {
  LayerRecord record;
  Rgb At(int64_t x, int64_t y) const {
    x = std::clamp<int64_t>(x, 0, record.width - 1);
    y = std::clamp<int64_t>(y, 0, record.height - 1);
    const uint8_t* p = record.pixels.data() + (y * record.width + x) * 4;
    return {p[2], p[1], p[0]};
  }
};

// A fixed-seed pattern: hard edges, gradients and noise, so that every tap matters.
void Fill(Screen& s, uint32_t seed) {
  uint32_t state = seed;
  for (int32_t y = 0; y < s.record.height; ++y) {
    for (int32_t x = 0; x < s.record.width; ++x) {
      state = state * 1664525u + 1013904223u;
      uint8_t* p = s.record.pixels.data() + (y * s.record.width + x) * 4;
      p[0] = static_cast<uint8_t>(state >> 24);                       // blue: noise
      p[1] = static_cast<uint8_t>(((x / 4 + y / 4) % 2) ? 230 : 20);  // green: a checkerboard
      p[2] = static_cast<uint8_t>(x * 255 / (s.record.width - 1));    // red: a ramp
      p[3] = 255;
    }
  }
}

// What the level's filter gives at texel position (px, py) (the pixel's top-left corner mapped
// into the texture), per channel in 0..255 before rounding.
std::array<double, 3> Expected(const Screen& s, int level, double px, double py) {
  const double bx = std::floor(px), by = std::floor(py);
  const double tx = px - bx, ty = py - by;
  const auto ix = static_cast<int64_t>(bx), iy = static_cast<int64_t>(by);
  std::array<double, 3> out{};
  auto channel = [](const Rgb& c, int k) {
    return static_cast<double>(k == 0 ? c.r : k == 1 ? c.g : c.b);
  };
  if (level == 2) {
    auto sharpen = [](double t) { return std::clamp((t - 0.5) * 1.25 + 0.5, 0.0, 1.0); };
    const double wx = sharpen(tx), wy = sharpen(ty);
    for (int k = 0; k < 3; ++k) {
      const double top = channel(s.At(ix, iy), k) * (1 - wx) + channel(s.At(ix + 1, iy), k) * wx;
      const double bottom =
          channel(s.At(ix, iy + 1), k) * (1 - wx) + channel(s.At(ix + 1, iy + 1), k) * wx;
      out[k] = std::clamp(top * (1 - wy) + bottom * wy, 0.0, 255.0);
    }
    return out;
  }
  auto weights = [](double t) {
    const double t2 = t * t, t3 = t2 * t;
    return std::array<double, 4>{-t3 + 2 * t2 - t, t3 - 2 * t2 + 1, -t3 + t2 + t, t3 - t2};
  };
  const auto wx = weights(tx), wy = weights(ty);
  for (int k = 0; k < 3; ++k) {
    double sum = 0;
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 4; ++c) sum += wy[r] * wx[c] * channel(s.At(ix + c - 1, iy + r - 1), k);
    }
    out[k] = std::clamp(sum, 0.0, 255.0);
  }
  return out;
}

class GpuXvfbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!xvfb_.available()) GTEST_SKIP() << "no X server for the GPU tests: " << xvfb_.why();
    std::string why;
    platform_ = CreateSdlPlatform({}, &why);
    ASSERT_NE(platform_, nullptr) << why;
    EnsurePixelOps();
    workers_.Start(2, &RunGraphicsWorkerJob);
    screen_.record.width = kGameW;
    screen_.record.height = kGameH;
    ASSERT_TRUE(screen_.record.pixels.Allocate(kGameW, kGameH));
    Fill(screen_, 1);
    MarkAllChanged();
  }
  void TearDown() override {
    presenter_.reset();
    if (workers_.started()) workers_.Stop();
    window_.reset();
    platform_.reset();
  }

  // Opens the main window at `w` x `h` and a presenter at `level` with the window's GPU
  // presenter. Returns false (the test skips) when this machine has no usable OpenGL.
  bool Open(int32_t w, int32_t h, PresentLevel level) {
    WindowRequest layout;
    layout.width_px = w;
    layout.height_px = h;
    window_ = platform_->CreateWindow(layout);
    if (window_ == nullptr) return false;
    window_->Show(true);
    Pump();
    presenter_ = std::make_unique<Presenter>(workers_, reporter_);
    presenter_->SetDrawingMode(level, true);
    return presenter_->InitGpu(platform_->CreateGpuPresenter(*window_), kTexW, kTexH) == 0;
  }
  void MarkAllChanged() {
    screen_.record.changed = 1;
    screen_.record.update_rect = {0, 0, kGameW - 1, kGameH - 1};
  }
  void Pump() {
    for (int i = 0; i < 5; ++i) {
      PlatformEvent e;
      while (platform_->PollEvent(&e)) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  int Present(const DrawingSetup& setup) {
    const int rc = presenter_->PresentWindow(0, window_.get(), &screen_.record, true, setup);
    Pump();  // the CPU path hands its picture to the event pump
    return rc;
  }

  // The window's client area as the X server holds it, R, G, B per pixel.
  std::vector<Rgb> ReadBack(int32_t w, int32_t h) {
    std::vector<Rgb> out;
    std::vector<uint32_t> pixels;
    std::string why;
    if (!test::ReadWindowPixels(SDL_GetWindowFromID(window_->id()), w, h, &pixels, &why)) {
      ADD_FAILURE() << "cannot read the window back: " << why;
      return out;
    }
    for (const uint32_t p : pixels) {
      out.push_back({static_cast<int>(p >> 16), static_cast<int>((p >> 8) & 0xFF),
                     static_cast<int>(p & 0xFF)});
    }
    return out;
  }

  // Compares the window with the level's filter over a quad at (qx, qy) of scale (sx, sy)
  // (target pixels per screen pixel); pixels whose centre lies outside the screen's part of the
  // quad must be black. Returns the largest channel difference seen.
  int CompareWithFilter(int level, int32_t target_w, int32_t target_h, double qx, double qy,
                        double sx, double sy) {
    const std::vector<Rgb> seen = ReadBack(target_w, target_h);
    if (seen.empty()) return 256;
    int worst = 0;
    int reported = 0;
    for (int32_t y = 0; y < target_h; ++y) {
      for (int32_t x = 0; x < target_w; ++x) {
        const Rgb got = seen[static_cast<size_t>(y) * target_w + x];
        const double cx = x + 0.5, cy = y + 0.5;
        const bool inside = cx >= qx && cx < qx + kGameW * sx && cy >= qy && cy < qy + kGameH * sy;
        std::array<double, 3> want{0, 0, 0};
        if (inside) want = Expected(screen_, level, (x - qx) / sx, (y - qy) / sy);
        const int got_c[3] = {got.r, got.g, got.b};
        for (int k = 0; k < 3; ++k) {
          const int diff = std::abs(got_c[k] - static_cast<int>(std::lround(want[k])));
          worst = std::max(worst, diff);
          if (diff > kTolerance && reported++ < 5) {
            ADD_FAILURE() << "level " << level << " pixel (" << x << ", " << y << ") channel " << k
                          << ": got " << got_c[k] << ", want " << want[k];
          }
        }
      }
    }
    return worst;
  }

  test::XvfbDisplay xvfb_;
  std::unique_ptr<Platform> platform_;
  std::unique_ptr<Window> window_;
  WorkerSet workers_;
  RecordingReporter reporter_;
  std::unique_ptr<Presenter> presenter_;
  Screen screen_;
};

DrawingSetup Windowed(int32_t w, int32_t h) {
  DrawingSetup setup;
  setup.drawing_width = w;
  setup.drawing_height = h;
  return setup;
}

TEST_F(GpuXvfbTest, BothFiltersScaleTheScreenAsTheirArithmeticSays) {
  struct Case {
    PresentLevel level;
    int32_t w, h;  // the window (= drawing size)
  };
  for (const Case c :
       {Case{PresentLevel::kGpuSharp, 160, 120}, Case{PresentLevel::kGpuSharp, 64, 48},
        Case{PresentLevel::kGpuBicubic, 160, 120}, Case{PresentLevel::kGpuBicubic, 100, 70}}) {
    SCOPED_TRACE(testing::Message()
                 << "level " << static_cast<int>(c.level) << " " << c.w << "x" << c.h);
    if (!Open(c.w, c.h, c.level)) {
      GTEST_SKIP() << "no usable OpenGL: " << reporter_.boxes.front();
    }
    MarkAllChanged();
    ASSERT_EQ(Present(Windowed(c.w, c.h)), 0);
    ASSERT_TRUE(presenter_->gpu_on());
    const int worst =
        CompareWithFilter(static_cast<int>(c.level), c.w, c.h, 0, 0,
                          static_cast<double>(c.w) / kGameW, static_cast<double>(c.h) / kGameH);
    EXPECT_LE(worst, kTolerance);
    if (c.w == kGameW) {
      EXPECT_EQ(worst, 0);  // unscaled: every pixel is its own texel
    }
    presenter_.reset();
    window_.reset();
  }
  EXPECT_TRUE(reporter_.boxes.empty());
}

TEST_F(GpuXvfbTest, AFullDisplayLetterboxesTheScaledScreenInBlack) {
  // A 200 x 100 display fitted by height: scale 100 / 48, centred horizontally.
  if (!Open(200, 100, PresentLevel::kGpuBicubic)) GTEST_SKIP() << "no usable OpenGL";
  DrawingSetup setup;
  setup.stretched_window = true;
  setup.display_width = 200;
  setup.display_height = 100;
  setup.drawing_width = 133;
  setup.drawing_height = 100;
  setup.placement = Placement::kByHeight;
  ASSERT_EQ(Present(setup), 0);
  const double scale = 100.0 / kGameH;
  EXPECT_LE(CompareWithFilter(3, 200, 100, (200 - kGameW * scale) / 2, 0, scale, scale),
            kTolerance);
}

TEST_F(GpuXvfbTest, OnlyTheUpdateRectangleIsUploadedAndAResetRedrawsEverything) {
  if (!Open(kGameW, kGameH, PresentLevel::kGpuSharp)) GTEST_SKIP() << "no usable OpenGL";
  ASSERT_EQ(Present(Windowed(kGameW, kGameH)), 0);
  const Screen first = [&] {
    Screen copy;
    copy.record.width = kGameW;
    copy.record.height = kGameH;
    EXPECT_TRUE(copy.record.pixels.Allocate(kGameW, kGameH));
    std::memcpy(copy.record.pixels.data(), screen_.record.pixels.data(), kGameW * kGameH * 4);
    return copy;
  }();
  // The whole screen changes, but only (10, 5)-(29, 19) is said to have changed.
  Fill(screen_, 2);
  screen_.record.changed = 1;
  screen_.record.update_rect = {10, 5, 29, 19};
  ASSERT_EQ(Present(Windowed(kGameW, kGameH)), 0);
  std::vector<Rgb> seen = ReadBack(kGameW, kGameH);
  ASSERT_FALSE(seen.empty());
  int mismatches = 0;
  for (int32_t y = 0; y < kGameH; ++y) {
    for (int32_t x = 0; x < kGameW; ++x) {
      const bool updated = x >= 10 && x <= 29 && y >= 5 && y <= 19;
      const Rgb want = updated ? screen_.At(x, y) : first.At(x, y);
      const Rgb got = seen[static_cast<size_t>(y) * kGameW + x];
      if (got.r != want.r || got.g != want.g || got.b != want.b) ++mismatches;
    }
  }
  EXPECT_EQ(mismatches, 0);

  // A reset (a display change) makes the objects again: the next present uploads the whole
  // screen even though its update rectangle is one pixel.
  presenter_->RequestGpuReset();
  screen_.record.changed = 1;
  screen_.record.update_rect = {0, 0, 0, 0};
  ASSERT_EQ(Present(Windowed(kGameW, kGameH)), 0);
  EXPECT_TRUE(presenter_->gpu_on());
  EXPECT_EQ(CompareWithFilter(2, kGameW, kGameH, 0, 0, 1, 1), 0);
}

TEST_F(GpuXvfbTest, WhileAMovieOccupiesTheWindowTheScreenIsUploadedButNotDrawn) {
  if (!Open(kGameW, kGameH, PresentLevel::kGpuSharp)) GTEST_SKIP() << "no usable OpenGL";
  ASSERT_EQ(Present(Windowed(kGameW, kGameH)), 0);
  EXPECT_EQ(CompareWithFilter(2, kGameW, kGameH, 0, 0, 1, 1), 0);
  std::vector<Rgb> before = ReadBack(kGameW, kGameH);

  Fill(screen_, 4);
  MarkAllChanged();
  DrawingSetup movie = Windowed(kGameW, kGameH);
  movie.movie_playing = true;
  ASSERT_EQ(Present(movie), 0);
  std::vector<Rgb> during = ReadBack(kGameW, kGameH);
  ASSERT_EQ(during.size(), before.size());
  EXPECT_TRUE(std::equal(before.begin(), before.end(), during.begin(), [](Rgb a, Rgb b) {
    return a.r == b.r && a.g == b.g && a.b == b.b;
  })) << "the window changed while the movie played";

  // After the movie a present with nothing to upload shows what was uploaded during it.
  screen_.record.changed = 1;
  screen_.record.update_rect = kEmptyUpdateRect;
  ASSERT_EQ(Present(Windowed(kGameW, kGameH)), 0);
  EXPECT_EQ(CompareWithFilter(2, kGameW, kGameH, 0, 0, 1, 1), 0);
  EXPECT_TRUE(presenter_->gpu_on());
}

TEST_F(GpuXvfbTest, AGpuThatFailsAtAPresentHandsOverToTheCpuWhichKeepsDrawing) {
  struct Case {
    int32_t texture;    // the texture's width and height
    const char* boxes;  // the message box shown
  };
  // A texture far beyond any GPU's size limit cannot be made; one smaller than the screen
  // cannot take the upload.
  for (const Case c : {Case{1 << 20, "|テクスチャを生成できませんでした。"},
                       Case{32, "エラー|サーフェイス転送できませんでした。"}}) {
    SCOPED_TRACE(c.texture);
    WindowRequest layout;
    layout.width_px = kGameW;
    layout.height_px = kGameH;
    window_ = platform_->CreateWindow(layout);
    ASSERT_NE(window_, nullptr);
    window_->Show(true);
    Pump();
    reporter_.boxes.clear();
    presenter_ = std::make_unique<Presenter>(workers_, reporter_);
    presenter_->SetDrawingMode(PresentLevel::kGpuBicubic, true);
    if (presenter_->InitGpu(platform_->CreateGpuPresenter(*window_), c.texture, c.texture) != 0) {
      GTEST_SKIP() << "no usable OpenGL";
    }
    Fill(screen_, 1);
    MarkAllChanged();
    ASSERT_EQ(Present(Windowed(kGameW, kGameH)), 0);
    EXPECT_FALSE(presenter_->gpu_on());
    EXPECT_EQ(presenter_->level(), PresentLevel::kCpuPlain);
    EXPECT_TRUE(presenter_->cpu_scaling());
    EXPECT_EQ(reporter_.boxes, std::vector<std::string>{c.boxes});
    // The failed frame is drawn through the CPU (1:1 at the game size), and later frames too.
    EXPECT_EQ(CompareWithFilter(2, kGameW, kGameH, 0, 0, 1, 1), 0);
    Fill(screen_, 3);
    MarkAllChanged();
    ASSERT_EQ(Present(Windowed(kGameW, kGameH)), 0);
    EXPECT_EQ(CompareWithFilter(2, kGameW, kGameH, 0, 0, 1, 1), 0);
    presenter_.reset();
    window_.reset();
  }
}

TEST_F(GpuXvfbTest, AWindowWithoutOpenGlFailsAtStartUpWithTheMessagesAndDrawsThroughTheCpu) {
  // Only the main window is made for OpenGL; a second window stands for a machine without it.
  WindowRequest layout;
  layout.width_px = 32;
  layout.height_px = 32;
  std::unique_ptr<Window> main_window = platform_->CreateWindow(layout);
  ASSERT_NE(main_window, nullptr);
  layout.width_px = kGameW;
  layout.height_px = kGameH;
  window_ = platform_->CreateWindow(layout);
  ASSERT_NE(window_, nullptr);
  window_->Show(true);
  Pump();
  presenter_ = std::make_unique<Presenter>(workers_, reporter_);
  presenter_->SetDrawingMode(PresentLevel::kGpuSharp, true);
  EXPECT_EQ(presenter_->InitGpu(platform_->CreateGpuPresenter(*window_), kTexW, kTexH), 1);
  EXPECT_FALSE(presenter_->gpu_on());
  EXPECT_EQ(reporter_.boxes,
            (std::vector<std::string>{"|[DX]オブジェクトを生成できませんでした。",
                                      "|GPU描画が出来ませんでした。CPU描画に移行します。"}));
  ASSERT_EQ(Present(Windowed(kGameW, kGameH)), 0);
  EXPECT_EQ(CompareWithFilter(2, kGameW, kGameH, 0, 0, 1, 1), 0);
  window_.reset();
  main_window.reset();
}

}  // namespace
}  // namespace talven
