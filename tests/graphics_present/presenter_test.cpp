// The presenter's choices: black once for a window with nothing to show, unchanged screens left
// alone, 1:1 or scaled CPU drawing, and the GPU path's fallback to the CPU with its messages.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "graphics/blend/blend_kernels.h"
#include "graphics/layers/row_jobs.h"
#include "graphics/present/presenter.h"
#include "platform/text_codec.h"

namespace talven {
namespace {

// Lets the presenter run against fakes that only record, so a test can read back which route a
// frame took. A PresentWindow call ends at the window's Present with CPU pixels, at the GPU fake's
// Present, or at neither, and the fakes' counters tell these apart. The fixture holds the worker
// set and a small grey screen whose values make the filters give different results. The GPU fake
// can be told to fail at each step from Init to Present, and the reporter keeps the messages that
// follow. The GPU tests set the drawing mode before InitGpu, which takes no level of its own yet
// passes one to Init.
class FakeWindow final : public Window {
 public:
  uint32_t id() const override { return 1; }
  void SetTitle(std::string_view) override {}
  void Show(bool) override {}
  bool visible() const override { return true; }
  bool active() const override { return true; }
  void PostClose() override {}
  void Destroy() override {}
  void GetClientSize(int32_t* width_px, int32_t* height_px) const override {
    *width_px = 640;
    *height_px = 480;
  }
  void SetClientSize(int32_t, int32_t) override {}
  void SetSizeLimits(int32_t, int32_t, int32_t, int32_t) override {}
  void SetStyle(const WindowStyle&) override {}
  void Maximise() override {}
  void Restore() override {}
  bool maximised() const override { return false; }
  void Centre() override {}
  int32_t monitor() const override { return 0; }
  bool EnterFullScreen(const DisplayMode&) override { return false; }
  void LeaveFullScreen() override {}
  bool full_screen() const override { return false; }
  void SetPresentArea(int32_t, int32_t, int32_t, int32_t) override {}
  // The view only points at pixels that may be gone or reused after the call, so the bytes are
  // copied at once. The address kept in last is good only for comparing whose buffer was shown.
  int Present(const PixelView& screen) override {
    ++presents;
    last = screen;
    last_pixels.assign(screen.pixels, screen.pixels + screen.stride_bytes * screen.height_px);
    return 0;
  }
  int presents = 0;
  PixelView last;
  std::vector<uint8_t> last_pixels;
};

class FakeReporter final : public Reporter {
 public:
  using Reporter::Report;
  int Report(int code, bool, bool, std::span<const ReportArg>) override {
    codes.push_back(code);
    return 0;
  }
  // Both texts arrive in code page 932 and are kept as UTF-8, joined by a bar. An empty caption
  // therefore leaves an entry that starts with the bar.
  void MessageBox(std::string_view caption, std::string_view text) override {
    boxes.push_back(Cp932ToUtf8(caption) + "|" + Cp932ToUtf8(text));
  }
  std::vector<int> codes;
  std::vector<std::string> boxes;
};

class FakeGpu final : public GpuPresenter {
 public:
  // The failure text is written only when the call fails, and a nonzero result is what signals the
  // failure.
  int Init(int level, std::string* failure) override {
    init_level = level;
    if (fail_init) *failure = "init failed";
    return fail_init ? 1 : 0;
  }
  GpuStatus CreateTexture(int32_t w, int32_t h) override {
    ++textures;
    texture_w = w;
    texture_h = h;
    return texture_status;
  }
  bool NeedsReset() override { return lost; }
  // The lost flag is cleared even when the reset fails, so a later NeedsReset answers false in
  // both cases.
  int Reset() override {
    ++resets;
    lost = false;
    return fail_reset ? 1 : 0;
  }
  GpuStatus Present(const GpuFrame& frame) override {
    ++presents;
    last = frame;
    return present_status;
  }
  void Release() override { ++releases; }

  bool fail_init = false;
  bool fail_reset = false;
  bool lost = false;
  GpuStatus texture_status = GpuStatus::kOk;
  GpuStatus present_status = GpuStatus::kOk;
  int init_level = 0, textures = 0, resets = 0, presents = 0, releases = 0;
  int32_t texture_w = 0, texture_h = 0;
  GpuFrame last;
};

class PresenterTest : public ::testing::Test {
 protected:
  // The pixel operations are set up and the workers started before a test draws, because the CPU
  // scaling relies on both.
  void SetUp() override {
    EnsurePixelOps();
    workers.Start(2, &RunGraphicsWorkerJob);
    screen.width = 4;
    screen.height = 2;
    ASSERT_TRUE(screen.pixels.Allocate(4, 2));
    for (int i = 0; i < 8; ++i) {
      // Eight greys in steps of 30: row 0 is 0, 30, 60, 90 and row 1 is 120, 150, 180, 210. The
      // largest still fits a byte, and no two pixels are equal, so a result shows which source
      // pixels it came from.
      const uint8_t v = static_cast<uint8_t>(i * 30);
      uint8_t* p = screen.pixels.data() + i * 4;
      p[0] = p[1] = p[2] = v;
      p[3] = 255;
    }
    screen.changed = 1;
    // The corners are in the order x1, y1, x2, y2. The rectangle is smaller than the screen so
    // that an upload of the whole picture would be noticed.
    screen.update_rect = {1, 0, 2, 1};
  }
  void TearDown() override { workers.Stop(); }
  DrawingSetup Windowed(int32_t w, int32_t h) {
    DrawingSetup setup;
    setup.drawing_width = w;
    setup.drawing_height = h;
    return setup;
  }

  WorkerSet workers;
  FakeReporter reporter;
  FakeWindow window;
  LayerRecord screen;
};

TEST_F(PresenterTest, AWindowWithNothingToShowIsPaintedBlackOnce) {
  Presenter presenter(workers, reporter);
  ASSERT_EQ(presenter.PresentWindow(1, &window, nullptr, true, Windowed(4, 2)), 0);
  ASSERT_EQ(window.presents, 1);
  // The black frame is a single opaque pixel, although the drawing size asked for is 4x2.
  EXPECT_EQ(window.last.width_px, 1);
  EXPECT_EQ(window.last_pixels, (std::vector<uint8_t>{0, 0, 0, 255}));
  presenter.PresentWindow(1, &window, nullptr, true, Windowed(4, 2));
  // A screen that exists but is not visible counts as nothing to show, just like the null screen
  // before it, so the window stays at one present.
  screen.visible = 0;
  presenter.PresentWindow(1, &window, &screen, true, Windowed(4, 2));
  EXPECT_EQ(window.presents, 1);
  // Showing something again, then nothing, paints black again.
  screen.visible = 1;
  presenter.PresentWindow(1, &window, &screen, true, Windowed(4, 2));
  // The screen is visible here, but the false argument alone makes it nothing to show. The count
  // goes from 1 to 2 for the picture and to 3 for the new black frame.
  presenter.PresentWindow(1, &window, &screen, false, Windowed(4, 2));
  EXPECT_EQ(window.presents, 3);
  EXPECT_EQ(window.last.width_px, 1);
}

TEST_F(PresenterTest, CpuDrawingIsOneToOneAtTheGameSizeAndScaledOtherwise) {
  Presenter presenter(workers, reporter);
  presenter.SetDrawingMode(PresentLevel::kCpuBilinear, true);
  ASSERT_EQ(presenter.PresentWindow(0, &window, &screen, true, Windowed(4, 2)), 0);
  // Equal addresses prove that the window got the screen's own buffer and not a copy of the same
  // size.
  EXPECT_EQ(window.last.pixels, screen.pixels.data());  // unscaled, the scaling flag set or not

  screen.changed = 0;
  presenter.PresentWindow(0, &window, &screen, true, Windowed(4, 2));
  EXPECT_EQ(window.presents, 1);  // nothing changed, nothing presented
  screen.changed = 1;

  presenter.PresentWindow(0, &window, &screen, true, Windowed(8, 4));
  ASSERT_EQ(window.last.width_px, 8);
  // Bilinear at (3, 1): source x 1 + S[73] = 59/256, y 0 + S[85] = 74/256 over the values
  // 30, 60 (row 0) and 150, 180 (row 1): top 36, bottom 156, result 70.
  EXPECT_EQ(window.last_pixels[(1 * 8 + 3) * 4], 70);

  presenter.SetDrawingMode(PresentLevel::kCpuPlain, false);
  // The same output pixel is read under both filters because they disagree there: bilinear gives
  // 70, while nearest halves (3, 1) to (1.5, 0.5), truncates to (1, 0) and gives 30.
  presenter.PresentWindow(0, &window, &screen, true, Windowed(8, 4));
  EXPECT_EQ(window.last_pixels[(1 * 8 + 3) * 4], 30);  // nearest: source column 1 of row 0

  screen.update_rect = kEmptyUpdateRect;
  const int before = window.presents;
  presenter.PresentWindow(0, &window, &screen, true, Windowed(8, 4));
  EXPECT_EQ(window.presents, before);  // an empty update rectangle draws nothing
}

TEST_F(PresenterTest, TheGpuUploadsOnlyTheUpdateRectangleAndPlacesTheQuad) {
  Presenter presenter(workers, reporter);
  presenter.SetDrawingMode(PresentLevel::kGpuBicubic, true);
  auto gpu = std::make_unique<FakeGpu>();
  // Ownership moves to the presenter in InitGpu, so this plain pointer is kept for the checks and
  // is valid only while the presenter holds the fake.
  FakeGpu* fake = gpu.get();
  ASSERT_EQ(presenter.InitGpu(std::move(gpu), 256, 256), 0);
  EXPECT_EQ(fake->init_level, 3);
  ASSERT_EQ(presenter.PresentWindow(0, &window, &screen, true, Windowed(8, 4)), 0);
  // The window's own Present is the CPU route, so zero here shows that the frame went to the GPU
  // alone.
  EXPECT_EQ(window.presents, 0);
  EXPECT_EQ(fake->textures, 1);
  EXPECT_EQ(fake->texture_w, 256);
  EXPECT_EQ(fake->last.update_x1, 1);
  EXPECT_EQ(fake->last.update_x2, 2);
  EXPECT_EQ(fake->last.update_y2, 1);
  // The quad carries the whole texture, not just the picture in it. It is 512 wide for 256 texels,
  // two pixels per texel, so the 4 game columns cover the 8 columns of the drawing.
  EXPECT_FLOAT_EQ(fake->last.quad.width, 256.0f * 8 / 4);  // texture size x drawing / game
  EXPECT_FLOAT_EQ(fake->last.quad.height, 256.0f * 4 / 2);

  // A lost device is rebuilt before the next upload, with fresh resources.
  fake->lost = true;
  presenter.PresentWindow(0, &window, &screen, true, Windowed(8, 4));
  EXPECT_EQ(fake->resets, 1);
  EXPECT_EQ(fake->textures, 2);
  EXPECT_EQ(fake->presents, 2);
  EXPECT_TRUE(reporter.boxes.empty());
}

TEST_F(PresenterTest, GpuFailuresFallBackToTheCpuWithTheirMessages) {
  // The leading bar stands for an empty caption, as the reporter fake joins the two texts.
  const std::string fallback = "|GPU描画が出来ませんでした。CPU描画に移行します。";
  struct Case {
    const char* what;
    // A failing reset needs lost as well, because the reset is tried when NeedsReset answers true.
    bool fail_init, fail_reset, lost;
    GpuStatus texture, present;
    std::vector<std::string> boxes;
  };
  const Case cases[] = {
      {"init", true, false, false, GpuStatus::kOk, GpuStatus::kOk, {"|init failed", fallback}},
      {"reset", false, true, true, GpuStatus::kOk, GpuStatus::kOk, {fallback}},
      {"texture",
       false,
       false,
       false,
       GpuStatus::kTextureFailed,
       GpuStatus::kOk,
       {"|テクスチャを生成できませんでした。"}},
      {"surface",
       false,
       false,
       false,
       GpuStatus::kSurfaceFailed,
       GpuStatus::kOk,
       {"エラー|オフスクリーンサーフェスを生成できませんでした。"}},
      {"upload",
       false,
       false,
       false,
       GpuStatus::kOk,
       GpuStatus::kUploadFailed,
       {"エラー|サーフェイス転送できませんでした。"}},
      {"draw", false, false, false, GpuStatus::kOk, GpuStatus::kDrawFailed, {}},
  };
  // Fresh fakes and a fresh presenter for each case keep one failure's messages, counts and
  // fallen-back mode out of the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeReporter messages;
    FakeWindow host;
    Presenter presenter(workers, messages);
    presenter.SetDrawingMode(PresentLevel::kGpuSharp, false);
    auto gpu = std::make_unique<FakeGpu>();
    gpu->fail_init = c.fail_init;
    gpu->fail_reset = c.fail_reset;
    gpu->lost = c.lost;
    gpu->texture_status = c.texture;
    gpu->present_status = c.present;
    // The result is not checked, since the init case already fails here and the others fail later,
    // inside PresentWindow.
    presenter.InitGpu(std::move(gpu), 256, 256);
    // A failure of the GPU is not an error of the call: it still returns 0, because the frame was
    // shown by the CPU.
    ASSERT_EQ(presenter.PresentWindow(0, &host, &screen, true, Windowed(8, 4)), 0);
    EXPECT_EQ(messages.boxes, c.boxes);
    EXPECT_FALSE(presenter.gpu_on());
    EXPECT_EQ(presenter.level(), PresentLevel::kCpuPlain);
    // The mode was set with scaling off, so a true here comes from the fallback. It is also why
    // the pixel below is the bilinear 70 and not the nearest 30, although the level is the plain
    // one.
    EXPECT_TRUE(presenter.cpu_scaling());
    // The frame goes through the CPU at once, with the engine's bilinear filter, and so do the
    // ones after it.
    ASSERT_EQ(host.presents, 1);
    EXPECT_EQ(host.last_pixels[(1 * 8 + 3) * 4], 70);
    presenter.PresentWindow(0, &host, &screen, true, Windowed(8, 4));
    EXPECT_EQ(host.presents, 2);
  }
}

TEST(ScreenQuad, FullScreenPlacementsCentreTheFreeSpace) {
  DrawingSetup setup;
  setup.full_screen = true;
  setup.display_width = 1920;
  setup.display_height = 1200;
  struct Case {
    Placement placement;
    GpuQuad quad;
  };
  // The free space is measured from the scaled picture, while the quad size is the scaled texture.
  // By width the factor is 1.5, the picture is 1080 high and (1200 - 1080) / 2 = 60 is left above.
  // By height the picture is about 2133 wide, so x is negative, about -106.7, and both sides are
  // cut off evenly.
  const Case cases[] = {
      {Placement::kUnscaled, {320.0f, 240.0f, 2048.0f, 1024.0f}},
      {Placement::kByWidth, {0.0f, 60.0f, 2048.0f * 1.5f, 1024.0f * 1.5f}},
      {Placement::kByHeight,
       {(1920.0f - 1280.0f * 1200.0f / 720.0f) / 2.0f, 0.0f, 2048.0f * 1200.0f / 720.0f,
        1024.0f * 1200.0f / 720.0f}},
      {Placement::kStretched, {0.0f, 0.0f, 2048.0f * 1.5f, 1024.0f * 1200.0f / 720.0f}},
  };
  for (const Case& c : cases) {
    setup.placement = c.placement;
    const GpuQuad q = ScreenQuad(setup, 1280, 720, 2048, 1024);
    EXPECT_FLOAT_EQ(q.x, c.quad.x);
    EXPECT_FLOAT_EQ(q.y, c.quad.y);
    EXPECT_FLOAT_EQ(q.width, c.quad.width);
    EXPECT_FLOAT_EQ(q.height, c.quad.height);
  }
}

}  // namespace
}  // namespace talven
