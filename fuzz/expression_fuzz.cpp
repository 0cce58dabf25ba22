// libFuzzer harness for the expression evaluator on arbitrary token bytes. Input byte
// 0 chooses the entry point (integer, decimal, decimal always, text, text view, reference mode,
// target mode), byte 1 the evaluation type; the rest is the expression code. The variables
// 1000-1007 exist with every type and a few shapes, so H, V...) and v tokens naming them read
// real elements; other numbers read system variables without a source, or nothing.
#include <cstdint>
#include <vector>

#include "base/run_state.h"
#include "vm/error_report.h"
#include "vm/expression.h"
#include "vm/variables.h"

namespace {

struct Fixture {
  talven::RunState run;
  talven::ErrorReports reports{run};
  talven::VariableStore store{reports};
  talven::ExpressionMachine expressions{store, reports, run};

  Fixture() {
    using talven::VarType;
    store.Reset(1100);
    const int32_t one[] = {5};
    const int32_t two[] = {3, 4};
    const int32_t three[] = {2, 3, 2};
    store.Create(1000, VarType::kInteger, 0, nullptr, 42, 0.0, "");
    store.Create(1001, VarType::kInteger, 2, two, -3, 0.0, "");
    store.Create(1002, VarType::kDecimal, 0, nullptr, 0, 2.5, "");
    store.Create(1003, VarType::kDecimal, 3, three, 0, -0.25, "");
    store.Create(1004, VarType::kText, 0, nullptr, 0, 0.0, "12");
    store.Create(1005, VarType::kText, 1, one, 0, 0.0, "\x82\xA0x");
    store.Create(1006, VarType::kInteger, 1, one, 1, 0.0, "");
    store.Create(1007, VarType::kText, 2, two, 0, 0.0, "0x1F");
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Fixture* fixture = new Fixture();  // kept for the run, as the machine keeps its state
  if (size < 2) return 0;
  talven::ExpressionMachine& e = fixture->expressions;
  fixture->run.SetQuit(false);
  const uint8_t mode = data[0];
  const int eval_type = data[1] % 6;
  // A copy of exactly the code bytes, so reading past them is caught.
  const std::vector<uint8_t> code(data + 2, data + size);
  static char text[talven::ExpressionMachine::kTextSize];
  bool is_text = false;
  switch (mode % 8) {
    case 0:
      (void)e.EvaluateInteger(code.data(), code.size(), eval_type);
      break;
    case 1:
      (void)e.EvaluateDecimal(code.data(), code.size(), eval_type);
      break;
    case 2:
      (void)e.EvaluateDecimalAlways(code.data(), code.size());
      break;
    case 3:
      (void)e.EvaluateText(text, code.data(), code.size(), eval_type);
      break;
    case 4:
      (void)e.EvaluateTextView(code.data(), code.size(), eval_type, &is_text);
      break;
    case 5:
      (void)e.EvaluateReference(code.data(), code.size());
      break;
    case 6:
      (void)e.EvaluateTarget(code.data(), code.size(), eval_type);
      break;
    case 7:
      e.SetLoadMode();
      (void)e.EvaluateInteger(code.data(), code.size(), eval_type);
      e.SetRunMode();
      break;
  }
  return 0;
}
