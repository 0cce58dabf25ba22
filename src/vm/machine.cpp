/*
 * Builds the script machine, fills its handler table, loads the compiled tables and edits the
 * process tree while a scheduler pass may be walking it. Construction leaves a usable tree and a
 * handler in every slot, but no scripts; LoadScripts then reads the tables and points the start
 * process at its first command. Handlers live twice, in the slot table and per command in each
 * loaded script, so a slot change has to reach both. Removing a process also repairs the iteration
 * frames that RunChildren keeps.
 */
#include "vm/machine.h"

#include <utility>

#include "platform/clock.h"
#include "storage/resource_loader.h"
#include "vm/command_catalogue.h"

namespace talven {

// Checked once here rather than in every file that includes the catalogue.
static_assert(CatalogueParamNamesAreUnique(), "a command of the catalogue names a parameter twice");

Machine::Machine(RunState& run_state, ResourceLoader& resource_loader, ErrorReports& error_reports,
                 Clock& timer)
    : run(run_state),
      loader(resource_loader),
      reports(error_reports),
      clock(timer),
      variables(error_reports),
      expressions(variables, error_reports, run_state),
      script_key(ScriptKey()),
      process_root_("", true, 0) {
  // Every slot gets a callable handler first, so the assignments below only override. Writing the
  // table directly is enough here because no script is loaded yet that would hold copies.
  handlers_.fill(HandlerSlot{&DefaultHandler});
  // The slots that only bind their arguments, the no-operation slots and `end program`.
  for (int n : {Cmd::kBind0, Cmd::kBind14, Cmd::kBind52, Cmd::kBind53, Cmd::kBind54, Cmd::kBind59,
                Cmd::kBind71, Cmd::kBind83}) {
    handlers_[static_cast<size_t>(n)] = HandlerSlot{&BindOnlyHandler};
  }
  for (int n :
       {Cmd::kNop9, Cmd::kNop37, Cmd::kNop60, Cmd::kNop63, Cmd::kNop65, Cmd::kNop66, Cmd::kNop67}) {
    handlers_[static_cast<size_t>(n)] = HandlerSlot{&NoOperationHandler};
  }
  handlers_[Cmd::kQuit] = HandlerSlot{&EndProgramHandler};

  // The process tree of a group with an empty name (order 100), then "SYSTEM" (100).
  process_root_.record.exists = 1;
  process_root_.record.enabled = 1;
  CreateProcess(&process_root_, "", true, 100);
  system_process_ = CreateProcess(&process_root_, "SYSTEM", false, 100);
  system_process_->record.system_process = 1;

  // Done last, because a located report calls back into Locate, which reads the members set up
  // above.
  reports.set_locator(this);
}

Machine::~Machine() {
  // The reporter is only referenced and may outlive the machine, so it must not keep a pointer to
  // it.
  reports.set_locator(nullptr);
}

bool Machine::Locate(std::string_view* file, int32_t* line) {
  // On false neither output is written. On true the file name is a view into script_list, good
  // only until that list is replaced.
  if (current_process_ == nullptr || !script_list_loaded || current_process_->script == nullptr) {
    return false;
  }
  *file = ScriptName(current_process_->script_number);
  *line = CurrentLine();
  return true;
}

// --- Handler table ---------------------------------------------------------------------------

void Machine::SetHandler(int n, CommandHandler fn, void* state) {
  if (n < 0 || n >= kHandlerSlots) return;
  handlers_[static_cast<size_t>(n)] =
      fn != nullptr ? HandlerSlot{fn, state} : HandlerSlot{&DefaultHandler};
  // Must follow the store above, since the refresh reads the slot back through handler().
  RefreshHandlers(n);
}

HandlerSlot Machine::handler(int n) const {
  return n >= 0 && n < kHandlerSlots ? handlers_[static_cast<size_t>(n)]
                                     : HandlerSlot{&DefaultHandler};
}

// The dispatch loop calls a script's per-command handlers and never looks up the slot by number,
// so every loaded command with this number is rewritten. The cost is a walk over all commands of
// all loaded scripts.
void Machine::RefreshHandlers(int slot) {
  for (auto& s : scripts_) {
    if (s == nullptr) continue;
    for (int32_t i = 0; i < s->command_count; ++i) {
      if (s->CommandNumber(i) == slot) s->handlers[static_cast<size_t>(i)] = handler(slot);
    }
  }
}

int Machine::DefaultHandler(Machine& m, void* /*state*/) {
  return m.reports.ReportLocated(kErrUnassignedCommand, true);
}

int Machine::RunCurrentHandler(Machine& m, void* /*state*/) {
  const ProcessRecord* p = m.current_process_;
  // The unsigned comparison also rejects negative indexes: -1 becomes 4294967295, which is not
  // below the count. The -1 returned ends the process's turn like a failing handler.
  if (p == nullptr ||
      static_cast<uint32_t>(m.current_command_) >= static_cast<uint32_t>(p->command_count)) {
    return -1;
  }
  return p->handlers[m.current_command_](m);
}

// --- Start-up --------------------------------------------------------------------------------

int Machine::LoadStartupFiles() {
  std::vector<uint8_t> bytes;
  // kxe.kbn
  if (loader.LoadFile(kErrorFileName, true, &bytes) != 0) return -1;
  ErrorMessageTable messages;
  if (ParseErrorMessages(std::move(bytes), reports, &messages) != 0) return -1;
  reports.SetMessageTable(std::move(messages));
  // kxc.kbn
  bytes = {};
  // A moved-from vector has unspecified contents, hence the reset before each load.
  if (loader.LoadFile(kCommandFileName, true, &bytes) != 0) return -1;
  if (ParseCommandTable(std::move(bytes), reports, &commands) != 0) return -1;
  // kxt.kbn: the variable table.
  bytes = {};
  if (loader.LoadFile(kTableFileName, true, &bytes) != 0) return -1;
  if (ParseVariableTableInfo(bytes, reports, &table_info) != 0) return -1;
  variables.Reset(table_info.last_variable);
  // kxt_list.kbn
  bytes = {};
  if (loader.LoadFile(kScriptListFileName, true, &bytes) != 0) return -1;
  if (ParseScriptList(bytes, reports, &script_list) != 0) return -1;
  scripts_.clear();
  // One null entry per listed script; null means not loaded yet.
  scripts_.resize(static_cast<size_t>(script_list.count()));
  script_list_loaded = true;
  // kxv.kbn, then the global variables.
  bytes = {};
  if (loader.LoadFile(kVariableFileName, true, &bytes) != 0) return -1;
  if (ParseVariableDefinitions(std::move(bytes), table_info.last_variable, reports,
                               &variable_definitions) != 0) {
    return -1;
  }
  if (CreateDefinedVariables(variable_definitions, variables, 1, 0) != 0) return -1;
  // kxl.kbn
  bytes = {};
  if (loader.LoadFile(kLabelFileName, true, &bytes) != 0) return -1;
  if (ParseLabelTable(std::move(bytes), reports, &labels) != 0) return -1;
  return 0;
}

int Machine::LoadScripts() {
  if (LoadStartupFiles() != 0) return -1;
  const int32_t index = labels.Find("SYSTEM_START");
  if (index < 0) {
    reports.Report(kErrLabelNotFound, true, {ReportArg::Text("SYSTEM_START")});
    return -1;
  }
  ProcessNode* node = process_root_.FindChild("SYSTEM", false);
  if (node == nullptr) return -1;
  const Label& label = *labels.At(index);
  ProcessRecord& p = node->record;
  if (EnterScript(p, label.script) != 0) return -1;
  // Execution begins at the label, not at command 0, so the block depths recorded for that place
  // are taken over with it.
  p.program_counter = label.command_index;
  p.block.condition_depth = static_cast<uint8_t>(label.condition_depth);
  p.block.loop_depth = static_cast<uint8_t>(label.loop_depth);
  return 0;
}

std::string_view Machine::ScriptName(int n) const {
  return n >= 0 && n < script_list.count()
             ? std::string_view(script_list.names[static_cast<size_t>(n)])
             : std::string_view();
}

// --- Processes -------------------------------------------------------------------------------

ProcessNode* Machine::CreateProcess(ProcessNode* parent, std::string_view name, bool group,
                                    int64_t order) {
  ProcessNode* node = parent->AddChild(name, group, order);
  node->record.exists = 1;
  node->record.enabled = 1;
  return node;
}

void Machine::RemoveProcess(ProcessNode* node) {
  if (node == nullptr || node->parent == nullptr || node == &process_root_) return;
  // Frames walk from the last child towards the first. With siblings A, B, C and B running,
  // removing B sets resume to A; removing A as well moves resume to A's prev, null, and the loop
  // ends. This must happen before Unlink, while prev is still valid.
  for (IterationFrame& f : frames_) {
    if (f.current == node) {
      f.current_removed = true;
      f.resume = node->prev;
    } else if (f.current_removed && f.resume == node) {
      f.resume = node->prev;
    }
    // A frame whose parent is the removed node or lies below it stops after its current child.
    for (ProcessNode* a = f.parent; a != nullptr; a = a->parent) {
      if (a == node) f.aborted = true;
    }
  }
  if (node == system_process_) system_process_ = nullptr;
  node->record.removed = true;
  node->parent->Unlink(node);
  if (pass_depth_ > 0) {
    // Destruction waits for the outermost pass to end, because RunProcess still writes to the
    // record after the handler returns.
    removed_nodes_.emplace_back(node);
  } else {
    // Outside a pass nothing iterates; the current process must not dangle.
    for (ProcessNode* c = current_node_; c != nullptr; c = c->parent) {
      if (c == node) {
        current_node_ = nullptr;
        current_process_ = nullptr;
        break;
      }
    }
    delete node;
  }
}

}  // namespace talven
