// The script machine: the command table and the 100-slot handler table, the loaded
// scripts, the process tree and its scheduler, the interpreter globals and the bound arguments.
//
// One Machine per engine; it is large (the expression machine's fixed stacks), so allocate it on
// the heap. Collaborators come by reference at construction: the run flags, the resource loader,
// the error reporter and the millisecond clock. The machine owns the variable store and the
// expression machine. What its commands need of the subsystems above it comes through the ports
// of vm/ports.h (`ports`), which the subsystems set while they install their commands.
//
// Handlers are installed with SetHandler(n, fn, state) by the command sets; the state pointer
// comes back to the handler on every call, so a command set keeps its state in an object of its
// own rather than in globals. Every slot starts as the default handler (900050, fatal). The
// machine itself installs the no-op and bind-only slots and `end program`.
//
// Threads: a Machine belongs to the thread that runs frames (the main thread, or the frame
// thread in frame-thread mode); nothing in it may be called from another thread.
//
// Reports chosen here:
//   - missing label "SYSTEM_START": 108180 (label not found) with the name, fatal;
//   - running past a script's last command (or a program counter outside the script): 900060,
//     located, fatal, with the script's source-file name;
//   - a script file that cannot be read: 104060 (not found) or 104010 (unreadable), located,
//     fatal; a corrupt one 104010 with the file name (vm/compiled_files.h); the script is then
//     left without commands;
//   - a script number not below the count of kxt_list.kbn on entry: 901030, located, fatal;
//   - an argument whose expression range lies outside the expression section: 104010 with the
//     script's file name, fatal (a resolved jump label, length field >= 0x10000000, is skipped
//     silently instead).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/report.h"
#include "base/run_state.h"
#include "platform/clock.h"
#include "vm/compiled_files.h"
#include "vm/error_report.h"
#include "vm/expression.h"
#include "vm/ports.h"
#include "vm/process.h"
#include "vm/variables.h"

namespace talven {

class ResourceLoader;
struct ControlFlowState;  // vm/control_flow.h

constexpr int kErrUnassignedCommand = 900050;
constexpr int kErrPastScriptEnd = 900060;
constexpr int kErrLabelNotFound = 108180;
constexpr int kErrRangeMinMax = 101000;
constexpr int kErrRangeMin = 101010;
constexpr int kErrRangeColourOrNone = 101020;
constexpr int kErrRangeColour = 101030;
constexpr int kErrRangeAboveThree = 101210;
constexpr int kErrRangeNegative = 101220;
constexpr uint32_t kResolvedLabelFlag = 0x10000000;  // command 28's length field when resolved

// One argument position of the bound arguments.
struct BoundArgument {
  uint8_t parameter_index = 0;
  uint8_t eval_type = 0;          // 1-4
  uint8_t assign_op = 0;          // 0 assign, 1 add, 2 subtract, 3 multiply, 4 divide
  int32_t expression_length = 0;  // the record's raw fields (block commands keep numbers here)
  int32_t expression_offset = 0;
  int64_t value = 0;         // kind 0: the numeric result; kinds 1, 2: what it held before
  char* text = nullptr;      // kind 1: this position's 4096-byte buffer (zero-terminated)
  uint32_t text_length = 0;  // kind 1: length of the text
  // The expression bytes (all kinds); nullptr when the record's range lies outside the
  // expression section (e.g. a number holder).
  const uint8_t* expression = nullptr;
  uint32_t expression_size = 0;
  ExpressionMachine::LastVariable target;  // kinds 0, 1: the last variable of the evaluation

  std::string_view Text() const {
    return text != nullptr ? std::string_view(text, text_length) : std::string_view();
  }
};

struct BoundArguments {
  static constexpr int kGivenEntries = 100;
  static constexpr int kPositions = 256;  // positions 1..255 (the count is a byte)
  static constexpr size_t kTextSize = 4096;

  // given[p] = 1-based position of the argument that supplied parameter index p, 0 if none.
  uint8_t given[kGivenEntries] = {};
  int32_t count = 0;                           // argument count of the bound command
  std::array<BoundArgument, kPositions> at{};  // at[1..count]
  std::array<std::unique_ptr<char[]>, kPositions> text_buffers;  // allocated on first use

  // Parameter index p, as handlers name it: ParamIndex(Cmd::kSound, "file")
  // (vm/command_catalogue.h).
  bool Given(int p) const { return p >= 0 && p < kGivenEntries && given[p] != 0; }
  const BoundArgument* Param(int p) const { return Given(p) ? &at[given[p]] : nullptr; }
  int64_t Value(int p, int64_t fallback = 0) const {
    const BoundArgument* a = Param(p);
    return a != nullptr ? a->value : fallback;
  }
  std::string_view Text(int p) const {
    const BoundArgument* a = Param(p);
    return a != nullptr ? a->Text() : std::string_view();
  }
};

class Machine final : public ReportLocator {
 public:
  static constexpr int kHandlerSlots = 100;

  Machine(RunState& run, ResourceLoader& loader, ErrorReports& reports, Clock& clock);
  ~Machine() override;
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // --- Collaborators and owned subsystems ---
  RunState& run;
  ResourceLoader& loader;
  ErrorReports& reports;
  Clock& clock;
  // The ports the subsystems above provide (see vm/ports.h); the engine checks them at start-up.
  MachinePorts ports;
  VariableStore variables;
  ExpressionMachine expressions;

  // --- Compiled tables, filled by LoadScripts ---
  CommandTable commands;
  VariableTableInfo table_info;
  ScriptList script_list;
  bool script_list_loaded = false;
  VariableDefinitions variable_definitions;
  LabelTable labels;
  // The configuration script (loaded by the core with LoadConfigScript during start-up); range
  // classes 25 and 26 read its screen size.
  ConfigScript config;
  const std::array<uint8_t, 4> script_key;

  // --- Handler table ---
  // Installs `fn` with `state` (not owned; it must outlive the machine's use of the slot) in
  // slot n (0-99); nullptr restores the default handler. Scripts already loaded get the new
  // handler too.
  void SetHandler(int n, CommandHandler fn, void* state = nullptr);
  HandlerSlot handler(int n) const;
  static int DefaultHandler(Machine& m, void* /*state*/);  // 900050, fatal, returns -1
  // The pause gate of the engine core, called instead of the handler while the game is paused (run-
  // while-inactive off and paused). The default runs the current command's handler.
  void SetPauseGate(CommandHandler gate, void* state = nullptr) {
    pause_gate_ = gate != nullptr ? HandlerSlot{gate, state} : HandlerSlot{&RunCurrentHandler};
  }
  // Calls the handler of the current command (for pause gates).
  static int RunCurrentHandler(Machine& m, void* /*state*/);

  // --- Start-up and scripts ---
  // The start-up chain (kxe, kxc, kxt, kxt_list, kxv, global variables, kxl) and the start of
  // "SYSTEM" at "SYSTEM_START". 0, or non-zero after a report.
  int LoadScripts();
  // The compiled tables alone (the chain above without starting "SYSTEM"). 0, or -1 after a
  // report.
  int LoadStartupFiles();
  // Loads script n once. 0, or the result of the report.
  int LoadScript(int n);
  // `enter script`: load if needed, copy the dispatch array and section pointers.
  int EnterScript(ProcessRecord& process, int n);
  const ScriptRecord* script(int n) const {
    return n >= 0 && static_cast<size_t>(n) < scripts_.size()
               ? scripts_[static_cast<size_t>(n)].get()
               : nullptr;
  }
  // Source-file name of script n ("" when unknown).
  std::string_view ScriptName(int n) const;

  // --- Processes ---
  ProcessNode& process_root() { return process_root_; }
  ProcessNode* system_process() const { return system_process_; }
  // Creates a node with a fresh record (exists and enabled set) under `parent`.
  ProcessNode* CreateProcess(ProcessNode* parent, std::string_view name, bool group, int64_t order);
  // Unlinks `node` (and everything below it) from the tree; safe during a scheduler pass (the
  // node is destroyed when the outermost pass ends, and the pass continues with its siblings).
  void RemoveProcess(ProcessNode* node);

  // --- Scheduler and interpreter ---
  // One pass over the process tree (the caller increments run.script_pass_counter first).
  int RunSchedulerPass();
  ProcessNode* current_node() const { return current_node_; }
  ProcessRecord* current_process() const { return current_process_; }
  int32_t current_command() const { return current_command_; }
  // Command number of the current command (-1 when there is none).
  int CurrentCommandNumber() const;
  int last_result() const { return last_result_; }
  // Source line of the current command of the current process (0 when none).
  int32_t CurrentLine() const;
  // Makes `node` the current process (tests and tools; the scheduler does this itself).
  void SetCurrent(ProcessNode* node, int32_t command);
  // The current command's argument records: count and the record of position i (1-based), for
  // block commands that read them directly; nullptr outside the range.
  int ArgumentCount() const;
  uint8_t* ArgumentRecord(int position) const;
  // The position of parameter `param`'s record in a command whose records the compiler writes in
  // parameter order: the statements (if, loop, ...) and the commands of one parameter.
  static constexpr int RecordPosition(int param) { return param + 1; }
  // The millisecond timer.
  uint32_t NowMs() const { return clock.NowMs(); }
  uint64_t debug_command_count() const { return debug_command_count_; }
  // ReportLocator: the current process's script source-file name and the current command's
  // line; false with no current process or before the script list is loaded.
  bool Locate(std::string_view* file, int32_t* line) override;
  // Handlers that change the run flags the dispatch loop watches (pause, run-while-inactive,
  // debug mode) call this so that the next command sees them.
  void NoteRunFlagsChanged() {
    attention_ = true;
    fast_limit_ = 0;
  }

  // --- Scripts that never stop ---
  // A process that runs this many commands in one turn without stopping, and again after each as
  // many more, calls the busy check between two commands: the engine sees its events there (a
  // close request) and returns non-zero when the run must end, which stops the process like a
  // handler's non-zero result. Scripts keep running otherwise; a stop request of the run quit
  // byte is seen after any command.
  static constexpr uint32_t kCommandsBetweenChecks = 65536;
  void SetBusyCheck(CommandHandler check, void* state = nullptr) {
    busy_check_ = check != nullptr ? HandlerSlot{check, state} : HandlerSlot{&NoBusyCheck};
  }
  // Where a process was stopped in the middle of its turn because the run ended: after it ran
  // past a busy check, or by a stop request. The first such place of the run.
  struct StoppedProcess {
    std::string path;         // the process's path in the process tree (engine text)
    std::string script_file;  // its script's source-file name (engine text)
    int32_t line = 0;         // the source line of the last command it ran
  };
  const std::optional<StoppedProcess>& stopped_process() const { return stopped_process_; }
  // Records the current process and command as that place, unless one is recorded already.
  void NoteStoppedProcess();

  // --- State of the command sets (not owned) ---
  // The control-flow state, which the machine's own scheduler and the variable commands read too;
  // set by InstallControlFlowCommands. Other command sets reach their state through their slots.
  ControlFlowState* control_flow = nullptr;

  // --- Argument binding ---
  BoundArguments bound;
  // `bind arguments` for the current command, by its own command number: 0, or -1 after a
  // (fatal) report.
  int BindArguments();
  // `bind call arguments`: kind-1 parameters always evaluated as text with integer arithmetic.
  int BindCallArguments();
  // The number that parameter index p of the current command stands for: its bound value, or,
  // when the command table hands the parameter over unevaluated (kind 2), its expression
  // evaluated now by its evaluation type. `fallback` when the script did not give it. A fatal
  // report during the evaluation sets *failed (when given).
  int64_t NumberArgument(int p, int64_t fallback = 0, bool* failed = nullptr);
  // `evaluate integer` of the expression (code, length) of argument record `record` of the
  // current process's script, through the record's decoded program when it has one.
  int64_t EvaluateRecordInteger(const uint8_t* record, const uint8_t* code, size_t length,
                                int eval_type);
  // `evaluate text` likewise (a decoded program's result is a number: length 0, `dest` untouched).
  size_t EvaluateRecordText(const uint8_t* record, char* dest, const uint8_t* code, size_t length,
                            int eval_type);
  // Applies range class `cls` to `value` for parameter `param` of command n; 0 or -1 after
  // the report.
  int CheckRange(int n, int param, int cls, int64_t value);
  // Output variables: store into the variable element bound to parameter `param` of the current
  // command (its last variable when evaluated). 0 when the parameter was not given or the store
  // succeeded, -1 after a report.
  int StoreNumber(int param, int64_t value);
  int StoreText(int param, std::string_view value);
  // Empties the output by its variable's type: the empty text, 0.0 or 0.
  int StoreEmpty(int param);

 private:
  struct IterationFrame {
    ProcessNode* parent = nullptr;
    ProcessNode* current = nullptr;
    ProcessNode* resume = nullptr;  // where to go on when `current` was removed
    bool current_removed = false;
    bool aborted = false;  // the group being iterated was removed
  };

  static int NoBusyCheck(Machine& /*m*/, void* /*state*/) { return 0; }
  int BindImpl(int n, bool call_variant);
  char* TextBuffer(int position);
  void RunChildren(ProcessNode* parent);
  void RunProcess(ProcessNode* node);
  void CheckCornerEscape();
  int ResolveLabels(ScriptRecord& s);
  void RefreshHandlers(int slot);

  std::array<HandlerSlot, kHandlerSlots> handlers_{};
  HandlerSlot pause_gate_{&RunCurrentHandler};
  HandlerSlot busy_check_{&NoBusyCheck};
  std::optional<StoppedProcess> stopped_process_;
  std::vector<std::unique_ptr<ScriptRecord>> scripts_;  // size S; null = not loaded
  ProcessNode process_root_;
  ProcessNode* system_process_ = nullptr;  // not owned (a node of the tree)

  ProcessNode* current_node_ = nullptr;  // not owned
  ProcessRecord* current_process_ = nullptr;
  int32_t current_command_ = 0;
  int last_result_ = 0;

  std::vector<IterationFrame> frames_;
  int pass_depth_ = 0;
  std::vector<std::unique_ptr<ProcessNode>> removed_nodes_;
  uint64_t debug_command_count_ = 0;
  bool attention_ = false;  // the dispatch loop must look at the pause gate or debug mode
  // Commands below this index take the dispatch loop's short path: the current process's command
  // count while nothing needs attention, else 0. Anything that changes the count or the attention
  // (entering a script, NoteRunFlagsChanged) sets it to 0, and the long path sets it again.
  uint32_t fast_limit_ = 0;
  uint8_t corner_marks_ = 0;
};

// Handlers the machine installs: bind only, no operation, end program.
int BindOnlyHandler(Machine& m, void* /*state*/);
int NoOperationHandler(Machine& m, void* /*state*/);
int EndProgramHandler(Machine& m, void* /*state*/);

}  // namespace talven
