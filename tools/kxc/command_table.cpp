// THE command table: every command slot 0-99 with its name, a one-line meaning and its
// parameters (name, kind, range class, meaning), in the parameter order the command's handler reads
// them. The layer, message, sound, save and variable commands number their parameters from 1 (row k
// = index k - 1); the system and calculation commands number them from 0 (row n = index n). Kinds:
// N number (0), T text (1), R raw (2, never evaluated by binding). Range classes: the interpreter
// (0 none, 1 >=0, 2 >=1, 3 0-1, 4 0-2, 5 0-3, 10 0-18, 11 0-256, 13 0-512, 14 0-1024, 15 1-1024, 19
// 0-8192, 23 colour or -1, 24 colour, 27 0-3).
#include "command_table.h"

#include <unordered_map>

namespace kxc {
namespace {

using P = ParamDef;
constexpr uint8_t N = kNumber, T = kText, R = kRaw;

std::vector<P> Numbered(const std::string& prefix, int first, int last, uint8_t kind, uint8_t cls,
                        const std::string& meaning) {
  std::vector<P> out;
  for (int i = first; i <= last; ++i)
    out.push_back({prefix + std::to_string(i), kind, cls, meaning});
  return out;
}

std::vector<P> Cat(std::initializer_list<std::vector<P>> parts) {
  std::vector<P> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

std::vector<CommandDef> Build() {
  std::vector<CommandDef> t(100);
  auto C = [&](int no, const char* name, const char* meaning, std::vector<P> params,
               bool structural = false) {
    t[no] = CommandDef{no, name, meaning, std::move(params), structural};
  };
  auto bind_only = [&](int no) {
    C(no, no == 0 ? "bind" : ("bind" + std::to_string(no)).c_str(),
      "binds its arguments, does nothing else", Numbered("p", 1, 10, N, 0, "any value"));
  };
  auto nop = [&](int no) {
    C(no, no == 9 ? "nop" : ("nop" + std::to_string(no)).c_str(), "no operation, binds nothing",
      {});
  };
  auto unassigned = [&](int no) {
    C(no, ("unassigned" + std::to_string(no)).c_str(),
      "unassigned slot: the default handler reports 900050", {});
  };
  for (int no : {0, 14, 52, 53, 54, 59, 71, 83}) bind_only(no);
  for (int no : {9, 37, 60, 63, 65, 66, 67}) nop(no);
  for (int no : {24, 25, 26, 27, 45, 68, 95, 96, 97, 98, 99}) unassigned(no);

  // ---- graphics commands (parameters from 1) ----
  C(1, "layer", "create a layer or group, load its image, set its properties",
    Cat({{{"path", T, 0, "layer path; a trailing / names a group"},
          {"visible", N, 0, "visible flag"},
          {"opacity", N, 11, "opacity 0-256, with operator"},
          {"x", N, 0, "x position, with operator"},
          {"y", N, 0, "y position, with operator"},
          {"order", N, 0, "order among siblings, with operator"},
          {"width", N, 19, "width (group canvas, or crop/pad with file)"},
          {"height", N, 19, "height"}},
         Numbered("reserved", 9, 14, N, 0, "no effect"),
         {{"sprite1", N, 0, "sprite value 1, with operator"},
          {"sprite2", N, 0, "sprite value 2, with operator"},
          {"sprite3", N, 0, "sprite value 3, with operator"},
          {"sprite4", N, 0, "sprite value 4, with operator"},
          {"float1", N, 0, "stored float parameter 1, with operator"},
          {"float2", N, 0, "stored float parameter 2, with operator"},
          {"float3", N, 0, "stored float parameter 3, with operator"},
          {"sprite_x", N, 0, "sprite offset x, with operator"},
          {"sprite_y", N, 0, "sprite offset y, with operator"},
          {"level_param", N, 11, "stored parameter 0-256 (default 128), with operator"},
          {"colour_param", N, 0, "stored colour parameter 0-0x1000000, with operator"},
          {"byte_param", N, 0, "stored byte parameter"},
          {"user_text", T, 0, "user text"},
          {"sprite_level", N, 11, "sprite level 0-256, with operator"},
          {"keep_buffer", N, 3, "keep-buffer flag 0-1, with operator"},
          {"file", T, 0, "image file to load"},
          {"share", T, 0, "share the record of this image layer"},
          {"alpha_mask", T, 0, "copy alpha from this mask layer"},
          {"reserved33", N, 0, "no effect"},
          {"mask_level", N, 11, "mask level 0-256, with operator"},
          {"mask", T, 0, "mask layer name"},
          {"mask_vague", N, 0, "mask vagueness"},
          {"blend", N, 10, "blend mode 0-18"},
          {"reserved38", N, 0, "no effect"},
          {"user_value", N, 0, "64-bit user value, with operator"}}}));
  C(2, "layer_effect", "copy, scale, rotate, filter and draw into layers",
    {{"src", T, 0, "source layer path"},
     {"dest", T, 0, "destination image layer path"},
     {"dest2", T, 0, "second destination (cross-fade)"},
     {"reserved4", N, 0, "no effect"},
     {"value", N, 0, "effect value V"},
     {"value2", N, 0, "second effect value P"},
     {"text", T, 0, "text for the text effect"},
     {"x1", N, 0, "rectangle x1 / paste x / left margin"},
     {"y1", N, 0, "rectangle y1 / paste y / top margin"},
     {"x2", N, 0, "rectangle x2 / right margin"},
     {"y2", N, 0, "rectangle y2 / bottom margin"},
     {"new_width", N, 0, "new width in pixels (scaling)"},
     {"new_height", N, 0, "new height in pixels (scaling)"},
     {"x1_100", N, 0, "rectangle x1 in hundredths"},
     {"y1_100", N, 0, "rectangle y1 in hundredths"},
     {"x2_100", N, 0, "rectangle x2 in hundredths"},
     {"y2_100", N, 0, "rectangle y2 in hundredths"},
     {"new_width_100", N, 0, "new width in hundredths"},
     {"new_height_100", N, 0, "new height in hundredths"},
     {"scale_nearest", N, 0, "selector: scaled copy, nearest neighbour (method 10)"},
     {"scale_bilinear", N, 0, "selector: scaled copy, method 20 + value"},
     {"scale_cubic", N, 0, "selector: scaled copy, method 30 + value"},
     {"scale_reduce", N, 0, "selector: scaled copy, method 40 + value"},
     {"scale_lanczos", N, 0, "selector: scaled copy, method 50 + value"},
     {"rotate", N, 0, "selector: rotation by V degrees, variant 10 + value"},
     {"reserved26", N, 0, "no effect"},
     {"saturation", N, 0, "selector: saturation V 0-256"},
     {"colour_balance", N, 0, "selector: colour balance V = 0xRRGGBB"},
     {"sepia", N, 0, "selector: sepia tone"},
     {"paste", N, 0, "selector: paste over the destination at (x1, y1)"},
     {"paste_faded", N, 0, "selector: paste over a faded destination"},
     {"crossfade", N, 0, "selector: cross-fade into dest2 with weight V"},
     {"diff_mask", N, 0, "selector: difference mask"},
     {"equal_mask", N, 0, "selector: equality mask"},
     {"trim", N, 0, "selector: trim transparent edges, V = sides 0-15"},
     {"canvas", N, 0, "selector: canvas margins x1 y1 x2 y2"},
     {"brightness", N, 0, "selector: brightness V 0-256"},
     {"threshold", N, 0, "selector: threshold V 0-256"},
     {"flip_v", N, 0, "selector: vertical flip"},
     {"flip_h", N, 0, "selector: horizontal flip"},
     {"mosaic", N, 0, "selector: mosaic of block size V"},
     {"blur", N, 0, "selector: blur of radius V"},
     {"scatter", N, 0, "selector: scatter V"},
     {"wave_h", N, 0, "selector: horizontal wave, amplitude V, phase P"},
     {"wave_v", N, 0, "selector: vertical wave"},
     {"wave", N, 0, "selector: combined wave"},
     {"invert", N, 0, "selector: invert colours"},
     {"fill_colour", N, 0, "selector: fill the rectangle with colour V"},
     {"set_alpha", N, 0, "selector: set alpha to V"},
     {"fill_value", N, 0, "selector: fill with the 32-bit value V"},
     {"swirl", N, 0, "selector: swirl by V/10 degrees"},
     {"font", N, 0, "font slot for the text effect"},
     {"draw_text", N, 0, "selector: draw text at (x1, y1)"},
     {"copy_props", N, 0, "selector: copy the rectangle with the layer properties"},
     {"copy", N, 0, "selector: copy the rectangle"},
     {"swap", N, 0, "selector: exchange two layers (position)"},
     {"swap_props", N, 0, "selector: exchange two layers with their properties"},
     {"gpu_upload", N, 0, "selector: GPU sprite upload (changes nothing)"}});
  C(3, "layer_delete", "delete a layer or a group with everything below it",
    {{"path", T, 0, "layer or group path"}});
  C(4, "layer_info", "read one property or pixel of a layer into a variable",
    {{"path", T, 0, "layer path"},
     {"exists", N, 0, "selector: 1 when the layer exists"},
     {"visible", N, 0, "selector: visible"},
     {"opacity", N, 0, "selector: opacity"},
     {"x", N, 0, "selector: x"},
     {"y", N, 0, "selector: y"},
     {"order", N, 0, "selector: order"},
     {"reserved8", N, 0, "no effect"},
     {"mask_level", N, 0, "selector: mask level"},
     {"mask", N, 0, "selector: mask name (text)"},
     {"mask_vague", N, 0, "selector: mask vagueness"},
     {"blend", N, 0, "selector: blend mode"},
     {"width", N, 0, "selector: width"},
     {"height", N, 0, "selector: height"},
     {"colour_at", N, 0, "selector: colour at a point of window <value>"},
     {"alpha_at", N, 0, "selector: alpha at a point of window <value>"},
     {"pixel_at", N, 0, "selector: whole pixel at a point of window <value>"},
     {"layer_colour", N, 0, "selector: colour at layer coordinates (px, py)"},
     {"edge", N, 0, "selector: edge of the opaque pixels, px = 1 top 2 bottom 3 left 4 right"},
     {"user_value", N, 0, "selector: user value"},
     {"out", N, 0, "output variable element"},
     {"px", N, 0, "point x / edge side"},
     {"py", N, 0, "point y"}});
  C(91, "layer_frame", "load an image pack and show one of its frames in a layer",
    {{"layer", T, 0, "image layer path"},
     {"file", T, 0, "image pack file"},
     {"frame", N, 0, "frame index"}});
  C(92, "layer_frame_release", "release the image pack loaded by layer_frame", {});

  // ---- fonts ----
  C(21, "font", "configure a font slot; slot 0 is the message font",
    {{"slot", N, 0, "font slot 0-7 (default 0)"},
     {"face_no", N, 0, "face number 1..count"},
     {"face", T, 0, "face name"},
     {"antialias", N, 0, "anti-alias flag"},
     {"colour", N, 24, "top colour 0xRRGGBB, with operator"},
     {"colour2", N, 23, "bottom colour 0xRRGGBB or -1, with operator"},
     {"blend", N, 3, "blend glyphs over the layer 0-1, with operator"},
     {"size_x", N, 11, "cell width 0-256, with operator"},
     {"size_y", N, 11, "cell height 0-256, with operator"},
     {"bold", N, 3, "bold 0-1, with operator"}});
  C(22, "font_query", "query fonts, faces and glyph sizes into a variable",
    {{"face_no", N, 0, "face number for face_name / face_script"},
     {"face_name", N, 0, "selector (1): name of the face"},
     {"antialias", N, 0, "selector: anti-alias"},
     {"colour", N, 0, "selector: colour 1"},
     {"colour2", N, 0, "selector: colour 2"},
     {"blend", N, 0, "selector: blend"},
     {"size_x", N, 0, "selector: size X"},
     {"size_y", N, 0, "selector: size Y"},
     {"bold", N, 0, "selector: bold"},
     {"face_count", N, 0, "selector (1): number of faces"},
     {"reserved11", N, 0, "selector: always 0"},
     {"face_script", N, 0, "selector (1): script flag of the face (0 = Japanese)"},
     {"char_width", N, 0, "selector: width of the first character of text"},
     {"char_height", N, 0, "selector: height of the first character of text"},
     {"reserved15", N, 0, "no effect"},
     {"text", T, 0, "text measured by char_width / char_height"},
     {"out", N, 0, "output variable element"}});

  // ---- message engine ----
  C(80, "message", "message set-up: target layer, keys, speed, control entries",
    Cat({{{"layer", T, 0, "target image layer path"},
          {"mode", N, 0, "1 typed, 0 collect per message, other collect"}},
         Numbered("advance", 1, 4, N, 14, "advance key number (0 = none)"),
         Numbered("skip", 1, 4, N, 14, "skip key number (0 = none)"),
         {{"speed", N, 1, "typing delay in ms per double-byte character"},
          {"newline", N, 0, "1: append a newline entry R"},
          {"page", N, 0, "1: append a page-clear entry P"},
          {"newline2", N, 0, "1: append a newline entry r"},
          {"page2", N, 0, "1: append a page-clear entry p"},
          {"wait", N, 0, "1: append a click wait C"},
          {"clear", N, 0, "1: empty the message buffer now"},
          {"newline_at_end", N, 0, "text_end appends a newline"},
          {"clear_at_end", N, 0, "text_end appends a page clear"},
          {"wait_at_end", N, 0, "text_end appends a click wait"}}}));
  C(81, "text_query", "read a message-display field into a variable",
    {{"reserved1", N, 0, "no effect"},
     {"mode", N, 0, "selector: mode"},
     {"pen_x", N, 0, "selector: pen x"},
     {"pen_y", N, 0, "selector: pen y"},
     {"waiting", N, 0, "selector: waiting at a click wait"},
     {"newline_at_end", N, 0, "selector: newline at end"},
     {"clear_at_end", N, 0, "selector: clear at end"},
     {"wait_at_end", N, 0, "selector: wait at end"},
     {"out", N, 0, "output variable element"}});
  C(90, "text", "append message text", {{"text", T, 0, "the text"}});
  C(94, "print", "append a value to the message as digits or text",
    {{"value", R, 0, "expression, evaluated by its evaluation type"}});
  C(64, "text_end", "end the message and wait until it has been shown",
    {{"id", R, 0, "holder: length field = message number (selector 13/14 of process_query)"}});

  // ---- variables ----
  C(20, "dim_dec", "(re)create a decimal variable with new dimensions and a fill value",
    {{"var", R, 0, "variable with the sizes as indexes"}, {"fill", R, 0, "fill value"}});
  C(36, "dim_int", "(re)create an integer variable with new dimensions and a fill value",
    {{"var", R, 0, "variable with the sizes as indexes"}, {"fill", R, 0, "fill value"}});
  C(75, "dim_text", "(re)create a text variable with new dimensions and a fill value",
    {{"var", R, 0, "variable with the sizes as indexes"}, {"fill", R, 0, "fill text"}});
  C(39, "let", "assignment; the target record carries the operator 0-8",
    {{"target", R, 0, "target variable element"}, {"value", R, 0, "value"}});
  C(84, "text_op", "text and one-dimensional array operations",
    {{"var", N, 0, "source variable element"},
     {"dest", N, 0, "destination variable element (default: source)"},
     {"remove", N, 0, "remove the characters start..start+length"},
     {"substring", N, 0, "take the characters start..start+length"},
     {"start", N, 0, "characters to skip"},
     {"length", N, 0, "characters to take or remove"},
     {"convert", N, 0, "convert between text and number"},
     {"upper", N, 0, "ASCII letters to upper case"},
     {"upper_all", N, 0, "upper case including double-byte letters"},
     {"lower", N, 0, "ASCII letters to lower case"},
     {"lower_all", N, 0, "lower case including double-byte letters"},
     {"to_wide", N, 0, "single-byte characters to double-byte forms"},
     {"to_narrow", N, 0, "double-byte characters to single-byte forms"},
     {"resize", N, 0, "resize the array, with operator"},
     {"insert", N, 0, "insert an element at this position"},
     {"delete", N, 0, "delete the element at this position"}});
  C(85, "var_info", "query type, shape, length of a variable or search an array",
    Cat({{{"var", N, 0, "variable element asked about"},
          {"out", N, 0, "output variable element"},
          {"type", N, 0, "selector: type 0-3"},
          {"char_class", N, 0, "selector: 2 when the text starts with a lead byte, else 1"},
          {"dims", N, 0, "selector: dimension count"}},
         Numbered("size", 1, 8, N, 0, "selector: size of that dimension"),
         {{"length", N, 0, "selector: characters of the text"},
          {"find", N, 0, "selector: search the array"},
          {"find_int", N, 0, "integer to search for"},
          {"find_dec", R, 0, "decimal to search for (evaluated in decimal arithmetic)"},
          {"find_text", T, 0, "text to search for"},
          {"from", N, 0, "start index of the search"}}}));

  // ---- control flow and script level ----
  C(11, "cond_branch", "elif/else branch of a condition block",
    {{"condition", N, 0, "condition (absent: unconditional else)"},
     {"next", R, 0, "holder: length field = index of the next branch"}},
    true);
  C(12, "quit", "end the program", {{"restart", N, 0, "1: start the program again"}});
  C(13, "error_check", "set error-check switches 1-98",
    Cat({{{"reserved1", N, 0, "no effect"}, {"reserved2", N, 0, "no effect"}},
         Numbered("check", 1, 98, N, 0, "error-check switch (1 = report a missing layer)")}));
  C(23, "frame_rate", "frame rate and frame skipping",
    {{"fps", N, 2, "frames per second (>= 1)"},
     {"frame_skip", N, 3, "frame skipping allowed 0-1"}});
  C(28, "jump", "jump to a label", {{"label", R, 0, "label name (text expression)"}});
  C(29, "subcall", "call a subroutine at a label with typed parameters",
    Cat({{{"label", T, 0, "label name"}},
         Numbered("int", 1, 10, N, 0, "integer parameter slot"),
         Numbered("dec", 1, 10, R, 0, "decimal parameter slot (evaluated in decimal arithmetic)"),
         Numbered("text", 1, 10, T, 0, "text parameter slot")}));
  C(30, "cond_begin", "start of a condition block",
    {{"condition", N, 0, "condition"},
     {"next", R, 0, "holder: length field = index of the next branch (0 none)"},
     {"end", R, 0, "holder: length field = index of the block end"}},
    true);
  C(31, "cond_exit", "leave the branch just finished: jump to the block end", {}, true);
  C(32, "cond_leave", "leave n condition blocks", {{"count", N, 0, "n (default 1)"}});
  C(33, "cond_restart", "restart the n-th enclosing condition block",
    {{"count", N, 0, "n (default 1)"}});
  C(34, "cond_end", "end of a condition block", {}, true);
  C(35, "input_switch", "keyboard, joystick and mouse input on or off",
    {{"keyboard", N, 3, "keyboard input 0-1"},
     {"joystick", N, 3, "joystick input 0-1"},
     {"mouse", N, 3, "mouse input 0-1"}});
  C(38, "label_exists", "test whether a label exists",
    {{"label", T, 0, "label name"},
     {"out", N, 0, "output variable element"},
     {"check", N, 0, "must be given to store"}});
  C(41, "loop_begin", "start of a counted loop",
    {{"count", N, 0, "count (-1 endless)"},
     {"end", R, 0, "holder: length field = index of the loop end"}},
    true);
  C(42, "loop_break", "leave n loops", {{"count", N, 0, "n (default 1)"}});
  C(43, "loop_continue", "continue with the next iteration of the n-th loop",
    {{"count", N, 0, "n (default 1)"}});
  C(44, "loop_end", "end of a counted loop", {}, true);
  C(62, "subreturn", "return from a subroutine with typed values",
    Cat({Numbered("int", 1, 10, N, 0, "integer return slot"),
         Numbered("dec", 1, 10, R, 0, "decimal return slot (evaluated in decimal arithmetic)"),
         Numbered("text", 1, 10, T, 0, "text return slot")}));
  C(70, "clear_saves", "empty all 1024 save memory blocks", {});
  C(76, "timer_switch", "screen saver, run-while-inactive and timers 1-4 on/off",
    {{"screensaver", N, 0, "allow the screen saver"},
     {"run_inactive", N, 0, "run while the window is inactive"},
     {"timer1", N, 3, "timer 1 on/off"},
     {"timer2", N, 3, "timer 2 on/off"},
     {"timer3", N, 3, "timer 3 on/off"},
     {"timer4", N, 3, "timer 4 on/off"}});
  C(77, "process_start", "start, set up or restore a script process",
    Cat({{{"path", T, 0, "process path"},
          {"exists", N, 0, "exists flag"},
          {"enabled", N, 0, "enabled flag"},
          {"order", N, 0, "order, with operator"}},
         Numbered("int", 1, 10, N, 0, "integer start value"),
         Numbered("dec", 1, 10, N, 0, "decimal start value (converted to double)"),
         Numbered("reserved", 25, 34, N, 0, "no effect"),
         {{"label", T, 0, "label where the process starts"},
          {"snapshot", T, 0, "restore from a process_query snapshot"},
          {"reserved37", N, 0, "no effect"},
          {"run_again", N, 0, "run another scheduler pass in this frame"}}}));
  C(78, "process_end", "end a script process", {{"path", T, 0, "process path (default current)"}});
  C(79, "process_query", "read a property of a process",
    {{"out", N, 0, "output variable element"},
     {"path", T, 0, "process path (default current)"},
     {"exists", N, 0, "selector: 1"},
     {"exists_flag", N, 0, "selector: exists flag"},
     {"enabled", N, 0, "selector: enabled flag"},
     {"order", N, 0, "selector: order"},
     {"file", N, 0, "selector: source file of the current script (text)"},
     {"script", N, 0, "selector: current script number"},
     {"line", N, 0, "selector: line of the last command"},
     {"call_file", N, 0, "selector: source file of the outermost call"},
     {"call_script", N, 0, "selector: script of the outermost call"},
     {"call_line", N, 0, "selector: line of the outermost call"},
     {"text_word1", N, 0, "selector: first word of the last text_end"},
     {"text_word2", N, 0, "selector: second word of the last text_end (message number)"},
     {"reserved15", N, 0, "no effect"},
     {"reserved16", N, 0, "no effect"},
     {"cond_depth", N, 0, "selector: condition depth"},
     {"call_depth", N, 0, "selector: call depth"},
     {"loop_depth", N, 0, "selector: loop depth"},
     {"snapshot", N, 0, "selector: snapshot text"}});
  C(86, "wait", "wait frames or milliseconds",
    {{"frames", N, 1, "frames to wait"}, {"ms", N, 1, "milliseconds to wait"}});
  C(93, "file_header_query", "read a header count of the last image pack",
    {{"out", N, 0, "output variable element"},
     {"count1", N, 0, "selector: first header value"},
     {"count2", N, 0, "selector: second header value"},
     {"count3", N, 0, "selector: third header value"},
     {"count4", N, 0, "selector: fourth header value"}});

  // ---- sound ----
  C(72, "sound", "create, load, play and change a sound",
    {{"path", T, 0, "sound path"},
     {"on", N, 0, "on flag"},
     {"file", T, 0, "sound file"},
     {"play", N, 0, "1 play, other fade out"},
     {"pause", N, 0, "1 pause, other resume"},
     {"fade", N, 1, "fade length in ms"},
     {"start", N, 1, "start position in ms"},
     {"loop_start", N, 1, "loop start in ms"},
     {"end", N, 1, "end position in ms"},
     {"loops", N, 1, "loop count (0 endless)"},
     {"volume", N, 11, "volume 0-256"},
     {"pan", N, 13, "pan 0-512"},
     {"freq", N, 13, "frequency 0-512"}});
  C(73, "sound_delete", "stop and remove a sound or group", {{"path", T, 0, "sound path"}});
  C(74, "sound_query", "read a sound's state into a variable",
    {{"path", T, 0, "sound path"},
     {"has_file", N, 0, "selector: has a file"},
     {"on", N, 0, "selector: on flag"},
     {"playing", N, 0, "selector: playing"},
     {"paused", N, 0, "selector: paused"},
     {"volume", N, 0, "selector: volume"},
     {"pan", N, 0, "selector: pan"},
     {"freq", N, 0, "selector: frequency"},
     {"file", N, 0, "selector: file name (text)"},
     {"kind", N, 0, "selector: 1 Ogg, 2 WAV"},
     {"start", N, 0, "selector: start position"},
     {"loop_start", N, 0, "selector: loop start"},
     {"end", N, 0, "selector: end position"},
     {"loops", N, 0, "selector: loop count"},
     {"passes", N, 0, "selector: passes completed"},
     {"position", N, 0, "selector: current position in ms"},
     {"length", N, 0, "selector: length in ms"},
     {"channels", N, 0, "selector: channels"},
     {"bits", N, 0, "selector: bits per sample"},
     {"rate", N, 0, "selector: samples per second"},
     {"bytes_per_sec", N, 0, "selector: bytes per second"},
     {"bytes_per_sec2", N, 0, "selector: bytes per second"},
     {"out", N, 0, "output variable element"}});

  // ---- movies ----
  C(56, "movie", "set up and play or stop a movie",
    {{"file", T, 0, "movie file"},
     {"play", N, 0, "1 play, 0 stop"},
     {"x", N, 0, "x, with operator"},
     {"y", N, 0, "y, with operator"},
     {"width", N, 0, "width, with operator"},
     {"height", N, 0, "height, with operator"},
     {"volume", N, 11, "volume 0-256"}});
  C(57, "movie_close", "release the movie", {});
  C(58, "movie_query", "read a movie property into a variable",
    {{"playing", N, 0, "selector: playing"},
     {"x", N, 0, "selector: x"},
     {"y", N, 0, "selector: y"},
     {"width", N, 0, "selector: width"},
     {"height", N, 0, "selector: height"},
     {"volume", N, 0, "selector: volume"},
     {"out", N, 0, "output variable element"}});

  // ---- save and load ----
  C(69, "save", "save a variable or layer into a memory block / the save file",
    {{"file", T, 0, "save file name"},
     {"block", N, 15, "block number 1-1024"},
     {"var", N, 0, "variable element or whole array (&name)"},
     {"layer", T, 0, "layer whose image is saved"}});
  C(40, "load", "load one block of a save file into a variable or layer",
    {{"file", T, 0, "save file name"},
     {"block", N, 15, "block number 1-1024"},
     {"var", N, 0, "variable element or whole array (&name)"},
     {"layer", T, 0, "layer to restore"}});

  // ---- operating system (arguments from 0) ----
  C(5, "clipboard_write", "put text on the clipboard",
    {{"text_mode", N, 0, "must be present"}, {"text", T, 0, "the text"}});
  C(6, "clipboard_read", "read text from the clipboard",
    {{"text_mode", N, 0, "must be present"}, {"out", N, 0, "text variable element"}});
  C(7, "text_table_read", "split a comma-separated file into a text array",
    {{"file", T, 0, "file name"}, {"out", N, 0, "text array variable"}});
  C(8, "text_table_count", "count the elements text_table_read would store",
    {{"file", T, 0, "file name"},
     {"count", N, 0, "must be present"},
     {"out", N, 0, "numeric variable element"}});
  C(10, "message_box", "message box with buttons, or a one-line input box",
    Cat({{{"caption", T, 0, "caption"}, {"text", T, 0, "text"}},
         Numbered("reserved", 2, 8, N, 0, "no effect"),
         {{"initial", T, 0, "input box: initial text"},
          {"input_out", N, 0, "input box: text variable for the input"},
          {"button_out", N, 0, "variable for the button pressed"},
          {"reserved12", N, 0, "no effect"},
          {"ok_cancel", N, 0, "buttons OK and Cancel"},
          {"yes_no", N, 0, "buttons Yes and No"},
          {"yes_no_cancel", N, 0, "buttons Yes, No and Cancel"},
          {"input", N, 0, "show the input box"},
          {"max_length", N, 0, "input box: maximum length in bytes"},
          {"default_button", N, 0, "default button 2 or 3"},
          {"icon", N, 0, "1 information, 2 question, 3 warning, 4 error"}}}));
  C(15, "file_op", "folders, copying, deleting saves, starting programs, saving images, preloading",
    {{"file", T, 0, "file path"},
     {"file2", T, 0, "second file path (copy target)"},
     {"folder", T, 0, "folder path"},
     {"make_folder", N, 0, "create the folder"},
     {"copy", N, 0, "copy file to file2"},
     {"delete_save", N, 0, "delete save data"},
     {"run", N, 0, "start file through the shell"},
     {"run_wait", N, 0, "start file and wait"},
     {"run_params", T, 0, "parameters for run / run_wait"},
     {"quality", N, 0, "PNG level or JPEG quality"},
     {"save_layer", T, 0, "save this layer as an image file"},
     {"as_bmp", N, 0, "1: BMP"},
     {"as_png", N, 0, "1: PNG"},
     {"as_jpeg", N, 0, "1: JPEG"},
     {"preload_image", N, 0, "preload image into cache group value-1"},
     {"preload_sound", N, 0, "preload sound into cache group value-1"}});
  C(16, "file_query", "existence, size or associated program of a file",
    {{"folder", T, 0, "folder name"},
     {"file", T, 0, "file name (resource lookup)"},
     {"image", T, 0, "image name"},
     {"sound", T, 0, "sound name"},
     {"exists", N, 0, "question: existence"},
     {"size", N, 0, "question: size in bytes"},
     {"program", N, 0, "question: associated program"},
     {"out", N, 0, "output variable element"}});
  C(61, "registry_read", "read a registry value into a variable",
    {{"key", T, 0, "key path"},
     {"name", T, 0, "value name"},
     {"out", N, 0, "output variable element"}});

  // ---- windows, menus, cursor, tray (arguments from 0) ----
  C(48, "menu_item", "define or change an item of the menu tree",
    {{"path", T, 0, "item path; a trailing / names a folder"},
     {"caption", T, 0, "caption (empty: separator)"},
     {"order", N, 0, "order, with operator"},
     {"shown", N, 0, "shown"},
     {"enabled", N, 0, "enabled"},
     {"checked", N, 0, "checked"},
     {"id", N, 0, "menu command id"}});
  C(49, "menu_popup", "pop up a folder of the menu tree at the cursor",
    {{"path", T, 0, "folder path"}, {"show", N, 0, "1: show"}});
  C(50, "menu_delete", "delete an item or folder of the menu tree", {{"path", T, 0, "path"}});
  C(51, "menu_query", "read a property of a menu item",
    {{"out", N, 0, "output variable element"},
     {"path", T, 0, "item path"},
     {"caption", N, 0, "selector: caption"},
     {"exists", N, 0, "selector: existence"},
     {"order", N, 0, "selector: order"},
     {"shown", N, 0, "selector: shown"},
     {"enabled", N, 0, "selector: enabled"},
     {"checked", N, 0, "selector: checked"},
     {"id", N, 0, "selector: command id"}});
  C(55, "cursor", "cursor visibility, position and shape",
    {{"mode", N, 4, "0 hide, 1 automatic, 2 show"},
     {"hide_delay", N, 1, "automatic-hide delay in ms"},
     {"show_on_move", N, 0, "mouse movement shows the cursor"},
     {"show_on_button", N, 0, "a mouse button shows the cursor"},
     {"show_on_wheel", N, 0, "the wheel shows the cursor"},
     {"x", N, 0, "move the cursor to x"},
     {"y", N, 0, "move the cursor to y"},
     {"shape", N, 0, "system cursor shape 1-13"},
     {"hot_x", N, 0, "hot spot x of a layer cursor"},
     {"hot_y", N, 0, "hot spot y of a layer cursor"},
     {"layer", T, 0, "make the cursor from this layer"}});
  C(82, "tray", "notification-area icon, tip and menu",
    {{"show", N, 0, "1 add or change, other remove"},
     {"tip", T, 0, "tip text"},
     {"icon", T, 0, "16x16 layer for the icon"},
     {"menu", T, 0, "menu-tree folder for the tray menu"}});
  C(87, "window", "create and change a window",
    {{"no", N, 5, "window number 0-3"},
     {"title", T, 0, "title"},
     {"opacity", N, 0, "stored opacity value"},
     {"visible", N, 0, "show (> 0) or hide"},
     {"x", N, 0, "window x"},
     {"y", N, 0, "window y"},
     {"z_order", N, 27, "0 top, 1 topmost, 2 bottom, 3 behind the main window"},
     {"screen_width", N, 0, "game screen width of this window"},
     {"screen_height", N, 0, "game screen height of this window"},
     {"client_width", N, 0, "client width"},
     {"client_height", N, 0, "client height"},
     {"foreground", N, 0, "1: bring to the foreground"},
     {"max_box", N, 0, "1: maximise box"},
     {"fullscreen", N, 0, "main window screen mode: 1 full screen, 0 windowed"},
     {"minimise", N, 0, "1 minimise and hide, 0 restore"},
     {"toggle_max", N, 0, "toggle maximised"},
     {"max_allowed", N, 0, "maximise allowed"},
     {"min_allowed", N, 0, "minimise allowed"},
     {"close_mode", N, 0, "close mode"},
     {"flash_count", N, 0, "flash the taskbar button: count"},
     {"flash_ms", N, 0, "flash interval in ms"},
     {"group", T, 0, "layer group shown in the window"},
     {"menu", T, 0, "menu-tree folder for the menu bar"},
     {"shape", T, 0, "layer giving the window shape"},
     {"drag", T, 0, "layer by which the window can be dragged"},
     {"resizable", N, 0, "resizable frame of the main window"}});
  C(88, "window_hide", "hide a sub window", {{"no", N, 5, "window number 1-3"}});
  C(89, "window_query", "read a property of a window",
    {{"no", N, 5, "window number 0-3"},
     {"out", N, 0, "output variable element"},
     {"exists", N, 0, "selector: existence"},
     {"opacity", N, 0, "selector: stored opacity"},
     {"visible", N, 0, "selector: visible"},
     {"active", N, 0, "selector: active"},
     {"title", N, 0, "selector: title (text)"},
     {"x", N, 0, "selector: window x"},
     {"y", N, 0, "selector: window y"},
     {"reserved9", N, 0, "no effect"},
     {"screen_width", N, 0, "selector: screen width"},
     {"screen_height", N, 0, "selector: screen height"},
     {"client_width", N, 0, "selector: client width"},
     {"client_height", N, 0, "selector: client height"},
     {"monitor", N, 0, "selector: monitor number"},
     {"fullscreen", N, 0, "selector: full screen"},
     {"maximised", N, 0, "selector: maximised"},
     {"minimised", N, 0, "selector: minimised"}});

  // ---- Flash movie window (arguments from 0) ----
  C(17, "flash_play", "set the Flash movie and its rectangle; start playing",
    {{"file", T, 0, "movie file"},
     {"play", N, 0, "1: create the window and play"},
     {"x", N, 0, "x, with operator"},
     {"y", N, 0, "y, with operator"},
     {"width", N, 0, "width, with operator"},
     {"height", N, 0, "height, with operator"},
     {"script_no", N, 0, "number stored with the movie"}});
  C(18, "flash_stop", "stop and remove the Flash movie window", {});
  C(19, "flash_query", "read a state of the Flash movie",
    {{"playing", N, 0, "selector: playing"},
     {"root_value", N, 0, "selector: root variable talven"},
     {"x", N, 0, "selector: x"},
     {"y", N, 0, "selector: y"},
     {"width", N, 0, "selector: width"},
     {"height", N, 0, "selector: height"},
     {"frame", N, 0, "selector: current frame"},
     {"total_frames", N, 0, "selector: total frame count"},
     {"script_no", N, 0, "selector: stored number"},
     {"out", N, 0, "output variable element"}});

  // ---- calculation (arguments from 0) ----
  C(46, "math", "one numeric function, a random integer or a CRC-32 into a variable",
    {{"out", N, 0, "result variable element"},
     {"x", R, 0, "operand 1 (evaluated by the command)"},
     {"y", R, 0, "operand 2"},
     {"text", T, 0, "text for crc32"},
     {"sin", N, 0, "sine"},
     {"asin", N, 0, "arc sine"},
     {"sinh", N, 0, "hyperbolic sine"},
     {"cos", N, 0, "cosine"},
     {"acos", N, 0, "arc cosine"},
     {"cosh", N, 0, "hyperbolic cosine"},
     {"tan", N, 0, "tangent"},
     {"atan", N, 0, "arc tangent"},
     {"atan2", N, 0, "arc tangent of x / y with both signs"},
     {"tanh", N, 0, "hyperbolic tangent"},
     {"sqrt", N, 0, "square root"},
     {"abs", N, 0, "absolute value"},
     {"exp", N, 0, "e to the power x"},
     {"log", N, 0, "natural logarithm"},
     {"log10", N, 0, "base-10 logarithm"},
     {"pow", N, 0, "x to the power y"},
     {"random", N, 0, "random integer between x and y"},
     {"crc32", N, 0, "CRC-32 of text"}});
  C(47, "depth_position", "depth-scaled screen position from array elements",
    {{"ints", N, 0, "integer array A"}, {"decs", N, 0, "decimal array B"}});
  return t;
}

}  // namespace

const std::vector<CommandDef>& CommandTable() {
  static const std::vector<CommandDef> table = Build();
  return table;
}

const CommandDef* FindCommand(const std::string& name) {
  static const std::unordered_map<std::string, const CommandDef*> by_name = [] {
    std::unordered_map<std::string, const CommandDef*> m;
    for (const auto& c : CommandTable()) m[c.name] = &c;
    return m;
  }();
  auto it = by_name.find(name);
  return it == by_name.end() ? nullptr : it->second;
}

int FindParam(const CommandDef& cmd, const std::string& name) {
  for (size_t i = 0; i < cmd.params.size(); ++i)
    if (cmd.params[i].name == name) return static_cast<int>(i);
  return -1;
}

const std::vector<std::string>& FileErrorTexts() {
  // Run-time library error numbers 0-36 (errno of the Microsoft C run-time library).
  static const std::vector<std::string> texts = {
      "エラーはありません。",                          // 0
      "操作は許可されていません。",                    // 1 EPERM
      "ファイルまたはディレクトリが見つかりません。",  // 2 ENOENT
      "プロセスが見つかりません。",                    // 3 ESRCH
      "関数呼び出しが中断されました。",                // 4 EINTR
      "入出力エラーです。",                            // 5 EIO
      "デバイスまたはアドレスが見つかりません。",      // 6 ENXIO
      "引数リストが長すぎます。",                      // 7 E2BIG
      "実行形式のエラーです。",                        // 8 ENOEXEC
      "ファイル番号が不正です。",                      // 9 EBADF
      "子プロセスがありません。",                      // 10 ECHILD
      "リソースが一時的に利用できません。",            // 11 EAGAIN
      "メモリが不足しています。",                      // 12 ENOMEM
      "アクセスが拒否されました。",                    // 13 EACCES
      "アドレスが不正です。",                          // 14 EFAULT
      "不明なエラーです。",                            // 15
      "デバイスまたはリソースが使用中です。",          // 16 EBUSY
      "ファイルが既に存在します。",                    // 17 EEXIST
      "デバイスをまたぐリンクはできません。",          // 18 EXDEV
      "デバイスが見つかりません。",                    // 19 ENODEV
      "ディレクトリではありません。",                  // 20 ENOTDIR
      "ディレクトリです。",                            // 21 EISDIR
      "引数が不正です。",                              // 22 EINVAL
      "システムで開いているファイルが多すぎます。",    // 23 ENFILE
      "開いているファイルが多すぎます。",              // 24 EMFILE
      "入出力制御の操作が不適切です。",                // 25 ENOTTY
      "不明なエラーです。",                            // 26
      "ファイルが大きすぎます。",                      // 27 EFBIG
      "ディスクの空き容量が不足しています。",          // 28 ENOSPC
      "シークが不正です。",                            // 29 ESPIPE
      "読み取り専用のファイルシステムです。",          // 30 EROFS
      "リンクが多すぎます。",                          // 31 EMLINK
      "パイプが壊れています。",                        // 32 EPIPE
      "数学関数の引数が定義域外です。",                // 33 EDOM
      "結果が大きすぎます。",                          // 34 ERANGE
      "不明なエラーです。",                            // 35
      "リソースのデッドロックが発生しました。",        // 36 EDEADLK
  };
  return texts;
}

const std::vector<NamedKey>& NamedKeys() {
  static const std::vector<NamedKey> keys = [] {
    std::vector<NamedKey> k = {
        {"any", 0},           {"mouse_left", 1}, {"mouse_right", 2}, {"mouse_middle", 4},
        {"wheel_up", 5},      {"wheel_down", 6}, {"mouse_move", 7},  {"backspace", 8},
        {"tab", 9},           {"enter", 13},     {"shift", 16},      {"ctrl", 17},
        {"alt", 18},          {"pause", 19},     {"esc", 27},        {"space", 32},
        {"page_up", 33},      {"page_down", 34}, {"end", 35},        {"home", 36},
        {"left", 37},         {"up", 38},        {"right", 39},      {"down", 40},
        {"print_screen", 44}, {"insert", 45},    {"delete", 46},     {"help", 47}};
    static const char* digits[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
    static const char* letters[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i",
                                    "j", "k", "l", "m", "n", "o", "p", "q", "r",
                                    "s", "t", "u", "v", "w", "x", "y", "z"};
    static const char* pad[] = {"num0",          "num1",         "num2",         "num3",
                                "num4",          "num5",         "num6",         "num7",
                                "num8",          "num9",         "num_multiply", "num_add",
                                "num_separator", "num_subtract", "num_decimal",  "num_divide"};
    static const char* fkeys[] = {"f1",  "f2",  "f3",  "f4",  "f5",  "f6",  "f7",  "f8",
                                  "f9",  "f10", "f11", "f12", "f13", "f14", "f15", "f16",
                                  "f17", "f18", "f19", "f20", "f21", "f22", "f23", "f24"};
    for (int i = 0; i < 10; ++i) k.push_back({digits[i], static_cast<uint8_t>(48 + i)});
    for (int i = 0; i < 26; ++i) k.push_back({letters[i], static_cast<uint8_t>(65 + i)});
    for (int i = 0; i < 16; ++i) k.push_back({pad[i], static_cast<uint8_t>(96 + i)});
    for (int i = 0; i < 24; ++i) k.push_back({fkeys[i], static_cast<uint8_t>(112 + i)});
    k.insert(k.end(),
             {{"num_lock", 144},  {"scroll_lock", 145}, {"lshift", 160},    {"rshift", 161},
              {"lctrl", 162},     {"rctrl", 163},       {"lalt", 164},      {"ralt", 165},
              {"semicolon", 186}, {"equals", 187},      {"comma", 188},     {"minus", 189},
              {"period", 190},    {"slash", 191},       {"backquote", 192}, {"lbracket", 219},
              {"backslash", 220}, {"rbracket", 221},    {"quote", 222},     {"oem102", 226}});
    return k;
  }();
  return keys;
}

}  // namespace kxc
