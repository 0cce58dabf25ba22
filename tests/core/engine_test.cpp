// The engine in-process on fixture games (the vm fixture's GameBuilder), headless with a virtual
// clock: start-up order, the frame loop with --frames, pacing in virtual time, close modes.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "base/byte_reader.h"
#include "base/checksum.h"
#include "core/engine.h"
#include "storage/pack_format.h"
#include "support/null_ports.h"
#include "support/test_platform.h"
#include "vm/vm_game_fixture.h"

namespace talven {
namespace {

// Waits for the next frame: the process stays on this command and stops for the pass.
int StopForThePass(Machine& m, void* /*state*/) {
  m.current_process()->program_counter = m.current_command();
  return 1;
}

class EngineTest : public ::testing::Test {
 protected:
  // SYSTEM_START runs command 97, which the test makes a "wait for the next frame".
  void WriteWaitingGame(int32_t frame_thread = 0) {
    test::GameBuilder g;
    int s = g.AddScript("main.txt");
    g.AddLabel("SYSTEM_START", s, 0);
    g.Cmd(s, 97, {}, 1);
    g.frame_thread = frame_thread;
    ASSERT_TRUE(g.WriteTo(dir_.path()));
  }

  std::unique_ptr<Engine> MakeEngine(int64_t frames) {
    platform_ = test::VirtualClockPlatform(&diagnostics_);
    EngineOptions eo;
    eo.game_dir = dir_.path();
    eo.close_after_frames = frames;
    eo.subsystems = {&test::CreateNullPorts};
    return std::make_unique<Engine>(*platform_, eo);
  }

  test::TempDir dir_;
  std::string diagnostics_;
  std::unique_ptr<Platform> platform_;
};

TEST_F(EngineTest, StartupStepsRunInTheirListedOrder) {
  const auto& steps = Engine::StartupSteps();
  ASSERT_EQ(steps.size(), 25u);
  auto index = [&](std::string_view prefix) {
    for (size_t i = 0; i < steps.size(); ++i) {
      if (std::string_view(steps[i].name).substr(0, prefix.size()) == prefix) return i;
    }
    return steps.size();
  };
  EXPECT_LT(index("command-line switches"), index("pack index"));
  EXPECT_LT(index("pack index"), index("window records and configuration script"));
  EXPECT_LT(index("main window"), index("load scripts"));
  EXPECT_LT(index("load scripts"), index("worker threads"));
  EXPECT_LT(index("worker threads"), index("frame thread"));
  EXPECT_EQ(index("GPU device"), steps.size() - 1);
}

TEST_F(EngineTest, FrameLimitClosesAfterNFramesPacedInVirtualTime) {
  WriteWaitingGame();
  auto engine = MakeEngine(60);
  ASSERT_EQ(engine->Startup(), 0) << diagnostics_;
  engine->machine()->SetHandler(97, &StopForThePass);
  EXPECT_GE(engine->workers().count(), 1);
  EXPECT_EQ(engine->Screen().width_px, 640);
  engine->MainLoop();
  engine->Shutdown();
  EXPECT_EQ(engine->ExitCode(), 0) << diagnostics_;
  EXPECT_EQ(engine->run().frame_counter, 60u);
  EXPECT_EQ(engine->run().script_pass_counter, 60u);
  // 60 frames at 60 fps take 999 ms of virtual time.
  EXPECT_EQ(platform_->clock().NowMs(), 999u);
  EXPECT_EQ(engine->run().current_time_ms, 999u);
  EXPECT_EQ(diagnostics_, "");
  EXPECT_FALSE(engine->workers().started());
}

TEST_F(EngineTest, FrameThreadModeRunsTheFramesOnItsThread) {
  WriteWaitingGame(1);
  auto engine = MakeEngine(30);
  ASSERT_EQ(engine->Startup(), 0) << diagnostics_;
  engine->machine()->SetHandler(97, &StopForThePass);
  engine->MainLoop();
  engine->Shutdown();
  EXPECT_EQ(engine->ExitCode(), 0) << diagnostics_;
  EXPECT_EQ(engine->frame_thread_state(), 1);
  EXPECT_GE(engine->run().frame_counter, 30u);
}

TEST_F(EngineTest, CloseModeOneAsksAndEndsOnYes) {
  WriteWaitingGame();
  auto engine = MakeEngine(0);
  ASSERT_EQ(engine->Startup(), 0);
  engine->machine()->SetHandler(97, &StopForThePass);
  EXPECT_EQ(engine->close_mode(), 1);
  engine->main_window()->PostClose();  // the user's close button
  engine->MainLoop();
  engine->Shutdown();
  EXPECT_EQ(engine->ExitCode(), 0);
  EXPECT_EQ(diagnostics_.rfind("question: Test Game: ", 0), 0u) << diagnostics_;
  EXPECT_TRUE(engine->run().Quitting());
}

// The close question runs on the main thread while the frame thread runs frames.
TEST_F(EngineTest, CloseModeOneInFrameThreadModeAsksAndEnds) {
  WriteWaitingGame(1);
  auto engine = MakeEngine(0);
  ASSERT_EQ(engine->Startup(), 0) << diagnostics_;
  engine->machine()->SetHandler(97, &StopForThePass);
  engine->main_window()->PostClose();
  engine->MainLoop();
  engine->Shutdown();
  EXPECT_EQ(engine->ExitCode(), 0) << diagnostics_;
  EXPECT_EQ(diagnostics_.rfind("question: Test Game: ", 0), 0u) << diagnostics_;
  EXPECT_EQ(engine->frame_thread_state(), 1);
}

TEST_F(EngineTest, CloseModeZeroOnlyRaisesTheRequest) {
  WriteWaitingGame();
  auto engine = MakeEngine(10);
  ASSERT_EQ(engine->Startup(), 0);
  engine->machine()->SetHandler(97, &StopForThePass);
  engine->set_close_mode(0);
  engine->main_window()->PostClose();
  engine->MainLoop();  // ends through the frame limit (request close uses mode 2)
  engine->Shutdown();
  EXPECT_EQ(engine->close_requested(), 1);
  EXPECT_EQ(engine->run().frame_counter, 10u);
  EXPECT_EQ(diagnostics_, "");
}

TEST_F(EngineTest, FatalReportEndsTheRunWithExitOne) {
  WriteWaitingGame();  // command 97 keeps the default handler: 900050, fatal
  auto engine = MakeEngine(100);
  ASSERT_EQ(engine->Startup(), 0);
  engine->MainLoop();
  engine->Shutdown();
  EXPECT_EQ(engine->ExitCode(), 1);
  EXPECT_EQ(diagnostics_.substr(0, 13), "error 900050\n");
  EXPECT_EQ(engine->run().frame_counter, 1u);
}

TEST_F(EngineTest, StartupFailureNamesTheStep) {
  auto engine = MakeEngine(0);  // an empty folder: no kxcfg.kbn
  EXPECT_NE(engine->Startup(), 0);
  EXPECT_EQ(engine->startup_outcome(), StartupOutcome::kFailed);
  EXPECT_EQ(engine->failed_step(), "window records and configuration script");
  engine->Shutdown();
  EXPECT_EQ(engine->ExitCode(), 1);
  EXPECT_EQ(diagnostics_.substr(0, 13), "error 104060\n");
}

// Notes about damaged files that were used anyway reach the author in a development start (no
// pack holds the configuration script) as "warning:" lines; a packed game keeps quiet.
TEST_F(EngineTest, AuthorNotesAreShownOnlyInADevelopmentStart) {
  WriteWaitingGame();
  {
    auto engine = MakeEngine(1);
    ASSERT_EQ(engine->Startup(), 0) << diagnostics_;
    engine->reports().Warn("[bg\\cut.jpg] is damaged");
    engine->Shutdown();
  }
  EXPECT_NE(diagnostics_.find("warning: [bg\\cut.jpg] is damaged\n"), std::string::npos)
      << diagnostics_;
  // The same game with its configuration script in a pack.
  std::ifstream in(dir_.path() / "kxbin" / "kxcfg.kbn", std::ios::binary);
  const std::vector<uint8_t> config{std::istreambuf_iterator<char>(in), {}};
  const std::string name = "kxbin\\kxcfg.kbn";
  std::vector<uint8_t> index;
  const uint32_t data_offset =
      static_cast<uint32_t>(kPackHeaderSize + kPackEntryFixedSize + name.size());
  AppendPackIndexEntry(name, 0, 0, static_cast<uint32_t>(config.size()),
                       static_cast<uint32_t>(config.size()), data_offset,
                       Adler32(1, config.data(), config.size()), &index);
  std::vector<uint8_t> header(kPackHeaderSize, 0);
  std::memcpy(header.data(), kPackMagic, 4);
  StoreU32(header.data() + 4, kEnginePackVersion);
  StoreU32(header.data() + 8, 1);
  StoreU32(header.data() + 12, static_cast<uint32_t>(index.size()));
  const std::vector<uint8_t> recovery = BuildRecoveryRecord(config);
  // The pack is header, index, data and recovery record, written one after another.
  std::ofstream pack(dir_.path() / "data.kpf", std::ios::binary);
  const std::vector<uint8_t>* const parts[] = {&header, &index, &config, &recovery};
  for (const std::vector<uint8_t>* part : parts) {
    pack.write(reinterpret_cast<const char*>(part->data()),
               static_cast<std::streamsize>(part->size()));
  }
  pack.close();
  diagnostics_.clear();
  {
    auto engine = MakeEngine(1);
    ASSERT_EQ(engine->Startup(), 0) << diagnostics_;
    engine->reports().Warn("[bg\\cut.jpg] is damaged");
    engine->Shutdown();
  }
  EXPECT_EQ(diagnostics_.find("warning:"), std::string::npos) << diagnostics_;
}

// Sets every machine port to its null implementation except the one numbered `g_left_unset`.
int g_left_unset = -1;
class AllPortsButOne final : public SubsystemOf<AllPortsButOne> {
 public:
  std::string_view name() const override { return "all ports but one"; }
  int OnStartup(StartupPoint point, Engine& engine) override {
    if (point != StartupPoint::kCommands) return 0;
    MachinePorts& ports = engine.machine()->ports;
    const MachinePorts null = NullMachinePorts();
    if (g_left_unset != 0) ports.message = null.message;
    if (g_left_unset != 1) ports.image_headers = null.image_headers;
    if (g_left_unset != 2) ports.memory_files = null.memory_files;
    if (g_left_unset != 3) ports.pointer = null.pointer;
    return 0;
  }
};

TEST_F(EngineTest, APortNoSubsystemSetFailsStartupNamingIt) {
  WriteWaitingGame();
  const struct {
    int left_unset;
    const char* named;
  } cases[] = {
      {0, "message port (text subsystem)"},
      {1, "image header port (graphics subsystem)"},
      {2, "memory files port (save subsystem)"},
      {3, "pointer port (input subsystem)"},
  };
  for (const auto& c : cases) {
    g_left_unset = c.left_unset;
    diagnostics_.clear();
    platform_ = test::VirtualClockPlatform(&diagnostics_);
    EngineOptions eo;
    eo.game_dir = dir_.path();
    eo.close_after_frames = 5;
    eo.subsystems = {
        [](Engine&) -> std::unique_ptr<Subsystem> { return std::make_unique<AllPortsButOne>(); }};
    Engine engine(*platform_, eo);
    EXPECT_NE(engine.Startup(), 0) << c.named;
    EXPECT_EQ(engine.startup_outcome(), StartupOutcome::kFailed) << c.named;
    EXPECT_EQ(engine.failed_step(), "script-machine initialisation and write test") << c.named;
    engine.Shutdown();
    EXPECT_EQ(engine.ExitCode(), 1) << c.named;
    EXPECT_EQ(engine.run().frame_counter, 0u) << c.named;
    // One line on the headless backend's stderr naming the port.
    EXPECT_EQ(diagnostics_, "message: エラー: start-up: no subsystem provides the " +
                                std::string(c.named) + "; the game does not start.\n");
  }
  g_left_unset = -1;
}

}  // namespace
}  // namespace talven
