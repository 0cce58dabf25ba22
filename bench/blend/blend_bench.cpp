// Blend kernels against pixman on one thread, a full 1920 x 1080 frame per iteration: the
// alpha-source normal mode against pixman's OVER, and the table modes against pixman's
// separable blend modes, all on 32-bit pixels. Our rows are blended by the active (fastest)
// kernel set; the reference set is shown for scale. Runs are repeated and interleaved at
// random, and the end of the output gives pixman's median time over ours for each pair.
//
// Pixman works on premultiplied pixels and ours are not, so the two sides get the same image
// in their own form; what is compared is the time to blend a frame of it.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/interleaved_main.h"
#include "graphics/blend/blend_kernels.h"

namespace talven {
namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kRowBytes = kWidth * 4;

enum class Content {
  kSoft,    // every pixel partly transparent: no shortcut applies anywhere
  kSprite,  // opaque shapes on a transparent field with soft edges, like a character layer
};

// The source image as straight B, G, R, A bytes.
std::vector<uint8_t> MakeSource(Content content) {
  std::vector<uint8_t> px(static_cast<size_t>(kRowBytes) * kHeight);
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> noise(0, 255);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      uint8_t* p = &px[(static_cast<size_t>(y) * kWidth + x) * 4];
      p[0] = static_cast<uint8_t>(x * 255 / kWidth);
      p[1] = static_cast<uint8_t>(y * 255 / kHeight);
      p[2] = static_cast<uint8_t>(noise(rng));
      if (content == Content::kSoft) {
        p[3] = static_cast<uint8_t>(1 + (x + y) % 253);
      } else {
        // An ellipse in the middle third, with an edge 8 pixels wide.
        const double dx = (x - kWidth / 2.0) / (kWidth / 3.0);
        const double dy = (y - kHeight / 2.0) / (kHeight / 2.4);
        const double r = (1.0 - (dx * dx + dy * dy)) * 60.0;
        p[3] = static_cast<uint8_t>(r <= 0 ? 0 : (r >= 1 ? 255 : r * 255));
      }
    }
  }
  return px;
}

std::vector<uint8_t> MakeDestination() {
  std::vector<uint8_t> px(static_cast<size_t>(kRowBytes) * kHeight);
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>((i * 7) ^ (i >> 9));
  for (size_t i = 3; i < px.size(); i += 4) px[i] = 255;
  return px;
}

// The same pixels premultiplied, as pixman's a8r8g8b8 expects (byte order B, G, R, A in
// memory on a little-endian machine).
std::vector<uint32_t> Premultiplied(const std::vector<uint8_t>& px) {
  std::vector<uint32_t> out(px.size() / 4);
  for (size_t i = 0; i < out.size(); ++i) {
    const uint32_t a = px[i * 4 + 3];
    const auto mul = [a](uint32_t c) { return (c * a + 127) / 255; };
    out[i] = (a << 24) | (mul(px[i * 4 + 2]) << 16) | (mul(px[i * 4 + 1]) << 8) | mul(px[i * 4]);
  }
  return out;
}

void CountFrame(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
  state.SetBytesProcessed(state.iterations() * kRowBytes * kHeight);
}

void OursFrame(benchmark::State& state, const BlendKernelSet* set, int mode, Content content) {
  const std::vector<uint8_t> src = MakeSource(content);
  std::vector<uint8_t> dst = MakeDestination();
  const BlendKernel kernel = set->tables.alpha[KernelEntry(mode, 256)];
  for (auto _ : state) {
    for (int y = 0; y < kHeight; ++y) {
      kernel(&dst[static_cast<size_t>(y) * kRowBytes], &src[static_cast<size_t>(y) * kRowBytes],
             256, kRowBytes);
    }
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  CountFrame(state);
}

void PixmanFrame(benchmark::State& state, pixman_op_t op, Content content) {
  std::vector<uint32_t> src = Premultiplied(MakeSource(content));
  const std::vector<uint8_t> dst_bytes = MakeDestination();
  std::vector<uint32_t> dst = Premultiplied(dst_bytes);
  pixman_image_t* s =
      pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, src.data(), kRowBytes);
  pixman_image_t* d =
      pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, dst.data(), kRowBytes);
  for (auto _ : state) {
    pixman_image_composite32(op, s, nullptr, d, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  pixman_image_unref(s);
  pixman_image_unref(d);
  CountFrame(state);
}

struct TableModeCase {
  const char* name;
  int mode;
  pixman_op_t op;
};

const TableModeCase kTableModes[] = {
    {"multiply", 3, PIXMAN_OP_MULTIPLY},       {"screen", 5, PIXMAN_OP_SCREEN},
    {"lighten", 6, PIXMAN_OP_LIGHTEN},         {"darken", 7, PIXMAN_OP_DARKEN},
    {"difference", 8, PIXMAN_OP_DIFFERENCE},   {"exclusion", 9, PIXMAN_OP_EXCLUSION},
    {"overlay", 10, PIXMAN_OP_OVERLAY},        {"colour_dodge", 11, PIXMAN_OP_COLOR_DODGE},
    {"colour_burn", 12, PIXMAN_OP_COLOR_BURN}, {"hard_light", 14, PIXMAN_OP_HARD_LIGHT},
    {"soft_light", 15, PIXMAN_OP_SOFT_LIGHT},
};

// Prints the usual console output, then pixman's median time over ours for every pair.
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
    std::printf("\npixman median time / ours (above 1: ours is faster)\n");
    for (const auto& [name, ours] : medians_) {
      const size_t slash = name.rfind("/ours");
      if (slash == std::string::npos || slash + 5 != name.size()) continue;
      const std::string pair = name.substr(0, slash);
      const auto pixman = medians_.find(pair + "/pixman");
      if (pixman == medians_.end() || ours <= 0) continue;
      std::printf("  %-28s %6.2fx  (ours %.3f ms, pixman %.3f ms)\n", pair.c_str(),
                  pixman->second / ours, ours, pixman->second);
    }
  }

 private:
  std::map<std::string, double> medians_;
};

void RegisterAll() {
  EnsurePixelOps();
  SelectPixelOps(ReadProcessorFeatures(), {});
  const BlendKernelSet* fast = &FastKernelSet(ReadProcessorFeatures());
  const BlendKernelSet* reference = &ReferenceKernelSet();
  std::printf("fast kernel set: %s\n", fast->name);

  const auto add = [](const std::string& name, auto fn) {
    benchmark::RegisterBenchmark(name.c_str(), fn)->Unit(benchmark::kMillisecond)->UseRealTime();
  };
  for (Content content : {Content::kSoft, Content::kSprite}) {
    const std::string tag = content == Content::kSoft ? "soft" : "sprite";
    add("alpha_normal_" + tag + "/ours",
        [=](benchmark::State& s) { OursFrame(s, fast, 0, content); });
    add("alpha_normal_" + tag + "/pixman",
        [=](benchmark::State& s) { PixmanFrame(s, PIXMAN_OP_OVER, content); });
  }
  add("alpha_normal_soft/reference_set",
      [=](benchmark::State& s) { OursFrame(s, reference, 0, Content::kSoft); });
  for (const TableModeCase& c : kTableModes) {
    add(std::string(c.name) + "/ours",
        [=](benchmark::State& s) { OursFrame(s, fast, c.mode, Content::kSoft); });
    add(std::string(c.name) + "/pixman",
        [=](benchmark::State& s) { PixmanFrame(s, c.op, Content::kSoft); });
  }
  add("multiply/reference_set",
      [=](benchmark::State& s) { OursFrame(s, reference, 3, Content::kSoft); });
}

}  // namespace
}  // namespace talven

int main(int argc, char** argv) {
  talven::RatioReporter reporter;
  return talven::bench::RunInterleaved(argc, argv, 5, &talven::RegisterAll, &reporter);
}
