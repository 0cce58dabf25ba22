/*
 * Carries input from the main thread, where the devices are polled, to the frame thread, where
 * scripts see it. Each poll is merged into one pending sample under the mutex, and the frame's
 * input update takes that sample, adds the scripted events and passes it to InputState. Cursor
 * requests travel the other way through an atomic that the next poll applies. States such as held
 * keys carry over from frame to frame, while events such as wheel turns and dropped files are
 * handed over once.
 */
#include "input/input_subsystem.h"

#include <atomic>
#include <mutex>

#include "core/engine.h"
#include "input/input_state.h"
#include "input/input_variables.h"
#include "platform/text_codec.h"
#include "vm/command_catalogue.h"
#include "window/window_subsystem.h"

namespace talven {
namespace {

// Also the machine's pointer port (the debug-mode corner escape reads the cursor through it).
class InputSubsystem final : public SubsystemOf<InputSubsystem>, public PointerPort {
 public:
  explicit InputSubsystem(Engine& engine) : engine_(engine) {}
  std::string_view name() const override { return "input"; }

  int OnStartup(StartupPoint point, Engine& engine) override {
    switch (point) {
      case StartupPoint::kCommands: {
        Machine& m = *engine.machine();
        // The variables refer to state_ and to the machine's named key table without owning them,
        // so both must outlive this object. state_ is declared before variables_ and so is
        // destroyed after it.
        variables_ = std::make_unique<InputVariables>(state_, m.commands.named_keys);
        variables_->Install(m.variables);
        m.SetHandler(Cmd::kInputSwitch, &InputSwitchCommand, this);
        m.ports.pointer = this;
        break;
      }
      case StartupPoint::kSoundDevice:
        // Until this start-up point the slot count is 0 and the joystick step does nothing.
        state_.SetJoystickSlots(engine.platform().input().JoystickCount());
        break;
      default:
        break;
    }
    return 0;
  }

  // PointerPort.
  bool DesktopMousePosition(int32_t* x, int32_t* y) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // This fails only until a first position has been seen, and then leaves the outputs untouched.
    // Later samples without a position do not take the last one away.
    if (!pending_.cursor_known && !cursor_seen_) return false;
    *x = desktop_x_;
    *y = desktop_y_;
    return true;
  }

  // Main thread: gather what the devices did since the last frame took it.
  void OnPollInput(Engine& engine) override {
    InputDevices& devices = engine.platform().input();
    // Taking the value and resetting it in one atomic step applies each request once and cannot
    // lose one stored by the frame thread in between. If two frames made requests since the last
    // poll, the later one counts.
    const int cursor = cursor_request_.exchange(0);
    if (cursor != 0) devices.SetCursorVisible(cursor > 0);
    InputSample sample;
    devices.Sample(&sample);
    // This runs on the change from active to inactive only, not on every poll in the background.
    if (!sample.any_window_active && was_active_) devices.ReleaseKeys();
    was_active_ = sample.any_window_active;
    // The lock is taken after the device calls, so the frame thread never waits for them.
    std::lock_guard<std::mutex> lock(mutex_);
    Accumulate(sample);
  }

  int OnFrame(FramePoint point, Engine& engine) override {
    if (point != FramePoint::kInputUpdate) return 0;
    InputSample sample;
    {
      // The pending sample is swapped for one that keeps the states but has no events. If two
      // frames run between polls, the second still sees a held key as down but does not get the
      // same wheel turn or menu command again.
      std::lock_guard<std::mutex> lock(mutex_);
      sample = std::move(pending_);
      pending_ = InputSample{};
      pending_.down = sample.down;  // device state persists between samples
      pending_.any_window_active = sample.any_window_active;
      pending_.cursor_known = sample.cursor_known;
      pending_.client_x = sample.client_x;
      pending_.client_y = sample.client_y;
    }
    // The scripted events go into the local sample after pending_ has been refilled. Scripted keys
    // therefore never enter the carried-over device state, where they would stay down after their
    // release. It also has to come before the window and InputState read the sample.
    DeliverScriptedEvents(engine, &sample);
    WindowSubsystem* window = engine.FindSubsystem<WindowSubsystem>();
    if (window != nullptr) {
      if (!sample.dropped_files.empty())
        window->SetDroppedFiles(ToEngineText(sample.dropped_files));
      if (sample.menu_command != 0) window->RecordMenuCommand(sample.menu_command);
    }
    const MainWindowPlacement placement =
        window != nullptr ? window->placement() : MainWindowPlacement{};
    const CursorRequest request =
        state_.Frame(sample, placement, &engine.platform().input(), engine.run().current_time_ms);
    // A frame with nothing to ask leaves the atomic alone, since storing 0 could wipe out a
    // request the main thread has not applied yet.
    if (request != CursorRequest::kNone) {
      cursor_request_ = request == CursorRequest::kShow ? 1 : -1;
    }
    return 0;
  }

 private:
  // `input_switch`: keyboard, joystick and mouse input, each on when non-zero.
  static int InputSwitchCommand(Machine& m, void* state) {
    constexpr int kKeyboard = ParamIndex(Cmd::kInputSwitch, "keyboard");
    constexpr int kJoystick = ParamIndex(Cmd::kInputSwitch, "joystick");
    constexpr int kMouse = ParamIndex(Cmd::kInputSwitch, "mouse");
    auto* self = static_cast<InputSubsystem*>(state);
    // The bound arguments can be read only after this succeeds.
    if (m.BindArguments() != 0) return -1;
    const BoundArguments& b = m.bound;
    // A parameter left out keeps its switch as it is. A mouse value that is given asks for the
    // cursor to show or hide even when the switch does not change.
    if (b.Given(kKeyboard)) self->state_.SetKeyboardInput(b.Value(kKeyboard) != 0);
    if (b.Given(kJoystick)) self->state_.SetJoystickInput(b.Value(kJoystick) != 0);
    if (b.Given(kMouse)) self->state_.SetMouseInput(b.Value(kMouse) != 0);
    return 0;
  }

  // Adds a newer sample to the one the next frame takes (mutex held).
  void Accumulate(const InputSample& s) {
    // States take the newest sample, so several polls before one frame leave only the last key
    // table.
    pending_.down = s.down;
    pending_.any_window_active = s.any_window_active;
    // A sample without a position keeps the earlier one, and client and desktop positions are
    // always replaced together.
    if (s.cursor_known) {
      pending_.cursor_known = true;
      pending_.client_x = s.client_x;
      pending_.client_y = s.client_y;
      desktop_x_ = s.desktop_x;
      desktop_y_ = s.desktop_y;
      cursor_seen_ = true;
    }
    // Events gather until a frame takes them. Wheel units add up, so two turns of 120 become 240,
    // while a later key code, file drop or menu command replaces the earlier one.
    pending_.wheel_units += s.wheel_units;
    pending_.moved = pending_.moved || s.moved;
    if (s.last_key_down != 0) pending_.last_key_down = s.last_key_down;
    if (s.last_button != 0) pending_.last_button = s.last_button;
    if (!s.dropped_files.empty()) pending_.dropped_files = s.dropped_files;
    if (s.menu_command != 0) pending_.menu_command = s.menu_command;
  }

  // The scripted events of this frame, merged over the devices' sample.
  void DeliverScriptedEvents(Engine& engine, InputSample* sample) {
    const std::vector<ScriptedEvent>& events = engine.options().input_events;
    const uint64_t frame = engine.run().frame_counter;
    // The loop stops at the first event of a later frame, so the list has to be in frame order. An
    // event whose frame has already passed is still delivered: with events at 3, 3 and 7, frame 5
    // delivers the first two if they are still waiting.
    while (next_event_ < events.size() && events[next_event_].frame <= frame) {
      const ScriptedEvent& e = events[next_event_++];
      switch (e.kind) {
        case ScriptedEvent::Kind::kKeyDown:
        case ScriptedEvent::Kind::kButtonDown:
          // The key stays down over the following frames until its up event. The merge runs after
          // all due events, so a down and an up on the same frame leave the key up, although the
          // last key code is still recorded.
          scripted_down_[e.a] = true;
          sample->last_key_down =
              e.kind == ScriptedEvent::Kind::kKeyDown ? e.a : sample->last_key_down;
          if (e.kind == ScriptedEvent::Kind::kButtonDown) sample->last_button = e.a;
          break;
        case ScriptedEvent::Kind::kKeyUp:
        case ScriptedEvent::Kind::kButtonUp:
          scripted_down_[e.a] = false;
          break;
        case ScriptedEvent::Kind::kMouse:
          // From the first scripted mouse event on, the scripted position replaces the device's on
          // every frame, while the movement flag is set just for this one.
          scripted_cursor_ = true;
          scripted_x_ = e.a;
          scripted_y_ = e.b;
          sample->moved = true;
          break;
        case ScriptedEvent::Kind::kWheel:
          // One scripted step is 120 units and is added to what the devices turned, so -2 gives
          // -240.
          sample->wheel_units += e.a * 120;
          break;
        case ScriptedEvent::Kind::kClose:
          if (Window* w = engine.main_window()) w->PostClose();
          break;
        case ScriptedEvent::Kind::kAnswer:
          engine.platform().dialogs().QueueAnswer(e.answer, e.text);
          break;
        case ScriptedEvent::Kind::kClipboard:
          engine.platform().clipboard().SetUtf8(e.text);
          break;
        case ScriptedEvent::Kind::kDrop: {
          // A scripted drop replaces files dropped on the window in the same frame, and its paths
          // are taken relative to the game directory.
          sample->dropped_files.clear();
          for (const std::string& path : e.paths) {
            sample->dropped_files.push_back((engine.options().game_dir / path).string());
          }
          break;
        }
      }
    }
    for (size_t k = 0; k < scripted_down_.size(); ++k) {
      // A key is down if either side holds it, so a scripted release does not lift a key held on
      // the device.
      sample->down[k] = sample->down[k] || scripted_down_[k];
    }
    if (scripted_cursor_) {
      sample->cursor_known = true;
      sample->client_x = scripted_x_;
      sample->client_y = scripted_y_;
    }
  }

  static std::vector<std::string> ToEngineText(const std::vector<std::string>& utf8) {
    std::vector<std::string> out;
    out.reserve(utf8.size());
    for (const std::string& path : utf8) {
      std::string cp932;
      // A path that CP932 cannot express is passed on in UTF-8, so the list keeps its length and
      // order.
      out.push_back(Utf8ToCp932(path, cp932) ? cp932 : path);
    }
    return out;
  }

  Engine& engine_;
  InputState state_;
  std::unique_ptr<InputVariables> variables_;
  std::mutex mutex_;  // pending_ and the cursor position, between the main and frame threads
  InputSample pending_;
  int32_t desktop_x_ = 0;
  int32_t desktop_y_ = 0;
  bool cursor_seen_ = false;
  // Used by the main thread's poll alone, so it needs no lock.
  bool was_active_ = false;
  std::atomic<int> cursor_request_{0};  // 1 show, -1 hide, applied on the main thread
  // Scripted input (frame thread).
  size_t next_event_ = 0;
  std::array<bool, 256> scripted_down_{};
  bool scripted_cursor_ = false;
  int32_t scripted_x_ = 0;
  int32_t scripted_y_ = 0;
};

}  // namespace

std::unique_ptr<Subsystem> CreateInputSubsystem(Engine& engine) {
  return std::make_unique<InputSubsystem>(engine);
}

}  // namespace talven
