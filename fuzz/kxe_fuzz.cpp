// libFuzzer harness for the error-text reader (kxe.kbn): the whole input is a
// kxe.kbn file. A table that parses is installed and every text is formatted the way a report
// formats it (the texts are printf-style formats from game data), with arguments of both kinds.
#include <cstdint>
#include <vector>

#include "base/report.h"
#include "base/run_state.h"
#include "vm/compiled_files.h"
#include "vm/error_report.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  talven::RunState run;
  talven::ErrorReports reports(run);
  talven::ErrorMessageTable table;
  if (talven::ParseErrorMessages(std::vector<uint8_t>(data, data + size), reports, &table) != 0) {
    return 0;
  }
  std::vector<int32_t> codes(table.codes.begin(), table.codes.begin() + table.count);
  reports.SetMessageTable(std::move(table));
  const talven::ReportArg args[] = {
      talven::ReportArg::Text("file\\name.kbn"), talven::ReportArg::Int(-7),
      talven::ReportArg::Low(0x123456789A), talven::ReportArg::High(0x123456789A),
      talven::ReportArg::Text("\x82\xA0")};
  for (int32_t code : codes) {
    (void)reports.MessageText(code);
    (void)reports.ComposeMessage(code, false, args);
    (void)reports.ComposeMessage(code, false, {});
    reports.Report(code, false, false, args);
  }
  return 0;
}
