// message_box (slot 10): a message box with a button set, or the one-line input box.
//
// A box that cannot be shown (a backend without boxes, SDL unable to show one) is never read as
// a button: the command fails and stores nothing.
#include <string>

#include "platform/dialogs.h"
#include "system/os_commands.h"
#include "vm/command_catalogue.h"
#include "vm/machine.h"

namespace talven {
namespace {

// Parameter indexes of message_box.
constexpr int kCaption = ParamIndex(Cmd::kMessageBox, "caption");
constexpr int kText = ParamIndex(Cmd::kMessageBox, "text");
constexpr int kInitial = ParamIndex(Cmd::kMessageBox, "initial");
constexpr int kInputOut = ParamIndex(Cmd::kMessageBox, "input_out");
constexpr int kButtonOut = ParamIndex(Cmd::kMessageBox, "button_out");
constexpr int kOkCancel = ParamIndex(Cmd::kMessageBox, "ok_cancel");
constexpr int kYesNo = ParamIndex(Cmd::kMessageBox, "yes_no");
constexpr int kYesNoCancel = ParamIndex(Cmd::kMessageBox, "yes_no_cancel");
constexpr int kInputBox = ParamIndex(Cmd::kMessageBox, "input");
constexpr int kMaxLength = ParamIndex(Cmd::kMessageBox, "max_length");
constexpr int kDefaultButton = ParamIndex(Cmd::kMessageBox, "default_button");
constexpr int kIcon = ParamIndex(Cmd::kMessageBox, "icon");

// The input line is copied through a 4096-byte buffer.
constexpr size_t kInputLimitBytes = 4095;

BoxIcon IconOf(int64_t value) {
  switch (value) {
    case 1:
      return BoxIcon::kInformation;
    case 2:
      return BoxIcon::kQuestion;
    case 3:
      return BoxIcon::kWarning;
    case 4:
      return BoxIcon::kError;
    default:
      return BoxIcon::kNone;
  }
}

// The number a script receives for a button: OK 1, Cancel 2 in the OK sets; Yes 1, No 2,
// Cancel 3 in the Yes sets.
int64_t ButtonNumber(BoxButtons set, BoxButton button) {
  const bool yes_set = set == BoxButtons::kYesNo || set == BoxButtons::kYesNoCancel;
  switch (button) {
    case BoxButton::kOk:
    case BoxButton::kYes:
      return 1;
    case BoxButton::kNo:
      return 2;
    case BoxButton::kCancel:
      return yes_set ? 3 : 2;
    case BoxButton::kNotShown:
      break;
  }
  return 0;
}

// Holds the game for the time a box is open.
struct PauseScope {
  explicit PauseScope(BoxPause* pause) : pause_(pause) {
    if (pause_ != nullptr) pause_->Begin();
  }
  ~PauseScope() {
    if (pause_ != nullptr) pause_->End();
  }
  PauseScope(const PauseScope&) = delete;
  PauseScope& operator=(const PauseScope&) = delete;
  BoxPause* pause_;
};

int StoreButton(Machine& m, int64_t number) {
  return m.StoreNumber(kButtonOut, number);
}

int InputBox(Machine& m, OsCommandState& os) {
  InputBoxRequest request;
  request.caption = m.bound.Text(kCaption);
  request.prompt = m.bound.Text(kText);
  request.initial = m.bound.Text(kInitial);
  const int64_t max_length = m.bound.Value(kMaxLength);
  if (max_length > 0) request.max_bytes = static_cast<size_t>(max_length);
  std::string typed;
  bool shown = false;
  {
    PauseScope pause(os.box_pause);
    shown = os.dialogs->AskLine(request, &typed);
  }
  if (!shown) return -1;
  const std::string_view kept = CutShiftJis(typed, kInputLimitBytes);
  if (m.StoreText(kInputOut, kept) != 0) return -1;
  return StoreButton(m, 1);
}

}  // namespace

int MessageBoxCommand(Machine& m, void* state) {
  auto& os = *static_cast<OsCommandState*>(state);
  if (m.BindArguments() != 0) return -1;
  if (os.dialogs == nullptr) return -1;
  if (m.bound.Given(kInputBox)) return InputBox(m, os);
  MessageBoxRequest request;
  request.caption = m.bound.Text(kCaption);
  request.text = m.bound.Text(kText);
  request.buttons = m.bound.Given(kYesNoCancel) ? BoxButtons::kYesNoCancel
                    : m.bound.Given(kYesNo)     ? BoxButtons::kYesNo
                    : m.bound.Given(kOkCancel)  ? BoxButtons::kOkCancel
                                                : BoxButtons::kOk;
  const int64_t default_button = m.bound.Value(kDefaultButton);
  request.default_index = default_button == 2 ? 1 : (default_button == 3 ? 2 : 0);
  // A default button the set does not have leaves the first one the default.
  if (request.default_index >= ButtonCount(request.buttons)) request.default_index = 0;
  request.icon = IconOf(m.bound.Value(kIcon));
  BoxButton pressed = BoxButton::kNotShown;
  {
    PauseScope pause(os.box_pause);
    pressed = os.dialogs->AskButtons(request);
  }
  if (pressed == BoxButton::kNotShown) return -1;
  return StoreButton(m, ButtonNumber(request.buttons, pressed));
}

}  // namespace talven
