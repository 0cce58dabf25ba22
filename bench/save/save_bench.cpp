// Saving and loading: a block holding a 1920x1080 layer (build, compress, write the file
// durably; read it back and inflate), and a block of 100,000 array elements.
//
// The save command's own share (what the script thread does before its process waits: copy the
// payload, take the memory blocks, queue the job) is measured apart as the CPU time of the
// benchmark thread; the save thread's compression and write run outside the timed region. The
// machine running these is often shared: read the CPU column.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "platform/durable_files.h"
#include "save/save_format.h"
#include "save/save_thread.h"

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

// The 1920x1080 layer's block as the save command copies it out of the layer.
std::shared_ptr<SavedBlock> LayerBlock(const std::vector<uint8_t>& record,
                                       const std::vector<uint8_t>& pixels) {
  auto block = std::make_shared<SavedBlock>();
  block->kind = BlockKind::kLayer;
  block->payload = EncodeLayerPayload(record, 1920, 1080, pixels);
  return block;
}

// The save thread's job for `save file=..., block=1` of that block: compress it, then write the
// file durably.
std::shared_ptr<SaveJob> LayerSaveJob(std::shared_ptr<SavedBlock> block) {
  auto job = std::make_shared<SaveJob>();
  job->compress = block;
  job->compress_slot = 0;
  job->write = true;
  job->path = BenchFile();
  job->files = &HostDurableFiles();
  job->blocks[0] = std::move(block);
  return job;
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

// What the save command does on the script thread for `save file=..., block=1, layer=...` of a
// 1920x1080 layer: the payload copied out of the layer, the memory blocks taken, the job queued.
void SaveLayerCommandOnScriptThread(benchmark::State& state) {
  const std::vector<uint8_t> pixels = LayerPixels(1920, 1080);
  const std::vector<uint8_t> record(kLayerRecordSize, 0);
  SaveThread thread;
  SavedBlocks memory;
  for (auto _ : state) {
    memory[0] = LayerBlock(record, pixels);
    auto job = LayerSaveJob(memory[0]);
    job->file_name = "bench";
    memory = {};
    thread.Submit(std::move(job));
    state.PauseTiming();
    thread.WaitUntilIdle();
    state.ResumeTiming();
  }
  state.SetLabel("1920x1080 layer: the command's share on the script thread");
}
BENCHMARK(SaveLayerCommandOnScriptThread)->Unit(benchmark::kMillisecond);

// The same save from the command to the file on the disk, through the save thread (wall time).
void SaveLayerThroughSaveThread(benchmark::State& state) {
  const std::vector<uint8_t> pixels = LayerPixels(1920, 1080);
  const std::vector<uint8_t> record(kLayerRecordSize, 0);
  SaveThread thread;
  for (auto _ : state) {
    auto job = LayerSaveJob(LayerBlock(record, pixels));
    thread.Submit(job);
    thread.WaitUntilIdle();
    if (job->error != 0) state.SkipWithError("write");
  }
  state.SetLabel("1920x1080 layer: command to file on the disk, through the save thread");
}
BENCHMARK(SaveLayerThroughSaveThread)->Unit(benchmark::kMillisecond)->UseRealTime();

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

// The script thread's share for the same array: the payload built from the values (it is larger
// than the inline limit, so it is compressed on the save thread).
void SaveArrayCommandOnScriptThread(benchmark::State& state) {
  std::vector<int64_t> values(100'000);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<int64_t>(i * 7919 % 1000);
  for (auto _ : state) {
    const int32_t sizes[] = {100'000};
    VariablePayloadWriter writer(1, sizes, 16 + values.size() * 8);
    for (int64_t v : values) writer.AddInteger(v);
    auto block = std::make_shared<SavedBlock>();
    block->payload = writer.Finish();
    benchmark::DoNotOptimize(block->payload.data());
  }
  state.SetLabel("100,000 integer elements: the command's share on the script thread");
}
BENCHMARK(SaveArrayCommandOnScriptThread)->Unit(benchmark::kMillisecond);

// A payload at the inline limit, compressed by the command itself.
void CompressAtInlineLimit(benchmark::State& state) {
  const std::vector<uint8_t> pixels = LayerPixels(128, 128);  // 64 KB
  for (auto _ : state) {
    std::vector<uint8_t> record;
    BuildBlockRecord(BlockKind::kLayer, pixels, &record);
    benchmark::DoNotOptimize(record.data());
  }
  state.SetLabel("64 KB payload compressed on the script thread (the inline limit)");
}
BENCHMARK(CompressAtInlineLimit)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
