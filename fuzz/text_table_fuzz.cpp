// The text table split on arbitrary bytes: it never reads outside them, the count equals the
// stored elements, and no field is longer than the work buffer allows.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "system/text_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  std::vector<std::string> fields;
  const int64_t stored = talven::SplitTextTable(bytes, &fields);
  if (stored != static_cast<int64_t>(fields.size())) std::abort();
  if (talven::SplitTextTable(bytes, nullptr) != stored) std::abort();
  for (const std::string& field : fields) {
    if (field.size() > talven::kTextTableFieldLimit) std::abort();
  }
  return 0;
}
