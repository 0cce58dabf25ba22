// Image packs: reading the frame table, unscrambling, and showing frames.
#include "graphics/image/image_pack.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/byte_reader.h"
#include "base/report.h"
#include "base/sjis.h"
#include "private/jpeg_decoder.h"
#include "storage/resource_loader.h"

namespace talven {

// Turns a pack's bytes into a checked frame table, writes packs in the same layout, and holds one
// pack whose frames are decoded on request. Adopt parses before it unscrambles the streams in
// place, so ShowFrame can cut its spans from file_ using ranges that were already checked. Load
// goes through Adopt, and both drop the held pack before anything can fail.
bool ParseImagePackIndex(std::span<const uint8_t> file, ImagePackIndex* index) {
  *index = ImagePackIndex{};
  ByteReader r(file);
  r.Seek(8);
  const int32_t count = r.I32();
  const int32_t alpha = r.I32();
  std::array<int32_t, 3> values{};
  for (int32_t& v : values) v = r.I32();
  if (!r.ok() || file.size() < kImagePackHeaderSize || count <= 0) return false;
  const size_t n = static_cast<size_t>(count);
  // Dividing the bytes left, rather than multiplying n, cannot overflow and bounds the allocation
  // below. A 100-byte file leaves 68 bytes, so at most 5 frames; the alpha column must be present
  // even when the flag is not 1.
  if (n > (file.size() - kImagePackHeaderSize) / 12) return false;
  const uint8_t* table = file.data() + kImagePackHeaderSize;
  std::vector<ImagePackFrame> frames(n);
  for (size_t i = 0; i < n; ++i) {
    ImagePackFrame& f = frames[i];
    f.offset = LoadU32(table + 4 * i);
    // The table is stored by column: with n = 3, frame 1 has its offset at byte 4, its colour size
    // at 16 and its alpha size at 28.
    f.colour_size = LoadU32(table + 4 * (n + i));
    f.alpha_size = alpha == 1 ? LoadU32(table + 4 * (2 * n + i)) : 0;
    // Summed in 64 bits, since 0xFFFFFFF0 + 0x20 would wrap to 0x10 in 32 bits and pass the check.
    const uint64_t end = uint64_t{f.offset} + f.colour_size + f.alpha_size;
    if (end > file.size()) return false;
  }
  index->has_alpha = alpha == 1;
  index->values = values;
  index->frames = std::move(frames);
  return true;
}

std::vector<uint8_t> BuildImagePack(std::span<const ImagePackSource> frames, bool has_alpha,
                                    const std::array<int32_t, 3>& values) {
  const size_t n = frames.size();
  std::vector<uint8_t> out(kImagePackHeaderSize + 12 * n, 0);
  std::memcpy(out.data(), "KXIMGPK", 8);  // the player does not read these 8 bytes
  StoreU32(out.data() + 8, static_cast<uint32_t>(n));
  StoreU32(out.data() + 12, has_alpha ? 1u : 0u);
  for (int i = 0; i < 3; ++i) StoreU32(out.data() + 16 + 4 * i, static_cast<uint32_t>(values[i]));
  uint8_t* table = out.data() + kImagePackHeaderSize;
  auto append = [&out](std::span<const uint8_t> stream) {
    const size_t start = out.size();
    out.insert(out.end(), stream.begin(), stream.end());
    // Each stream is scrambled from its own first byte, so the pattern restarts for alpha as it
    // does for colour.
    ScrambleImageStream(std::span(out).subspan(start));
  };
  for (size_t i = 0; i < n; ++i) {
    const size_t alpha_size = has_alpha ? frames[i].alpha.size() : 0;
    // Read before the append, the current size is where this frame's colour stream will start.
    StoreU32(table + 4 * i, static_cast<uint32_t>(out.size()));
    StoreU32(table + 4 * (n + i), static_cast<uint32_t>(frames[i].colour.size()));
    StoreU32(table + 4 * (2 * n + i), static_cast<uint32_t>(alpha_size));
    append(frames[i].colour);
    if (has_alpha) append(frames[i].alpha);
    table = out.data() + kImagePackHeaderSize;  // the insertions may have moved the buffer
  }
  return out;
}

ImagePackSlot::ImagePackSlot() = default;
ImagePackSlot::~ImagePackSlot() = default;

bool ImagePackSlot::Adopt(std::vector<uint8_t> file) {
  Release();
  ImagePackIndex index;
  if (!ParseImagePackIndex(file, &index)) return false;
  for (const ImagePackFrame& f : index.frames) {
    ScrambleImageStream(std::span(file).subspan(f.offset, f.colour_size));
    ScrambleImageStream(std::span(file).subspan(f.offset + f.colour_size, f.alpha_size));
  }
  file_ = std::move(file);
  index_ = std::move(index);
  // Copied out of index_ so the values outlive Release; index_ must be set first because
  // frame_count() reads it.
  header_ = {index_.values[2], index_.values[1], index_.values[0], frame_count()};
  return true;
}

void ImagePackSlot::Release() {
  file_.clear();
  file_.shrink_to_fit();
  index_ = ImagePackIndex{};
  header_[0] = 0;
}

int32_t ImagePackSlot::header_value(int which) const {
  return which >= 0 && which < 4 ? header_[which] : 0;
}

int ImagePackSlot::Load(ResourceLoader& loader, Reporter& reporter, std::string_view name) {
  Release();
  std::string game_name = SjisLowerAsciiCopy(name);
  SjisReplaceByte(game_name, '/', '\\');
  std::vector<uint8_t> bytes;
  if (loader.LoadFile(game_name, false, &bytes) != 0 || !Adopt(std::move(bytes))) {
    reporter.ReportLocated(kErrImageUnreadable, true, {ReportArg::Text(game_name)});
    return -1;
  }
  return 0;
}

int ImagePackSlot::ShowFrame(int64_t frame, Image* image) {
  if (!loaded()) return 0;
  // With 5 frames, -2 shows frame 0 and 9 shows frame 4.
  const int64_t last = frame_count() - 1;
  const ImagePackFrame& f =
      index_.frames[static_cast<size_t>(frame < 0 ? 0 : std::min(frame, last))];
  if (decoder_ == nullptr) decoder_ = std::make_unique<JpegDecoder>();
  const std::span<const uint8_t> file(file_);
  // Colour must come first: it gives the image the size DecodeAlpha compares against, and its
  // opaque fourth bytes are what the alpha stream then overwrites.
  if (const int status = decoder_->DecodeColour(file.subspan(f.offset, f.colour_size), image);
      status != 0) {
    return status;
  }
  image->has_alpha = index_.has_alpha;
  if (!index_.has_alpha) return 0;
  return decoder_->DecodeAlpha(file.subspan(f.offset + f.colour_size, f.alpha_size), image);
}

}  // namespace talven
