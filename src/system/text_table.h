// Text tables: a comma-separated file split into the elements of a text array
// (text_table_read, slot 7) or counted (text_table_count, slot 8).
//
// The split is a byte scan with a few flags, not a CSV parser:
//   - "," outside quotes ends a field; blanks (space, tab) before a field's first other byte are
//     dropped; the quote marks themselves stay in the field;
//   - a line break (CR LF, CR or LF) ends the line, also inside quotes: a line with a comma
//     stores its pending field, and a line with any content stores a one-byte element holding a
//     carriage return after its fields; a line without a comma stores only that element;
//   - a double quote toggles a quoted stretch that ends at the line end; an apostrophe toggles
//     one that lasts over line ends; commas inside either do not split;
//   - a Shift-JIS lead byte takes its trail byte with it unseen (a trail byte 0x2C is no comma);
//   - at the end of the file nothing more is stored: the last line's pending field and its
//     carriage-return element need a final line break.
// A field is copied through a 4096-byte work buffer, so a longer field keeps its first 4095
// bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace talven {

class Machine;

inline constexpr size_t kTextTableFieldLimit = 4095;

// Splits `bytes`; each stored element is appended to `fields` when it is not null. Returns the
// number of elements stored.
int64_t SplitTextTable(std::span<const uint8_t> bytes, std::vector<std::string>* fields);

// The name rule of the text table commands: ASCII letters lowered (Shift-JIS aware), "/" turned
// into "\".
std::string TextTableFileName(std::string_view name);

int TextTableReadCommand(Machine& m, void* state);   // slot 7
int TextTableCountCommand(Machine& m, void* state);  // slot 8

}  // namespace talven
