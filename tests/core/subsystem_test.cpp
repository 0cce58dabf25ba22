// A subsystem attached from outside the core: it installs a command with its own state, joins
// start-up, runs at the frame points and is shut down in reverse order, without any core file
// knowing it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine.h"
#include "support/headless_game.h"
#include "vm/command_catalogue.h"

namespace talven {
namespace {

std::vector<std::string>* g_log = nullptr;  // the test's event log (set by each test)

struct CounterState {
  int runs = 0;
};

// Counts its runs in its own state and waits for the next frame.
int CountAndWait(Machine& m, void* state) {
  static_cast<CounterState*>(state)->runs++;
  m.current_process()->program_counter = m.current_command();
  return 1;
}

// One type per position, so the engine tells them apart by type.
template <int N>
class ProbeSubsystem final : public SubsystemOf<ProbeSubsystem<N>> {
 public:
  explicit ProbeSubsystem(std::string name) : name_(std::move(name)) {}
  std::string_view name() const override { return name_; }
  int OnStartup(StartupPoint point, Engine& engine) override {
    if (point == StartupPoint::kCommands) {
      engine.machine()->SetHandler(Cmd::kUnassigned97, &CountAndWait, &counter_);
      g_log->push_back(name_ + ":commands");
    }
    if (point == StartupPoint::kWorkers) g_log->push_back(name_ + ":workers");
    return 0;
  }
  int OnFrame(FramePoint point, Engine& /*engine*/) override {
    if (point == FramePoint::kCompose) ++composed;
    if (point == FramePoint::kPresent) ++presented;
    if (point == FramePoint::kInputUpdate) ++input_updates;
    return 0;
  }
  void OnShutdown(ShutdownPoint point, Engine& /*engine*/) override {
    if (point == ShutdownPoint::kReleaseDevices) g_log->push_back(name_ + ":release");
  }

  CounterState counter_;
  int composed = 0;
  int presented = 0;
  int input_updates = 0;

 private:
  std::string name_;
};

using FirstProbe = ProbeSubsystem<1>;
using SecondProbe = ProbeSubsystem<2>;
using UnattachedProbe = ProbeSubsystem<3>;

std::unique_ptr<Subsystem> MakeFirst(Engine&) {
  return std::make_unique<FirstProbe>("first");
}
std::unique_ptr<Subsystem> MakeSecond(Engine&) {
  return std::make_unique<SecondProbe>("second");
}

TEST(SubsystemSeamTest, CommandsHooksAndShutdownOrder) {
  std::vector<std::string> log;
  g_log = &log;
  test::HeadlessGame h(Cmd::kUnassigned97);
  ASSERT_TRUE(h.written);
  const std::string& diagnostics = h.diagnostics;
  EngineOptions eo = h.Options(5);
  eo.subsystems = {&MakeFirst, &MakeSecond, &test::CreateNullPorts};
  {
    Engine engine(*h.platform, eo);
    ASSERT_EQ(engine.Startup(), 0) << diagnostics;
    engine.MainLoop();
    engine.Shutdown();
    EXPECT_EQ(engine.ExitCode(), 0) << diagnostics;

    SecondProbe* second = engine.FindSubsystem<SecondProbe>();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->name(), "second");
    EXPECT_EQ(engine.FindSubsystem<UnattachedProbe>(), nullptr);
    // The second subsystem installed the handler last, so its state counted every frame.
    EXPECT_EQ(second->counter_.runs, 5);
    EXPECT_EQ(engine.FindSubsystem<FirstProbe>()->counter_.runs, 0);
    EXPECT_EQ(second->input_updates, 5);
    EXPECT_EQ(second->composed, 5);
    EXPECT_EQ(second->presented, 5);
  }
  EXPECT_EQ(log, (std::vector<std::string>{"first:commands", "second:commands", "first:workers",
                                           "second:workers", "second:release", "first:release"}));
  EXPECT_EQ(diagnostics, "");
  g_log = nullptr;
}

}  // namespace
}  // namespace talven
