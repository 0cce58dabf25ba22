// Checking a pack: the header, the index, and every entry's checksum, recovery and expansion.
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "base/byte_reader.h"
#include "base/checksum.h"
#include "kpfpack.h"
#include "storage/pack_format.h"

namespace talven::kpfpack {

namespace {

// Whether `stored` is one zlib stream that expands to exactly `expanded` bytes. The expansion
// goes through a small buffer and stops as soon as it passes `expanded`, so a damaged or hostile
// entry costs no more than its stored bytes can produce, and no memory of its claimed size.
bool ExpandsToExactly(std::span<const uint8_t> stored, uint64_t expanded) {
  // Zeroed because inflateInit reads the allocator fields, where null selects zlib's own, and the
  // input fields, which start out empty.
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return false;
  uint8_t buffer[64 * 1024];
  uint64_t total = 0;
  stream.next_in = const_cast<Bytef*>(stored.data());
  int rc = Z_OK;
  size_t left = stored.size();
  // Each round empties into the same buffer and only the count is kept: 100000 bytes take two
  // rounds, 65536 and then 34464. A stream cut short also ends the loop, since inflate stops
  // returning Z_OK once it has no input left and can make no progress.
  while (rc == Z_OK) {
    if (stream.avail_in == 0 && left > 0) {
      // avail_in is narrower than size_t, so larger input has to be handed over in pieces.
      const size_t chunk = std::min<size_t>(left, UINT32_MAX);
      stream.avail_in = static_cast<uInt>(chunk);
      left -= chunk;
    }
    stream.next_out = buffer;
    stream.avail_out = sizeof buffer;
    rc = inflate(&stream, Z_NO_FLUSH);
    total += sizeof buffer - stream.avail_out;
    if (total > expanded) break;
  }
  inflateEnd(&stream);
  // Bytes after the end of the stream are not read, as the player does not read them.
  return rc == Z_STREAM_END && total == expanded;
}

}  // namespace

// An unreadable pack has an empty entry list, which the loop alone would pass; a readable pack
// without entries does count as intact. A repairable entry does not.
bool PackCheck::all_intact() const {
  if (!readable) return false;
  for (const auto& e : entries) {
    if (e.state != EntryCheck::State::kIntact) return false;
  }
  return true;
}

// Faults in the header or index return at once with `readable` still false, because no entry can
// be located without them. After that a fault belongs to its entry and the loop goes on. With
// `check_data` false only the index fields are tested, so kIntact then says nothing about the data
// itself.
PackCheck CheckPack(std::span<const uint8_t> pack, bool check_data) {
  PackCheck check;
  if (pack.size() < 4 || std::memcmp(pack.data(), kPackMagic, 4) != 0) {
    check.problem = "not a pack (wrong magic)";
    return check;
  }
  if (pack.size() < kPackHeaderSize) {
    check.problem = "header cut short";
    return check;
  }
  check.version = LoadI32(pack.data() + 4);
  // Read as unsigned, so a field of 0xFFFFFFFF is compared as 4294967295 and not as -1.
  const uint32_t count = LoadU32(pack.data() + 8);
  const uint32_t index_size = LoadU32(pack.data() + 12);
  if (check.version < kMinPackVersion) {
    check.problem = "version " + std::to_string(check.version) + " is refused (below 234)";
    return check;
  }
  if (count > static_cast<uint32_t>(kMaxPackEntries)) {
    check.problem = std::to_string(count) + " entries: the player reads at most " +
                    std::to_string(kMaxPackEntries) + " in all its packs together";
    return check;
  }
  // The subtraction cannot wrap, as the pack is already known to hold a whole header.
  if (index_size > pack.size() - kPackHeaderSize) {
    check.problem = "index runs past the end of the file";
    return check;
  }
  std::vector<PackIndexEntry> entries;
  if (!ParsePackIndex(pack.subspan(kPackHeaderSize, index_size), count, &entries)) {
    check.problem = "index entries run past the index size";
    return check;
  }
  check.readable = true;
  for (const PackIndexEntry& entry : entries) {
    EntryCheck e;
    e.name = entry.name;
    e.file_type = entry.file_type;
    e.compression = entry.compression;
    e.expanded_size = entry.expanded_size;
    e.stored_size = entry.stored_size;
    // Overwrites both state and problem, so a later call can turn a repairable entry into a
    // damaged one.
    auto damaged = [&e](std::string why) {
      e.state = EntryCheck::State::kDamaged;
      e.problem = std::move(why);
    };
    // The first test that fails names the problem, and later ones lean on earlier ones: the slices
    // below are valid only because the bounds test came first. In a pack of 1000 bytes, an entry
    // at offset 900 with 200 stored bytes fails, since 200 is more than the 100 left.
    if (entry.hash != Crc32(entry.name)) {
      damaged("name hash does not match the name");
    } else if (entry.compression > 1) {
      damaged("unknown compression " + std::to_string(entry.compression));
    } else if (entry.data_offset > pack.size() ||
               entry.stored_size > pack.size() - entry.data_offset) {
      damaged("data lie outside the file");
    } else if (entry.compression == 0 && entry.expanded_size != entry.stored_size) {
      damaged("stored entry with differing sizes");
    } else if (entry.expanded_size > MaxPackExpansion(entry.stored_size)) {
      damaged("expanded size " + std::to_string(entry.expanded_size) + " is more than its " +
              std::to_string(entry.stored_size) + " stored bytes can hold");
    } else if (entry.expanded_size > kMaxPackEntryBytes) {
      damaged("expanded size " + std::to_string(entry.expanded_size) +
              " is more than the player reads (" + std::to_string(kMaxPackEntryBytes) + ")");
    } else if (check_data) {
      // A working copy, because a repair changes the bytes and the expansion below must run on the
      // repaired ones. The pack itself stays as it is.
      std::vector<uint8_t> stored(pack.begin() + entry.data_offset,
                                  pack.begin() + entry.data_offset + entry.stored_size);
      const size_t after = static_cast<size_t>(entry.data_offset) + entry.stored_size;
      // Runs to the end of the pack, not just to the end of this entry's record; it is empty when
      // the data end the file.
      const auto recovery = pack.subspan(after);
      const RepairResult repair =
          VerifyAndRepair(stored, entry.checksum, recovery, e.name, nullptr);
      // Tested before the repair result, so an entry without these 8 bytes is damaged even when
      // its checksum matches. It also guards the four-byte load below.
      if (recovery.size() < 8) {
        damaged("recovery record missing");
      } else if (repair == RepairResult::kFailed) {
        damaged(LoadU32(recovery.data()) == 0 ? "checksum differs; no recovery data"
                                              : "checksum differs; cannot be repaired");
      } else {
        if (repair == RepairResult::kRepaired) {
          e.state = EntryCheck::State::kRepairable;
          e.problem = "checksum differs; one block can be repaired";
        }
        // Repaired entries are expanded too; one that fails here ends up damaged, not repairable.
        // Stored entries have nothing to expand.
        if (entry.compression == 1 && !ExpandsToExactly(stored, entry.expanded_size)) {
          damaged("zlib stream does not expand to " + std::to_string(entry.expanded_size) +
                  " bytes");
        }
      }
    }
    // Damaged entries are added as well, so the results keep the order and number of the index.
    check.entries.push_back(std::move(e));
  }
  return check;
}

}  // namespace talven::kpfpack
