// The scheduler and the dispatch loop.
#include <string>

#include "platform/text_codec.h"
#include "vm/machine.h"

namespace talven {

namespace {

// Running past the last command, or a program counter outside the script.
int PastScriptEnd(Machine& m) {
  const ProcessRecord* p = m.current_process();
  const std::string_view file = p != nullptr ? m.ScriptName(p->script_number) : std::string_view();
  return m.reports.ReportLocated(kErrPastScriptEnd, true, {ReportArg::Text(file)});
}

}  // namespace

int32_t Machine::CurrentLine() const {
  const ProcessRecord* p = current_process_;
  return p != nullptr && p->script != nullptr ? p->script->Line(current_command_) : 0;
}

int Machine::CurrentCommandNumber() const {
  const ProcessRecord* p = current_process_;
  if (p == nullptr || p->script == nullptr ||
      static_cast<uint32_t>(current_command_) >= static_cast<uint32_t>(p->command_count)) {
    return -1;
  }
  return p->script->CommandNumber(current_command_);
}

void Machine::SetCurrent(ProcessNode* node, int32_t command) {
  current_node_ = node;
  current_process_ = node != nullptr ? &node->record : nullptr;
  current_command_ = command;
}

int Machine::ArgumentCount() const {
  const ProcessRecord* p = current_process_;
  if (p == nullptr ||
      static_cast<uint32_t>(current_command_) >= static_cast<uint32_t>(p->command_count)) {
    return 0;
  }
  return p->argument_counts[current_command_];
}

uint8_t* Machine::ArgumentRecord(int position) const {
  if (position < 1 || position > ArgumentCount()) return nullptr;
  return current_process_->argument_pointers[current_command_] + 12 * (position - 1);
}

int Machine::RunSchedulerPass() {
  ++pass_depth_;
  RunChildren(&process_root_);
  if (--pass_depth_ == 0 && !removed_nodes_.empty()) {
    for (const auto& node : removed_nodes_) {
      for (ProcessNode* c = current_node_; c != nullptr; c = c->parent) {
        if (c == node.get()) {
          current_node_ = nullptr;
          current_process_ = nullptr;
          break;
        }
      }
    }
    removed_nodes_.clear();
  }
  return 0;
}

void Machine::RunChildren(ProcessNode* parent) {
  frames_.push_back({parent, parent->last_child, nullptr, false, false});
  const size_t frame = frames_.size() - 1;
  while (frames_[frame].current != nullptr && !frames_[frame].aborted) {
    ProcessNode* node = frames_[frame].current;
    const ProcessRecord& r = node->record;
    if (r.exists != 0 && r.enabled != 0) {
      if (node->is_group) {
        RunChildren(node);
      } else {
        RunProcess(node);
      }
    }
    // Go on with the previous sibling as the list stands now (processes may have been created,
    // re-sorted or removed meanwhile).
    IterationFrame& f = frames_[frame];
    f.current = f.current_removed ? f.resume : node->prev;
    f.current_removed = false;
    f.resume = nullptr;
  }
  frames_.pop_back();
}

void Machine::RunProcess(ProcessNode* node) {
  ProcessRecord& p = node->record;
  SetCurrent(node, current_command_);
  // Once per pass.
  if (p.last_run_stamp == run.script_pass_counter) return;
  p.last_run_stamp = run.script_pass_counter;
  // Text service.
  if (p.text_wait != 0) {
    ports.message->ServeTextWait(*this);
    if (p.text_wait != 0) return;
  }
  // Waits.
  if (p.frames_to_wait != 0) --p.frames_to_wait;
  if (p.wake_up_ms != 0 && static_cast<int32_t>(NowMs() - p.wake_up_ms) >= 0) p.wake_up_ms = 0;
  if (p.frames_to_wait != 0 || p.wake_up_ms != 0) return;
  if (run.Quitting()) return;
  // Dispatch loop. The program counter is stored once per command; the command that ran last
  // is written back when the loop ends (the process query reads current_command_ meanwhile).
  // The short path runs while the command index is below fast_limit_ (inside the script, nothing
  // needing attention); it tests the result and the quit byte together, and counts down to the
  // next busy check. The long path checks the script end, the pause gate and debug mode, and sets
  // fast_limit_ again.
  const std::atomic<uint8_t>& quit = run.quit;
  attention_ = run.debug_mode != 0 || (run.run_while_inactive == 0 && run.paused != 0);
  fast_limit_ = attention_ ? 0u : static_cast<uint32_t>(p.command_count);
  uint32_t countdown = kCommandsBetweenChecks;
  bool checked = false;  // a busy check ran in this turn
  int result;
  for (;;) {
    const int32_t c = p.program_counter;
    p.program_counter = c + 1;
    current_command_ = c;
    if (static_cast<uint32_t>(c) < fast_limit_) [[likely]] {
      result = p.handlers[c](*this);
      if ((result | quit.load(std::memory_order_relaxed)) == 0) [[likely]] {
        if (--countdown != 0) [[likely]] {
          continue;
        }
        countdown = kCommandsBetweenChecks;
        checked = true;
        if (busy_check_.fn(*this, busy_check_.state) == 0) continue;
      }
      break;
    }
    if (static_cast<uint32_t>(c) >= static_cast<uint32_t>(p.command_count)) {
      result = PastScriptEnd(*this);
    } else if (!attention_) {
      fast_limit_ = static_cast<uint32_t>(p.command_count);
      result = p.handlers[c](*this);
    } else if (run.run_while_inactive != 0 || run.paused == 0) {
      result = p.handlers[c](*this);
    } else {
      result = pause_gate_(*this);
    }
    if (run.debug_mode != 0 && (++debug_command_count_ & 1023) == 0) CheckCornerEscape();
    if (result != 0 || run.Quitting()) break;
    if (--countdown == 0) {
      countdown = kCommandsBetweenChecks;
      checked = true;
      if (busy_check_.fn(*this, busy_check_.state) != 0) break;
    }
    attention_ = run.debug_mode != 0 || (run.run_while_inactive == 0 && run.paused != 0);
    fast_limit_ = attention_ ? 0u : static_cast<uint32_t>(p.command_count);
  }
  // Stopped from outside in the middle of its turn: the end of the run names this place.
  if (result == 0 && (checked || run.StopRequested())) NoteStoppedProcess();
  // A pass run from inside a handler (nested) must not leave this process's limit to the process
  // whose handler called it: its next command takes the long path, which sets the limit again.
  fast_limit_ = 0;
  p.last_command = current_command_;
  last_result_ = result;
}

void Machine::NoteStoppedProcess() {
  if (stopped_process_ || current_node_ == nullptr) return;
  StoppedProcess stopped;
  // The path from below the root's unnamed group down to the process.
  for (const ProcessNode* n = current_node_; n != nullptr && n->parent != nullptr; n = n->parent) {
    if (n->name.empty() && n->parent == &process_root_) break;
    stopped.path = n == current_node_ ? n->name : n->name + "/" + stopped.path;
  }
  if (current_process_ != nullptr)
    stopped.script_file = ScriptName(current_process_->script_number);
  stopped.line = CurrentLine();
  stopped_process_ = std::move(stopped);
}

void Machine::CheckCornerEscape() {
  int32_t x = 0, y = 0, w = 0, h = 0;
  if (!ports.pointer->DesktopMousePosition(&x, &y)) return;
  ports.host->DesktopSize(&w, &h);
  const bool left = x <= 8, top = y <= 8, right = x >= w - 9, bottom = y >= h - 9;
  if (left && top) corner_marks_ |= 1;
  if (left && bottom) corner_marks_ |= 2;
  if (right && top) corner_marks_ |= 4;
  if (right && bottom) corner_marks_ |= 8;
  if (corner_marks_ != 15) return;
  corner_marks_ = 0;
  std::string caption, text;
  Utf8ToCp932("[デバッグ機能]", caption);
  Utf8ToCp932(
      "マウスによる画面四隅への移動を検出しました。\n\n強制的に終了します。よろしいですか？", text);
  if (ports.host->AskYesNo(caption, text)) run.SetQuit(true);
}

}  // namespace talven
