// The byte layouts of saved game state: block records (one variable or one layer image, zlib
// compressed) and save files (a directory of up to 1024 blocks). Pure functions over byte
// buffers; the save commands (save_commands.cpp) decide what goes where.
//
// Block record (little-endian):
//   +0 u8 kind (0 variable, 1 layer image) | +1 u8 1 | +2 u8 0 | +3 u8 0
//   +4 u32 compressed size c | +8 u32 uncompressed size | +12 c bytes: zlib stream (level 1)
// Variable payload:
//   u32 type (1 integer, 2 decimal, 3 text) | u32 dimension count n (0: one element)
//   n x u32 dimension sizes | u32 data size | data: int64 / double per element, or per text
//   element u32 length + bytes (no terminator)
// Layer payload:
//   u32 1536 | u32 pixel bytes (w x h x 4) | 1536-byte layer record image (u32 width at +112,
//   u32 height at +116) | pixels, 32-bit B, G, R, A, rows top-down
// Save file:
//   +0 "KXSD" | +4 u32 312 | +8 u32 entry count | +12 u32 1024 | +16 1024 x u32 directory:
//   slot j-1 holds the file offset of block j's entry, 0 when absent | +4112 entries, each
//   u32 block number j followed by the block record
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace talven::save {

constexpr int kBlockCount = 1024;
constexpr uint32_t kVersion = 312;
constexpr size_t kFileHeaderSize = 16;
constexpr size_t kEntriesStart = kFileHeaderSize + 4 * kBlockCount;  // 4112
constexpr size_t kBlockHeaderSize = 12;
constexpr uint32_t kLayerRecordSize = 1536;
constexpr size_t kLayerWidthOffset = 112;
constexpr size_t kLayerHeightOffset = 116;
constexpr uint32_t kMaxVariableDataBytes = 40'000'000;
constexpr int kMaxLoadDimensions = 8;

enum class BlockKind : uint8_t { kVariable = 0, kLayer = 1 };

// Report codes of saving and loading.
constexpr int kErrNoMemory = 100010;
constexpr int kErrLayerNotFound = 101250;
constexpr int kErrCannotOpen = 102100;
constexpr int kErrBlockNotInFile = 102110;
constexpr int kErrTypeMismatch = 102120;
constexpr int kErrCannotWrite = 102140;
constexpr int kErrNameHasSeparator = 102150;
constexpr int kErrNameTooLong = 102160;
constexpr int kErrBlockInUse = 102170;
constexpr int kErrBadMagic = 108030;
constexpr int kErrBadVersion = 108040;
constexpr int kErrNotVariableBlock = 108050;
constexpr int kErrDataTooLarge = 108070;
constexpr int kErrDimensionCount = 108080;
constexpr int kErrDimensionSizes = 108090;
constexpr int kErrNotLayerBlock = 108100;
constexpr int kErrRecordSize = 108110;
constexpr int kErrInternal = 900000;

// --- Block records ---------------------------------------------------------------------------

// Compresses `payload` (zlib, level 1) into a block record of `kind`. False when compression
// failed (out of memory); `*record` is then empty.
bool BuildBlockRecord(BlockKind kind, std::span<const uint8_t> payload,
                      std::vector<uint8_t>* record);

struct BlockHeader {
  uint8_t kind = 0;
  uint32_t compressed_size = 0;
  uint32_t uncompressed_size = 0;
};
// Reads a block record's 12-byte header; false when fewer bytes are there.
bool ReadBlockHeader(std::span<const uint8_t> bytes, BlockHeader* header);
// Inflates `compressed` into exactly `uncompressed_size` bytes; false on any damage.
bool InflateBlock(std::span<const uint8_t> compressed, uint32_t uncompressed_size,
                  std::vector<uint8_t>* payload);

// The layer payload of an image: the record image (1536 bytes; width and height are written
// into it at +112 and +116) and the pixels (width x height x 4 bytes).
std::vector<uint8_t> EncodeLayerPayload(std::span<const uint8_t> record_image, uint32_t width,
                                        uint32_t height, std::span<const uint8_t> pixels);

// A variable payload under construction: the header, then the data appended in place.
class VariablePayloadWriter {
 public:
  // `dimension_sizes` empty for a single element.
  VariablePayloadWriter(uint32_t type, std::span<const int32_t> dimension_sizes,
                        size_t reserve_bytes);
  void AddInteger(int64_t value);
  void AddDecimal(double value);
  void AddText(std::string_view text);
  // Fills in the data size and hands the payload over.
  std::vector<uint8_t> Finish();

 private:
  std::vector<uint8_t> bytes_;
  size_t data_size_offset_ = 0;
};

// A parsed variable payload; `data` points into the payload.
struct VariablePayload {
  uint32_t type = 0;
  uint32_t dimension_count = 0;
  std::array<uint32_t, 16> sizes{};  // the first 16 dimension sizes (more only when damaged)
  uint32_t data_size = 0;
  std::span<const uint8_t> data;
};
// Reads the header of a variable payload. False when the payload is too short for its fields
// (the data span is clipped to what is there otherwise).
bool ReadVariablePayload(std::span<const uint8_t> payload, VariablePayload* out);

// --- Save files ------------------------------------------------------------------------------

struct SaveFileHeader {
  uint32_t entry_count = 0;
  std::array<uint32_t, kBlockCount> directory{};  // directory[j - 1]: offset of block j or 0
};

// Checks the magic and the version and reads the directory: 0, kErrBadMagic or kErrBadVersion
// (a file too short for its header counts as lacking the magic).
int ReadSaveFileHeader(std::span<const uint8_t> file, SaveFileHeader* header);

// The blocks in memory: blocks[j - 1] is block j's record, empty when the block is empty.
using MemoryBlocks = std::array<std::vector<uint8_t>, kBlockCount>;
// The same as views of records held elsewhere.
using BlockViews = std::array<std::span<const uint8_t>, kBlockCount>;
BlockViews ViewsOf(const MemoryBlocks& blocks);

// A new save file holding every non-empty block in increasing order.
std::vector<uint8_t> ComposeNewSaveFile(const BlockViews& blocks);
inline std::vector<uint8_t> ComposeNewSaveFile(const MemoryBlocks& blocks) {
  return ComposeNewSaveFile(ViewsOf(blocks));
}

// The content of an existing save file after writing the non-empty blocks into it: appended at
// the end when none of them has an entry yet, else the file rewritten with replaced entries in
// place and the rest appended. False when the file's entries are damaged (the old file must then
// stay as it is).
bool ComposeUpdatedSaveFile(std::span<const uint8_t> old_file, const SaveFileHeader& header,
                            const BlockViews& blocks, std::vector<uint8_t>* out);
inline bool ComposeUpdatedSaveFile(std::span<const uint8_t> old_file, const SaveFileHeader& header,
                                   const MemoryBlocks& blocks, std::vector<uint8_t>* out) {
  return ComposeUpdatedSaveFile(old_file, header, ViewsOf(blocks), out);
}

// --- File names ------------------------------------------------------------------------------

// Checks a script's save-file name and completes it: 0 and the file name with ".sd" (appended
// unless the name ends in ".sd" in any letter case), or kErrNameTooLong (more than 32 bytes) or
// kErrNameHasSeparator ("\" or "/" in the name, double-byte characters stepped over as units).
int CheckSaveFileName(std::string_view name, std::string* file_name);

}  // namespace talven::save
