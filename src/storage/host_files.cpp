#include "storage/host_files.h"

#include <algorithm>
#include <chrono>
#include <unordered_map>

#include "base/sjis.h"
#include "platform/file_io.h"
#include "platform/host_folders.h"
#include "platform/text_codec.h"

namespace talven {

namespace {

bool IsAscii(std::string_view text) {
  for (char c : text) {
    if (static_cast<uint8_t>(c) >= 0x80) return false;
  }
  return true;
}

// A listing younger than this after the folder's last change may have missed a change made in
// the same time-stamp tick; such a listing is taken again on a miss.
constexpr int64_t kRacyWindowNs = 100'000'000;  // well above the coarse file-time tick

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

bool StatMtime(const std::filesystem::path& path, int64_t* mtime_ns) {
  PathFacts facts;
  if (!ExaminePath(path, &facts) || !facts.is_directory) return false;
  *mtime_ns = facts.modified_ns;
  return true;
}

}  // namespace

bool SplitGameName(std::string_view name, std::vector<std::string>* components) {
  components->clear();
  if (name.empty()) return false;
  if (name[0] == '\\' || name[0] == '/') return false;  // absolute
  std::string current;
  auto finish = [&]() -> bool {
    if (current.empty() || current == ".") {
      // dropped
    } else if (current == "..") {
      if (components->empty()) return false;  // would leave the root
      components->pop_back();
    } else {
      components->push_back(current);
    }
    current.clear();
    return true;
  };
  for (size_t i = 0; i < name.size();) {
    const size_t len = SjisCharLength(name, i);
    const char c = name[i];
    if (len == 1) {
      if (c == '\0' || c == ':') return false;  // drive letters, streams, embedded zeros
      if (c == '\\' || c == '/') {
        if (!finish()) return false;
        ++i;
        continue;
      }
    }
    current.append(name.substr(i, len));
    i += len;
  }
  if (!finish()) return false;
  return !components->empty();
}

struct HostFolder::Impl {
  struct Entry {
    std::string host;  // the name as stored on the host
    bool is_dir = false;
  };
  struct Dir {
    bool exists = false;
    int64_t mtime_ns = 0;
    int64_t listed_ns = 0;
    std::unordered_map<std::string, Entry> exact;   // CP932 form -> entry
    std::unordered_map<std::string, Entry> folded;  // lowered CP932 form -> entry
  };

  std::filesystem::path root;
  std::unordered_map<std::string, Dir> dirs;  // key: host path relative to the root ("" = root)
  // Whole names already resolved: game name as given -> host path relative to the root. Any new
  // listing forgets them (a new entry may change what a name maps to).
  struct Resolved {
    std::string rel;
    bool is_dir = false;
  };
  std::unordered_map<std::string, Resolved> resolved;
  uint64_t listings = 0;
  mutable std::mutex mutex;

  static void AddKey(Dir& dir, const std::string& key, const Entry& entry) {
    dir.exact.emplace(key, entry);  // the first (sorted) host name wins a collision
    dir.folded.emplace(SjisLowerAsciiCopy(key), entry);
  }

  void List(const std::string& rel, Dir& dir) {
    ++listings;
    resolved.clear();
    dir = Dir{};
    const std::filesystem::path path = rel.empty() ? root : root / rel;
    if (!StatMtime(path, &dir.mtime_ns)) return;
    dir.listed_ns = NowNs();
    dir.exists = true;
    std::vector<FolderEntry> items;
    ListFolder(path, &items);  // a listing cut short keeps the names it read
    std::vector<std::pair<std::string, bool>> names;
    names.reserve(items.size());
    for (FolderEntry& item : items) names.emplace_back(std::move(item.name), item.is_directory);
    std::sort(names.begin(), names.end());
    for (const auto& [host, is_dir] : names) {
      const Entry entry{host, is_dir};
      if (IsAscii(host)) {
        AddKey(dir, host, entry);
        continue;
      }
      std::string cp932;
      if (Utf8ToCp932(host, cp932)) {
        AddKey(dir, cp932, entry);  // stored as UTF-8: known by its CP932 form
      } else {
        AddKey(dir, host, entry);  // stored as the CP932 bytes themselves
      }
    }
  }

  Dir& Get(const std::string& rel) {
    auto [it, inserted] = dirs.try_emplace(rel);
    if (inserted) List(rel, it->second);
    return it->second;
  }

  // After a miss: lists the folder again when it may have changed since it was listed.
  bool Refresh(const std::string& rel, Dir& dir) {
    int64_t mtime = 0;
    const std::filesystem::path path = rel.empty() ? root : root / rel;
    const bool exists = StatMtime(path, &mtime);
    const bool racy = dir.listed_ns - dir.mtime_ns < kRacyWindowNs;
    if (exists == dir.exists && mtime == dir.mtime_ns && !racy) return false;
    List(rel, dir);
    return true;
  }

  static const Entry* Match(const Dir& dir, const std::string& component) {
    if (auto it = dir.exact.find(component); it != dir.exact.end()) return &it->second;
    if (auto it = dir.folded.find(SjisLowerAsciiCopy(component)); it != dir.folded.end()) {
      return &it->second;
    }
    return nullptr;
  }

  const Entry* Find(const std::string& rel, const std::string& component) {
    Dir& dir = Get(rel);
    const Entry* entry = Match(dir, component);
    if (entry == nullptr && Refresh(rel, dir)) entry = Match(dir, component);
    return entry;
  }

  // Walks all components but the last as folders. Returns false when one is missing.
  bool WalkFolders(const std::vector<std::string>& parts, std::string* rel) {
    rel->clear();
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
      const Entry* entry = Find(*rel, parts[i]);
      if (entry == nullptr || !entry->is_dir) return false;
      if (!rel->empty()) rel->push_back('/');
      rel->append(entry->host);
    }
    return true;
  }
};

HostFolder::HostFolder() : impl_(std::make_unique<Impl>()) {
  SetRoot(".");
}
HostFolder::HostFolder(std::filesystem::path root) : HostFolder() {
  SetRoot(std::move(root));
}
HostFolder::~HostFolder() = default;

void HostFolder::SetRoot(std::filesystem::path root) {
  std::lock_guard lock(impl_->mutex);
  impl_->root = AbsolutePath(root.empty() ? std::filesystem::path(".") : root);
  impl_->dirs.clear();
  impl_->resolved.clear();
}

std::filesystem::path HostFolder::root() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->root;
}

bool HostFolder::Resolve(std::string_view game_name, std::filesystem::path* host_path, Want want) {
  auto accept = [want](bool is_dir) {
    return want == Want::kAny || (want == Want::kDirectory) == is_dir;
  };
  std::lock_guard lock(impl_->mutex);
  const std::string key(game_name);
  if (auto it = impl_->resolved.find(key); it != impl_->resolved.end()) {
    if (!accept(it->second.is_dir)) return false;
    *host_path = impl_->root / it->second.rel;
    return true;
  }
  std::vector<std::string> parts;
  if (!SplitGameName(game_name, &parts)) return false;
  std::string rel;
  if (!impl_->WalkFolders(parts, &rel)) return false;
  const Impl::Entry* entry = impl_->Find(rel, parts.back());
  if (entry == nullptr) return false;
  if (!rel.empty()) rel.push_back('/');
  rel += entry->host;
  const bool is_dir = entry->is_dir;
  impl_->resolved[key] = {rel, is_dir};
  if (!accept(is_dir)) return false;
  *host_path = impl_->root / rel;
  return true;
}

bool HostFolder::ResolveForWrite(std::string_view game_name, std::filesystem::path* host_path) {
  std::vector<std::string> parts;
  if (!SplitGameName(game_name, &parts)) return false;
  std::lock_guard lock(impl_->mutex);
  std::string rel;
  if (!impl_->WalkFolders(parts, &rel)) return false;
  std::filesystem::path path = impl_->root;
  if (!rel.empty()) path /= rel;
  if (const Impl::Entry* entry = impl_->Find(rel, parts.back()); entry != nullptr) {
    path /= entry->host;
  } else {
    path /= IsAscii(parts.back()) ? parts.back() : Cp932ToUtf8(parts.back());
  }
  impl_->dirs.erase(rel);  // the caller is about to change this folder
  impl_->resolved.clear();
  *host_path = std::move(path);
  return true;
}

void HostFolder::Invalidate() {
  std::lock_guard lock(impl_->mutex);
  impl_->dirs.clear();
  impl_->resolved.clear();
}

uint64_t HostFolder::listings() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->listings;
}

}  // namespace talven
