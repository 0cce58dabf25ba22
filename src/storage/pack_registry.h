// The registry of packs: discovery, registration, the global entry index with update
// packs and duplicates, lookup, and reading entries with checksum, repair and expansion.
//
// The pack format's duplicate check (each entry against every earlier one) and its lookup (a scan
// of the sorted index) keep their results here with a hash map and a binary search: the first match
// in the sorted order wins, equal hashes keep registration order, and update packs withdraw the
// earlier entry exactly as the format defines it (its hash becomes 1 if it was 0, else 0). Names
// are kept in memory after the index is read, so a lookup touches no file.
//
// Reads never go outside the index buffer or the pack file, whatever the header says: an index
// whose entries run past its size (or an index larger than the file) is refused at start-up with
// 104120; an entry whose data or recovery record lies outside the file is damaged (104100).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "storage/pack_source.h"

namespace talven {

class Reporter;
class Trace;

class PackRegistry : public PackSource {
 public:
  // Neither is owned; both must outlive the registry. `trace` may be null.
  explicit PackRegistry(Reporter* reporter, Trace* trace = nullptr);
  ~PackRegistry() override;

  // Builds the registry from the engine folder: the walk over "." and its "pac" folder, the
  // update slots, then the global entry index. Returns false after an error report (start-up
  // then ends). Call once; a second call starts over.
  bool Build(const std::filesystem::path& engine_folder);
  // Embedded mode: the one pack inside the executable `exe_path`, whose offsets count from
  // `pack_base` (data offset + base offset). Sets packed mode.
  bool BuildEmbedded(const std::filesystem::path& exe_path, uint64_t pack_base);

  // The steps of Build, for tests: register one pack (its game-style path, e.g. ".\a.kpf", and
  // its host file), then build the index once all are registered.
  bool RegisterPack(std::string path, const std::filesystem::path& host_path,
                    uint64_t base_offset = 0);
  bool BuildIndex();

  // Packed mode: some pack holds kxbin\kxcfg.kbn (case-insensitive), or embedded mode.
  bool packed_mode() const { return packed_mode_; }
  bool embedded() const { return embedded_; }
  int pack_count() const { return static_cast<int>(packs_.size()); }
  int entry_count() const { return static_cast<int>(hashes_.size()); }
  const std::string& pack_path(int pack_number) const { return packs_.at(pack_number).path; }
  // The game-style paths of the update slots 1..9 ("" when empty).
  const std::string& update_slot(int slot) const { return update_slots_.at(slot - 1); }
  // The name of an entry in sorted order (for tests and tools).
  std::string_view entry_name(int entry_number) const;

  // PackSource
  PackFindResult Find(std::string_view name, PackHit* hit,
                      std::string* failed_pack_path) const override;
  PackReadResult Read(int32_t pack_number, int64_t data_record_offset, std::string_view name,
                      bool report_errors, std::vector<uint8_t>* out) const override;

 private:
  struct Pack {
    std::string path;                 // game-style path, lower case (messages, update check)
    std::filesystem::path host_path;  // the file to open
    uint64_t base = 0;                // embedded: offsets count from here
    uint32_t entry_count = 0;
  };
  bool Discover(const std::filesystem::path& engine_folder);
  int Fail(int code, std::string_view text) const;
  int FailNumber(int code, int64_t number) const;
  void Reset();

  Reporter* reporter_;  // not owned
  Trace* trace_;        // not owned, may be null
  std::vector<Pack> packs_;
  std::vector<std::string> update_slots_ = std::vector<std::string>(9);
  std::vector<std::filesystem::path> update_hosts_ = std::vector<std::filesystem::path>(9);
  uint64_t total_entries_ = 0;
  bool packed_mode_ = false;
  bool embedded_ = false;

  // The global entry index, sorted by hash (three parallel arrays as the format lays them out, plus
  // where each entry's decoded name and file type lie).
  std::vector<uint32_t> hashes_;
  std::vector<int32_t> pack_numbers_;
  std::vector<uint32_t> length_code_offsets_;
  std::vector<uint32_t> name_offsets_;  // into names_
  std::vector<uint8_t> name_lengths_;
  std::vector<uint8_t> file_types_;
  std::string names_;
};

}  // namespace talven
