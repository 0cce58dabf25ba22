// Checksums shared by packs, labels, the script key and the object trees.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace talven {

// CRC-32 with the reflected standard polynomial (zlib, PNG): initial value all ones, final
// complement. Used for pack names, label hashes and the script key.
uint32_t Crc32(const void* data, size_t size);
inline uint32_t Crc32(std::string_view text) {
  return Crc32(text.data(), text.size());
}

// Adler-32 continuing from `initial`. Pack entries start from 1, object-tree names from 0.
uint32_t Adler32(uint32_t initial, const void* data, size_t size);

}  // namespace talven
