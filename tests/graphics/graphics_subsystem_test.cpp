// The graphics subsystem inside a running engine: window 0's screen group is composed on the
// engine's workers while the window is shown, a hidden window's changes wait for it, and the
// change marks are cleared after presenting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine.h"
#include "graphics/blend/blend_kernels.h"
#include "graphics/subsystem/graphics_subsystem.h"
#include "support/byte_builder.h"
#include "support/headless_game.h"
#include "vm/command_catalogue.h"

namespace talven {
namespace {

struct ScriptState {
  Engine* engine = nullptr;
  int frame = 0;
  std::vector<uint32_t> w0_pixel_seen;  // W0's first pixel when each frame's command ran
  std::vector<uint8_t> w0_changed_seen;
};

// Frame 1 puts a layer on the screen while the window is hidden; frame 2 shows the window;
// frame 3 moves nothing. Then it waits for the next frame.
int DrawStep(Machine& m, void* state) {
  auto& s = *static_cast<ScriptState*>(state);
  auto* graphics = s.engine->FindSubsystem<GraphicsSubsystem>();
  LayerRecord& w0 = *graphics->screen(0)->record;
  s.w0_pixel_seen.push_back(w0.pixels.data()[0] | w0.pixels.data()[1] << 8 |
                            w0.pixels.data()[2] << 16 | uint32_t{w0.pixels.data()[3]} << 24);
  s.w0_changed_seen.push_back(w0.changed);
  ++s.frame;
  if (s.frame == 1) {
    LayerNode* bg = graphics->layers().CreateImage("bg", 1);
    AllocateLayerPixels(graphics->layers().reporter(), *bg->record, 128, 16, 0xFF336699u, "bg");
    InvalidateArea(*bg);
  } else if (s.frame == 2) {
    s.engine->main_window()->Show(true);
  }
  m.current_process()->program_counter = m.current_command();
  return 1;
}

class ScriptProbe final : public SubsystemOf<ScriptProbe> {
 public:
  std::string_view name() const override { return "probe"; }
  int OnStartup(StartupPoint point, Engine& engine) override {
    if (point == StartupPoint::kCommands) {
      state.engine = &engine;
      engine.machine()->SetHandler(Cmd::kUnassigned97, &DrawStep, &state);
      engine.FindSubsystem<GraphicsSubsystem>()->commands().text = &no_text;  // no text subsystem
    }
    return 0;
  }
  ScriptState state;
  NullTextDrawer no_text;
};

std::unique_ptr<Subsystem> MakeProbe(Engine&) {
  return std::make_unique<ScriptProbe>();
}

TEST(GraphicsSubsystem, ComposesShownScreensAndKeepsAHiddenOnesChanges) {
  test::HeadlessGame h(Cmd::kUnassigned97, [](test::GameBuilder& g) {
    g.screen_width = 128;
    g.screen_height = 16;
  });
  ASSERT_TRUE(h.written);
  const std::string& diagnostics = h.diagnostics;
  EngineOptions eo = h.Options(4);
  eo.subsystems = {&CreateGraphicsSubsystem, &MakeProbe, &test::CreateNullPorts};
  Engine engine(*h.platform, eo);
  ASSERT_EQ(engine.Startup(), 0) << diagnostics;
  engine.MainLoop();
  engine.Shutdown();
  EXPECT_EQ(engine.ExitCode(), 0) << diagnostics;

  const ScriptState& state = engine.FindSubsystem<ScriptProbe>()->state;
  ASSERT_EQ(state.w0_pixel_seen.size(), 4u);
  // Frames 1 and 2 ran before anything was composed (the window was hidden in frame 1); the
  // layer of frame 1 was composed in frame 2, once the window showed.
  EXPECT_EQ(state.w0_pixel_seen[1], 0u);
  EXPECT_EQ(state.w0_changed_seen[1], 1);  // kept while hidden
  EXPECT_EQ(state.w0_pixel_seen[2], 0xFF336699u);
  EXPECT_EQ(state.w0_changed_seen[2], 0);  // cleared after presenting
  const PixelView screen = engine.Screen();
  ASSERT_EQ(screen.width_px, 128);
  EXPECT_EQ(screen.pixels[127 * 4 + 15 * screen.stride_bytes], 0x99);
  EXPECT_EQ(diagnostics, "");
}

// The processor settings of kxcfg.dat (values 2 and 3: SSE and SSE2 routines) decide the pixel
// operations and the four-sample reduction's average; without the file both are allowed.
TEST(GraphicsSubsystem, FollowsTheProcessorSettingsOfTheEngineSettingsFile) {
  const ProcessorFeatures features = ReadProcessorFeatures();
  for (const bool switched_off : {true, false}) {
    test::HeadlessGame h(Cmd::kUnassigned97);
    ASSERT_TRUE(h.written);
    if (switched_off) {
      test::ByteBuilder settings;
      for (int k = 0; k < 32; ++k) settings.U32(k == 2 || k == 3 ? 0 : 0xFFFFFFFFu);
      ASSERT_TRUE(settings.WriteTo(h.dir.path() / "kxcfg.dat"));
    }
    EngineOptions eo = h.Options(1);
    eo.subsystems = {&CreateGraphicsSubsystem, &MakeProbe, &test::CreateNullPorts};
    Engine engine(*h.platform, eo);
    ASSERT_EQ(engine.Startup(), 0) << h.diagnostics;
    auto* graphics = engine.FindSubsystem<GraphicsSubsystem>();
    EXPECT_EQ(graphics->commands().use_sse, !switched_off);
    const KernelSetKind expected =
        switched_off ? KernelSetKind::kReference : SelectPixelOps(features, PixelOpsSettings{});
    EXPECT_EQ(ActiveKernelSetKind(), expected) << "SSE routines off: " << switched_off;
    engine.Shutdown();
  }
  SelectPixelOps(features, {.force_reference = true});
}

TEST(GraphicsSubsystem, StartupFailsWithoutATextDrawer) {
  test::HeadlessGame h(Cmd::kUnassigned97);
  ASSERT_TRUE(h.written);
  EngineOptions eo = h.Options(4);
  eo.subsystems = {&CreateGraphicsSubsystem, &test::CreateNullPorts};  // no text subsystem
  Engine engine(*h.platform, eo);
  EXPECT_NE(engine.Startup(), 0);
  EXPECT_EQ(engine.failed_step(), "screen size and frame buffer");
  engine.Shutdown();
  EXPECT_EQ(engine.ExitCode(), 1);
  EXPECT_EQ(
      h.diagnostics,
      "message: エラー: start-up: no subsystem provides the text drawer (text subsystem); the "
      "game does not start.\n");
}

}  // namespace
}  // namespace talven
