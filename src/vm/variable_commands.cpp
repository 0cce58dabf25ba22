// Declarations (20, 36, 75), assignment (39) and variable information (85) of the variable store.
#include "vm/variable_commands.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/byte_reader.h"
#include "base/sjis.h"
#include "vm/command_catalogue.h"
#include "vm/machine.h"

namespace talven {
namespace {

constexpr int kErrEmptyTextClass = 101450;

// Failed evaluation with a fatal report: the command stops.
bool Stopped(Machine& m) {
  return m.expressions.failed() && m.run.Quitting();
}

// `dim_int`, `dim_dec` and `dim_text`, which share their parameters.
int Declare(Machine& m, VarType type) {
  constexpr int kVar = ParamIndex(Cmd::kDimInt, "var");
  constexpr int kFill = ParamIndex(Cmd::kDimInt, "fill");
  static_assert(kVar == ParamIndex(Cmd::kDimDec, "var") &&
                kVar == ParamIndex(Cmd::kDimText, "var"));
  static_assert(kFill == ParamIndex(Cmd::kDimDec, "fill") &&
                kFill == ParamIndex(Cmd::kDimText, "fill"));
  if (m.BindArguments() != 0) return -1;
  const BoundArgument* target = m.bound.Param(kVar);
  if (target == nullptr || target->expression == nullptr) return 0;
  const BoundArgument* fill = m.bound.Param(kFill);
  ExpressionMachine& ex = m.expressions;
  const ExpressionMachine::LastVariable var =
      ex.EvaluateReference(target->expression, target->expression_size);
  if (Stopped(m)) return -1;
  if (var.number < 0) return 0;
  const ExpressionMachine::ReferenceIndexes indexes = ex.recorded_indexes();
  int32_t sizes[kMaxDimensions] = {};
  // Sizes are judged in 64 bits: one beyond 32 bits is too large, not its low half.
  for (int j = 0; j < indexes.count && j < kMaxDimensions; ++j) {
    sizes[j] = static_cast<int32_t>(std::clamp<int64_t>(indexes.values[j],
                                                        std::numeric_limits<int32_t>::min(),
                                                        std::numeric_limits<int32_t>::max()));
  }
  int64_t fill_integer = 0;
  double fill_decimal = 0.0;
  std::string fill_text;
  if (fill != nullptr && fill->expression != nullptr) {
    switch (type) {
      case VarType::kInteger:
        fill_integer = ex.EvaluateInteger(fill->expression, fill->expression_size, fill->eval_type);
        break;
      case VarType::kDecimal:
        fill_decimal = ex.EvaluateDecimal(fill->expression, fill->expression_size, fill->eval_type);
        break;
      case VarType::kText: {
        bool is_text = false;
        const std::string_view t =
            ex.EvaluateTextView(fill->expression, fill->expression_size, 3, &is_text);
        if (is_text) fill_text.assign(t);
        break;
      }
      case VarType::kNone:
        break;
    }
    if (Stopped(m)) return -1;
  }
  return m.variables.Create(var.number, type, indexes.count, sizes, fill_integer, fill_decimal,
                            fill_text) != 0
             ? -1
             : 0;
}

[[gnu::always_inline]] inline bool ApplyIntegerOperator(int op, int64_t* target, int64_t value) {
  const uint64_t a = static_cast<uint64_t>(*target);
  const uint64_t b = static_cast<uint64_t>(value);
  switch (op) {
    case 0:
      *target = value;
      return true;
    case 1:
      *target = static_cast<int64_t>(a + b);
      return true;
    case 2:
      *target = static_cast<int64_t>(a - b);
      return true;
    case 3:
      *target = static_cast<int64_t>(a * b);
      return true;
    case 4:
      if (value == 0) return false;
      *target = value == -1 ? static_cast<int64_t>(0 - a) : *target / value;
      return true;
    case 5:
      if (value == 0) return false;
      *target = value == -1 ? 0 : *target % value;
      return true;
    case 6:
      *target &= value;
      return true;
    case 7:
      *target |= value;
      return true;
    case 8:
      *target ^= value;
      return true;
    default:
      return false;
  }
}

void ApplyDecimalOperator(int op, double* target, double value) {
  switch (op) {
    case 0:
      *target = value;
      return;
    case 1:
      *target += value;
      return;
    case 2:
      *target -= value;
      return;
    case 3:
      *target *= value;
      return;
    case 4:
      if (value != 0.0) *target /= value;
      return;
    case 5:
    case 6:
    case 7:
    case 8: {
      int64_t a = TruncateTowardZero(*target);
      if (ApplyIntegerOperator(op, &a, TruncateTowardZero(value))) *target = static_cast<double>(a);
      return;
    }
    default:
      return;
  }
}

// The expression of an argument record of the current command; false when outside the section.
[[gnu::always_inline]] inline bool RecordExpression(const ProcessRecord* p, const uint8_t* record,
                                                    const uint8_t** code, uint32_t* length) {
  const uint32_t len = LoadU32(record + 4);
  const uint32_t offset = LoadU32(record + 8);
  if (offset > p->expression_size || len > p->expression_size - offset) return false;
  *code = p->expression_data + offset;
  *length = len;
  return true;
}

// The one-step form of the assignment: a plain integer user variable as the target (its slot
// resolved), the operator, and a value that is a constant or a decoded program. True when it
// ran; false when the general form must run (nothing has changed). The expression machine's
// state (entry 0, last variable) is left as it is: no command reads it without evaluating first.
[[gnu::always_inline]] inline bool AssignDecodedFrom(Machine& m, const DecodedExpression* td) {
  if (!td->assign_ready || td->generation != m.variables.generation() ||
      m.expressions.special_mode()) {
    return false;
  }
  Variable* v = td->ops[0].variable;
  if (v == nullptr || v->type != VarType::kInteger) return false;
  int64_t& element = v->integers[0];
  const DecodedExpression& vd = td[1];  // the value record follows the target record
  int64_t value;
  if (vd.state == DecodedExpression::State::kConstant) {
    value = vd.constant;
  } else if (vd.state == DecodedExpression::State::kProgram && vd.generation == td->generation) {
    if (vd.ops[0].variable == v && td->assign_op == 0) {
      // x = x + k, x = x - k
      const uint64_t k = static_cast<uint64_t>(vd.ops[1].imm);
      const uint64_t x = static_cast<uint64_t>(element);
      if (vd.shape == DecodedExpression::Shape::kVariablePlusImm) {
        element = static_cast<int64_t>(x + k);
        return true;
      }
      if (vd.shape == DecodedExpression::Shape::kVariableMinusImm) {
        element = static_cast<int64_t>(x - k);
        return true;
      }
    }
    if (!m.expressions.RunProgram(vd, &value)) return false;
  } else {
    return false;
  }
  if (td->assign_op == 0) {
    element = value;
  } else {
    ApplyIntegerOperator(td->assign_op, &element, value);
  }
  return true;
}

[[gnu::always_inline]] inline bool AssignDecoded(Machine& m, const ProcessRecord* p,
                                                 const uint8_t* target_record) {
  const DecodedExpression* td = p->script->Decoded(target_record);
  return td != nullptr && AssignDecodedFrom(m, td);
}

// An assignment command made ready for the one-step form: its entry in the script's dispatch
// array calls this with the target's decoded expression as the state (see AssignGeneral).
int AssignSpecialised(Machine& m, void* state) {
  if (AssignDecodedFrom(m, static_cast<const DecodedExpression*>(state))) return 0;
  return AssignCommand(m, nullptr);
}

// `x = constant` with a plain integer user variable as x: the dispatch entry of such a command
// calls this with the target's decoded expression as the state (the value's, a constant, is the
// next one). Anything unusual (a stale slot, a special evaluation mode, a variable that is no
// longer an integer) goes the general way.
int AssignConstant(Machine& m, void* state) {
  const DecodedExpression* td = static_cast<const DecodedExpression*>(state);
  Variable* v = td->ops[0].variable;
  if (td->generation != m.variables.generation() || m.expressions.special_mode() || v == nullptr ||
      v->type != VarType::kInteger) [[unlikely]] {
    return AssignCommand(m, nullptr);
  }
  v->integers[0] = td[1].constant;
  return 0;
}

int AssignGeneral(Machine& m, const ProcessRecord* p, int32_t c, const uint8_t* target_record);

}  // namespace

int DeclareDecimalCommand(Machine& m, void* /*state*/) {
  return Declare(m, VarType::kDecimal);
}
int DeclareIntegerCommand(Machine& m, void* /*state*/) {
  return Declare(m, VarType::kInteger);
}
int DeclareTextCommand(Machine& m, void* /*state*/) {
  return Declare(m, VarType::kText);
}

int AssignCommand(Machine& m, void* /*state*/) {
  const ProcessRecord* p = m.current_process();
  const int32_t c = m.current_command();
  if (p == nullptr || static_cast<uint32_t>(c) >= static_cast<uint32_t>(p->command_count) ||
      p->argument_counts[c] < 2) {
    return 0;
  }
  const uint8_t* target_record = p->argument_pointers[c];
  if (p->script != nullptr && AssignDecoded(m, p, target_record)) return 0;
  return AssignGeneral(m, p, c, target_record);
}

namespace {

[[gnu::noinline]] int AssignGeneral(Machine& m, const ProcessRecord* p, int32_t c,
                                    const uint8_t* target_record) {
  const uint8_t* value_record = target_record + 12;
  const uint8_t *target_code, *value_code;
  uint32_t target_length, value_length;
  if (!RecordExpression(p, target_record, &target_code, &target_length) ||
      !RecordExpression(p, value_record, &value_code, &value_length)) {
    return m.reports.ReportLocated(kErrInternalBuffer, true, {ReportArg::Text("expression code")});
  }
  const int op = target_record[3];
  const int value_type = value_record[2];
  ExpressionMachine& ex = m.expressions;
  // First run (or a case the one-step form does not cover): decode both records; a plain integer
  // user variable with a value in integer arithmetic is made ready for the one-step form.
  if (DecodedExpression* td = p->script != nullptr ? p->script->Decoded(target_record) : nullptr;
      td != nullptr && value_type != 2 && value_type != 4 && !ex.special_mode()) {
    DecodedScript& ds = p->script->decoded;
    ex.PrepareDecoded(ds, *td, target_code, target_length);
    DecodedExpression* vd = p->script->Decoded(value_record);
    if (td->shape == DecodedExpression::Shape::kVariable && vd != nullptr && op <= 8) {
      td->assign_ready = true;
      td->assign_op = static_cast<uint8_t>(op);
      Variable* v = td->ops[0].variable;
      bool done = false;
      if (v != nullptr && v->type == VarType::kInteger) {
        int64_t value;
        if (ex.TryDecoded(ds, *vd, value_code, value_length, &value)) {
          ApplyIntegerOperator(op, &v->integers[0], value);
          done = true;
        }
      }
      // The command's dispatch entry goes straight to the one-step form from now on (while the
      // slot still holds this handler; installing another handler for 39 replaces it); a
      // constant assigned with operator 0 gets the shortest form.
      auto& handlers = const_cast<ScriptRecord*>(p->script)->handlers;
      if (static_cast<size_t>(c) < handlers.size() && handlers[c].fn == &AssignCommand) {
        const bool constant = op == 0 && vd->state == DecodedExpression::State::kConstant;
        handlers[c] = HandlerSlot{constant ? &AssignConstant : &AssignSpecialised, td};
      }
      if (done) return 0;
    }
  }
  // A plain variable as the target (one `H` token, the common case) needs no evaluation.
  ExpressionMachine::LastVariable plain;
  const ExpressionMachine::LastVariable* target = &plain;
  if (target_length == 6 && target_code[0] == 'H' && LoadU16(target_code + 1) == 3 &&
      !ex.load_mode()) {
    plain.number = LoadU16(target_code + 4);
  } else {
    target = &ex.EvaluateTarget(target_code, target_length, target_record[2]);
    if (Stopped(m)) return -1;
  }
  // Copied: the value's evaluation overwrites the machine's last variable.
  const int number = target->number;
  const int64_t element_index = target->element;
  if (number < 0) return 0;
  VariableStore& store = m.variables;

  if (number < kFirstUserVariable) {
    if (store.ReadType(number) == VarType::kDecimal) return 0;  // decimal ones: nothing
    if (!IsWritableSystemVariable(number)) {
      return m.reports.ReportLocated(kErrReadOnlySystemVariable, true);
    }
    switch (store.ReadType(number)) {
      case VarType::kInteger: {
        const int64_t value = ex.EvaluateInteger(value_code, value_length, value_type);
        if (Stopped(m)) return -1;
        return store.StoreNumber(number, element_index, value) != 0 ? -1 : 0;
      }
      case VarType::kText: {
        bool is_text = false;
        const std::string_view text =
            ex.EvaluateTextView(value_code, value_length, value_type, &is_text);
        if (Stopped(m)) return -1;
        return store.StoreText(number, element_index, is_text ? text : std::string_view()) != 0 ? -1
                                                                                                : 0;
      }
      default:
        return 0;  // decimal system variables: nothing
    }
  }

  Variable* v = store.Get(number);
  if (v == nullptr || v->type == VarType::kNone) {
    return m.reports.ReportLocated(kErrWrongVariableType, true);
  }
  switch (v->type) {
    case VarType::kInteger: {
      const int64_t value = ex.EvaluateInteger(value_code, value_length, value_type);
      if (Stopped(m)) return -1;
      if (v->Contains(element_index)) {
        ApplyIntegerOperator(op, &v->integers[static_cast<size_t>(element_index)], value);
      }
      return 0;
    }
    case VarType::kDecimal: {
      const double value = ex.EvaluateDecimalAlways(value_code, value_length);
      if (Stopped(m)) return -1;
      if (v->Contains(element_index)) {
        ApplyDecimalOperator(op, &v->decimals[static_cast<size_t>(element_index)], value);
      }
      return 0;
    }
    case VarType::kText: {
      if (op != 0 && op != 1) return m.reports.ReportLocated(kErrWrongVariableType, true);
      bool is_text = false;
      const std::string_view text =
          ex.EvaluateTextView(value_code, value_length, value_type, &is_text);
      if (Stopped(m)) return -1;
      if (!v->Contains(element_index)) return 0;
      const std::string_view value = is_text ? text : std::string_view();
      std::string& element = v->texts[static_cast<size_t>(element_index)];
      if (op == 0) return store.StoreText(number, element_index, value) != 0 ? -1 : 0;
      // Append: built in the element itself (no 4096-byte limit); refused above the element
      // limit of 65 534 bytes with 900040.
      if (element.size() + value.size() > kMaxTextElementBytes) {
        return m.reports.ReportLocated(kErrInternalBuffer, true,
                                       {ReportArg::Text("text variable")});
      }
      element.append(value.data(), value.size());
      return 0;
    }
    default:
      return 0;
  }
}

}  // namespace

// ---- command 85 ----------------------------------------------------------------------------

int VariableInfoCommand(Machine& m, void* /*state*/) {
  constexpr int kVar = ParamIndex(Cmd::kVarInfo, "var");
  constexpr int kOut = ParamIndex(Cmd::kVarInfo, "out");
  constexpr int kType = ParamIndex(Cmd::kVarInfo, "type");
  constexpr int kCharClass = ParamIndex(Cmd::kVarInfo, "char_class");
  constexpr int kDims = ParamIndex(Cmd::kVarInfo, "dims");
  constexpr int kSize1 = ParamIndex(Cmd::kVarInfo, "size1");
  constexpr int kSize8 = ParamIndex(Cmd::kVarInfo, "size8");
  constexpr int kLength = ParamIndex(Cmd::kVarInfo, "length");
  constexpr int kFind = ParamIndex(Cmd::kVarInfo, "find");
  constexpr int kFindInt = ParamIndex(Cmd::kVarInfo, "find_int");
  constexpr int kFindDec = ParamIndex(Cmd::kVarInfo, "find_dec");
  constexpr int kFindText = ParamIndex(Cmd::kVarInfo, "find_text");
  constexpr int kFrom = ParamIndex(Cmd::kVarInfo, "from");
  if (m.BindArguments() != 0) return -1;
  const BoundArguments& b = m.bound;
  const BoundArgument* asked = b.Param(kVar);
  if (asked == nullptr || !b.Given(kOut)) return 0;
  VariableStore& store = m.variables;
  const int number = asked->target.number;
  const int64_t element = asked->target.element;
  const Variable* v = store.Get(number);
  const auto store_result = [&](int64_t value) { return m.StoreNumber(kOut, value); };
  if (b.Given(kType)) return store_result(static_cast<int64_t>(store.ReadType(number)));
  if (b.Given(kCharClass)) {
    const std::string* text = store.ReadText(number, element);
    if (text == nullptr || text->empty()) {
      const std::string name(m.commands.Name(Cmd::kVarInfo));
      const std::string param(m.commands.ParamName(Cmd::kVarInfo, kCharClass));
      return m.reports.ReportLocated(kErrEmptyTextClass, true,
                                     {ReportArg::Text(name), ReportArg::Text(param)});
    }
    return store_result(IsSjisLead(static_cast<uint8_t>((*text)[0])) ? 2 : 1);
  }
  if (b.Given(kDims)) return store_result(v != nullptr ? v->dimension_count : 0);
  for (int k = kSize1; k <= kSize8; ++k) {
    if (b.Given(k)) return store_result(v != nullptr ? v->sizes[k - kSize1] : 0);
  }
  if (b.Given(kLength)) {
    if (store.ReadType(number) != VarType::kText) {
      return m.reports.ReportLocated(kErrNotTextVariable, true);
    }
    const std::string* text = store.ReadText(number, element);
    return store_result(text != nullptr ? static_cast<int64_t>(SjisCharCount(*text)) : 0);
  }
  if (b.Given(kFind)) {
    int64_t found = -1;
    if (v != nullptr) {
      const int64_t end = std::min<int64_t>(v->sizes[0], v->element_count);
      int64_t k = std::max<int64_t>(b.Value(kFrom, 0), 0);
      if (v->type == VarType::kInteger) {
        const int64_t wanted = b.Value(kFindInt);
        for (; k < end && found < 0; ++k) {
          if (v->integers[static_cast<size_t>(k)] == wanted) found = k;
        }
      } else if (v->type == VarType::kDecimal) {
        const BoundArgument* a = b.Param(kFindDec);
        double wanted = 0.0;
        if (a != nullptr && a->expression != nullptr) {
          wanted = m.expressions.EvaluateDecimal(a->expression, a->expression_size, a->eval_type);
        }
        for (; k < end && found < 0; ++k) {
          if (v->decimals[static_cast<size_t>(k)] == wanted) found = k;
        }
      } else if (v->type == VarType::kText) {
        const std::string_view wanted = b.Text(kFindText);
        store.Get(number)->MaterializeTexts();
        for (; k < end && found < 0; ++k) {
          if (v->texts[static_cast<size_t>(k)] == wanted) found = k;
        }
      }
    }
    return store_result(found);
  }
  return 0;
}

}  // namespace talven
