// What compiled scripts and image packs share between the compiler, the pack writer and the
// player: the script key, the scrambling of script sections and image-pack streams, the parameter
// kinds of the command table and the token codes of expression code. docs/formats.md draws the
// files these belong to.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace talven {

// The text whose CRC-32 gives the script key.
inline constexpr std::string_view kScriptKeySeed = "TALVEN";

// The 4-byte key of script sections: CRC-32 of `seed`, byte 0 the most significant byte.
std::array<uint8_t, 4> ScriptKeyFrom(std::string_view seed);
// The key of every compiled game: ScriptKeyFrom(kScriptKeySeed).
std::array<uint8_t, 4> ScriptKey();

// Byte j of a section is XORed with key[j mod 4]. The operation is its own inverse: the compiler
// scrambles with it and the player descrambles with it.
void DescrambleSection(uint8_t* data, size_t size, const std::array<uint8_t, 4>& key);

// The 16-byte pattern of image-pack streams: byte j of a stream is XORed with pattern[j mod 16].
inline constexpr std::string_view kImagePackPattern = "TALVEN-IMAGEPACK";
void ScrambleImageStream(std::span<uint8_t> stream);

// How binding hands a parameter to its command (the kind byte of the command table).
enum class ParamKind : uint8_t {
  kNumber = 0,  // evaluated to a number, checked against its range class
  kText = 1,    // evaluated to a text
  kRaw = 2,     // left unevaluated; the command reads the record itself
};
constexpr int kMaxRangeClass = 27;

// Token codes of expression code. A token is its code byte, a 16-bit little-endian operand
// length and the operand; the machine evaluates the tokens as a postfix program.
namespace ExprToken {
constexpr char kInt8 = 'B';      // operand: 1-byte signed constant
constexpr char kInt16 = 'W';     // 2-byte signed constant
constexpr char kInt32 = 'I';     // 4-byte signed constant
constexpr char kInt64 = 'L';     // 8-byte signed constant
constexpr char kDecimal = 'F';   // 8-byte IEEE double
constexpr char kText = 'M';      // quoted text literal
constexpr char kVariable = 'H';  // marker byte, 16-bit variable number: the value (element 0)
constexpr char kIndexed = 'V';   // marker, number: opens an indexed reference, closed by kClose
constexpr char kClose = ')';     // closes the innermost kIndexed
constexpr char kWhole = 'v';     // marker, number: the whole variable (&name)
constexpr char kNegate = 'R';
constexpr char kToText = 's';
constexpr char kToNumber = 'i';
constexpr char kAdd = '+';
constexpr char kSubtract = '-';
constexpr char kMultiply = '*';
constexpr char kDivide = '/';
constexpr char kRemainder = '%';
constexpr char kBitAnd = 'A';
constexpr char kBitOr = 'O';
constexpr char kBitXor = '^';
constexpr char kAnd = '&';
constexpr char kOr = '|';
constexpr char kEqual = '=';
constexpr char kNotEqual = '!';
constexpr char kGreater = '>';
constexpr char kLess = '<';
constexpr char kGreaterEqual = 'Z';
constexpr char kLessEqual = 'S';
constexpr char kSeparator = ',';  // separates the indexes of kIndexed
}  // namespace ExprToken

}  // namespace talven
