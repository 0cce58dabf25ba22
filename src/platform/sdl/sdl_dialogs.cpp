#include "platform/sdl/sdl_dialogs.h"

#include <SDL2/SDL_messagebox.h>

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

}  // namespace talven::sdl
