// Saves on the save thread: what is saved is the state at the moment of the command, the script
// waits in the command while frames go on, saves and loads of one file keep their order, and a
// save still queued at quit reaches the disk. File writes are held at a gate the test opens, so
// "still pending" is a fact of the test, not a matter of timing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "base/byte_reader.h"
#include "core/engine.h"
#include "kxc/kxc.h"
#include "platform/platform.h"
#include "save/save_fixture.h"
#include "save/save_subsystem.h"
#include "support/faulty_files.h"
#include "support/null_ports.h"
#include "support/test_platform.h"

namespace talven::test {
namespace {

using namespace save;

// Holds every file write at its first step until the gate is opened.
class GatedFiles final : public HostForwardingFiles {
 public:
  void Open() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }
  // How many writes have reached the gate (held or let through).
  int arrived() {
    std::lock_guard<std::mutex> lock(mutex_);
    return arrived_;
  }
  int CreateTemporary(const std::filesystem::path& folder, const std::string& stem, int* handle,
                      std::filesystem::path* path) override {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ++arrived_;
      changed_.wait(lock, [this] { return open_; });
    }
    return host().CreateTemporary(folder, stem, handle, path);
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  int arrived_ = 0;
};

// The payload of block `number` in the save file at `path`; empty when it is not there.
std::vector<uint8_t> PayloadInFile(const std::filesystem::path& path, int number) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), {}};
  SaveFileHeader header;
  if (ReadSaveFileHeader(file, &header) != 0) return {};
  const uint32_t offset = header.directory[static_cast<size_t>(number - 1)];
  BlockHeader block;
  if (offset == 0 || !ReadBlockHeader(std::span<const uint8_t>(file).subspan(offset + 4), &block))
    return {};
  std::vector<uint8_t> payload;
  if (!InflateBlock(std::span<const uint8_t>(file).subspan(offset + 16, block.compressed_size),
                    block.uncompressed_size, &payload)) {
    return {};
  }
  return payload;
}

// The integers of a variable payload.
std::vector<int64_t> IntegersOf(const std::vector<uint8_t>& payload) {
  VariablePayload p;
  std::vector<int64_t> values;
  if (!ReadVariablePayload(payload, &p)) return values;
  for (size_t i = 0; i + 8 <= p.data.size(); i += 8) {
    values.push_back(
        static_cast<int64_t>(static_cast<uint64_t>(LoadU32(p.data.data() + i)) |
                             static_cast<uint64_t>(LoadU32(p.data.data() + i + 4)) << 32));
  }
  return values;
}

// Runs passes without waiting for the save thread until `done` holds (at most ten seconds).
template <class Done>
bool PassUntil(SaveGame& g, Done done) {
  for (int k = 0; k < 10000 && !done(); ++k) {
    g.Pass();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

TEST(SaveThreadTest, SavesTheStateAtTheMomentOfTheCommand) {
  GatedFiles files;
  SaveGame g(&files);
  // 300 x 300 pixels and 100,000 elements: both compressed on the save thread.
  std::vector<uint8_t> pixels(300 * 300 * 4);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7 / 5);
  g.layers.layers["bg"] = {300, 300, pixels};
  // A second process changes the saved variables in every pass while SYSTEM waits in its saves;
  // SYSTEM notes each value right before the command that saves it.
  ASSERT_EQ(g.Start(R"(global int a = 1
global int big[100000] = 0
global text t = "t"
global int snap = 0
global text tsnap = ""
label SYSTEM_START
big[99999] = 5
process_start path="meddler", label="MEDDLE", order=50
save block=1, var=&big
save block=2, layer="bg"
snap = a
save file="m", block=3, var=a
tsnap = t
save file="m", block=4, var=t
process_end path="meddler"
a = 0
big[99999] = 0
t = ""
load file="m", block=1, var=&big
load file="m", block=3, var=a
load file="m", block=4, var=t
load file="m", block=2, layer="bg"
quit
label MEDDLE
a = a + 100
big[99999] = big[99999] + 100
t = t + "x"
wait frames=1
goto MEDDLE
)"),
            0)
      << g.diagnostics;
  // Right after the pass of the layer's save command, the layer changes in place and then
  // becomes another image altogether.
  ASSERT_TRUE(PassUntil(g, [&] { return g.save.blocks[1] != nullptr; }));
  auto& layer = g.layers.layers["bg"].pixels;
  std::fill(layer.begin(), layer.end(), 0xEE);
  g.layers.layers["bg"] = {2, 2, std::vector<uint8_t>(16, 0xEE)};
  // The first file write waits at the gate while the passes go on.
  ASSERT_TRUE(PassUntil(g, [&] { return files.arrived() == 1; }));
  for (int k = 0; k < 3; ++k) g.Pass();
  EXPECT_GT(g.I(1000), g.I(1003)) << "the meddler ran while the save was held";
  files.Open();
  g.Run(40);
  ASSERT_TRUE(g.dialog_codes.empty()) << g.reports.last_message();
  ASSERT_TRUE(g.run.Quitting()) << "the script ran to its end";
  EXPECT_EQ(g.I(1001, 99999), 5);
  EXPECT_EQ(g.I(1000), g.I(1003));
  EXPECT_GE(g.I(1000), 101);
  EXPECT_EQ(g.T(1002), g.T(1004));
  EXPECT_NE(g.T(1002), "t");
  const auto& image = g.layers.layers["bg"];
  EXPECT_EQ(image.width, 300u);
  EXPECT_EQ(image.height, 300u);
  EXPECT_TRUE(image.pixels == pixels);
}

TEST(SaveThreadTest, SavesAndLoadsOfOneFileKeepTheOrderOfTheirCommands) {
  GatedFiles files;
  SaveGame g(&files);
  // Two processes save block 1 into one file while the first write is held; a third loads it
  // meanwhile. The load must wait for both writes (the file does not even exist before them),
  // and the later save's value must win.
  ASSERT_EQ(g.Start(R"(global int a = 1
global int x = 10
global int b = 2
global int seen = 0
label SYSTEM_START
process_start path="writer", label="WRITER", order=50
process_start path="reader", label="READER", order=40
save file="o", block=1, var=a
wait frames=100
quit
label WRITER
save block=2, var=b
save file="o", block=1, var=x
process_end
label READER
wait frames=2
load file="o", block=1, var=seen
process_end
)"),
            0)
      << g.diagnostics;
  ASSERT_TRUE(PassUntil(g, [&] { return files.arrived() == 1; }));
  for (int k = 0; k < 5; ++k) g.Pass();
  EXPECT_TRUE(g.dialog_codes.empty()) << g.reports.last_message();
  EXPECT_EQ(g.I(1003), 0) << "the load waits for the queued writes";
  files.Open();
  g.Run(6);
  ASSERT_TRUE(g.dialog_codes.empty()) << g.reports.last_message();
  EXPECT_EQ(g.I(1003), 10) << "the load saw the later save of block 1";
  EXPECT_EQ(IntegersOf(PayloadInFile(g.SaveFile("o.sd"), 1)), std::vector<int64_t>{10});
  EXPECT_EQ(IntegersOf(PayloadInFile(g.SaveFile("o.sd"), 2)), std::vector<int64_t>{2});
}

TEST(SaveThreadTest, BlocksAreTakenAndEmptiedAtTheCommand) {
  GatedFiles files;
  SaveGame g(&files);
  // While the write of blocks 1 and 2 is held, another process fills both blocks again (no
  // "block in use") and writes them into a second file, behind the first.
  ASSERT_EQ(g.Start(R"(global int a = 1
global int big[100000] = 7
label SYSTEM_START
process_start path="next", label="NEXT", order=50
save block=1, var=a
save file="e", block=2, var=&big
wait frames=100
quit
label NEXT
wait frames=3
a = 2
save block=1, var=a
save file="f", block=2, var=&big
process_end
)"),
            0)
      << g.diagnostics;
  ASSERT_TRUE(PassUntil(g, [&] { return files.arrived() == 1; }));
  for (int k = 0; k < 5; ++k) g.Pass();
  EXPECT_TRUE(g.dialog_codes.empty()) << g.reports.last_message();
  files.Open();
  g.Run(4);
  ASSERT_TRUE(g.dialog_codes.empty()) << g.reports.last_message();
  EXPECT_EQ(IntegersOf(PayloadInFile(g.SaveFile("e.sd"), 1)), std::vector<int64_t>{1});
  EXPECT_EQ(IntegersOf(PayloadInFile(g.SaveFile("f.sd"), 1)), std::vector<int64_t>{2});
  EXPECT_EQ(IntegersOf(PayloadInFile(g.SaveFile("e.sd"), 2)).size(), 100000u);
  EXPECT_EQ(IntegersOf(PayloadInFile(g.SaveFile("f.sd"), 2)).size(), 100000u);
}

// A host file system whose every new file takes `delay_ms` longer to begin.
class SlowFiles final : public HostForwardingFiles {
 public:
  explicit SlowFiles(int delay_ms) : delay_ms_(delay_ms) {}
  int CreateTemporary(const std::filesystem::path& folder, const std::string& stem, int* handle,
                      std::filesystem::path* path) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms_));
    return host().CreateTemporary(folder, stem, handle, path);
  }

 private:
  int delay_ms_;
};

// --- The engine: frames go on while a save is held, and quit waits for it -------------------

DurableFiles* g_files = nullptr;  // what the current engine test puts behind the save subsystem
GatedFiles* g_gate = nullptr;     // the same, when it is a gate

// Puts the files behind the save subsystem, counts frames, opens the gate ten frames after a
// write reached it (or asks to quit then), and notes the frame in which the script got past its
// save (global variable 1001 set to 1).
class FrameProbe final : public SubsystemOf<FrameProbe> {
 public:
  std::string_view name() const override { return "probe"; }
  int OnStartup(StartupPoint point, Engine& engine) override {
    if (point == StartupPoint::kCommands) {
      engine.FindSubsystem<SaveSubsystem>()->state().files = g_files;
    }
    return 0;
  }
  int OnFrame(FramePoint point, Engine& engine) override {
    if (point != FramePoint::kFrameEnd) return 0;
    ++frames;
    if (saved_at == 0 && engine.machine()->variables.ReadInteger(1001, 0) == 1) saved_at = frames;
    if (g_gate == nullptr) return 0;
    if (held_at == 0 && g_gate->arrived() > 0) held_at = frames;
    if (held_at != 0 && frames == held_at + 10) {
      if (quit_while_held) {
        engine.run().SetQuit(true);
      } else {
        g_gate->Open();
        opened_at = frames;
      }
    }
    return 0;
  }

  bool quit_while_held = false;
  int64_t frames = 0, held_at = 0, opened_at = 0, saved_at = 0;
};

std::unique_ptr<Subsystem> MakeProbe(Engine&) {
  return std::make_unique<FrameProbe>();
}

// Frames go on while a save is pending on the real clock only: there a frame is a stretch of
// real time. (On a virtual clock a frame waits for its saves; see the test after these.)
class SaveEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_gate = &gate_;
    g_files = &gate_;
    kxc::GameSource src;
    src.scripts.push_back({"main.kxs", R"(global int big[1000000] = 3
global int saved = 0
label SYSTEM_START
save file="big", block=1, var=&big
saved = 1
wait frames=1
quit
)"});
    std::string diagnostics;
    ASSERT_EQ(kxc::CompileGame(src, dir_.path(), &diagnostics), 0) << diagnostics;
    PlatformOptions po;
    po.diagnostics = [this](std::string_view text) { diagnostics_.append(text); };
    platform_ = CreateHeadlessPlatform(po);
    EngineOptions eo;
    eo.game_dir = dir_.path();
    eo.close_after_frames = 1'000'000;  // a safety net; the script or the test ends the run
    eo.subsystems = {&CreateSaveSubsystem, &MakeProbe, &test::CreateNullPorts};
    engine_ = std::make_unique<Engine>(*platform_, eo);
    ASSERT_EQ(engine_->Startup(), 0) << diagnostics_;
    probe_ = engine_->FindSubsystem<FrameProbe>();
  }
  void TearDown() override {
    engine_.reset();
    g_gate = nullptr;
    g_files = nullptr;
  }
  // The saved array as the file holds it: its size, and whether every element is 3.
  std::pair<size_t, bool> SavedArray() {
    const std::vector<int64_t> values =
        IntegersOf(PayloadInFile(dir_.path() / "save" / "big.sd", 1));
    return {values.size(),
            std::all_of(values.begin(), values.end(), [](int64_t v) { return v == 3; })};
  }

  GatedFiles gate_;
  TempDir dir_;
  std::string diagnostics_;
  std::unique_ptr<Platform> platform_;
  std::unique_ptr<Engine> engine_;
  FrameProbe* probe_ = nullptr;
};

TEST_F(SaveEngineTest, FramesGoOnWhileALargeSaveIsPending) {
  engine_->MainLoop();
  engine_->Shutdown();
  EXPECT_EQ(engine_->ExitCode(), 0) << diagnostics_;
  ASSERT_GT(probe_->held_at, 0) << "the write reached the gate";
  EXPECT_EQ(probe_->opened_at, probe_->held_at + 10);
  // Every frame from the save command (frame 1) to the opening ran while the script waited.
  EXPECT_GT(probe_->saved_at, probe_->opened_at);
  EXPECT_EQ(SavedArray(), std::make_pair(size_t{1'000'000}, true));
}

TEST_F(SaveEngineTest, QuitDuringAPendingSaveLeavesTheCompleteFile) {
  probe_->quit_while_held = true;
  engine_->MainLoop();
  ASSERT_GT(probe_->held_at, 0);
  EXPECT_EQ(probe_->saved_at, 0) << "the run ended while the save was held";
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "save" / "big.sd"));
  // Shutdown has to wait for the write, which the gate lets go only a while later.
  std::thread opener([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    gate_.Open();
  });
  engine_->Shutdown();
  EXPECT_EQ(SavedArray(), std::make_pair(size_t{1'000'000}, true));
  opener.join();
}

// On the virtual clock no frame begins while a save or a load is pending, so the frame in which
// the script gets past its saves is the same however long the disk takes.
TEST(SaveVirtualClockTest, FramesToFinishDoNotDependOnHowLongASaveTakes) {
  const auto frames_to_finish = [](int delay_ms) -> int64_t {
    SlowFiles files(delay_ms);
    g_files = &files;
    TempDir dir;
    kxc::GameSource src;
    // A small save, a large one compressed on the save thread and written with a small one,
    // and a load that must wait for both writes.
    src.scripts.push_back({"main.kxs", R"(global int big[300000] = 3
global int done = 0
global int a = 5
global int b = 0
label SYSTEM_START
save file="s", block=1, var=a
save block=2, var=&big
save file="s", block=3, var=a
load file="s", block=3, var=b
if b == 5
  done = 1
end
wait frames=1
quit
)"});
    std::string diagnostics;
    EXPECT_EQ(kxc::CompileGame(src, dir.path(), &diagnostics), 0) << diagnostics;
    std::unique_ptr<Platform> platform = test::VirtualClockPlatform(&diagnostics);
    EngineOptions eo;
    eo.game_dir = dir.path();
    eo.close_after_frames = 1000;
    eo.subsystems = {&CreateSaveSubsystem, &MakeProbe, &test::CreateNullPorts};
    int64_t saved_at = -1;
    {
      Engine engine(*platform, eo);
      EXPECT_EQ(engine.Startup(), 0) << diagnostics;
      engine.MainLoop();
      engine.Shutdown();
      EXPECT_EQ(engine.ExitCode(), 0) << diagnostics;
      saved_at = engine.FindSubsystem<FrameProbe>()->saved_at;
    }
    EXPECT_EQ(IntegersOf(PayloadInFile(dir.path() / "save" / "s.sd", 2)).size(), 300000u);
    g_files = nullptr;
    return saved_at;
  };
  const int64_t quick = frames_to_finish(0);
  EXPECT_GT(quick, 0);
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    EXPECT_EQ(frames_to_finish(200), quick);
  }
}

}  // namespace
}  // namespace talven::test
