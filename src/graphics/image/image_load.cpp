// From a name to pixels: the lookup through the resource loader, the decoder chosen by the file
// type code, the transparent pixel normalisation, and the reports of every failure. A load may
// leave its pixels in memory the caller owns (a layer's buffer), so a picture is decoded where it
// is drawn from.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "base/report.h"
#include "graphics/image/image.h"
#include "graphics/image/private/decode_into.h"
#include "platform/text_codec.h"
#include "storage/resource_loader.h"

namespace talven {

namespace {

// The message box shown before a report of missing pixel memory: file, width, height.
void ShowNoMemoryBox(Reporter& reporter, std::string_view file, const Image& image) {
  std::string text;
  if (!Utf8ToCp932("メモリ確保エラーです。", text)) return;
  char size[48];
  std::snprintf(size, sizeof size, "(%d, %d)", image.width, image.height);
  text += "[";
  text += file;
  text += "]";
  text += size;
  reporter.MessageBox("", text);
}

}  // namespace

int AllocateImage(Image* image, int32_t width, int32_t height) {
  image->width = width;
  image->height = height;
  if (width > kMaxImageSide || height > kMaxImageSide) return kErrImageTooLarge;
  if (width < 0 || height < 0) return kErrImageTooLarge;
  try {
    image->pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  } catch (const std::bad_alloc&) {
    image->pixels.clear();
    return kErrImageNoMemory;
  }
  return 0;
}

void NormaliseTransparentPixels(uint32_t* pixels, size_t count) {
  NormaliseRow(pixels, count);
}

void NormaliseTransparentPixels(Image* image) {
  NormaliseTransparentPixels(image->pixels.data(), image->pixels.size());
}

void MakeEmptyImage(Image* image) {
  image->width = 1;
  image->height = 1;
  image->has_alpha = false;
  image->pixels.assign(1, kTransparentPixel);
}

int DecodePsd(std::span<const uint8_t> file, Image* image) {
  auto big_endian = [&](size_t offset) -> int32_t {
    if (offset + 4 > file.size()) return 0;
    return static_cast<int32_t>((static_cast<uint32_t>(file[offset]) << 24) |
                                (static_cast<uint32_t>(file[offset + 1]) << 16) |
                                (static_cast<uint32_t>(file[offset + 2]) << 8) | file[offset + 3]);
  };
  image->has_alpha = false;
  image->height = big_endian(14);
  image->width = big_endian(18);
  return kErrPsd;
}

int DecodeImage(std::span<const uint8_t> file, uint8_t file_type, Image* image) {
  image->has_alpha = false;
  image->damaged = false;
  int status = kErrImageFormat;
  switch (file_type) {
    case kFileBmp:
      status = DecodeBmp(file, image);
      break;
    case kFilePng:
      // Normalised row by row as it is decoded.
      return DecodePngInto(file, image, nullptr, true);
    case kFileJpeg:
      // JPEG pixels are always opaque.
      return DecodeJpeg(file, image);
    case kFileGif:
      status = DecodeGif(file, image);
      break;
    case kFilePsd:
      status = DecodePsd(file, image);
      break;
    default:
      break;
  }
  if (status != 0) return status;
  NormaliseTransparentPixels(image);
  return 0;
}

namespace {

// Copies a picture decoded into its own pixels into the store; a picture without pixels goes
// in as the empty one.
int CopyIntoStore(Image* image, PixelStore& store) {
  if (image->width <= 0 || image->height <= 0 ||
      image->pixels.size() != static_cast<size_t>(image->width) * image->height) {
    MakeEmptyImage(image);
  }
  uint32_t* pixels = store.Reserve(image->width, image->height);
  if (pixels == nullptr) return kErrImageNoMemory;
  std::memcpy(pixels, image->pixels.data(), image->pixels.size() * 4);
  return 0;
}

}  // namespace

int DecodeImage(std::span<const uint8_t> file, uint8_t file_type, Image* image, PixelStore& store) {
  image->has_alpha = false;
  image->damaged = false;
  image->pixels.clear();
  switch (file_type) {
    case kFilePng:
      return DecodePngInto(file, image, &store, true);
    case kFileJpeg:
      return DecodeJpegInto(file, image, store);
    default:
      break;
  }
  if (const int status = DecodeImage(file, file_type, image); status != 0) return status;
  return CopyIntoStore(image, store);
}

int LoadImage(ResourceLoader& loader, Reporter& reporter, std::string_view command_name,
              std::string_view name, Image* image, PixelStore* store) {
  // A missing picture is the empty one, in the store too when there is one.
  const auto empty = [&] {
    MakeEmptyImage(image);
    if (store == nullptr) return 0;
    if (CopyIntoStore(image, *store) == 0) return 0;
    ShowNoMemoryBox(reporter, name, *image);
    reporter.ReportLocated(kErrImageNoMemory, true, {ReportArg::Text(name)});
    return -1;
  };
  if (name.empty()) return empty();
  ResourceRecord record;
  const int found = loader.FindMedia(&record, name, MediaKind::kImage, true);
  if (found == 1) return empty();
  if (found != 0) return -1;  // the loader has reported
  std::vector<uint8_t> bytes;
  const std::string file_name = record.name;
  if (loader.Load(&record, file_name, true, false, &bytes) != 0) return -1;
  const int status = store != nullptr ? DecodeImage(bytes, record.file_type, image, *store)
                                      : DecodeImage(bytes, record.file_type, image);
  switch (status) {
    case 0:
      if (image->damaged) {
        // Shown to the author in a development start; the picture loads as it is.
        reporter.Warn("[" + file_name +
                      "] is damaged or cut short: the part that could not be read is filled in");
      }
      return 0;
    case kErrImageFormat:
      reporter.ReportLocated(status, true,
                             {ReportArg::Text(command_name), ReportArg::Text(file_name)});
      break;
    case kErrImageTooLarge:
    case kErrPsd:
      reporter.ReportLocated(status, true, {ReportArg::Text(file_name)});
      break;
    case kErrImageNoMemory:
      ShowNoMemoryBox(reporter, file_name, *image);
      reporter.ReportLocated(status, true, {ReportArg::Text(file_name)});
      break;
    default:
      reporter.ReportLocated(status, true);
      break;
  }
  return -1;
}

}  // namespace talven
