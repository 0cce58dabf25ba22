// Durable files that fail one step, chosen by the test, and otherwise do what the host does:
// for the tests of everything that replaces files durably (saves, packs, compiled files).
#pragma once

#include <cerrno>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "platform/durable_files.h"

namespace talven::test {

// Durable files that do what the host does: the base of the test seams below and of the tests'
// own, which override only the steps they change. Folder locks and listings keep the interface's
// defaults, so no seam cleans up temporaries unless it says so.
class HostForwardingFiles : public DurableFiles {
 public:
  int ReadWhole(const std::filesystem::path& p, std::vector<uint8_t>* b) override {
    return host().ReadWhole(p, b);
  }
  int MakeFolder(const std::filesystem::path& f) override { return host().MakeFolder(f); }
  int CreateTemporary(const std::filesystem::path& folder, const std::string& stem, int* handle,
                      std::filesystem::path* path) override {
    return host().CreateTemporary(folder, stem, handle, path);
  }
  int Write(int handle, std::span<const uint8_t> bytes) override {
    return host().Write(handle, bytes);
  }
  int Sync(int handle) override { return host().Sync(handle); }
  int Close(int handle) override { return host().Close(handle); }
  int Rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    return host().Rename(from, to);
  }
  int SyncFolder(const std::filesystem::path& f) override { return host().SyncFolder(f); }
  void Remove(const std::filesystem::path& p) override { host().Remove(p); }

 protected:
  static DurableFiles& host() { return HostDurableFiles(); }
};

class FaultyFiles final : public HostForwardingFiles {
 public:
  enum class Step { kNone, kCreate, kShortWrite, kSync, kClose, kRename, kSyncFolder };
  Step fail = Step::kNone;
  // How many calls of the failing step succeed before it fails (a full disk after N files).
  int succeed_first = 0;

  int CreateTemporary(const std::filesystem::path& folder, const std::string& stem, int* handle,
                      std::filesystem::path* path) override {
    if (Fails(Step::kCreate)) return EACCES;
    return host().CreateTemporary(folder, stem, handle, path);
  }
  int Write(int handle, std::span<const uint8_t> bytes) override {
    if (Fails(Step::kShortWrite)) {
      host().Write(handle, bytes.first(bytes.size() / 2));
      return ENOSPC;
    }
    return host().Write(handle, bytes);
  }
  int Sync(int handle) override { return Fails(Step::kSync) ? EIO : host().Sync(handle); }
  int Close(int handle) override {
    const int rc = host().Close(handle);
    return Fails(Step::kClose) ? EIO : rc;
  }
  int Rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    return Fails(Step::kRename) ? EXDEV : host().Rename(from, to);
  }
  int SyncFolder(const std::filesystem::path& f) override {
    return Fails(Step::kSyncFolder) ? EIO : host().SyncFolder(f);
  }

 private:
  bool Fails(Step step) {
    if (fail != step) return false;
    return succeed_first-- <= 0;
  }
};

}  // namespace talven::test
