// libFuzzer harness for the script-list reader (kxt_list.kbn): the whole input is a
// kxt_list.kbn file; every name of a list that parses is read back and turned into the name of
// its script file. The same bytes also go through the kxt.kbn reader (version and table size).
#include <cstdint>
#include <vector>

#include "base/run_state.h"
#include "vm/compiled_files.h"
#include "vm/error_report.h"

namespace {
volatile int64_t g_sink = 0;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  talven::RunState run;
  talven::ErrorReports reports(run);
  const std::vector<uint8_t> bytes(data, data + size);
  talven::VariableTableInfo info;
  (void)talven::ParseVariableTableInfo(bytes, reports, &info);
  talven::ScriptList list;
  if (talven::ParseScriptList(bytes, reports, &list) != 0) return 0;
  size_t sum = 0;
  for (int32_t n = 0; n < list.count(); ++n) {
    sum += list.names[static_cast<size_t>(n)].size() + talven::ScriptFileName(n).size();
  }
  g_sink = static_cast<int64_t>(sum);  // keeps the reads
  return 0;
}
