/*
 * Gathers pack archives from the engine folder, or one pack embedded in an executable, and merges
 * their indexes into a single table for lookup by name. Build and BuildEmbedded both reset the
 * state, register packs and then call BuildIndex, which fills parallel arrays and sorts them by
 * hash. Find searches those arrays in memory and yields a pack number and data record offset; Read
 * takes both, opens the pack and returns the checked, expanded bytes. Registration order matters,
 * since a pack's number is its position in the list and update packs must come after the packs
 * they override.
 */
#include "storage/pack_registry.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <new>
#include <numeric>

#include "base/byte_reader.h"
#include "base/checksum.h"
#include "base/report.h"
#include "base/sjis.h"
#include "platform/host_folders.h"
#include "platform/text_codec.h"
#include "private/pack_file.h"
#include "storage/pack_format.h"

namespace talven {

namespace {

constexpr int kErrNoMemory = 100010;
constexpr int kErrFileNoMemory = 104030;
constexpr int kErrDamaged = 104100;
constexpr int kErrTooManyFolders = 104110;
constexpr int kErrTooDeep = 104111;
constexpr int kErrVersion = 104120;
constexpr int kErrTooManyPacks = 104130;
constexpr int kErrTooManyEntries = 104140;
constexpr int kErrDuplicate = 104150;
constexpr int kErrExpandMemory = 106010;
constexpr int kErrExpandBuffer = 900040;
constexpr int kErrPackOpen = 901040;

constexpr int kMaxQueuedFolders = 1000;
constexpr int kMaxFolderDepth = 32;
// The engine folder itself has depth 1, so a "pac" folder directly inside it is walked, but a
// "pac" inside that one is not.
constexpr int kWalkDepthLimit = 1;

bool EndsWithKpf(std::string_view name) {
  return name.size() > 3 && SjisEqualsIgnoreCase(name.substr(name.size() - 4), ".kpf");
}

// A host file name in the engine's text: CP932 when the host stored UTF-8 that converts.
std::string EngineName(const std::string& host) {
  std::string cp932;
  if (Utf8ToCp932(host, cp932)) return cp932;
  return host;
}

}  // namespace

// Either pointer may be null: errors then go unreported, or the damage and repair lines unwritten,
// while the results stay the same.
PackRegistry::PackRegistry(Reporter* reporter, Trace* trace) : reporter_(reporter), trace_(trace) {}
PackRegistry::~PackRegistry() = default;

// The -1 carries no detail. The bool methods discard it with a comma, as in `return Fail(...),
// false`, so the error is reported and the method still returns false.
int PackRegistry::Fail(int code, std::string_view text) const {
  if (reporter_ != nullptr) reporter_->Report(code, true, {ReportArg::Text(text)});
  return -1;
}

int PackRegistry::FailNumber(int code, int64_t number) const {
  if (reporter_ != nullptr) reporter_->Report(code, true, {ReportArg::Int(number)});
  return -1;
}

void PackRegistry::Reset() {
  packs_.clear();
  // An empty string marks a slot for which no update pack was found.
  update_slots_.assign(9, std::string());
  update_hosts_.assign(9, std::filesystem::path());
  total_entries_ = 0;
  packed_mode_ = false;
  embedded_ = false;
  hashes_.clear();
  pack_numbers_.clear();
  length_code_offsets_.clear();
  name_offsets_.clear();
  name_lengths_.clear();
  file_types_.clear();
  names_.clear();
}

bool PackRegistry::Build(const std::filesystem::path& engine_folder) {
  Reset();
  // Pinned now: packs are opened from the engine folder even if the working folder changes.
  if (!Discover(AbsolutePath(engine_folder))) return false;
  return BuildIndex();
}

// The pack starts `pack_base` bytes into the executable, and the base is kept with the pack so
// that later reads use it too. Packed mode is switched on here whatever names the pack holds, and
// only after Reset, which clears it.
bool PackRegistry::BuildEmbedded(const std::filesystem::path& exe_path, uint64_t pack_base) {
  Reset();
  embedded_ = true;
  if (!RegisterPack(exe_path.string(), exe_path, pack_base)) return false;
  if (!BuildIndex()) return false;
  packed_mode_ = true;
  return true;
}

bool PackRegistry::Discover(const std::filesystem::path& engine_folder) {
  struct Folder {
    std::filesystem::path host;
    std::string path;  // game-style, lower case
    int depth;
  };
  std::deque<Folder> queue;
  queue.push_back({engine_folder, ".", 1});
  int queued = 1;
  while (!queue.empty()) {
    const Folder folder = queue.front();
    queue.pop_front();
    std::vector<FolderEntry> items;
    ListFolder(folder.host, &items);  // a listing cut short keeps the names it read
    // The host may list names in any order; sorting keeps the pack numbers the same from run to
    // run.
    std::sort(items.begin(), items.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    for (const FolderEntry& item : items) {
      std::string name = EngineName(item.name);
      if (item.is_directory) {
        if (!SjisEqualsIgnoreCase(name, "pac") || folder.depth > kWalkDepthLimit) continue;
        if (queued >= kMaxQueuedFolders) return FailNumber(kErrTooManyFolders, 0), false;
        if (folder.depth >= kMaxFolderDepth) return FailNumber(kErrTooDeep, 0), false;
        queue.push_back({folder.host / item.name, SjisLowerAsciiCopy(folder.path + "\\" + name),
                         folder.depth + 1});
        ++queued;
        continue;
      }
      if (!item.is_regular || !EndsWithKpf(name)) continue;
      std::string path = SjisLowerAsciiCopy(folder.path + "\\" + name);
      // "update1.kpf" is exactly 11 bytes. UpdatePackSlot cuts at the last backslash byte, which
      // can also be the second byte of a Shift-JIS character, so a longer name could otherwise be
      // given a slot.
      const int slot = name.size() == 11 ? UpdatePackSlot(name) : 0;
      if (slot != 0) {
        update_slots_[slot - 1] = std::move(path);
        update_hosts_[slot - 1] = folder.host / item.name;
        continue;
      }
      if (!RegisterPack(std::move(path), folder.host / item.name)) return false;
    }
  }
  for (int slot = 0; slot < 9; ++slot) {
    if (update_slots_[slot].empty()) continue;
    if (!RegisterPack(update_slots_[slot], update_hosts_[slot])) return false;
  }
  return true;
}

// Returns false only for errors that must stop the build. The limits are inclusive: the 100th pack
// and the 100000th entry are accepted, the next ones refused. Files without the magic count
// towards neither.
bool PackRegistry::RegisterPack(std::string path, const std::filesystem::path& host_path,
                                uint64_t base_offset) {
  PackFile file(host_path, base_offset);
  if (!file.is_open()) return Fail(kErrPackOpen, path), false;
  uint8_t header[16] = {};
  if (!file.ReadAt(0, header, 4) || std::memcmp(header, kPackMagic, 4) != 0) {
    return true;  // not a pack (a file too short for the magic too): passed over silently
  }
  // The magic was read on its own first, so a file that has it but ends within these 16 bytes is
  // an error, not a file to pass over.
  if (!file.ReadAt(0, header, sizeof header)) return Fail(kErrVersion, path), false;
  const int32_t version = LoadI32(header + 4);
  if (version < kMinPackVersion) return Fail(kErrVersion, path), false;
  const uint32_t count = LoadU32(header + 8);
  total_entries_ += count;
  if (total_entries_ > static_cast<uint64_t>(kMaxPackEntries)) {
    return FailNumber(kErrTooManyEntries, kMaxPackEntries), false;
  }
  if (packs_.size() + 1 > static_cast<size_t>(kMaxPacks)) {
    return FailNumber(kErrTooManyPacks, kMaxPacks), false;
  }
  packs_.push_back({std::move(path), host_path, base_offset, count});
  return true;
}

// Position i in each of the arrays describes the same entry, so every entry must add exactly one
// element to each. The names lie end to end in one string, reached by offset and length. Find
// relies on the final sort, so no lookup may be made until a build has succeeded.
bool PackRegistry::BuildIndex() {
  const size_t total = static_cast<size_t>(total_entries_);
  try {
    hashes_.reserve(total);
    pack_numbers_.reserve(total);
    length_code_offsets_.reserve(total);
    name_offsets_.reserve(total);
    name_lengths_.reserve(total);
    file_types_.reserve(total);
  } catch (const std::bad_alloc&) {
    return FailNumber(kErrNoMemory, 0), false;
  }
  // Live entries by hash and lower-cased name: the format's "equal hash, then names equal ignoring
  // case" comparison against every earlier entry. Withdrawn entries never match again.
  std::unordered_map<std::string, uint32_t> live;
  live.reserve(total);
  std::vector<uint8_t> index;
  std::vector<PackIndexEntry> entries;
  for (size_t p = 0; p < packs_.size(); ++p) {
    Pack& pack = packs_[p];
    PackFile file(pack.host_path, pack.base);
    if (!file.is_open()) return Fail(kErrPackOpen, pack.path), false;
    uint8_t counts[8];
    if (!file.ReadAt(8, counts, sizeof counts)) return Fail(kErrVersion, pack.path), false;
    const uint32_t count = LoadU32(counts);
    const uint32_t index_size = LoadU32(counts + 4);
    if (count != pack.entry_count) {
      // The file changed since registration; keep the limits.
      total_entries_ = total_entries_ - pack.entry_count + count;
      if (total_entries_ > static_cast<uint64_t>(kMaxPackEntries)) {
        return FailNumber(kErrTooManyEntries, kMaxPackEntries), false;
      }
      pack.entry_count = count;
    }
    // Checked before the resize, so a damaged size field cannot ask for more memory than the file
    // has bytes.
    if (!file.Contains(kPackHeaderSize, index_size)) return Fail(kErrVersion, pack.path), false;
    try {
      index.resize(index_size);
    } catch (const std::bad_alloc&) {
      return FailNumber(kErrNoMemory, 0), false;
    }
    if (!file.ReadAt(kPackHeaderSize, index.data(), index.size())) {
      return Fail(kErrVersion, pack.path), false;
    }
    entries.clear();
    if (!ParsePackIndex(index, count, &entries)) return Fail(kErrVersion, pack.path), false;
    const bool update_pack = UpdatePackSlot(pack.path) != 0;
    for (const PackIndexEntry& entry : entries) {
      const uint32_t number = static_cast<uint32_t>(hashes_.size());
      std::string key(4 + entry.name.size(), '\0');
      StoreU32(reinterpret_cast<uint8_t*>(key.data()), entry.hash);
      std::memcpy(key.data() + 4, entry.name.data(), entry.name.size());
      // Only the name part is lowered. The four hash bytes before it are binary, and a byte such
      // as 0x41 would turn into 0x61 and make different hashes look equal.
      std::string lowered = key.substr(4);
      SjisLowerAscii(lowered);
      key.replace(4, std::string::npos, lowered);
      auto [it, inserted] = live.try_emplace(std::move(key), number);
      if (!inserted) {
        const uint32_t earlier = it->second;
        if (!update_pack) {
          return Fail(kErrDuplicate, std::string_view(names_).substr(name_offsets_[earlier],
                                                                     name_lengths_[earlier])),
                 false;
        }
        // The replaced entry stays in the arrays, because the numbers of later entries count on
        // its place. Its hash is changed instead: to 0, or to 1 if it was 0 already, so it always
        // differs from the old value and a lookup by that value passes it by.
        hashes_[earlier] = hashes_[earlier] == 0 ? 1 : 0;
        it->second = number;
      }
      hashes_.push_back(entry.hash);
      pack_numbers_.push_back(static_cast<int32_t>(p));
      length_code_offsets_.push_back(entry.length_code_offset());
      name_offsets_.push_back(static_cast<uint32_t>(names_.size()));
      name_lengths_.push_back(static_cast<uint8_t>(entry.name.size()));
      file_types_.push_back(entry.file_type);
      names_ += entry.name;
      if (SjisEqualsIgnoreCase(entry.name, "kxbin\\kxcfg.kbn")) packed_mode_ = true;
    }
  }
  // Sort the arrays together by hash; equal hashes keep registration order.
  std::vector<uint32_t> order(hashes_.size());
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(),
                   [this](uint32_t a, uint32_t b) { return hashes_[a] < hashes_[b]; });
  auto permute = [&order](auto& values) {
    std::remove_reference_t<decltype(values)> sorted(values.size());
    for (size_t i = 0; i < order.size(); ++i) sorted[i] = values[order[i]];
    values.swap(sorted);
  };
  permute(hashes_);
  permute(pack_numbers_);
  permute(length_code_offsets_);
  permute(name_offsets_);
  permute(name_lengths_);
  permute(file_types_);
  return true;
}

// Entry numbers are positions after the sort. One out of range throws std::out_of_range, and the
// returned view lasts only until the next build changes the names.
std::string_view PackRegistry::entry_name(int entry_number) const {
  return std::string_view(names_).substr(name_offsets_.at(entry_number),
                                         name_lengths_.at(entry_number));
}

PackFindResult PackRegistry::Find(std::string_view name, PackHit* hit,
                                  std::string* failed_pack_path) const {
  (void)failed_pack_path;  // names are held in memory: no pack is opened by a lookup
  const uint32_t hash = Crc32(name);
  auto it = std::lower_bound(hashes_.begin(), hashes_.end(), hash);
  for (; it != hashes_.end() && *it == hash; ++it) {
    const size_t i = static_cast<size_t>(it - hashes_.begin());
    if (!SjisEqualsIgnoreCase(entry_name(static_cast<int>(i)), name)) continue;
    hit->entry_number = static_cast<int32_t>(i);
    hit->pack_number = pack_numbers_[i];
    hit->file_type = file_types_[i];
    // Steps over the length code, the name and the file type to the compression byte. For the
    // first entry of a pack with a 5-byte name: 36 + 1 + 5 + 1 = 43.
    hit->data_record_offset =
        static_cast<int64_t>(length_code_offsets_[i]) + 1 + name_lengths_[i] + 1;
    return PackFindResult::kFound;
  }
  return PackFindResult::kNotFound;
}

// Takes the pack number and offset that Find returned and reads sizes and checksum afresh from the
// pack; `name` serves only for messages. Any result but kOk leaves `out` empty. Clearing
// `report_errors` silences the reporter, but repair lines still go to the trace.
PackReadResult PackRegistry::Read(int32_t pack_number, int64_t data_record_offset,
                                  std::string_view name, bool report_errors,
                                  std::vector<uint8_t>* out) const {
  out->clear();
  auto fail_text = [&](int code, std::string_view text, PackReadResult result) {
    if (report_errors) Fail(code, text);
    return result;
  };
  if (pack_number < 0 || static_cast<size_t>(pack_number) >= packs_.size()) {
    return fail_text(kErrPackOpen, "", PackReadResult::kUnreadable);
  }
  const Pack& pack = packs_[pack_number];
  auto damaged = [&] {
    out->clear();
    if (report_errors && reporter_ != nullptr) {
      reporter_->Report(kErrDamaged, true, {ReportArg::Text(pack.path), ReportArg::Text(name)});
    }
    return PackReadResult::kDamaged;
  };
  PackFile file(pack.host_path, pack.base);
  if (!file.is_open()) return fail_text(kErrPackOpen, pack.path, PackReadResult::kUnreadable);
  uint8_t record[kDataRecordSize];
  if (data_record_offset < 0 ||
      !file.ReadAt(static_cast<uint64_t>(data_record_offset), record, sizeof record)) {
    return damaged();
  }
  const uint8_t compression = record[0];
  const uint32_t expanded_size = LoadU32(record + 1);
  const uint32_t stored_size = LoadU32(record + 5);
  const uint32_t data_offset = LoadU32(record + 9);
  const uint32_t checksum = LoadU32(record + 13);
  if (compression > 1) return fail_text(kErrPackOpen, pack.path, PackReadResult::kUnreadable);
  if (!file.Contains(data_offset, stored_size)) return damaged();
  // Refuses impossible sizes before memory is taken for them: 10 stored bytes can expand to at
  // most 10 * 1032 + 1024 = 11344.
  if (compression == 0 ? expanded_size != stored_size
                       : expanded_size > MaxPackExpansion(stored_size)) {
    return damaged();
  }
  if (expanded_size > kMaxPackEntryBytes) {
    return fail_text(kErrFileNoMemory, name, PackReadResult::kUnreadable);
  }
  // The recovery record after the stored bytes, as far as the file holds it.
  auto read_recovery = [&](std::vector<uint8_t>* recovery) {
    const uint64_t begin = static_cast<uint64_t>(data_offset) + stored_size;
    const uint64_t blocks = (stored_size + kRecoveryBlockSize - 1) / kRecoveryBlockSize;
    // Asks for the full record, 1038 bytes for 2500 stored, or for what is left of the file if
    // that is less. The inner min keeps the subtraction from wrapping below zero. A record cut
    // short matters only if the data proves damaged.
    const uint64_t want = std::min<uint64_t>(8 + 2 * blocks + kRecoveryBlockSize,
                                             file.size() - std::min(file.size(), begin));
    recovery->resize(want);
    if (!file.ReadAt(begin, recovery->data(), recovery->size())) recovery->clear();
  };
  try {
    out->resize(expanded_size);
  } catch (const std::bad_alloc&) {
    return fail_text(kErrFileNoMemory, name, PackReadResult::kUnreadable);
  }
  std::vector<uint8_t> recovery;
  if (compression == 0) {
    if (!file.ReadAt(data_offset, out->data(), stored_size)) return damaged();
    read_recovery(&recovery);
    if (VerifyAndRepair(*out, checksum, recovery, name, trace_) == RepairResult::kFailed) {
      return damaged();
    }
    return PackReadResult::kOk;
  }
  std::vector<uint8_t> stored;
  try {
    stored.resize(stored_size);
  } catch (const std::bad_alloc&) {
    out->clear();
    return fail_text(kErrFileNoMemory, name, PackReadResult::kUnreadable);
  }
  if (!file.ReadAt(data_offset, stored.data(), stored.size())) return damaged();
  auto expand = [&]() {
    // uncompress overwrites this with the length produced, so it must be set again for each
    // attempt.
    uLongf dest_len = expanded_size;
    const int rc = ::uncompress(out->data(), &dest_len, stored.data(), stored.size());
    if (rc == Z_OK && dest_len != expanded_size) return Z_DATA_ERROR;  // came up short
    return rc;
  };
  int rc = expand();
  // The stored bytes are checked against their checksum only once expansion has failed; the zlib
  // stream carries its own check of the expanded data. If they turn out intact, the second attempt
  // fails the same way and the entry is reported as damaged.
  if (rc == Z_DATA_ERROR) {
    read_recovery(&recovery);
    if (VerifyAndRepair(stored, checksum, recovery, name, trace_) == RepairResult::kFailed) {
      return damaged();
    }
    rc = expand();
    if (rc == Z_DATA_ERROR) return damaged();
  }
  if (rc == Z_OK) return PackReadResult::kOk;
  out->clear();
  // zlib gives this code when the stream holds more than `expanded_size` bytes.
  if (rc == Z_BUF_ERROR) return fail_text(kErrExpandBuffer, name, PackReadResult::kDamaged);
  return fail_text(kErrExpandMemory, name, PackReadResult::kDamaged);
}

}  // namespace talven
