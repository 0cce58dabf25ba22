/*
 * Encodes and decodes pack index entries and builds the recovery data from which damaged stored
 * bytes can be rebuilt. Writer and reader functions mirror each other: AppendPackIndexEntry lays
 * down the fields in the order ParsePackIndex takes them, and VerifyAndRepair consumes the block
 * CRCs and parity that BuildRecoveryRecord produces. A change on one side therefore needs the same
 * change on the other. Everything works on buffers given by the caller.
 */
#include "storage/pack_format.h"

#include <cstring>

#include "base/byte_reader.h"
#include "base/checksum.h"
#include "base/report.h"
#include "platform/text_codec.h"

namespace talven {

namespace {

std::array<uint8_t, 256> BuildTable() {
  std::array<uint8_t, 256> table{};
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i);
  // No number occurs in two pairs, so the swaps do not interact and the table is its own inverse:
  // T[3] = 10 and T[10] = 3.
  static constexpr std::pair<int, int> kSwaps[] = {{3, 10},  {17, 25}, {22, 27}, {31, 46},
                                                   {40, 52}, {59, 64}, {75, 84}, {100, 200}};
  for (const auto& [a, b] : kSwaps) std::swap(table[a], table[b]);
  return table;
}

// The trace takes engine text (Shift-JIS); the messages are written here in UTF-8.
std::string Sjis(std::string_view utf8) {
  std::string out;
  Utf8ToCp932(utf8, out);
  return out;
}

uint16_t BlockCrc16(const uint8_t* data, size_t size) {
  return static_cast<uint16_t>(Crc32(data, size) & 0xFFFF);
}

}  // namespace

const std::array<uint8_t, 256>& PackNameLengthTable() {
  static const std::array<uint8_t, 256> table = BuildTable();
  return table;
}

uint8_t EncodeNameLength(uint8_t length) {
  const auto& table = PackNameLengthTable();
  // Finds the slot that holds `length` and counts it back from 255. For length 3 the slot is 10,
  // so the code is 245, and decoding reads T[255 - 245] = 3.
  for (int i = 0; i < 256; ++i) {
    if (table[i] == length) return static_cast<uint8_t>(255 - i);
  }
  return 0;  // unreachable: the table is a permutation
}

bool ParsePackIndex(std::span<const uint8_t> index, uint32_t count,
                    std::vector<PackIndexEntry>* out) {
  ByteReader reader(index);
  for (uint32_t i = 0; i < count; ++i) {
    PackIndexEntry entry;
    entry.entry_offset = static_cast<uint32_t>(reader.pos());
    entry.hash = reader.U32();
    const int length = DecodeNameLength(reader.U8());
    const auto name = reader.Take(static_cast<size_t>(length));
    entry.file_type = reader.U8();
    entry.compression = reader.U8();
    entry.expanded_size = reader.U32();
    entry.stored_size = reader.U32();
    entry.data_offset = reader.U32();
    entry.checksum = reader.U32();
    // One check covers all the reads of this entry, so the name is decoded and the entry stored
    // only after it. Entries are added to what `out` already holds; a caller reusing the vector
    // clears it first.
    if (!reader.ok()) return false;
    entry.name.resize(name.size());
    for (size_t k = 0; k < name.size(); ++k) entry.name[k] = static_cast<char>(~name[k]);
    out->push_back(std::move(entry));
  }
  return true;
}

void AppendPackIndexEntry(std::string_view name, uint8_t file_type, uint8_t compression,
                          uint32_t expanded_size, uint32_t stored_size, uint32_t data_offset,
                          uint32_t checksum, std::vector<uint8_t>* out) {
  auto u32 = [out](uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  // The hash covers the plain name bytes, case included, before they are complemented. The name
  // must fit in 255 bytes, because the length written next keeps only its low byte.
  u32(Crc32(name));
  out->push_back(EncodeNameLength(static_cast<uint8_t>(name.size())));
  for (char c : name) out->push_back(static_cast<uint8_t>(~static_cast<uint8_t>(c)));
  out->push_back(file_type);
  out->push_back(compression);
  u32(expanded_size);
  u32(stored_size);
  u32(data_offset);
  u32(checksum);
}

std::vector<uint8_t> BuildRecoveryRecord(std::span<const uint8_t> stored, bool with_parity) {
  // Rounds up: 2500 bytes make 3 blocks, the last holding 452, and the finished record is 8 + 2 *
  // 3 + 1024 = 1038 bytes.
  const size_t blocks = (stored.size() + kRecoveryBlockSize - 1) / kRecoveryBlockSize;
  std::vector<uint8_t> out(8);
  if (!with_parity) return out;  // P = 0, N = 0
  StoreU32(out.data(), static_cast<uint32_t>(kRecoveryBlockSize));
  StoreU32(out.data() + 4, static_cast<uint32_t>(blocks));
  std::vector<uint8_t> parity(kRecoveryBlockSize, 0);
  for (size_t j = 0; j < blocks; ++j) {
    const size_t begin = j * kRecoveryBlockSize;
    const size_t len = std::min(kRecoveryBlockSize, stored.size() - begin);
    const uint16_t crc = BlockCrc16(stored.data() + begin, len);
    out.push_back(static_cast<uint8_t>(crc));
    out.push_back(static_cast<uint8_t>(crc >> 8));
    for (size_t k = 0; k < len; ++k) parity[k] ^= stored[begin + k];
  }
  out.insert(out.end(), parity.begin(), parity.end());
  return out;
}

RepairResult VerifyAndRepair(std::span<uint8_t> buffer, uint32_t checksum,
                             std::span<const uint8_t> recovery, std::string_view name,
                             Trace* trace) {
  if (Adler32(1, buffer.data(), buffer.size()) == checksum) return RepairResult::kIntact;
  if (trace != nullptr) {
    trace->Line("[" + std::string(name) + "] " +
                Sjis("ファイルに破損が見つかりました。修復を試みます。"));
  }
  ByteReader reader(recovery);
  const uint32_t parity_size = reader.U32();
  const uint32_t block_count = reader.U32();
  if (!reader.ok() || parity_size != kRecoveryBlockSize) return RepairResult::kFailed;
  const size_t blocks = (buffer.size() + kRecoveryBlockSize - 1) / kRecoveryBlockSize;
  if (block_count != blocks) return RepairResult::kFailed;
  const auto crcs = reader.Take(2 * blocks);
  const auto stored_parity = reader.Take(kRecoveryBlockSize);
  if (!reader.ok()) return RepairResult::kFailed;

  uint8_t parity[kRecoveryBlockSize] = {};
  for (size_t pos = 0; pos < buffer.size(); ++pos) parity[pos % kRecoveryBlockSize] ^= buffer[pos];
  for (size_t j = 0; j < blocks; ++j) {
    const size_t begin = j * kRecoveryBlockSize;
    const size_t len = std::min(kRecoveryBlockSize, buffer.size() - begin);
    if (BlockCrc16(buffer.data() + begin, len) == LoadU16(crcs.data() + 2 * j)) continue;
    for (size_t k = 0; k < kRecoveryBlockSize; ++k) {
      if (stored_parity[k] == parity[k] || begin + k >= buffer.size()) continue;
      // Parity is the XOR of all blocks, so XORing it with the other blocks leaves the lost byte:
      // for 0x11, 0x22, 0x33 the parity is 0x00, and 0x00 ^ 0x11 ^ 0x33 gives 0x22 back. This
      // needs the other blocks to be sound at this position.
      uint8_t value = stored_parity[k];
      for (size_t other = 0; other < blocks; ++other) {
        const size_t pos = other * kRecoveryBlockSize + k;
        if (other != j && pos < buffer.size()) value ^= buffer[pos];
      }
      buffer[begin + k] = value;
    }
  }
  // With two damaged blocks the rebuilt bytes can be wrong, which this second checksum catches.
  // The buffer may already be changed by then, so callers must discard it after kFailed.
  if (Adler32(1, buffer.data(), buffer.size()) != checksum) return RepairResult::kFailed;
  if (trace != nullptr)
    trace->Line("[" + std::string(name) + "] " + Sjis("ファイルの修復に成功しました。"));
  return RepairResult::kRepaired;
}

int UpdatePackSlot(std::string_view path) {
  size_t start = path.size();
  while (start > 0 && path[start - 1] != '\\' && path[start - 1] != '/') --start;
  std::string_view file = path.substr(start);
  const size_t dot = file.rfind('.');
  if (dot != std::string_view::npos) file = file.substr(0, dot);
  // The slot digit must be the seventh and last character: "pac\Update3.kpf" gives 3, while
  // "update10.kpf" is too long and "update0.kpf" fails the digit test, so both give 0.
  if (file.size() != 7) return 0;
  static constexpr char kUpdate[] = "update";
  for (int i = 0; i < 6; ++i) {
    char c = file[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != kUpdate[i]) return 0;
  }
  return file[6] >= '1' && file[6] <= '9' ? file[6] - '0' : 0;
}

}  // namespace talven
