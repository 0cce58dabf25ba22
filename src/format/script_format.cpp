/*
 * Derives the script key and XORs script sections and image streams in place with repeating
 * patterns. Both patterns restart at index 0 on each call, so data split across calls must be cut
 * at multiples of the pattern length.
 */
#include "format/script_format.h"

#include "base/checksum.h"

namespace talven {

std::array<uint8_t, 4> ScriptKeyFrom(std::string_view seed) {
  const uint32_t crc = Crc32(seed);
  return {static_cast<uint8_t>(crc >> 24), static_cast<uint8_t>(crc >> 16),
          static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)};
}

std::array<uint8_t, 4> ScriptKey() {
  return ScriptKeyFrom(kScriptKeySeed);
}

void DescrambleSection(uint8_t* data, size_t size, const std::array<uint8_t, 4>& key) {
  for (size_t j = 0; j < size; ++j) data[j] ^= key[j & 3];
}

void ScrambleImageStream(std::span<uint8_t> stream) {
  for (size_t j = 0; j < stream.size(); ++j) {
    stream[j] ^= static_cast<uint8_t>(kImagePackPattern[j % kImagePackPattern.size()]);
  }
}

}  // namespace talven
