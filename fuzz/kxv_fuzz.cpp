// libFuzzer harness for the variable-definition reader (kxv.kbn): the first
// two input bytes are V (the highest variable number of kxt.kbn), the rest is a kxv.kbn file.
// Definitions that parse are created through the variable store (text initial values run through
// the expression machine), globals and the locals of scripts 0-3, as start-up and `load script`
// create them. Games whose definitions together ask for more than 2^20 elements are only parsed,
// so the harness stays within libFuzzer's memory limit.
#include <cstdint>
#include <vector>

#include "base/run_state.h"
#include "vm/compiled_files.h"
#include "vm/error_report.h"
#include "vm/expression.h"
#include "vm/variables.h"

namespace {

constexpr uint64_t kElementBudget = uint64_t{1} << 20;

uint64_t ElementCount(const talven::VariableDefinition& d) {
  uint64_t count = 1;
  for (int k = 0; k < d.dimension_count && k < talven::kMaxDimensions; ++k) {
    const uint64_t n = d.sizes[k] > 0 ? static_cast<uint64_t>(d.sizes[k]) : 1;
    count = count * n > kElementBudget ? kElementBudget + 1 : count * n;
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int32_t last_variable = data[0] | (data[1] << 8);
  talven::RunState run;
  talven::ErrorReports reports(run);
  talven::VariableDefinitions defs;
  if (talven::ParseVariableDefinitions(std::vector<uint8_t>(data + 2, data + size), last_variable,
                                       reports, &defs) != 0) {
    return 0;
  }
  uint64_t total = 0;
  for (const talven::VariableDefinition& d : defs.definitions) total += ElementCount(d);
  if (total > kElementBudget) return 0;
  talven::VariableStore store(reports);
  talven::ExpressionMachine expressions(store, reports, run);
  store.Reset(last_variable);
  (void)talven::CreateDefinedVariables(defs, store, 1, 0);
  for (int script = 0; script < 4; ++script) {
    (void)talven::CreateDefinedVariables(defs, store, 2, script);
  }
  return 0;
}
