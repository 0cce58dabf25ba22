// libFuzzer harness for the pack reader: the whole input is a pack file. It goes
// through the index parser, registration and index building of the registry, then every entry
// is looked up and read (checksum, repair, expansion). Nothing may read outside its buffers.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "base/byte_reader.h"
#include "base/report.h"
#include "storage/pack_format.h"
#include "storage/pack_registry.h"

namespace {

class NullReporter : public talven::Reporter {
 public:
  using Reporter::Report;
  int Report(int, bool stop, bool, std::span<const talven::ReportArg>) override {
    return stop ? -1 : 0;
  }
  void MessageBox(std::string_view, std::string_view) override {}
};

std::string PackPath() {
  static const std::string path = [] {
    char name[] = "/tmp/talven-pack-fuzz-XXXXXX";
    const int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    return std::string(name);
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The index parser alone, on the bytes after the header.
  if (size >= talven::kPackHeaderSize) {
    std::vector<talven::PackIndexEntry> entries;
    talven::ParsePackIndex(
        std::span(data + talven::kPackHeaderSize, size - talven::kPackHeaderSize),
        talven::LoadU32(data + 8), &entries);
  }
  // The registry on the same bytes as a file.
  const std::string path = PackPath();
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  NullReporter reporter;
  talven::PackRegistry registry(&reporter);
  if (!registry.RegisterPack(".\\fuzz.kpf", path) || !registry.BuildIndex()) return 0;
  for (int i = 0; i < registry.entry_count() && i < 64; ++i) {
    const std::string name(registry.entry_name(i));
    talven::PackHit hit;
    if (registry.Find(name, &hit, nullptr) != talven::PackFindResult::kFound) continue;
    std::vector<uint8_t> out;
    registry.Read(hit.pack_number, hit.data_record_offset, name, true, &out);
  }
  return 0;
}
