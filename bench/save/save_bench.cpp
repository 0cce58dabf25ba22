// Saving and loading: a block holding a 1920x1080 layer (build, compress, write the file
// durably; read it back and inflate), and a block of 100,000 array elements.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "platform/durable_files.h"
#include "save/save_format.h"

namespace {

using namespace talven;
using namespace talven::save;

// A picture-like layer: smooth gradients with some noise, as game art compresses.
std::vector<uint8_t> LayerPixels(uint32_t w, uint32_t h) {
  std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4);
  std::mt19937 random(7);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = &pixels[(static_cast<size_t>(y) * w + x) * 4];
      p[0] = static_cast<uint8_t>(x / 8 + (random() & 3));
      p[1] = static_cast<uint8_t>(y / 5 + (random() & 3));
      p[2] = static_cast<uint8_t>((x + y) / 12);
      p[3] = 255;
    }
  }
  return pixels;
}

std::filesystem::path BenchFile() {
  return std::filesystem::temp_directory_path() / "talven_save_bench.sd";
}

void SaveLayerBlock(benchmark::State& state) {
  const std::vector<uint8_t> pixels = LayerPixels(1920, 1080);
  const std::vector<uint8_t> record(kLayerRecordSize, 0);
  for (auto _ : state) {
    MemoryBlocks blocks;
    BuildBlockRecord(BlockKind::kLayer, EncodeLayerPayload(record, 1920, 1080, pixels), &blocks[0]);
    const std::vector<uint8_t> file = ComposeNewSaveFile(blocks);
    if (ReplaceFileDurably(HostDurableFiles(), BenchFile(), file) != 0)
      state.SkipWithError("write");
  }
  state.SetLabel("1920x1080 layer: build, compress, durable write");
}
BENCHMARK(SaveLayerBlock)->Unit(benchmark::kMillisecond);

void LoadLayerBlock(benchmark::State& state) {
  {
    MemoryBlocks blocks;
    BuildBlockRecord(BlockKind::kLayer,
                     EncodeLayerPayload(std::vector<uint8_t>(kLayerRecordSize, 0), 1920, 1080,
                                        LayerPixels(1920, 1080)),
                     &blocks[0]);
    ReplaceFileDurably(HostDurableFiles(), BenchFile(), ComposeNewSaveFile(blocks));
  }
  for (auto _ : state) {
    std::vector<uint8_t> file;
    HostDurableFiles().ReadWhole(BenchFile(), &file);
    SaveFileHeader header;
    ReadSaveFileHeader(file, &header);
    BlockHeader block;
    ReadBlockHeader(std::span<const uint8_t>(file).subspan(header.directory[0] + 4), &block);
    std::vector<uint8_t> payload;
    InflateBlock(
        std::span<const uint8_t>(file).subspan(header.directory[0] + 16, block.compressed_size),
        block.uncompressed_size, &payload);
    benchmark::DoNotOptimize(payload.data());
  }
  state.SetLabel("1920x1080 layer: read, inflate");
}
BENCHMARK(LoadLayerBlock)->Unit(benchmark::kMillisecond);

void SaveArrayBlock(benchmark::State& state) {
  std::vector<int64_t> values(100'000);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<int64_t>(i * 7919 % 1000);
  for (auto _ : state) {
    const int32_t sizes[] = {100'000};
    VariablePayloadWriter writer(1, sizes, 16 + values.size() * 8);
    for (int64_t v : values) writer.AddInteger(v);
    std::vector<uint8_t> record;
    BuildBlockRecord(BlockKind::kVariable, writer.Finish(), &record);
    benchmark::DoNotOptimize(record.data());
  }
  state.SetLabel("100,000 integer elements: build, compress");
}
BENCHMARK(SaveArrayBlock)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
