// Scripted input for tests and unattended runs (`--input FILE`): UTF-8 text, one event a line,
// `#` starts a comment, blank lines are skipped.
//
//   FRAME VERB [ARGUMENTS]
//     FRAME             1, 2, ...: delivered just before that frame's input update; frame
//                       numbers never decrease down the file
//     key-down VK       a key goes down (virtual-key code, decimal or 0x hexadecimal)
//     key-up VK         the key goes up
//     mouse X Y         the pointer moves to client pixel (X, Y) of window 0
//     button-down B     B is left, right or middle
//     button-up B
//     wheel N           N notches, positive away from the user (a notch is 120 units)
//     close             a close request on window 0 (the title bar's close button)
//     answer yes|no|ok|cancel [TEXT]
//                       answers the next dialog that asks; TEXT (the rest of the line) is what
//                       was typed into a one-line input box
//     clipboard TEXT    another program puts TEXT (the rest of the line) on the clipboard
//     drop PATH...      files dropped on window 0 (relative to the game folder)
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dialogs.h"

namespace talven {

struct ScriptedEvent {
  enum class Kind : uint8_t {
    kKeyDown,
    kKeyUp,
    kMouse,
    kButtonDown,
    kButtonUp,
    kWheel,
    kClose,
    kAnswer,
    kDrop,
    kClipboard,
  };
  uint64_t frame = 0;
  Kind kind = Kind::kKeyDown;
  int32_t a = 0;  // key code, button (1, 2, 4), x, wheel notches
  int32_t b = 0;  // y
  DialogAnswer answer = DialogAnswer::kDefault;
  std::vector<std::string> paths;  // drop
  std::string text;                // answer (typed text), clipboard (UTF-8)
};

// Parses the text of an input file. On a malformed line returns false with `error` set to
// "--input line N: <what>".
bool ParseInputScript(std::string_view text, std::vector<ScriptedEvent>* events,
                      std::string* error);

// Reads and parses an input file; an unreadable file is an error too.
bool LoadInputScript(const std::filesystem::path& path, std::vector<ScriptedEvent>* events,
                     std::string* error);

}  // namespace talven
