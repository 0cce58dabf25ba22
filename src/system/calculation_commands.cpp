// Calculation commands.
#include "system/calculation_commands.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "base/checksum.h"
#include "vm/command_catalogue.h"
#include "vm/machine.h"

namespace talven {
namespace {

// The order in which the function arguments are tested.
constexpr int kFunctionOrder[] = {4, 7, 10, 5, 8, 6, 9, 13, 11, 12, 14, 15, 16, 17, 18, 19, 20, 21};

double OperandDecimal(Machine& m, int index, bool force_decimal) {
  const BoundArgument* a = m.bound.Param(index);
  if (a == nullptr || a->expression == nullptr) return 0.0;
  return m.expressions.EvaluateDecimal(a->expression, a->expression_size,
                                       force_decimal ? 2 : a->eval_type);
}
int64_t OperandInteger(Machine& m, int index) {
  const BoundArgument* a = m.bound.Param(index);
  if (a == nullptr || a->expression == nullptr) return 0;
  return m.expressions.EvaluateInteger(a->expression, a->expression_size, a->eval_type);
}

int64_t RoundHalfEven(double value) {
  const double r = std::nearbyint(value);
  if (!(r > -9223372036854775808.0 && r < 9223372036854775808.0)) return INT64_MIN;
  return static_cast<int64_t>(r);
}

}  // namespace

int64_t RandomInRange(int64_t a, int64_t b, uint32_t u) {
  const int64_t lo = a < b ? a : b;
  const int64_t hi = a < b ? b : a;
  const uint64_t span = static_cast<uint64_t>(hi) - static_cast<uint64_t>(lo) + 1u;
  const uint64_t r = span == 0 ? u : static_cast<uint64_t>(u) % span;
  return static_cast<int64_t>(static_cast<uint64_t>(lo) + r);
}

int MathFunctionCommand(Machine& m, void* state) {
  CalculationState* calculation = static_cast<CalculationState*>(state);
  if (m.BindArguments() != 0) return -1;
  const BoundArgument* out = m.bound.Param(0);
  if (out == nullptr) return 0;
  int function = 0;
  for (int f : kFunctionOrder) {
    if (m.bound.Given(f)) {
      function = f;
      break;
    }
  }
  if (function == 0) return 0;
  VariableStore& store = m.variables;
  const int number = out->target.number;
  const int64_t element = out->target.element;
  const auto put_decimal = [&](double v) {
    if (m.expressions.failed() && m.run.Quitting()) return -1;
    return store.StoreDecimal(number, element, v) != 0 ? -1 : 0;
  };
  const auto put_number = [&](int64_t v) {
    if (m.expressions.failed() && m.run.Quitting()) return -1;
    return store.StoreNumber(number, element, v) != 0 ? -1 : 0;
  };
  switch (function) {
    case 4:
      return put_decimal(std::sin(OperandDecimal(m, 1, true)));
    case 7:
      return put_decimal(std::cos(OperandDecimal(m, 1, true)));
    case 10:
      return put_decimal(std::tan(OperandDecimal(m, 1, false)));
    case 5:
      return put_decimal(std::asin(OperandDecimal(m, 1, false)));
    case 8:
      return put_decimal(std::acos(OperandDecimal(m, 1, false)));
    case 6:
      return put_decimal(std::sinh(OperandDecimal(m, 1, false)));
    case 9:
      return put_decimal(std::cosh(OperandDecimal(m, 1, false)));
    case 13:
      return put_decimal(std::tanh(OperandDecimal(m, 1, false)));
    case 11:
      return put_decimal(std::atan(OperandDecimal(m, 1, false)));
    case 12: {
      const double y = OperandDecimal(m, 1, false);
      const double x = OperandDecimal(m, 2, false);
      return put_decimal(std::atan2(y, x));
    }
    case 14:
      return put_decimal(std::sqrt(OperandDecimal(m, 1, false)));
    case 15: {
      const BoundArgument* a = m.bound.Param(1);
      const int type = a != nullptr ? a->eval_type : 1;
      if (type == 2) return put_decimal(std::fabs(OperandDecimal(m, 1, false)));
      if (type != 1) return 0;  // a text expression: nothing is stored
      const int64_t v = OperandInteger(m, 1);
      return put_number(v < 0 ? static_cast<int64_t>(0 - static_cast<uint64_t>(v)) : v);
    }
    case 16:
      return put_decimal(std::exp(OperandDecimal(m, 1, false)));
    case 17:
      return put_decimal(std::log(OperandDecimal(m, 1, false)));
    case 18:
      return put_decimal(std::log10(OperandDecimal(m, 1, false)));
    case 19: {
      const double base = OperandDecimal(m, 1, false);
      const double exponent = OperandDecimal(m, 2, false);
      return put_decimal(std::pow(base, exponent));
    }
    case 20: {
      const int64_t a = OperandInteger(m, 1);
      const int64_t b = OperandInteger(m, 2);
      const uint32_t u = calculation != nullptr ? static_cast<uint32_t>(calculation->random()) : 0u;
      return put_number(RandomInRange(a, b, u));
    }
    case 21: {
      const std::string_view text = m.bound.Text(3);
      // Up to the terminating zero.
      const size_t end = text.find('\0');
      const std::string_view bytes = end == std::string_view::npos ? text : text.substr(0, end);
      return put_number(static_cast<int64_t>(Crc32(bytes)));
    }
    default:
      return 0;
  }
}

int DepthPositionCommand(Machine& m, void* /*state*/) {
  if (m.BindArguments() != 0) return -1;
  const BoundArgument* a_arg = m.bound.Param(0);
  const BoundArgument* b_arg = m.bound.Param(1);
  if (a_arg == nullptr || b_arg == nullptr) return 0;
  VariableStore& store = m.variables;
  const int a_var = a_arg->target.number;
  const int b_var = b_arg->target.number;
  const auto A = [&](int k) { return static_cast<double>(store.ReadInteger(a_var, k)); };
  const auto B = [&](int k) { return store.ReadDecimal(b_var, k); };
  double x, y, u, v;
  if (store.ReadInteger(a_var, 7) != 0) {
    x = B(13) - B(18) * B(16) / 100.0;
    y = B(14) - B(19) * B(17) / 100.0;
    u = B(16);
    v = B(17);
  } else {
    const double p = B(20) / 100.0;
    const double q = B(21) / 100.0;
    const double s1 = std::pow(2.0, (B(5) - B(8) + B(27)) / 100.0);
    double s2 = std::pow(2.0, (B(5) - B(15) + B(27)) / 100.0);
    x = (B(6) - B(9) - B(3) * p) * s1 + B(11) * p + A(5) * 0.5;
    y = (B(7) - B(10) - B(4) * q) * s1 + B(12) * q + A(6) * 0.5;
    if (store.ReadInteger(a_var, 1) != store.ReadInteger(a_var, 2)) {
      x += B(9) * s1;
      y += B(10) * s1;
      if (store.ReadInteger(a_var, 4) == 0) {
        x += (B(13) * p - B(18)) * s2;
        y += (B(14) * q - B(19)) * s2;
      } else {
        s2 = std::pow(2.0, (B(5) - B(24) + B(27)) / 100.0);
        x += ((B(13) + B(22)) * p - B(18) - B(25)) * s2;
        y += ((B(14) + B(23)) * q - B(19) - B(26)) * s2;
      }
    }
    x += B(18) * (100.0 - B(16)) * s2 / 100.0;
    y += B(19) * (100.0 - B(17)) * s2 / 100.0;
    u = B(16) * s2;
    v = B(17) * s2;
  }
  const Variable* b = store.Get(b_var);
  const double results[4] = {x, y, u, v};
  int rc = 0;
  for (int k = 0; k < 4; ++k) {
    const int64_t element = 31 + k;
    if (b == nullptr || !b->Contains(element)) continue;
    if (b->type == VarType::kDecimal) {
      store.StoreDecimal(b_var, element, results[k]);
    } else if (b->type == VarType::kInteger) {
      store.StoreNumber(b_var, element, RoundHalfEven(results[k]));
    } else if (m.reports.ReportLocated(kErrWrongVariableType, true) != 0) {
      rc = -1;
    }
  }
  return rc;
}

void InstallCalculationCommands(Machine& m, CalculationState& state) {
  m.SetHandler(Cmd::kMath, &MathFunctionCommand, &state);
  m.SetHandler(Cmd::kDepthPosition, &DepthPositionCommand, &state);
}

}  // namespace talven
