// The key table. Left and right modifier keys give their own codes (160-165); the engine also
// sees them as the generic Shift (16), Ctrl (17) and Alt (18), which sdl_platform.cpp sets from
// either side.
//
//   SDL scancode                       virtual-key code
//   A..Z                               0x41..0x5A
//   1..9, 0                            0x31..0x39, 0x30
//   Return, Escape, Backspace, Tab     0x0D, 0x1B, 0x08, 0x09
//   Space                              0x20
//   - = [ ] \ ; ' ` , . /              0xBD 0xBB 0xDB 0xDD 0xDC 0xBA 0xDE 0xC0 0xBC 0xBE 0xBF
//   non-US backslash (102nd key)       0xE2
//   F1..F12, F13..F24                  0x70..0x7B, 0x7C..0x87
//   Print Screen, Scroll Lock, Pause   0x2C, 0x91, 0x13
//   Insert, Home, Page Up              0x2D, 0x24, 0x21
//   Delete, End, Page Down             0x2E, 0x23, 0x22
//   Right, Left, Down, Up              0x27, 0x25, 0x28, 0x26
//   Num Lock                           0x90
//   keypad / * - + Enter               0x6F 0x6A 0x6D 0x6B 0x0D
//   keypad 1..9, 0, .                  0x61..0x69, 0x60, 0x6E
//   Help                               0x2F
//   left/right Ctrl, Shift, Alt        0xA2/0xA3, 0xA0/0xA1, 0xA4/0xA5
//   left/right GUI (Windows keys)      0x5B/0x5C
//   Application (menu key)             0x5D
#include "platform/sdl/sdl_key_table.h"

#include <array>

namespace talven::sdl {

namespace {

constexpr std::array<uint8_t, SDL_NUM_SCANCODES> BuildTable() {
  std::array<uint8_t, SDL_NUM_SCANCODES> t{};
  for (int i = 0; i < 26; ++i) t[SDL_SCANCODE_A + i] = static_cast<uint8_t>(0x41 + i);
  for (int i = 0; i < 9; ++i) t[SDL_SCANCODE_1 + i] = static_cast<uint8_t>(0x31 + i);
  t[SDL_SCANCODE_0] = 0x30;
  t[SDL_SCANCODE_RETURN] = 0x0D;
  t[SDL_SCANCODE_ESCAPE] = 0x1B;
  t[SDL_SCANCODE_BACKSPACE] = 0x08;
  t[SDL_SCANCODE_TAB] = 0x09;
  t[SDL_SCANCODE_SPACE] = 0x20;
  t[SDL_SCANCODE_MINUS] = 0xBD;
  t[SDL_SCANCODE_EQUALS] = 0xBB;
  t[SDL_SCANCODE_LEFTBRACKET] = 0xDB;
  t[SDL_SCANCODE_RIGHTBRACKET] = 0xDD;
  t[SDL_SCANCODE_BACKSLASH] = 0xDC;
  t[SDL_SCANCODE_NONUSHASH] = 0xDC;
  t[SDL_SCANCODE_SEMICOLON] = 0xBA;
  t[SDL_SCANCODE_APOSTROPHE] = 0xDE;
  t[SDL_SCANCODE_GRAVE] = 0xC0;
  t[SDL_SCANCODE_COMMA] = 0xBC;
  t[SDL_SCANCODE_PERIOD] = 0xBE;
  t[SDL_SCANCODE_SLASH] = 0xBF;
  t[SDL_SCANCODE_NONUSBACKSLASH] = 0xE2;
  for (int i = 0; i < 12; ++i) t[SDL_SCANCODE_F1 + i] = static_cast<uint8_t>(0x70 + i);
  for (int i = 0; i < 12; ++i) t[SDL_SCANCODE_F13 + i] = static_cast<uint8_t>(0x7C + i);
  t[SDL_SCANCODE_PRINTSCREEN] = 0x2C;
  t[SDL_SCANCODE_SCROLLLOCK] = 0x91;
  t[SDL_SCANCODE_PAUSE] = 0x13;
  t[SDL_SCANCODE_INSERT] = 0x2D;
  t[SDL_SCANCODE_HOME] = 0x24;
  t[SDL_SCANCODE_PAGEUP] = 0x21;
  t[SDL_SCANCODE_DELETE] = 0x2E;
  t[SDL_SCANCODE_END] = 0x23;
  t[SDL_SCANCODE_PAGEDOWN] = 0x22;
  t[SDL_SCANCODE_RIGHT] = 0x27;
  t[SDL_SCANCODE_LEFT] = 0x25;
  t[SDL_SCANCODE_DOWN] = 0x28;
  t[SDL_SCANCODE_UP] = 0x26;
  t[SDL_SCANCODE_NUMLOCKCLEAR] = 0x90;
  t[SDL_SCANCODE_KP_DIVIDE] = 0x6F;
  t[SDL_SCANCODE_KP_MULTIPLY] = 0x6A;
  t[SDL_SCANCODE_KP_MINUS] = 0x6D;
  t[SDL_SCANCODE_KP_PLUS] = 0x6B;
  t[SDL_SCANCODE_KP_ENTER] = 0x0D;
  for (int i = 0; i < 9; ++i) t[SDL_SCANCODE_KP_1 + i] = static_cast<uint8_t>(0x61 + i);
  t[SDL_SCANCODE_KP_0] = 0x60;
  t[SDL_SCANCODE_KP_PERIOD] = 0x6E;
  t[SDL_SCANCODE_HELP] = 0x2F;
  t[SDL_SCANCODE_LCTRL] = 0xA2;
  t[SDL_SCANCODE_RCTRL] = 0xA3;
  t[SDL_SCANCODE_LSHIFT] = 0xA0;
  t[SDL_SCANCODE_RSHIFT] = 0xA1;
  t[SDL_SCANCODE_LALT] = 0xA4;
  t[SDL_SCANCODE_RALT] = 0xA5;
  t[SDL_SCANCODE_LGUI] = 0x5B;
  t[SDL_SCANCODE_RGUI] = 0x5C;
  t[SDL_SCANCODE_APPLICATION] = 0x5D;
  return t;
}

constexpr std::array<uint8_t, SDL_NUM_SCANCODES> kTable = BuildTable();

}  // namespace

uint8_t VirtualKeyOf(SDL_Scancode scancode) {
  const int index = static_cast<int>(scancode);
  if (index < 0 || index >= SDL_NUM_SCANCODES) return 0;
  return kTable[static_cast<size_t>(index)];
}

}  // namespace talven::sdl
