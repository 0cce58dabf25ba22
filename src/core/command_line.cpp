/*
 * Turns the program's arguments into a CommandLine and supplies the help and version texts.
 * ParseCommandLine walks the arguments once, trying the player's options first, then the engine
 * switches through EngineSwitchOf, and taking what is left as the game folder. Everything after
 * "--" goes to the scripts unparsed, and is tested as one joined switch if no switch came before
 * it. The first bad argument ends the walk with a message.
 */
#include "core/command_line.h"

#include <charconv>

namespace talven {

namespace {

// Compares byte by byte without regard to Shift-JIS characters. That is enough here because `b` is
// an ASCII switch name, which no lead byte can equal.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool ParseFrames(std::string_view text, int64_t* frames) {
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // std::from_chars stops at the first character that is not part of the number, so "10x" leaves
  // `end` short of the text's end and is refused. Empty text and values beyond 64 bits set `ec`;
  // "0" and "-5" fail the last test, which keeps 0 free to mean no limit. On failure `*frames` is
  // untouched.
  if (ec != std::errc() || end != text.data() + text.size() || value < 1) return false;
  *frames = value;
  return true;
}

}  // namespace

EngineSwitch EngineSwitchOf(std::string_view arg) {
  if (EqualsIgnoreCase(arg, "/kxcfg")) return EngineSwitch::kKxcfg;
  if (EqualsIgnoreCase(arg, "/info")) return EngineSwitch::kInfo;
  if (arg.size() >= 2 && arg[0] == '/') {
    char c = arg[1];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // The letter makes the argument a candidate, and the tests after it can only rule it out.
    // "/P:12" lowers to 'p', loses its colon and has only digits left, so it is a screen-saver
    // switch; "/scan" has neither separator after the letter and is not.
    bool saver = c == 's' || c == 'a' || c == 'p' || c == 'c';
    std::string_view rest = arg.substr(2);
    if (!rest.empty() && (rest[0] == ':' || rest[0] == ' ')) {
      rest.remove_prefix(1);
      // With nothing after the separator the loop does not run, so "/s:" counts as well. A second
      // separator fails the digit test, as in "/p: 3".
      for (char d : rest) saver = saver && d >= '0' && d <= '9';
    } else if (!rest.empty()) {
      saver = false;
    }
    if (saver) return EngineSwitch::kScreenSaver;
  }
  return EngineSwitch::kNone;
}

std::string JoinScriptArgs(const std::vector<std::string>& args) {
  std::string out;
  for (const std::string& arg : args) {
    if (!out.empty()) out.push_back(' ');
    out += arg;
  }
  return out;
}

// `out` is reset first, so a reused CommandLine carries nothing over. After a failure it holds
// whatever was read before the bad argument; `error` is written only then. --help and --version
// just set flags, so a bad argument after them still fails the parse.
bool ParseCommandLine(const std::vector<std::string>& args, CommandLine* out, std::string* error) {
  *out = CommandLine{};
  auto fail = [&](std::string why) {
    *error = std::move(why);
    return false;
  };
  auto set_switch = [&](EngineSwitch s, const std::string& arg) {
    // A later switch replaces an earlier one. The text is kept for the screen saver because it may
    // carry the window number.
    out->engine_switch = s;
    if (s == EngineSwitch::kScreenSaver) out->screen_saver_switch = arg;
  };
  bool have_game_dir = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // An option's value: "--name=value" or "--name value".
    auto value_of = [&](std::string_view name, std::string* value) -> int {
      // Returns 1 with `value` filled, 0 when the argument is not this option, and -1 when the
      // option comes last and has no value. The separate form takes the next argument whatever it
      // looks like: "--input --headless" names a file "--headless". Advancing `i` keeps the main
      // loop from reading the value again as an argument.
      if (arg == name) {
        if (i + 1 >= args.size()) return -1;
        *value = args[++i];
        return 1;
      }
      // The length test comes first so that the byte after the name exists. Requiring '=' there
      // stops a longer option name from matching its prefix. "--input=" returns 1 with an empty
      // value, which the caller refuses.
      if (arg.size() > name.size() && arg.compare(0, name.size(), name) == 0 &&
          arg[name.size()] == '=') {
        *value = arg.substr(name.size() + 1);
        return 1;
      }
      return 0;
    };
    std::string value;
    if (arg == "--") {
      // When "--" is the last argument both iterators are the end, and the scripts get an empty
      // list.
      out->script_args.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      break;
    } else if (arg == "--headless") {
      out->headless = true;
    } else if (arg == "--virtual-clock") {
      out->virtual_clock = true;
    } else if (arg == "--help" || arg == "-h") {
      out->help = true;
    } else if (arg == "--version") {
      out->version = true;
    } else if (int r = value_of("--frames", &value); r != 0) {
      if (r < 0) return fail("--frames needs a number of frames");
      if (!ParseFrames(value, &out->frames)) {
        return fail("--frames needs a whole number of at least 1, not '" + value + "'");
      }
    } else if (int r3 = value_of("--input", &value); r3 != 0) {
      if (r3 < 0 || value.empty()) return fail("--input needs a file name");
      out->input = value;
    } else if (int r2 = value_of("--screenshot", &value); r2 != 0) {
      if (r2 < 0 || value.empty()) return fail("--screenshot needs a file name");
      out->screenshot = value;
    } else if (int r4 = value_of("--audio-out", &value); r4 != 0) {
      if (r4 < 0 || value.empty()) return fail("--audio-out needs a file name");
      out->audio_out = value;
    } else if (EngineSwitch s = EngineSwitchOf(arg); s != EngineSwitch::kNone) {
      // Switches are tested before the game folder because both may start with "/". A path such as
      // "/srv/game" still gets through as a folder, since 'r' follows the 's' directly.
      set_switch(s, arg);
    } else if (arg.size() > 1 && arg[0] == '-') {
      // A lone "-" is too short to come here and is taken as the game folder.
      return fail("unknown option '" + arg + "'");
    } else if (!have_game_dir) {
      // An empty `game_dir` stands for the executable's folder, so accepting an empty argument
      // would silently select that one.
      if (arg.empty()) return fail("the game folder is empty");
      out->game_dir = arg;
      have_game_dir = true;
    } else {
      return fail("more than one game folder ('" + out->game_dir + "' and '" + arg +
                  "'); script arguments go after --");
    }
  }
  // The whole command-line text is compared: the script command line counts as well.
  if (out->engine_switch == EngineSwitch::kNone) {
    // The script arguments "/p" and "12" join to "/p 12" and select the screen saver, while
    // "/info" followed by "x" matches nothing. The arguments stay in `script_args` either way.
    std::string joined = JoinScriptArgs(out->script_args);
    if (EngineSwitch s = EngineSwitchOf(joined); s != EngineSwitch::kNone) set_switch(s, joined);
  }
  return true;
}

std::string HelpText(std::string_view program) {
  std::string p(program.empty() ? "talven" : program);
  // The raw string is printed exactly as laid out here, indentation included. A closing
  // parenthesis directly followed by a double quote would end it early.
  return "Usage: " + p + R"( [options] [GAME_DIR] [-- script arguments]

Runs the TALVEN game in GAME_DIR (default: the folder of the executable).

Options:
  --headless          use the headless backend (no window, no audio device); chosen
                      automatically when no display ($DISPLAY, $WAYLAND_DISPLAY) is there
  --frames N          close the main window (as a close request of mode 2) after N frames
  --virtual-clock     the millisecond timer starts at 0 and advances only when the engine
                      sleeps or waits, and then at once: fast, repeatable runs (a frame
                      waits for the saves and loads it started, however long they take)
  --screenshot FILE   when the run ends, write window 0's screen as a PNG file
  --audio-out FILE    write the mixed sound output to FILE as a WAV file (PCM, 16-bit,
                      stereo, 48000 Hz), one sample frame per 1/48000 s of the clock
                      (virtual or real); no audio device is used. A FILE that cannot
                      be written stops the player before the game starts (status 2)
  --input FILE        feed input events at given frame numbers, one a line:
                        FRAME key-down VK | key-up VK      (VK: virtual-key code, 13 or 0x0D)
                        FRAME mouse X Y                    (client pixel of window 0)
                        FRAME button-down B | button-up B  (B: left, right or middle)
                        FRAME wheel N                      (notches, positive away from you)
                        FRAME close                        (close request on window 0)
                        FRAME answer yes|no|ok|cancel [TEXT]
                                                           (answers the next dialog; TEXT is
                                                           typed into an input box)
                        FRAME clipboard TEXT               (another program puts TEXT on
                                                           the clipboard)
                        FRAME drop PATH...                 (files dropped, game-relative)
                      '#' starts a comment; frame numbers never decrease; a malformed
                      line stops the player with exit status 2
  --help              show this text and exit
  --version           show the version and exit

Switches of the engine (any letter case):
  /kxcfg              start the settings program instead of the game
  /info               show the library licence notices

Arguments after -- are handed to the scripts (system variables 12 and 13).

SIGINT and SIGTERM end the run as a close request does, even inside a script that never
waits; the player then names the process it stopped. A second signal ends it at once.

Exit status: 0 normal end; 1 a fatal error, a failed frame step or output file, or a stop
signal ended the run, or start-up failed; 2 bad command line.
)";
}

std::string VersionText() {
  return "talven 0.1.0 (engine version 473)\n";
}

}  // namespace talven
