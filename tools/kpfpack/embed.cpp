// kpfpack embed: a copy of the player with the data block and the pack appended.
#include "base/byte_reader.h"
#include "kpfpack.h"
#include "storage/embedded.h"

namespace talven::kpfpack {

// Builds the game in a private copy of the player: it finds the section's four-byte value, pads
// the copy, appends a 16-byte header, the preview and the pack in that order, and last patches the
// value with the header's offset. Everything is added behind the player, so the section offset
// found first still holds for the patch. `out` is assigned only on success.
bool EmbedPack(std::span<const uint8_t> player, std::span<const uint8_t> pack,
               std::span<const uint8_t> preview, std::vector<uint8_t>* out, std::string* error) {
  std::vector<uint8_t> copy(player.begin(), player.end());
  uint64_t section = 0;
  uint64_t section_size = 0;
  if (!FindElfSection(copy, kEmbeddedSectionName, &section, &section_size) || section_size < 4) {
    *error = "the player has no " + std::string(kEmbeddedSectionName) + " section";
    return false;
  }
  if (LoadU32(copy.data() + section) != kNoEmbeddedData) {
    *error = "the player already carries embedded data";
    return false;
  }
  // The block starts on a 16-byte boundary after the player.
  while (copy.size() % 16 != 0) copy.push_back(0);
  const uint64_t data_offset = copy.size();
  if (data_offset + 16 + preview.size() + pack.size() > UINT32_MAX || data_offset == 0 ||
      data_offset == kNoEmbeddedData) {
    *error = "the game would be larger than 4 GiB";
    return false;
  }
  uint8_t block[16] = {'K', 'X', 'E', 'R'};
  // The pack's offset from the block's start: a 100-byte preview gives 116. Header bytes 12 to 15
  // stay zero.
  StoreU32(block + 4, static_cast<uint32_t>(16 + preview.size()));
  StoreU32(block + 8, static_cast<uint32_t>(preview.size()));
  copy.insert(copy.end(), block, block + 16);
  copy.insert(copy.end(), preview.begin(), preview.end());
  copy.insert(copy.end(), pack.begin(), pack.end());
  StoreU32(copy.data() + section, static_cast<uint32_t>(data_offset));
  *out = std::move(copy);
  return true;
}

}  // namespace talven::kpfpack
