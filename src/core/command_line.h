// The command line (also in the README and `--help`):
//
//   talven [options] [GAME_DIR] [-- script arguments]
//     --headless, --frames N, --virtual-clock, --screenshot FILE, --audio-out FILE,
//     --input FILE, --help,
//     --version
//
// plus the engine's own switches, recognised without regard to case as an
// argument before "--" or as the whole script command line: "/kxcfg", "/info", and the
// screen-saver switches "/s", "/a", "/p", "/c" (with an optional ":<n>" or " <n>" window number).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace talven {

enum class EngineSwitch : uint8_t { kNone, kKxcfg, kInfo, kScreenSaver };

struct CommandLine {
  bool headless = false;       // --headless given
  bool virtual_clock = false;  // --virtual-clock
  int64_t frames = 0;          // --frames N: close after N frames; 0 = run until the end
  std::string screenshot;      // --screenshot FILE (empty: none)
  std::string audio_out;       // --audio-out FILE (empty: none)
  std::string input;           // --input FILE: scripted input events (empty: none)
  bool help = false;
  bool version = false;
  std::string game_dir;                  // empty: the folder of the executable
  std::vector<std::string> script_args;  // after "--": what scripts read
  EngineSwitch engine_switch = EngineSwitch::kNone;
  std::string screen_saver_switch;  // the switch as given, e.g. "/p"
};

// Parses argv[1..] (without the program name). Returns false on a bad command line, with
// `error` saying why (the program then exits with status 2).
bool ParseCommandLine(const std::vector<std::string>& args, CommandLine* out, std::string* error);

// The engine switch an argument names, compared without regard to ASCII case.
EngineSwitch EngineSwitchOf(std::string_view arg);

// The script command line: the script arguments joined by single spaces.
std::string JoinScriptArgs(const std::vector<std::string>& args);

std::string HelpText(std::string_view program);
std::string VersionText();

}  // namespace talven
