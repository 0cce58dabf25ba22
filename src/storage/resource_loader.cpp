/*
 * Turns a game file name into bytes from one of four places: the preload cache, the compiler
 * files, loose files in the current folder, or the packs. Lookup picks the place and notes it in a
 * ResourceRecord, ReadFromSource follows that record to fetch the bytes, and Load joins the two.
 * FindMedia puts normalizing and extension guessing in front of Lookup, and Preload stores what it
 * finds in the cache. One mutex guards the cache, the compiler files and the extension orders; it
 * is released between lookup and read, so a record can go stale in between.
 */
#include "storage/resource_loader.h"

#include <new>
#include <utility>

#include "base/report.h"
#include "base/sjis.h"
#include "platform/file_io.h"

namespace talven {

namespace {

constexpr int kErrNotFound = 104060;
constexpr int kErrCannotRead = 104010;
constexpr int kErrNoMemory = 104030;
constexpr int kErrPackOpen = 901040;

// ReadFromSource's result for a loose file that could not be opened: -1 after a lookup (the
// lookup could not open the file it found), -3 for a load from a given record.
constexpr int kLooseOpenFailed = -4;

// The size test must come first: for a name shorter than the ending the subtraction would wrap and
// substr would throw.
bool EndsWithIgnoreCase(std::string_view name, std::string_view ending) {
  return name.size() >= ending.size() &&
         SjisEqualsIgnoreCase(name.substr(name.size() - ending.size()), ending);
}

// Maps a code of the image order to the ending FindMedia appends. Code 0, which fills unused
// places in the order, gives null and is skipped there.
const char* ImageExtension(uint8_t code) {
  switch (code) {
    case 1:
      return ".png";
    case 2:
      return ".bmp";
    case 3:
      return ".jpg";
    case 4:
      return ".gif";
    default:
      return nullptr;
  }
}

const char* SoundExtension(uint8_t code) {
  switch (code) {
    case 1:
      return ".ogg";
    case 2:
      return ".wav";
    default:
      return nullptr;
  }
}

// Turns a failed allocation into false, so that callers can report 104030 instead of letting the
// exception escape.
bool CopyBytes(const std::vector<uint8_t>& from, std::vector<uint8_t>* out) {
  try {
    out->assign(from.begin(), from.end());
  } catch (const std::bad_alloc&) {
    out->clear();
    return false;
  }
  return true;
}

}  // namespace

// Judges by the ending alone, ignoring case; the file's contents are not looked at.
uint8_t FileTypeFromName(std::string_view name) {
  static constexpr std::pair<const char*, uint8_t> kEndings[] = {
      {".bmp", kFileBmp}, {".png", kFilePng}, {".jpg", kFileJpeg}, {".gif", kFileGif},
      {".psd", kFilePsd}, {".wav", kFileWav}, {".ogg", kFileOgg}};
  for (const auto& [ending, code] : kEndings) {
    if (EndsWithIgnoreCase(name, ending)) return code;
  }
  return kFileOther;
}

ResourceLoader::ResourceLoader(Reporter* reporter) : reporter_(reporter) {}
ResourceLoader::~ResourceLoader() = default;

void ResourceLoader::SetReporter(Reporter* reporter) {
  reporter_ = reporter;
}

void ResourceLoader::SetCurrentFolder(const std::filesystem::path& folder) {
  current_.SetRoot(folder);
}

std::filesystem::path ResourceLoader::current_folder() const {
  return current_.root();
}

// Only the pointer is kept, so the source must outlive its use here. Null is allowed: pack lookups
// then find nothing.
void ResourceLoader::SetPackSource(const PackSource* packs) {
  packs_ = packs;
}
void ResourceLoader::SetEmbeddedMode(bool embedded) {
  embedded_ = embedded;
}
bool ResourceLoader::embedded_mode() const {
  return embedded_;
}

// Codes past the array's size are dropped and places left over become 0. With codes 3, 1 a bare
// image name is tried as .jpg, then as .png.
void ResourceLoader::SetImageOrder(std::span<const uint8_t> codes) {
  std::lock_guard lock(mutex_);
  image_order_.fill(0);
  for (size_t i = 0; i < codes.size() && i < image_order_.size(); ++i) image_order_[i] = codes[i];
}

void ResourceLoader::SetSoundOrder(std::span<const uint8_t> codes) {
  std::lock_guard lock(mutex_);
  sound_order_.fill(0);
  for (size_t i = 0; i < codes.size() && i < sound_order_.size(); ++i) sound_order_[i] = codes[i];
}

// Replaces the whole list. Records refer to these files by index, so one made earlier may then
// point at another file or past the end.
void ResourceLoader::SetCompilerFiles(std::vector<StoredFile> files) {
  std::lock_guard lock(mutex_);
  compiler_files_ = std::move(files);
}

void ResourceLoader::ClearCompilerFiles() {
  std::lock_guard lock(mutex_);
  compiler_files_.clear();
}

size_t ResourceLoader::compiler_file_count() const {
  std::lock_guard lock(mutex_);
  return compiler_files_.size();
}

// The mutex is not recursive: while holding this lock, the caller must not call loader methods
// that lock it themselves, such as Exists, Load or Preload, or the thread blocks on itself.
std::unique_lock<std::mutex> ResourceLoader::LockCache() {
  return std::unique_lock(mutex_);
}

int ResourceLoader::Report(bool report_errors, int code, std::string_view arg) {
  if (!report_errors || reporter_ == nullptr) return -1;
  return reporter_->Report(code, true, {ReportArg::Text(arg)});
}

ResourceLoader::LookupResult ResourceLoader::LookupLoose(ResourceRecord* record,
                                                         std::string_view name, bool detect_type) {
  std::filesystem::path path;
  if (!current_.Resolve(name, &path)) return LookupResult::kNotFound;
  record->source = ResourceSource::kLoose;
  record->file_type = detect_type ? FileTypeFromName(name) : static_cast<uint8_t>(kFileOther);
  record->host_path = std::move(path);
  return LookupResult::kFound;
}

// An unopenable pack is an error, not a miss, so that the caller stops searching. On success the
// type stored in the pack is used, whatever the name's ending says.
ResourceLoader::LookupResult ResourceLoader::LookupPacks(ResourceRecord* record,
                                                         std::string_view name,
                                                         bool report_errors) {
  if (packs_ == nullptr) return LookupResult::kNotFound;
  PackHit hit;
  std::string pack_path;
  switch (packs_->Find(name, &hit, &pack_path)) {
    case PackFindResult::kNotFound:
      return LookupResult::kNotFound;
    case PackFindResult::kPackUnopenable:
      Report(report_errors, kErrPackOpen, pack_path);
      return LookupResult::kError;
    case PackFindResult::kFound:
      break;
  }
  record->source = ResourceSource::kPack;
  record->file_type = hit.file_type;
  record->entry_number = hit.entry_number;
  record->pack_number = hit.pack_number;
  record->data_record_offset = hit.data_record_offset;
  return LookupResult::kFound;
}

// The first place that has the name wins: cache, compiler files, then loose files before packs, or
// packs before loose files in embedded mode. A loose file thus overrides a packed one of the same
// name only outside embedded mode. `detect_type` affects loose and compiler files alone; cached
// and packed files keep their stored type.
ResourceLoader::LookupResult ResourceLoader::Lookup(ResourceRecord* record, std::string_view name,
                                                    bool detect_type, bool report_errors) {
  *record = ResourceRecord{};
  record->name = std::string(name);
  {
    // Held only for the in-memory lists; the folder and pack searches below run without it.
    std::lock_guard lock(mutex_);
    int group = 0;
    int slot = 0;
    if (cache_.Find(name, &group, &slot)) {
      record->source = ResourceSource::kPreload;
      record->cache_group = group;
      record->cache_slot = slot;
      record->file_type = cache_.at(group, slot)->file_type;
      return LookupResult::kFound;
    }
    for (size_t i = 0; i < compiler_files_.size(); ++i) {
      if (SjisEqualsIgnoreCase(compiler_files_[i].name, name)) {
        record->source = ResourceSource::kCompiler;
        record->compiler_file_number = static_cast<int32_t>(i);
        record->file_type = detect_type ? FileTypeFromName(name) : compiler_files_[i].file_type;
        return LookupResult::kFound;
      }
    }
  }
  if (embedded_) {
    const LookupResult in_packs = LookupPacks(record, name, report_errors);
    // Both a hit and an error end the search here; only a plain miss goes on to the loose files.
    if (in_packs != LookupResult::kNotFound) return in_packs;
    return LookupLoose(record, name, detect_type);
  }
  const LookupResult loose = LookupLoose(record, name, detect_type);
  if (loose != LookupResult::kNotFound) return loose;
  return LookupPacks(record, name, report_errors);
}

// Returns 0, or a negative code with `out` left for the caller to discard: -1 when the source no
// longer has the file, -2 or -3 for failed reads, and kLooseOpenFailed, which Load translates.
// Updates the record when the file has moved.
int ResourceLoader::ReadFromSource(ResourceRecord* record, bool report_errors,
                                   std::vector<uint8_t>* out) {
  out->clear();
  const std::string& name = record->name;
  switch (record->source) {
    case ResourceSource::kPreload: {
      std::lock_guard lock(mutex_);
      const StoredFile* file = cache_.at(record->cache_group, record->cache_slot);
      // Slots shift when the cache changes, so the name is checked as well as the position. If a
      // record says slot 3 and slot 0 is then removed, the file now sits in slot 2 and slot 3
      // holds another file or none.
      if (file == nullptr || !SjisEqualsIgnoreCase(file->name, name)) {
        // The cache changed since the lookup: find the name again.
        int group = 0;
        int slot = 0;
        if (!cache_.Find(name, &group, &slot)) {
          Report(report_errors, kErrNotFound, name);
          return -1;
        }
        record->cache_group = group;
        record->cache_slot = slot;
        file = cache_.at(group, slot);
      }
      if (!CopyBytes(file->bytes, out)) {
        Report(report_errors, kErrNoMemory, name);
        return -3;
      }
      break;
    }
    case ResourceSource::kCompiler: {
      std::lock_guard lock(mutex_);
      const int32_t n = record->compiler_file_number;
      // The list may have been replaced or cleared since the lookup, so the index is checked again
      // under the lock.
      if (n < 0 || static_cast<size_t>(n) >= compiler_files_.size()) {
        Report(report_errors, kErrNotFound, name);
        return -1;
      }
      if (!CopyBytes(compiler_files_[n].bytes, out)) {
        Report(report_errors, kErrNoMemory, name);
        return -3;
      }
      break;
    }
    case ResourceSource::kLoose: {
      // Files the loader hands out are counted in 32 bits.
      constexpr uint64_t kMaxLoose = INT32_MAX;
      WholeFileResult result = ReadWholeFile(record->host_path, kMaxLoose, out);
      PathFacts facts;
      // The retry happens once, and only if the path cannot be examined either; a file that is
      // there but refuses to open goes straight to 104010.
      if (result == WholeFileResult::kOpenFailed && !ExaminePath(record->host_path, &facts)) {
        // The directory cache may be stale: look once more.
        current_.Invalidate();
        std::filesystem::path path;
        if (current_.Resolve(name, &path)) {
          record->host_path = path;
          result = ReadWholeFile(record->host_path, kMaxLoose, out);
        }
      }
      switch (result) {
        case WholeFileResult::kOk:
          break;
        case WholeFileResult::kOpenFailed:
          Report(report_errors, kErrCannotRead, name);
          return kLooseOpenFailed;
        case WholeFileResult::kTooLarge:
        case WholeFileResult::kNoMemory:
          Report(report_errors, kErrNoMemory, name);
          return -3;
        case WholeFileResult::kShort:
          return -3;
      }
      break;
    }
    case ResourceSource::kPack: {
      if (packs_ == nullptr) {
        Report(report_errors, kErrNotFound, name);
        return -1;
      }
      const PackReadResult result =
          packs_->Read(record->pack_number, record->data_record_offset, name, report_errors, out);
      if (result != PackReadResult::kOk) {
        out->clear();
        // The enum's numeric values are the loader's own result codes (kDamaged is -2, kUnreadable
        // is -3), so they must not be renumbered. Messages were left to the pack source, which was
        // given `report_errors`.
        return static_cast<int>(result);
      }
      break;
    }
    case ResourceSource::kNone:
      Report(report_errors, kErrNotFound, name);
      return -1;
  }
  record->size = static_cast<int32_t>(out->size());
  return 0;
}

// With `look_up_first` the record is filled from `name`. Without it the record must come from an
// earlier lookup; a fresh one has no source and ends in 104060 and -1.
int ResourceLoader::Load(ResourceRecord* record, std::string_view name, bool report_errors,
                         bool look_up_first, std::vector<uint8_t>* out) {
  out->clear();
  if (look_up_first) {
    switch (Lookup(record, name, false, report_errors)) {
      case LookupResult::kFound:
        break;
      case LookupResult::kNotFound:
        Report(report_errors, kErrNotFound, name);
        return -1;
      case LookupResult::kError:
        return -1;
    }
    const int result = ReadFromSource(record, report_errors, out);
    // A loose file that the lookup found but could not open is a lookup failure (-1, 104010).
    return result == kLooseOpenFailed ? -1 : result;
  }
  // A name already in the record is kept, since the cache check and the loose retry search by it;
  // `name` only fills a gap.
  if (record->name.empty()) record->name = std::string(name);
  const int result = ReadFromSource(record, report_errors, out);
  return result == kLooseOpenFailed ? -3 : result;
}

int ResourceLoader::LoadFile(std::string_view game_name, bool report_errors,
                             std::vector<uint8_t>* out) {
  ResourceRecord record;
  return Load(&record, game_name, report_errors, true, out);
}

bool ResourceLoader::Exists(std::string_view name) {
  ResourceRecord record;
  return Lookup(&record, name, false, false) == LookupResult::kFound;
}

// Builds the lower-case, backslash-separated form used for media lookups. "Img/./BG/../Face.PNG"
// gives "img\face.png": "." is dropped and ".." removes "BG". Leading and doubled slashes vanish,
// and a ".." with nothing before it is ignored, so it cannot climb above the start. Only '/'
// splits; a backslash in the input stays inside its segment.
std::string ResourceLoader::NormalizeMediaName(std::string_view name) {
  std::vector<std::string> segments;
  std::string current;
  auto finish = [&] {
    if (current == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (!current.empty() && current != ".") {
      segments.push_back(current);
    }
    current.clear();
  };
  for (size_t i = 0; i < name.size();) {
    // Steps by whole characters, so the second byte of a double-byte character is never examined
    // as a separator.
    const size_t len = SjisCharLength(name, i);
    if (len == 1 && name[i] == '/') {
      finish();
    } else {
      current.append(name.substr(i, len));
    }
    i += len;
  }
  finish();
  std::string out;
  for (size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) out.push_back('\\');
    out += segments[i];
  }
  SjisLowerAscii(out);
  return out;
}

// Returns 0 when found, 1 when no candidate exists and -1 on an error; the record is reset when
// the result is 1.
int ResourceLoader::FindMedia(ResourceRecord* record, std::string_view name, MediaKind kind,
                              bool report_errors) {
  const std::string normal = NormalizeMediaName(name);
  std::array<const char*, 4> endings{};
  {
    // The endings are copied out and the lock released at once, because Lookup below takes the
    // same mutex.
    std::lock_guard lock(mutex_);
    if (kind == MediaKind::kImage) {
      for (size_t i = 0; i < image_order_.size(); ++i) endings[i] = ImageExtension(image_order_[i]);
    } else {
      for (size_t i = 0; i < sound_order_.size(); ++i) endings[i] = SoundExtension(sound_order_[i]);
    }
  }
  static constexpr const char* kImageEndings[] = {".bmp", ".png", ".jpg", ".gif"};
  static constexpr const char* kSoundEndings[] = {".wav", ".ogg"};
  // Only endings of the requested kind count: as an image, "bg.ogg" has none and is tried as
  // "bg.ogg.png" and so on.
  bool has_ending = false;
  if (kind == MediaKind::kImage) {
    for (const char* e : kImageEndings) has_ending = has_ending || EndsWithIgnoreCase(normal, e);
  } else {
    for (const char* e : kSoundEndings) has_ending = has_ending || EndsWithIgnoreCase(normal, e);
  }
  // Tries one full name; 1 means "go on to the next ending", while 0 and -1 both end the search.
  auto try_one = [&](const std::string& candidate) -> int {
    switch (Lookup(record, candidate, true, report_errors)) {
      case LookupResult::kFound:
        // The lookup opens a loose file it finds: one that cannot be opened is an error.
        if (record->source == ResourceSource::kLoose &&
            ::access(record->host_path.c_str(), R_OK) != 0) {
          Report(report_errors, kErrCannotRead, candidate);
          return -1;
        }
        return 0;
      case LookupResult::kNotFound:
        return 1;
      case LookupResult::kError:
        return -1;
    }
    return -1;
  };
  // A name that has an ending is tried only as it stands: a missing "bg.jpg" is not looked for as
  // "bg.png".
  if (has_ending) {
    const int result = try_one(normal);
    if (result == 1) *record = ResourceRecord{};
    return result;
  }
  for (const char* ending : endings) {
    if (ending == nullptr) continue;
    const int result = try_one(normal + ending);
    // An error stops here too, so a file that exists but cannot be opened is not silently replaced
    // by one with a later ending.
    if (result != 1) return result;
  }
  *record = ResourceRecord{};
  return 1;
}

// Returns FindMedia's or Load's code on failure, and 1 for a group out of range, the same as for a
// name not found.
int ResourceLoader::Preload(int group, std::string_view name, MediaKind kind, bool report_errors) {
  if (group < 0 || group >= PreloadCache::kGroups) return 1;
  ResourceRecord record;
  const int found = FindMedia(&record, name, kind, report_errors);
  if (found != 0) return found;
  if (record.source == ResourceSource::kPreload && record.cache_group == group) {
    std::lock_guard lock(mutex_);
    int g = 0;
    int slot = 0;
    // The lock was not held since FindMedia, so the slot is searched again rather than taken from
    // the record. If the file has left the group meanwhile, control falls through to the load.
    if (cache_.Find(record.name, &g, &slot) && g == group) {
      cache_.Touch(g, slot);
      return 0;
    }
  }
  std::vector<uint8_t> bytes;
  // Loads from the record FindMedia filled. Looking up again would reset the record and give a
  // loose file the type kFileOther instead of the one its ending showed. A file cached in another
  // group is copied from there.
  const int loaded = Load(&record, record.name, report_errors, false, &bytes);
  if (loaded != 0) return loaded;
  // Taken only after Load, which locks the same mutex for cached and compiler files.
  std::lock_guard lock(mutex_);
  cache_.Add(group, record.name, record.file_type, std::move(bytes));
  return 0;
}

}  // namespace talven
