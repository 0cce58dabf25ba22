/*
 * Keeps preloaded files in a fixed number of groups, each a list ordered from least to most
 * recently added or touched, with a running byte total per group. When a group is full, adding
 * drops the file at its front. Slots are list positions, so a slot number holds only until the
 * next add, touch or removal in that group.
 */
#include <utility>

#include "base/sjis.h"
#include "storage/resource_loader.h"

namespace talven {

bool PreloadCache::Find(std::string_view name, int* group, int* slot) const {
  for (int g = 0; g < kGroups; ++g) {
    const auto& files = groups_[g];
    for (size_t i = 0; i < files.size(); ++i) {
      if (SjisEqualsIgnoreCase(files[i].name, name)) {
        *group = g;
        *slot = static_cast<int>(i);
        return true;
      }
    }
  }
  return false;
}

int PreloadCache::Add(int group, std::string_view name, uint8_t file_type,
                      std::vector<uint8_t> bytes) {
  if (group < 0 || group >= kGroups) return -1;
  auto& files = groups_[group];
  // A full group loses slot 0, its oldest file, before the new one is appended, so the count stays
  // within kFilesPerGroup.
  if (files.size() >= static_cast<size_t>(kFilesPerGroup)) Remove(group, 0);
  StoredFile file;
  file.name = std::string(name.substr(0, kMaxName));
  file.file_type = file_type;
  file.bytes = std::move(bytes);
  // Counted before the move below, which empties file.bytes.
  totals_[group] += static_cast<int64_t>(file.bytes.size());
  files.push_back(std::move(file));
  return static_cast<int>(files.size()) - 1;
}

// Moves a file to the back so that it is dropped last; with five files, touching slot 1 returns 4
// and the old slot 2 becomes slot 1.
int PreloadCache::Touch(int group, int slot) {
  if (at(group, slot) == nullptr) return -1;
  auto& files = groups_[group];
  StoredFile file = std::move(files[slot]);
  files.erase(files.begin() + slot);
  files.push_back(std::move(file));
  return static_cast<int>(files.size()) - 1;
}

void PreloadCache::Remove(int group, int slot) {
  if (at(group, slot) == nullptr) return;
  auto& files = groups_[group];
  totals_[group] -= static_cast<int64_t>(files[slot].bytes.size());
  files.erase(files.begin() + slot);
}

void PreloadCache::Clear(int group) {
  if (group < 0 || group >= kGroups) return;
  groups_[group].clear();
  totals_[group] = 0;
}

void PreloadCache::ClearAll() {
  for (int g = 0; g < kGroups; ++g) Clear(g);
}

int PreloadCache::count(int group) const {
  return group >= 0 && group < kGroups ? static_cast<int>(groups_[group].size()) : 0;
}

int64_t PreloadCache::total_bytes(int group) const {
  return group >= 0 && group < kGroups ? totals_[group] : 0;
}

const StoredFile* PreloadCache::at(int group, int slot) const {
  if (group < 0 || group >= kGroups || slot < 0) return nullptr;
  const auto& files = groups_[group];
  return static_cast<size_t>(slot) < files.size() ? &files[slot] : nullptr;
}

}  // namespace talven
