// Text and array operations (command 84) and the Shift-JIS conversions they use;
// InstallVariableCommands.
#include <algorithm>
#include <charconv>
#include <cstdio>

#include "base/sjis.h"
#include "vm/command_catalogue.h"
#include "vm/machine.h"
#include "vm/variable_commands.h"

namespace talven {

// Edits script texts as Shift-JIS bytes and reshapes one-dimensional arrays in place.
// TextArrayCommand binds its arguments, resolves a source and a destination variable, and then
// takes one of two paths: a conversion between text and number, which ends the command, or the
// text operations followed by ArrayOperations on the destination. Text work happens on a local
// copy that passes through the Sjis helpers and is stored once at the end. The helpers step by
// whole characters, because the second byte of a pair can look like an ASCII letter. A handler
// result of -1 means failure, and 0 covers success as well as cases with nothing to do.
const char kMsgResizeNotOneDimensional[] =
    "配列サイズを変更しようとしましたが、この変数は１次元配列ではありません。";
const char kMsgInsertNotOneDimensional[] =
    "配列挿入処理をしようとしましたが、この変数は１次元配列ではありません。";
const char kMsgDeleteNotOneDimensional[] =
    "配列削除処理をしようとしましたが、この変数は１次元配列ではありません。";
const char kMsgBadArraySize[] = "変更後の配列サイズが不正です。";
// Implementer's choice.
const char kMsgBadInsertPosition[] = "配列挿入位置が不正です。";
const char kMsgBadDeletePosition[] = "配列削除位置が不正です。";

namespace {

// A bad start and a bad length have separate codes, once for substring and once for remove, so the
// report shows which argument of which operation was out of range.
constexpr int kErrSubstringStart = 120010;
constexpr int kErrSubstringLength = 120020;
constexpr int kErrRemoveStart = 120110;
constexpr int kErrRemoveLength = 120120;

// Full-width forms (CP932) of ASCII 0x20-0x7E.
constexpr uint16_t kFullAscii[95] = {
    0x8140, 0x8149, 0x8168, 0x8194, 0x8190, 0x8193, 0x8195, 0x8166, 0x8169, 0x816A, 0x8196, 0x817B,
    0x8143, 0x817C, 0x8144, 0x815E, 0x824F, 0x8250, 0x8251, 0x8252, 0x8253, 0x8254, 0x8255, 0x8256,
    0x8257, 0x8258, 0x8146, 0x8147, 0x8183, 0x8181, 0x8184, 0x8148, 0x8197, 0x8260, 0x8261, 0x8262,
    0x8263, 0x8264, 0x8265, 0x8266, 0x8267, 0x8268, 0x8269, 0x826A, 0x826B, 0x826C, 0x826D, 0x826E,
    0x826F, 0x8270, 0x8271, 0x8272, 0x8273, 0x8274, 0x8275, 0x8276, 0x8277, 0x8278, 0x8279, 0x816D,
    0x818F, 0x816E, 0x814F, 0x8151, 0x814D, 0x8281, 0x8282, 0x8283, 0x8284, 0x8285, 0x8286, 0x8287,
    0x8288, 0x8289, 0x828A, 0x828B, 0x828C, 0x828D, 0x828E, 0x828F, 0x8290, 0x8291, 0x8292, 0x8293,
    0x8294, 0x8295, 0x8296, 0x8297, 0x8298, 0x8299, 0x829A, 0x816F, 0x8162, 0x8170, 0x8160};
// Full-width forms of the half-width katakana 0xA1-0xDF.
constexpr uint16_t kFullKana[63] = {
    0x8142, 0x8175, 0x8176, 0x8141, 0x8145, 0x8392, 0x8340, 0x8342, 0x8344, 0x8346, 0x8348,
    0x8383, 0x8385, 0x8387, 0x8362, 0x815B, 0x8341, 0x8343, 0x8345, 0x8347, 0x8349, 0x834A,
    0x834C, 0x834E, 0x8350, 0x8352, 0x8354, 0x8356, 0x8358, 0x835A, 0x835C, 0x835E, 0x8360,
    0x8363, 0x8365, 0x8367, 0x8369, 0x836A, 0x836B, 0x836C, 0x836D, 0x836E, 0x8371, 0x8374,
    0x8377, 0x837A, 0x837D, 0x837E, 0x8380, 0x8381, 0x8382, 0x8384, 0x8386, 0x8388, 0x8389,
    0x838A, 0x838B, 0x838C, 0x838D, 0x838F, 0x8393, 0x814A, 0x814B};

bool Voiceable(uint16_t full) {  // カ..ト (the unvoiced ones) and ウ
  // ウ counts as voiceable, but its voiced form 0x8394 does not follow it directly (0x8346 is エ).
  // Callers therefore have to handle that pair before they add 1 to the code.
  if (full == 0x8345) return true;
  if (full >= 0x834A && full <= 0x8362) return (full % 2) == 0;
  return full == 0x8363 || full == 0x8365 || full == 0x8367;
}
// These five bases are each followed by the voiced and then the semi-voiced form, for example ハ
// 0x836E, バ 0x836F, パ 0x8370. That is why callers add 1 for the mark 0xDE and 2 for 0xDF.
bool HaRow(uint16_t full) {
  return full == 0x836E || full == 0x8371 || full == 0x8374 || full == 0x8377 || full == 0x837A;
}

void Put(std::string& out, uint16_t code) {
  // The lead byte goes out first, whatever the byte order of the machine.
  out.push_back(static_cast<char>(code >> 8));
  out.push_back(static_cast<char>(code & 0xFF));
}

// Reverse lookup: the single-byte text of a double-byte code ("" when none).
std::string HalfOf(uint16_t code) {
  for (int k = 0; k < 95; ++k) {
    if (kFullAscii[k] == code) return std::string(1, static_cast<char>(0x20 + k));
  }
  for (int k = 0; k < 63; ++k) {
    if (kFullKana[k] == code) return std::string(1, static_cast<char>(0xA1 + k));
  }
  if (code == 0x8394) return "\xB3\xDE";  // ヴ
  // Derived forms come last because a base plus 1 may be a character of its own: ウ plus 1 is
  // 0x8346, which the table loop above has already returned as エ. For 0x834B the base is カ at k =
  // 21, which gives the bytes B6 DE; 0x8370 has the base ハ at k = 41 and gives CA DF.
  for (int k = 0; k < 63; ++k) {
    const uint16_t base = kFullKana[k];
    if ((Voiceable(base) || HaRow(base)) && base + 1 == code) {
      return std::string{static_cast<char>(0xA1 + k), '\xDE'};
    }
    if (HaRow(base) && base + 2 == code) return std::string{static_cast<char>(0xA1 + k), '\xDF'};
  }
  return {};
}

// Case pairs of double-byte letters: full-width Latin, Greek, Cyrillic. Returns the other case
// or 0.
uint16_t UpperOf(uint16_t c) {
  // The distance is 0x21 for Latin and 0x20 for Greek: 0x8281 becomes 0x8260, and 0x83BF becomes
  // 0x839F.
  if (c >= 0x8281 && c <= 0x829A) return static_cast<uint16_t>(c - 0x21);
  if (c >= 0x83BF && c <= 0x83D6) return static_cast<uint16_t>(c - 0x20);
  if (c >= 0x8470 && c <= 0x847E) return static_cast<uint16_t>(0x8440 + (c - 0x8470));
  // The small Cyrillic letters skip 0x847F, which is no valid second byte, while the capitals run
  // on without a gap. The first 15 letters end at 0x847E, so 0x8480 is letter 15 and maps to
  // 0x844F.
  if (c >= 0x8480 && c <= 0x8491) return static_cast<uint16_t>(0x8440 + 15 + (c - 0x8480));
  return 0;
}
uint16_t LowerOf(uint16_t c) {
  if (c >= 0x8260 && c <= 0x8279) return static_cast<uint16_t>(c + 0x21);
  if (c >= 0x839F && c <= 0x83B6) return static_cast<uint16_t>(c + 0x20);
  if (c >= 0x8440 && c <= 0x8460) {
    const int k = c - 0x8440;
    // Reopens the gap that UpperOf closes: k = 14 gives 0x847E and k = 15 gives 0x8480.
    return static_cast<uint16_t>(k < 15 ? 0x8470 + k : 0x8480 + (k - 15));
  }
  return 0;
}

std::string ChangeCase(std::string_view text, bool upper, bool double_byte_too) {
  std::string out;
  out.reserve(text.size());
  for (size_t k = 0; k < text.size();) {
    const uint8_t c = static_cast<uint8_t>(text[k]);
    // Pairs must be taken whole even when double-byte letters are to stay unchanged. The second
    // byte of 0x8361 is 'a', and raising it alone would turn ヂ into ア (0x8341). A lead byte at the
    // very end has no partner and is copied as a single byte.
    if (IsSjisLead(c) && k + 1 < text.size()) {
      uint16_t code = static_cast<uint16_t>((c << 8) | static_cast<uint8_t>(text[k + 1]));
      if (double_byte_too) {
        const uint16_t other = upper ? UpperOf(code) : LowerOf(code);
        if (other != 0) code = other;
      }
      Put(out, code);
      k += 2;
      continue;
    }
    char ch = static_cast<char>(c);
    if (upper && c >= 'a' && c <= 'z') ch = static_cast<char>(c - 32);
    if (!upper && c >= 'A' && c <= 'Z') ch = static_cast<char>(c + 32);
    out.push_back(ch);
    ++k;
  }
  return out;
}

}  // namespace

size_t SjisCharCount(std::string_view text) {
  size_t count = 0;
  for (size_t k = 0; k < text.size(); k += SjisCharLength(text, k)) ++count;
  return count;
}

size_t SjisByteOffset(std::string_view text, size_t chars) {
  size_t k = 0;
  while (chars > 0 && k < text.size()) {
    k += SjisCharLength(text, k);
    --chars;
  }
  // The minimum keeps the offset usable in substr should the last character's length reach beyond
  // the end of the text.
  return std::min(k, text.size());
}

std::string SjisToFullWidth(std::string_view text) {
  std::string out;
  for (size_t k = 0; k < text.size();) {
    const uint8_t c = static_cast<uint8_t>(text[k]);
    if (IsSjisLead(c) && k + 1 < text.size()) {
      out.append(text.substr(k, 2));
      k += 2;
    } else if (c >= 0x20 && c <= 0x7E) {
      Put(out, kFullAscii[c - 0x20]);
      ++k;
    } else if (c >= 0xA1 && c <= 0xDF) {
      uint16_t full = kFullKana[c - 0xA1];
      // Zero stands for "no following byte"; it matches neither sound mark, so the last kana is
      // converted alone.
      const uint8_t next = k + 1 < text.size() ? static_cast<uint8_t>(text[k + 1]) : 0;
      // This test has to precede the general one, since Voiceable also accepts ウ and adding 1
      // would produce エ. In each combining branch the extra increment consumes the mark: B6 DE
      // becomes the single character 0x834B. A mark that does not combine gets its own full-width
      // form on the next turn.
      if (next == 0xDE && full == 0x8345) {
        full = 0x8394;
        ++k;
      } else if (next == 0xDE && (Voiceable(full) || HaRow(full))) {
        full = static_cast<uint16_t>(full + 1);
        ++k;
      } else if (next == 0xDF && HaRow(full)) {
        full = static_cast<uint16_t>(full + 2);
        ++k;
      }
      Put(out, full);
      ++k;
    } else {
      out.push_back(static_cast<char>(c));
      ++k;
    }
  }
  return out;
}

std::string SjisToHalfWidth(std::string_view text) {
  std::string out;
  for (size_t k = 0; k < text.size();) {
    const uint8_t c = static_cast<uint8_t>(text[k]);
    if (IsSjisLead(c) && k + 1 < text.size()) {
      const uint16_t code = static_cast<uint16_t>((c << 8) | static_cast<uint8_t>(text[k + 1]));
      const std::string half = HalfOf(code);
      // Characters without a single-byte form, such as kanji, keep their two bytes.
      if (half.empty()) {
        out.append(text.substr(k, 2));
      } else {
        out += half;
      }
      k += 2;
    } else {
      out.push_back(static_cast<char>(c));
      ++k;
    }
  }
  return out;
}

std::string SjisUpper(std::string_view text, bool double_byte_too) {
  return ChangeCase(text, true, double_byte_too);
}
std::string SjisLower(std::string_view text, bool double_byte_too) {
  return ChangeCase(text, false, double_byte_too);
}

namespace {

// The parameters of `text_op`.
constexpr int kVar = ParamIndex(Cmd::kTextOp, "var");
// Optional: without it the source is also the destination, so texts are changed in place and array
// operations act on the source variable.
constexpr int kDest = ParamIndex(Cmd::kTextOp, "dest");
constexpr int kRemove = ParamIndex(Cmd::kTextOp, "remove");
constexpr int kSubstring = ParamIndex(Cmd::kTextOp, "substring");
constexpr int kStart = ParamIndex(Cmd::kTextOp, "start");
constexpr int kLength = ParamIndex(Cmd::kTextOp, "length");
constexpr int kConvert = ParamIndex(Cmd::kTextOp, "convert");
constexpr int kUpper = ParamIndex(Cmd::kTextOp, "upper");
constexpr int kUpperAll = ParamIndex(Cmd::kTextOp, "upper_all");
constexpr int kLower = ParamIndex(Cmd::kTextOp, "lower");
constexpr int kLowerAll = ParamIndex(Cmd::kTextOp, "lower_all");
constexpr int kToWide = ParamIndex(Cmd::kTextOp, "to_wide");
constexpr int kToNarrow = ParamIndex(Cmd::kTextOp, "to_narrow");
constexpr int kResize = ParamIndex(Cmd::kTextOp, "resize");
constexpr int kInsert = ParamIndex(Cmd::kTextOp, "insert");
constexpr int kDelete = ParamIndex(Cmd::kTextOp, "delete");

// The index is not checked, so k must lie inside the vector of the variable's type. For texts this
// also means that pending elements must have been materialized before.
void ClearElement(Variable& v, size_t k) {
  switch (v.type) {
    case VarType::kInteger:
      v.integers[k] = 0;
      break;
    case VarType::kDecimal:
      v.decimals[k] = 0.0;
      break;
    case VarType::kText:
      v.texts[k].clear();
      break;
    case VarType::kNone:
      break;
  }
}

// Moves element `from` to `to` (same variable).
void MoveElement(Variable& v, size_t to, size_t from) {
  switch (v.type) {
    case VarType::kInteger:
      v.integers[to] = v.integers[from];
      break;
    case VarType::kDecimal:
      v.decimals[to] = v.decimals[from];
      break;
    case VarType::kText:
      // Swapping avoids copying the text, but leaves the old text of `to` in `from`. The callers'
      // loops carry it along to the slot that they clear at the end.
      v.texts[to].swap(v.texts[from]);
      break;
    case VarType::kNone:
      break;
  }
}

int Box(Machine& m, const char* text) {
  m.variables.reporter().MessageBox("", text);
  return -1;
}

int ArrayOperations(Machine& m, int number) {
  const BoundArguments& b = m.bound;
  Variable* v = m.variables.Get(number);
  // Text elements may still be pending, with no strings behind them. They must exist before the
  // moves below index into the vector.
  if (v != nullptr) v->MaterializeTexts();
  if (v == nullptr) return 0;
  // Resize, insert and delete can be combined and run in this order, each working on the size left
  // by the one before. Earlier steps are not undone when a later one fails.
  if (b.Given(kResize)) {
    if (v->dimension_count != 1) return Box(m, kMsgResizeNotOneDimensional);
    const BoundArgument* a = b.Param(kResize);
    int64_t size = v->sizes[0];
    const int64_t value = a->value;
    // The operator is applied to the current size: with 10 elements, operator 2 and value 3 leave
    // 7. A division by zero keeps the size, and a plain value replaces it.
    switch (a->assign_op) {
      case 1:
        size += value;
        break;
      case 2:
        size -= value;
        break;
      case 3:
        size *= value;
        break;
      case 4:
        if (value != 0) size /= value;
        break;
      default:
        size = value;
        break;
    }
    // Sizes below 1 get the message box here; sizes above the limit are left to
    // ResizeOneDimensional, which reports them itself.
    if (size < 1) return Box(m, kMsgBadArraySize);
    if (m.variables.ResizeOneDimensional(number, size) != 0) return -1;
  }
  if (b.Given(kInsert)) {
    if (v->dimension_count != 1) return Box(m, kMsgInsertNotOneDimensional);
    const int64_t p = b.Value(kInsert);
    if (p < 0) return Box(m, kMsgBadInsertPosition);
    const int64_t size = v->element_count;
    // Inserting keeps the size, so the last element drops out. With 5 elements and p = 1, elements
    // 3, 2 and 1 move to 4, 3 and 2, and element 1 is cleared. The loop runs downwards so that no
    // element is overwritten before it has moved. A position at or past the last element only
    // clears the last one.
    if (p < size - 1) {
      for (int64_t k = size - 1; k > p; --k) {
        MoveElement(*v, static_cast<size_t>(k), static_cast<size_t>(k - 1));
      }
      ClearElement(*v, static_cast<size_t>(p));
    } else {
      ClearElement(*v, static_cast<size_t>(size - 1));
    }
  }
  if (b.Given(kDelete)) {
    if (v->dimension_count != 1) return Box(m, kMsgDeleteNotOneDimensional);
    const int64_t p = b.Value(kDelete);
    if (p < 0) return Box(m, kMsgBadDeletePosition);
    const int64_t size = v->element_count;
    // Deleting keeps the size too: with 5 elements and p = 1, elements 2, 3 and 4 move down by one
    // and element 4 is cleared. The loop runs upwards for the same reason as the insertion runs
    // downwards.
    for (int64_t k = p; k + 1 < size; ++k) {
      MoveElement(*v, static_cast<size_t>(k), static_cast<size_t>(k + 1));
    }
    ClearElement(*v, static_cast<size_t>(size - 1));
  }
  return 0;
}

}  // namespace

int TextArrayCommand(Machine& m, void* /*state*/) {
  if (m.BindArguments() != 0) return -1;
  const BoundArguments& b = m.bound;
  const BoundArgument* source = b.Param(kVar);
  if (source == nullptr) return 0;
  VariableStore& store = m.variables;
  const ExpressionMachine::LastVariable src = source->target;
  const ExpressionMachine::LastVariable dst = b.Given(kDest) ? b.Param(kDest)->target : src;
  if (src.number < 0) return 0;
  const VarType src_type = store.ReadType(src.number);
  const VarType dst_type = store.ReadType(dst.number);

  // Each path in this block returns, so text and array operations given together with a conversion
  // are not carried out.
  if (b.Given(kConvert)) {  // conversion between a text and a number variable
    // Exactly one side must be a text; two equal types or two number types are refused.
    if (src_type == dst_type || (src_type != VarType::kText && dst_type != VarType::kText)) {
      return m.reports.ReportLocated(kErrVariableTypesUnsuitable, true);
    }
    if (src_type == VarType::kText) {
      const std::string* text = store.ReadText(src.number, src.element);
      int64_t i = 0;
      double d = 0.0;
      // A text that does not convert leaves the destination untouched. The command fails only if
      // the run is quitting by then; otherwise the script goes on.
      if (!m.expressions.TextToNumber(text != nullptr ? *text : std::string(), true, &i, &d)) {
        return m.run.Quitting() ? -1 : 0;
      }
      const int r = dst_type == VarType::kDecimal ? store.StoreDecimal(dst.number, dst.element, d)
                                                  : store.StoreNumber(dst.number, dst.element, i);
      return r != 0 ? -1 : 0;
    }
    char buf[400];
    int len;
    if (src_type == VarType::kInteger) {
      len = static_cast<int>(
          std::to_chars(buf, buf + sizeof buf, store.ReadInteger(src.number, src.element)).ptr -
          buf);
    } else {
      len = std::snprintf(buf, sizeof buf, "%f", store.ReadDecimal(src.number, src.element));
      // The longest "%f" output of a double is about 317 characters, so the buffer is large
      // enough; the clamp covers a negative result from snprintf. Six decimals are written, so 1.5
      // becomes "1.500000".
      len = std::clamp(len, 0, static_cast<int>(sizeof buf) - 1);
    }
    return store.StoreText(dst.number, dst.element,
                           std::string_view(buf, static_cast<size_t>(len))) != 0
               ? -1
               : 0;
  }

  const bool text_ops = b.Given(kSubstring) || b.Given(kRemove) || b.Given(kToWide) ||
                        b.Given(kToNarrow) || b.Given(kUpper) || b.Given(kUpperAll) ||
                        b.Given(kLower) || b.Given(kLowerAll);
  if (text_ops) {
    if (src_type != VarType::kText || dst_type != VarType::kText) {
      return m.reports.ReportLocated(kErrNotTextVariable, true);
    }
    const std::string* text = store.ReadText(src.number, src.element);
    // A copy is needed because ReadText hands out a pointer to the store's own string, and source
    // and destination may be the same element.
    std::string work = text != nullptr ? *text : std::string();
    if (b.Given(kSubstring) || b.Given(kRemove)) {
      // Substring takes precedence when remove is given as well.
      const bool substring = b.Given(kSubstring);
      const int64_t skip = b.Value(kStart);
      const int64_t take = std::max<int64_t>(b.Value(kLength), 0);
      const int64_t chars = static_cast<int64_t>(SjisCharCount(work));
      // Start is the number of characters to skip, so it may equal the character count, but then
      // only a length of 0 passes the next test. Comparing the length with chars - skip instead of
      // adding the two avoids an overflow with huge lengths.
      if (skip < 0 || skip > chars) {
        return m.reports.ReportLocated(substring ? kErrSubstringStart : kErrRemoveStart, true);
      }
      if (take > chars - skip) {
        return m.reports.ReportLocated(substring ? kErrSubstringLength : kErrRemoveLength, true);
      }
      const size_t from = SjisByteOffset(work, static_cast<size_t>(skip));
      // The second offset is counted from `from`, not from the beginning. For "aあb" with start 1
      // and length 1, `from` is byte 1 and `to` is byte 3, as あ takes two bytes.
      const size_t to =
          from + SjisByteOffset(std::string_view(work).substr(from), static_cast<size_t>(take));
      work = substring ? work.substr(from, to - from) : work.substr(0, from) + work.substr(to);
    }
    // Each conversion works on the result of the previous one. After to_wide the letters are
    // double-byte, so plain upper and lower no longer change them, while upper_all and lower_all
    // do.
    if (b.Given(kToWide)) work = SjisToFullWidth(work);
    if (b.Given(kToNarrow)) work = SjisToHalfWidth(work);
    if (b.Given(kUpper)) work = SjisUpper(work, false);
    if (b.Given(kUpperAll)) work = SjisUpper(work, true);
    if (b.Given(kLower)) work = SjisLower(work, false);
    if (b.Given(kLowerAll)) work = SjisLower(work, true);
    if (store.StoreText(dst.number, dst.element, work) != 0) return -1;
  }
  // Reached without any text operation as well. Only the variable number is passed on, since array
  // operations concern the whole variable and not the referenced element.
  return ArrayOperations(m, dst.number);
}

void InstallVariableCommands(Machine& m) {
  m.SetHandler(Cmd::kDimDec, &DeclareDecimalCommand);
  m.SetHandler(Cmd::kDimInt, &DeclareIntegerCommand);
  m.SetHandler(Cmd::kDimText, &DeclareTextCommand);
  m.SetHandler(Cmd::kLet, &AssignCommand);
  m.SetHandler(Cmd::kTextOp, &TextArrayCommand);
  m.SetHandler(Cmd::kVarInfo, &VariableInfoCommand);
}

}  // namespace talven
