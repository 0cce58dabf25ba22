// The resource loader: every file the engine reads as game data goes through it.
//
// Sources, searched in a fixed order:
//   1. the preload cache (4 groups of at most 512 files, order of use),
//   2. the compiler's file list (development runs),
//   3. normal game: a loose file under the current folder, then the packs;
//      embedded mode: the packs, then a loose file.
// Results of Load: 0 loaded; -1 not found or the lookup failed; -2 a pack entry damaged beyond
// repair or not expandable; -3 the file or pack could not be opened or read, or memory ran out.
// Buffers are std::vector<uint8_t> owned by the caller. Errors are reported through the Reporter
// with the loader's codes (104060, 104010, 104030, 901040, and the pack format's
// through the pack source) only when the caller asks for reports.
//
// Thread-safe: the script thread and the sound thread may load at the same time.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "storage/host_files.h"
#include "storage/pack_source.h"

namespace talven {

class Reporter;

// File type codes.
enum FileType : uint8_t {
  kFileOther = 0,
  kFileBmp = 1,
  kFilePng = 2,
  kFileJpeg = 3,
  kFileGif = 4,
  kFileWav = 5,
  kFileOgg = 6,
  kFilePsd = 7,
};

// The type code from a name's ending, case-insensitive: ".bmp" 1, ".png" 2, ".jpg" 3, ".gif" 4,
// ".wav" 5, ".ogg" 6, ".psd" 7, anything else 0.
uint8_t FileTypeFromName(std::string_view name);

enum class ResourceSource : uint8_t {
  kNone = 0,      // not looked up yet
  kLoose = 1,     // loose file under the current folder
  kPack = 2,      // pack entry
  kCompiler = 3,  // file from the compiler
  kPreload = 4,   // preload cache
};

// The resource record: where a file is (filled by a lookup) and how big it was (filled by a load).
struct ResourceRecord {
  int32_t size = 0;  // size of the loaded file in bytes
  ResourceSource source = ResourceSource::kNone;
  uint8_t file_type = kFileOther;     // file type code
  int32_t entry_number = -1;          // source 2: position in the global entry index
  int32_t pack_number = -1;           // source 2: the pack that holds the entry
  int64_t data_record_offset = -1;    // source 2: offset of the compression byte in its pack
  int32_t compiler_file_number = -1;  // source 3: position in the compiler's file list
  int32_t cache_group = -1;           // source 4: group 0 to 3
  int32_t cache_slot = -1;            // source 4: position in the group
  std::string name;                   // the name as it was looked up (for the load)
  std::filesystem::path host_path;    // source 1: the resolved host file
};

// One file of the preload cache or of the compiler's file list.
struct StoredFile {
  std::string name;  // at most 260 bytes (preload cache)
  uint8_t file_type = kFileOther;
  std::vector<uint8_t> bytes;  // size() is the file's size
};

// Preload cache.
class PreloadCache {
 public:
  static constexpr int kGroups = 4;
  static constexpr int kFilesPerGroup = 512;
  static constexpr size_t kMaxName = 260;

  // Position of the first file named `name` (case-insensitive), groups 0..3 in order, each
  // first to last. False when absent.
  bool Find(std::string_view name, int* group, int* slot) const;
  // Appends a file at the end of `group`; a full group drops its first (oldest) file first.
  // The name is cut to 260 bytes. Returns the new slot, or -1 for a bad group.
  int Add(int group, std::string_view name, uint8_t file_type, std::vector<uint8_t> bytes);
  // Moves a file to the end of its group (most recently used). Returns its new slot.
  int Touch(int group, int slot);
  void Remove(int group, int slot);
  void Clear(int group);
  void ClearAll();

  int count(int group) const;
  int64_t total_bytes(int group) const;
  // The file at a position; nullptr for a bad position.
  const StoredFile* at(int group, int slot) const;

 private:
  std::array<std::vector<StoredFile>, kGroups> groups_;
  std::array<int64_t, kGroups> totals_{};
};

enum class MediaKind : uint8_t { kImage = 0, kSound = 1 };

class ResourceLoader {
 public:
  // `reporter` is not owned and must outlive the loader (it may be null: nothing is reported).
  explicit ResourceLoader(Reporter* reporter = nullptr);
  ~ResourceLoader();
  ResourceLoader(const ResourceLoader&) = delete;
  ResourceLoader& operator=(const ResourceLoader&) = delete;

  // --- Wiring (start-up, compiler link) ---
  void SetReporter(Reporter* reporter);  // not owned
  // The folder loose files are read from: the engine folder, or in a development run the
  // project folder. Forgets the directory cache.
  void SetCurrentFolder(const std::filesystem::path& folder);
  std::filesystem::path current_folder() const;
  // The packs; not owned; null means there are no packs.
  void SetPackSource(const PackSource* packs);
  // Embedded mode: the packs are searched before loose files.
  void SetEmbeddedMode(bool embedded);
  bool embedded_mode() const;
  // Extension orders from the configuration script: only the first
  // 4 image codes (1 .png, 2 .bmp, 3 .jpg, 4 .gif) and the first 2 sound codes (1 .ogg, 2 .wav)
  // are used; other values are skipped. Until set: image 1,2,3,4 and sound 1,2.
  void SetImageOrder(std::span<const uint8_t> codes);
  void SetSoundOrder(std::span<const uint8_t> codes);
  // The compiler's file list, replaced as a whole by the compiler link.
  void SetCompilerFiles(std::vector<StoredFile> files);
  void ClearCompilerFiles();
  size_t compiler_file_count() const;

  // --- the resource loader interfaces ---
  // Load a file. With `look_up_first` the record is cleared and the lookup runs; without it the
  // record must hold a lookup result. On success `out` holds the bytes and record->size their
  // count; on failure `out` is empty. Results 0, -1, -2, -3.
  int Load(ResourceRecord* record, std::string_view name, bool report_errors, bool look_up_first,
           std::vector<uint8_t>* out);
  // Convenience: Load with look up first, a record of its own.
  int LoadFile(std::string_view game_name, bool report_errors, std::vector<uint8_t>* out);
  // Find an image or sound: 0 found (the record holds the source and record->name the name that
  // was found), 1 found in none of the tries, -1 an error occurred (reported when
  // `report_errors`). Then call Load without look up first.
  int FindMedia(ResourceRecord* record, std::string_view name, MediaKind kind,
                bool report_errors = true);
  // Test for existence: the lookup of Load, without loading and without messages.
  bool Exists(std::string_view name);

  // The name normalisation of Find an image or sound: "/"-separated segments with "." and ".."
  // resolved, ASCII letters lowered, "/" turned into "\" (Shift-JIS aware).
  static std::string NormalizeMediaName(std::string_view name);

  // --- Preload cache ---
  // Preload into group `group` (0..3) the image or sound `name`: looked up like FindMedia; a file
  // found in the same group moves to its end and nothing is read; otherwise it is loaded and
  // appended (a full group drops its oldest file). Returns 0 done, 1 not found, -1 lookup error,
  // or a negative load result.
  int Preload(int group, std::string_view name, MediaKind kind, bool report_errors = true);
  // Direct access to the cache; hold the returned lock while using the reference.
  std::unique_lock<std::mutex> LockCache();
  PreloadCache& preload_cache() { return cache_; }

  // The host mapping of the current folder (for tests, benchmarks and other readers).
  HostFolder& current_host_folder() { return current_; }

 private:
  enum class LookupResult { kFound, kNotFound, kError };
  LookupResult Lookup(ResourceRecord* record, std::string_view name, bool detect_type,
                      bool report_errors);
  LookupResult LookupLoose(ResourceRecord* record, std::string_view name, bool detect_type);
  LookupResult LookupPacks(ResourceRecord* record, std::string_view name, bool report_errors);
  int ReadFromSource(ResourceRecord* record, bool report_errors, std::vector<uint8_t>* out);
  int Report(bool report_errors, int code, std::string_view arg);

  Reporter* reporter_ = nullptr;       // not owned
  const PackSource* packs_ = nullptr;  // not owned
  bool embedded_ = false;
  std::array<uint8_t, 4> image_order_{1, 2, 3, 4};
  std::array<uint8_t, 2> sound_order_{1, 2};
  HostFolder current_;
  mutable std::mutex mutex_;  // guards the cache and the compiler list
  PreloadCache cache_;
  std::vector<StoredFile> compiler_files_;
};

}  // namespace talven
