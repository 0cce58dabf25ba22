#include "platform/sdl/sdl_dialogs.h"

#include <SDL2/SDL_messagebox.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/text_codec.h"

namespace talven::sdl {

namespace {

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

void WriteLine(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// Shows a box; returns the id of the button pressed, -1 when the box was closed without one, or
// `fallback` (the default button) when SDL cannot show a box at all.
int Show(SDL_Window* parent, Uint32 flags, const std::string& title, const std::string& text,
         const SDL_MessageBoxButtonData* buttons, int count, int fallback) {
  SDL_MessageBoxData data{};
  data.flags = flags;
  data.window = parent;
  data.title = title.c_str();
  data.message = text.c_str();
  data.numbuttons = count;
  data.buttons = buttons;
  int pressed = -1;
  if (SDL_ShowMessageBox(&data, &pressed) != 0) {
    std::fprintf(stderr, "talven: cannot show a message box (%s): %s\n", SDL_GetError(),
                 text.c_str());
    return fallback;
  }
  return pressed;
}

const char* ButtonWord(BoxButton button) {
  switch (button) {
    case BoxButton::kOk:
      return "ok";
    case BoxButton::kCancel:
      return "cancel";
    case BoxButton::kYes:
      return "yes";
    case BoxButton::kNo:
      return "no";
    case BoxButton::kNotShown:
      break;
  }
  return "none";
}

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

}  // namespace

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
  if (title.empty()) title = "Error " + std::to_string(content.code);
  Show(parent_, SDL_MESSAGEBOX_ERROR, title, text, &ok, 1, 0);
}

void SdlDialogs::MessageBox(std::string_view caption, std::string_view text) {
  DialogAnswer answer;
  if (TakeQueuedAnswer(&answer)) {
    WriteLine("message: " + Utf8Lines(caption) + ": " + Utf8Lines(text) + "\n");
    return;
  }
  const SDL_MessageBoxButtonData ok = {
      SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "OK"};
  Show(parent_, SDL_MESSAGEBOX_INFORMATION, Utf8Lines(caption), Utf8Lines(text), &ok, 1, 0);
}

bool SdlDialogs::AskYesNo(std::string_view caption, std::string_view text) {
  DialogAnswer answer;
  if (TakeQueuedAnswer(&answer)) {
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
  return Show(parent_, SDL_MESSAGEBOX_INFORMATION, Utf8Lines(caption), Utf8Lines(text), buttons, 2,
              1) == 1;
}

BoxButton SdlDialogs::AskButtons(const MessageBoxRequest& request) {
  DialogAnswer answer;
  if (TakeQueuedAnswer(&answer)) {
    const BoxButton button = AnswerButton(answer, request);
    if (request.buttons == BoxButtons::kOk) {
      WriteLine("message: " + Utf8Lines(request.caption) + ": " + Utf8Lines(request.text) + "\n");
    } else {
      WriteLine("question: " + Utf8Lines(request.caption) + ": " + Utf8Lines(request.text) +
                " -> " + ButtonWord(button) + "\n");
    }
    return button;
  }
  const int count = ButtonCount(request.buttons);
  SDL_MessageBoxButtonData buttons[3] = {};
  BoxButton escape = BoxButton::kNotShown;
  for (int i = 0; i < count; ++i) {
    const BoxButton b = ButtonAt(request.buttons, i);
    if (b == BoxButton::kCancel || (b == BoxButton::kNo && escape == BoxButton::kNotShown)) {
      escape = b;
    }
  }
  if (request.buttons == BoxButtons::kOk) escape = BoxButton::kOk;
  const int default_position = std::min(std::max(request.default_index, 0), count - 1);
  for (int i = 0; i < count; ++i) {
    const BoxButton b = ButtonAt(request.buttons, i);
    Uint32 flags = 0;
    if (i == default_position) flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    if (b == escape) flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    buttons[i] = {flags, i, ButtonLabel(b)};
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
      box_flags = SDL_MESSAGEBOX_INFORMATION;
      break;
    case BoxIcon::kNone:
      break;
  }
  SDL_MessageBoxData data{};
  data.flags = box_flags;
  data.window = parent_;
  const std::string title = Utf8Lines(request.caption);
  const std::string text = Utf8Lines(request.text);
  data.title = title.c_str();
  data.message = text.c_str();
  data.numbuttons = count;
  data.buttons = buttons;
  int pressed = -1;
  if (SDL_ShowMessageBox(&data, &pressed) != 0) {
    std::fprintf(stderr, "talven: cannot show a message box (%s)\n", SDL_GetError());
    return BoxButton::kNotShown;
  }
  // Closing the box without a button is the Escape button's answer.
  if (pressed < 0 || pressed >= count) return escape;
  return ButtonAt(request.buttons, pressed);
}

bool SdlDialogs::AskLine(const InputBoxRequest& request, std::string* text) {
  DialogAnswer answer;
  std::string typed;
  if (!TakeQueuedAnswer(&answer, &typed)) {
    WriteLine("talven: the one-line input box cannot be shown in a window: " +
              Utf8Lines(request.caption) + "\n");
    return false;
  }
  std::string line(request.initial);
  if (!typed.empty()) {
    line.clear();
    Utf8ToCp932(typed, line);
  }
  if (request.max_bytes > 0) line = std::string(CutShiftJis(line, request.max_bytes));
  WriteLine("input: " + Utf8Lines(request.caption) + ": " + Utf8Lines(request.prompt) + " -> " +
            Cp932ToUtf8(line) + "\n");
  *text = std::move(line);
  return true;
}

}  // namespace talven::sdl
