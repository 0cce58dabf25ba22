// libFuzzer harness for the configuration-script reader (kxcfg.kbn): the whole
// input is a kxcfg.kbn file, parsed with its range checks and texture sizes.
#include <cstdint>
#include <vector>

#include "base/run_state.h"
#include "vm/compiled_files.h"
#include "vm/error_report.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  talven::RunState run;
  talven::ErrorReports reports(run);
  talven::ConfigScript config;
  if (talven::ParseConfigScript(std::vector<uint8_t>(data, data + size), reports, &config) != 0) {
    return 0;
  }
  config.texture_width_px = 0;
  config.texture_height_px = 0;
  talven::SetTextureSizes(&config);
  return 0;
}
