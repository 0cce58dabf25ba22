// The GPU path inside a running engine on a private X server: with the drawing mode of the engine
// settings at GPU level 2, the start-up sets up the GPU presenter on the main window, the frames
// compose the screen and present it through OpenGL, and the window shows the composed screen.
// Skipped where Xvfb or OpenGL is not available.
#include <SDL2/SDL_video.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/engine.h"
#include "graphics/subsystem/graphics_subsystem.h"
#include "storage/engine_settings.h"
#include "support/null_ports.h"
#include "vm/command_catalogue.h"
#include "vm/vm_game_fixture.h"
#include "window/window_subsystem.h"
#include "window/x11_readback.h"
#include "window/xvfb_display.h"

namespace talven {
namespace {

constexpr int32_t kWidth = 128;
constexpr int32_t kHeight = 16;

struct ProbeState {
  Engine* engine = nullptr;
  bool drawn = false;
};

// Frame 1 puts a layer on the screen and shows the window; then the script waits.
int DrawStep(Machine& m, void* state) {
  auto& probe = *static_cast<ProbeState*>(state);
  Engine* engine = probe.engine;
  auto* graphics = engine->FindSubsystem<GraphicsSubsystem>();
  if (!probe.drawn) {
    probe.drawn = true;
    LayerNode* bg = graphics->layers().CreateImage("bg", 1);
    AllocateLayerPixels(graphics->layers().reporter(), *bg->record, kWidth / 2, kHeight,
                        0xFF336699u, "bg");
    InvalidateArea(*bg);
    engine->main_window()->Show(true);
  }
  m.current_process()->program_counter = m.current_command();
  return 1;
}

class ScriptProbe final : public SubsystemOf<ScriptProbe> {
 public:
  std::string_view name() const override { return "probe"; }
  int OnStartup(StartupPoint point, Engine& engine) override {
    if (point == StartupPoint::kCommands) {
      state_.engine = &engine;
      engine.machine()->SetHandler(Cmd::kUnassigned97, &DrawStep, &state_);
      engine.FindSubsystem<GraphicsSubsystem>()->commands().text = &no_text_;  // no text subsystem
    }
    return 0;
  }

 private:
  ProbeState state_;
  NullTextDrawer no_text_;
};

std::unique_ptr<Subsystem> MakeProbe(Engine&) {
  return std::make_unique<ScriptProbe>();
}

TEST(GpuEngineXvfb, TheSettingsGpuModeDrawsTheComposedScreenThroughOpenGl) {
  test::XvfbDisplay xvfb;
  if (!xvfb.available()) GTEST_SKIP() << "no X server for the GPU tests: " << xvfb.why();
  std::string why;
  std::unique_ptr<Platform> platform = CreateSdlPlatform({}, &why);
  ASSERT_NE(platform, nullptr) << why;
  {
    // A failing GPU would show message boxes that wait for a click: find out first.
    std::unique_ptr<Window> probe = platform->CreateWindow({});
    ASSERT_NE(probe, nullptr);
    std::unique_ptr<GpuPresenter> gpu = platform->CreateGpuPresenter(*probe);
    std::string failure;
    if (gpu == nullptr || gpu->Init(2, &failure) != 0) GTEST_SKIP() << "no usable OpenGL";
    gpu->Release();
  }
  PlatformEvent ignored;
  while (platform->PollEvent(&ignored)) {
  }

  test::TempDir dir;
  test::GameBuilder g;
  g.screen_width = kWidth;
  g.screen_height = kHeight;
  const int s = g.AddScript("main.txt");
  g.AddLabel("SYSTEM_START", s, 0);
  g.Cmd(s, Cmd::kUnassigned97, {}, 1);
  ASSERT_TRUE(g.WriteTo(dir.path()));
  std::array<int32_t, kEngineSettingsValues> values{};
  values[0] = 1;
  values[2] = values[3] = 1;
  values[4] = 2;
  values[8] = 1;  // drawing mode: GPU, sharpened bilinear
  ASSERT_TRUE(WriteEngineSettingsFile(dir.path(), values, &why)) << why;

  EngineOptions eo;
  eo.game_dir = dir.path();
  eo.subsystems = {&CreateWindowSubsystem, &CreateGraphicsSubsystem, &MakeProbe,
                   &test::CreateNullPorts};
  Engine engine(*platform, eo);
  ASSERT_EQ(engine.Startup(), 0) << engine.failed_step();
  auto* graphics = engine.FindSubsystem<GraphicsSubsystem>();
  ASSERT_NE(graphics, nullptr);
  EXPECT_TRUE(graphics->presenter().gpu_on());
  EXPECT_EQ(graphics->presenter().level(), PresentLevel::kGpuSharp);
  for (int i = 0; i < 8; ++i) {
    engine.PollInput();
    engine.RunFrame();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(graphics->presenter().gpu_on());

  std::vector<uint32_t> pixels;
  SDL_Window* sdl = SDL_GetWindowFromID(engine.main_window()->id());
  ASSERT_TRUE(test::ReadWindowPixels(sdl, kWidth, kHeight, &pixels, &why)) << why;
  int wrong = 0;
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      const uint32_t want = x < kWidth / 2 ? 0x336699u : 0u;  // the layer, black beside it
      if (pixels[static_cast<size_t>(y) * kWidth + x] != want) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0);
  engine.Shutdown();
}

}  // namespace
}  // namespace talven
