// The control-flow and script-level commands of the control-flow commands.
//
//   11 else branch      28 jump           29 call            30 condition block
//   31 block end jump   32 leave blocks   33 restart block   34 block end
//   41 loop  42 loop break  43 loop continue  44 loop end    62 return
//   13 error switches   23 frame rate     38 label exists    76 timer switches   86 wait
//   77 process start    78 process end    79 process query   (vm/processes.cpp)
//   64 text end, 94 print value, 93 file header query, 70 clear memory files: through the
//   machine's ports (vm/ports.h)
// 0, 9, 12, 14, 37, ... (bind only, no operation, end program) are installed by the machine.
//
// ControlFlowState holds what these commands keep outside the process records. It is owned by
// the caller (the engine core) and must outlive the machine's use of the commands.
//
// The state is reached through Machine::control_flow, which InstallControlFlowCommands sets.
//
// Implementation choices:
//   - 41 (loop) does not call `bind arguments`: it evaluates its count record itself and reads
//     the end target from the second record, so a command table that lists the end-target holder
//     as a number parameter cannot make binding evaluate it.
//   - 23 with a frame rate below 1: report 101010 (the range error "at least 1"), fatal; the
//     rate never reaches the pacing.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "vm/timers.h"
#include "vm/variables.h"

namespace talven {

class Machine;

struct ControlFlowState {
  TimerState timers;
  uint8_t error_switches[128];
  uint8_t screen_saver_allowed = 1;  // timer_switch's screensaver
  bool main_window_active = true;    // the core keeps this current (timer_switch's run_inactive)

  // The source of system variables 48, 50-60, 103, 104 (made by InstallControlFlowCommands).
  std::unique_ptr<SystemVariableSource> variables_source;

  ControlFlowState() {
    for (uint8_t& s : error_switches) s = 1;
  }
};

// Installs every control-flow handler and registers the system variables 48, 50-60, 103 and 104.
void InstallControlFlowCommands(Machine& m, ControlFlowState& state);
// The state installed for `m` (nullptr before InstallControlFlowCommands).
ControlFlowState* ControlFlowStateOf(const Machine& m);

// Handlers (exposed for tests).
int ElseBranchCommand(Machine& m, void* /*state*/);        // 11
int ErrorSwitchesCommand(Machine& m, void* /*state*/);     // 13
int FrameRateCommand(Machine& m, void* /*state*/);         // 23
int JumpCommand(Machine& m, void* /*state*/);              // 28
int CallCommand(Machine& m, void* /*state*/);              // 29
int ConditionBlockCommand(Machine& m, void* /*state*/);    // 30
int BlockEndJumpCommand(Machine& m, void* /*state*/);      // 31
int LeaveBlocksCommand(Machine& m, void* /*state*/);       // 32
int RestartBlockCommand(Machine& m, void* /*state*/);      // 33
int BlockEndCommand(Machine& m, void* /*state*/);          // 34
int LabelExistsCommand(Machine& m, void* /*state*/);       // 38
int LoopCommand(Machine& m, void* /*state*/);              // 41
int LoopBreakCommand(Machine& m, void* /*state*/);         // 42
int LoopContinueCommand(Machine& m, void* /*state*/);      // 43
int LoopEndCommand(Machine& m, void* /*state*/);           // 44
int ReturnCommand(Machine& m, void* /*state*/);            // 62
int TextEndCommand(Machine& m, void* /*state*/);           // 64
int ClearMemoryFilesCommand(Machine& m, void* /*state*/);  // 70
int TimerSwitchesCommand(Machine& m, void* /*state*/);     // 76
int ProcessStartCommand(Machine& m, void* /*state*/);      // 77
int ProcessEndCommand(Machine& m, void* /*state*/);        // 78
int ProcessQueryCommand(Machine& m, void* /*state*/);      // 79
int WaitCommand(Machine& m, void* /*state*/);              // 86
int FileHeaderQueryCommand(Machine& m, void* /*state*/);   // 93
int PrintValueCommand(Machine& m, void* /*state*/);        // 94

constexpr int kErrUnmatchedBlock = 101300;
constexpr int kErrTooDeep = 101600;
constexpr int kErrLoopEndWithoutLoop = 108120;

}  // namespace talven
