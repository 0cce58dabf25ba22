// the pack format through kpfpack: round trips, repair, and the pack error table as a table of
// cases.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>

#include "base/byte_reader.h"
#include "base/checksum.h"
#include "platform/text_codec.h"
#include "kpfpack.h"
#include "storage/pack_format.h"
#include "storage/pack_registry.h"
#include "storage/resource_loader.h"
#include "storage_fixture.h"
#include "support/byte_builder.h"

namespace talven {
namespace {

using kpfpack::InputFile;
using kpfpack::PackOptions;
using test::AsText;
using test::RecordingReporter;
using test::RecordingTrace;
using test::TempDir;

std::vector<uint8_t> Bytes(std::string_view s) {
  return {s.begin(), s.end()};
}

// Fills the buffer from a linear congruential generator, so the same seed gives the same bytes on
// each run. Bits 16 to 23 of the state become the output: seed 1 steps to 2745024, and the first
// byte is 41. The tests rely on the result being too irregular for zlib to shrink.
std::vector<uint8_t> Pattern(size_t size, uint32_t seed) {
  std::vector<uint8_t> out(size);
  for (size_t i = 0; i < size; ++i) {
    seed = seed * 214013u + 2531011u;
    out[i] = static_cast<uint8_t>(seed >> 16);
  }
  return out;
}

// A writing error is recorded with EXPECT_TRUE and does not stop the test, so a caller may go on
// with whatever bytes were produced; the first failure in the log is then the one to look at.
std::vector<uint8_t> MakePack(const std::vector<InputFile>& files, PackOptions options = {}) {
  std::vector<uint8_t> out;
  std::string error;
  EXPECT_TRUE(kpfpack::WritePack(files, options, &out, &error)) << error;
  return out;
}

void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The first index entry's fields of a pack written by WritePack.
PackIndexEntry FirstEntry(const std::vector<uint8_t>& pack) {
  // The index starts at byte 32, right after the header, which holds the entry count at offset 8
  // and the index size in bytes at offset 12. Other tests damage these same header fields.
  std::vector<PackIndexEntry> entries;
  EXPECT_TRUE(ParsePackIndex(std::span(pack).subspan(32, LoadU32(pack.data() + 12)),
                             LoadU32(pack.data() + 8), &entries));
  // at() throws on an empty index, so a bad pack fails the test here instead of reading past the
  // vector.
  return entries.at(0);
}

// Fixture with a fresh game folder for each test. The registry and the loader keep pointers to the
// recorders, so the recorders are declared before them and outlive them. Tests write packs first,
// then call Build, then load through the loader.
class PackTest : public ::testing::Test {
 protected:
  PackTest() : registry_(&reporter_, &trace_), loader_(&reporter_) {
    loader_.SetCurrentFolder(dir_.path());
    loader_.SetPackSource(&registry_);
  }
  std::filesystem::path Path(std::string_view rel) const { return dir_.path() / rel; }
  void Put(std::string_view rel, const std::vector<InputFile>& files, PackOptions options = {}) {
    WriteBytes(Path(rel), MakePack(files, options));
  }
  // Overwrites content even when loading fails, so a string reused over several calls cannot show
  // the text of an earlier one.
  int Load(std::string_view name, std::string* content = nullptr) {
    std::vector<uint8_t> out;
    const int result = loader_.LoadFile(name, true, &out);
    if (content != nullptr) *content = AsText(out);
    return result;
  }

  TempDir dir_;
  RecordingReporter reporter_;
  RecordingTrace trace_;
  PackRegistry registry_;
  ResourceLoader loader_;
};

TEST(NameLengthTableTest, IsThePermutationOfDesignMd) {
  const auto& t = PackNameLengthTable();
  // The pairs 3 and 10, and 100 and 200, map to each other in both directions, while 5 maps to
  // itself.
  EXPECT_EQ(t[3], 10);
  EXPECT_EQ(t[10], 3);
  EXPECT_EQ(t[100], 200);
  EXPECT_EQ(t[200], 100);
  EXPECT_EQ(t[64], 59);
  EXPECT_EQ(t[5], 5);
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
  // Passing for all 256 lengths also proves that no two lengths share an encoded byte.
  for (int length = 0; length < 256; ++length) {
    EXPECT_EQ(DecodeNameLength(EncodeNameLength(static_cast<uint8_t>(length))), length);
  }
  // The encoded byte is 255 minus the table partner of the length: 255 - 15 = 240 here, and 255 -
  // 3 = 252 for length 10 below.
  EXPECT_EQ(EncodeNameLength(15), 240);  // T[15] = 15
  EXPECT_EQ(EncodeNameLength(10), 252);  // T[3] = 10
}

TEST_F(PackTest, WhatKpfpackWritesThePlayerReads) {
  // In code page 932 the second byte of 表 is 0x5C, the same value as a backslash. Code that splits
  // paths byte by byte would cut this name in the wrong place, so it makes a hard case for the
  // round trip.
  const std::string sjis_name = [] {
    std::string out;
    Utf8ToCp932("画像\\表.png", out);
    return out;
  }();
  // Order matters: the checks at the end of the test pick entries 1 and 2 by position to see that
  // one was stored and the other compressed.
  const std::vector<InputFile> files = {
      {"kxbin\\kxcfg.kbn", Bytes("config")},
      {"bg\\01.png", Pattern(5000, 1)},                      // incompressible: stored
      {"text\\long.txt", std::vector<uint8_t>(70000, 'a')},  // compressible: zlib
      {"empty.dat", {}},
      {sjis_name, Pattern(1024, 2)},
  };
  Put("data.kpf", files);
  ASSERT_TRUE(registry_.Build(dir_.path()));
  EXPECT_TRUE(registry_.packed_mode());
  EXPECT_EQ(registry_.pack_count(), 1);
  // Pack paths are relative to the game folder and start with a dot and a backslash.
  EXPECT_EQ(registry_.pack_path(0), ".\\data.kpf");
  EXPECT_EQ(registry_.entry_count(), 5);
  for (const auto& file : files) {
    std::vector<uint8_t> out;
    EXPECT_EQ(loader_.LoadFile(file.name, true, &out), 0) << file.name;
    EXPECT_EQ(out, file.bytes) << file.name;
  }
  ResourceRecord record;
  // The media lookup has to bridge three differences from the stored name bg\01.png: upper case, a
  // forward slash and the missing extension.
  ASSERT_EQ(loader_.FindMedia(&record, "BG/01", MediaKind::kImage), 0);
  EXPECT_EQ(record.source, ResourceSource::kPack);
  EXPECT_EQ(record.file_type, kFilePng);
  EXPECT_TRUE(reporter_.reports.empty());
  EXPECT_TRUE(trace_.lines.empty());
  // The two kinds of entries really were written.
  const auto pack = ReadBytes(Path("data.kpf"));
  // The file is checked again with the tool's own reader, since the loader's results alone do not
  // show which compression an entry used.
  const auto check = kpfpack::CheckPack(pack);
  ASSERT_TRUE(check.all_intact());
  EXPECT_EQ(check.entries[1].compression, 0);
  EXPECT_EQ(check.entries[2].compression, 1);
}

TEST_F(PackTest, LookupIgnoresCaseButNeedsTheHash) {
  Put("a.kpf", {{"Bg\\A.png", Bytes("x")}});
  ASSERT_TRUE(registry_.Build(dir_.path()));
  PackHit hit;
  EXPECT_EQ(registry_.Find("Bg\\A.png", &hit, nullptr), PackFindResult::kFound);
  // The stored hash is the CRC-32 of the name as spelled in the pack. A request in other letter
  // case hashes differently, so it misses even though the names match when case is ignored.
  EXPECT_EQ(registry_.Find("bg\\a.png", &hit, nullptr), PackFindResult::kNotFound);
  EXPECT_FALSE(registry_.packed_mode());
}

// A pack whose first entry is named `name` but carries the hash of `hash_of`.
std::vector<uint8_t> PackWithHash(std::string_view name, std::string_view hash_of,
                                  std::string_view content) {
  auto bytes = MakePack({{std::string(name), Bytes(content)}});
  // The name hash is the first field of an index entry, and the first entry begins at byte 32.
  // Replacing it separates name from hash, which WritePack does not do by itself.
  StoreU32(bytes.data() + 32, Crc32(hash_of));
  return bytes;
}

TEST_F(PackTest, NamesDifferingInCaseMatchWhenTheHashMatches) {
  WriteBytes(Path("a.kpf"), PackWithHash("BG\\A.PNG", "bg\\a.png", "upper"));
  ASSERT_TRUE(registry_.Build(dir_.path()));
  std::string content;
  // The request has the same hash as the entry, and the names are equal apart from case, so both
  // conditions for a hit are met.
  EXPECT_EQ(Load("bg\\a.png", &content), 0);
  EXPECT_EQ(content, "upper");
  PackHit hit;
  // The exact spelling misses, because its own CRC-32 is not the one stored in the entry.
  EXPECT_EQ(registry_.Find("BG\\A.PNG", &hit, nullptr), PackFindResult::kNotFound);
  // The same pair in two normal packs is a duplicate; in an update pack a replacement.
  WriteBytes(Path("b.kpf"), MakePack({{"bg\\a.png", Bytes("lower")}}));
  // Build is called again on the same registry and must start over. If entries of earlier builds
  // stayed, the count of 2 at the end of the test could not hold.
  EXPECT_FALSE(registry_.Build(dir_.path()));
  EXPECT_EQ(reporter_.codes(), std::vector<int>{104150});
  // The report carries the spelling from a.kpf, not the one from b.kpf.
  EXPECT_EQ(reporter_.reports[0].texts, std::vector<std::string>{"BG\\A.PNG"});
  // Only the file name changes. The same bytes that caused a duplicate error now count as an
  // update pack and replace the entry.
  std::filesystem::rename(Path("b.kpf"), Path("update1.kpf"));
  reporter_.reports.clear();
  ASSERT_TRUE(registry_.Build(dir_.path()));
  EXPECT_EQ(Load("bg\\a.png", &content), 0);
  EXPECT_EQ(content, "lower");
  EXPECT_EQ(registry_.entry_count(), 2);  // the withdrawn entry stays in the index
}

// One entry of `size` bytes in a pack at "a.kpf"; returns the offset of its stored bytes.
uint32_t PutOne(const std::filesystem::path& path, const std::vector<uint8_t>& bytes,
                PackOptions options) {
  const auto pack = MakePack({{"file.bin", bytes}}, options);
  WriteBytes(path, pack);
  // The offset counts from the start of the file, so callers can add a position in the stored data
  // to it and index the whole file.
  return FirstEntry(pack).data_offset;
}

TEST_F(PackTest, DamagedBlocksAreRepairedOrReported) {
  // Blocks are 1024 bytes, so 5000 bytes make four full blocks and a last one of 904, covering
  // 4096 to 4999. Recovery can restore one bad block per entry: positions 1030, 1500 and 2047 all
  // lie in block 1 and are repaired, while 10 and 1034 lie in blocks 0 and 1 and are not.
  const auto content = Pattern(5000, 7);  // 5 blocks, the last short; incompressible
  PackOptions stored;
  stored.compression = kpfpack::Compression::kStore;
  PackOptions zlib;
  zlib.compression = kpfpack::Compression::kZlib;
  PackOptions bare = stored;
  bare.recovery = false;
  const struct {
    const char* what;
    PackOptions options;
    // For the zlib cases these positions count in the compressed data, so a repair has to happen
    // before the data is expanded.
    std::vector<uint32_t> damage;  // positions inside the stored bytes
    int result;
    std::vector<int> codes;
    // A repair leaves two trace lines and no report; a failed one leaves a single trace line plus
    // report 104100.
    size_t trace_lines;
  } cases[] = {
      {"stored, intact", stored, {}, 0, {}, 0},
      {"stored, one block", stored, {1030, 1500, 2047}, 0, {}, 2},
      {"stored, short last block", stored, {4999}, 0, {}, 2},
      {"stored, two blocks", stored, {10, 1034}, -2, {104100}, 1},
      {"zlib, one block", zlib, {100, 200}, 0, {}, 2},
      {"zlib, two blocks", zlib, {100, 2000}, -2, {104100}, 1},
      {"no recovery data", bare, {5}, -2, {104100}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The recorders belong to the fixture and would otherwise carry entries over from the previous
    // case.
    reporter_.reports.clear();
    trace_.lines.clear();
    const uint32_t data = PutOne(Path("a.kpf"), content, c.options);
    auto bytes = ReadBytes(Path("a.kpf"));
    // XOR with a nonzero value is certain to change the byte, whatever it held. at() catches a
    // position beyond the end of the file.
    for (uint32_t p : c.damage) bytes.at(data + p) ^= 0x5A;
    WriteBytes(Path("a.kpf"), bytes);
    // Build succeeds even for damaged packs, as the index is intact; the damage comes to light
    // only when the entry is loaded.
    ASSERT_TRUE(registry_.Build(dir_.path()));
    std::vector<uint8_t> out;
    EXPECT_EQ(loader_.LoadFile("file.bin", true, &out), c.result);
    EXPECT_EQ(reporter_.codes(), c.codes);
    EXPECT_EQ(trace_.lines.size(), c.trace_lines);
    if (c.result == 0) {
      EXPECT_EQ(out, content);
    }
    if (c.result != 0) {
      // A failed load must not hand out partly repaired or damaged bytes.
      EXPECT_TRUE(out.empty());
      EXPECT_EQ(reporter_.reports[0].texts, (std::vector<std::string>{".\\a.kpf", "file.bin"}));
    }
    // The file itself is never changed by a repair.
    EXPECT_EQ(ReadBytes(Path("a.kpf")), bytes);
  }
}

TEST(VerifyAndRepairTest, OddRecoveryRecordsFailWithoutTouchingOutside) {
  auto content = Pattern(3000, 3);
  // The checksum and the recovery record are both taken before the byte below is flipped, so they
  // describe the good content that a repair must restore.
  const uint32_t sum = Adler32(1, content.data(), content.size());
  auto record = BuildRecoveryRecord(content);
  content[5] ^= 1;
  const struct {
    const char* what;
    // Edits a copy of the record, whose first word is the block size P and whose second is the
    // block count N. The 3000 bytes need 3 blocks of 1024, so N = 2 does not fit them. The huge N
    // would wrap a size worked out from it in 32 bits.
    std::function<void(std::vector<uint8_t>&)> change;
    RepairResult result;
  } cases[] = {
      {"good record", [](std::vector<uint8_t>&) {}, RepairResult::kRepaired},
      {"P = 512", [](std::vector<uint8_t>& r) { StoreU32(r.data(), 512); }, RepairResult::kFailed},
      {"N = 2", [](std::vector<uint8_t>& r) { StoreU32(r.data() + 4, 2); }, RepairResult::kFailed},
      {"N huge", [](std::vector<uint8_t>& r) { StoreU32(r.data() + 4, 0xFFFFFFFF); },
       RepairResult::kFailed},
      {"cut short", [](std::vector<uint8_t>& r) { r.resize(100); }, RepairResult::kFailed},
      {"empty", [](std::vector<uint8_t>& r) { r.clear(); }, RepairResult::kFailed},
  };
  for (const auto& c : cases) {
    // Each case gets its own copies, so neither a repaired buffer nor an altered record reaches
    // the next one.
    auto copy = content;
    auto r = record;
    c.change(r);
    EXPECT_EQ(VerifyAndRepair(copy, sum, r, "x", nullptr), c.result) << c.what;
  }
}

TEST_F(PackTest, ExpansionBeyondTheRecordedSizeIs900040) {
  const auto pack = MakePack({{"z.txt", std::vector<uint8_t>(4000, 'z')}});
  auto bytes = pack;
  const PackIndexEntry entry = FirstEntry(pack);
  // The test makes sense only if the default options chose zlib for this text, so it stops here
  // otherwise.
  ASSERT_EQ(entry.compression, 1);
  // The compression byte comes first in the data record and the expanded size follows at offset 1.
  // Recording 3999 makes the stream yield one byte more than announced. The stored bytes stay
  // intact, so the error is 900040 and not the damage code 104100.
  StoreU32(bytes.data() + entry.data_record_offset() + 1, 3999);  // expanded size
  WriteBytes(Path("a.kpf"), bytes);
  ASSERT_TRUE(registry_.Build(dir_.path()));
  EXPECT_EQ(Load("z.txt"), -2);
  EXPECT_EQ(reporter_.codes(), std::vector<int>{900040});
  EXPECT_EQ(reporter_.reports[0].texts, std::vector<std::string>{"z.txt"});
}

TEST_F(PackTest, CompressionTwoIs901040NamingThePack) {
  auto bytes = MakePack({{"c.txt", Bytes("abc")}});
  // Sets the compression byte to a value other than the 0 for stored and 1 for zlib. Build still
  // accepts the pack, and the load fails with -3.
  bytes.at(FirstEntry(bytes).data_record_offset()) = 2;
  WriteBytes(Path("pac/c.kpf"), bytes);
  ASSERT_TRUE(registry_.Build(dir_.path()));
  EXPECT_EQ(Load("c.txt"), -3);
  EXPECT_EQ(reporter_.codes(), std::vector<int>{901040});
  EXPECT_EQ(reporter_.reports[0].texts, std::vector<std::string>{".\\pac\\c.kpf"});
}

TEST_F(PackTest, DataOutsideTheFileIsDamage) {
  auto bytes = MakePack({{"d.txt", Bytes("abcdef")}}, {473, kpfpack::Compression::kStore, 9, true});
  // The data offset sits 9 bytes into the data record. The new value points far beyond the end of
  // this small file, and that is reported like damaged content, with -2 and 104100.
  StoreU32(bytes.data() + FirstEntry(bytes).data_record_offset() + 9, 0xFFFFFFF0u);
  WriteBytes(Path("a.kpf"), bytes);
  ASSERT_TRUE(registry_.Build(dir_.path()));
  EXPECT_EQ(Load("d.txt"), -2);
  EXPECT_EQ(reporter_.codes(), std::vector<int>{104100});
}

TEST_F(PackTest, PackFileRemovedAfterStartUp) {
  Put("a.kpf", {{"a.txt", Bytes("a")}});
  ASSERT_TRUE(registry_.Build(dir_.path()));
  // The index is already in memory, so the name is still found, and the failure comes from reading
  // the pack at load time.
  std::filesystem::remove(Path("a.kpf"));
  EXPECT_EQ(Load("a.txt"), -3);
  EXPECT_EQ(reporter_.codes(), std::vector<int>{901040});
}

// The registry's error table and discovery rules.
struct RegistryCase {
  const char* what;
  std::function<void(const std::filesystem::path&)> setup;
  bool ok;
  std::vector<int> codes;
  std::vector<std::string> args;  // the first report's arguments (texts, or numbers as text)
  // Runs only for cases where Build should succeed, and is null for the error cases.
  std::function<void(PackRegistry&, ResourceLoader&)> check;
};

// Returns a marker for a failed load, so that a missing file can be told from an empty one, for
// which the result is an empty string.
std::string ContentOf(ResourceLoader& loader, std::string_view name) {
  std::vector<uint8_t> out;
  if (loader.LoadFile(name, false, &out) != 0) return "<none>";
  return AsText(out);
}

void PutPack(const std::filesystem::path& path, const std::vector<InputFile>& files,
             int32_t version = 473) {
  PackOptions options;
  options.version = version;
  WriteBytes(path, MakePack(files, options));
}

TEST_F(PackTest, RegistryErrorTable) {
  const std::vector<RegistryCase> cases = {
      {"wrong magic is ignored",
       [](const std::filesystem::path& d) {
         // This file is long enough for a 32-byte header but has the wrong magic, while the next
         // is only two bytes. Both are skipped without a report and do not count as packs.
         test::WriteFile(d / "bad.kpf", "NOTAPACK....................................");
         test::WriteFile(d / "tiny.kpf", "KP");
         PutPack(d / "good.kpf", {{"a.txt", Bytes("a")}});
       },
       true,
       {},
       {},
       [](PackRegistry& r, ResourceLoader& l) {
         EXPECT_EQ(r.pack_count(), 1);
         EXPECT_EQ(ContentOf(l, "a.txt"), "a");
       }},
      {"version 233 is refused",
       [](const std::filesystem::path& d) {
         PutPack(d / "old.kpf", {{"a", Bytes("a")}}, 233);
       },
       false,
       {104120},
       {".\\old.kpf"},
       nullptr},
      {"versions 234 and 473 are accepted",
       [](const std::filesystem::path& d) {
         PutPack(d / "a.kpf", {{"a", Bytes("a")}}, 234);
         PutPack(d / "b.kpf", {{"b", Bytes("b")}}, 473);
       },
       true,
       {},
       {},
       [](PackRegistry& r, ResourceLoader&) { EXPECT_EQ(r.pack_count(), 2); }},
      {"100 packs are accepted",
       [](const std::filesystem::path& d) {
         for (int i = 0; i < 100; ++i) {
           // Each pack holds a differently named file, since a shared name would fail with 104150
           // before the pack limit could be tested.
           PutPack(d / ("p" + std::to_string(i) + ".kpf"), {{"f" + std::to_string(i), Bytes("x")}});
         }
       },
       true,
       {},
       {},
       [](PackRegistry& r, ResourceLoader&) { EXPECT_EQ(r.pack_count(), 100); }},
      {"a 101st pack is 104130",
       [](const std::filesystem::path& d) {
         for (int i = 0; i < 101; ++i) {
           PutPack(d / ("p" + std::to_string(i) + ".kpf"), {{"f" + std::to_string(i), Bytes("x")}});
         }
       },
       false,
       {104130},
       {"100"},
       nullptr},
      {"exactly 100000 entries are accepted",
       [](const std::filesystem::path& d) {
         std::vector<InputFile> files;
         for (int i = 0; i < 50000; ++i) files.push_back({"f" + std::to_string(i), {}});
         PutPack(d / "a.kpf", files);
         // The prefix keeps the second 50000 names distinct from the first, so f49999 becomes
         // gf49999 and no duplicate error gets in the way.
         for (auto& f : files) f.name = "g" + f.name;
         PutPack(d / "pac" / "b.kpf", files);
       },
       true,
       {},
       {},
       [](PackRegistry& r, ResourceLoader& l) {
         EXPECT_EQ(r.entry_count(), 100000);
         EXPECT_EQ(ContentOf(l, "gf49999"), "");
         EXPECT_EQ(ContentOf(l, "f0"), "");
       }},
      {"100000 entries are accepted, 100001 are 104140",
       [](const std::filesystem::path& d) {
         std::vector<InputFile> files;
         for (int i = 0; i < 50000; ++i) files.push_back({"f" + std::to_string(i), {}});
         PutPack(d / "a.kpf", files);
         for (auto& f : files) f.name = "g" + f.name;
         PutPack(d / "b.kpf", files);
         // Reuses the list for a single entry, which brings the total to 50000 + 50000 + 1. The
         // report names the limit, 100000, not the number found.
         files.resize(1);
         files[0].name = "one more";
         PutPack(d / "pac" / "c.kpf", files);
       },
       false,
       {104140},
       {"100000"},
       nullptr},
      {"normal pack and update2: update2 wins",
       [](const std::filesystem::path& d) {
         PutPack(d / "base.kpf", {{"a.txt", Bytes("base")}, {"b.txt", Bytes("base b")}});
         // A.txt and a.txt have different hashes, so both remain reachable side by side; only
         // a.txt replaces the entry in base.kpf.
         PutPack(d / "update2.kpf", {{"A.txt", Bytes("case differs")}, {"a.txt", Bytes("u2")}});
       },
       true,
       {},
       {},
       [](PackRegistry& r, ResourceLoader& l) {
         EXPECT_EQ(ContentOf(l, "a.txt"), "u2");
         EXPECT_EQ(ContentOf(l, "A.txt"), "case differs");
         EXPECT_EQ(ContentOf(l, "b.txt"), "base b");
         EXPECT_EQ(r.update_slot(2), ".\\update2.kpf");
       }},
      {"update1 and update2: update2 wins, whatever the walk order",
       [](const std::filesystem::path& d) {
         PutPack(d / "update2.kpf", {{"a.txt", Bytes("u2")}});
         // Found in pac, yet registered before update2 because update packs are taken in number
         // order. Its c.txt stays visible, as replacement works per entry and not per pack.
         PutPack(d / "pac" / "UPDATE1.KPF", {{"a.txt", Bytes("u1")}, {"c.txt", Bytes("u1 c")}});
       },
       true,
       {},
       {},
       [](PackRegistry& r, ResourceLoader& l) {
         EXPECT_EQ(ContentOf(l, "a.txt"), "u2");
         EXPECT_EQ(ContentOf(l, "c.txt"), "u1 c");
         EXPECT_EQ(r.pack_path(0), ".\\pac\\update1.kpf");
         EXPECT_EQ(r.pack_path(1), ".\\update2.kpf");
       }},
      {"a later entry within one update pack replaces an earlier one",
       [](const std::filesystem::path& d) {
         // WritePack accepts repeated names. Within an update pack the later entry wins, where two
         // normal packs sharing a name would be an error.
         PutPack(d / "update3.kpf", {{"a.txt", Bytes("first")}, {"a.txt", Bytes("second")}});
       },
       true,
       {},
       {},
       [](PackRegistry&, ResourceLoader& l) { EXPECT_EQ(ContentOf(l, "a.txt"), "second"); }},
      {"two normal packs with one file: 104150",
       [](const std::filesystem::path& d) {
         PutPack(d / "a.kpf", {{"Same.txt", Bytes("a")}});
         PutPack(d / "b.kpf", {{"Same.txt", Bytes("b")}});
       },
       false,
       {104150},
       {"Same.txt"},
       nullptr},
      {"an update pack cannot be replaced by a normal pack's file",
       [](const std::filesystem::path& d) {
         // Update packs are registered after the walk, so the normal pack comes first anyway.
         PutPack(d / "pac" / "z.kpf", {{"a.txt", Bytes("normal")}});
         PutPack(d / "update9.kpf", {{"a.txt", Bytes("u9")}});
       },
       true,
       {},
       {},
       [](PackRegistry&, ResourceLoader& l) { EXPECT_EQ(ContentOf(l, "a.txt"), "u9"); }},
      {"update1 in the game folder and in pac: the one in pac",
       [](const std::filesystem::path& d) {
         PutPack(d / "update1.kpf", {{"a.txt", Bytes("root")}});
         // Both files claim update slot 1 and only one can hold it. The loser is not registered at
         // all, hence the pack count of 1. The folder name matches in any letter case.
         PutPack(d / "Pac" / "update1.kpf", {{"a.txt", Bytes("pac")}});
       },
       true,
       {},
       {},
       [](PackRegistry& r, ResourceLoader& l) {
         EXPECT_EQ(r.pack_count(), 1);
         EXPECT_EQ(ContentOf(l, "a.txt"), "pac");
         EXPECT_EQ(r.update_slot(1), ".\\pac\\update1.kpf");
       }},
      {"a pac folder inside pac is not searched; other folders neither",
       [](const std::filesystem::path& d) {
         PutPack(d / "pac" / "pac" / "deep.kpf", {{"deep.txt", Bytes("deep")}});
         PutPack(d / "other" / "o.kpf", {{"other.txt", Bytes("other")}});
         PutPack(d / "pac" / "p.kpf", {{"p.txt", Bytes("p")}});
       },
       true,
       {},
       {},
       [](PackRegistry& r, ResourceLoader& l) {
         // The count of 1 also shows that other\o.kpf was left out, although its file is not asked
         // for by name.
         EXPECT_EQ(r.pack_count(), 1);
         EXPECT_EQ(ContentOf(l, "p.txt"), "p");
         EXPECT_EQ(ContentOf(l, "deep.txt"), "<none>");
       }},
      {"index entries running past the index size: 104120",
       [](const std::filesystem::path& d) {
         auto bytes = MakePack({{"a.txt", Bytes("a")}, {"b.txt", Bytes("b")}});
         // Shortens the recorded index size by 3 bytes, so the last entry crosses the declared end
         // while the bytes themselves are still in the file.
         StoreU32(bytes.data() + 12, LoadU32(bytes.data() + 12) - 3);
         WriteBytes(d / "cut.kpf", bytes);
       },
       false,
       {104120},
       {".\\cut.kpf"},
       nullptr},
      {"an index larger than the file: 104120",
       [](const std::filesystem::path& d) {
         auto bytes = MakePack({{"a.txt", Bytes("a")}});
         // Claims an index of nearly 2 GiB in a tiny file; the pack must be refused as an index
         // error.
         StoreU32(bytes.data() + 12, 0x7FFFFFFF);
         WriteBytes(d / "big.kpf", bytes);
       },
       false,
       {104120},
       {".\\big.kpf"},
       nullptr},
      {"an entry count far beyond the index: 104120",
       [](const std::filesystem::path& d) {
         auto bytes = MakePack({{"a.txt", Bytes("a")}});
         StoreU32(bytes.data() + 8, 1000);
         WriteBytes(d / "count.kpf", bytes);
       },
       false,
       {104120},
       {".\\count.kpf"},
       nullptr},
      {"names are lowered in pack paths; upper-case extension is a pack",
       [](const std::filesystem::path& d) {
         PutPack(d / "DATA.KPF", {{"a.txt", Bytes("a")}});
       },
       true,
       {},
       {},
       [](PackRegistry& r, ResourceLoader&) { EXPECT_EQ(r.pack_path(0), ".\\data.kpf"); }},
      {"no packs at all",
       [](const std::filesystem::path&) {},
       true,
       {},
       {},
       [](PackRegistry& r, ResourceLoader& l) {
         EXPECT_EQ(r.entry_count(), 0);
         EXPECT_EQ(ContentOf(l, "a.txt"), "<none>");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case builds its own folder, recorder, registry and loader in place of the fixture's, so
    // packs and reports do not mix. The folder is declared first and therefore removed last.
    TempDir game;
    RecordingReporter reporter;
    PackRegistry registry(&reporter);
    ResourceLoader loader(&reporter);
    loader.SetCurrentFolder(game.path());
    loader.SetPackSource(&registry);
    c.setup(game.path());
    EXPECT_EQ(registry.Build(game.path()), c.ok);
    // Compared before the check function runs, so loads made there cannot add codes to this list.
    EXPECT_EQ(reporter.codes(), c.codes);
    // Guards the access to the first report. If it is missing, the comparison of codes above has
    // already failed the case.
    if (!c.args.empty() && !reporter.reports.empty()) {
      std::vector<std::string> args = reporter.reports[0].texts;
      // Limits such as 100 may be reported as numbers, so these are appended as decimal text after
      // the strings and compared in one list.
      for (int64_t n : reporter.reports[0].numbers) args.push_back(std::to_string(n));
      EXPECT_EQ(args, c.args);
    }
    if (c.ok && c.check) c.check(registry, loader);
  }
}

TEST_F(PackTest, LooseFileBeatsPackAndEmbeddedOrderIsReversed) {
  Put("data.kpf", {{"kxbin\\kxcfg.kbn", Bytes("packed")}});
  test::WriteFile(Path("kxbin/kxcfg.kbn"), "loose");
  ASSERT_TRUE(registry_.Build(dir_.path()));
  std::string content;
  EXPECT_EQ(Load("kxbin\\kxcfg.kbn", &content), 0);
  EXPECT_EQ(content, "loose");
  // Switching the mode takes effect on the next load without another Build: the pack is now asked
  // before the loose file, although both still exist.
  loader_.SetEmbeddedMode(true);
  EXPECT_EQ(Load("kxbin\\kxcfg.kbn", &content), 0);
  EXPECT_EQ(content, "packed");
}

}  // namespace
}  // namespace talven
