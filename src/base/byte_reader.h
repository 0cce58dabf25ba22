// Bounds-checked little-endian reading of outside data (compiled files, packs, saves).
// A read past the end never touches memory outside the span: it returns zero and marks the reader
// failed, so a caller can read a whole record and check `ok()` once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace talven {

class ByteReader {
 public:
  ByteReader() = default;
  explicit ByteReader(std::span<const uint8_t> data) : data_(data) {}
  ByteReader(const void* data, size_t size) : data_(static_cast<const uint8_t*>(data), size) {}

  bool ok() const { return ok_; }
  size_t pos() const { return pos_; }
  size_t size() const { return data_.size(); }
  size_t remaining() const { return ok_ ? data_.size() - pos_ : 0; }
  std::span<const uint8_t> data() const { return data_; }

  // Moves to an absolute offset; an offset past the end fails the reader.
  void Seek(size_t offset) {
    if (offset > data_.size()) {
      Fail();
      return;
    }
    pos_ = offset;
  }
  void Skip(size_t count) { (void)Take(count); }

  uint8_t U8() { return static_cast<uint8_t>(ReadLe(1)); }
  int8_t I8() { return static_cast<int8_t>(ReadLe(1)); }
  uint16_t U16() { return static_cast<uint16_t>(ReadLe(2)); }
  int16_t I16() { return static_cast<int16_t>(ReadLe(2)); }
  uint32_t U32() { return static_cast<uint32_t>(ReadLe(4)); }
  int32_t I32() { return static_cast<int32_t>(ReadLe(4)); }
  uint64_t U64() { return ReadLe(8); }
  int64_t I64() { return static_cast<int64_t>(ReadLe(8)); }
  double F64() {
    const uint64_t bits = ReadLe(8);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }

  // `count` bytes in place; an empty span (and a failed reader) when they are not all there.
  std::span<const uint8_t> Take(size_t count) {
    if (!ok_ || count > data_.size() - pos_) {
      Fail();
      return {};
    }
    const auto out = data_.subspan(pos_, count);
    pos_ += count;
    return out;
  }
  std::string_view TakeText(size_t count) {
    const auto bytes = Take(count);
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
  }
  // A zero-terminated text; the terminator is consumed but not returned. A text without a
  // terminator before the end fails the reader.
  std::string_view CString() {
    if (!ok_) return {};
    const uint8_t* begin = data_.data() + pos_;
    const void* zero = std::memchr(begin, 0, data_.size() - pos_);
    if (zero == nullptr) {
      Fail();
      return {};
    }
    const size_t len = static_cast<size_t>(static_cast<const uint8_t*>(zero) - begin);
    pos_ += len + 1;
    return {reinterpret_cast<const char*>(begin), len};
  }

 private:
  uint64_t ReadLe(size_t width) {
    const auto bytes = Take(width);
    uint64_t value = 0;
    for (size_t i = bytes.size(); i > 0; --i) value = (value << 8) | bytes[i - 1];
    return value;
  }
  void Fail() {
    ok_ = false;
    pos_ = data_.size();
  }

  std::span<const uint8_t> data_;
  size_t pos_ = 0;
  bool ok_ = true;
};

// Little-endian reads at a fixed offset of a buffer the caller has already checked.
inline uint16_t LoadU16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t LoadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline int32_t LoadI32(const uint8_t* p) {
  return static_cast<int32_t>(LoadU32(p));
}
inline uint64_t LoadU64(const uint8_t* p) {
  return static_cast<uint64_t>(LoadU32(p)) | (static_cast<uint64_t>(LoadU32(p + 4)) << 32);
}
inline void StoreU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void StoreU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace talven
