// libFuzzer harness for the label-table reader (kxl.kbn): the whole input is a kxl.kbn
// file. Every label of a table that parses is looked up by its own name (through the buckets),
// and so are a few names that are usually absent.
#include <cstdint>
#include <string>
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
  talven::LabelTable table;
  if (talven::ParseLabelTable(std::vector<uint8_t>(data, data + size), reports, &table) != 0) {
    return 0;
  }
  int64_t sum = 0;
  for (size_t i = 0; i < table.labels.size() && i < 4096; ++i) {
    const std::string name(table.labels[i].name);
    sum += table.Find(name);
  }
  for (const char* name : {"SYSTEM_START", "", "@return:main.kxs:1"}) sum += table.Find(name);
  for (int32_t i = -1; i <= static_cast<int32_t>(table.labels.size()); ++i) {
    if (const talven::Label* label = table.At(i)) sum += label->command_index;
  }
  g_sink = static_cast<int64_t>(sum);  // keeps the reads
  return 0;
}
