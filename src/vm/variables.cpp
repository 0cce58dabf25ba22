// The variable store. See variables.h.
#include "vm/variables.h"

#include <algorithm>
#include <cmath>

#include "vm/expression.h"

namespace talven {
namespace {

// Keeps script variables in a table indexed by number, with one typed vector per variable. Reset
// sizes the table, and Create gives a variable its type, shape and first values, either directly
// or through CreateVariable from a decoded definition. Reads and writes split at
// kFirstUserVariable: system numbers ask their registered source first and fall back on the stored
// element, while user numbers go straight to it. Elements out of range are ignored by writes and
// read as zero, empty or null. Integer-returning methods give 0 unless an error was reported.
// ReadText shares one scratch string between calls, so its result should be used or copied before
// the next read.
constexpr int kErrVariableNumber = 900070;

// Swapping with an empty vector gives the memory back, which clear() would not do.
template <typename T>
void Release(std::vector<T>& v) {
  std::vector<T>().swap(v);
}

}  // namespace

// Decodes one record in its stored order: header, one 32-bit size per dimension, then an initial
// value whose form depends on the type byte. `out` is written only on success, so a caller's
// definition survives a damaged record.
bool ReadVariableDefinition(ByteReader& reader, VariableDefinition* out) {
  VariableDefinition d;
  d.scope = reader.U8();
  d.script = reader.U16();
  d.number = reader.U16();
  const uint8_t type = reader.U8();
  d.dimension_count = reader.U8();
  if (!reader.ok()) return false;
  for (int j = 0; j < d.dimension_count; ++j) {
    const int32_t size = reader.I32();
    // Sizes beyond the maximum are still read, but not stored, so the array is never overrun. Such
    // a record is rejected further down.
    if (j < kMaxDimensions) d.sizes[j] = size;
  }
  switch (type) {
    case 1:
      d.initial_integer = reader.I64();
      break;
    case 2:
      d.initial_decimal = reader.F64();
      break;
    case 3: {
      d.initial_text_length = reader.U16();
      const auto code = reader.Take(d.initial_text_length);
      // Only the address is kept, so the memory behind the reader must stay alive until
      // CreateVariable has evaluated this code. The bytes are an expression, not the finished
      // text.
      d.initial_text_code = code.data();
      break;
    }
    default:
      return false;
  }
  if (!reader.ok() || d.dimension_count > kMaxDimensions) return false;
  // The switch has let through only 1, 2 and 3, so the cast relies on VarType numbering integer,
  // decimal and text in that way.
  d.type = static_cast<VarType>(type);
  *out = d;
  return true;
}

// Names only the exceptions; other numbers count as integers. ReadType falls back on this for
// system variables that have not been created, so that their source is asked through the getter of
// the right type.
VarType DefaultSystemVariableType(int number) {
  switch (number) {
    case 10:
    case 51:
    case 55:
    case 59:
      return VarType::kDecimal;
    case 12:
    case 14:
    case 52:
    case 56:
    case 60:
    case 81:
    case 82:
    case 83:
    case 84:
    case 85:
    case 100:
    case 101:
    case 103:
    case 105:
    case 106:
    case 107:
    case 108:
    case 109:
      return VarType::kText;
    default:
      return VarType::kInteger;
  }
}

// Meaningful for system numbers only; the store methods call it after checking that the number is
// below kFirstUserVariable.
bool IsWritableSystemVariable(int number) {
  switch (number) {
    case 15:
    case 95:
    case 96:
    case 97:
    case 98:
    case 100:
    case 101:
    case 106:
    case 109:
    case 110:
      return true;
    default:
      return number >= 122 && number <= 392;
  }
}

void VariableStore::Reset(int last_number) {
  // Pointers obtained from Get before this are invalid afterwards. The registered system sources
  // are not touched.
  variables_.clear();
  ++generation_;
  // One more than the last number, so that last_number itself is a valid index. A negative
  // argument still leaves slot 0.
  variables_.resize(static_cast<size_t>(std::max(last_number, 0)) + 1);
}

VarType VariableStore::ReadType(int number) const {
  const Variable* v = Get(number);
  // The type given at creation has priority over the built-in default.
  if (v != nullptr && v->type != VarType::kNone) return v->type;
  if (number >= 0 && number < kFirstUserVariable) return DefaultSystemVariableType(number);
  return VarType::kNone;
}

// All checks come before the first change, so a failed call leaves the old variable intact.
// `sizes` must not point into the same variable, because its size array is zeroed before the new
// sizes are copied.
int VariableStore::Create(int number, VarType type, int dimension_count, const int32_t* sizes,
                          int64_t fill_integer, double fill_decimal, std::string_view fill_text) {
  Variable* v = Get(number);
  if (v == nullptr) return reporter_.ReportLocated(kErrVariableNumber, true);
  if (dimension_count < 0 || dimension_count > kMaxDimensions) {
    return reporter_.ReportLocated(kErrTooManyElements, true, {ReportArg::Int(kMaxElements)});
  }
  // Element count: sizes below 1 give no elements; the product stops growing past the limit.
  int64_t count = 1;
  // Looking for empty dimensions first means that a zero behind a huge size is reported as zero
  // elements, and that negative sizes never enter the product.
  bool empty = false;
  for (int j = 0; j < dimension_count; ++j) {
    if (sizes[j] <= 0) empty = true;
  }
  // Without dimensions the count stays 1, so a scalar is a variable with one element. Sizes 3 and
  // 4 give 12. The limit is tested before each multiplication, which keeps the product from
  // growing through further dimensions.
  for (int j = 0; j < dimension_count && !empty && count <= kMaxElements; ++j) count *= sizes[j];
  if (empty) return reporter_.ReportLocated(kErrZeroElements, true);
  if (count > kMaxElements) {
    return reporter_.ReportLocated(kErrTooManyElements, true, {ReportArg::Int(kMaxElements)});
  }
  if (type == VarType::kText && fill_text.size() > kMaxTextElementBytes) {
    return reporter_.ReportLocated(kErrInternalBuffer, true, {ReportArg::Text("text variable")});
  }
  v->type = type;
  v->dimension_count = static_cast<int8_t>(dimension_count);
  std::fill(std::begin(v->sizes), std::end(v->sizes), 0);
  for (int j = 0; j < dimension_count; ++j) v->sizes[j] = sizes[j];
  v->element_count = count;
  // All three vectors are emptied, since the variable may have had another type before.
  Release(v->integers);
  Release(v->decimals);
  Release(v->texts);
  v->texts_pending = false;
  const size_t n = static_cast<size_t>(count);
  switch (type) {
    case VarType::kInteger:
      v->integers.assign(n, fill_integer);
      break;
    case VarType::kDecimal:
      v->decimals.assign(n, fill_decimal);
      break;
    case VarType::kText:
      // Large system arrays whose elements start empty get them on first write (start-up would
      // otherwise build 65 536 empty texts for each).
      if (number < kFirstUserVariable && fill_text.empty() && n > kLazySystemTextElements) {
        // Pending is reserved for system variables: StoreText indexes user texts without
        // materializing them and would reach into an empty vector otherwise.
        v->texts_pending = true;
      } else {
        v->texts.assign(n, std::string(fill_text));
      }
      break;
    case VarType::kNone:
      break;
  }
  return 0;
}

int VariableStore::CreateVariable(int number, const VariableDefinition& d) {
  std::string_view text;
  bool is_text = false;
  if (d.type == VarType::kText && evaluator_ != nullptr && d.initial_text_code != nullptr) {
    text = evaluator_->EvaluateTextView(d.initial_text_code, d.initial_text_length, 3, &is_text);
    // An initial expression that does not yield a text counts as an empty one, as does a missing
    // evaluator or missing code.
    if (!is_text) text = {};
  }
  const int dims = d.dimension_count;
  if (dims > kMaxDimensions) {
    return reporter_.ReportLocated(kErrTooManyElements, true, {ReportArg::Int(kMaxElements)});
  }
  std::string copy(text);  // the evaluator's slot may be reused by the creation
  return Create(number, d.type, dims, d.sizes, d.initial_integer, d.initial_decimal, copy);
}

// ---- writes ------------------------------------------------------------------------------

int VariableStore::StoreNumber(int number, int64_t element, int64_t value) {
  if (number >= 0 && number < kFirstUserVariable) return StoreSystemNumber(number, element, value);
  Variable* v = Get(number);
  // Writing to an unknown variable or outside its elements is silently ignored, whereas a value of
  // the wrong kind is reported.
  if (v == nullptr || !v->Contains(element)) return 0;
  switch (v->type) {
    case VarType::kInteger:
      v->integers[static_cast<size_t>(element)] = value;
      return 0;
    case VarType::kDecimal:
      // Integers beyond 2^53 may be rounded here, because a double cannot hold all of them
      // exactly.
      v->decimals[static_cast<size_t>(element)] = static_cast<double>(value);
      return 0;
    default:
      return reporter_.ReportLocated(kErrWrongVariableType, true);
  }
}

int VariableStore::StoreDecimal(int number, int64_t element, double value) {
  if (number >= 0 && number < kFirstUserVariable) {
    if (ReadType(number) == VarType::kDecimal) {
      return IsWritableSystemVariable(number)
                 ? 0
                 : reporter_.ReportLocated(kErrReadOnlySystemVariable, true);
    }
    // The fraction is dropped before the integer path takes over: 2.9 becomes 2 and -2.9 becomes
    // -2. The write permission is checked there.
    return StoreSystemNumber(number, element, TruncateTowardZero(value));
  }
  Variable* v = Get(number);
  if (v == nullptr || !v->Contains(element)) return 0;
  switch (v->type) {
    case VarType::kInteger:
      v->integers[static_cast<size_t>(element)] = TruncateTowardZero(value);
      return 0;
    case VarType::kDecimal:
      v->decimals[static_cast<size_t>(element)] = value;
      return 0;
    default:
      return reporter_.ReportLocated(kErrWrongVariableType, true);
  }
}

int VariableStore::StoreText(int number, int64_t element, std::string_view text) {
  if (number >= 0 && number < kFirstUserVariable) return StoreSystemText(number, element, text);
  Variable* v = Get(number);
  if (v == nullptr || !v->Contains(element)) return 0;
  if (v->type != VarType::kText) return reporter_.ReportLocated(kErrWrongVariableType, true);
  // Too long a text is an error and leaves the element as it was; StoreSystemText shortens it
  // instead.
  if (text.size() > kMaxTextElementBytes) {
    return reporter_.ReportLocated(kErrInternalBuffer, true, {ReportArg::Text("text variable")});
  }
  v->texts[static_cast<size_t>(element)].assign(text.data(), text.size());
  return 0;
}

int VariableStore::StoreSystemNumber(int number, int64_t element, int64_t value) {
  if (!IsWritableSystemVariable(number)) {
    return reporter_.ReportLocated(kErrReadOnlySystemVariable, true);
  }
  SystemVariableSource* source = system_sources_[number];
  // A source that accepts the value ends the write, and the stored element is not updated. If it
  // declines, the value goes into the element, provided the variable is an integer.
  if (source != nullptr && source->SetInteger(number, element, value)) return 0;
  Variable* v = Get(number);
  if (v == nullptr || !v->Contains(element)) return 0;
  if (v->type == VarType::kInteger) v->integers[static_cast<size_t>(element)] = value;
  return 0;
}

int VariableStore::StoreSystemText(int number, int64_t element, std::string_view text) {
  if (!IsWritableSystemVariable(number)) {
    return reporter_.ReportLocated(kErrReadOnlySystemVariable, true);
  }
  SystemVariableSource* source = system_sources_[number];
  if (source != nullptr && source->SetText(number, element, text)) return 0;
  Variable* v = Get(number);
  if (v == nullptr || !v->Contains(element) || v->type != VarType::kText) return 0;
  // A pending array has no strings yet, so they must be created before the element is indexed.
  v->MaterializeTexts();
  v->texts[static_cast<size_t>(element)].assign(text.substr(0, kMaxTextElementBytes));
  return 0;
}

// ---- reads -------------------------------------------------------------------------------

int64_t VariableStore::ReadInteger(int number, int64_t element) {
  if (number >= 0 && number < kFirstUserVariable) {
    SystemVariableSource* source = system_sources_[number];
    const VarType type = ReadType(number);
    // ReadInteger and ReadDecimal call each other for system variables, but only when the type
    // belongs to the other one, so the recursion stops after one step.
    if (type == VarType::kDecimal) return TruncateTowardZero(ReadDecimal(number, element));
    if (type != VarType::kInteger) return 0;
    int64_t value = 0;
    // A source that returns false has no value for this element, and the stored one is read below.
    if (source != nullptr && source->GetInteger(number, element, &value)) return value;
  }
  const Variable* v = Get(number);
  if (v == nullptr || !v->Contains(element)) return 0;
  switch (v->type) {
    case VarType::kInteger:
      return v->integers[static_cast<size_t>(element)];
    case VarType::kDecimal:
      return TruncateTowardZero(v->decimals[static_cast<size_t>(element)]);
    default:
      return 0;
  }
}

double VariableStore::ReadDecimal(int number, int64_t element) {
  if (number >= 0 && number < kFirstUserVariable) {
    SystemVariableSource* source = system_sources_[number];
    const VarType type = ReadType(number);
    // Goes through ReadInteger rather than the stored element so that an integer source is asked
    // as well.
    if (type == VarType::kInteger) return static_cast<double>(ReadInteger(number, element));
    if (type != VarType::kDecimal) return 0.0;
    double value = 0.0;
    if (source != nullptr && source->GetDecimal(number, element, &value)) return value;
  }
  const Variable* v = Get(number);
  if (v == nullptr || !v->Contains(element)) return 0.0;
  switch (v->type) {
    case VarType::kInteger:
      return static_cast<double>(v->integers[static_cast<size_t>(element)]);
    case VarType::kDecimal:
      return v->decimals[static_cast<size_t>(element)];
    default:
      return 0.0;
  }
}

const std::string* VariableStore::ReadText(int number, int64_t element) {
  Variable* v = Get(number);
  // A pending element is empty: it reads through the scratch text like a missing one.
  const bool has_element =
      v != nullptr && v->type == VarType::kText && v->Contains(element) && !v->texts_pending;
  if (number >= 0 && number < kFirstUserVariable) {
    // Null means that there is no text to read. A system text variable never returns it: a missing
    // element gives an empty text.
    if (ReadType(number) != VarType::kText) return nullptr;
    SystemVariableSource* source = system_sources_[number];
    std::string* target = has_element ? &v->texts[static_cast<size_t>(element)] : &scratch_text_;
    if (source != nullptr) {
      // Fetch into a scratch first so a source that has no value leaves the element alone.
      scratch_text_.clear();
      if (source->GetText(number, element, &scratch_text_)) {
        // The fetched value is also kept in the element, and the returned pointer then refers to
        // that element instead of the scratch text.
        if (target != &scratch_text_) target->assign(scratch_text_);
        return target;
      }
    }
    if (has_element) return target;
    // Cleared again because a source may have written something before returning false, and
    // because without a source the scratch still holds the text of an earlier read.
    scratch_text_.clear();
    return &scratch_text_;
  }
  return has_element ? &v->texts[static_cast<size_t>(element)] : nullptr;
}

// Resizes in place: elements up to the new size keep their values, and added ones are zero or
// empty. Callers must rule out variables with several dimensions, as only the first size is
// adjusted here; ArrayOperations does so before calling.
int VariableStore::ResizeOneDimensional(int number, int64_t new_size) {
  Variable* v = Get(number);
  if (v == nullptr) return 0;
  if (new_size > kMaxElements) {
    return reporter_.ReportLocated(kErrTooManyElements, true, {ReportArg::Int(kMaxElements)});
  }
  if (new_size < 1) return reporter_.ReportLocated(kErrZeroElements, true);
  const size_t n = static_cast<size_t>(new_size);
  // Pending texts must become real strings first, so that the vector agrees with the element count
  // before it is resized.
  v->MaterializeTexts();
  switch (v->type) {
    case VarType::kInteger:
      v->integers.resize(n, 0);
      break;
    case VarType::kDecimal:
      v->decimals.resize(n, 0.0);
      break;
    case VarType::kText:
      v->texts.resize(n);
      break;
    case VarType::kNone:
      return 0;
  }
  // A scalar becomes a one-dimensional array and keeps its value as element 0.
  if (v->dimension_count == 0) v->dimension_count = 1;
  v->sizes[0] = static_cast<int32_t>(new_size);
  v->element_count = new_size;
  return 0;
}

// Both ends are inclusive and are clamped to the system numbers, the range in which reads and
// writes consult this table. A later registration replaces an earlier one, and null removes it.
// Only the pointer is stored, so the source must live as long as it is registered.
void VariableStore::RegisterSystemSource(int first, int last, SystemVariableSource* source) {
  first = std::max(first, 0);
  last = std::min(last, kFirstUserVariable - 1);
  for (int n = first; n <= last; ++n) system_sources_[n] = source;
}

}  // namespace talven
