// The scheduler and the dispatch loop.
#include <gtest/gtest.h>

#include "platform/text_codec.h"
#include "vm/vm_game_fixture.h"

namespace talven {
namespace {

using test::GameBuilder;
using test::HandlerLog;
using test::TestEngine;

std::vector<std::string>& Log() {
  return HandlerLog::Get().entries;
}

// Slot 1: record, then run the same command again next pass.
int RecordAndRepeat(Machine& m, void* /*state*/) {
  test::RecordAndContinue(m, nullptr);
  m.current_process()->program_counter = m.current_command();
  return -1;
}

// A game with script 0 = [1 (record and repeat)] at SYSTEM_START, and extra commands after.
struct SchedulerGame {
  GameBuilder g;
  int s = 0;
  SchedulerGame() {
    s = g.AddScript("main.txt");
    g.Cmd(s, 1, {}, 10);
    g.AddLabel("SYSTEM_START", s, 0);
  }
};

class SchedulerTest : public ::testing::Test {
 protected:
  void SetUp() override { HandlerLog::Get().Clear(); }
  std::unique_ptr<TestEngine> Start(const GameBuilder& g) {
    auto e = std::make_unique<TestEngine>(g);
    e->machine->SetHandler(1, &RecordAndRepeat);
    EXPECT_EQ(e->Load(), 0);
    return e;
  }
  // A process at `order` under `parent` running script 0 from command `pc`.
  ProcessNode* Spawn(TestEngine& e, std::string_view name, int64_t order, int32_t pc = 0,
                     ProcessNode* parent = nullptr) {
    Machine& m = *e.machine;
    ProcessNode* node =
        m.CreateProcess(parent != nullptr ? parent : &m.process_root(), name, false, order);
    EXPECT_EQ(m.EnterScript(node->record, 0), 0);
    node->record.program_counter = pc;
    return node;
  }
};

TEST_F(SchedulerTest, TreeStartsWithEmptyGroupAndSystem) {
  SchedulerGame sg;
  auto e = Start(sg.g);
  ProcessNode& root = e->machine->process_root();
  ASSERT_EQ(root.child_count, 2);
  EXPECT_TRUE(root.first_child->is_group);
  EXPECT_EQ(root.first_child->name, "");
  EXPECT_EQ(root.first_child->order, 100);
  EXPECT_EQ(root.last_child->name, "SYSTEM");
  EXPECT_EQ(root.last_child->order, 100);
  EXPECT_EQ(root.last_child->record.system_process, 1);
  EXPECT_EQ(root.last_child, e->machine->system_process());
}

TEST_F(SchedulerTest, HigherOrderRunsFirstEveryPass) {
  SchedulerGame sg;
  auto e = Start(sg.g);
  e->machine->system_process()->record.enabled = 0;
  Spawn(*e, "fifty", 50);
  Spawn(*e, "hundred", 100);
  e->Pass();
  e->Pass();
  EXPECT_EQ(Log(), (std::vector<std::string>{"hundred:1", "fifty:1", "hundred:2", "fifty:2"}));
}

TEST_F(SchedulerTest, EqualOrdersRunNewestFirst) {
  SchedulerGame sg;
  auto e = Start(sg.g);
  Spawn(*e, "later", 100);
  e->Pass();
  EXPECT_EQ(Log(), (std::vector<std::string>{"later:1", "SYSTEM:1"}));
}

// Slot 2: record, then move the current process to the end of its siblings (highest order). The
// pass goes on from the node's new place, so it meets the already visited siblings again; the
// stamp keeps them from running twice.
int RecordAndRise(Machine& m, void* /*state*/) {
  test::RecordAndContinue(m, nullptr);
  ProcessNode* node = m.current_node();
  node->parent->Reorder(node, 30);
  m.current_process()->program_counter = m.current_command();
  return -1;
}

TEST_F(SchedulerTest, AProcessRunsAtMostOncePerPass) {
  SchedulerGame sg;
  sg.g.Cmd(sg.s, 2, {}, 11);
  auto e = Start(sg.g);
  e->machine->SetHandler(2, &RecordAndRise);
  e->machine->system_process()->record.enabled = 0;
  e->machine->process_root().first_child->record.enabled = 0;  // the empty-named group
  Spawn(*e, "riser", 5, 1);
  Spawn(*e, "other", 20);
  e->Pass();
  e->Pass();
  EXPECT_EQ(Log(), (std::vector<std::string>{"other:1", "riser:1", "riser:2", "other:2"}));
}

// Slot 3: wait 2 frames. Slot 4: wake up 100 ms later. Slot 5: wake-up time in the past.
int WaitTwoFrames(Machine& m, void* /*state*/) {
  test::RecordAndContinue(m, nullptr);
  m.current_process()->frames_to_wait = 2;
  return -1;
}
int WaitHundredMs(Machine& m, void* /*state*/) {
  test::RecordAndContinue(m, nullptr);
  m.current_process()->wake_up_ms = m.NowMs() + 100;
  return -1;
}
int WakeUpInThePast(Machine& m, void* /*state*/) {
  test::RecordAndContinue(m, nullptr);
  m.current_process()->wake_up_ms = m.NowMs() - 5;
  return -1;
}

TEST_F(SchedulerTest, FrameWaitResumesNPassesLater) {
  SchedulerGame sg;
  sg.g.Cmd(sg.s, 3, {}, 11);
  sg.g.Cmd(sg.s, 1, {}, 12);
  auto e = Start(sg.g);
  e->machine->SetHandler(3, &WaitTwoFrames);
  e->machine->system_process()->record.program_counter = 1;
  for (int i = 0; i < 4; ++i) e->Pass();
  EXPECT_EQ(Log(), (std::vector<std::string>{"SYSTEM:1", "SYSTEM:3", "SYSTEM:4"}));
}

TEST_F(SchedulerTest, WakeUpTimeSleepsUntilDue) {
  SchedulerGame sg;
  sg.g.Cmd(sg.s, 4, {}, 11);
  sg.g.Cmd(sg.s, 5, {}, 12);
  sg.g.Cmd(sg.s, 1, {}, 13);
  auto e = Start(sg.g);
  e->machine->SetHandler(4, &WaitHundredMs);
  e->machine->SetHandler(5, &WakeUpInThePast);
  e->machine->system_process()->record.program_counter = 1;
  e->Pass();  // waits until 1100
  e->clock_ms = 1099;
  e->Pass();  // still asleep
  e->clock_ms = 1100;
  e->Pass();  // wakes, runs slot 5 (past time)
  e->Pass();  // past time cleared at once: runs
  EXPECT_EQ(Log(), (std::vector<std::string>{"SYSTEM:1", "SYSTEM:3", "SYSTEM:4"}));
  EXPECT_EQ(e->machine->system_process()->record.wake_up_ms, 0u);
}

// Slot 6: create processes "high" (order 200, after SYSTEM) and "low" (order 1, not yet reached).
int SpawnTwo(Machine& m, void* /*state*/) {
  for (auto [name, order] : {std::pair<const char*, int64_t>{"high", 200}, {"low", 1}}) {
    ProcessNode* node = m.CreateProcess(&m.process_root(), name, false, order);
    m.EnterScript(node->record, 0);
  }
  test::RecordAndContinue(m, nullptr);
  return -1;
}

TEST_F(SchedulerTest, ProcessesStartedDuringAPassRunOnlyWhereThePassHasNotBeen) {
  SchedulerGame sg;
  sg.g.Cmd(sg.s, 6, {}, 11);
  sg.g.Cmd(sg.s, 1, {}, 12);
  auto e = Start(sg.g);
  e->machine->SetHandler(6, &SpawnTwo);
  e->machine->system_process()->record.program_counter = 1;
  e->Pass();
  e->Pass();
  EXPECT_EQ(Log(), (std::vector<std::string>{"SYSTEM:1", "low:1", "high:2", "SYSTEM:2", "low:2"}));
}

// Slot 7: remove the process named "victim"; slot 8: remove the current process.
int RemoveVictim(Machine& m, void* /*state*/) {
  ProcessNode* victim = m.process_root().FindChild("victim", false);
  if (victim != nullptr) m.RemoveProcess(victim);
  test::RecordAndContinue(m, nullptr);
  m.current_process()->program_counter = m.current_command();
  return -1;
}
int RemoveSelf(Machine& m, void* /*state*/) {
  test::RecordAndContinue(m, nullptr);
  m.RemoveProcess(m.current_node());
  return -1;
}

TEST_F(SchedulerTest, RemovingProcessesDuringAPassIsSafe) {
  SchedulerGame sg;
  sg.g.Cmd(sg.s, 7, {}, 11);
  sg.g.Cmd(sg.s, 8, {}, 12);
  auto e = Start(sg.g);
  e->machine->SetHandler(7, &RemoveVictim);
  e->machine->SetHandler(8, &RemoveSelf);
  e->machine->system_process()->record.enabled = 0;
  Spawn(*e, "last", 1);
  Spawn(*e, "victim", 5);
  Spawn(*e, "self", 10, 2);
  Spawn(*e, "killer", 20, 1);
  e->Pass();
  e->Pass();
  EXPECT_EQ(Log(),
            (std::vector<std::string>{"killer:1", "self:1", "last:1", "killer:2", "last:2"}));
  EXPECT_EQ(e->machine->process_root().FindChild("self", false), nullptr);
  EXPECT_EQ(e->machine->process_root().FindChild("victim", false), nullptr);
}

TEST_F(SchedulerTest, GroupFlagsSuspendEverythingBelow) {
  SchedulerGame sg;
  auto e = Start(sg.g);
  Machine& m = *e->machine;
  m.system_process()->record.enabled = 0;
  ProcessNode* group = m.CreateProcess(&m.process_root(), "g", true, 5);
  Spawn(*e, "child", 1, 0, group);
  group->record.enabled = 0;
  e->Pass();
  group->record.enabled = 1;
  group->record.exists = 0;
  e->Pass();
  group->record.exists = 1;
  e->Pass();
  EXPECT_EQ(Log(), (std::vector<std::string>{"child:3"}));
}

TEST_F(SchedulerTest, TextWaitHoldsTheProcessUntilTheServiceClearsIt) {
  SchedulerGame sg;
  auto e = Start(sg.g);
  Machine& m = *e->machine;
  struct SecondCallEnds final : MessagePort {
    int calls = 0;
    void EndMessage(Machine&) override {}
    int PrintValue(Machine&, std::string_view) override { return 0; }
    void ServeTextWait(Machine& mm) override {
      if (++calls == 2) mm.current_process()->text_wait = 0;
    }
  } port;
  m.ports.message = &port;
  m.system_process()->record.text_wait = 1;
  e->Pass();
  e->Pass();
  EXPECT_EQ(port.calls, 2);
  EXPECT_EQ(Log(), (std::vector<std::string>{"SYSTEM:2"}));
}

// Slot 9 is a no-operation; slot 12 ends the program.
TEST_F(SchedulerTest, QuitEndsTheDispatchLoopAndThePass) {
  SchedulerGame sg;
  sg.g.Cmd(sg.s, 9, {}, 11);
  sg.g.Cmd(sg.s, 12, {}, 12);
  sg.g.Cmd(sg.s, 24, {}, 13);  // never reached
  auto e = Start(sg.g);
  Machine& m = *e->machine;
  m.system_process()->record.program_counter = 1;
  Spawn(*e, "lower", 1);
  e->Pass();
  EXPECT_TRUE(e->run.Quitting());
  EXPECT_EQ(m.system_process()->record.program_counter, 3);
  EXPECT_TRUE(Log().empty()) << "the pass skips processes once the quit flag is set";
  EXPECT_TRUE(e->dialog_codes.empty());
  EXPECT_EQ(e->run.restart, 0);
}

TEST_F(SchedulerTest, RunningPastTheLastCommandIsReported) {
  SchedulerGame sg;
  sg.g.Cmd(sg.s, 9, {}, 11);
  auto e = Start(sg.g);
  e->machine->system_process()->record.program_counter = 1;
  e->Pass();
  EXPECT_EQ(e->dialog_codes, std::vector<int>{kErrPastScriptEnd});
  EXPECT_TRUE(e->run.Quitting());
}

TEST_F(SchedulerTest, DefaultHandlerReports900050) {
  SchedulerGame sg;
  sg.g.Cmd(sg.s, 45, {}, 11);
  auto e = Start(sg.g);
  Machine& m = *e->machine;
  for (int n : {24, 25, 26, 27, 45, 68, 95, 96, 97, 98, 99}) {
    EXPECT_EQ(m.handler(n).fn, &Machine::DefaultHandler) << n;
  }
  EXPECT_EQ(m.handler(12).fn, &EndProgramHandler);
  EXPECT_EQ(m.handler(0).fn, &BindOnlyHandler);
  EXPECT_EQ(m.handler(9).fn, &NoOperationHandler);
  EXPECT_EQ(m.handler(100).fn, &Machine::DefaultHandler);
  m.system_process()->record.program_counter = 1;
  e->Pass();
  EXPECT_EQ(e->dialog_codes, std::vector<int>{kErrUnassignedCommand});
  EXPECT_EQ(m.last_result(), -1);
}

TEST_F(SchedulerTest, SetHandlerReachesLoadedScripts) {
  SchedulerGame sg;
  auto e = Start(sg.g);
  Machine& m = *e->machine;
  m.SetHandler(1, nullptr);
  EXPECT_EQ(m.script(0)->handlers[0].fn, &Machine::DefaultHandler);
  m.SetHandler(1, &RecordAndRepeat);
  e->Pass();
  EXPECT_EQ(Log(), (std::vector<std::string>{"SYSTEM:1"}));
}

TEST_F(SchedulerTest, MissingSystemStartEndsWithAReport) {
  GameBuilder g;
  const int s = g.AddScript("main.txt");
  g.Cmd(s, 12, {}, 1);
  g.AddLabel("START", s, 0);
  TestEngine e(g);
  EXPECT_NE(e.Load(), 0);
  EXPECT_EQ(e.dialog_codes, std::vector<int>{kErrLabelNotFound});
  EXPECT_TRUE(e.run.Quitting());
}

TEST_F(SchedulerTest, SystemStartSetsTheBlockDepthsOfTheLabel) {
  GameBuilder g;
  const int s0 = g.AddScript("a.txt");
  const int s1 = g.AddScript("b.txt");
  g.Cmd(s0, 12, {}, 1);
  g.Cmd(s1, 9, {}, 1);
  g.Cmd(s1, 12, {}, 2);
  g.AddLabel("SYSTEM_START", s1, 1, 3, 2);
  TestEngine e(g);
  ASSERT_EQ(e.Load(), 0);
  const ProcessRecord& p = e.machine->system_process()->record;
  EXPECT_EQ(p.script_number, s1);
  EXPECT_EQ(p.program_counter, 1);
  EXPECT_EQ(p.block.condition_depth, 3);
  EXPECT_EQ(p.block.loop_depth, 2);
  EXPECT_EQ(e.machine->script(s0), nullptr) << "only entered scripts are loaded";
}

int CountingGate(Machine& m, void* /*state*/) {
  HandlerLog::Get().entries.push_back("gate");
  return Machine::RunCurrentHandler(m, nullptr);
}

TEST_F(SchedulerTest, PausedGameDispatchesThroughThePauseGate) {
  SchedulerGame sg;
  auto e = Start(sg.g);
  e->machine->SetPauseGate(&CountingGate);
  e->run.run_while_inactive = 0;
  e->run.paused = 1;
  e->Pass();
  e->run.paused = 0;
  e->Pass();
  EXPECT_EQ(Log(), (std::vector<std::string>{"gate", "SYSTEM:1", "SYSTEM:2"}));
}

// Pauses the game from inside a pass, as a command that changes the run flags does.
int PauseAndContinue(Machine& m, void* /*state*/) {
  HandlerLog::Get().entries.push_back("pause");
  m.run.run_while_inactive = 0;
  m.run.paused = 1;
  m.NoteRunFlagsChanged();
  return 0;
}

// The command after the one that paused goes through the gate in the same pass; once the game
// runs again the script goes on without it.
TEST_F(SchedulerTest, PauseFromAHandlerReachesTheNextCommand) {
  GameBuilder g;
  const int s = g.AddScript("main.txt");
  g.Cmd(s, 9, {}, 1);  // no operation
  g.Cmd(s, 2, {}, 2);  // pause
  g.Cmd(s, 9, {}, 3);
  g.Cmd(s, 1, {}, 4);  // record and repeat
  g.AddLabel("SYSTEM_START", s, 0);
  auto e = Start(g);
  e->machine->SetHandler(2, &PauseAndContinue);
  e->machine->SetPauseGate(&CountingGate);
  e->Pass();
  e->run.paused = 0;
  e->Pass();
  EXPECT_EQ(Log(), (std::vector<std::string>{"pause", "gate", "gate", "SYSTEM:1", "SYSTEM:2"}));
}

int LoopForever(Machine& m, void* /*state*/) {
  m.current_process()->program_counter = m.current_command();
  return 0;
}

TEST_F(SchedulerTest, DebugCornerEscapeEndsAnEndlessLoop) {
  SchedulerGame sg;
  sg.g.Cmd(sg.s, 2, {}, 11);
  auto e = Start(sg.g);
  Machine& m = *e->machine;
  m.SetHandler(2, &LoopForever);
  m.system_process()->record.program_counter = 1;
  e->run.debug_mode = 1;
  // The cursor visits the four corners of a 1920 x 1080 desktop and the middle in turn.
  struct CornerTour final : PointerPort, HostPort {
    int corner = 0;
    std::string asked;
    bool DesktopMousePosition(int32_t* x, int32_t* y) override {
      const int32_t xs[] = {0, 0, 1919, 1919, 500};
      const int32_t ys[] = {0, 1079, 0, 1079, 500};
      *x = xs[corner % 5];
      *y = ys[corner % 5];
      ++corner;
      return true;
    }
    void RestartFrameCount() override {}
    void DesktopSize(int32_t* w, int32_t* h) override {
      *w = 1920;
      *h = 1080;
    }
    bool AskYesNo(std::string_view caption, std::string_view) override {
      asked = Cp932ToUtf8(caption);
      return true;
    }
  } tour;
  m.ports.pointer = &tour;
  m.ports.host = &tour;
  e->Pass();
  EXPECT_TRUE(e->run.Quitting());
  EXPECT_EQ(tour.asked, "[デバッグ機能]");
  EXPECT_EQ(m.debug_command_count(), 4u * 1024u);
}

// Counts busy checks; says "end the run" at the `stop_at`-th.
struct BusyChecks {
  int calls = 0;
  int stop_at = 0;
};
int CountBusyCheck(Machine& /*m*/, void* state) {
  BusyChecks& checks = *static_cast<BusyChecks*>(state);
  return ++checks.calls == checks.stop_at ? 1 : 0;
}

TEST_F(SchedulerTest, AProcessThatNeverStopsIsCheckedAndStoppedOnlyFromOutside) {
  // SYSTEM: a no-operation (line 11), then back to it (line 12) for ever; "quick" stops by
  // itself after a few commands and is never checked.
  SchedulerGame sg;
  sg.g.Cmd(sg.s, 9, {}, 11);
  sg.g.Cmd(sg.s, 2, {}, 12);
  sg.g.Cmd(sg.s, 9, {}, 13);
  sg.g.Cmd(sg.s, 3, {}, 14);
  auto e = Start(sg.g);
  Machine& m = *e->machine;
  m.SetHandler(2, [](Machine& mm, void*) {
    mm.current_process()->program_counter = 1;
    return 0;
  });
  m.SetHandler(3, &test::RecordAndStop);
  m.system_process()->record.program_counter = 1;
  Spawn(*e, "quick", 50, 3);
  BusyChecks checks{0, 3};
  m.SetBusyCheck(&CountBusyCheck, &checks);
  e->Pass();
  // Checked after every 65,536 commands; the third check ended the turn, after an even count
  // of commands: the last one was the jump back.
  EXPECT_EQ(checks.calls, 3);
  EXPECT_FALSE(e->run.Quitting());
  ASSERT_TRUE(m.stopped_process().has_value());
  EXPECT_EQ(m.stopped_process()->path, "SYSTEM");
  EXPECT_EQ(m.stopped_process()->script_file, "main.txt");
  EXPECT_EQ(m.stopped_process()->line, 12);
  EXPECT_EQ(Log(), std::vector<std::string>{"quick:1"});
}

TEST_F(SchedulerTest, AStopRequestEndsATurnAndNoReportClearsIt) {
  // A stop request arrives in the middle of a long turn (as from a signal); a non-fatal report
  // right after clears the quit flag but not the request, and the turn ends at once.
  SchedulerGame sg;
  sg.g.Cmd(sg.s, 9, {}, 11);
  sg.g.Cmd(sg.s, 2, {}, 12);
  auto e = Start(sg.g);
  Machine& m = *e->machine;
  int calls = 0;
  m.SetHandler(
      2,
      [](Machine& mm, void* state) {
        if (++*static_cast<int*>(state) == 1000) {
          mm.run.quit.fetch_or(RunState::kStopRequest);
          mm.reports.Report(110200, false);
        }
        mm.current_process()->program_counter = 1;
        return 0;
      },
      &calls);
  m.system_process()->record.program_counter = 1;
  e->Pass();
  EXPECT_EQ(calls, 1000);
  EXPECT_TRUE(e->run.Quitting());
  EXPECT_TRUE(e->run.StopRequested());
  ASSERT_TRUE(m.stopped_process().has_value());
  EXPECT_EQ(m.stopped_process()->line, 12);
  e->run.SetQuit(false);
  EXPECT_TRUE(e->run.Quitting()) << "a stop request outlasts the quit flag";
}

}  // namespace
}  // namespace talven
