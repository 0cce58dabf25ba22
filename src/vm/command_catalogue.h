// The command catalogue: every slot of the 100-entry command table with its number, its name in
// the script language and a one-line meaning. The player binds and installs handlers by these
// names; kxc builds its command table and the language reference from the same list.
//
// Unassigned slots keep the default handler (900050); "bind" slots only evaluate their
// arguments; "nop" slots do nothing.
#pragma once

#include <cstdint>

namespace talven {

// X(number, Enumerator, "script name", "meaning")
#define TALVEN_COMMAND_CATALOGUE(X)                                                              \
  X(0, kBind0, "bind", "binds its arguments, does nothing else")                                 \
  X(1, kLayer, "layer", "create a layer or group, load its image, set its properties")           \
  X(2, kLayerEffect, "layer_effect", "apply an image effect or transform to a layer")             \
  X(3, kLayerDelete, "layer_delete", "delete a layer or group")                                  \
  X(4, kLayerInfo, "layer_info", "read a layer's properties")                                    \
  X(5, kClipboardWrite, "clipboard_write", "write text to the clipboard")                        \
  X(6, kClipboardRead, "clipboard_read", "read text from the clipboard")                         \
  X(7, kTextTableRead, "text_table_read", "read a cell of a text table file")                    \
  X(8, kTextTableCount, "text_table_count", "count the rows and columns of a text table file")   \
  X(9, kNop9, "nop", "no operation")                                                             \
  X(10, kMessageBox, "message_box", "show a message box")                                        \
  X(11, kCondBranch, "cond_branch", "else branch of a condition block")                          \
  X(12, kQuit, "quit", "end the program")                                                        \
  X(13, kErrorCheck, "error_check", "error switches")                                            \
  X(14, kBind14, "bind14", "binds its arguments, does nothing else")                             \
  X(15, kFileOp, "file_op", "copy, move, delete or create files and folders")                    \
  X(16, kFileQuery, "file_query", "query files and folders")                                     \
  X(17, kFlashPlay, "flash_play", "play an embedded movie window")                               \
  X(18, kFlashStop, "flash_stop", "close the embedded movie window")                             \
  X(19, kFlashQuery, "flash_query", "query the embedded movie window")                           \
  X(20, kDimDec, "dim_dec", "declare decimal variables")                                         \
  X(21, kFont, "font", "set up a font slot")                                                     \
  X(22, kFontQuery, "font_query", "query fonts")                                                 \
  X(23, kFrameRate, "frame_rate", "set the frame rate and frame skipping")                       \
  X(24, kUnassigned24, "unassigned24", "unassigned")                                             \
  X(25, kUnassigned25, "unassigned25", "unassigned")                                             \
  X(26, kUnassigned26, "unassigned26", "unassigned")                                             \
  X(27, kUnassigned27, "unassigned27", "unassigned")                                             \
  X(28, kJump, "jump", "go to a label")                                                          \
  X(29, kSubcall, "subcall", "call a label as a subroutine")                                     \
  X(30, kCondBegin, "cond_begin", "begin a condition block")                                     \
  X(31, kCondExit, "cond_exit", "jump to the end of a condition block")                          \
  X(32, kCondLeave, "cond_leave", "leave condition blocks")                                      \
  X(33, kCondRestart, "cond_restart", "restart a condition block")                               \
  X(34, kCondEnd, "cond_end", "end of a condition block")                                        \
  X(35, kInputSwitch, "input_switch", "input switches")                                          \
  X(36, kDimInt, "dim_int", "declare integer variables")                                         \
  X(37, kNop37, "nop37", "no operation")                                                         \
  X(38, kLabelExists, "label_exists", "test whether a label exists")                             \
  X(39, kLet, "let", "assign a value to a variable")                                             \
  X(40, kLoad, "load", "load a save block")                                                      \
  X(41, kLoopBegin, "loop_begin", "begin a loop")                                                \
  X(42, kLoopBreak, "loop_break", "leave a loop")                                                \
  X(43, kLoopContinue, "loop_continue", "next iteration of a loop")                              \
  X(44, kLoopEnd, "loop_end", "end of a loop")                                                   \
  X(45, kUnassigned45, "unassigned45", "unassigned")                                             \
  X(46, kMath, "math", "mathematical functions")                                                 \
  X(47, kDepthPosition, "depth_position", "depth position calculation")                          \
  X(48, kMenuItem, "menu_item", "create or change a menu item")                                  \
  X(49, kMenuPopup, "menu_popup", "show a pop-up menu")                                          \
  X(50, kMenuDelete, "menu_delete", "delete a menu item")                                        \
  X(51, kMenuQuery, "menu_query", "query menu items")                                            \
  X(52, kBind52, "bind52", "binds its arguments, does nothing else")                             \
  X(53, kBind53, "bind53", "binds its arguments, does nothing else")                             \
  X(54, kBind54, "bind54", "binds its arguments, does nothing else")                             \
  X(55, kCursor, "cursor", "mouse cursor")                                                       \
  X(56, kMovie, "movie", "play a movie")                                                         \
  X(57, kMovieClose, "movie_close", "close the movie")                                           \
  X(58, kMovieQuery, "movie_query", "query the movie")                                           \
  X(59, kBind59, "bind59", "binds its arguments, does nothing else")                             \
  X(60, kNop60, "nop60", "no operation")                                                         \
  X(61, kRegistryRead, "registry_read", "read a registry value")                                 \
  X(62, kSubreturn, "subreturn", "return from a subroutine")                                     \
  X(63, kNop63, "nop63", "no operation")                                                         \
  X(64, kTextEnd, "text_end", "end of message text: wait until it is typed")                     \
  X(65, kNop65, "nop65", "no operation")                                                         \
  X(66, kNop66, "nop66", "no operation")                                                         \
  X(67, kNop67, "nop67", "no operation")                                                         \
  X(68, kUnassigned68, "unassigned68", "unassigned")                                             \
  X(69, kSave, "save", "write a save block")                                                     \
  X(70, kClearSaves, "clear_saves", "clear in-memory files and save hooks")                      \
  X(71, kBind71, "bind71", "binds its arguments, does nothing else")                             \
  X(72, kSound, "sound", "create, play and change a sound")                                      \
  X(73, kSoundDelete, "sound_delete", "delete a sound")                                          \
  X(74, kSoundQuery, "sound_query", "query a sound")                                             \
  X(75, kDimText, "dim_text", "declare text variables")                                          \
  X(76, kTimerSwitch, "timer_switch", "timer switches")                                          \
  X(77, kProcessStart, "process_start", "start a script process")                                \
  X(78, kProcessEnd, "process_end", "end a script process")                                      \
  X(79, kProcessQuery, "process_query", "query a script process")                                \
  X(80, kMessage, "message", "message window settings")                                          \
  X(81, kTextQuery, "text_query", "query the message engine")                                    \
  X(82, kTray, "tray", "tray icon")                                                              \
  X(83, kBind83, "bind83", "binds its arguments, does nothing else")                             \
  X(84, kTextOp, "text_op", "text and array operations")                                         \
  X(85, kVarInfo, "var_info", "variable information")                                            \
  X(86, kWait, "wait", "wait frames or milliseconds")                                            \
  X(87, kWindow, "window", "create or change a window")                                          \
  X(88, kWindowHide, "window_hide", "hide a window")                                             \
  X(89, kWindowQuery, "window_query", "query a window")                                          \
  X(90, kText, "text", "append message text")                                                    \
  X(91, kLayerFrame, "layer_frame", "attach an image-pack frame to a layer")                     \
  X(92, kLayerFrameRelease, "layer_frame_release", "release a layer's image-pack frames")        \
  X(93, kFileHeaderQuery, "file_header_query", "query a file's header")                          \
  X(94, kPrint, "print", "print a value into the message text")                                  \
  X(95, kUnassigned95, "unassigned95", "unassigned")                                             \
  X(96, kUnassigned96, "unassigned96", "unassigned")                                             \
  X(97, kUnassigned97, "unassigned97", "unassigned")                                             \
  X(98, kUnassigned98, "unassigned98", "unassigned")                                             \
  X(99, kUnassigned99, "unassigned99", "unassigned")

// Command numbers by name: Cmd::kLayer == 1.
namespace Cmd {
#define TALVEN_COMMAND_NUMBER(number, name, script_name, meaning) constexpr int name = number;
TALVEN_COMMAND_CATALOGUE(TALVEN_COMMAND_NUMBER)
#undef TALVEN_COMMAND_NUMBER
}  // namespace Cmd

struct CommandCatalogueEntry {
  int number;
  const char* script_name;
  const char* meaning;
};

inline constexpr CommandCatalogueEntry kCommandCatalogue[] = {
#define TALVEN_COMMAND_ENTRY(number, name, script_name, meaning) {number, script_name, meaning},
    TALVEN_COMMAND_CATALOGUE(TALVEN_COMMAND_ENTRY)
#undef TALVEN_COMMAND_ENTRY
};
static_assert(sizeof(kCommandCatalogue) / sizeof(kCommandCatalogue[0]) == 100);

}  // namespace talven
