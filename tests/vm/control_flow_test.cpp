// condition blocks, loops, jumps, calls, processes and snapshots, run as small
// hand-built scripts through the real scheduler.
#include <gtest/gtest.h>

#include "vm/control_flow.h"
#include "vm/processes.h"
#include "vm/script_fixture.h"
#include "vm/system_variables.h"
#include "vm/variable_commands.h"

namespace talven::test {
namespace {

// Runs short hand-written command lists through the scheduler and then reads variables, block
// state and reports. Rig installs the commands and declares the shared variables: results in array
// 2500, a counter in 2501 and a text in 2000. The small helpers build command records, and the
// holders in them name other commands by their index in the same list, counted from 0, so
// inserting a command means renumbering the targets after it. A typical test adds labels, loads a
// script, runs some passes and compares.
struct Rig : ScriptRig {
  ControlFlowState state;
  Rig() {
    InstallVariableCommands(*machine);
    InstallControlFlowCommands(*machine, state);
    Int(2500, {20});  // results
    Int(2501);        // counter i
    Text(2000);
    // Marks the parameters that take text: the label of a call, and slots 20 to 29 of both calls
    // (29) and returns (62). The lines after it do the same for the process and label commands.
    SetKind(29, 0, ParamKind::kText);
    for (int k = 20; k < 30; ++k) SetKind(29, k, ParamKind::kText);
    for (int k = 20; k < 30; ++k) SetKind(62, k, ParamKind::kText);
    for (int k : {0, 34, 35}) SetKind(77, k, ParamKind::kText);
    SetKind(78, 0, ParamKind::kText);
    SetKind(79, 0, ParamKind::kText);
    SetKind(79, 1, ParamKind::kText);
    SetKind(38, 0, ParamKind::kText);
  }
  int64_t R(int k) { return I(2500, k); }
  // Refers to the live block state of SYSTEM, so the depths read after a run show whether each
  // block was closed.
  BlockState& block() { return machine->system_process()->record.block; }
};

CommandRecord C(uint8_t n, std::vector<ArgRecord> args = {}) {
  return {n, std::move(args)};
}
CommandRecord End() {
  return C(12);
}
// r[k] = value
CommandRecord Set(int k, Tokens value, uint8_t op = 0) {
  return C(39, {Arg(0, Tokens().V(2500).N(k).Close(), 1, op), Arg(1, std::move(value))});
}
// r[value of element index expression] = value
CommandRecord SetAt(Tokens index, Tokens value) {
  return C(39, {Arg(0, Tokens().V(2500).Bytes(index).Close()), Arg(1, std::move(value))});
}
CommandRecord Inc() {
  // Operation 1 on the target adds the value to the variable, where the default 0 in Set stores
  // it.
  return C(39, {Arg(0, Tokens().H(2501), 1, 1), Arg(1, Tokens().N(1))});
}
CommandRecord Loop(Tokens count, int32_t end) {
  // The holder carries the index of the closing command 44, where a loop that runs zero times has
  // to go.
  return C(41, {Arg(0, std::move(count)), Holder(end, 1)});
}
CommandRecord If(Tokens cond, int32_t next, int32_t end) {
  // Here next is the index of the following branch, or 0 if there is none, and end is the index of
  // the closing 34.
  return C(30, {Arg(0, std::move(cond)), Holder(next, 1), Holder(end, 2)});
}

TEST(ControlFlowTest, LoopCountsAndSystemVariable48) {
  Rig rig;
  // System variable 48 gives the number of the current iteration, counted from 1. The body stores
  // it in the result of the same number, so three iterations fill results 1 to 3.
  rig.Load({Loop(Tokens().N(3), 2), SetAt(Tokens().H(48), Tokens().H(48)), C(44), End()});
  rig.Run();
  EXPECT_EQ(rig.reports.report_count(), 0);
  EXPECT_EQ(rig.R(1), 1);
  EXPECT_EQ(rig.R(2), 2);
  EXPECT_EQ(rig.R(3), 3);
  EXPECT_EQ(rig.block().loop_depth, 0);
}

TEST(ControlFlowTest, LoopCountZeroNegativeAndEndless) {
  struct Case {
    // A count of 0 skips the body and a positive one is taken as it is. A negative count runs the
    // body once, except -1, which has no end.
    int64_t count;
    int64_t runs;
  } const cases[] = {{0, 0}, {1, 1}, {-5, 1}, {4, 4}};
  for (const auto& c : cases) {
    Rig rig;
    rig.Load({Loop(Tokens().N(c.count), 2), Inc(), C(44), End()});
    rig.Run();
    EXPECT_EQ(rig.I(2501), c.runs) << c.count;
    EXPECT_EQ(rig.block().loop_depth, 0);
  }
  Rig rig;  // endless until a break inside a condition block
  // The break at 3 leaves the loop from inside the block opened at 2. It has to drop that block as
  // well, because the 34 at 4 is never reached on this path.
  rig.Load({Loop(Tokens().N(-1), 5), Inc(), If(Tokens().H(2501).N(5).Op('Z'), 0, 4), C(42), C(34),
            C(44), End()});
  rig.Run();
  EXPECT_EQ(rig.reports.report_count(), 0);
  EXPECT_EQ(rig.I(2501), 5);
  EXPECT_EQ(rig.block().loop_depth, 0);
  EXPECT_EQ(rig.block().condition_depth, 0);
}

TEST(ControlFlowTest, BreakOutOfTwoLoopsAndContinue) {
  Rig rig;
  // The break at 3 names two levels, so the increment runs once in all. Leaving one loop only
  // would let the outer loop start the inner one again. Execution goes on after the outer end, at
  // 6.
  rig.Load({Loop(Tokens().N(3), 5),          // 0
            Loop(Tokens().N(3), 4),          // 1
            Inc(),                           // 2
            C(42, {Arg(0, Tokens().N(2))}),  // 3 break both
            C(44),                           // 4
            C(44),                           // 5
            Set(0, Tokens().N(77)), End()});
  rig.Run();
  EXPECT_EQ(rig.reports.report_count(), 0);
  EXPECT_EQ(rig.I(2501), 1);
  EXPECT_EQ(rig.R(0), 77);
  EXPECT_EQ(rig.block().loop_depth, 0);
  Rig cont;  // continue: the iteration counts, the rest of the body is skipped
  // Each iteration jumps from 2 past the assignment at 3 to the loop end, so the counter reaches 3
  // while result 0 keeps its 0.
  cont.Load({Loop(Tokens().N(3), 4), Inc(), C(43), Set(0, Tokens().N(1)), C(44), End()});
  cont.Run();
  EXPECT_EQ(cont.I(2501), 3);
  EXPECT_EQ(cont.R(0), 0);
}

TEST(ControlFlowTest, IfElseChains) {
  // if (x == k) r0 = 1 elif (x == 2) r0 = 2 else r0 = 3
  for (int x : {1, 2, 5}) {
    Rig rig;
    rig.Int(2502, {}, x);
    // A failed condition goes on to the next branch: x = 5 fails at 0 and 3, then enters the 11 at
    // 6, which has no condition and so acts as the else. Command 31 ends a branch that was taken
    // by going to the end at 8, so x = 1 runs only the assignment at 1.
    rig.Load({If(Tokens().H(2502).N(1).Op('='), 3, 8),                       // 0
              Set(0, Tokens().N(1)),                                         // 1
              C(31),                                                         // 2
              C(11, {Arg(0, Tokens().H(2502).N(2).Op('=')), Holder(6, 1)}),  // 3
              Set(0, Tokens().N(2)),                                         // 4
              C(31),                                                         // 5
              C(11),                                                         // 6
              Set(0, Tokens().N(3)),                                         // 7
              C(34),                                                         // 8
              End()});
    rig.Run();
    EXPECT_EQ(rig.reports.report_count(), 0) << x;
    EXPECT_EQ(rig.R(0), x == 1 ? 1 : x == 2 ? 2 : 3) << x;
    EXPECT_EQ(rig.block().condition_depth, 0);
  }
}

TEST(ControlFlowTest, RestartBlockMakesAWhileLoop) {
  Rig rig;  // while (i < 4) { i += 1; restart }
  // Command 33 returns to the condition at 0, which is tested again. The counter goes from 0 to 4,
  // the test then fails and the block ends. The restart must not open a second level, or the depth
  // would not return to 0.
  rig.Load({If(Tokens().H(2501).N(4).Op('<'), 0, 3), Inc(), C(33), C(34), End()});
  rig.Run();
  EXPECT_EQ(rig.reports.report_count(), 0);
  EXPECT_EQ(rig.I(2501), 4);
  EXPECT_EQ(rig.block().condition_depth, 0);
}

TEST(ControlFlowTest, UnmatchedBlockCommands) {
  // Each of these needs an open condition block: the end of a branch, a further branch and the end
  // of the block.
  for (uint8_t n : {31, 11, 34}) {
    Rig rig;
    rig.Load({C(n), End()});
    rig.Run();
    EXPECT_EQ(rig.reports.last_code(), kErrUnmatchedBlock) << int(n);
  }
  Rig rig;
  rig.Load({C(44), End()});
  rig.Run();
  EXPECT_EQ(rig.reports.last_code(), kErrLoopEndWithoutLoop);
}

TEST(ControlFlowTest, JumpOutOfTwoBlocksTakesTheLabelDepth) {
  Rig rig;
  // Both blocks share the end at 3, and the label lies behind it at 4 with depth 0. The jump
  // bypasses the 34, so the depths must come from the label itself.
  rig.AddLabel("OUT", 4, 0, 0);
  rig.Load({If(Tokens().N(1), 0, 3), If(Tokens().N(1), 0, 3),
            C(28, {Arg(0, Tokens().Str("OUT"), 3)}), C(34), Set(0, Tokens().N(9)), End()});
  rig.Run();
  EXPECT_EQ(rig.reports.report_count(), 0);
  EXPECT_EQ(rig.R(0), 9);
  EXPECT_EQ(rig.block().condition_depth, 0);
  Rig missing;
  missing.Load({C(28, {Arg(0, Tokens().Str("NOPE"), 3)}), End()});
  missing.Run();
  EXPECT_EQ(missing.reports.last_code(), kErrLabelNotFound);
}

TEST(ControlFlowTest, CallParametersAndReturnValues) {
  Rig rig;
  rig.AddLabel("SUB", 5);
  // A call takes its label in parameter 0, so its integers start with slot 1 in parameter 1; slot
  // 2 is left out on purpose. Variable 53 tells whether a slot was given and 50 holds its value.
  rig.Load({C(29, {Arg(0, Tokens().Str("SUB"), 0), Arg(1, Tokens().N(7)), Arg(3, Tokens().N(9))}),
            Set(4, Tokens().V(54).N(1).Close()),                                           // 1
            Set(5, Tokens().V(57).N(2).Close()),                                           // 2
            C(39, {Arg(0, Tokens().H(2000), 3), Arg(1, Tokens().V(56).N(2).Close(), 3)}),  // 3
            End(),                                                                         // 4
            Set(0, Tokens().V(53).N(1).Close()),                                           // 5 SUB
            Set(1, Tokens().V(53).N(2).Close()), Set(2, Tokens().V(50).N(1).Close()),
            Set(3, Tokens().V(50).N(3).Close()),
            C(62, {Arg(0, Tokens().N(11)), Arg(21, Tokens().Str("ret"), 3)})});
  rig.Run();
  EXPECT_EQ(rig.reports.report_count(), 0) << rig.reports.last_code();
  EXPECT_EQ(rig.R(0), 1);
  EXPECT_EQ(rig.R(1), 0);  // slot 2 not given
  EXPECT_EQ(rig.R(2), 7);
  EXPECT_EQ(rig.R(3), 9);
  EXPECT_EQ(rig.R(4), 11);
  EXPECT_EQ(rig.R(5), 1);
  EXPECT_EQ(rig.T(2000), "ret");
  EXPECT_EQ(rig.block().call_depth, 0);
}

TEST(ControlFlowTest, FatalReportInsideSubroutineNamesFileAndLine) {
  Rig rig;
  rig.AddLabel("SUB", 2);
  // The End at 1 keeps the caller from running into the subroutine at 2.
  std::vector<CommandRecord> script = {C(29, {Arg(0, Tokens().Str("SUB"), 0)}), End(),
                                       Set(0, Tokens().N(1).Op('?'))};
  // A line number on the failing command alone shows that the report takes its place from the
  // subroutine and not from the call.
  script[2].line = 42;
  rig.Load(script);
  rig.Run();
  EXPECT_EQ(rig.reports.last_code(), kErrUnknownOperation);
  EXPECT_EQ(rig.reports.last_location_file(), "main.kx");
  EXPECT_EQ(rig.reports.last_location_line(), 42);
}

TEST(ControlFlowTest, SixtyFourthNestedCallReports) {
  Rig rig;
  // The label points at the call itself, so each call nests one deeper without ever returning. 63
  // levels fit, and the 64th call is refused with the depth left at 63.
  rig.AddLabel("SUB", 0);
  rig.Load({C(29, {Arg(0, Tokens().Str("SUB"), 0)})});
  rig.Run();
  EXPECT_EQ(rig.reports.last_code(), kErrTooDeep);
  EXPECT_EQ(rig.block().call_depth, 63);
}

TEST(ControlFlowTest, ReturnAtDepthZero) {
  Rig rig;
  // In SYSTEM a return without a call is an error, while in another process it ends that process
  // quietly, as the second half shows.
  rig.Load({C(62)});
  rig.Run();
  EXPECT_EQ(rig.reports.last_code(), kErrUnmatchedBlock);
  Rig other;
  ProcessNode* p = other.machine->CreateProcess(&other.machine->process_root(), "P", false, 5);
  // P gets the first script loaded and SYSTEM the second, hence script 1 for the label TOP.
  other.Load({C(62)}, p);
  // SYSTEM waits one frame and jumps back, which keeps the program alive while P runs its return
  // and is removed.
  other.Load({C(86, {Arg(0, Tokens().N(1))}), C(28, {Arg(0, Tokens().Str("TOP"), 3)})});
  other.AddLabel("TOP", 0, 0, 0, /*script=*/1);  // SYSTEM's script, the second one loaded
  other.Run(3);
  EXPECT_EQ(other.reports.report_count(), 0);
  EXPECT_EQ(other.machine->process_root().FindChild("P", false), nullptr);
}

TEST(ControlFlowTest, WaitFramesAndTimers) {
  Rig rig;
  // Parameter 0 of the wait counts frames and parameter 1 counts milliseconds.
  rig.Load({C(86, {Arg(0, Tokens().N(2))}), Inc(), C(86, {Arg(1, Tokens().N(100))}), Inc(), End()});
  rig.Run(1);
  EXPECT_EQ(rig.I(2501), 0);
  rig.Run(1);
  EXPECT_EQ(rig.I(2501), 0);
  rig.Run(1);  // two passes after the wait
  EXPECT_EQ(rig.I(2501), 1);
  // The clock is moved by hand, so three more passes bring the second wait no closer to its end.
  rig.Run(3);
  EXPECT_EQ(rig.I(2501), 1);
  rig.clock_ms += 100;
  rig.Run(1);
  EXPECT_EQ(rig.I(2501), 2);
}

TEST(ControlFlowTest, FrameRateBelowOneIsRefused) {
  Rig rig;
  // The first command sets 30 and turns frame skipping off. The second is refused before it stores
  // its 0, so the rate is still 30 afterwards.
  rig.Load({C(23, {Arg(0, Tokens().N(30)), Arg(1, Tokens().N(0))}), C(23, {Arg(0, Tokens().N(0))}),
            End()});
  rig.Run();
  EXPECT_EQ(rig.run.target_fps, 30);
  EXPECT_EQ(rig.run.frame_skip_allowed, 0);
  EXPECT_EQ(rig.reports.last_code(), kErrRangeMin);
}

TEST(ControlFlowTest, ErrorSwitchesAndLabelCheck) {
  Rig rig;
  rig.AddLabel("HERE", 0);
  rig.Dec(2503);
  rig.Load(
      {C(13, {Arg(2, Tokens().N(0)), Arg(99, Tokens().N(0x102))}),
       C(38, {Arg(0, Tokens().Str("HERE"), 3), Arg(1, Tokens().V(2500).N(0).Close()),
              Arg(2, Tokens().N(1))}),
       C(38, {Arg(0, Tokens().Str("THERE"), 3), Arg(1, Tokens().V(2500).N(1).Close()),
              Arg(2, Tokens().N(1))}),
       C(38, {Arg(0, Tokens().Str("HERE"), 3), Arg(1, Tokens().H(2503)), Arg(2, Tokens().N(1))}),
       End()});
  // Starts result 1 at a value that is neither answer, so the 0 checked below must have been
  // written by the command for the missing label.
  rig.machine->variables.StoreNumber(2500, 1, 5);
  rig.Run();
  EXPECT_EQ(rig.reports.report_count(), 0);
  EXPECT_EQ(rig.state.error_switches[1], 0);
  EXPECT_EQ(rig.state.error_switches[98], 2);
  EXPECT_EQ(rig.state.error_switches[2], 1);
  EXPECT_EQ(rig.R(0), 1);
  EXPECT_EQ(rig.R(1), 0);
  EXPECT_DOUBLE_EQ(rig.D(2503), 1.0);
}

TEST(ControlFlowTest, TimerSwitchesCommand) {
  Rig rig;
  rig.run.timer_base_ms[1] = 1000;
  // Parameter 3 switches the second timer, which has index 1 in both arrays.
  rig.Load({C(76, {Arg(3, Tokens().N(0))}), C(86, {Arg(0, Tokens().N(1))}),
            C(76, {Arg(3, Tokens().N(1)), Arg(0, Tokens().N(0))}), End()});
  rig.clock_ms = 1200;
  rig.Run(1);  // timer 2 off at 1200
  EXPECT_EQ(rig.state.timers.on[1], 0);
  rig.clock_ms = 1700;
  // At 1200 the timer had run for 200 ms. Moving its base from 1000 to 1500 leaves 200 ms on it at
  // 1700, so the time spent switched off does not count.
  rig.Run(2);  // on again at 1700: the base moves by 500
  EXPECT_EQ(rig.state.timers.on[1], 1);
  EXPECT_EQ(rig.run.timer_base_ms[1], 1500u);
  EXPECT_EQ(rig.state.screen_saver_allowed, 0);
}

TEST(ControlFlowTest, MessagePort) {
  Rig rig;
  struct PrintLog final : MessagePort {
    std::string printed;
    // Counts the calls, to show that command 64 ends the message exactly once.
    int ended = 0;
    void EndMessage(Machine&) override { ++ended; }
    int PrintValue(Machine&, std::string_view chars) override {
      // The bar after each value shows where one call ends and the next begins.
      printed += std::string(chars) + "|";
      return 0;
    }
    // Does nothing, so the wait that command 64 starts is never released and can be examined after
    // the pass.
    void ServeTextWait(Machine&) override {}
  } port;
  rig.machine->ports.message = &port;
  rig.Load({C(94, {Arg(0, Tokens().N(-12))}), C(94, {Arg(0, Tokens().F(0.5), 2)}),
            C(94, {Arg(0, Tokens().Str("ab"), 3)}), C(64, {Holder(7)}), End()});
  rig.Run(1);
  // Values arrive already turned into text, the decimal with six places.
  EXPECT_EQ(port.printed, "-12|0.500000|ab|");
  EXPECT_EQ(port.ended, 1);
  const ProcessRecord& p = rig.machine->system_process()->record;
  EXPECT_EQ(p.text_wait, 1);
  EXPECT_EQ(p.text_end_words[0], 0x10000u);  // bytes 0-3: parameter 0, -, type 1, op 0
  EXPECT_EQ(p.text_end_words[1], 7u);        // the length field
  EXPECT_FALSE(rig.run.Quitting());          // the process waits for the message engine
}

TEST(ProcessTest, SnapshotRoundTripThroughCommands79And77) {
  Rig rig;
  rig.AddLabel("BODY", 6);
  // The snapshot at 2 is taken inside a loop and a condition block and is overwritten on each of
  // the three iterations, so the last one, with the counter at 3, remains.
  rig.Load({Loop(Tokens().N(3), 4),                                        // 0
            If(Tokens().N(1), 0, 3),                                       // 1
            C(79, {Arg(0, Tokens().H(2000), 3), Arg(19, Tokens().N(1))}),  // 2
            C(34),                                                         // 3
            C(44),                                                         // 4
            C(77, {Arg(0, Tokens().Str("P"), 3), Arg(34, Tokens().Str("BODY"), 3),
                   Arg(35, Tokens().H(2000), 3), Arg(4, Tokens().N(44))}),  // 5
            End()});                                                        // 6
  // A single pass runs the loop, creates P from the snapshot and reaches End.
  rig.Run(1);
  EXPECT_EQ(rig.reports.report_count(), 0) << rig.reports.last_code();
  const std::string snapshot = rig.T(2000);
  ASSERT_GE(snapshot.size(), 8u);
  EXPECT_EQ(snapshot.substr(0, 8), std::string("\1\2\3\4\5\6\7\x8"));
  ProcessNode* p = rig.machine->process_root().FindChild("P", false);
  ASSERT_NE(p, nullptr);
  const BlockState& s = p->record.block;
  EXPECT_EQ(s.condition_depth, 1);
  EXPECT_EQ(s.loop_depth, 1);
  EXPECT_EQ(s.loops[0].counter, 3);
  EXPECT_EQ(s.loops[0].count, 3);
  EXPECT_EQ(s.loops[0].body_start, 1);
  EXPECT_EQ(s.conditions[0].start_command, 1);
  EXPECT_EQ(s.conditions[0].end_target, 3);
  // The position comes from the snapshot, right after the command that took it, and not from the
  // label BODY at 6.
  EXPECT_EQ(p->record.program_counter, 3);
  // Parameter 4 of the creating command fills start integer 1, so start values can be given along
  // with a snapshot.
  EXPECT_EQ(s.start_integers[1], 44);
  // A snapshot of the restored process gives the same bytes, so nothing that a snapshot carries is
  // lost on the way.
  EXPECT_EQ(MakeProcessSnapshot(*rig.machine, p->record), snapshot);
}

TEST(ProcessTest, MalformedSnapshotsAreReported) {
  Rig rig;
  ProcessRecord r;
  // Eight characters are as long as the opening bytes of a snapshot but differ from them.
  EXPECT_EQ(RestoreProcessSnapshot(*rig.machine, r, "12345678", 77), -1);
  EXPECT_EQ(rig.reports.last_code(), 900000);
  std::string good = MakeProcessSnapshot(*rig.machine, r);
  EXPECT_EQ(RestoreProcessSnapshot(*rig.machine, r, good.substr(0, good.size() - 3), 77), -1);
  // Replaces the last seven bytes without changing the length, so the refusal has a code of its
  // own and not the one for a malformed start.
  good.replace(good.size() - 7, 7, "xxxx.kx");
  EXPECT_EQ(RestoreProcessSnapshot(*rig.machine, r, good, 77), -1);
  EXPECT_EQ(rig.reports.last_code(), 102130);
}

TEST(ProcessTest, EndAndQuery) {
  Rig rig;
  rig.AddLabel("IDLE", 4);
  // In one pass SYSTEM creates Q, asks for its order, ends it and looks for it again. The label
  // IDLE points at End, so Q has a valid place to start.
  rig.Load({C(77, {Arg(0, Tokens().Str("Q"), 3), Arg(34, Tokens().Str("IDLE"), 3)}),
            C(79, {Arg(0, Tokens().V(2500).N(0).Close()), Arg(1, Tokens().Str("Q"), 3),
                   Arg(5, Tokens().N(1))}),
            C(78, {Arg(0, Tokens().Str("Q"), 3)}),
            C(79, {Arg(0, Tokens().V(2500).N(1).Close()), Arg(1, Tokens().Str("Q"), 3),
                   Arg(2, Tokens().N(1))}),
            End()});
  rig.Run(1);
  EXPECT_EQ(rig.R(0), 1);  // order 1
  EXPECT_EQ(rig.R(1), 0);  // gone
  Rig sys;
  // Without a name the command means the process that runs it, and SYSTEM may not be ended this
  // way.
  sys.Load({C(78)});
  sys.Run();
  EXPECT_EQ(sys.reports.last_code(), 101420);
  Rig missing;
  // Ending a process that does not exist is reported, whereas the query above just answers 0.
  missing.Load({C(78, {Arg(0, Tokens().Str("NOPE"), 3)})});
  missing.Run();
  EXPECT_EQ(missing.reports.last_code(), 101400);
}

}  // namespace
}  // namespace talven::test
