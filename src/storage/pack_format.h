// The pack archive format, shared by the player and kpfpack.
//
//   offset 0   4  magic "KPF\0"
//          4   4  format version (signed; 234..any accepted, the engine writes 473)
//          8   4  entry count (unsigned)
//         12   4  index size in bytes
//         16  16  reserved
//         32   .  index: entries back to back
//   index entry (23 + L bytes):
//          0   4  CRC-32 of the name bytes
//          4   1  name length code c: L = T[255 - c] (T: the name length table)
//          5   L  name bytes, each complemented
//        5+L   1  file type code
//        6+L   1  compression: 0 stored, 1 zlib
//        7+L   4  expanded size
//       11+L   4  stored size
//       15+L   4  offset of the stored bytes from the start of the pack
//       19+L   4  Adler-32 (initial 1) of the stored bytes
//   after the stored bytes, the recovery record:
//          0   4  P parity size (0 = no recovery data; 1024 otherwise)
//          4   4  N number of 1024-byte blocks
//          8  2N  low 16 bits of each block's CRC-32
//       8+2N   P  parity: byte k = XOR of byte k of every block (short block padded with 0)
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace talven {

class Trace;

inline constexpr uint8_t kPackMagic[4] = {'K', 'P', 'F', 0};
inline constexpr size_t kPackHeaderSize = 32;
inline constexpr int32_t kEnginePackVersion = 473;
inline constexpr int32_t kMinPackVersion = 234;
inline constexpr size_t kPackEntryFixedSize = 23;
inline constexpr size_t kDataRecordSize = 17;  // compression, sizes, offset, checksum
inline constexpr size_t kRecoveryBlockSize = 1024;
// What the player reads; the pack writer refuses anything beyond these.
inline constexpr int kMaxPacks = 100;
inline constexpr int kMaxPackEntries = 100000;    // in all packs together
inline constexpr size_t kMaxPackNameBytes = 255;  // the length code holds one byte
// The loader counts a file's size in 32 signed bits; a larger entry is refused like a loose file
// of that size.
inline constexpr uint64_t kMaxPackEntryBytes = INT32_MAX;
// Offsets and sizes in the index are 32-bit.
inline constexpr uint64_t kMaxPackBytes = UINT32_MAX;

// The largest expansion a zlib stream of `stored` bytes can have (deflate's ratio is below
// 1032): an entry claiming more is damaged, whatever its stream holds.
inline constexpr uint64_t MaxPackExpansion(uint64_t stored) {
  return stored * 1032 + 1024;
}

// The name length table: the identity with the pairs (3, 10), (17, 25), (22, 27),
// (31, 46), (40, 52), (59, 64), (75, 84), (100, 200) exchanged in that order.
const std::array<uint8_t, 256>& PackNameLengthTable();
// L = T[255 - c].
inline int DecodeNameLength(uint8_t code) {
  return PackNameLengthTable()[255 - code];
}
// The code c with T[255 - c] = L (L at most 255).
uint8_t EncodeNameLength(uint8_t length);

// One index entry as read from an index buffer.
struct PackIndexEntry {
  uint32_t hash = 0;
  uint32_t entry_offset = 0;  // offset of the entry's hash inside the index buffer
  std::string name;           // decoded (complemented back)
  uint8_t file_type = 0;
  uint8_t compression = 0;
  uint32_t expanded_size = 0;
  uint32_t stored_size = 0;
  uint32_t data_offset = 0;
  uint32_t checksum = 0;
  // Offset of the name length code from the start of the pack (32 + entry_offset + 4) and of the
  // data record (the compression byte).
  uint32_t length_code_offset() const {
    return static_cast<uint32_t>(kPackHeaderSize) + entry_offset + 4;
  }
  uint32_t data_record_offset() const {
    return length_code_offset() + 1 + static_cast<uint32_t>(name.size()) + 1;
  }
};

// Walks `count` entries of an index buffer. Never reads outside `index`. Returns false (with
// the entries read so far in `out`) when an entry runs past the end of the buffer.
bool ParsePackIndex(std::span<const uint8_t> index, uint32_t count,
                    std::vector<PackIndexEntry>* out);

// Appends one index entry to `out` (the writer's side).
void AppendPackIndexEntry(std::string_view name, uint8_t file_type, uint8_t compression,
                          uint32_t expanded_size, uint32_t stored_size, uint32_t data_offset,
                          uint32_t checksum, std::vector<uint8_t>* out);

// The recovery record of `stored` (P = 1024), or the 8-byte empty record (P = 0).
std::vector<uint8_t> BuildRecoveryRecord(std::span<const uint8_t> stored, bool with_parity = true);

enum class RepairResult : uint8_t { kIntact, kRepaired, kFailed };

// Verify and repair: checks the Adler-32 of `buffer` against `checksum` and, when it
// differs, repairs one damaged block in place from `recovery` (the bytes that follow the stored
// bytes in the pack: the recovery record, possibly cut short by the end of the file). Writes the
// damage and success lines to `trace` (may be null). Never reads or writes outside the buffers;
// a record whose P is not 1024 or whose N is not the buffer's block count fails.
RepairResult VerifyAndRepair(std::span<uint8_t> buffer, uint32_t checksum,
                             std::span<const uint8_t> recovery, std::string_view name,
                             Trace* trace);

// Whether a pack's path names an update pack ("update1" .. "update9" without extension,
// case-insensitive, any folder). Returns the slot 1..9 or 0.
int UpdatePackSlot(std::string_view path);

}  // namespace talven
