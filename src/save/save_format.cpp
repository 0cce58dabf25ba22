/*
 * Turns payloads into compressed block records and back, and joins those records into save files,
 * working on memory buffers alone. When saving, VariablePayloadWriter or EncodeLayerPayload lays
 * out the payload that BuildBlockRecord compresses; when loading, ReadBlockHeader supplies the
 * size InflateBlock needs, and ReadVariablePayload splits up an inflated variable. An existing
 * file must pass ReadSaveFileHeader before ComposeUpdatedSaveFile, which starts from that
 * directory and count. Both composing functions update a separate directory while they add entries
 * and write the file header last, when offsets and count are final.
 */
#include "save/save_format.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "base/byte_reader.h"
#include "base/sjis.h"

namespace talven::save {
namespace {

constexpr uint8_t kMagic[4] = {'K', 'X', 'S', 'D'};

void AppendU32(std::vector<uint8_t>& out, uint32_t value) {
  uint8_t bytes[4];
  StoreU32(bytes, value);
  out.insert(out.end(), bytes, bytes + 4);
}

// Overwrites four bytes that must already exist; the buffer is never grown here.
void PutU32(std::vector<uint8_t>& out, size_t offset, uint32_t value) {
  StoreU32(out.data() + offset, value);
}

// Appends block j's entry (its number, then the record) and notes its offset in the directory.
void AppendEntry(std::vector<uint8_t>& out, int j, std::span<const uint8_t> record,
                 std::array<uint32_t, kBlockCount>& directory) {
  // Taken before anything is appended, so the offset points at the block number, not at the record
  // behind it. Entries start at 4112 or later, which leaves 0 free to mean absent.
  directory[static_cast<size_t>(j - 1)] = static_cast<uint32_t>(out.size());
  AppendU32(out, static_cast<uint32_t>(j));
  out.insert(out.end(), record.begin(), record.end());
}

// Writes in place over the first 4112 bytes, so `out` must already be at least that long.
void WriteHeader(std::vector<uint8_t>& out, uint32_t entry_count,
                 const std::array<uint32_t, kBlockCount>& directory) {
  std::memcpy(out.data(), kMagic, 4);
  PutU32(out, 4, kVersion);
  PutU32(out, 8, entry_count);
  PutU32(out, 12, kBlockCount);
  for (size_t i = 0; i < directory.size(); ++i) PutU32(out, kFileHeaderSize + 4 * i, directory[i]);
}

}  // namespace

bool BuildBlockRecord(BlockKind kind, std::span<const uint8_t> payload,
                      std::vector<uint8_t>* record) {
  record->clear();
  uLongf bound = compressBound(static_cast<uLong>(payload.size()));
  std::vector<uint8_t> out;
  try {
    out.resize(kBlockHeaderSize + bound);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // compress2 reads this as the room available and replaces it with the length used. Starting from
  // compressBound's worst case means output space cannot run out; the surplus is cut off below.
  uLongf compressed = bound;
  if (compress2(out.data() + kBlockHeaderSize, &compressed, payload.data(),
                static_cast<uLong>(payload.size()), 1) != Z_OK) {
    return false;
  }
  out[0] = static_cast<uint8_t>(kind);
  out[1] = 1;
  out[2] = 0;
  out[3] = 0;
  StoreU32(out.data() + 4, static_cast<uint32_t>(compressed));
  StoreU32(out.data() + 8, static_cast<uint32_t>(payload.size()));
  out.resize(kBlockHeaderSize + compressed);
  *record = std::move(out);
  return true;
}

// Checks only that the 12 bytes exist. Whether the compressed bytes follow is for the caller to
// compare, as ComposeUpdatedSaveFile does.
bool ReadBlockHeader(std::span<const uint8_t> bytes, BlockHeader* header) {
  if (bytes.size() < kBlockHeaderSize) return false;
  header->kind = bytes[0];
  header->compressed_size = LoadU32(bytes.data() + 4);
  header->uncompressed_size = LoadU32(bytes.data() + 8);
  return true;
}

bool InflateBlock(std::span<const uint8_t> compressed, uint32_t uncompressed_size,
                  std::vector<uint8_t>* payload) {
  payload->assign(uncompressed_size, 0);
  uLongf size = uncompressed_size;
  // uncompress() accepts an empty output for an empty payload only with a non-null pointer.
  uint8_t empty = 0;
  const int rc = uncompress(payload->empty() ? &empty : payload->data(), &size, compressed.data(),
                            static_cast<uLong>(compressed.size()));
  // Both tests are needed: a stream that inflates to 80 bytes where 100 were announced still
  // returns Z_OK, but leaves `size` at 80.
  return rc == Z_OK && size == uncompressed_size;
}

std::vector<uint8_t> EncodeLayerPayload(std::span<const uint8_t> record_image, uint32_t width,
                                        uint32_t height, std::span<const uint8_t> pixels) {
  std::vector<uint8_t> out;
  out.reserve(8 + kLayerRecordSize + pixels.size());
  AppendU32(out, kLayerRecordSize);
  AppendU32(out, static_cast<uint32_t>(pixels.size()));
  const size_t record_start = out.size();
  out.resize(record_start + kLayerRecordSize, 0);
  // A shorter record image keeps the zeros from the resize as padding, and a longer one is cut.
  // The copy must precede the two writes below, so that the given width and height replace those
  // in the image.
  std::memcpy(out.data() + record_start, record_image.data(),
              std::min<size_t>(record_image.size(), kLayerRecordSize));
  PutU32(out, record_start + kLayerWidthOffset, width);
  PutU32(out, record_start + kLayerHeightOffset, height);
  out.insert(out.end(), pixels.begin(), pixels.end());
  return out;
}

VariablePayloadWriter::VariablePayloadWriter(uint32_t type, std::span<const int32_t> sizes,
                                             size_t reserve_bytes) {
  bytes_.reserve(reserve_bytes);
  AppendU32(bytes_, type);
  AppendU32(bytes_, static_cast<uint32_t>(sizes.size()));
  for (int32_t size : sizes) AppendU32(bytes_, static_cast<uint32_t>(size));
  // Remembers where the data size belongs, 8 + 4n bytes in (16 for two dimensions). The zero
  // appended next holds the place until Finish.
  data_size_offset_ = bytes_.size();
  AppendU32(bytes_, 0);
}

void VariablePayloadWriter::AddInteger(int64_t value) {
  uint8_t bytes[8];
  const uint64_t bits = static_cast<uint64_t>(value);
  StoreU32(bytes, static_cast<uint32_t>(bits));
  StoreU32(bytes + 4, static_cast<uint32_t>(bits >> 32));
  bytes_.insert(bytes_.end(), bytes, bytes + 8);
}

// Stores the double's bit pattern unchanged, so no precision is lost.
void VariablePayloadWriter::AddDecimal(double value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, 8);
  AddInteger(static_cast<int64_t>(bits));
}

void VariablePayloadWriter::AddText(std::string_view text) {
  AppendU32(bytes_, static_cast<uint32_t>(text.size()));
  bytes_.insert(bytes_.end(), text.begin(), text.end());
}

// The 4 subtracted is the size field itself: one integer without dimensions makes 20 bytes with
// the field at 8, giving 20 - 8 - 4 = 8. The buffer is moved out, so a writer can be finished only
// once.
std::vector<uint8_t> VariablePayloadWriter::Finish() {
  PutU32(bytes_, data_size_offset_, static_cast<uint32_t>(bytes_.size() - data_size_offset_ - 4));
  return std::move(bytes_);
}

bool ReadVariablePayload(std::span<const uint8_t> payload, VariablePayload* out) {
  if (payload.size() < 8) return false;
  out->type = LoadU32(payload.data());
  out->dimension_count = LoadU32(payload.data() + 4);
  size_t pos = 8;
  // On this early return `data_size` and `data` are not set, so the count has to be checked before
  // they are used.
  if (out->dimension_count > out->sizes.size()) {
    // Far more dimensions than any variable has: the caller refuses the count; read no sizes.
    return true;
  }
  // The extra 4 covers the data size field: two dimensions need 12 bytes after the first 8.
  if (payload.size() - pos < 4 * static_cast<size_t>(out->dimension_count) + 4) return false;
  for (uint32_t i = 0; i < out->dimension_count; ++i, pos += 4) {
    out->sizes[i] = LoadU32(payload.data() + pos);
  }
  out->data_size = LoadU32(payload.data() + pos);
  pos += 4;
  const size_t available = payload.size() - pos;
  // `data_size` keeps the stored value even when the span is clipped, so comparing the two reveals
  // a payload cut short.
  out->data = payload.subspan(pos, std::min<size_t>(available, out->data_size));
  return true;
}

int ReadSaveFileHeader(std::span<const uint8_t> file, SaveFileHeader* header) {
  if (file.size() < 8 || std::memcmp(file.data(), kMagic, 4) != 0) return kErrBadMagic;
  // Tested before the full header length, so a short file of another version is reported as
  // kErrBadVersion.
  if (LoadU32(file.data() + 4) != kVersion) return kErrBadVersion;
  if (file.size() < kEntriesStart) return kErrBadMagic;
  header->entry_count = LoadU32(file.data() + 8);
  for (size_t i = 0; i < header->directory.size(); ++i) {
    header->directory[i] = LoadU32(file.data() + kFileHeaderSize + 4 * i);
  }
  return 0;
}

// The views borrow the records, so `blocks` must outlive them and stay unchanged meanwhile.
BlockViews ViewsOf(const MemoryBlocks& blocks) {
  BlockViews views;
  for (size_t i = 0; i < blocks.size(); ++i) views[i] = blocks[i];
  return views;
}

std::vector<uint8_t> ComposeNewSaveFile(const BlockViews& blocks) {
  // Reserves the header space first so that entry offsets count from the start of the file. With
  // no blocks the result is just these 4112 bytes.
  std::vector<uint8_t> out(kEntriesStart, 0);
  std::array<uint32_t, kBlockCount> directory{};
  uint32_t count = 0;
  for (int j = 1; j <= kBlockCount; ++j) {
    const std::span<const uint8_t> record = blocks[static_cast<size_t>(j - 1)];
    if (record.empty()) continue;
    AppendEntry(out, j, record, directory);
    ++count;
  }
  WriteHeader(out, count, directory);
  return out;
}

// `header` must come from a successful read of `old_file`, which guarantees the 4112 bytes copied
// below. `*out` is changed only when the result is true.
bool ComposeUpdatedSaveFile(std::span<const uint8_t> old_file, const SaveFileHeader& header,
                            const BlockViews& blocks, std::vector<uint8_t>* out) {
  std::array<uint32_t, kBlockCount> directory = header.directory;
  uint32_t count = header.entry_count;
  bool any_present = false;
  for (int j = 1; j <= kBlockCount; ++j) {
    if (!blocks[static_cast<size_t>(j - 1)].empty() && directory[static_cast<size_t>(j - 1)] != 0)
      any_present = true;
  }
  if (!any_present) {
    // Append every block after the existing entries.
    out->assign(old_file.begin(), old_file.end());
    // The old bytes have not moved, so existing directory offsets stay valid and only the new
    // blocks' slots change.
    for (int j = 1; j <= kBlockCount; ++j) {
      const std::span<const uint8_t> record = blocks[static_cast<size_t>(j - 1)];
      if (record.empty()) continue;
      AppendEntry(*out, j, record, directory);
      ++count;
    }
    WriteHeader(*out, count, directory);
    return true;
  }
  // Rewrite: walk the old entries in file order, replacing those whose block is in memory.
  std::array<bool, kBlockCount> written{};
  std::vector<uint8_t> result(old_file.begin(), old_file.begin() + kEntriesStart);
  size_t pos = kEntriesStart;
  while (pos < old_file.size()) {
    // Guarantees a whole block number and record header, which is why the result of
    // ReadBlockHeader can be ignored.
    if (old_file.size() - pos < 4 + kBlockHeaderSize) return false;
    const uint32_t j = LoadU32(old_file.data() + pos);
    BlockHeader block;
    ReadBlockHeader(old_file.subspan(pos + 4), &block);
    const size_t entry_size = 4 + kBlockHeaderSize + static_cast<size_t>(block.compressed_size);
    // Rejecting 0 here keeps `j - 1` from wrapping. The size is compared with what remains; 40
    // compressed bytes make an entry of 56.
    if (j < 1 || j > kBlockCount || old_file.size() - pos < entry_size) return false;
    const size_t slot = j - 1;
    if (!blocks[slot].empty()) {
      // A repeated entry for the same block is dropped, so the new record goes in once.
      if (!written[slot]) AppendEntry(result, static_cast<int>(j), blocks[slot], directory);
      written[slot] = true;
    } else {
      // Kept entries move when an earlier one changes length: if block 1 at 4112 grows from 56 to
      // 66 bytes, block 2 moves from 4168 to 4178.
      directory[slot] = static_cast<uint32_t>(result.size());
      result.insert(result.end(), old_file.begin() + static_cast<ptrdiff_t>(pos),
                    old_file.begin() + static_cast<ptrdiff_t>(pos + entry_size));
    }
    pos += entry_size;
  }
  for (int j = 1; j <= kBlockCount; ++j) {
    const size_t slot = static_cast<size_t>(j - 1);
    // Left over are the blocks the walk did not meet; only these raise the count, as a replacement
    // reuses its entry.
    if (blocks[slot].empty() || written[slot]) continue;
    AppendEntry(result, j, blocks[slot], directory);
    ++count;
  }
  WriteHeader(result, count, directory);
  *out = std::move(result);
  return true;
}

int CheckSaveFileName(std::string_view name, std::string* file_name) {
  // Measured before the extension is added, so the finished name can reach 35 bytes.
  if (name.size() > 32) return kErrNameTooLong;
  // The second byte of a Shift_JIS character can equal a backslash, so a bytewise scan would
  // refuse valid names.
  for (size_t pos = 0; pos < name.size(); pos += SjisCharLength(name, pos)) {
    if (name[pos] == '\\' || name[pos] == '/') return kErrNameHasSeparator;
  }
  file_name->assign(name);
  // Setting bit 0x20 lowers an ASCII capital, so "a.SD" is kept as it is while "a" becomes "a.sd".
  const bool has_extension = name.size() >= 3 && name[name.size() - 3] == '.' &&
                             (name[name.size() - 2] | 0x20) == 's' &&
                             (name[name.size() - 1] | 0x20) == 'd';
  if (!has_extension) file_name->append(".sd");
  return 0;
}

}  // namespace talven::save
