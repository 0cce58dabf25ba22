// Registry files on arbitrary bytes (REGEDIT4 or UTF-16LE version 5.00): accepted or refused,
// never a crash.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "system/registry_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  talven::RegistryFiles files;
  files.AddFile(std::span<const uint8_t>(data, size));
  files.Find("HKEY_CURRENT_USER\\Software", "");
  (void)talven::Utf16LeToUtf8(std::span<const uint8_t>(data, size));
  return 0;
}
