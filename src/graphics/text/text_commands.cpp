#include "graphics/text/text_commands.h"

#include <algorithm>

#include "vm/command_catalogue.h"
#include "vm/control_flow.h"
#include "vm/machine.h"

namespace talven {
namespace {

TextCommandState& StateOf(void* state) {
  return *static_cast<TextCommandState*>(state);
}

// Reports a face number outside 1..count; 0 when it is inside.
int CheckFaceNumber(Machine& m, int command, int param, int64_t value, int32_t count) {
  if (value >= 1 && value <= count) return 0;
  const std::string name(m.commands.Name(command));
  const std::string param_name(m.commands.ParamName(command, param));
  const int code = value < 1 ? kErrFaceBelowOne : kErrFaceAboveCount;
  return m.reports.ReportLocated(
      code, true,
      {ReportArg::Text(name), ReportArg::Text(param_name), ReportArg::Low(value),
       ReportArg::High(value), ReportArg::Int(value < 1 ? 1 : count)});
}

int StoreOutput(Machine& m, int param, int64_t value) {
  const BoundArgument* out = m.bound.Param(param);
  if (out == nullptr) return 0;
  return m.variables.StoreNumber(out->target.number, out->target.element, value) != 0 ? -1 : 0;
}

int StoreOutputText(Machine& m, int param, std::string_view value) {
  const BoundArgument* out = m.bound.Param(param);
  if (out == nullptr) return 0;
  return m.variables.StoreText(out->target.number, out->target.element, value) != 0 ? -1 : 0;
}

// 0 (and anything past the key table) stores the key that is never pressed.
int32_t KeyNumber(int64_t value) {
  return value <= 0 || value > MessageEngine::kNeverPressed ? MessageEngine::kNeverPressed
                                                            : static_cast<int32_t>(value);
}

}  // namespace

int64_t ApplyBoundedOperator(uint8_t op, int64_t old_value, int64_t value, int64_t bound) {
  switch (op) {
    case 1:
      return std::clamp(old_value + value, int64_t{0}, bound);
    case 2:
      return std::clamp(old_value - value, int64_t{0}, bound);
    case 3:
      return std::clamp(old_value * value, int64_t{0}, bound);
    case 4:
      return value == 0 ? old_value : std::clamp(old_value / value, int64_t{0}, bound);
    default:
      return value;
  }
}

bool TextCommandState::GetText(int number, int64_t /*element*/, std::string* value) {
  if (number == 100)
    *value = std::string(message.TextVariable());
  else if (number == 101)
    *value = std::string(message.KindVariable());
  else
    return false;
  return true;
}

bool TextCommandState::SetText(int number, int64_t /*element*/, std::string_view value) {
  if (number == 100)
    message.WriteTextVariable(value);
  else if (number == 101)
    message.WriteKindVariable(value);
  else
    return false;
  return true;
}

int FontCommand(Machine& m, void* state) {
  if (m.BindArguments() != 0) return -1;
  TextCommandState& s = StateOf(state);
  FontSystem& fonts = s.fonts;
  MessageAttributes& attrs = s.message.attributes;
  const BoundArguments& b = m.bound;
  const int64_t slot_number = b.Given(0) ? b.Value(0) : 0;
  fonts.current_slot =
      slot_number >= 0 && slot_number < kFontSlots ? static_cast<int32_t>(slot_number) : 0;
  FontSlot& slot = fonts.current();
  const bool message_font = fonts.current_slot == 0;
  int result = 0;
  const auto op = [&](int p) { return b.Param(p)->assign_op; };
  if (b.Given(1)) {
    result = CheckFaceNumber(m, Cmd::kFont, 1, b.Value(1), fonts.face_count());
    if (result == 0) slot.face = static_cast<int32_t>(b.Value(1) - 1);
  }
  if (result == 0 && b.Given(2)) {
    if (const int32_t row = fonts.FindFace(b.Text(2)); row >= 0) slot.face = row;
  }
  if (result == 0) {
    if (b.Given(3)) {
      slot.anti_alias = static_cast<uint8_t>(b.Value(3));
      if (message_font) attrs.anti_alias = slot.anti_alias;
    }
    if (b.Given(4)) {
      slot.colour1 =
          static_cast<uint32_t>(ApplyBoundedOperator(op(4), attrs.colour1, b.Value(4), 0xFFFFFF));
      if (message_font) attrs.colour1 = slot.colour1;
    }
    if (b.Given(5)) {
      slot.colour2 = ApplyBoundedOperator(op(5), attrs.colour2, b.Value(5), 0xFFFFFF);
      if (message_font) attrs.colour2 = slot.colour2;
    }
    if (b.Given(6)) {
      slot.blend = static_cast<uint8_t>(ApplyBoundedOperator(op(6), attrs.blend, b.Value(6), 1));
      if (message_font) attrs.blend = slot.blend;
    }
    if (b.Given(7)) {
      slot.size_x =
          static_cast<int32_t>(ApplyBoundedOperator(op(7), attrs.size_x, b.Value(7), 256));
      if (message_font) attrs.size_x = slot.size_x;
    }
    if (b.Given(8)) {
      slot.size_y =
          static_cast<int32_t>(ApplyBoundedOperator(op(8), attrs.size_y, b.Value(8), 256));
      if (message_font) attrs.size_y = slot.size_y;
    }
    if (b.Given(9)) {
      slot.bold = static_cast<int32_t>(ApplyBoundedOperator(op(9), attrs.bold, b.Value(9), 1));
      if (message_font) attrs.bold = slot.bold;
    }
  }
  fonts.current_slot = 0;
  return result;
}

int FontQueryCommand(Machine& m, void* state) {
  if (m.BindArguments() != 0) return -1;
  TextCommandState& s = StateOf(state);
  FontSystem& fonts = s.fonts;
  const MessageAttributes& attrs = s.message.attributes;
  const BoundArguments& b = m.bound;
  constexpr int kOut = 16;
  const auto given_as_one = [&](int p) { return b.Given(p) && b.Value(p) == 1; };
  const auto face_number = [&](int64_t* number) {
    *number = b.Given(0) ? b.Value(0) : fonts.current().face + 1;
    return CheckFaceNumber(m, Cmd::kFontQuery, 0, *number, fonts.face_count());
  };
  if (b.Given(2)) return StoreOutput(m, kOut, attrs.anti_alias);
  if (b.Given(3)) return StoreOutput(m, kOut, attrs.colour1);
  if (b.Given(4)) return StoreOutput(m, kOut, attrs.colour2);
  if (b.Given(5)) return StoreOutput(m, kOut, attrs.blend);
  if (b.Given(6)) return StoreOutput(m, kOut, attrs.size_x);
  if (b.Given(7)) return StoreOutput(m, kOut, attrs.size_y);
  if (b.Given(8)) return StoreOutput(m, kOut, attrs.bold);
  if (given_as_one(9)) return StoreOutput(m, kOut, fonts.face_count());
  if (b.Given(10)) return StoreOutput(m, kOut, 0);
  if (b.Given(12) || b.Given(13)) {
    const std::string_view text = b.Text(15);
    int64_t measured = 0;
    if (!text.empty()) {
      const GlyphCell* cell = fonts.Rasterize(fonts.current().face, text, attrs.size_x,
                                              attrs.size_y, attrs.bold != 0, attrs.anti_alias != 0);
      if (cell == nullptr) return -1;
      measured = b.Given(12) ? cell->width_px : cell->height_px;
    }
    return StoreOutput(m, kOut, measured);
  }
  if (given_as_one(1) || given_as_one(11)) {
    int64_t number = 0;
    if (face_number(&number) != 0) return -1;
    const FaceRow& row = fonts.faces()[static_cast<size_t>(number - 1)];
    if (given_as_one(1)) return StoreOutputText(m, kOut, row.name);
    return StoreOutput(m, kOut, row.script_flag);
  }
  return StoreOutput(m, kOut, 0);
}

int MessageSetupCommand(Machine& m, void* state) {
  if (m.BindArguments() != 0) return -1;
  TextCommandState& s = StateOf(state);
  MessageEngine& msg = s.message;
  const BoundArguments& b = m.bound;
  if (b.Given(0) && s.layers.SetTarget(m, Cmd::kMessage, b.Text(0)) != 0) return -1;
  if (b.Given(1)) msg.mode = b.Value(1);
  for (int k = 0; k < 4; ++k) {
    if (b.Given(2 + k)) msg.advance_keys[static_cast<size_t>(k)] = KeyNumber(b.Value(2 + k));
    if (b.Given(6 + k)) msg.skip_keys[static_cast<size_t>(k)] = KeyNumber(b.Value(6 + k));
  }
  if (b.Given(10)) msg.speed_ms = b.Value(10);
  if (b.Given(15) && b.Value(15) == 1) {
    msg.AppendControl('C', true);
    if (msg.mode != 0) return -1;
  }
  constexpr char kKinds[4] = {'R', 'P', 'r', 'p'};
  for (int k = 0; k < 4; ++k) {
    if (b.Given(11 + k) && b.Value(11 + k) == 1) msg.AppendControl(kKinds[k], true);
  }
  if (b.Given(16) && b.Value(16) == 1) msg.Clear();
  if (b.Given(17)) msg.newline_at_end = static_cast<uint8_t>(b.Value(17) != 0);
  if (b.Given(18)) msg.clear_at_end = static_cast<uint8_t>(b.Value(18) != 0);
  if (b.Given(19)) msg.wait_at_end = static_cast<uint8_t>(b.Value(19) != 0);
  return 0;
}

int TextQueryCommand(Machine& m, void* state) {
  if (m.BindArguments() != 0) return -1;
  const MessageEngine& msg = StateOf(state).message;
  const BoundArguments& b = m.bound;
  const int64_t values[7] = {msg.mode,           msg.pen_x,        msg.pen_y,      msg.waiting,
                             msg.newline_at_end, msg.clear_at_end, msg.wait_at_end};
  for (int p = 1; p <= 7; ++p) {
    if (b.Given(p)) return StoreOutput(m, 8, values[p - 1]);
  }
  return 0;
}

int MessageTextCommand(Machine& m, void* state) {
  if (m.BindArguments() != 0) return -1;
  return StateOf(state).message.AppendText(m.bound.Text(0));
}

void InstallTextCommands(Machine& m, TextCommandState& state) {
  m.SetHandler(Cmd::kFont, &FontCommand, &state);
  m.SetHandler(Cmd::kFontQuery, &FontQueryCommand, &state);
  m.SetHandler(Cmd::kMessage, &MessageSetupCommand, &state);
  m.SetHandler(Cmd::kTextQuery, &TextQueryCommand, &state);
  m.SetHandler(Cmd::kText, &MessageTextCommand, &state);
  if (ControlFlowState* flow = ControlFlowStateOf(m)) {
    flow->message_text_end = [&state](Machine& machine) {
      ProcessRecord* p = machine.current_process();
      uint8_t ignored = 0;
      state.message.End(p != nullptr ? p->text_wait : ignored);
    };
    flow->message_print = [&state](Machine&, std::string_view characters) {
      return state.message.AppendValue(characters);
    };
  }
  m.text_service = [&state](Machine& machine) {
    if (ProcessRecord* p = machine.current_process()) state.message.FrameUpdate(p->text_wait);
  };
  m.variables.RegisterSystemSource(100, 101, &state);
}

}  // namespace talven
