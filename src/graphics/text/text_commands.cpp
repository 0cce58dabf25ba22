/*
 * Runs the script commands for fonts and messages and ties the message engine to the script
 * machine. Each command handler binds its arguments first, then works on the one TextCommandState
 * that InstallTextCommands registers. FontCommand changes a font slot and copies changes to slot 0
 * into the message attributes, from which new entries are filled. Text and printed values go into
 * the message buffer, EndMessage closes the message and sets the process's text_wait, and
 * ServeTextWait then drives the typing until that flag is cleared.
 */
#include "graphics/text/text_commands.h"

#include <algorithm>

#include "vm/command_catalogue.h"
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
  // With 5 faces, 0 reports the lower error with limit 1, and 6 the upper one with limit 5.
  const int code = value < 1 ? kErrFaceBelowOne : kErrFaceAboveCount;
  return m.reports.ReportLocated(
      code, true,
      {ReportArg::Text(name), ReportArg::Text(param_name), ReportArg::Low(value),
       ReportArg::High(value), ReportArg::Int(value < 1 ? 1 : count)});
}

// 0 (and anything past the key table) stores the key that is never pressed.
int32_t KeyNumber(int64_t value) {
  // Storing 1023 for an out-of-range number keeps the keys that AnyKey asks for within the 0-1023
  // that KeyCounter takes.
  return value <= 0 || value > MessageEngine::kNeverPressed ? MessageEngine::kNeverPressed
                                                            : static_cast<int32_t>(value);
}

}  // namespace

// Codes 1 to 4 add, subtract, multiply and divide, with the result held between 0 and `bound`: 250
// + 10 with bound 256 gives 256. Any other code returns the value as given, without the bound,
// which is how colour 2 can be set to -1.
int64_t ApplyBoundedOperator(uint8_t op, int64_t old_value, int64_t value, int64_t bound) {
  switch (op) {
    case 1:
      return std::clamp(old_value + value, int64_t{0}, bound);
    case 2:
      return std::clamp(old_value - value, int64_t{0}, bound);
    case 3:
      return std::clamp(old_value * value, int64_t{0}, bound);
    case 4:
      // A zero divisor leaves the old value in place; otherwise the division truncates, so 25 / 2
      // gives 12.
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

// A write to 101 changes the very bytes TypeOut switches on, so a script can alter what entries
// not yet typed will do.
bool TextCommandState::SetText(int number, int64_t /*element*/, std::string_view value) {
  if (number == 100)
    message.WriteTextVariable(value);
  else if (number == 101)
    message.WriteKindVariable(value);
  else
    return false;
  return true;
}

// Picks the slot, applies the face, then the other attributes, and puts slot 0 back. Entries
// already appended keep their own sizes, colours and boldness.
int FontCommand(Machine& m, void* state) {
  constexpr int kSlot = ParamIndex(Cmd::kFont, "slot");
  constexpr int kFaceNo = ParamIndex(Cmd::kFont, "face_no");
  constexpr int kFace = ParamIndex(Cmd::kFont, "face");
  constexpr int kAntialias = ParamIndex(Cmd::kFont, "antialias");
  constexpr int kColour = ParamIndex(Cmd::kFont, "colour");
  constexpr int kColour2 = ParamIndex(Cmd::kFont, "colour2");
  constexpr int kBlend = ParamIndex(Cmd::kFont, "blend");
  constexpr int kSizeX = ParamIndex(Cmd::kFont, "size_x");
  constexpr int kSizeY = ParamIndex(Cmd::kFont, "size_y");
  constexpr int kBold = ParamIndex(Cmd::kFont, "bold");
  if (m.BindArguments() != 0) return -1;
  TextCommandState& s = StateOf(state);
  FontSystem& fonts = s.fonts;
  MessageAttributes& attrs = s.message.attributes;
  const BoundArguments& b = m.bound;
  const int64_t slot_number = b.Given(kSlot) ? b.Value(kSlot) : 0;
  // A slot number outside 0..kFontSlots - 1 falls back to slot 0, so such a command changes the
  // message font.
  fonts.current_slot =
      slot_number >= 0 && slot_number < kFontSlots ? static_cast<int32_t>(slot_number) : 0;
  FontSlot& slot = fonts.current();
  const bool message_font = fonts.current_slot == 0;
  int result = 0;
  const auto op = [&](int p) { return b.Param(p)->assign_op; };
  if (b.Given(kFaceNo)) {
    result = CheckFaceNumber(m, Cmd::kFont, kFaceNo, b.Value(kFaceNo), fonts.face_count());
    // Scripts count faces from 1, while the slot stores a row counted from 0: face 3 is row 2.
    if (result == 0) slot.face = static_cast<int32_t>(b.Value(kFaceNo) - 1);
  }
  if (result == 0 && b.Given(kFace)) {
    // A name that matches no face keeps the current one without an error. Given together with a
    // face number, a name that is found wins.
    if (const int32_t row = fonts.FindFace(b.Text(kFace)); row >= 0) slot.face = row;
  }
  if (result == 0) {
    if (b.Given(kAntialias)) {
      slot.anti_alias = static_cast<uint8_t>(b.Value(kAntialias));
      if (message_font) attrs.anti_alias = slot.anti_alias;
    }
    if (b.Given(kColour)) {
      slot.colour1 = static_cast<uint32_t>(
          ApplyBoundedOperator(op(kColour), attrs.colour1, b.Value(kColour), 0xFFFFFF));
      if (message_font) attrs.colour1 = slot.colour1;
    }
    if (b.Given(kColour2)) {
      slot.colour2 = ApplyBoundedOperator(op(kColour2), attrs.colour2, b.Value(kColour2), 0xFFFFFF);
      if (message_font) attrs.colour2 = slot.colour2;
    }
    if (b.Given(kBlend)) {
      slot.blend =
          static_cast<uint8_t>(ApplyBoundedOperator(op(kBlend), attrs.blend, b.Value(kBlend), 1));
      if (message_font) attrs.blend = slot.blend;
    }
    if (b.Given(kSizeX)) {
      slot.size_x = static_cast<int32_t>(
          ApplyBoundedOperator(op(kSizeX), attrs.size_x, b.Value(kSizeX), 256));
      if (message_font) attrs.size_x = slot.size_x;
    }
    if (b.Given(kSizeY)) {
      slot.size_y = static_cast<int32_t>(
          ApplyBoundedOperator(op(kSizeY), attrs.size_y, b.Value(kSizeY), 256));
      if (message_font) attrs.size_y = slot.size_y;
    }
    if (b.Given(kBold)) {
      slot.bold =
          static_cast<int32_t>(ApplyBoundedOperator(op(kBold), attrs.bold, b.Value(kBold), 1));
      if (message_font) attrs.bold = slot.bold;
    }
  }
  // FontQueryCommand reads fonts.current() without choosing a slot, so the selection must not
  // outlast this command, even after a failed face check.
  fonts.current_slot = 0;
  return result;
}

// Answers one question per call: the first matching selector in the order of the tests below wins.
// face_count, face_name and face_script count only with the value 1; the others only have to be
// given.
int FontQueryCommand(Machine& m, void* state) {
  constexpr int kFaceNo = ParamIndex(Cmd::kFontQuery, "face_no");
  constexpr int kFaceName = ParamIndex(Cmd::kFontQuery, "face_name");
  constexpr int kAntialias = ParamIndex(Cmd::kFontQuery, "antialias");
  constexpr int kColour = ParamIndex(Cmd::kFontQuery, "colour");
  constexpr int kColour2 = ParamIndex(Cmd::kFontQuery, "colour2");
  constexpr int kBlend = ParamIndex(Cmd::kFontQuery, "blend");
  constexpr int kSizeX = ParamIndex(Cmd::kFontQuery, "size_x");
  constexpr int kSizeY = ParamIndex(Cmd::kFontQuery, "size_y");
  constexpr int kBold = ParamIndex(Cmd::kFontQuery, "bold");
  constexpr int kFaceCount = ParamIndex(Cmd::kFontQuery, "face_count");
  constexpr int kReserved11 = ParamIndex(Cmd::kFontQuery, "reserved11");
  constexpr int kFaceScript = ParamIndex(Cmd::kFontQuery, "face_script");
  constexpr int kCharWidth = ParamIndex(Cmd::kFontQuery, "char_width");
  constexpr int kCharHeight = ParamIndex(Cmd::kFontQuery, "char_height");
  constexpr int kText = ParamIndex(Cmd::kFontQuery, "text");
  constexpr int kOut = ParamIndex(Cmd::kFontQuery, "out");
  if (m.BindArguments() != 0) return -1;
  TextCommandState& s = StateOf(state);
  FontSystem& fonts = s.fonts;
  const MessageAttributes& attrs = s.message.attributes;
  const BoundArguments& b = m.bound;
  const auto given_as_one = [&](int p) { return b.Given(p) && b.Value(p) == 1; };
  // Without a face number the current face is used, turned back to counting from 1 (row 2 becomes
  // 3), so both cases go through the same check.
  const auto face_number = [&](int64_t* number) {
    *number = b.Given(kFaceNo) ? b.Value(kFaceNo) : fonts.current().face + 1;
    return CheckFaceNumber(m, Cmd::kFontQuery, kFaceNo, *number, fonts.face_count());
  };
  if (b.Given(kAntialias)) return m.StoreNumber(kOut, attrs.anti_alias);
  if (b.Given(kColour)) return m.StoreNumber(kOut, attrs.colour1);
  if (b.Given(kColour2)) return m.StoreNumber(kOut, attrs.colour2);
  if (b.Given(kBlend)) return m.StoreNumber(kOut, attrs.blend);
  if (b.Given(kSizeX)) return m.StoreNumber(kOut, attrs.size_x);
  if (b.Given(kSizeY)) return m.StoreNumber(kOut, attrs.size_y);
  if (b.Given(kBold)) return m.StoreNumber(kOut, attrs.bold);
  if (given_as_one(kFaceCount)) return m.StoreNumber(kOut, fonts.face_count());
  if (b.Given(kReserved11)) return m.StoreNumber(kOut, 0);
  // Measures with the sizes and boldness that new message entries would get. Empty text measures 0
  // without rasterizing, and the width wins if both are asked for.
  if (b.Given(kCharWidth) || b.Given(kCharHeight)) {
    const std::string_view text = b.Text(kText);
    int64_t measured = 0;
    if (!text.empty()) {
      const GlyphCell* cell = fonts.Rasterize(fonts.current().face, text, attrs.size_x,
                                              attrs.size_y, attrs.bold != 0, attrs.anti_alias != 0);
      if (cell == nullptr) return -1;
      measured = b.Given(kCharWidth) ? cell->width_px : cell->height_px;
    }
    return m.StoreNumber(kOut, measured);
  }
  if (given_as_one(kFaceName) || given_as_one(kFaceScript)) {
    int64_t number = 0;
    if (face_number(&number) != 0) return -1;
    const FaceRow& row = fonts.faces()[static_cast<size_t>(number - 1)];
    if (given_as_one(kFaceName)) return m.StoreText(kOut, row.name);
    return m.StoreNumber(kOut, row.script_flag);
  }
  // With no matching selector the output becomes 0, whereas TextQueryCommand then stores nothing.
  return m.StoreNumber(kOut, 0);
}

int MessageSetupCommand(Machine& m, void* state) {
  constexpr int kLayer = ParamIndex(Cmd::kMessage, "layer");
  constexpr int kMode = ParamIndex(Cmd::kMessage, "mode");
  constexpr int kAdvance1 = ParamIndex(Cmd::kMessage, "advance1");
  constexpr int kSkip1 = ParamIndex(Cmd::kMessage, "skip1");
  constexpr int kSpeed = ParamIndex(Cmd::kMessage, "speed");
  constexpr int kWait = ParamIndex(Cmd::kMessage, "wait");
  constexpr int kClear = ParamIndex(Cmd::kMessage, "clear");
  constexpr int kNewlineAtEnd = ParamIndex(Cmd::kMessage, "newline_at_end");
  constexpr int kClearAtEnd = ParamIndex(Cmd::kMessage, "clear_at_end");
  constexpr int kWaitAtEnd = ParamIndex(Cmd::kMessage, "wait_at_end");
  // The control entries appended on request, and their codes.
  constexpr int kControls[4] = {
      ParamIndex(Cmd::kMessage, "newline"), ParamIndex(Cmd::kMessage, "page"),
      ParamIndex(Cmd::kMessage, "newline2"), ParamIndex(Cmd::kMessage, "page2")};
  constexpr char kKinds[4] = {'R', 'P', 'r', 'p'};
  if (m.BindArguments() != 0) return -1;
  TextCommandState& s = StateOf(state);
  MessageEngine& msg = s.message;
  const BoundArguments& b = m.bound;
  // Runs first so that a failed target change leaves the message settings and the buffer
  // untouched.
  if (b.Given(kLayer) && s.layers.SetTarget(m, Cmd::kMessage, b.Text(kLayer)) != 0) return -1;
  // Must precede the wait below, which tests the mode this command may just have set.
  if (b.Given(kMode)) msg.mode = b.Value(kMode);
  for (int k = 0; k < 4; ++k) {
    // Relies on advance1 to advance4, and likewise skip1 to skip4, having consecutive indices in
    // the command catalogue.
    const int advance = kAdvance1 + k;
    const int skip = kSkip1 + k;
    if (b.Given(advance)) msg.advance_keys[static_cast<size_t>(k)] = KeyNumber(b.Value(advance));
    if (b.Given(skip)) msg.skip_keys[static_cast<size_t>(k)] = KeyNumber(b.Value(skip));
  }
  // AppendText copies the delay into each entry, so a new speed affects only characters appended
  // later.
  if (b.Given(kSpeed)) msg.speed_ms = b.Value(kSpeed);
  if (b.Given(kWait) && b.Value(kWait) == 1) {
    msg.AppendControl('C', true);
    if (msg.mode != 0) return -1;
  }
  // Appended in the fixed order R, P, r, p, whatever order the script names them in. Sizes are
  // included because TypeOut uses size Y for the new lines.
  for (int k = 0; k < 4; ++k) {
    if (b.Given(kControls[k]) && b.Value(kControls[k]) == 1) msg.AppendControl(kKinds[k], true);
  }
  if (b.Given(kClear) && b.Value(kClear) == 1) msg.Clear();
  // End reads the three flags set here when the message closes, so a change still applies to the
  // message now being filled.
  if (b.Given(kNewlineAtEnd))
    msg.newline_at_end = static_cast<uint8_t>(b.Value(kNewlineAtEnd) != 0);
  if (b.Given(kClearAtEnd)) msg.clear_at_end = static_cast<uint8_t>(b.Value(kClearAtEnd) != 0);
  if (b.Given(kWaitAtEnd)) msg.wait_at_end = static_cast<uint8_t>(b.Value(kWaitAtEnd) != 0);
  return 0;
}

int TextQueryCommand(Machine& m, void* state) {
  constexpr int kOut = ParamIndex(Cmd::kTextQuery, "out");
  // The selectors mode .. wait_at_end; the first given answers.
  constexpr int kMode = ParamIndex(Cmd::kTextQuery, "mode");
  constexpr int kWaitAtEnd = ParamIndex(Cmd::kTextQuery, "wait_at_end");
  if (m.BindArguments() != 0) return -1;
  const MessageEngine& msg = StateOf(state).message;
  const BoundArguments& b = m.bound;
  // The order must follow the parameters from mode to wait_at_end, because p - kMode is the index.
  // The assertion below checks the count, not the order.
  const int64_t values[7] = {msg.mode,           msg.pen_x,        msg.pen_y,      msg.waiting,
                             msg.newline_at_end, msg.clear_at_end, msg.wait_at_end};
  static_assert(kWaitAtEnd - kMode + 1 == 7);
  for (int p = kMode; p <= kWaitAtEnd; ++p) {
    if (b.Given(p)) return m.StoreNumber(kOut, values[p - kMode]);
  }
  return 0;
}

int MessageTextCommand(Machine& m, void* state) {
  constexpr int kText = ParamIndex(Cmd::kText, "text");
  if (m.BindArguments() != 0) return -1;
  return StateOf(state).message.AppendText(m.bound.Text(kText));
}

void TextCommandState::EndMessage(Machine& m) {
  ProcessRecord* p = m.current_process();
  // Without a current process the message is still closed, but the wait flag goes into this local,
  // so no process is made to wait.
  uint8_t ignored = 0;
  message.End(p != nullptr ? p->text_wait : ignored);
}

int TextCommandState::PrintValue(Machine& /*m*/, std::string_view characters) {
  return message.AppendValue(characters);
}

void TextCommandState::ServeTextWait(Machine& m) {
  // One step per call; FrameUpdate clears text_wait once the message is done. Without a current
  // process nothing is typed and no key is read.
  if (ProcessRecord* p = m.current_process()) message.FrameUpdate(p->text_wait);
}

// `state` is handed over by pointer to the handlers, the message port and the system variables, so
// it must outlive their use. The variable numbers must agree with those tested in GetText and
// SetText.
void InstallTextCommands(Machine& m, TextCommandState& state) {
  m.SetHandler(Cmd::kFont, &FontCommand, &state);
  m.SetHandler(Cmd::kFontQuery, &FontQueryCommand, &state);
  m.SetHandler(Cmd::kMessage, &MessageSetupCommand, &state);
  m.SetHandler(Cmd::kTextQuery, &TextQueryCommand, &state);
  m.SetHandler(Cmd::kText, &MessageTextCommand, &state);
  m.ports.message = &state;
  m.variables.RegisterSystemSource(100, 101, &state);
}

}  // namespace talven
