// A small little-endian byte builder for test fixtures (compiled files, packs, saves).
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace talven::test {

// Appends values to one growing byte vector, lowest byte first, and returns the builder from each
// append so that calls chain. The integer and double writers go through Le, the text and block
// writers insert their bytes unchanged. A size that is known late is written as a placeholder and
// patched afterwards. The temporary folder gives a test a place for the files it writes.
class ByteBuilder {
 public:
  ByteBuilder& U8(uint8_t v) {
    bytes_.push_back(v);
    return *this;
  }
  ByteBuilder& U16(uint16_t v) { return Le(v, 2); }
  ByteBuilder& U32(uint32_t v) { return Le(v, 4); }
  ByteBuilder& I32(int32_t v) { return Le(static_cast<uint32_t>(v), 4); }
  ByteBuilder& I64(int64_t v) { return Le(static_cast<uint64_t>(v), 8); }
  ByteBuilder& F64(double v) {
    uint64_t bits;
    // Copies the bit pattern; a cast would convert the number instead.
    std::memcpy(&bits, &v, sizeof bits);
    return Le(bits, 8);
  }
  ByteBuilder& Text(std::string_view s) {
    bytes_.insert(bytes_.end(), s.begin(), s.end());
    return *this;
  }
  ByteBuilder& CText(std::string_view s) { return Text(s).U8(0); }
  ByteBuilder& Zeros(size_t n) {
    bytes_.insert(bytes_.end(), n, 0);
    return *this;
  }
  ByteBuilder& Bytes(const std::vector<uint8_t>& b) {
    bytes_.insert(bytes_.end(), b.begin(), b.end());
    return *this;
  }
  // Overwrites 4 bytes at `offset` (for sizes known only at the end).
  ByteBuilder& PatchU32(size_t offset, uint32_t v) {
    // The four bytes must already exist, since indexing does not grow the vector. Take size() as
    // the offset before appending the placeholder.
    for (int i = 0; i < 4; ++i) bytes_[offset + i] = static_cast<uint8_t>(v >> (8 * i));
    return *this;
  }

  size_t size() const { return bytes_.size(); }
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  std::string str() const { return std::string(bytes_.begin(), bytes_.end()); }

  bool WriteTo(const std::filesystem::path& path) const {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes_.data()),
              static_cast<std::streamsize>(bytes_.size()));
    return static_cast<bool>(out);
  }

 private:
  ByteBuilder& Le(uint64_t v, int width) {
    // Bits above the width are dropped: 0x1234 with width 2 appends 34 12.
    for (int i = 0; i < width; ++i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  std::vector<uint8_t> bytes_;
};

// A fresh folder under the system temp folder, removed when the object goes away.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "talven-test-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable string, and it creates
    // the folder itself.
    path_ = mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload reports failure without throwing, which matters inside a destructor.
    std::filesystem::remove_all(path_, ec);
  }
  // A copy would remove the same folder a second time, while the other object still uses it.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace talven::test
