// The command catalogue: every slot of the 100-entry command table with its number, its name in
// the script language, how a script writes it, whether the player runs it yet, a one-line meaning
// and its parameters. The player binds and installs handlers by these names; kxc builds its
// command table (kxc.kbn) and the language reference from the same list.
//
// The list reads like an interpreter's opcode table:
//
//   C(number, Enumerator, "script name", form, player, "meaning")   a command slot
//   P("name", kind, class, "meaning")                                 its next parameter
//   PR("prefix", first, last, kind, class, "meaning")                 parameters prefix<first> to
//                                                                     prefix<last>, in that order
//
// form: Named (a script writes the command by its name) or Statement (only if/elif/else/loop/
// while/end produce it). player: Runs or NotYet; when a subsystem starts running a command, its
// word changes from NotYet to Runs. kind: N number, T text, R raw (handed to the command
// unevaluated). class: the range class binding checks a number against (0 none, 1 >= 0, 2 >= 1,
// 3 0-1, 4 0-2, 5 0-3, 10 0-18, 11 0-256, 13 0-512, 14 0-1024, 15 1-1024, 19 0-8192, 23 colour or
// -1, 24 colour, 27 0-3). Parameters are listed in the order their indexes run (index 0 first);
// handlers reach them by name through the parameter table at the end of this file.
//
// Unassigned slots keep the default handler (900050); "bind" slots only evaluate their
// arguments; "nop" slots do nothing.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "format/script_format.h"

namespace talven {

// How a script writes a command.
enum class CommandForm : uint8_t {
  // The form of the ordinary commands and also of the nop, bind and unassigned slots, which keep a
  // script name although they do little or nothing.
  kNamed,      // by its name: `layer path="bg"`
  // Used by slots 11, 30, 31, 34, 41 and 44. Three of them (11, 30 and 41) have raw holder
  // parameters whose length field is a command index instead of the size of an expression, so a
  // change to their parameter lists also touches how jump targets are found.
  kStatement,  // only through if/elif/else/loop/while/end
};

// Whether the player has a handler for the command yet.
enum class PlayerSupport : uint8_t { kNotYet, kRuns };

// The short words of the list below.
namespace catalogue_words {
// The table macros further down put catalogue_words:: in front of each form, player and kind word
// of the list. A bare Named or Runs in a C line therefore finds its constant here, and one-letter
// names such as N stay out of namespace talven. A word used in the list without a constant in this
// namespace does not compile.
constexpr CommandForm Named = CommandForm::kNamed;
constexpr CommandForm Statement = CommandForm::kStatement;
// A mark in the data only: a NotYet command such as movie or window still gets its number, its
// entry and its parameters, so ParamIndex already works for it before a handler is installed.
constexpr PlayerSupport NotYet = PlayerSupport::kNotYet;
constexpr PlayerSupport Runs = PlayerSupport::kRuns;
// Binding evaluates a number parameter into the argument's value, and that value is what the range
// class is checked against. In this list the non-zero classes all stand on N parameters.
constexpr ParamKind N = ParamKind::kNumber;
// Binding evaluates a text parameter into a buffer that belongs to the argument's position. Its
// class stays 0, because the range check looks at the numeric value and knows nothing of the text.
constexpr ParamKind T = ParamKind::kText;
// Binding only notes where a raw expression lies. The handler then evaluates it itself, as math
// does with x and y, or reads the record's length field when the parameter is a holder. Its class
// stays 0, since there is no value yet to check.
constexpr ParamKind R = ParamKind::kRaw;
}  // namespace catalogue_words

// clang-format off
#define TALVEN_COMMAND_CATALOGUE(C, P, PR) \
  C(0, kBind0, "bind", Named, Runs, "binds its arguments, does nothing else") \
    PR("p", 1, 10, N, 0, "any value") \
  C(1, kLayer, "layer", Named, Runs, "create a layer or group, load its image, set its properties") \
    P("path", T, 0, "layer path; a trailing / names a group") \
    P("visible", N, 0, "visible flag") \
    P("opacity", N, 11, "opacity 0-256, with operator") \
    P("x", N, 0, "x position, with operator") \
    P("y", N, 0, "y position, with operator") \
    P("order", N, 0, "order among siblings, with operator") \
    P("width", N, 19, "width (group canvas, or crop/pad with file)") \
    P("height", N, 19, "height") \
    PR("reserved", 9, 14, N, 0, "no effect") \
    P("sprite1", N, 0, "sprite value 1, with operator") \
    P("sprite2", N, 0, "sprite value 2, with operator") \
    P("sprite3", N, 0, "sprite value 3, with operator") \
    P("sprite4", N, 0, "sprite value 4, with operator") \
    P("float1", N, 0, "stored float parameter 1, with operator") \
    P("float2", N, 0, "stored float parameter 2, with operator") \
    P("float3", N, 0, "stored float parameter 3, with operator") \
    P("sprite_x", N, 0, "sprite offset x, with operator") \
    P("sprite_y", N, 0, "sprite offset y, with operator") \
    P("level_param", N, 11, "stored parameter 0-256 (default 128), with operator") \
    P("colour_param", N, 0, "stored colour parameter 0-0x1000000, with operator") \
    P("byte_param", N, 0, "stored byte parameter") \
    P("user_text", T, 0, "user text") \
    P("sprite_level", N, 11, "sprite level 0-256, with operator") \
    P("keep_buffer", N, 3, "keep-buffer flag 0-1, with operator") \
    P("file", T, 0, "image file to load") \
    P("share", T, 0, "share the record of this image layer") \
    P("alpha_mask", T, 0, "copy alpha from this mask layer") \
    P("reserved33", N, 0, "no effect") \
    P("mask_level", N, 11, "mask level 0-256, with operator") \
    P("mask", T, 0, "mask layer name") \
    P("mask_vague", N, 0, "mask vagueness") \
    P("blend", N, 10, "blend mode 0-18") \
    P("reserved38", N, 0, "no effect") \
    P("user_value", N, 0, "64-bit user value, with operator") \
  C(2, kLayerEffect, "layer_effect", Named, Runs, "copy, scale, rotate, filter and draw into layers") \
    P("src", T, 0, "source layer path") \
    P("dest", T, 0, "destination image layer path") \
    P("dest2", T, 0, "second destination (cross-fade)") \
    P("reserved4", N, 0, "no effect") \
    P("value", N, 0, "effect value V") \
    P("value2", N, 0, "second effect value P") \
    P("text", T, 0, "text for the text effect") \
    P("x1", N, 0, "rectangle x1 / paste x / left margin") \
    P("y1", N, 0, "rectangle y1 / paste y / top margin") \
    P("x2", N, 0, "rectangle x2 / right margin") \
    P("y2", N, 0, "rectangle y2 / bottom margin") \
    P("new_width", N, 0, "new width in pixels (scaling)") \
    P("new_height", N, 0, "new height in pixels (scaling)") \
    P("x1_100", N, 0, "rectangle x1 in hundredths") \
    P("y1_100", N, 0, "rectangle y1 in hundredths") \
    P("x2_100", N, 0, "rectangle x2 in hundredths") \
    P("y2_100", N, 0, "rectangle y2 in hundredths") \
    P("new_width_100", N, 0, "new width in hundredths") \
    P("new_height_100", N, 0, "new height in hundredths") \
    P("scale_nearest", N, 0, "selector: scaled copy, nearest neighbour (method 10)") \
    P("scale_bilinear", N, 0, "selector: scaled copy, method 20 + value") \
    P("scale_cubic", N, 0, "selector: scaled copy, method 30 + value") \
    P("scale_reduce", N, 0, "selector: scaled copy, method 40 + value") \
    P("scale_lanczos", N, 0, "selector: scaled copy, method 50 + value") \
    P("rotate", N, 0, "selector: rotation by V degrees, variant 10 + value") \
    P("reserved26", N, 0, "no effect") \
    P("saturation", N, 0, "selector: saturation V 0-256") \
    P("colour_balance", N, 0, "selector: colour balance V = 0xRRGGBB") \
    P("sepia", N, 0, "selector: sepia tone") \
    P("paste", N, 0, "selector: paste over the destination at (x1, y1)") \
    P("paste_faded", N, 0, "selector: paste over a faded destination") \
    P("crossfade", N, 0, "selector: cross-fade into dest2 with weight V") \
    P("diff_mask", N, 0, "selector: difference mask") \
    P("equal_mask", N, 0, "selector: equality mask") \
    P("trim", N, 0, "selector: trim transparent edges, V = sides 0-15") \
    P("canvas", N, 0, "selector: canvas margins x1 y1 x2 y2") \
    P("brightness", N, 0, "selector: brightness V 0-256") \
    P("threshold", N, 0, "selector: threshold V 0-256") \
    P("flip_v", N, 0, "selector: vertical flip") \
    P("flip_h", N, 0, "selector: horizontal flip") \
    P("mosaic", N, 0, "selector: mosaic of block size V") \
    P("blur", N, 0, "selector: blur of radius V") \
    P("scatter", N, 0, "selector: scatter V") \
    P("wave_h", N, 0, "selector: horizontal wave, amplitude V, phase P") \
    P("wave_v", N, 0, "selector: vertical wave") \
    P("wave", N, 0, "selector: combined wave") \
    P("invert", N, 0, "selector: invert colours") \
    P("fill_colour", N, 0, "selector: fill the rectangle with colour V") \
    P("set_alpha", N, 0, "selector: set alpha to V") \
    P("fill_value", N, 0, "selector: fill with the 32-bit value V") \
    P("swirl", N, 0, "selector: swirl by V/10 degrees") \
    P("font", N, 0, "font slot for the text effect") \
    P("draw_text", N, 0, "selector: draw text at (x1, y1)") \
    P("copy_props", N, 0, "selector: copy the rectangle with the layer properties") \
    P("copy", N, 0, "selector: copy the rectangle") \
    P("swap", N, 0, "selector: exchange two layers (position)") \
    P("swap_props", N, 0, "selector: exchange two layers with their properties") \
    P("gpu_upload", N, 0, "selector: GPU sprite upload (changes nothing)") \
  C(3, kLayerDelete, "layer_delete", Named, Runs, "delete a layer or a group with everything below it") \
    P("path", T, 0, "layer or group path") \
  C(4, kLayerInfo, "layer_info", Named, Runs, "read one property or pixel of a layer into a variable") \
    P("path", T, 0, "layer path") \
    P("exists", N, 0, "selector: 1 when the layer exists") \
    P("visible", N, 0, "selector: visible") \
    P("opacity", N, 0, "selector: opacity") \
    P("x", N, 0, "selector: x") \
    P("y", N, 0, "selector: y") \
    P("order", N, 0, "selector: order") \
    P("reserved8", N, 0, "no effect") \
    P("mask_level", N, 0, "selector: mask level") \
    P("mask", N, 0, "selector: mask name (text)") \
    P("mask_vague", N, 0, "selector: mask vagueness") \
    P("blend", N, 0, "selector: blend mode") \
    P("width", N, 0, "selector: width") \
    P("height", N, 0, "selector: height") \
    P("colour_at", N, 0, "selector: colour at a point of window <value>") \
    P("alpha_at", N, 0, "selector: alpha at a point of window <value>") \
    P("pixel_at", N, 0, "selector: whole pixel at a point of window <value>") \
    P("layer_colour", N, 0, "selector: colour at layer coordinates (px, py)") \
    P("edge", N, 0, "selector: edge of the opaque pixels, px = 1 top 2 bottom 3 left 4 right") \
    P("user_value", N, 0, "selector: user value") \
    P("out", N, 0, "output variable element") \
    P("px", N, 0, "point x / edge side") \
    P("py", N, 0, "point y") \
  C(5, kClipboardWrite, "clipboard_write", Named, Runs, "put text on the clipboard") \
    P("text_mode", N, 0, "must be present") \
    P("text", T, 0, "the text") \
  C(6, kClipboardRead, "clipboard_read", Named, Runs, "read text from the clipboard") \
    P("text_mode", N, 0, "must be present") \
    P("out", N, 0, "text variable element") \
  C(7, kTextTableRead, "text_table_read", Named, Runs, "split a comma-separated file into a text array") \
    P("file", T, 0, "file name") \
    P("out", N, 0, "text array variable") \
  C(8, kTextTableCount, "text_table_count", Named, Runs, "count the elements text_table_read would store") \
    P("file", T, 0, "file name") \
    P("count", N, 0, "must be present") \
    P("out", N, 0, "numeric variable element") \
  C(9, kNop9, "nop", Named, Runs, "no operation, binds nothing") \
  C(10, kMessageBox, "message_box", Named, Runs, "message box with buttons, or a one-line input box") \
    P("caption", T, 0, "caption") \
    P("text", T, 0, "text") \
    PR("reserved", 2, 8, N, 0, "no effect") \
    P("initial", T, 0, "input box: initial text") \
    P("input_out", N, 0, "input box: text variable for the input") \
    P("button_out", N, 0, "variable for the button pressed") \
    P("reserved12", N, 0, "no effect") \
    P("ok_cancel", N, 0, "buttons OK and Cancel") \
    P("yes_no", N, 0, "buttons Yes and No") \
    P("yes_no_cancel", N, 0, "buttons Yes, No and Cancel") \
    P("input", N, 0, "show the input box") \
    P("max_length", N, 0, "input box: maximum length in bytes") \
    P("default_button", N, 0, "default button 2 or 3") \
    P("icon", N, 0, "1 information, 2 question, 3 warning, 4 error") \
  C(11, kCondBranch, "cond_branch", Statement, Runs, "elif/else branch of a condition block") \
    P("condition", N, 0, "condition (absent: unconditional else)") \
    P("next", R, 0, "holder: length field = index of the next branch") \
  C(12, kQuit, "quit", Named, Runs, "end the program") \
    P("restart", N, 0, "1: start the program again") \
  C(13, kErrorCheck, "error_check", Named, Runs, "set error-check switches 1-98") \
    P("reserved1", N, 0, "no effect") \
    P("reserved2", N, 0, "no effect") \
    PR("check", 1, 98, N, 0, "error-check switch (1 = report a missing layer)") \
  C(14, kBind14, "bind14", Named, Runs, "binds its arguments, does nothing else") \
    PR("p", 1, 10, N, 0, "any value") \
  C(15, kFileOp, "file_op", Named, Runs, "folders, copying, deleting saves, starting programs, saving images, preloading") \
    P("file", T, 0, "file path") \
    P("file2", T, 0, "second file path (copy target)") \
    P("folder", T, 0, "folder path") \
    P("make_folder", N, 0, "create the folder") \
    P("copy", N, 0, "copy file to file2") \
    P("delete_save", N, 0, "delete save data") \
    P("run", N, 0, "start file through the shell") \
    P("run_wait", N, 0, "start file and wait") \
    P("run_params", T, 0, "parameters for run / run_wait") \
    P("quality", N, 0, "PNG level or JPEG quality") \
    P("save_layer", T, 0, "save this layer as an image file") \
    P("as_bmp", N, 0, "1: BMP") \
    P("as_png", N, 0, "1: PNG") \
    P("as_jpeg", N, 0, "1: JPEG") \
    P("preload_image", N, 0, "preload image into cache group value-1") \
    P("preload_sound", N, 0, "preload sound into cache group value-1") \
  C(16, kFileQuery, "file_query", Named, Runs, "existence, size or associated program of a file") \
    P("folder", T, 0, "folder name") \
    P("file", T, 0, "file name (resource lookup)") \
    P("image", T, 0, "image name") \
    P("sound", T, 0, "sound name") \
    P("exists", N, 0, "question: existence") \
    P("size", N, 0, "question: size in bytes") \
    P("program", N, 0, "question: associated program") \
    P("out", N, 0, "output variable element") \
  C(17, kFlashPlay, "flash_play", Named, NotYet, "set the Flash movie and its rectangle; start playing") \
    P("file", T, 0, "movie file") \
    P("play", N, 0, "1: create the window and play") \
    P("x", N, 0, "x, with operator") \
    P("y", N, 0, "y, with operator") \
    P("width", N, 0, "width, with operator") \
    P("height", N, 0, "height, with operator") \
    P("script_no", N, 0, "number stored with the movie") \
  C(18, kFlashStop, "flash_stop", Named, NotYet, "stop and remove the Flash movie window") \
  C(19, kFlashQuery, "flash_query", Named, NotYet, "read a state of the Flash movie") \
    P("playing", N, 0, "selector: playing") \
    P("root_value", N, 0, "selector: root variable talven") \
    P("x", N, 0, "selector: x") \
    P("y", N, 0, "selector: y") \
    P("width", N, 0, "selector: width") \
    P("height", N, 0, "selector: height") \
    P("frame", N, 0, "selector: current frame") \
    P("total_frames", N, 0, "selector: total frame count") \
    P("script_no", N, 0, "selector: stored number") \
    P("out", N, 0, "output variable element") \
  C(20, kDimDec, "dim_dec", Named, Runs, "(re)create a decimal variable with new dimensions and a fill value") \
    P("var", R, 0, "variable with the sizes as indexes") \
    P("fill", R, 0, "fill value") \
  C(21, kFont, "font", Named, Runs, "configure a font slot; slot 0 is the message font") \
    P("slot", N, 0, "font slot 0-7 (default 0)") \
    P("face_no", N, 0, "face number 1..count") \
    P("face", T, 0, "face name") \
    P("antialias", N, 0, "anti-alias flag") \
    P("colour", N, 24, "top colour 0xRRGGBB, with operator") \
    P("colour2", N, 23, "bottom colour 0xRRGGBB or -1, with operator") \
    P("blend", N, 3, "blend glyphs over the layer 0-1, with operator") \
    P("size_x", N, 11, "cell width 0-256, with operator") \
    P("size_y", N, 11, "cell height 0-256, with operator") \
    P("bold", N, 3, "bold 0-1, with operator") \
  C(22, kFontQuery, "font_query", Named, Runs, "query fonts, faces and glyph sizes into a variable") \
    P("face_no", N, 0, "face number for face_name / face_script") \
    P("face_name", N, 0, "selector (1): name of the face") \
    P("antialias", N, 0, "selector: anti-alias") \
    P("colour", N, 0, "selector: colour 1") \
    P("colour2", N, 0, "selector: colour 2") \
    P("blend", N, 0, "selector: blend") \
    P("size_x", N, 0, "selector: size X") \
    P("size_y", N, 0, "selector: size Y") \
    P("bold", N, 0, "selector: bold") \
    P("face_count", N, 0, "selector (1): number of faces") \
    P("reserved11", N, 0, "selector: always 0") \
    P("face_script", N, 0, "selector (1): script flag of the face (0 = Japanese)") \
    P("char_width", N, 0, "selector: width of the first character of text") \
    P("char_height", N, 0, "selector: height of the first character of text") \
    P("reserved15", N, 0, "no effect") \
    P("text", T, 0, "text measured by char_width / char_height") \
    P("out", N, 0, "output variable element") \
  C(23, kFrameRate, "frame_rate", Named, Runs, "frame rate and frame skipping") \
    P("fps", N, 2, "frames per second (>= 1)") \
    P("frame_skip", N, 3, "frame skipping allowed 0-1") \
  C(24, kUnassigned24, "unassigned24", Named, Runs, "unassigned slot: the default handler reports 900050") \
  C(25, kUnassigned25, "unassigned25", Named, Runs, "unassigned slot: the default handler reports 900050") \
  C(26, kUnassigned26, "unassigned26", Named, Runs, "unassigned slot: the default handler reports 900050") \
  C(27, kUnassigned27, "unassigned27", Named, Runs, "unassigned slot: the default handler reports 900050") \
  C(28, kJump, "jump", Named, Runs, "jump to a label") \
    P("label", R, 0, "label name (text expression)") \
  C(29, kSubcall, "subcall", Named, Runs, "call a subroutine at a label with typed parameters") \
    P("label", T, 0, "label name") \
    PR("int", 1, 10, N, 0, "integer parameter slot") \
    PR("dec", 1, 10, R, 0, "decimal parameter slot (evaluated in decimal arithmetic)") \
    PR("text", 1, 10, T, 0, "text parameter slot") \
  C(30, kCondBegin, "cond_begin", Statement, Runs, "start of a condition block") \
    P("condition", N, 0, "condition") \
    P("next", R, 0, "holder: length field = index of the next branch (0 none)") \
    P("end", R, 0, "holder: length field = index of the block end") \
  C(31, kCondExit, "cond_exit", Statement, Runs, "leave the branch just finished: jump to the block end") \
  C(32, kCondLeave, "cond_leave", Named, Runs, "leave n condition blocks") \
    P("count", N, 0, "n (default 1)") \
  C(33, kCondRestart, "cond_restart", Named, Runs, "restart the n-th enclosing condition block") \
    P("count", N, 0, "n (default 1)") \
  C(34, kCondEnd, "cond_end", Statement, Runs, "end of a condition block") \
  C(35, kInputSwitch, "input_switch", Named, Runs, "keyboard, joystick and mouse input on or off") \
    P("keyboard", N, 3, "keyboard input 0-1") \
    P("joystick", N, 3, "joystick input 0-1") \
    P("mouse", N, 3, "mouse input 0-1") \
  C(36, kDimInt, "dim_int", Named, Runs, "(re)create an integer variable with new dimensions and a fill value") \
    P("var", R, 0, "variable with the sizes as indexes") \
    P("fill", R, 0, "fill value") \
  C(37, kNop37, "nop37", Named, Runs, "no operation, binds nothing") \
  C(38, kLabelExists, "label_exists", Named, Runs, "test whether a label exists") \
    P("label", T, 0, "label name") \
    P("out", N, 0, "output variable element") \
    P("check", N, 0, "must be given to store") \
  C(39, kLet, "let", Named, Runs, "assignment; the target record carries the operator 0-8") \
    P("target", R, 0, "target variable element") \
    P("value", R, 0, "value") \
  C(40, kLoad, "load", Named, Runs, "load one block of a save file into a variable or layer") \
    P("file", T, 0, "save file name") \
    P("block", N, 15, "block number 1-1024") \
    P("var", N, 0, "variable element or whole array (&name)") \
    P("layer", T, 0, "layer to restore") \
  C(41, kLoopBegin, "loop_begin", Statement, Runs, "start of a counted loop") \
    P("count", N, 0, "count (-1 endless)") \
    P("end", R, 0, "holder: length field = index of the loop end") \
  C(42, kLoopBreak, "loop_break", Named, Runs, "leave n loops") \
    P("count", N, 0, "n (default 1)") \
  C(43, kLoopContinue, "loop_continue", Named, Runs, "continue with the next iteration of the n-th loop") \
    P("count", N, 0, "n (default 1)") \
  C(44, kLoopEnd, "loop_end", Statement, Runs, "end of a counted loop") \
  C(45, kUnassigned45, "unassigned45", Named, Runs, "unassigned slot: the default handler reports 900050") \
  C(46, kMath, "math", Named, Runs, "one numeric function, a random integer or a CRC-32 into a variable") \
    P("out", N, 0, "result variable element") \
    P("x", R, 0, "operand 1 (evaluated by the command)") \
    P("y", R, 0, "operand 2") \
    P("text", T, 0, "text for crc32") \
    P("sin", N, 0, "sine") \
    P("asin", N, 0, "arc sine") \
    P("sinh", N, 0, "hyperbolic sine") \
    P("cos", N, 0, "cosine") \
    P("acos", N, 0, "arc cosine") \
    P("cosh", N, 0, "hyperbolic cosine") \
    P("tan", N, 0, "tangent") \
    P("atan", N, 0, "arc tangent") \
    P("atan2", N, 0, "arc tangent of x / y with both signs") \
    P("tanh", N, 0, "hyperbolic tangent") \
    P("sqrt", N, 0, "square root") \
    P("abs", N, 0, "absolute value") \
    P("exp", N, 0, "e to the power x") \
    P("log", N, 0, "natural logarithm") \
    P("log10", N, 0, "base-10 logarithm") \
    P("pow", N, 0, "x to the power y") \
    P("random", N, 0, "random integer between x and y") \
    P("crc32", N, 0, "CRC-32 of text") \
  C(47, kDepthPosition, "depth_position", Named, Runs, "depth-scaled screen position from array elements") \
    P("ints", N, 0, "integer array A") \
    P("decs", N, 0, "decimal array B") \
  C(48, kMenuItem, "menu_item", Named, NotYet, "define or change an item of the menu tree") \
    P("path", T, 0, "item path; a trailing / names a folder") \
    P("caption", T, 0, "caption (empty: separator)") \
    P("order", N, 0, "order, with operator") \
    P("shown", N, 0, "shown") \
    P("enabled", N, 0, "enabled") \
    P("checked", N, 0, "checked") \
    P("id", N, 0, "menu command id") \
  C(49, kMenuPopup, "menu_popup", Named, NotYet, "pop up a folder of the menu tree at the cursor") \
    P("path", T, 0, "folder path") \
    P("show", N, 0, "1: show") \
  C(50, kMenuDelete, "menu_delete", Named, NotYet, "delete an item or folder of the menu tree") \
    P("path", T, 0, "path") \
  C(51, kMenuQuery, "menu_query", Named, NotYet, "read a property of a menu item") \
    P("out", N, 0, "output variable element") \
    P("path", T, 0, "item path") \
    P("caption", N, 0, "selector: caption") \
    P("exists", N, 0, "selector: existence") \
    P("order", N, 0, "selector: order") \
    P("shown", N, 0, "selector: shown") \
    P("enabled", N, 0, "selector: enabled") \
    P("checked", N, 0, "selector: checked") \
    P("id", N, 0, "selector: command id") \
  C(52, kBind52, "bind52", Named, Runs, "binds its arguments, does nothing else") \
    PR("p", 1, 10, N, 0, "any value") \
  C(53, kBind53, "bind53", Named, Runs, "binds its arguments, does nothing else") \
    PR("p", 1, 10, N, 0, "any value") \
  C(54, kBind54, "bind54", Named, Runs, "binds its arguments, does nothing else") \
    PR("p", 1, 10, N, 0, "any value") \
  C(55, kCursor, "cursor", Named, NotYet, "cursor visibility, position and shape") \
    P("mode", N, 4, "0 hide, 1 automatic, 2 show") \
    P("hide_delay", N, 1, "automatic-hide delay in ms") \
    P("show_on_move", N, 0, "mouse movement shows the cursor") \
    P("show_on_button", N, 0, "a mouse button shows the cursor") \
    P("show_on_wheel", N, 0, "the wheel shows the cursor") \
    P("x", N, 0, "move the cursor to x") \
    P("y", N, 0, "move the cursor to y") \
    P("shape", N, 0, "system cursor shape 1-13") \
    P("hot_x", N, 0, "hot spot x of a layer cursor") \
    P("hot_y", N, 0, "hot spot y of a layer cursor") \
    P("layer", T, 0, "make the cursor from this layer") \
  C(56, kMovie, "movie", Named, NotYet, "set up and play or stop a movie") \
    P("file", T, 0, "movie file") \
    P("play", N, 0, "1 play, 0 stop") \
    P("x", N, 0, "x, with operator") \
    P("y", N, 0, "y, with operator") \
    P("width", N, 0, "width, with operator") \
    P("height", N, 0, "height, with operator") \
    P("volume", N, 11, "volume 0-256") \
  C(57, kMovieClose, "movie_close", Named, NotYet, "release the movie") \
  C(58, kMovieQuery, "movie_query", Named, NotYet, "read a movie property into a variable") \
    P("playing", N, 0, "selector: playing") \
    P("x", N, 0, "selector: x") \
    P("y", N, 0, "selector: y") \
    P("width", N, 0, "selector: width") \
    P("height", N, 0, "selector: height") \
    P("volume", N, 0, "selector: volume") \
    P("out", N, 0, "output variable element") \
  C(59, kBind59, "bind59", Named, Runs, "binds its arguments, does nothing else") \
    PR("p", 1, 10, N, 0, "any value") \
  C(60, kNop60, "nop60", Named, Runs, "no operation, binds nothing") \
  C(61, kRegistryRead, "registry_read", Named, Runs, "read a registry value into a variable") \
    P("key", T, 0, "key path") \
    P("name", T, 0, "value name") \
    P("out", N, 0, "output variable element") \
  C(62, kSubreturn, "subreturn", Named, Runs, "return from a subroutine with typed values") \
    PR("int", 1, 10, N, 0, "integer return slot") \
    PR("dec", 1, 10, R, 0, "decimal return slot (evaluated in decimal arithmetic)") \
    PR("text", 1, 10, T, 0, "text return slot") \
  C(63, kNop63, "nop63", Named, Runs, "no operation, binds nothing") \
  C(64, kTextEnd, "text_end", Named, Runs, "end the message and wait until it has been shown") \
    P("id", R, 0, "holder: length field = message number (selector 13/14 of process_query)") \
  C(65, kNop65, "nop65", Named, Runs, "no operation, binds nothing") \
  C(66, kNop66, "nop66", Named, Runs, "no operation, binds nothing") \
  C(67, kNop67, "nop67", Named, Runs, "no operation, binds nothing") \
  C(68, kUnassigned68, "unassigned68", Named, Runs, "unassigned slot: the default handler reports 900050") \
  C(69, kSave, "save", Named, Runs, "save a variable or layer into a memory block / the save file") \
    P("file", T, 0, "save file name") \
    P("block", N, 15, "block number 1-1024") \
    P("var", N, 0, "variable element or whole array (&name)") \
    P("layer", T, 0, "layer whose image is saved") \
  C(70, kClearSaves, "clear_saves", Named, Runs, "empty all 1024 save memory blocks") \
  C(71, kBind71, "bind71", Named, Runs, "binds its arguments, does nothing else") \
    PR("p", 1, 10, N, 0, "any value") \
  C(72, kSound, "sound", Named, Runs, "create, load, play and change a sound") \
    P("path", T, 0, "sound path") \
    P("on", N, 0, "on flag") \
    P("file", T, 0, "sound file") \
    P("play", N, 0, "1 play, other fade out") \
    P("pause", N, 0, "1 pause, other resume") \
    P("fade", N, 1, "fade length in ms") \
    P("start", N, 1, "start position in ms") \
    P("loop_start", N, 1, "loop start in ms") \
    P("end", N, 1, "end position in ms") \
    P("loops", N, 1, "loop count (0 endless)") \
    P("volume", N, 11, "volume 0-256") \
    P("pan", N, 13, "pan 0-512") \
    P("freq", N, 13, "frequency 0-512") \
  C(73, kSoundDelete, "sound_delete", Named, Runs, "stop and remove a sound or group") \
    P("path", T, 0, "sound path") \
  C(74, kSoundQuery, "sound_query", Named, Runs, "read a sound's state into a variable") \
    P("path", T, 0, "sound path") \
    P("has_file", N, 0, "selector: has a file") \
    P("on", N, 0, "selector: on flag") \
    P("playing", N, 0, "selector: playing") \
    P("paused", N, 0, "selector: paused") \
    P("volume", N, 0, "selector: volume") \
    P("pan", N, 0, "selector: pan") \
    P("freq", N, 0, "selector: frequency") \
    P("file", N, 0, "selector: file name (text)") \
    P("kind", N, 0, "selector: 1 Ogg, 2 WAV") \
    P("start", N, 0, "selector: start position") \
    P("loop_start", N, 0, "selector: loop start") \
    P("end", N, 0, "selector: end position") \
    P("loops", N, 0, "selector: loop count") \
    P("passes", N, 0, "selector: passes completed") \
    P("position", N, 0, "selector: current position in ms") \
    P("length", N, 0, "selector: length in ms") \
    P("channels", N, 0, "selector: channels") \
    P("bits", N, 0, "selector: bits per sample") \
    P("rate", N, 0, "selector: samples per second") \
    P("bytes_per_sec", N, 0, "selector: bytes per second") \
    P("bytes_per_sec2", N, 0, "selector: bytes per second") \
    P("out", N, 0, "output variable element") \
  C(75, kDimText, "dim_text", Named, Runs, "(re)create a text variable with new dimensions and a fill value") \
    P("var", R, 0, "variable with the sizes as indexes") \
    P("fill", R, 0, "fill text") \
  C(76, kTimerSwitch, "timer_switch", Named, Runs, "screen saver, run-while-inactive and timers 1-4 on/off") \
    P("screensaver", N, 0, "allow the screen saver") \
    P("run_inactive", N, 0, "run while the window is inactive") \
    P("timer1", N, 3, "timer 1 on/off") \
    P("timer2", N, 3, "timer 2 on/off") \
    P("timer3", N, 3, "timer 3 on/off") \
    P("timer4", N, 3, "timer 4 on/off") \
  C(77, kProcessStart, "process_start", Named, Runs, "start, set up or restore a script process") \
    P("path", T, 0, "process path") \
    P("exists", N, 0, "exists flag") \
    P("enabled", N, 0, "enabled flag") \
    P("order", N, 0, "order, with operator") \
    PR("int", 1, 10, N, 0, "integer start value") \
    PR("dec", 1, 10, N, 0, "decimal start value (converted to double)") \
    PR("reserved", 25, 34, N, 0, "no effect") \
    P("label", T, 0, "label where the process starts") \
    P("snapshot", T, 0, "restore from a process_query snapshot") \
    P("reserved37", N, 0, "no effect") \
    P("run_again", N, 0, "run another scheduler pass in this frame") \
  C(78, kProcessEnd, "process_end", Named, Runs, "end a script process") \
    P("path", T, 0, "process path (default current)") \
  C(79, kProcessQuery, "process_query", Named, Runs, "read a property of a process") \
    P("out", N, 0, "output variable element") \
    P("path", T, 0, "process path (default current)") \
    P("exists", N, 0, "selector: 1") \
    P("exists_flag", N, 0, "selector: exists flag") \
    P("enabled", N, 0, "selector: enabled flag") \
    P("order", N, 0, "selector: order") \
    P("file", N, 0, "selector: source file of the current script (text)") \
    P("script", N, 0, "selector: current script number") \
    P("line", N, 0, "selector: line of the last command") \
    P("call_file", N, 0, "selector: source file of the outermost call") \
    P("call_script", N, 0, "selector: script of the outermost call") \
    P("call_line", N, 0, "selector: line of the outermost call") \
    P("text_word1", N, 0, "selector: first word of the last text_end") \
    P("text_word2", N, 0, "selector: second word of the last text_end (message number)") \
    P("reserved15", N, 0, "no effect") \
    P("reserved16", N, 0, "no effect") \
    P("cond_depth", N, 0, "selector: condition depth") \
    P("call_depth", N, 0, "selector: call depth") \
    P("loop_depth", N, 0, "selector: loop depth") \
    P("snapshot", N, 0, "selector: snapshot text") \
  C(80, kMessage, "message", Named, Runs, "message set-up: target layer, keys, speed, control entries") \
    P("layer", T, 0, "target image layer path") \
    P("mode", N, 0, "1 typed, 0 collect per message, other collect") \
    PR("advance", 1, 4, N, 14, "advance key number (0 = none)") \
    PR("skip", 1, 4, N, 14, "skip key number (0 = none)") \
    P("speed", N, 1, "typing delay in ms per double-byte character") \
    P("newline", N, 0, "1: append a newline entry R") \
    P("page", N, 0, "1: append a page-clear entry P") \
    P("newline2", N, 0, "1: append a newline entry r") \
    P("page2", N, 0, "1: append a page-clear entry p") \
    P("wait", N, 0, "1: append a click wait C") \
    P("clear", N, 0, "1: empty the message buffer now") \
    P("newline_at_end", N, 0, "text_end appends a newline") \
    P("clear_at_end", N, 0, "text_end appends a page clear") \
    P("wait_at_end", N, 0, "text_end appends a click wait") \
  C(81, kTextQuery, "text_query", Named, Runs, "read a message-display field into a variable") \
    P("reserved1", N, 0, "no effect") \
    P("mode", N, 0, "selector: mode") \
    P("pen_x", N, 0, "selector: pen x") \
    P("pen_y", N, 0, "selector: pen y") \
    P("waiting", N, 0, "selector: waiting at a click wait") \
    P("newline_at_end", N, 0, "selector: newline at end") \
    P("clear_at_end", N, 0, "selector: clear at end") \
    P("wait_at_end", N, 0, "selector: wait at end") \
    P("out", N, 0, "output variable element") \
  C(82, kTray, "tray", Named, NotYet, "notification-area icon, tip and menu") \
    P("show", N, 0, "1 add or change, other remove") \
    P("tip", T, 0, "tip text") \
    P("icon", T, 0, "16x16 layer for the icon") \
    P("menu", T, 0, "menu-tree folder for the tray menu") \
  C(83, kBind83, "bind83", Named, Runs, "binds its arguments, does nothing else") \
    PR("p", 1, 10, N, 0, "any value") \
  C(84, kTextOp, "text_op", Named, Runs, "text and one-dimensional array operations") \
    P("var", N, 0, "source variable element") \
    P("dest", N, 0, "destination variable element (default: source)") \
    P("remove", N, 0, "remove the characters start..start+length") \
    P("substring", N, 0, "take the characters start..start+length") \
    P("start", N, 0, "characters to skip") \
    P("length", N, 0, "characters to take or remove") \
    P("convert", N, 0, "convert between text and number") \
    P("upper", N, 0, "ASCII letters to upper case") \
    P("upper_all", N, 0, "upper case including double-byte letters") \
    P("lower", N, 0, "ASCII letters to lower case") \
    P("lower_all", N, 0, "lower case including double-byte letters") \
    P("to_wide", N, 0, "single-byte characters to double-byte forms") \
    P("to_narrow", N, 0, "double-byte characters to single-byte forms") \
    P("resize", N, 0, "resize the array, with operator") \
    P("insert", N, 0, "insert an element at this position") \
    P("delete", N, 0, "delete the element at this position") \
  C(85, kVarInfo, "var_info", Named, Runs, "query type, shape, length of a variable or search an array") \
    P("var", N, 0, "variable element asked about") \
    P("out", N, 0, "output variable element") \
    P("type", N, 0, "selector: type 0-3") \
    P("char_class", N, 0, "selector: 2 when the text starts with a lead byte, else 1") \
    P("dims", N, 0, "selector: dimension count") \
    PR("size", 1, 8, N, 0, "selector: size of that dimension") \
    P("length", N, 0, "selector: characters of the text") \
    P("find", N, 0, "selector: search the array") \
    P("find_int", N, 0, "integer to search for") \
    P("find_dec", R, 0, "decimal to search for (evaluated in decimal arithmetic)") \
    P("find_text", T, 0, "text to search for") \
    P("from", N, 0, "start index of the search") \
  C(86, kWait, "wait", Named, Runs, "wait frames or milliseconds") \
    P("frames", N, 1, "frames to wait") \
    P("ms", N, 1, "milliseconds to wait") \
  C(87, kWindow, "window", Named, NotYet, "create and change a window") \
    P("no", N, 5, "window number 0-3") \
    P("title", T, 0, "title") \
    P("opacity", N, 0, "stored opacity value") \
    P("visible", N, 0, "show (> 0) or hide") \
    P("x", N, 0, "window x") \
    P("y", N, 0, "window y") \
    P("z_order", N, 27, "0 top, 1 topmost, 2 bottom, 3 behind the main window") \
    P("screen_width", N, 0, "game screen width of this window") \
    P("screen_height", N, 0, "game screen height of this window") \
    P("client_width", N, 0, "client width") \
    P("client_height", N, 0, "client height") \
    P("foreground", N, 0, "1: bring to the foreground") \
    P("max_box", N, 0, "1: maximise box") \
    P("fullscreen", N, 0, "main window screen mode: 1 full screen, 0 windowed") \
    P("minimise", N, 0, "1 minimise and hide, 0 restore") \
    P("toggle_max", N, 0, "toggle maximised") \
    P("max_allowed", N, 0, "maximise allowed") \
    P("min_allowed", N, 0, "minimise allowed") \
    P("close_mode", N, 0, "close mode") \
    P("flash_count", N, 0, "flash the taskbar button: count") \
    P("flash_ms", N, 0, "flash interval in ms") \
    P("group", T, 0, "layer group shown in the window") \
    P("menu", T, 0, "menu-tree folder for the menu bar") \
    P("shape", T, 0, "layer giving the window shape") \
    P("drag", T, 0, "layer by which the window can be dragged") \
    P("resizable", N, 0, "resizable frame of the main window") \
  C(88, kWindowHide, "window_hide", Named, NotYet, "hide a sub window") \
    P("no", N, 5, "window number 1-3") \
  C(89, kWindowQuery, "window_query", Named, NotYet, "read a property of a window") \
    P("no", N, 5, "window number 0-3") \
    P("out", N, 0, "output variable element") \
    P("exists", N, 0, "selector: existence") \
    P("opacity", N, 0, "selector: stored opacity") \
    P("visible", N, 0, "selector: visible") \
    P("active", N, 0, "selector: active") \
    P("title", N, 0, "selector: title (text)") \
    P("x", N, 0, "selector: window x") \
    P("y", N, 0, "selector: window y") \
    P("reserved9", N, 0, "no effect") \
    P("screen_width", N, 0, "selector: screen width") \
    P("screen_height", N, 0, "selector: screen height") \
    P("client_width", N, 0, "selector: client width") \
    P("client_height", N, 0, "selector: client height") \
    P("monitor", N, 0, "selector: monitor number") \
    P("fullscreen", N, 0, "selector: full screen") \
    P("maximised", N, 0, "selector: maximised") \
    P("minimised", N, 0, "selector: minimised") \
  C(90, kText, "text", Named, Runs, "append message text") \
    P("text", T, 0, "the text") \
  C(91, kLayerFrame, "layer_frame", Named, Runs, "load an image pack and show one of its frames in a layer") \
    P("layer", T, 0, "image layer path") \
    P("file", T, 0, "image pack file") \
    P("frame", N, 0, "frame index") \
  C(92, kLayerFrameRelease, "layer_frame_release", Named, Runs, "release the image pack loaded by layer_frame") \
  C(93, kFileHeaderQuery, "file_header_query", Named, Runs, "read a header count of the last image pack") \
    P("out", N, 0, "output variable element") \
    P("count1", N, 0, "selector: first header value") \
    P("count2", N, 0, "selector: second header value") \
    P("count3", N, 0, "selector: third header value") \
    P("count4", N, 0, "selector: fourth header value") \
  C(94, kPrint, "print", Named, Runs, "append a value to the message as digits or text") \
    P("value", R, 0, "expression, evaluated by its evaluation type") \
  C(95, kUnassigned95, "unassigned95", Named, Runs, "unassigned slot: the default handler reports 900050") \
  C(96, kUnassigned96, "unassigned96", Named, Runs, "unassigned slot: the default handler reports 900050") \
  C(97, kUnassigned97, "unassigned97", Named, Runs, "unassigned slot: the default handler reports 900050") \
  C(98, kUnassigned98, "unassigned98", Named, Runs, "unassigned slot: the default handler reports 900050") \
  C(99, kUnassigned99, "unassigned99", Named, Runs, "unassigned slot: the default handler reports 900050")

// clang-format on

#define TALVEN_CATALOGUE_SKIP(...)

// Command numbers by name: Cmd::kLayer == 1.
namespace Cmd {
// Turns a C line into one constant: C(72, kSound, ...) becomes constexpr int kSound = 72. The list
// is a macro that takes three macros, so each use decides what a command line, a parameter line
// and a run line turn into. Here the last two are TALVEN_CATALOGUE_SKIP, which expands to nothing,
// and only the commands leave code behind.
#define TALVEN_COMMAND_NUMBER(number, name, script_name, form, player, meaning) \
  constexpr int name = number;
// All constants land in one namespace, so an enumerator name used for two slots is a redefinition
// and stops the build. Two different names with the same number would pass here; the order check
// on kCommandCatalogue catches those.
TALVEN_COMMAND_CATALOGUE(TALVEN_COMMAND_NUMBER, TALVEN_CATALOGUE_SKIP, TALVEN_CATALOGUE_SKIP)
#undef TALVEN_COMMAND_NUMBER
}  // namespace Cmd

// One command slot without its parameters, which are found in kParamTable under the same number.
// The entries are filled by position, so the order of these fields must match the braces in
// TALVEN_COMMAND_ENTRY. Swapping the two text fields would still compile, since both are const
// char*, and would show up only as wrong names.
struct CommandCatalogueEntry {
  // Equal to the entry's position in kCommandCatalogue; CatalogueIsInNumberOrder proves this
  // during the build, so code may index by number without a search.
  int number;
  // Points at a string literal from the list, as meaning does, so it is valid for the whole run
  // and nobody has to free it.
  const char* script_name;
  CommandForm form;
  PlayerSupport player;
  const char* meaning;
};

// The second use of the list. The line for slot 3 becomes {3, "layer_delete", Named, Runs, ...}
// with the words resolved in catalogue_words. The enumerator is dropped, since Cmd already holds
// it, and the parameter lines vanish again. Being inline, the array is one object shared by all
// source files that include this header.
inline constexpr CommandCatalogueEntry kCommandCatalogue[] = {
#define TALVEN_COMMAND_ENTRY(number, name, script_name, form, player, meaning) \
  {number, script_name, catalogue_words::form, catalogue_words::player, meaning},
    TALVEN_COMMAND_CATALOGUE(TALVEN_COMMAND_ENTRY, TALVEN_CATALOGUE_SKIP, TALVEN_CATALOGUE_SKIP)
#undef TALVEN_COMMAND_ENTRY
};
// Counts the C lines of the list. A slot left out or added gives 99 or 101 and stops the build.
// This also backs the order check, which reads entries 0 to 99 and needs all of them to exist.
static_assert(sizeof(kCommandCatalogue) / sizeof(kCommandCatalogue[0]) == 100);
// The bound for the loops over commands in this header and, plus one, the size of the offset array
// in ParamTable. It has to change together with the number in the assertion above if the table
// ever gets another size.
constexpr int kCatalogueCommands = 100;

// Slot i of the list is command number i: the tables built from it are indexed by number.
constexpr bool CatalogueIsInNumberOrder() {
  // If the lines of slots 5 and 6 changed places, entry 5 would hold number 6 and the loop would
  // return false at i = 5. Together with the count of 100, a true result means that each number
  // from 0 to 99 occurs exactly once, with no gap and no duplicate.
  for (int i = 0; i < kCatalogueCommands; ++i) {
    if (kCommandCatalogue[i].number != i) return false;
  }
  return true;
}
// The parameter table needs the same order. BuildParamTable notes an offset as each command
// passes, and ParamCount subtracts neighbouring offsets; with the commands out of order, that
// difference would no longer be a number of parameters.
static_assert(CatalogueIsInNumberOrder(), "the command catalogue lists slots 0-99 in order");

// ---- The parameter table ----------------------------------------------------------------------
//
// The parameters of every command with runs expanded, in index order; handlers name the
// parameters they read through it at compile time:
//
//   constexpr int kFile = ParamIndex(Cmd::kSound, "file");   // 2
//   if (m.bound.Given(kFile)) ...
//
// A name the command does not have fails to compile. A run is named by its members ("advance1"
// .. "advance4"); a loop over a run adds its offset to the first: ParamIndex(c, "advance1") + k.

// One parameter: `name`, followed by `number` when it belongs to a run ("check" 7 is "check7").
struct CatalogueParam {
  // For a member of a run this is only the shared prefix, so it does not identify the parameter by
  // itself: advance1 to advance4 of command 80 are four entries that all hold "advance". Compare
  // names through NameIs, which takes the number into account.
  const char* name = "";
  // A part of the name and not the index. reserved9 of command 1 has index 8, reserved2 of command
  // 10 has index 2, and check7 of command 13 has index 8 because two single parameters come before
  // the run. The value -1 marks a single parameter whose name is already complete.
  int number = -1;
  ParamKind kind = ParamKind::kNumber;
  // The members of a run share one class, one kind and one meaning, as they come from a single PR
  // line: advance1 to advance4 all have class 14. A member that needs a different class has to
  // leave the run and get its own P line.
  uint8_t range_class = 0;
  const char* meaning = "";
};

namespace catalogue_detail {

// The list as rows: a command row (command >= 0) opens the parameter rows that follow it.
struct Row {
  // The one field that a C line fills; the others then keep their defaults. Parameter rows hold
  // -1, and the loops below tell the two sorts of row apart by the sign. Command 0 is a real
  // command, so the test must be for >= 0 and not for a non-zero value.
  int command = -1;
  // The whole name in the row of a single parameter, the prefix in the row of a run, and empty in
  // a command row.
  const char* name = "";
  int first = -1;  // a run's numbers; -1 for a single parameter
  // Inclusive, so a run has last - first + 1 members: reserved 25 to 34 of command 77 makes ten
  // parameters.
  int last = -1;
  ParamKind kind = ParamKind::kNumber;
  uint8_t range_class = 0;
  const char* meaning = "";
};

// The third use of the list, now with all three line types. Slot 3 gives the row {3}, followed by
// a row with command -1, the name "path", no run numbers and the text kind. A parameter row does
// not say which command it belongs to; only its place after a command row does, so readers have to
// walk the array from the front. A run is still one row here and is spread out by BuildParamTable.
inline constexpr Row kRows[] = {
#define TALVEN_ROW_COMMAND(number, name, script_name, form, player, meaning) {number},
#define TALVEN_ROW_PARAM(name, kind, range_class, meaning) \
  {-1, name, -1, -1, catalogue_words::kind, range_class, meaning},
#define TALVEN_ROW_RUN(prefix, first, last, kind, range_class, meaning) \
  {-1, prefix, first, last, catalogue_words::kind, range_class, meaning},
    TALVEN_COMMAND_CATALOGUE(TALVEN_ROW_COMMAND, TALVEN_ROW_PARAM, TALVEN_ROW_RUN)
#undef TALVEN_ROW_COMMAND
#undef TALVEN_ROW_PARAM
#undef TALVEN_ROW_RUN
};

// Gives the size of the params array, which must be known before the table can be built. It counts
// by the same rule by which BuildParamTable writes, and the two must stay in step. A count that is
// too small makes the build fail, as constant evaluation rejects a write past the end. One that is
// too large would leave default entries behind the last offset.
constexpr int CountParams() {
  int count = 0;
  for (const Row& row : kRows) {
    // A command row adds nothing, a single parameter adds 1 and a run adds its length. For command
    // 13 that is 1 + 1 + (98 - 1 + 1) = 100 parameters.
    if (row.command < 0) count += row.first < 0 ? 1 : row.last - row.first + 1;
  }
  return count;
}

// The parameters of all commands packed into one array, with an array of offsets to cut it up. A
// command without parameters takes no entry, while error_check can have 100, and no per-command
// maximum is needed.
struct ParamTable {
  // In list order with the runs spread out: entries 0 to 9 are p1 to p10 of command 0, and entry
  // 10 is path of command 1. The position within a command is the index that the command's
  // argument records use.
  std::array<CatalogueParam, CountParams()> params{};
  // The parameters of command c are params[first[c]] .. params[first[c + 1] - 1].
  std::array<int, kCatalogueCommands + 1> first{};
};

// Fills both arrays in one pass over the rows. The counter next is the number of parameters
// written so far, so its value at a command row is where that command's parameters begin. Command
// 0 has 10 parameters and command 1 has 39, which gives first[0] = 0, first[1] = 10 and first[2] =
// 49.
constexpr ParamTable BuildParamTable() {
  ParamTable table;
  int next = 0;
  for (const Row& row : kRows) {
    if (row.command >= 0) {
      // A command without parameters gets the same offset as the command after it. Slot 9 has
      // none, so first[9] equals first[10] and its count comes out as 0.
      table.first[static_cast<size_t>(row.command)] = next;
      continue;
    }
    const bool run = row.first >= 0;
    // A single parameter goes round once with n = -1, and that -1 is stored as its number, the
    // mark NameIs tests for. A run goes through its own numbers: reserved 9 to 14 of command 1
    // writes six entries, params[18] to params[23], numbered 9 to 14.
    for (int n = run ? row.first : -1; n <= (run ? row.last : -1); ++n) {
      // Filled by position, so the order here must match the fields of CatalogueParam. The name
      // and meaning pointers are copied from the row, which means that the members of a run point
      // at the same literals.
      table.params[static_cast<size_t>(next++)] = {row.name, n, row.kind, row.range_class,
                                                   row.meaning};
    }
  }
  // Closes the last command, which has no command row after it to set its end. Without this line
  // the element would keep its initial 0, and ParamCount(99) would subtract the total from 0 and
  // come out negative.
  table.first[kCatalogueCommands] = next;
  return table;
}

// A constexpr object has to be computed by the compiler, so the table is complete before any code
// runs and no start-up order needs watching. It also makes the table usable in ParamIndex, which
// may read only constants.
inline constexpr ParamTable kParamTable = BuildParamTable();

// Whether `name` is the name of `param`.
constexpr bool NameIs(const CatalogueParam& param, std::string_view name) {
  const std::string_view base(param.name);
  // Starting with the prefix is necessary but not enough. In command 1 the name "mask_level" also
  // starts with "mask"; what is left after the prefix, "_level", has to be judged by the tests
  // below.
  if (!name.starts_with(base)) return false;
  name.remove_prefix(base.size());
  // A single parameter matches only when nothing is left over. Looking up "reserved33" in command
  // 1 first meets the run entries reserved9 to reserved14, which fail because their numbers are
  // not 33, and then the single parameter of exactly that name, at index 32.
  if (param.number < 0) return name.empty();
  // Room for the digits of any non-negative 32-bit int, which has at most ten. The digits are
  // written by hand because the function has to run during constant evaluation.
  char digits[12] = {};
  int length = 0;
  // Takes the digits from the lowest up, so 12 is stored as '2', '1'. The test length == 0 lets
  // the loop run once for the number 0 and produce one digit; without it, a member numbered 0
  // would match the bare prefix.
  for (int n = param.number; length == 0 || n > 0; n /= 10) {
    digits[length++] = static_cast<char>('0' + n % 10);
  }
  // Comparing the lengths first turns away leading zeros and cut-off numbers. "check07" leaves two
  // characters against the one digit of 7, and "check1" leaves one against the two digits of 12.
  // It also keeps the loop below inside name.
  if (name.size() != static_cast<size_t>(length)) return false;
  for (int k = 0; k < length; ++k) {
    // The digits are stored backwards and so are read from their end. For check12, name[0] is '1'
    // and meets digits[1], then name[1] is '2' and meets digits[0].
    if (name[static_cast<size_t>(k)] != digits[length - 1 - k]) return false;
  }
  return true;
}

// Called only when a lookup fails during constant evaluation: the call is what makes it fail
// to compile, so it is declared and never defined.
void ParameterNameNotInCatalogue();

}  // namespace catalogue_detail

// Number of parameters of `command` (0 outside 0-99).
constexpr int ParamCount(int command) {
  // Keeps both reads below inside first, which has elements 0 to 100. The result 0 makes a loop
  // over the parameters of an unknown command end at once, which is how FindParamIndex comes to
  // return -1 for such a command.
  if (command < 0 || command >= kCatalogueCommands) return 0;
  const auto& first = catalogue_detail::kParamTable.first;
  // The end of a command's parameters is the start of the next command's, so for layer this is 49
  // - 10 = 39. For command 99 the closing element set by BuildParamTable supplies the end.
  return first[static_cast<size_t>(command) + 1] - first[static_cast<size_t>(command)];
}

// Parameter `index` of `command`; index is below ParamCount(command).
constexpr const CatalogueParam& CatalogueParamOf(int command, int index) {
  // Adds the index to the command's offset without checking either. An index that is too large
  // does not necessarily fail: CatalogueParamOf(0, 10) would return entry 10, which is path of
  // command 1. The reference points into kParamTable and so stays valid for the whole run.
  const auto& table = catalogue_detail::kParamTable;
  return table.params[static_cast<size_t>(table.first[static_cast<size_t>(command)] + index)];
}

// Index of the parameter of `command` called `name`, or -1.
constexpr int FindParamIndex(int command, std::string_view name) {
  // Compares in index order and stops at the first match. In sound, "file" does not match path or
  // on and is found at index 2. The function can also be called at run time with a name that is
  // not known in advance, and such a caller has to handle the -1.
  for (int i = 0; i < ParamCount(command); ++i) {
    if (catalogue_detail::NameIs(CatalogueParamOf(command, i), name)) return i;
  }
  return -1;
}

// Index of the parameter of `command` called `name`, at compile time; an unknown name does not
// compile.
consteval int ParamIndex(int command, std::string_view name) {
  // As a consteval function this is worked out by the compiler at each call, so a handler ends up
  // with a plain constant: ParamIndex(Cmd::kTextTableCount, "out") is 2. If a parameter is put in
  // front of another in the list, the handlers' constants move with it at the next build, whereas
  // an index written as a number would not.
  const int index = FindParamIndex(command, name);
  // Constant evaluation may not call a function that is not constexpr, so the compiler stops here,
  // and the function's name tells the reader of the error what went wrong. For a known name the
  // branch is not taken, and the call does not get in the way.
  if (index < 0) catalogue_detail::ParameterNameNotInCatalogue();
  return index;
}

// No command has two parameters of one name, so a name finds one index.
constexpr bool CatalogueParamNamesAreUnique() {
  // Writes out the full name of each parameter and looks it up again. The search returns the first
  // match, so a second parameter with the same name gets the index of the earlier one, and the
  // comparison with i fails. The work grows with the square of a command's parameter count, which
  // matters most for the 100 parameters of error_check.
  for (int c = 0; c < kCatalogueCommands; ++c) {
    for (int i = 0; i < ParamCount(c); ++i) {
      const CatalogueParam& p = CatalogueParamOf(c, i);
      // Must hold the longest name with the digits of its number. During constant evaluation, a
      // write past the end is an error that stops the build.
      char name[64] = {};
      size_t length = 0;
      // Copies the name without its terminating zero, so that the digits of a run's number can
      // follow directly. The lookup gets the length along with the pointer and needs no
      // terminator.
      for (const char* at = p.name; *at != 0; ++at) name[length++] = *at;
      if (p.number >= 0) {
        char digits[12] = {};
        int count = 0;
        // Builds the digits as NameIs does, lowest first, with one digit for 0. The loop after it
        // takes them from the end, so 98 is collected as '8', '9' and appended as "98".
        for (int n = p.number; count == 0 || n > 0; n /= 10) {
          digits[count++] = static_cast<char>('0' + n % 10);
        }
        while (count > 0) name[length++] = digits[--count];
      }
      // In var_info, size3 is at index 7. If a single parameter named "size3" were added further
      // down, its lookup would return 7 in place of its own index, and the result would be false.
      // This also covers a clash between a run member and a single name, which comparing the name
      // fields alone would miss.
      if (FindParamIndex(c, std::string_view(name, length)) != i) return false;
    }
  }
  return true;
}

}  // namespace talven
