// The seam between the resource loader and the pack registry.
//
// The loader asks a PackSource for a name and, when it is there, reads the entry through it. The
// pack registry (storage/pack_registry.h) implements it; tests may supply their own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace talven {

// Where a pack entry lies: the result of a successful find.
struct PackHit {
  int32_t entry_number = -1;        // position in the global entry index (sorted order)
  int32_t pack_number = -1;         // the pack that holds the entry
  int64_t data_record_offset = -1;  // offset of the entry's compression byte inside its pack
  uint8_t file_type = 0;            // file type code of the entry
};

enum class PackFindResult : uint8_t {
  kFound,
  kNotFound,
  kPackUnopenable,  // a pack whose entry hash matched could not be opened; the scan ended
};

// Failure kinds of a read, as the resource loader turns them into its results.
enum class PackReadResult : int8_t {
  kOk = 0,
  kDamaged = -2,     // damaged beyond repair, or zlib could not expand the entry
  kUnreadable = -3,  // the pack could not be opened or read, memory ran out, bad compression
};

class PackSource {
 public:
  virtual ~PackSource() = default;

  // Finds `name` exactly as given (its CRC-32 is the key; names compare ignoring ASCII case).
  // On kPackUnopenable `failed_pack_path` (if not null) receives the pack's path for 901040.
  virtual PackFindResult Find(std::string_view name, PackHit* hit,
                              std::string* failed_pack_path) const = 0;

  // Reads and expands the entry whose data record is at `data_record_offset` in pack
  // `pack_number`, with checksum, repair and expansion. `name` is the requested name, used in
  // messages. When `report_errors` is set, failures are reported as the pack format says (104100,
  // 900040, 106010, 901040, 104030). `out` is replaced by the file's bytes on success and left
  // empty on failure.
  virtual PackReadResult Read(int32_t pack_number, int64_t data_record_offset,
                              std::string_view name, bool report_errors,
                              std::vector<uint8_t>* out) const = 0;
};

}  // namespace talven
