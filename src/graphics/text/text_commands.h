// The text commands of the script language and the state they share:
//   21 font settings   22 font query   80 message set-up   81 text state query
//   90 message text    and, through the control-flow commands' seams, 64 text end and
//   94 print value; system values 100 (the message text) and 101 (the entry kinds).
//
// Where a parameter takes an assignment operator, the old value is always the message font's
// (slot 0's mirror in the message engine), whichever slot is being set: '=' stores, '+' adds up
// to the bound, '-' subtracts down to 0, '*' and '/' stay within 0..bound (a zero divisor leaves
// the value as it was).
#pragma once

#include <cstdint>
#include <string_view>

#include "graphics/text/font_system.h"
#include "graphics/text/message_engine.h"
#include "vm/ports.h"
#include "vm/variables.h"

namespace talven {

class Machine;

constexpr int kErrGroupMissing = 100230;
constexpr int kErrNotImageLayer = 101250;

// Where typed text goes: the layer tree's side of the message target.
class MessageTargetLayers {
 public:
  virtual ~MessageTargetLayers() = default;
  // Makes the image layer at `path` the message target (the previous one stops being it).
  // 0, or -1 after a report: 100230 when a group on the path does not exist, 101250 with the
  // command name and the path when the path names no image layer.
  virtual int SetTarget(Machine& m, int command, std::string_view path) = 0;
};

// The text commands' state is also the machine's message port: text end and print value add to
// the current message, and the scheduler's text-wait service types it out.
struct TextCommandState : public SystemVariableSource, public MessagePort {
  TextCommandState(FontSystem& font_system, MessageEngine& message_engine,
                   MessageTargetLayers& target_layers)
      : fonts(font_system), message(message_engine), layers(target_layers) {}

  FontSystem& fonts;            // not owned
  MessageEngine& message;       // not owned
  MessageTargetLayers& layers;  // not owned

  bool GetText(int number, int64_t element, std::string* value) override;
  bool SetText(int number, int64_t element, std::string_view value) override;

  // MessagePort.
  void EndMessage(Machine& m) override;
  int PrintValue(Machine& m, std::string_view characters) override;
  void ServeTextWait(Machine& m) override;
};

// Installs 21, 22, 80, 81 and 90, `state` as the machine's message port (64, 94 and the
// text-wait service), and the source of system values 100 and 101. `state` must outlive the
// machine's use of them.
void InstallTextCommands(Machine& m, TextCommandState& state);

// The assignment operators on a bounded setting (exposed for tests).
int64_t ApplyBoundedOperator(uint8_t op, int64_t old_value, int64_t value, int64_t bound);

// Handlers (exposed for tests).
int FontCommand(Machine& m, void* state);          // 21
int FontQueryCommand(Machine& m, void* state);     // 22
int MessageSetupCommand(Machine& m, void* state);  // 80
int TextQueryCommand(Machine& m, void* state);     // 81
int MessageTextCommand(Machine& m, void* state);   // 90

}  // namespace talven
