// The variable store: one global table of typed variables, numbers 0..V.
//
// Numbers 0-999 are system variables: kxv.kbn declares their type and shape like any other, but
// their values come from SystemVariableSource hooks registered per number (see
// vm/system_variables.h for the built-in ones). Numbers from 1000 are the scripts' own variables.
//
// Storage: one vector per type, only the one of the variable's type is used. A text element is a
// std::string whose capacity grows and never shrinks ("the buffer grows to the needed size,
// never shrinks"); at most 65 535 bytes including the terminator (longer texts are cut to 65 534).
// Elements are addressed by a flat index, last dimension fastest.
//
// Errors are reported through talven::Reporter; functions return 0 on success and the Reporter's
// result (-1 for a fatal report) otherwise, so handlers can pass the value on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_reader.h"
#include "base/report.h"

namespace talven {

// Truncation toward zero as the x86 conversion does it: NaN and values outside int64 give
// INT64_MIN (never undefined behaviour).
inline int64_t TruncateTowardZero(double value) {
  if (!(value > -9223372036854775808.0 && value < 9223372036854775808.0)) return INT64_MIN;
  return static_cast<int64_t>(value);
}

class ExpressionMachine;

enum class VarType : uint8_t { kNone = 0, kInteger = 1, kDecimal = 2, kText = 3 };

constexpr int kMaxDimensions = 9;
constexpr int64_t kMaxElements = 4000000;
constexpr int kFirstUserVariable = 1000;
constexpr size_t kMaxTextElementBytes = 65534;    // plus the terminator: 65 535
constexpr size_t kLazySystemTextElements = 1024;  // larger system text arrays start pending

// Report codes of the variable store.
constexpr int kErrOutOfMemory = 100010;
constexpr int kErrTooManyElements = 101100;
constexpr int kErrZeroElements = 101110;
constexpr int kErrWrongVariableType = 101140;
constexpr int kErrReadOnlySystemVariable = 101150;
constexpr int kErrVariableTypesUnsuitable = 108200;
constexpr int kErrTextNotNumber = 108210;
constexpr int kErrNotTextVariable = 108220;

// One variable record (the record's field order; storage as vectors).
struct Variable {
  VarType type = VarType::kNone;
  int8_t dimension_count = 0;
  int32_t sizes[kMaxDimensions] = {};
  int64_t element_count = 0;
  std::vector<int64_t> integers;   // type integer
  std::vector<double> decimals;    // type decimal
  std::vector<std::string> texts;  // type text; capacity() plays the "text capacity" role
  // A large system text array (the dropped-file names, the one-character texts) is created
  // without its elements: every element is empty until something writes one. Code that indexes
  // `texts` of a variable that may be a system one calls MaterializeTexts() first.
  bool texts_pending = false;

  bool Contains(int64_t element) const { return element >= 0 && element < element_count; }
  void MaterializeTexts() {
    if (!texts_pending) return;
    texts.resize(static_cast<size_t>(element_count));
    texts_pending = false;
  }
};

// One definition of kxv.kbn, parsed. The text initial value is expression code whose
// text result is the initial text; it points into the kept kxv.kbn buffer (not owned).
struct VariableDefinition {
  uint8_t scope = 1;  // 1 global, 2 local to `script`
  uint16_t script = 0;
  uint16_t number = 0;
  VarType type = VarType::kNone;
  uint8_t dimension_count = 0;  // as in the file; more than 9 is refused by CreateVariable
  int32_t sizes[kMaxDimensions] = {};
  int64_t initial_integer = 0;
  double initial_decimal = 0.0;
  const uint8_t* initial_text_code = nullptr;
  uint16_t initial_text_length = 0;
};

// Reads one definition at the reader's position. Returns false when the record
// is truncated or malformed (type outside 1-3, more than 9 dimensions); the reader is then failed
// or positioned after the record.
bool ReadVariableDefinition(ByteReader& reader, VariableDefinition* out);

// The values the engine supplies for system variables. One object may serve many numbers; it is
// registered per number range. A getter returns false when it has no value (yet): the read then
// gives 0, 0.0 or an empty text. A setter returns true when it took the value; for a writable
// number without a setter the value is stored in the variable's own element and read back from
// there.
class SystemVariableSource {
 public:
  virtual ~SystemVariableSource() = default;
  virtual bool GetInteger(int number, int64_t element, int64_t* value) {
    (void)number, (void)element, (void)value;
    return false;
  }
  virtual bool GetDecimal(int number, int64_t element, double* value) {
    (void)number, (void)element, (void)value;
    return false;
  }
  virtual bool GetText(int number, int64_t element, std::string* value) {
    (void)number, (void)element, (void)value;
    return false;
  }
  virtual bool SetInteger(int number, int64_t element, int64_t value) {
    (void)number, (void)element, (void)value;
    return false;
  }
  virtual bool SetText(int number, int64_t element, std::string_view value) {
    (void)number, (void)element, (void)value;
    return false;
  }
  // False when `element` lies beyond the values the source has now (reading it reports 107010).
  virtual bool HasElement(int number, int64_t element) {
    (void)number, (void)element;
    return true;
  }
};

// The type a system variable has when kxv.kbn does not declare it.
VarType DefaultSystemVariableType(int number);
// Whether scripts may write system variable `number` (15, 95-98, 100, 101, 106, 109, 110,
// 122-392).
bool IsWritableSystemVariable(int number);

class VariableStore {
 public:
  explicit VariableStore(Reporter& reporter) : reporter_(reporter) {}
  VariableStore(const VariableStore&) = delete;
  VariableStore& operator=(const VariableStore&) = delete;

  // The table of numbers 0..last_number (V of kxt.kbn), all type none. Clears everything.
  void Reset(int last_number);
  int size() const { return static_cast<int>(variables_.size()); }
  // Changes whenever the table is reset (records move): holders of Variable pointers re-resolve.
  uint32_t generation() const { return generation_; }
  bool Exists(int number) const { return number >= 0 && number < size(); }
  Variable* Get(int number) { return Exists(number) ? &variables_[number] : nullptr; }
  const Variable* Get(int number) const { return Exists(number) ? &variables_[number] : nullptr; }
  // The type used for reads: the declared type, or for an undeclared system variable its default.
  VarType ReadType(int number) const;

  // The expression machine that evaluates text initial values (set by its constructor).
  void AttachEvaluator(ExpressionMachine* evaluator) { evaluator_ = evaluator; }

  // create variable: sets type and shape (dimension_count 0..9, sizes of the dimensions in use),
  // checks the element count (101100 with 4000000 / 101110, fatal), frees old storage and fills
  // every element with the fill value of the type. A number outside the table reports 900070.
  int Create(int number, VarType type, int dimension_count, const int32_t* sizes,
             int64_t fill_integer, double fill_decimal, std::string_view fill_text);
  // create variable from a kxv.kbn definition; the text initial value is evaluated (text, integer
  // arithmetic) with the attached expression machine.
  int CreateVariable(int number, const VariableDefinition& definition);
  int CreateVariable(const VariableDefinition& definition) {
    return CreateVariable(definition.number, definition);
  }

  // Output writes. Elements outside 0..count-1 are ignored. For system variables these
  // are the script writes: writable numbers go to the setter (or the element), others 101150.
  int StoreNumber(int number, int64_t element, int64_t value);
  int StoreDecimal(int number, int64_t element, double value);
  int StoreText(int number, int64_t element, std::string_view text);
  // The element's text, or nullptr (outside the range, not a text variable). A system text
  // variable's current value is fetched into the element first (when the element exists; else
  // into a scratch text that lives until the next call).
  const std::string* ReadText(int number, int64_t element);
  // Numeric reads (the expression machine's `H` and element reads use these too): an integer
  // variable's value, a decimal variable's value truncated toward zero / converted; 0 for none,
  // text, or an element outside the variable; system variables through their source.
  int64_t ReadInteger(int number, int64_t element);
  double ReadDecimal(int number, int64_t element);
  // resize one-dimensional: keeps min(old, new) elements, fills new ones with 0 / 0.0 / "".
  // The caller checks that the variable is one-dimensional and the size >= 1.
  int ResizeOneDimensional(int number, int64_t new_size);

  // System-variable hooks: `source` (not owned) answers numbers first..last (inclusive, < 1000).
  // A later registration replaces an earlier one for the numbers it covers; nullptr unregisters.
  void RegisterSystemSource(int first, int last, SystemVariableSource* source);
  SystemVariableSource* SystemSource(int number) const {
    return number >= 0 && number < kFirstUserVariable ? system_sources_[number] : nullptr;
  }

  Reporter& reporter() { return reporter_; }

 private:
  int StoreSystemNumber(int number, int64_t element, int64_t value);
  int StoreSystemText(int number, int64_t element, std::string_view text);

  Reporter& reporter_;
  ExpressionMachine* evaluator_ = nullptr;  // not owned
  std::vector<Variable> variables_;
  uint32_t generation_ = 1;
  SystemVariableSource* system_sources_[kFirstUserVariable] = {};  // not owned
  std::string scratch_text_;
};

}  // namespace talven
