// Pictures for layers: the decoders and the load that feeds them from the resource loader.
//
// Every decoder reads a whole file that is already in memory and never reads outside it: a
// corrupt or cut-short file ends in an error number, not in a crash or a hang. Pixels come out
// in the layer format: 32-bit B, G, R, A (one uint32_t 0xAARRGGBB each on this little-endian
// machine), rows top to bottom, each row directly after the previous one.
//
// Decoders return 0 or the error number that describes the failure; the caller reports it.
// LoadImage does the whole road from a name to pixels and reports failures itself.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace talven {

class Reporter;
class ResourceLoader;

static_assert(std::endian::native == std::endian::little,
              "pixels are B, G, R, A bytes read as one little-endian 32-bit value");

inline constexpr int32_t kMaxImageSide = 8192;  // widest and tallest image a layer may hold
inline constexpr uint32_t kTransparentPixel = 0x00808080;  // B = G = R = 128, A = 0
// The most scans a progressive JPEG may have: encoders write about ten; each scan is a pass over
// the whole picture, so a file repeating scans without end is refused past this many.
inline constexpr int kMaxJpegScans = 100;

// Error numbers of image loading.
inline constexpr int kErrImageFormat = 100030;      // unknown format code (command, file)
inline constexpr int kErrBmpSignature = 100070;     // no "BM"
inline constexpr int kErrBmpLayout = 100080;        // pixel data not where the header says
inline constexpr int kErrBmpCompressed = 100090;    // 4- or 8-bit BMP with compression
inline constexpr int kErrImageTooLarge = 100091;    // width or height above 8192 (file)
inline constexpr int kErrBmpTopDown = 100092;       // negative height
inline constexpr int kErrPng = 100200;              // libpng could not set up or read the file
inline constexpr int kErrJpeg = 100210;             // JPEG decoding failed
inline constexpr int kErrGif = 100215;              // GIF decoding failed
inline constexpr int kErrPsd = 100220;              // PSD files are refused (file)
inline constexpr int kErrImageUnreadable = 104010;  // image pack missing or unreadable (file)
inline constexpr int kErrImageNoMemory = 104030;    // no memory for the pixels (file)

struct Image {
  int32_t width = 0;
  int32_t height = 0;
  bool has_alpha = false;  // the layer is drawn with its alpha channel
  // The decoder read past damage (a JPEG cut short): the picture is whole, but what could not be
  // read is made up (grey for a JPEG).
  bool damaged = false;
  std::vector<uint32_t> pixels;  // width * height values, 0xAARRGGBB
};

// Memory a caller owns for decoded pixels, such as the buffer a layer is drawn from. A load that
// is given one leaves the picture there instead of in Image::pixels: PNG and JPEG rows are decoded
// straight into it, the other formats are copied in once decoded.
class PixelStore {
 public:
  // Memory for width x height pixels, each row width x 4 bytes and directly after the previous
  // one; nullptr when there is none. Asked once per decode, after the size has been checked.
  virtual uint32_t* Reserve(int32_t width, int32_t height) = 0;

 protected:
  ~PixelStore() = default;
};

// Reading GIF files also yields the animation values of the file; the player shows only the
// first image.
struct GifInfo {
  int image_count = 0;
  int loop_count = 0;  // from the application extension; 0 when the file has none
  struct Frame {
    int32_t left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    int disposal = 0;  // graphic control values that preceded the image
    bool transparent = false;
    int transparent_index = 0;
    int delay_cs = 0;
  };
  std::vector<Frame> frames;
};

// Each decoder fills `image` (width, height, has-alpha, pixels) and returns 0 or its error number.
// On failure the image keeps whatever size and buffer the decoder had set up.
int DecodeBmp(std::span<const uint8_t> file, Image* image);
int DecodePng(std::span<const uint8_t> file, Image* image);
int DecodeJpeg(std::span<const uint8_t> file, Image* image);
int DecodeGif(std::span<const uint8_t> file, Image* image, GifInfo* info = nullptr);
// PSD: the size is read from the header, then the file is refused (always kErrPsd).
int DecodePsd(std::span<const uint8_t> file, Image* image);

// The decoder for a file type code (1 BMP, 2 PNG, 3 JPEG, 4 GIF, 7 PSD), then the transparent
// pixel normalisation. Other codes: kErrImageFormat.
int DecodeImage(std::span<const uint8_t> file, uint8_t file_type, Image* image);
// The same into `store`: on success the pixels are in the store's memory (normalised like those
// of DecodeImage) and `image` holds the size and the has-alpha flag.
int DecodeImage(std::span<const uint8_t> file, uint8_t file_type, Image* image, PixelStore& store);

// Every pixel whose alpha is 0 becomes kTransparentPixel, so scaled and blended neighbours never
// pick up a hidden colour.
void NormaliseTransparentPixels(Image* image);
void NormaliseTransparentPixels(uint32_t* pixels, size_t count);

// The picture of a missing file: one transparent pixel, drawn without alpha.
void MakeEmptyImage(Image* image);

// Reserves width * height pixels (zero) after checking the size limit: 0, kErrImageTooLarge or
// kErrImageNoMemory. Sets width and height first, so a failure report can name them.
int AllocateImage(Image* image, int32_t width, int32_t height);

// The whole load: completes `name` with the game's image extensions and finds it through the
// loader; an empty name or a file found nowhere gives MakeEmptyImage and no error. The file's
// type code picks the decoder. Returns 0, or -1 after a located, fatal report through
// `reporter` (the decoder's number; 100030 with `command_name` and the file name; 100091 and
// 100220 with the file name; the loader's own numbers when the file cannot be read; 104030 with
// the file name after a message box that names the file and the size). A picture that loads
// but was damaged (Image::damaged) is named to the reporter's Warn.
// With `store`, the pixels of a successful load (the empty picture included) are in the store.
int LoadImage(ResourceLoader& loader, Reporter& reporter, std::string_view command_name,
              std::string_view name, Image* image, PixelStore* store = nullptr);

}  // namespace talven
