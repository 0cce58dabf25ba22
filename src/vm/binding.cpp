// Argument binding, the range classes and the stores into output variables.
#include <cstring>

#include "vm/machine.h"

namespace talven {

namespace {

// An inclusive range and the report raised outside it. The code also selects the report's
// arguments: kErrRangeMinMax carries both bounds, the colour codes do not.
struct RangeRule {
  int32_t min;
  int32_t max;
  int code;
};

// Classes 3-24 (25 and 26 depend on the screen size). Min and max inclusive.
constexpr RangeRule kRangeRules[] = {
    {0, 0, 0},                              // 0 (unused)
    {0, 0, 0},                              // 1 (signed)
    {0, 0, 0},                              // 2 (signed)
    {0, 1, kErrRangeMinMax},                // 3
    {0, 2, kErrRangeMinMax},                // 4
    {0, 3, kErrRangeMinMax},                // 5
    {1, 3, kErrRangeMinMax},                // 6
    {0, 4, kErrRangeMinMax},                // 7
    {1, 8, kErrRangeMinMax},                // 8
    {0, 15, kErrRangeMinMax},               // 9
    {0, 18, kErrRangeMinMax},               // 10
    {0, 256, kErrRangeMinMax},              // 11
    {1, 256, kErrRangeMinMax},              // 12
    {0, 512, kErrRangeMinMax},              // 13
    {0, 1024, kErrRangeMinMax},             // 14
    {1, 1024, kErrRangeMinMax},             // 15
    {128, 1024, kErrRangeMinMax},           // 16
    {0, 2048, kErrRangeMinMax},             // 17
    {1, 2048, kErrRangeMinMax},             // 18
    {0, 8192, kErrRangeMinMax},             // 19
    {1, 8192, kErrRangeMinMax},             // 20
    {16, 8192, kErrRangeMinMax},            // 21
    {128, 8192, kErrRangeMinMax},           // 22
    {-1, 0xFFFFFF, kErrRangeColourOrNone},  // 23
    {0, 0xFFFFFF, kErrRangeColour},         // 24
};

}  // namespace

// Allocates a position's buffer on first use and keeps it for later commands, so an argument's
// text lasts only until a later binding writes the same position.
char* Machine::TextBuffer(int position) {
  auto& buffer = bound.text_buffers[static_cast<size_t>(position)];
  if (buffer == nullptr) buffer = std::make_unique<char[]>(BoundArguments::kTextSize);
  return buffer.get();
}

// Returns 0 when the value fits or the class has no rule, otherwise what the report returns.
// BindImpl stops the command on a non-zero result, so a report that returns 0 lets it run with the
// value unchanged.
int Machine::CheckRange(int n, int param, int cls, int64_t value) {
  if (cls <= 0 || cls > kMaxRangeClass) return 0;
  const std::string_view name = commands.Name(n);
  const std::string_view param_name = commands.ParamName(n, param);
  const ReportArg low = ReportArg::Low(value);
  const ReportArg high = ReportArg::High(value);
  switch (cls) {
    case 1:
    case 2: {
      const int64_t min = cls == 1 ? 0 : 1;
      if (value >= min) return 0;
      return reports.ReportLocated(
          kErrRangeMin, true,
          {ReportArg::Text(name), ReportArg::Text(param_name), low, high, ReportArg::Int(min)});
    }
    case 27:
      if (value < 0) {
        return reports.ReportLocated(
            kErrRangeNegative, true,
            {ReportArg::Text(name), ReportArg::Text(param_name), low, high});
      }
      if (value > 3) {
        return reports.ReportLocated(
            kErrRangeAboveThree, true,
            {ReportArg::Text(name), ReportArg::Text(param_name), low, high, ReportArg::Int(3)});
      }
      return 0;
    default:
      break;
  }
  RangeRule rule;
  // The screen classes are worked out on each call from the configuration: a width of 800 allows 0
  // to 799.
  if (cls == 25) {
    rule = {0, config.screen_width_px - 1, kErrRangeMinMax};
  } else if (cls == 26) {
    rule = {0, config.screen_height_px - 1, kErrRangeMinMax};
  } else {
    rule = kRangeRules[cls];
  }
  // The low 32 bits as the unsigned distance from the minimum.
  const uint32_t distance = static_cast<uint32_t>(value) - static_cast<uint32_t>(rule.min);
  // A value below the minimum wraps to a large distance, so one comparison tests both bounds. In
  // class 16 (128 to 1024) the span is 896: 100 gives 4294967268 and is reported, 1024 gives 896
  // and passes. In class 23 the minimum is -1, so -1 gives distance 0.
  const uint32_t span = static_cast<uint32_t>(rule.max) - static_cast<uint32_t>(rule.min);
  if (distance <= span) return 0;
  if (rule.code == kErrRangeMinMax) {
    return reports.ReportLocated(rule.code, true,
                                 {ReportArg::Text(name), ReportArg::Text(param_name), low, high,
                                  ReportArg::Int(rule.min), ReportArg::Int(rule.max)});
  }
  return reports.ReportLocated(rule.code, true,
                               {ReportArg::Text(name), ReportArg::Text(param_name), low, high});
}

// Uses the script's decoded form of the expression when there is one and TryDecoded accepts it,
// otherwise evaluates the bytes at code. Evaluation types 2 and 4 go straight to the bytes.
int64_t Machine::EvaluateRecordInteger(const uint8_t* record, const uint8_t* code, size_t length,
                                       int eval_type) {
  const ProcessRecord* p = current_process_;
  if (eval_type != 2 && eval_type != 4 && p != nullptr && p->script != nullptr) {
    if (DecodedExpression* d = p->script->Decoded(record)) {
      int64_t value;
      if (expressions.TryDecoded(p->script->decoded, *d, code, length, &value)) return value;
    }
  }
  return expressions.EvaluateInteger(code, length, eval_type);
}

// When the decoded form yields an integer, the result is length 0 and dest is not written, so the
// caller must have terminated dest already, as BindImpl does with text[0] = 0.
size_t Machine::EvaluateRecordText(const uint8_t* record, char* dest, const uint8_t* code,
                                   size_t length, int eval_type) {
  const ProcessRecord* p = current_process_;
  if (eval_type != 4 && p != nullptr && p->script != nullptr) {
    if (DecodedExpression* d = p->script->Decoded(record)) {
      int64_t value;
      if (expressions.TryDecoded(p->script->decoded, *d, code, length, &value)) return 0;
    }
  }
  return expressions.EvaluateText(dest, code, length, eval_type);
}

// Gives a handler a number whether the parameter is raw or not: a bound value is returned as it
// is, a raw expression is evaluated anew at each call. An absent parameter gives the fallback, a
// raw one whose expression lies outside the script data gives 0.
int64_t Machine::NumberArgument(int p, int64_t fallback, bool* failed) {
  const BoundArgument* a = bound.Param(p);
  if (a == nullptr) return fallback;
  const CommandInfo* info = commands.Find(CurrentCommandNumber());
  const bool raw = info != nullptr && a->parameter_index < info->param_count() &&
                   info->kinds[a->parameter_index] == static_cast<uint8_t>(ParamKind::kRaw);
  if (!raw) return a->value;
  if (a->expression == nullptr) return 0;
  const int64_t value =
      expressions.EvaluateInteger(a->expression, a->expression_size, a->eval_type);
  // The flag is only ever raised here, so the caller must set it to false first.
  if (failed != nullptr && expressions.failed() && run.Quitting()) *failed = true;
  return value;
}

int Machine::BindArguments() {
  return BindImpl(CurrentCommandNumber(), false);
}
// Differs from BindArguments only for text parameters, which are evaluated as type 3 whatever
// their record says.
int Machine::BindCallArguments() {
  return BindImpl(CurrentCommandNumber(), true);
}

// Walks the command's 12-byte argument records: parameter index in byte 0, evaluation type in byte
// 2, operator in byte 3, expression length at 4 and offset at 8. A non-zero result means the
// command must not run.
int Machine::BindImpl(int n, bool call_variant) {
  // Cleared before the early return, so arguments of an earlier command do not appear as given.
  std::memset(bound.given, 0, sizeof bound.given);
  bound.count = 0;
  const ProcessRecord* p = current_process_;
  if (p == nullptr ||
      static_cast<uint32_t>(current_command_) >= static_cast<uint32_t>(p->command_count)) {
    return 0;
  }
  const int count = p->argument_counts[current_command_];
  bound.count = count;
  const uint8_t* record = p->argument_pointers[current_command_];
  const CommandInfo* info = commands.Find(n);
  for (int i = 1; i <= count; ++i, record += 12) {
    BoundArgument& a = bound.at[static_cast<size_t>(i)];
    const uint8_t index = record[0];
    a.parameter_index = index;
    a.eval_type = record[2];
    a.assign_op = record[3];
    a.expression_length = LoadI32(record + 4);
    a.expression_offset = LoadI32(record + 8);
    // Positions start at 1, which leaves 0 for a parameter that was not given. If a parameter
    // occurs twice, the later record wins.
    if (index < BoundArguments::kGivenEntries) bound.given[index] = static_cast<uint8_t>(i);
    const uint32_t offset = static_cast<uint32_t>(a.expression_offset);
    const uint32_t length = static_cast<uint32_t>(a.expression_length);
    // Subtracting avoids a wrap in offset + length: 10 + 0xFFFFFFF8 would come out as 2 and look
    // valid.
    const bool in_range = offset <= p->expression_size && length <= p->expression_size - offset;
    a.expression = in_range ? p->expression_data + offset : nullptr;
    a.expression_size = in_range ? length : 0;
    // A parameter the command table does not list is stored but neither evaluated nor checked.
    if (info == nullptr || index >= info->param_count()) continue;
    const uint8_t kind = info->kinds[index];
    if (kind != static_cast<uint8_t>(ParamKind::kRaw)) {
      if (!in_range) {
        if ((length & 0xF0000000u) != 0) continue;  // a label resolved at load time
        return ReportCorruptFile(reports, ScriptFileName(p->script_number));
      }
      if (kind == static_cast<uint8_t>(ParamKind::kNumber)) {
        a.value = EvaluateRecordInteger(record, a.expression, length, a.eval_type);
      } else {
        char* text = TextBuffer(i);
        text[0] = 0;
        a.text = text;
        a.text_length = static_cast<uint32_t>(
            EvaluateRecordText(record, text, a.expression, length, call_variant ? 3 : a.eval_type));
      }
      // This is where StoreNumber and StoreText later write, so it has to be taken before the next
      // argument's evaluation replaces it.
      a.target = expressions.last_variable();
      // A fatal report during the evaluation: the command must not run.
      if (expressions.failed() && run.Quitting()) return -1;
    }
    // Only number parameters set a.value in this loop. A range class on a text or raw parameter
    // would check a value left from an earlier binding.
    if (info->classes[index] != 0 && CheckRange(n, index, info->classes[index], a.value) != 0) {
      return -1;
    }
  }
  return 0;
}

// An output parameter that was not given is skipped and counts as success, so handlers need not
// test for it.
int Machine::StoreNumber(int param, int64_t value) {
  const BoundArgument* out = bound.Param(param);
  if (out == nullptr) return 0;
  return variables.StoreNumber(out->target.number, out->target.element, value) != 0 ? -1 : 0;
}

int Machine::StoreText(int param, std::string_view value) {
  const BoundArgument* out = bound.Param(param);
  if (out == nullptr) return 0;
  return variables.StoreText(out->target.number, out->target.element, value) != 0 ? -1 : 0;
}

// Resets an output by the type of its variable: empty text, 0.0, or integer 0 for the remaining
// types.
int Machine::StoreEmpty(int param) {
  const BoundArgument* out = bound.Param(param);
  if (out == nullptr) return 0;
  switch (variables.ReadType(out->target.number)) {
    case VarType::kText:
      return StoreText(param, {});
    case VarType::kDecimal:
      return variables.StoreDecimal(out->target.number, out->target.element, 0.0) != 0 ? -1 : 0;
    default:
      return StoreNumber(param, 0);
  }
}

}  // namespace talven
