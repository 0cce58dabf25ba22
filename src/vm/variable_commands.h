// The commands of the variable store that work on variables directly:
//   20 declare decimal, 36 declare integer, 75 declare text  (shape from an element reference)
//   39 assignment (nine operators)     84 text and array operations     85 variable information
// InstallVariableCommands(m) puts them into the machine's handler table.
//
// Needs of vm/machine.h (owned by another helper), for the command table of kxc.kbn: the first
// parameter of 20, 36 and 75 should be of kind 2 (raw) so that binding does not read a variable
// that is about to be created; these handlers evaluate it themselves in reference mode. Command
// 39 does not bind: it reads its two argument records directly (the hot path of every script).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace talven {

class Machine;

void InstallVariableCommands(Machine& m);

int DeclareDecimalCommand(Machine& m, void* /*state*/);  // 20
int DeclareIntegerCommand(Machine& m, void* /*state*/);  // 36
int DeclareTextCommand(Machine& m, void* /*state*/);     // 75
int AssignCommand(Machine& m, void* /*state*/);          // 39
int TextArrayCommand(Machine& m, void* /*state*/);       // 84
int VariableInfoCommand(Machine& m, void* /*state*/);    // 85

// Shift-JIS text helpers of command 84 (exposed for tests).
size_t SjisCharCount(std::string_view text);
// Byte offset of character `chars` (clamped to the end).
size_t SjisByteOffset(std::string_view text, size_t chars);
std::string SjisToFullWidth(std::string_view text);                  // text_op's to_wide
std::string SjisToHalfWidth(std::string_view text);                  // text_op's to_narrow
std::string SjisUpper(std::string_view text, bool double_byte_too);  // upper, upper_all
std::string SjisLower(std::string_view text, bool double_byte_too);  // lower, lower_all

// Messages of the array operations (message box without caption; the command returns -1).
extern const char kMsgResizeNotOneDimensional[];
extern const char kMsgInsertNotOneDimensional[];
extern const char kMsgDeleteNotOneDimensional[];
extern const char kMsgBadArraySize[];
extern const char kMsgBadInsertPosition[];
extern const char kMsgBadDeletePosition[];

}  // namespace talven
