/*
 * Shows the engine's errors, messages, questions and input line to the user. A queued answer is
 * taken first and logged to stderr without opening a box; otherwise the SDL message box is tried,
 * and if that cannot be shown, a box is drawn in the game window. AskLine goes straight from the
 * queue to the drawn box, since SDL's message box has no text field. Text arrives as CP932 and is
 * turned into UTF-8 for display, and a typed line is turned back. The result -2 from ShowSystemBox
 * is what sends a caller on to ShowDrawnBox.
 */
#include "platform/sdl/sdl_dialogs.h"

#include <SDL2/SDL_messagebox.h>
#include <SDL2/SDL_stdinc.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/sdl/sdl_drawn_box.h"
#include "platform/text_codec.h"

namespace talven::sdl {

namespace {

// Drops the CR of each CR LF pair after the conversion to UTF-8; a CR on its own is kept.
std::string Utf8Lines(std::string_view cp932) {
  std::string utf8 = Cp932ToUtf8(cp932);
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size(); ++i) {
    if (utf8[i] == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n') continue;
    out.push_back(utf8[i]);
  }
  return out;
}

// Adds no newline, so callers end the text themselves. The flush makes the line visible at once to
// whoever reads stderr through a pipe.
void WriteLine(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// The labels are string literals, so the pointers placed in SDL's button data stay valid while the
// box is open.
const char* ButtonLabel(BoxButton button) {
  switch (button) {
    case BoxButton::kOk:
      return "OK";
    case BoxButton::kCancel:
      return "キャンセル";
    case BoxButton::kYes:
      return "はい";
    case BoxButton::kNo:
      return "いいえ";
    case BoxButton::kNotShown:
      break;
  }
  return "";
}

// A drawn box with buttons only.
DrawnBoxRequest ButtonBox(std::string caption, std::string text, std::vector<std::string> buttons,
                          int default_index, int escape_index) {
  DrawnBoxRequest request;
  request.caption = std::move(caption);
  request.text = std::move(text);
  request.buttons = std::move(buttons);
  request.default_index = default_index;
  request.escape_index = escape_index;
  return request;
}

}  // namespace

bool SdlDialogs::DrawnOnlyRequested() {
  const char* value = SDL_getenv("TALVEN_DRAWN_BOXES");
  // Unset, empty and exactly "0" mean no; other values, "false" included, mean yes.
  return value != nullptr && value[0] != '\0' && std::string_view(value) != "0";
}

// Returns the pressed button's id, -1 when the box was closed without a button, or -2 when no box
// was shown. Callers must keep the last two apart: -1 is an answer, -2 asks for the fallback.
int SdlDialogs::ShowSystemBox(Uint32 flags, const std::string& title, const std::string& text,
                              const SDL_MessageBoxButtonData* buttons, int count) {
  if (drawn_only_) return -2;
  SDL_MessageBoxData data{};
  data.flags = flags;
  data.window = parent_;
  data.title = title.c_str();
  data.message = text.c_str();
  data.numbuttons = count;
  data.buttons = buttons;
  // SDL reports a box closed without a button as -1; starting from that value gives the same
  // meaning if it is left unset.
  int pressed = -1;
  if (SDL_ShowMessageBox(&data, &pressed) != 0) {
    std::fprintf(stderr, "talven: SDL cannot show a message box (%s); drawing it in the window\n",
                 SDL_GetError());
    return -2;
  }
  return pressed;
}

int SdlDialogs::ShowDrawnBox(const DrawnBoxRequest& request, std::string* line) {
  SDL_Window* window = parent_;
  // The box is drawn only on the main thread and with a parent window. Otherwise its text goes to
  // stderr, and the negative result tells the caller that nobody answered.
  if (window == nullptr || std::this_thread::get_id() != main_thread_) {
    std::fprintf(stderr, "talven: no window to draw a box in: %s: %s\n", request.caption.c_str(),
                 request.text.c_str());
    return -1;
  }
  // The font source is created for the first drawn box and kept for later ones.
  if (!fonts_) fonts_ = CreateFontSource();
  return RunDrawnBox(window, fonts_.get(), request, line);
}

void SdlDialogs::ShowError(const ErrorDialogContent& content) {
  const std::string text = Utf8Lines(content.text);
  DialogAnswer answer;
  if (TakeQueuedAnswer(&answer)) {
    WriteLine("error " + std::to_string(content.code) + "\n" + text +
              (text.empty() || text.back() != '\n' ? "\n" : ""));
    return;
  }
  const SDL_MessageBoxButtonData ok = {
      SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "OK"};
  std::string title = Utf8Lines(content.title);
  // A box without a title gets the error code in its place, for example "Error 12".
  if (title.empty()) title = "Error " + std::to_string(content.code);
  if (ShowSystemBox(SDL_MESSAGEBOX_ERROR, title, text, &ok, 1) != -2) return;
  // With no box possible, the error is still written in the same form as for a queued answer.
  if (ShowDrawnBox(ButtonBox(title, text, {"OK"}, 0, 0), nullptr) < 0) {
    WriteLine("error " + std::to_string(content.code) + "\n" + text +
              (text.empty() || text.back() != '\n' ? "\n" : ""));
  }
}

void SdlDialogs::MessageBox(std::string_view caption, std::string_view text) {
  DialogAnswer answer;
  if (TakeQueuedAnswer(&answer)) {
    WriteLine("message: " + Utf8Lines(caption) + ": " + Utf8Lines(text) + "\n");
    return;
  }
  const SDL_MessageBoxButtonData ok = {
      SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "OK"};
  const std::string title = Utf8Lines(caption);
  const std::string message = Utf8Lines(text);
  if (ShowSystemBox(SDL_MESSAGEBOX_INFORMATION, title, message, &ok, 1) != -2) return;
  // The result is not needed: a message has no answer, and ShowDrawnBox writes the text itself
  // when there is no window to use.
  ShowDrawnBox(ButtonBox(title, message, {"OK"}, 0, 0), nullptr);
}

bool SdlDialogs::AskYesNo(std::string_view caption, std::string_view text) {
  DialogAnswer answer;
  if (TakeQueuedAnswer(&answer)) {
    // Any queued answer other than kNo counts as yes.
    const bool yes = answer != DialogAnswer::kNo;
    WriteLine("question: " + Utf8Lines(caption) + ": " + Utf8Lines(text) +
              (yes ? " -> yes\n" : " -> no\n"));
    return yes;
  }
  // Yes is the default (Enter); Escape or closing the box answers No.
  const SDL_MessageBoxButtonData buttons[] = {
      {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "いいえ"},
      {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "はい"},
  };
  const std::string title = Utf8Lines(caption);
  const std::string message = Utf8Lines(text);
  const int pressed = ShowSystemBox(SDL_MESSAGEBOX_INFORMATION, title, message, buttons, 2);
  // The ids follow the array above, where Yes is 1. A closed box gives -1 and so reads as No.
  if (pressed != -2) return pressed == 1;
  // The drawn box lists Yes first, the reverse of the SDL array, so here Yes is index 0, with
  // Enter on 0 and Escape on 1. The two comparisons cannot be swapped.
  const int drawn = ShowDrawnBox(ButtonBox(title, message, {"はい", "いいえ"}, 0, 1), nullptr);
  if (drawn < 0) {
    WriteLine("talven: the question could not be shown; taken as No: " + title + "\n");
    return false;
  }
  return drawn == 0;
}

// Button ids are positions in the request's button set, in both kinds of box, so ButtonAt turns
// either result back into a button.
BoxButton SdlDialogs::AskButtons(const MessageBoxRequest& request) {
  DialogAnswer answer;
  if (TakeQueuedAnswer(&answer)) {
    const BoxButton button = AnswerButton(answer, request);
    if (request.buttons == BoxButtons::kOk) {
      WriteLine("message: " + Utf8Lines(request.caption) + ": " + Utf8Lines(request.text) + "\n");
    } else {
      WriteLine("question: " + Utf8Lines(request.caption) + ": " + Utf8Lines(request.text) +
                " -> " + BoxButtonWord(button) + "\n");
    }
    return button;
  }
  const int count = ButtonCount(request.buttons);
  SDL_MessageBoxButtonData buttons[3] = {};
  BoxButton escape = BoxButton::kNotShown;
  int escape_position = -1;
  for (int i = 0; i < count; ++i) {
    const BoxButton b = ButtonAt(request.buttons, i);
    // Cancel takes Escape whenever it is present, and No takes it only if nothing has it yet. For
    // Yes, No, Cancel, the loop picks No at 1 and then replaces it with Cancel at 2. A set with
    // neither leaves kNotShown and position -1.
    if (b == BoxButton::kCancel || (b == BoxButton::kNo && escape == BoxButton::kNotShown)) {
      escape = b;
      escape_position = i;
    }
  }
  if (request.buttons == BoxButtons::kOk) {
    escape = BoxButton::kOk;
    escape_position = 0;
  }
  // Brings the requested default into range: with two buttons, 5 becomes 1 and -1 becomes 0.
  const int default_position = std::min(std::max(request.default_index, 0), count - 1);
  DrawnBoxRequest drawn;
  for (int i = 0; i < count; ++i) {
    const BoxButton b = ButtonAt(request.buttons, i);
    Uint32 flags = 0;
    if (i == default_position) flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    if (b == escape) flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    buttons[i] = {flags, i, ButtonLabel(b)};
    drawn.buttons.emplace_back(ButtonLabel(b));
  }
  Uint32 box_flags = 0;
  switch (request.icon) {
    case BoxIcon::kError:
      box_flags = SDL_MESSAGEBOX_ERROR;
      break;
    case BoxIcon::kWarning:
      box_flags = SDL_MESSAGEBOX_WARNING;
      break;
    case BoxIcon::kInformation:
    case BoxIcon::kQuestion:
      // SDL has no question icon, so a question shares the information one.
      box_flags = SDL_MESSAGEBOX_INFORMATION;
      break;
    case BoxIcon::kNone:
      break;
  }
  drawn.caption = Utf8Lines(request.caption);
  drawn.text = Utf8Lines(request.text);
  int pressed = ShowSystemBox(box_flags, drawn.caption, drawn.text, buttons, count);
  if (pressed == -2) {
    drawn.default_index = default_position;
    drawn.escape_index = escape_position;
    pressed = ShowDrawnBox(drawn, nullptr);
    // A negative result from the drawn box returns kNotShown here, before the Escape rule below,
    // which then covers only a system box that was closed.
    if (pressed < 0) return BoxButton::kNotShown;
  }
  // Closing the box without a button is the Escape button's answer.
  if (pressed < 0 || pressed >= count) return escape;
  return ButtonAt(request.buttons, pressed);
}

// The initial text and the result are CP932, while a queued or typed line is UTF-8. False comes
// only from a drawn box that gave a negative result, and *text is then left as it was.
bool SdlDialogs::AskLine(const InputBoxRequest& request, std::string* text) {
  DialogAnswer answer;
  std::string typed;
  std::string line(request.initial);
  if (TakeQueuedAnswer(&answer, &typed)) {
    // An empty queued text keeps the initial line, as if the user had pressed OK at once.
    if (!typed.empty()) {
      line.clear();
      Utf8ToCp932(typed, line);
    }
    // Cut before logging, so the logged text is the one returned.
    if (request.max_bytes > 0) line = std::string(CutShiftJis(line, request.max_bytes));
    // A scripted answer writes the headless line; what a user types is not written anywhere.
    WriteLine("input: " + Utf8Lines(request.caption) + ": " + Utf8Lines(request.prompt) + " -> " +
              Cp932ToUtf8(line) + "\n");
  } else {
    DrawnBoxRequest drawn;
    drawn.caption = Utf8Lines(request.caption);
    drawn.text = Utf8Lines(request.prompt);
    drawn.buttons = {"OK"};
    drawn.input = true;
    drawn.initial = Cp932ToUtf8(
        request.max_bytes > 0 ? CutShiftJis(request.initial, request.max_bytes) : request.initial);
    drawn.max_bytes = request.max_bytes;
    std::string utf8;
    if (ShowDrawnBox(drawn, &utf8) < 0) return false;
    line.clear();
    // Conversion stops at the first character CP932 cannot hold; the line keeps what came before
    // it.
    Utf8ToCp932(utf8, line);
  }
  // The limit counts CP932 bytes, so it is applied after the conversion: "あ" takes two bytes there
  // but three in UTF-8.
  if (request.max_bytes > 0) line = std::string(CutShiftJis(line, request.max_bytes));
  *text = std::move(line);
  return true;
}

}  // namespace talven::sdl
