// Loading a 1920 x 1080 picture into a layer, against the codec library decoding the same file
// alone, on one thread:
//   png_rgb, png_rgba  our load (libpng with the transforms to B, G, R, A, rows decoded straight
//                      into the layer's buffer, the transparent-pixel rule on each row) against
//                      plain libpng reading the file's own samples (3 or 4 bytes a pixel, no
//                      transforms);
//   jpeg               our load (libjpeg-turbo decoding to B, G, R, A straight into the layer's
//                      buffer) against plain libjpeg decoding to its default R, G, B;
//   gif, bmp           our own decoders into a layer, timed alone.
// The layer side works like the layer command: the picture store and one layer record kept
// between loads, so a picture of the same size is decoded into the record's own buffer. The library
// side keeps its output buffer too. Both sides load once before timing: on a virtual machine the
// first touch of a fresh 8 MB buffer (page faults) otherwise outweighs the decode in short
// repetitions. Runs are repeated and interleaved at random; the end of the output gives our median
// time over the library's for each pair (the target is 1.2 or less).
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/interleaved_main.h"
#include "graphics/commands/graphics_commands.h"
#include "graphics/image/image.h"
#include "graphics/layers/layer_record.h"
#include "graphics_image/image_fixtures.h"

namespace talven {
namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr uint8_t kFilePng = 2, kFileJpeg = 3, kFileGif = 4, kFileBmp = 1;

// A photograph-like picture: smooth gradients, soft shapes and fine texture, so neither codec
// meets an unusually easy or hard file.
uint32_t Scene(int x, int y) {
  const uint32_t r = static_cast<uint32_t>((x * 255 / kWidth + ((x ^ y) & 15)) & 255);
  const uint32_t g = static_cast<uint32_t>((y * 255 / kHeight + ((x * 3 + y) % 23)) & 255);
  const int dx = x - kWidth / 2, dy = y - kHeight / 2;
  const uint32_t b =
      (dx * dx + dy * dy) < 400 * 400 ? 230u : static_cast<uint32_t>((x + y) / 12 & 255);
  return 0xFF000000u | (r << 16) | (g << 8) | b;
}

struct Files {
  std::vector<uint8_t> png_rgb, png_rgba, jpeg, gif, bmp;
};

const Files& TheFiles() {
  static const Files files = [] {
    Files f;
    const test::Picture picture = test::MakePicture(kWidth, kHeight, &Scene);
    f.png_rgb = test::EncodePng(kWidth, kHeight,
                                {.colour_type = PNG_COLOR_TYPE_RGB,
                                 .value = [&](int x, int y) { return picture.at(x, y); }});
    f.png_rgba = test::EncodePng(
        kWidth, kHeight,
        {.colour_type = PNG_COLOR_TYPE_RGB_ALPHA, .value = [&](int x, int y) {
           // A soft-edged sprite: transparent outside an ellipse.
           const double ex = (x - kWidth / 2.0) / 700, ey = (y - kHeight / 2.0) / 480;
           const double e = (1 - (ex * ex + ey * ey)) * 40;
           const uint32_t a = e <= 0 ? 0 : e >= 1 ? 255 : static_cast<uint32_t>(e * 255);
           return (picture.at(x, y) & 0xFFFFFF) | (a << 24);
         }});
    f.jpeg = test::EncodeJpeg(picture, 90);
    // GIF: 256 colours, indices in bands and blocks so the LZW dictionary fills and restarts.
    test::GifPicture gif{.width = kWidth, .height = kHeight};
    for (uint32_t i = 0; i < 256; ++i) gif.global_table.push_back(i * 0x010101u ^ (i << 16));
    gif.frames.push_back({.width = kWidth, .height = kHeight, .index = [](int x, int y) {
                            return static_cast<uint8_t>((x / 7 + y / 5 + ((x * y) >> 9)) & 255);
                          }});
    f.gif = test::EncodeGif(gif);
    f.bmp = test::EncodeBmp(
        {.width = kWidth, .height = kHeight, .bits = 24, .value = [&](int x, int y) {
           return picture.at(x, y) & 0xFFFFFF;
         }});
    std::printf("files: png rgb %zu, png rgba %zu, jpeg %zu, gif %zu, bmp %zu bytes\n",
                f.png_rgb.size(), f.png_rgba.size(), f.jpeg.size(), f.gif.size(), f.bmp.size());
    return f;
  }();
  return files;
}

// --- our side: the road of the layer command ---------------------------------------------------

struct LayerSide {
  Image image;
  LayerPictureStore store;
  LayerRecord record;
};

bool IntoLayer(const std::vector<uint8_t>& file, uint8_t type, LayerSide& side) {
  side.store.Aim(side.record);
  if (DecodeImage(file, type, &side.image, side.store) != 0) return false;
  side.store.Deliver(side.image);
  return true;
}

void OursLoad(benchmark::State& state, const std::vector<uint8_t>* file, uint8_t type) {
  LayerSide side;
  // One load before timing: the buffers are then in place, as for a layer that loads again.
  if (!IntoLayer(*file, type, side)) {
    state.SkipWithError("decode failed");
    return;
  }
  for (auto _ : state) {
    if (!IntoLayer(*file, type, side)) {
      state.SkipWithError("decode failed");
      return;
    }
    benchmark::DoNotOptimize(side.record.pixels.data());
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

// --- libpng alone
// ---------------------------------------------------------------------------------

struct PngInput {
  const std::vector<uint8_t>* file;
  size_t offset;
};

void PngRead(png_structp png, png_bytep out, png_size_t length) {
  auto* in = static_cast<PngInput*>(png_get_io_ptr(png));
  if (length > in->file->size() - in->offset) png_error(png, "short");
  std::memcpy(out, in->file->data() + in->offset, length);
  in->offset += length;
}

bool LibpngDecode(const std::vector<uint8_t>& file, std::vector<uint8_t>* out,
                  std::vector<png_bytep>* rows) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  PngInput input{&file, 0};
  png_set_read_fn(png, &input, &PngRead);
  png_read_info(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  const size_t row_bytes = png_get_rowbytes(png, info);
  if (out->size() != row_bytes * height) out->resize(row_bytes * height);
  rows->resize(height);
  for (png_uint_32 y = 0; y < height; ++y) (*rows)[y] = out->data() + y * row_bytes;
  png_read_image(png, rows->data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

void LibpngAlone(benchmark::State& state, const std::vector<uint8_t>* file) {
  std::vector<uint8_t> out;
  std::vector<png_bytep> rows;
  LibpngDecode(*file, &out, &rows);  // the output buffer in place, as on our side
  for (auto _ : state) {
    if (!LibpngDecode(*file, &out, &rows)) {
      state.SkipWithError("libpng failed");
      return;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

// --- libjpeg alone
// --------------------------------------------------------------------------------

struct JpegError {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

void JpegExit(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

bool LibjpegDecode(const std::vector<uint8_t>& file, std::vector<uint8_t>* out,
                   std::vector<JSAMPROW>* rows) {
  jpeg_decompress_struct info{};
  JpegError error{};
  info.err = jpeg_std_error(&error.base);
  error.base.error_exit = &JpegExit;
  if (setjmp(error.jump) != 0) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&info, TRUE);
  jpeg_start_decompress(&info);
  const size_t row_bytes = static_cast<size_t>(info.output_width) * info.output_components;
  if (out->size() != row_bytes * info.output_height) out->resize(row_bytes * info.output_height);
  rows->resize(info.output_height);
  for (JDIMENSION y = 0; y < info.output_height; ++y) (*rows)[y] = out->data() + y * row_bytes;
  while (info.output_scanline < info.output_height) {
    jpeg_read_scanlines(&info, rows->data() + info.output_scanline,
                        info.output_height - info.output_scanline);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

void LibjpegAlone(benchmark::State& state, const std::vector<uint8_t>* file) {
  std::vector<uint8_t> out;
  std::vector<JSAMPROW> rows;
  LibjpegDecode(*file, &out, &rows);  // the output buffer in place, as on our side
  for (auto _ : state) {
    if (!LibjpegDecode(*file, &out, &rows)) {
      state.SkipWithError("libjpeg failed");
      return;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

// Prints the usual console output, then our median time over the library's for every pair.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (median || run.repetitions <= 1) {
        medians_[run.run_name.function_name] = run.GetAdjustedRealTime();
      }
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nmedian time into a layer / the library alone (target: 1.2 or less)\n");
    for (const auto& [name, ours] : medians_) {
      const size_t slash = name.rfind("/layer");
      if (slash == std::string::npos || slash + 6 != name.size()) continue;
      const std::string pair = name.substr(0, slash);
      const auto lib = medians_.find(pair + "/library");
      if (lib == medians_.end()) {
        std::printf("  %-10s  %8.2f ms into a layer\n", pair.c_str(), ours);
        continue;
      }
      std::printf("  %-10s %6.2fx  (into a layer %.2f ms, library alone %.2f ms)\n", pair.c_str(),
                  ours / lib->second, ours, lib->second);
    }
  }

 private:
  std::map<std::string, double> medians_;
};

void RegisterAll() {
  const Files& f = TheFiles();
  const auto add = [](const std::string& name, auto fn) {
    benchmark::RegisterBenchmark(name.c_str(), fn)->Unit(benchmark::kMillisecond)->UseRealTime();
  };
  add("png_rgb/layer", [&](benchmark::State& s) { OursLoad(s, &f.png_rgb, kFilePng); });
  add("png_rgb/library", [&](benchmark::State& s) { LibpngAlone(s, &f.png_rgb); });
  add("png_rgba/layer", [&](benchmark::State& s) { OursLoad(s, &f.png_rgba, kFilePng); });
  add("png_rgba/library", [&](benchmark::State& s) { LibpngAlone(s, &f.png_rgba); });
  add("jpeg/layer", [&](benchmark::State& s) { OursLoad(s, &f.jpeg, kFileJpeg); });
  add("jpeg/library", [&](benchmark::State& s) { LibjpegAlone(s, &f.jpeg); });
  add("gif/layer", [&](benchmark::State& s) { OursLoad(s, &f.gif, kFileGif); });
  add("bmp/layer", [&](benchmark::State& s) { OursLoad(s, &f.bmp, kFileBmp); });
}

}  // namespace
}  // namespace talven

int main(int argc, char** argv) {
  talven::RatioReporter reporter;
  return talven::bench::RunInterleaved(argc, argv, 7, &talven::RegisterAll, &reporter);
}
