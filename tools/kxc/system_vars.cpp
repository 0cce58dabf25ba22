// The system variables of the variable store, declared in kxv.kbn (global scope, numbers below
// 1000) with the type and shape each getter expects. Element indexes that act as selectors get a
// dimension large enough for every selector value, so element references pass the range check of
// the expression machine.
#include <map>

#include "command_table.h"
#include "tables.h"

namespace kxc {
namespace {

// Short names that keep the rows of the table below narrow.
constexpr VarType I = VarType::kInt, D = VarType::kDec, S = VarType::kText;

// Builds the whole table: fixed rows first, then the key and joystick rows with generated names.
// It must run only once, as SystemVars() ensures, because a second run would append to the same
// static names and outgrow the space reserved for them.
std::vector<SystemVar> Build() {
  // The numbers are part of the format: they are written to kxv.kbn, and DeclareSubParams uses 50,
  // 51 and 52 directly, so a row can't be renumbered on its own. Indexes count from 0, which is
  // why the call, return and start values 1-10 have dimension 11. The writable flag is not written
  // to the file.
  std::vector<SystemVar> v = {
      {0, "date", I, {16}, false, "0-7 local date and time, 8-15 start time"},
      {1, "timer", I, {5}, false, "0 timer now (ms), 1-4 elapsed ms of timers 1-4"},
      {2, "os", I, {}, false, "operating-system code"},
      {3, "directx", I, {}, false, "DirectX major version"},
      {4, "sound_enabled", I, {}, false, "sound enabled"},
      {5, "memory_total", I, {}, false, "total physical memory"},
      {6, "memory_load", I, {}, false, "memory load (percent)"},
      {7, "memory_free", I, {}, false, "available physical memory"},
      {8, "zero8", I, {}, false, "always 0"},
      {9, "folder_readonly", I, {}, false, "the game folder is not writable"},
      {10, "pi", D, {}, false, "pi"},
      {11, "debug", I, {}, false, "debug mode"},
      {12, "args", S, {9}, false, "command-line arguments 0-8"},
      {13, "arg_count", I, {}, false, "number of command-line arguments"},
      {14, "dropped", S, {65536}, false, "names of the dropped files"},
      {15, "dropped_count", I, {}, true, "number of dropped files"},
      {48, "loop_counter", I, {}, false, "iteration counter of the innermost loop"},
      {49, "n999", I, {}, false, "999"},
      {50, "arg_int", I, {11}, false, "integer call parameters 1-10"},
      {51, "arg_dec", D, {11}, false, "decimal call parameters 1-10"},
      {52, "arg_text", S, {11}, false, "text call parameters 1-10"},
      {53, "arg_given", I, {11}, false, "1 where a call parameter was given"},
      {54, "ret_int", I, {11}, false, "integer return values 1-10"},
      {55, "ret_dec", D, {11}, false, "decimal return values 1-10"},
      {56, "ret_text", S, {11}, false, "text return values 1-10"},
      {57, "ret_given", I, {11}, false, "1 where a return value was given"},
      {58, "start_int", I, {11}, false, "integer start values 1-10 of the process"},
      {59, "start_dec", D, {11}, false, "decimal start values 1-10 of the process"},
      {60, "start_text", S, {11}, false, "text start values 1-10 of the process"},
      {81, "game_folder", S, {}, false, "game folder"},
      {82, "project_folder", S, {}, false, "project folder"},
      {83, "save_folder", S, {}, false, "save folder"},
      {84, "appdata_folder", S, {}, false, "user application-data folder"},
      {85, "documents_folder", S, {}, false, "user documents folder"},
      {86, "engine_version", I, {}, false, "473"},
      {87, "frame_count", I, {}, false, "frame counter"},
      {88, "pass_count", I, {}, false, "script-pass counter"},
      {89, "timer1", I, {}, false, "elapsed ms of timer 1"},
      {90, "state90", I, {}, false, "engine state value"},
      {91, "zero91", I, {}, false, "always 0"},
      {92, "desktop_depth", I, {}, false, "desktop colour depth"},
      {93, "desktop_width", I, {}, false, "desktop width"},
      {94, "desktop_height", I, {}, false, "desktop height"},
      {95, "maximise_request", I, {}, true, "window number + 1 of the last maximise request"},
      {96, "minimise_request", I, {}, true, "window number + 1 of the last minimise request"},
      {97, "close_request", I, {}, true, "close requested by the user"},
      {98, "window_request", I, {}, true, "further window request flag"},
      {99, "state99", I, {}, false, "engine state value"},
      {100, "message_text", S, {}, true, "current message text"},
      {101, "message_codes", S, {}, true, "control codes of the current message"},
      {102, "script_version", I, {}, false, "value at offset 12 of kxt.kbn"},
      {103, "process_name", S, {}, false, "name of the current process"},
      {104, "process_count", I, {}, false, "number of children of the process root"},
      {105, "char", S, {65536}, false, "the one-character text of a code"},
      {106, "layer_prefix", S, {}, true, "current layer path prefix"},
      {107, "sound_prefix", S, {}, false, "current sound path prefix"},
      {108, "process_prefix", S, {}, false, "current process path prefix"},
      {109, "tree4_prefix", S, {}, true, "current path prefix of the fourth tree"},
      {110, "menu_command", I, {}, true, "last menu command of the main window"},
      {111, "mouse_x", I, {}, false, "mouse x in window 0"},
      {112, "mouse_x0", I, {}, false, "mouse x in window 0"},
      {113, "mouse_x1", I, {}, false, "mouse x in window 1"},
      {114, "mouse_x2", I, {}, false, "mouse x in window 2"},
      {115, "mouse_x3", I, {}, false, "mouse x in window 3"},
      {116, "mouse_y", I, {}, false, "mouse y in window 0"},
      {117, "mouse_y0", I, {}, false, "mouse y in window 0"},
      {118, "mouse_y1", I, {}, false, "mouse y in window 1"},
      {119, "mouse_y2", I, {}, false, "mouse y in window 2"},
      {120, "mouse_y3", I, {}, false, "mouse y in window 3"},
      {121, "state121", I, {}, false, "engine state value"},
      {122, "key", I, {1024}, true, "counter of key number k"},
      {123, "last_key", I, {}, true, "virtual-key code of the last key-down"},
      {124, "last_button", I, {}, true, "last mouse button pressed"},
  };
  // Named keys: counters 125..253 (named keys 0-128), press counts 259..386 and key
  // numbers 393..520 (named keys 0-127).
  static std::vector<std::string> names;  // keeps the generated names alive
  // The rows hold c_str() pointers into these strings, and a reallocation could leave them
  // dangling, above all for short strings stored inside the string object. 129 + 128 + 128 key
  // names and 12 joystick names make 397, within the 403 reserved. Raise the reserve before adding
  // a group of more than 6 names.
  names.reserve(3 * 129 + 16);
  const auto& keys = NamedKeys();
  // Appends `count` single-value integers numbered from `base` on, one for each named key in the
  // order of NamedKeys(). The same k therefore means the same key in each group: key 0 has its
  // counter at 125, its press count at 259 and its key number at 393.
  auto add_named = [&](int base, int count, const char* prefix, bool writable,
                       const char* meaning) {
    for (int k = 0; k < count; ++k) {
      // Positions past the end of NamedKeys() still get a variable, named by position, such as
      // key_named120 if the list has 120 keys or fewer. The numbers of the groups thus don't
      // depend on the length of the list.
      std::string n =
          std::string(prefix) +
          (k < static_cast<int>(keys.size()) ? keys[k].name : ("named" + std::to_string(k)));
      names.push_back(n);
      // The pointer is taken from the stored copy, since n is gone at the end of this pass.
      v.push_back({base + k, names.back().c_str(), I, {}, writable, meaning});
    }
  };
  // One more than in the other two groups: it fills 125 to 253, right up to the joystick rows at
  // 254.
  add_named(125, 129, "key_", true, "counter of the named key");
  const char* dirs[] = {"up", "down", "left", "right"};
  // Appends four arrays, one for each direction in the order of dirs, with the joystick as the
  // index. With base 254, joy_up is 254, joy_down 255, joy_left 256 and joy_right 257.
  auto add_joy = [&](int base, const char* prefix, bool writable, const char* meaning) {
    for (int j = 0; j < 4; ++j) {
      names.push_back(std::string(prefix) + dirs[j]);
      v.push_back({base + j, names.back().c_str(), I, {16}, writable, meaning});
    }
  };
  add_joy(254, "joy_", true, "counter of joystick j's direction");
  // One flat array holds the buttons of 16 joysticks with 32 buttons each, hence 512. Index 37,
  // for example, is button 37 mod 32 + 1 = 6 of joystick 37 / 32 = 1.
  v.push_back({258,
               "joy_button",
               I,
               {512},
               true,
               "counter of joystick button (b mod 32)+1 of joystick b/32"});
  add_named(259, 128, "press_", true, "press count of the named key");
  // Starts at 388, not directly after the last press count at 386. The joystick rows here lie 134
  // above their counters, as the key rows do.
  add_joy(388, "joy_press_", true, "press count of joystick j's direction");
  v.push_back({392, "joy_button_press", I, {512}, true, "press count of the joystick button"});
  add_named(393, 128, "keyno_", false, "key number of the named key");
  // Follows the key numbers, which end at 520, without a gap. These rows lie 133 above the press
  // counts, where the key rows lie 134 above theirs, so no single offset leads from one group to
  // the next.
  add_joy(521, "joy_keyno_", false, "key number of joystick j's direction");
  v.push_back({525, "joy_button_keyno", I, {512}, false, "key number of the joystick button"});
  return v;
}

}  // namespace

// Built on the first call and never changed afterwards, so pointers to its elements, and the name
// pointers inside them, stay valid. WriteKxv writes the variables in this order.
const std::vector<SystemVar>& SystemVars() {
  static const std::vector<SystemVar> vars = Build();
  return vars;
}

// The map is filled on the first call and points into the table of SystemVars(). Names have to be
// unique, since of two equal ones only the later row would be found. The name is given without the
// $ of the script; an unknown one gives null.
const SystemVar* FindSystemVar(const std::string& name) {
  static const std::map<std::string, const SystemVar*> by_name = [] {
    std::map<std::string, const SystemVar*> m;
    for (const auto& s : SystemVars()) m[s.name] = &s;
    return m;
  }();
  auto it = by_name.find(name);
  return it == by_name.end() ? nullptr : it->second;
}

// The same kind of index by number, which likewise must be unique. Gaps in the numbering, such as
// 16 to 47 or 387, give null.
const SystemVar* FindSystemVar(int number) {
  static const std::map<int, const SystemVar*> by_number = [] {
    std::map<int, const SystemVar*> m;
    for (const auto& s : SystemVars()) m[s.number] = &s;
    return m;
  }();
  auto it = by_number.find(number);
  return it == by_number.end() ? nullptr : it->second;
}

}  // namespace kxc
