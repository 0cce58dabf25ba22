// libFuzzer harness for the command-table reader (kxc.kbn): the whole input is a
// kxc.kbn file. A table that parses is walked as binding and error messages walk it: every
// command's name, every parameter's name, kind and class, the file-error texts, the named keys.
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
  talven::CommandTable table;
  if (talven::ParseCommandTable(std::vector<uint8_t>(data, data + size), reports, &table) != 0) {
    return 0;
  }
  size_t sum = 0;
  for (int n = -1; n <= static_cast<int>(table.commands.size()); ++n) {
    sum += table.Name(n).size();
    const talven::CommandInfo* c = table.Find(n);
    const int count = c != nullptr ? c->param_count() : 0;
    for (int p = -1; p <= count; ++p) sum += table.ParamName(n, p).size();
    for (int p = 0; p < count; ++p)
      sum += c->kinds[static_cast<size_t>(p)] + c->classes[static_cast<size_t>(p)];
  }
  for (std::string_view text : table.file_error_texts) sum += text.size();
  for (uint8_t key : table.named_keys) sum += key;
  g_sink = static_cast<int64_t>(sum);  // keeps the reads
  return 0;
}
