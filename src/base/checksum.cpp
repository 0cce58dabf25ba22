/*
 * Feeds buffers to zlib in pieces, because its length parameter is a uInt, which can be narrower
 * than size_t; each call continues from the previous result.
 */
#include "base/checksum.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace talven {

uint32_t Crc32(const void* data, size_t size) {
  const auto* bytes = static_cast<const Bytef*>(data);
  // Yields zlib's starting value, 0, which is also the result for empty input.
  uLong crc = crc32(0L, Z_NULL, 0);
  while (size > 0) {
    const auto chunk = static_cast<uInt>(std::min<size_t>(size, std::numeric_limits<uInt>::max()));
    crc = crc32(crc, bytes, chunk);
    bytes += chunk;
    size -= chunk;
  }
  return static_cast<uint32_t>(crc);
}

// Empty input returns `initial` unchanged.
uint32_t Adler32(uint32_t initial, const void* data, size_t size) {
  const auto* bytes = static_cast<const Bytef*>(data);
  uLong sum = initial;
  while (size > 0) {
    const auto chunk = static_cast<uInt>(std::min<size_t>(size, std::numeric_limits<uInt>::max()));
    sum = adler32(sum, bytes, chunk);
    bytes += chunk;
    size -= chunk;
  }
  return static_cast<uint32_t>(sum);
}

}  // namespace talven
