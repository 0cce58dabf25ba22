// The save-file reader: header, directory, every block record it points at, and the variable
// payload of each; then an update of the file with one new block.
#include <cstddef>
#include <cstdint>
#include <span>

#include "save/save_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace talven::save;
  const std::span<const uint8_t> file(data, size);
  SaveFileHeader header;
  if (ReadSaveFileHeader(file, &header) != 0) return 0;
  for (uint32_t offset : header.directory) {
    if (offset == 0 || static_cast<size_t>(offset) + 4 > size) continue;
    BlockHeader block;
    if (!ReadBlockHeader(file.subspan(offset + 4), &block)) continue;
    const size_t start = static_cast<size_t>(offset) + 4 + kBlockHeaderSize;
    if (start > size || size - start < block.compressed_size) continue;
    if (block.uncompressed_size > (1u << 24)) continue;
    std::vector<uint8_t> payload;
    if (!InflateBlock(file.subspan(start, block.compressed_size), block.uncompressed_size,
                      &payload)) {
      continue;
    }
    VariablePayload variable;
    ReadVariablePayload(payload, &variable);
  }
  MemoryBlocks blocks;
  blocks[3] = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  std::vector<uint8_t> updated;
  ComposeUpdatedSaveFile(file, header, blocks, &updated);
  return 0;
}
