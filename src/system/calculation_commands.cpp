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

// The parameters of `math`: the output, the operands, and one argument per function.
constexpr int kOut = ParamIndex(Cmd::kMath, "out");
constexpr int kX = ParamIndex(Cmd::kMath, "x");
constexpr int kY = ParamIndex(Cmd::kMath, "y");
// Only crc32 reads this one; the other functions work on x, and atan2, pow and random on y as
// well.
constexpr int kText = ParamIndex(Cmd::kMath, "text");
constexpr int kSin = ParamIndex(Cmd::kMath, "sin");
constexpr int kAsin = ParamIndex(Cmd::kMath, "asin");
constexpr int kSinh = ParamIndex(Cmd::kMath, "sinh");
constexpr int kCos = ParamIndex(Cmd::kMath, "cos");
constexpr int kAcos = ParamIndex(Cmd::kMath, "acos");
constexpr int kCosh = ParamIndex(Cmd::kMath, "cosh");
constexpr int kTan = ParamIndex(Cmd::kMath, "tan");
constexpr int kAtan = ParamIndex(Cmd::kMath, "atan");
constexpr int kAtan2 = ParamIndex(Cmd::kMath, "atan2");
constexpr int kTanh = ParamIndex(Cmd::kMath, "tanh");
constexpr int kSqrt = ParamIndex(Cmd::kMath, "sqrt");
constexpr int kAbs = ParamIndex(Cmd::kMath, "abs");
constexpr int kExp = ParamIndex(Cmd::kMath, "exp");
constexpr int kLog = ParamIndex(Cmd::kMath, "log");
constexpr int kLog10 = ParamIndex(Cmd::kMath, "log10");
constexpr int kPow = ParamIndex(Cmd::kMath, "pow");
constexpr int kRandom = ParamIndex(Cmd::kMath, "random");
constexpr int kCrc32 = ParamIndex(Cmd::kMath, "crc32");

// The order in which the function arguments are tested.
constexpr int kFunctionOrder[] = {kSin,  kCos,  kTan,   kAsin,  kAcos,   kSinh,
                                  kCosh, kTanh, kAtan,  kAtan2, kSqrt,   kAbs,
                                  kExp,  kLog,  kLog10, kPow,   kRandom, kCrc32};

// Evaluates an operand only when the chosen function asks for it, so a y given along with sqrt is
// not evaluated here. With force_decimal the argument's own evaluation type is replaced by 2, the
// type abs treats as decimal; only sin and cos ask for that.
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

// Rounds in the current floating-point mode, which by default sends ties to the even neighbour:
// 2.5 gives 2 and 3.5 gives 4. DepthPositionCommand needs it when its result array holds integers.
int64_t RoundHalfEven(double value) {
  const double r = std::nearbyint(value);
  // Casting a double outside the int64_t range is undefined, so the range is tested first. The
  // test is a negation so that NaN, which fails both comparisons, also becomes INT64_MIN.
  if (!(r > -9223372036854775808.0 && r < 9223372036854775808.0)) return INT64_MIN;
  return static_cast<int64_t>(r);
}

}  // namespace

int64_t RandomInRange(int64_t a, int64_t b, uint32_t u) {
  const int64_t lo = a < b ? a : b;
  const int64_t hi = a < b ? b : a;
  // The arithmetic is unsigned because hi - lo can overflow int64_t. With a = 6, b = 1 and u = 20,
  // lo is 1, hi is 6 and span is 6; 20 % 6 = 2, so the result is 3.
  const uint64_t span = static_cast<uint64_t>(hi) - static_cast<uint64_t>(lo) + 1u;
  const uint64_t r = span == 0 ? u : static_cast<uint64_t>(u) % span;
  return static_cast<int64_t>(static_cast<uint64_t>(lo) + r);
}

// Runs at most one function per call and stores its result in the variable element that `out`
// names. Returns -1 when binding or storing fails; without a function argument it returns 0 and
// stores nothing.
int MathFunctionCommand(Machine& m, void* state) {
  CalculationState* calculation = static_cast<CalculationState*>(state);
  if (m.BindArguments() != 0) return -1;
  const BoundArgument* out = m.bound.Param(kOut);
  if (out == nullptr) return 0;
  int function = -1;
  for (int f : kFunctionOrder) {
    // Only the argument's presence counts; its value is not read here. With both sin and abs
    // given, sin wins because it stands earlier in kFunctionOrder.
    if (m.bound.Given(f)) {
      function = f;
      break;
    }
  }
  if (function < 0) return 0;
  VariableStore& store = m.variables;
  const int number = out->target.number;
  const int64_t element = out->target.element;
  const auto put_decimal = [&](double v) {
    // The operands have already been evaluated when this runs, as they are computed before the
    // call. A failed evaluation prevents the store only if the run is also quitting; otherwise the
    // value that came back is stored.
    if (m.expressions.failed() && m.run.Quitting()) return -1;
    return store.StoreDecimal(number, element, v) != 0 ? -1 : 0;
  };
  const auto put_number = [&](int64_t v) {
    if (m.expressions.failed() && m.run.Quitting()) return -1;
    return store.StoreNumber(number, element, v) != 0 ? -1 : 0;
  };
  switch (function) {
    case kSin:
      return put_decimal(std::sin(OperandDecimal(m, kX, true)));
    case kCos:
      return put_decimal(std::cos(OperandDecimal(m, kX, true)));
    case kTan:
      return put_decimal(std::tan(OperandDecimal(m, kX, false)));
    case kAsin:
      return put_decimal(std::asin(OperandDecimal(m, kX, false)));
    case kAcos:
      return put_decimal(std::acos(OperandDecimal(m, kX, false)));
    case kSinh:
      return put_decimal(std::sinh(OperandDecimal(m, kX, false)));
    case kCosh:
      return put_decimal(std::cosh(OperandDecimal(m, kX, false)));
    case kTanh:
      return put_decimal(std::tanh(OperandDecimal(m, kX, false)));
    case kAtan:
      return put_decimal(std::atan(OperandDecimal(m, kX, false)));
    case kAtan2: {
      // The script's x is the first argument of std::atan2 and its y the second, so x = 1, y = 0
      // gives pi/2. The locals fix the order of evaluation, which C++ leaves open between
      // arguments of one call.
      const double y = OperandDecimal(m, kX, false);
      const double x = OperandDecimal(m, kY, false);
      return put_decimal(std::atan2(y, x));
    }
    case kSqrt:
      return put_decimal(std::sqrt(OperandDecimal(m, kX, false)));
    case kAbs: {
      const BoundArgument* a = m.bound.Param(kX);
      // The operand's type decides the kind of result: type 1 stays in integers, so large values
      // lose no digits in a double. An absent x counts as type 1 and stores 0.
      const int type = a != nullptr ? a->eval_type : 1;
      if (type == 2) return put_decimal(std::fabs(OperandDecimal(m, kX, false)));
      if (type != 1) return 0;  // a text expression: nothing is stored
      const int64_t v = OperandInteger(m, kX);
      // Negating INT64_MIN as a signed value would be undefined; the unsigned subtraction wraps,
      // and INT64_MIN comes back unchanged.
      return put_number(v < 0 ? static_cast<int64_t>(0 - static_cast<uint64_t>(v)) : v);
    }
    case kExp:
      return put_decimal(std::exp(OperandDecimal(m, kX, false)));
    case kLog:
      return put_decimal(std::log(OperandDecimal(m, kX, false)));
    case kLog10:
      return put_decimal(std::log10(OperandDecimal(m, kX, false)));
    case kPow: {
      const double base = OperandDecimal(m, kX, false);
      const double exponent = OperandDecimal(m, kY, false);
      return put_decimal(std::pow(base, exponent));
    }
    case kRandom: {
      const int64_t a = OperandInteger(m, kX);
      const int64_t b = OperandInteger(m, kY);
      // Drawn after both bounds are evaluated. Without a state the draw is 0, which yields the
      // smaller bound.
      const uint32_t u = calculation != nullptr ? static_cast<uint32_t>(calculation->random()) : 0u;
      return put_number(RandomInRange(a, b, u));
    }
    case kCrc32: {
      const std::string_view text = m.bound.Text(kText);
      // Up to the terminating zero.
      const size_t end = text.find('\0');
      const std::string_view bytes = end == std::string_view::npos ? text : text.substr(0, end);
      return put_number(static_cast<int64_t>(Crc32(bytes)));
    }
    default:
      return 0;
  }
}

// Computes a position (x, y) and a pair of percentages (u, v) from the arrays `ints` (A) and
// `decs` (B), then writes them back into B as elements 31 to 34. All four are computed before the
// first store.
int DepthPositionCommand(Machine& m, void* /*state*/) {
  constexpr int kInts = ParamIndex(Cmd::kDepthPosition, "ints");
  constexpr int kDecs = ParamIndex(Cmd::kDepthPosition, "decs");
  if (m.BindArguments() != 0) return -1;
  const BoundArgument* a_arg = m.bound.Param(kInts);
  const BoundArgument* b_arg = m.bound.Param(kDecs);
  if (a_arg == nullptr || b_arg == nullptr) return 0;
  VariableStore& store = m.variables;
  const int a_var = a_arg->target.number;
  const int b_var = b_arg->target.number;
  const auto A = [&](int k) { return static_cast<double>(store.ReadInteger(a_var, k)); };
  const auto B = [&](int k) { return store.ReadDecimal(b_var, k); };
  double x, y, u, v;
  // A nonzero A7 skips the scale factors: B18 and B19 are only weighted by the percentages B16 and
  // B17. With B13 = 200, B18 = 50 and B16 = 50, x is 200 - 25 = 175.
  if (store.ReadInteger(a_var, 7) != 0) {
    x = B(13) - B(18) * B(16) / 100.0;
    y = B(14) - B(19) * B(17) / 100.0;
    u = B(16);
    v = B(17);
  } else {
    const double p = B(20) / 100.0;
    const double q = B(21) / 100.0;
    // Each 100 in the exponent doubles the factor: B5 = 100 with B8 and B27 at 0 gives 2, and B5 =
    // -100 gives 0.5.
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
        // Overwrites s2 instead of using a new variable, because the closing lines for x, y, u and
        // v must use the same factor.
        s2 = std::pow(2.0, (B(5) - B(24) + B(27)) / 100.0);
        x += ((B(13) + B(22)) * p - B(18) - B(25)) * s2;
        y += ((B(14) + B(23)) * q - B(19) - B(26)) * s2;
      }
    }
    // Where B18 * s2 was subtracted above, this turns it into B18 * s2 weighted by B16 percent:
    // with B18 = 40, B16 = 150 and s2 = 1, -40 and then -20 make -60.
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
    // Elements the array lacks are skipped without an error, so a shorter array gets just the
    // results it has room for.
    if (b == nullptr || !b->Contains(element)) continue;
    // The array's type picks the conversion. Any other type is reported for each element present,
    // and the loop goes on; the command fails if one of those reports returns nonzero.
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
  // Both handlers receive the same state, but only math uses it, for its random draws.
  m.SetHandler(Cmd::kMath, &MathFunctionCommand, &state);
  m.SetHandler(Cmd::kDepthPosition, &DepthPositionCommand, &state);
}

}  // namespace talven
