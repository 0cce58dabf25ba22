// The resource loader: sources and their order, extension orders, the preload
// cache, reports, and the host path mapping.
#include "storage/resource_loader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "platform/text_codec.h"
#include "storage/host_files.h"
#include "storage_fixture.h"
#include "support/byte_builder.h"

namespace talven {
namespace {

using test::AsText;
using test::FakePacks;
using test::RecordingReporter;
using test::TempDir;
using test::WriteFile;

// Game names are CP932 bytes while the literals here are UTF-8. A failed conversion marks the test
// as failed but does not stop it.
std::string Cp932(std::string_view utf8) {
  std::string out;
  EXPECT_TRUE(Utf8ToCp932(utf8, out));
  return out;
}

// Each test gets its own temporary folder with the game one level down, so a test can also place
// files outside the game folder.
class LoaderTest : public ::testing::Test {
 protected:
  LoaderTest() : loader_(&reporter_) {
    loader_.SetCurrentFolder(dir_.path() / "game");
    std::filesystem::create_directories(dir_.path() / "game");
    loader_.SetPackSource(&packs_);
  }
  std::filesystem::path Game(std::string_view rel) const { return dir_.path() / "game" / rel; }
  // Looks the file up by name and returns its contents as text. A failed load and an empty file
  // can both give "", so tests that care also check the result code.
  std::string Load(std::string_view name, int* result = nullptr, bool report = true) {
    std::vector<uint8_t> out;
    const int r = loader_.LoadFile(name, report, &out);
    if (result != nullptr) *result = r;
    return AsText(out);
  }

  // The loader holds pointers to the reporter and the packs, so it is declared last: it is then
  // built after them and destroyed before them.
  TempDir dir_;
  RecordingReporter reporter_;
  FakePacks packs_;
  ResourceLoader loader_;
};

TEST(FileTypeTest, EndingGivesTheCode) {
  // Only the last ending counts and its case does not matter. "a.png.x" gives 0 for that reason,
  // "png" because it has no dot, and "a.jpeg" because only the three-letter form has a code.
  const struct {
    const char* name;
    uint8_t code;
  } cases[] = {
      {"a.bmp", 1}, {"a.PNG", 2},  {"x\\a.Jpg", 3}, {"a.gif", 4}, {"a.wav", 5}, {"a.ogg", 6},
      {"a.psd", 7}, {"a.jpeg", 0}, {"a.txt", 0},    {"png", 0},   {"", 0},      {"a.png.x", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(FileTypeFromName(c.name), c.code) << c.name;
}

TEST(SplitGameNameTest, AcceptsAndRefuses) {
  // A ".." may cancel a part that came before it but may not climb above the start, and at least
  // one part has to remain: "a\..\b" gives "b", while "a\.." leaves nothing and is refused. A
  // colon is refused in any of these positions, which covers drives as well as "a:stream".
  const struct {
    const char* name;
    bool ok;
    std::vector<std::string> parts;
  } cases[] = {
      {"kxbin\\kxcfg.kbn", true, {"kxbin", "kxcfg.kbn"}},
      {"bg/01.png", true, {"bg", "01.png"}},
      {".\\a\\.\\b", true, {"a", "b"}},
      {"a\\..\\b", true, {"b"}},
      {"a\\\\b", true, {"a", "b"}},
      {"..\\outside.txt", false, {}},
      {"a\\..\\..\\outside.txt", false, {}},
      {"\\etc\\passwd", false, {}},
      {"/etc/passwd", false, {}},
      {"C:\\Windows\\win.ini", false, {}},
      {"c:a.txt", false, {}},
      {"a:stream", false, {}},
      {"", false, {}},
      {".", false, {}},
      {"a\\..", false, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> parts;
    EXPECT_EQ(SplitGameName(c.name, &parts), c.ok) << c.name;
    // After a refusal the parts are not compared, so callers should not count on what they hold.
    if (c.ok) {
      EXPECT_EQ(parts, c.parts) << c.name;
    }
  }
  // A double-byte character whose trail byte is "\" is one character, not a separator.
  const std::string hyo = Cp932("表");  // 0x95 0x5C
  ASSERT_EQ(hyo, "\x95\x5C");
  std::vector<std::string> parts;
  // The bytes are 0x95 0x5C 0x5C and then the file name. Splitting at each 0x5C byte would cut the
  // first name down to a lone 0x95.
  ASSERT_TRUE(SplitGameName(hyo + "\\a.png", &parts));
  EXPECT_EQ(parts, (std::vector<std::string>{hyo, "a.png"}));
}

TEST_F(LoaderTest, LooseFileIsReadByNameWithoutRegardToCase) {
  WriteFile(Game("kxbin/KXCFG.kbn"), "config");
  int result = 0;
  EXPECT_EQ(Load("kxbin\\kxcfg.kbn", &result), "config");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(Load("KXBIN/KxCfg.KBN", &result), "config");
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(reporter_.reports.empty());
}

TEST_F(LoaderTest, HostNamesStoredAsUtf8OrCp932AreFound) {
  // The encoding is settled for each part of the path, not once for the whole: one name below
  // crosses a UTF-8 folder and then a CP932 file. The second file also needs its case folded, from
  // ".png" to ".PNG".
  const std::string cp932_dir = Cp932("画像");
  const std::string cp932_file = Cp932("表情.png");
  // The folder stored in UTF-8, the file inside it stored as the CP932 bytes.
  WriteFile(Game("画像") / std::filesystem::path(cp932_file), "face");
  WriteFile(Game("立ち絵.PNG"), "stand");
  int result = 0;
  EXPECT_EQ(Load(cp932_dir + "\\" + cp932_file, &result), "face");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(Load(Cp932("立ち絵.png"), &result), "stand");
  EXPECT_EQ(result, 0);
  // The UTF-8 bytes themselves are not a CP932 name of that file.
  EXPECT_EQ(Load("立ち絵.png", &result, false), "");
  EXPECT_EQ(result, -1);
}

// Needs a temporary folder on a case-sensitive file system; elsewhere the second write would
// replace the first file.
TEST_F(LoaderTest, ExactHostNameWinsOverACaseFoldedOne) {
  WriteFile(Game("a.txt"), "lower");
  WriteFile(Game("A.txt"), "upper");
  EXPECT_EQ(Load("a.txt"), "lower");
  EXPECT_EQ(Load("A.txt"), "upper");
  EXPECT_EQ(Load("A.TXT"), "upper");  // first host name in sorted order ("A.txt" < "a.txt")
}

TEST_F(LoaderTest, EscapesFromTheGameFolderAreRefusedAsNotFound) {
  // The file really exists one level above the game, so a lookup that climbed out would return
  // "secret" instead of failing.
  WriteFile(dir_.path() / "secret.txt", "secret");
  WriteFile(Game("sub/inside.txt"), "inside");
  const std::string outside = (dir_.path() / "secret.txt").string();
  const struct {
    std::string name;
    int result;
    std::string content;
  } cases[] = {
      {"..\\secret.txt", -1, ""},
      {"sub\\..\\..\\secret.txt", -1, ""},
      {"../secret.txt", -1, ""},
      {outside, -1, ""},
      {"C:\\secret.txt", -1, ""},
      {"sub\\..\\sub\\inside.txt", 0, "inside"},
      {"sub", -1, ""},  // a folder is not a file
  };
  for (const auto& c : cases) {
    reporter_.reports.clear();
    int result = 0;
    EXPECT_EQ(Load(c.name, &result), c.content) << c.name;
    EXPECT_EQ(result, c.result) << c.name;
    if (c.result == -1) {
      // A refused path gives the same code as a missing file, so neither the result nor the code
      // tells the two apart.
      EXPECT_EQ(reporter_.codes(), std::vector<int>{104060}) << c.name;
    }
  }
}

// The flag changes only the report; the result is -1 either way. The report carries the name as
// the caller gave it and asks for a stop.
TEST_F(LoaderTest, NotFoundReportsOnlyWhenAsked) {
  int result = 0;
  Load("missing.txt", &result, false);
  EXPECT_EQ(result, -1);
  EXPECT_TRUE(reporter_.reports.empty());
  Load("missing.txt", &result, true);
  EXPECT_EQ(result, -1);
  ASSERT_EQ(reporter_.reports.size(), 1u);
  EXPECT_EQ(reporter_.reports[0].code, 104060);
  EXPECT_TRUE(reporter_.reports[0].stop);
  EXPECT_EQ(reporter_.reports[0].texts, std::vector<std::string>{"missing.txt"});
}

TEST_F(LoaderTest, LooseFileBeatsPackInANormalGame) {
  WriteFile(Game("kxbin/kxcfg.kbn"), "loose");
  packs_.Add("kxbin\\kxcfg.kbn", "packed");
  packs_.Add("only\\packed.txt", "pack only");
  EXPECT_EQ(Load("kxbin\\kxcfg.kbn"), "loose");
  EXPECT_EQ(Load("only\\packed.txt"), "pack only");
  ResourceRecord record;
  std::vector<uint8_t> out;
  // The third argument of Load turns reports on and the fourth asks for a lookup, which fills the
  // record. Size 5 is the length of "loose", and type 0 means that ".kbn" has no type code.
  ASSERT_EQ(loader_.Load(&record, "kxbin\\kxcfg.kbn", true, true, &out), 0);
  EXPECT_EQ(record.source, ResourceSource::kLoose);
  EXPECT_EQ(record.size, 5);
  EXPECT_EQ(record.file_type, 0);
}

// Embedded mode swaps the order of the two sources but drops neither: a file missing from the
// packs is still found loose.
TEST_F(LoaderTest, PackBeatsLooseFileInEmbeddedMode) {
  loader_.SetEmbeddedMode(true);
  WriteFile(Game("kxbin/kxcfg.kbn"), "loose");
  WriteFile(Game("loose_only.txt"), "loose only");
  packs_.Add("kxbin\\kxcfg.kbn", "packed");
  EXPECT_EQ(Load("kxbin\\kxcfg.kbn"), "packed");
  EXPECT_EQ(Load("loose_only.txt"), "loose only");
}

TEST_F(LoaderTest, SourcesAreSearchedInOrder) {
  // preload cache > compiler files > loose > pack
  WriteFile(Game("a.txt"), "loose");
  packs_.Add("a.txt", "pack");
  // Each step adds a source that ranks above those already there, so the same name must give
  // "loose", then "comp", then "pre". The requests and stored names also differ in case.
  EXPECT_EQ(Load("a.txt"), "loose");
  loader_.SetCompilerFiles({{"A.TXT", 0, {'c', 'o', 'm', 'p'}}});
  EXPECT_EQ(Load("a.txt"), "comp");
  {
    // The lock is held only while the cache is filled and ends with this block, before Load
    // searches the cache.
    auto lock = loader_.LockCache();
    loader_.preload_cache().Add(2, "a.txt", 0, {'p', 'r', 'e'});
  }
  ResourceRecord record;
  std::vector<uint8_t> out;
  ASSERT_EQ(loader_.Load(&record, "A.Txt", true, true, &out), 0);
  EXPECT_EQ(AsText(out), "pre");
  EXPECT_EQ(record.source, ResourceSource::kPreload);
  EXPECT_EQ(record.cache_group, 2);
  EXPECT_EQ(record.cache_slot, 0);
  // With the cache empty the compiler file shows through again. Its number, 0, is its position in
  // the list given to SetCompilerFiles.
  loader_.preload_cache().ClearAll();
  ASSERT_EQ(loader_.Load(&record, "a.txt", true, true, &out), 0);
  EXPECT_EQ(record.source, ResourceSource::kCompiler);
  EXPECT_EQ(record.compiler_file_number, 0);
}

TEST_F(LoaderTest, ExtensionOrdersDecideWhichFileIsFound) {
  WriteFile(Game("bg/01.png"), "png");
  WriteFile(Game("bg/01.bmp"), "bmp");
  WriteFile(Game("se/a.wav"), "wav");
  WriteFile(Game("se/a.ogg"), "ogg");
  // Order codes are not file type codes: image code 1 finds ".png" (type 2) and 2 finds ".bmp"
  // (type 1), while sound code 1 finds ".ogg" and 2 ".wav". Zeros and unknown codes are passed
  // over: in {9, 3, 4, 2} the 9 is skipped, 3 and 4 match no file here and 2 finds the bitmap. A
  // name that already ends in a type of its kind is found even with an order of all zeros.
  const struct {
    std::vector<uint8_t> image_order;
    std::vector<uint8_t> sound_order;
    const char* name;
    MediaKind kind;
    int result;
    const char* found;
    uint8_t type;
  } cases[] = {
      {{1, 2, 3, 4}, {1, 2}, "bg/01", MediaKind::kImage, 0, "bg\\01.png", 2},
      {{2, 1, 0, 0}, {1, 2}, "bg/01", MediaKind::kImage, 0, "bg\\01.bmp", 1},
      {{0, 0, 0, 0}, {1, 2}, "bg/01", MediaKind::kImage, 1, "", 0},
      {{9, 3, 4, 2}, {1, 2}, "bg/01", MediaKind::kImage, 0, "bg\\01.bmp", 1},
      {{0, 0, 0, 0}, {1, 2}, "BG\\01.PNG", MediaKind::kImage, 0, "bg\\01.png", 2},
      {{3, 0, 0, 0}, {1, 2}, "bg/./x/../01.bmp", MediaKind::kImage, 0, "bg\\01.bmp", 1},
      {{1, 2, 3, 4}, {1, 2}, "se/a", MediaKind::kSound, 0, "se\\a.ogg", 6},
      {{1, 2, 3, 4}, {2, 1}, "se/a", MediaKind::kSound, 0, "se\\a.wav", 5},
      {{1, 2, 3, 4}, {0, 0}, "se/a", MediaKind::kSound, 1, "", 0},
      {{1, 2, 3, 4}, {1, 2}, "se/a.png", MediaKind::kSound, 1, "", 0},   // .png.ogg, .png.wav
      {{1, 2, 3, 4}, {1, 2}, "bg/01.psd", MediaKind::kImage, 1, "", 0},  // order tried on it
  };
  for (const auto& c : cases) {
    loader_.SetImageOrder(c.image_order);
    loader_.SetSoundOrder(c.sound_order);
    ResourceRecord record;
    // Result 1 means that nothing was found, which FindMedia does not report. The name and type
    // then stay empty and 0.
    EXPECT_EQ(loader_.FindMedia(&record, c.name, c.kind), c.result) << c.name;
    EXPECT_EQ(record.name, c.found) << c.name;
    EXPECT_EQ(record.file_type, c.type) << c.name;
    if (c.result == 0) {
      std::vector<uint8_t> out;
      // Loads from the record FindMedia filled, without a second lookup. Each file holds its own
      // ending as text, so the last three letters of the found name are the expected contents.
      EXPECT_EQ(loader_.Load(&record, c.name, true, false, &out), 0) << c.name;
      const std::string found = c.found;
      EXPECT_EQ(AsText(out), found.substr(found.size() - 3)) << c.name;
    }
  }
  EXPECT_TRUE(reporter_.reports.empty());
}

TEST_F(LoaderTest, ConfigurationOrderUsesOnlyTheFirstCodes) {
  WriteFile(Game("x.gif"), "gif");
  const uint8_t image_bytes[8] = {0, 0, 0, 0, 4, 4, 4, 4};  // slots 5..8 are not used
  loader_.SetImageOrder(image_bytes);
  ResourceRecord record;
  EXPECT_EQ(loader_.FindMedia(&record, "x", MediaKind::kImage), 1);
  // For sounds only the first two codes count. The 2 that would find "y.wav" stands in the third
  // and fourth places, so the search ends with 1.
  const uint8_t sound_bytes[4] = {0, 0, 2, 2};
  WriteFile(Game("y.wav"), "wav");
  loader_.SetSoundOrder(sound_bytes);
  EXPECT_EQ(loader_.FindMedia(&record, "y", MediaKind::kSound), 1);
}

TEST_F(LoaderTest, MediaNamesAreAskedOfThePacksInLowerCaseWithBackslashes) {
  // The pack holds a single spelling. "BG/01" reaches it in lower case, with a backslash and
  // ".png" added; no order is set here, so the loader's starting order has to include that ending.
  packs_.Add("bg\\01.png", "packed png", 2);
  ResourceRecord record;
  ASSERT_EQ(loader_.FindMedia(&record, "BG/01", MediaKind::kImage), 0);
  EXPECT_EQ(record.source, ResourceSource::kPack);
  EXPECT_EQ(record.file_type, 2);
  EXPECT_EQ(record.name, "bg\\01.png");
  std::vector<uint8_t> out;
  ASSERT_EQ(loader_.Load(&record, "BG/01", true, false, &out), 0);
  EXPECT_EQ(AsText(out), "packed png");
}

TEST_F(LoaderTest, NormalizeMediaName) {
  const std::string hyo = Cp932("表");  // trail byte 0x5C stays
  // A leading ".." is dropped here, so "../a" becomes "a", whereas SplitGameName refuses a name
  // that climbs out. Doubled and trailing separators vanish, and lower-casing leaves the
  // double-byte character whole.
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"BG/01", "bg\\01"}, {"./bg/../BG/01.PNG", "bg\\01.png"}, {"BG\\01.PNG", "bg\\01.png"},
      {"../a", "a"},       {hyo + "/A", hyo + "\\a"},           {"a//b/", "a\\b"},
  };
  for (const auto& c : cases) EXPECT_EQ(ResourceLoader::NormalizeMediaName(c.in), c.out) << c.in;
}

TEST_F(LoaderTest, PreloadedFileIsServedAfterTheDiskChanged) {
  WriteFile(Game("bg/01.png"), "old");
  // The bytes are copied into group 0 now. From here on both FindMedia and a plain load by full
  // name are served from that copy, even once the file is deleted.
  ASSERT_EQ(loader_.Preload(0, "bg/01", MediaKind::kImage), 0);
  WriteFile(Game("bg/01.png"), "new contents");
  ResourceRecord record;
  ASSERT_EQ(loader_.FindMedia(&record, "bg/01", MediaKind::kImage), 0);
  EXPECT_EQ(record.source, ResourceSource::kPreload);
  std::vector<uint8_t> out;
  ASSERT_EQ(loader_.Load(&record, "bg/01", true, false, &out), 0);
  EXPECT_EQ(AsText(out), "old");
  EXPECT_EQ(Load("bg\\01.png"), "old");
  std::filesystem::remove(Game("bg/01.png"));
  EXPECT_EQ(Load("BG\\01.PNG"), "old");
  // Three bytes for "old"; the 12 bytes of "new contents" were never read into the cache.
  EXPECT_EQ(loader_.preload_cache().total_bytes(0), 3);
}

TEST_F(LoaderTest, PreloadGroupKeepsOrderOfUseAndDropsTheOldest) {
  // A group holds 512 files, so 513 are made: one more than fits.
  for (int i = 0; i < 513; ++i) {
    WriteFile(Game("img/" + std::to_string(i) + ".png"), std::to_string(i));
  }
  for (int i = 0; i < 512; ++i) {
    ASSERT_EQ(loader_.Preload(1, "img/" + std::to_string(i), MediaKind::kImage), 0);
  }
  PreloadCache& cache = loader_.preload_cache();
  EXPECT_EQ(cache.count(1), 512);
  // Preloading a file already in the group moves it to the end and reads nothing.
  std::filesystem::remove(Game("img/0.png"));
  // The file is already gone from the disk, so success shows that the cached entry was reused.
  ASSERT_EQ(loader_.Preload(1, "img/0", MediaKind::kImage), 0);
  // Slot 0 is the oldest entry and slot 511 the newest. Moving "0" to the end makes "1" the
  // oldest, and so the next to be dropped.
  EXPECT_EQ(cache.at(1, 511)->name, "img\\0.png");
  EXPECT_EQ(cache.at(1, 0)->name, "img\\1.png");
  // The 513th drops the oldest (now img\1.png).
  ASSERT_EQ(loader_.Preload(1, "img/512", MediaKind::kImage), 0);
  EXPECT_EQ(cache.count(1), 512);
  EXPECT_EQ(cache.at(1, 0)->name, "img\\2.png");
  EXPECT_EQ(cache.at(1, 511)->name, "img\\512.png");
  EXPECT_EQ(cache.at(1, 511)->file_type, 2);
  int group = 0;
  int slot = 0;
  // Dropping an entry must also take it out of the name search, or Find would return a slot that
  // now holds another file.
  EXPECT_FALSE(cache.Find("img\\1.png", &group, &slot));
  int64_t total = 0;
  for (int i = 0; i < cache.count(1); ++i) total += cache.at(1, i)->bytes.size();
  // The byte count has to fall when an entry is dropped. Each file holds its number as text, so
  // the group now has 1 + 8 + 180 + 1239 = 1428 bytes: "0", then 2 to 9, 10 to 99 and 100 to 512.
  EXPECT_EQ(cache.total_bytes(1), total);
  // Not found: nothing happens.
  EXPECT_EQ(loader_.Preload(1, "img/none", MediaKind::kImage, false), 1);
}

TEST_F(LoaderTest, PreloadCacheCutsLongNames) {
  PreloadCache cache;
  // The 300-letter name is cut to its first 260 bytes and the entry is still added, not refused.
  cache.Add(0, std::string(300, 'a'), 0, {1});
  EXPECT_EQ(cache.at(0, 0)->name.size(), 260u);
  // A group number outside the range, here 4 or -1, is refused with -1.
  EXPECT_EQ(cache.Add(4, "x", 0, {}), -1);
  EXPECT_EQ(cache.Add(-1, "x", 0, {}), -1);
}

TEST_F(LoaderTest, ExistsLooksEverywhereAndReportsNothing) {
  WriteFile(Game("loose.txt"), "x");
  packs_.Add("packed.txt", "y");
  // The compiler file has no bytes at all: Exists answers for the name, not for the contents.
  loader_.SetCompilerFiles({{"kxbin\\kxt.kbn", 0, {}}});
  EXPECT_TRUE(loader_.Exists("LOOSE.TXT"));
  EXPECT_TRUE(loader_.Exists("packed.txt"));
  EXPECT_TRUE(loader_.Exists("kxbin\\KXT.kbn"));
  EXPECT_FALSE(loader_.Exists("none.txt"));
  // A pack that cannot be opened makes Exists answer false without a report, while LoadFile
  // reports the same state in the next test.
  packs_.unopenable = true;
  EXPECT_FALSE(loader_.Exists("none.txt"));
  EXPECT_TRUE(reporter_.reports.empty());
}

TEST_F(LoaderTest, PackFailuresBecomeResultsAndReports) {
  packs_.unopenable = true;
  int result = 0;
  Load("x.txt", &result);
  EXPECT_EQ(result, -1);
  ASSERT_EQ(reporter_.reports.size(), 1u);
  EXPECT_EQ(reporter_.reports[0].code, 901040);
  // The report names the pack that failed, not the file that was asked for.
  EXPECT_EQ(reporter_.reports[0].texts, std::vector<std::string>{".\\broken.kpf"});
  ResourceRecord record;
  // The result is -1 and not 1: the search could not be completed, which differs from having found
  // nothing. Reports are off, so the count stays at one.
  EXPECT_EQ(loader_.FindMedia(&record, "bg/01", MediaKind::kImage, false), -1);
  EXPECT_EQ(reporter_.reports.size(), 1u);

  packs_.unopenable = false;
  packs_.Add("a.txt", "a");
  // The lookup now succeeds and the read fails, which gives results of its own: -2 for damaged
  // data and -3 for data that cannot be read.
  packs_.read_result = PackReadResult::kDamaged;
  std::vector<uint8_t> out;
  EXPECT_EQ(loader_.LoadFile("a.txt", true, &out), -2);
  EXPECT_TRUE(out.empty());
  packs_.read_result = PackReadResult::kUnreadable;
  EXPECT_EQ(loader_.LoadFile("a.txt", true, &out), -3);
}

TEST_F(LoaderTest, LoadWithoutLookupNeedsARecord) {
  ResourceRecord record;
  std::vector<uint8_t> out;
  // Without a lookup Load relies on the record, and a fresh one names no source, so the call ends
  // with -1. Reports are off as well.
  EXPECT_EQ(loader_.Load(&record, "a.txt", false, false, &out), -1);
  EXPECT_TRUE(reporter_.reports.empty());
}

TEST_F(LoaderTest, LooseFileThatCannotBeOpened) {
  // A dangling link is listed in its folder but cannot be opened, even by root.
  std::filesystem::create_symlink(Game("nowhere.txt"), Game("broken.png"));
  int result = 0;
  Load("broken.png", &result);
  EXPECT_EQ(result, -1);  // the lookup found it and could not open it
  EXPECT_EQ(reporter_.codes(), std::vector<int>{104010});
  EXPECT_EQ(reporter_.reports[0].texts, std::vector<std::string>{"broken.png"});
  reporter_.reports.clear();
  ResourceRecord record;
  // With an ending still to be tried, a file that is listed but cannot be opened gives -1 and code
  // 104010, not the 1 of a file that is absent.
  EXPECT_EQ(loader_.FindMedia(&record, "broken", MediaKind::kImage), -1);
  EXPECT_EQ(reporter_.codes(), std::vector<int>{104010});
  reporter_.reports.clear();
  EXPECT_EQ(loader_.FindMedia(&record, "broken", MediaKind::kImage, false), -1);
  EXPECT_TRUE(reporter_.reports.empty());
  // Loading from a record that names it: -3.
  record.source = ResourceSource::kLoose;
  record.host_path = Game("broken.png");
  record.name = "broken.png";
  std::vector<uint8_t> out;
  EXPECT_EQ(loader_.Load(&record, "broken.png", true, false, &out), -3);
  EXPECT_EQ(reporter_.codes(), std::vector<int>{104010});
}

// Only regular files are read: a FIFO without a writer (whose open would block), a device and
// a folder in a file's place fail at once with the can't-read report naming the file.
TEST_F(LoaderTest, OnlyRegularFilesAreRead) {
  // Mode 0600 lets the owner read the FIFO, so the refusal comes from the kind of file and not
  // from its permissions.
  ASSERT_EQ(::mkfifo(Game("fifo.txt").c_str(), 0600), 0);
  // Reading this device never reaches an end. It stands behind a link, so the check has to look at
  // the link's target.
  std::filesystem::create_symlink("/dev/zero", Game("device.txt"));
  std::filesystem::create_directories(Game("folder.txt"));
  for (const char* name : {"fifo.txt", "device.txt", "folder.txt"}) {
    SCOPED_TRACE(name);
    reporter_.reports.clear();
    ResourceRecord record;
    record.source = ResourceSource::kLoose;
    record.host_path = Game(name);
    record.name = name;
    std::vector<uint8_t> out;
    EXPECT_EQ(loader_.Load(&record, name, true, false, &out), -3);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(reporter_.codes(), std::vector<int>{104010});
    // Stops the test on an empty list, since the next line takes its first element.
    ASSERT_FALSE(reporter_.reports.empty());
    EXPECT_EQ(reporter_.reports[0].texts, std::vector<std::string>{name});
  }
}

TEST_F(LoaderTest, DirectoryCacheSeesFilesAddedAndRemovedLater) {
  WriteFile(Game("a.txt"), "a");
  EXPECT_EQ(Load("a.txt"), "a");
  int result = 0;
  Load("b.txt", &result, false);
  EXPECT_EQ(result, -1);
  WriteFile(Game("b.txt"), "b");  // a miss lists the folder again
  EXPECT_EQ(Load("b.txt", &result), "b");
  EXPECT_EQ(result, 0);
  WriteFile(Game("new/dir/c.txt"), "c");
  EXPECT_EQ(Load("new\\dir\\c.txt"), "c");
  // The folder was listed while "a.txt" was there. A name that remains from that listing must not
  // make a deleted file look present.
  std::filesystem::remove(Game("a.txt"));
  reporter_.reports.clear();
  Load("a.txt", &result);
  EXPECT_EQ(result, -1);
  // "b2.TXT" matches neither the old listing nor the exact new name, so it takes both a new
  // listing and case folding to find it.
  std::filesystem::rename(Game("b.txt"), Game("B2.txt"));
  EXPECT_EQ(Load("b2.TXT", &result), "b");
}

TEST_F(LoaderTest, WarmLookupsDoNotListFoldersAgain) {
  WriteFile(Game("kxbin/kxt.kbn"), "t");
  EXPECT_EQ(Load("kxbin\\kxt.kbn"), "t");
  // The first load has listed the folders. The ten that follow, asked for in another case, must be
  // answered from those listings and leave the count unchanged.
  const uint64_t listings = loader_.current_host_folder().listings();
  for (int i = 0; i < 10; ++i) EXPECT_EQ(Load("KXBIN\\kxt.kbn"), "t");
  EXPECT_EQ(loader_.current_host_folder().listings(), listings);
}

TEST_F(LoaderTest, ResolveForWriteMapsExistingFolders) {
  std::filesystem::create_directories(Game("Save"));
  std::filesystem::path path;
  // The folder part is matched to the existing "Save" whatever its case, while the file name is
  // kept as given, since the file need not exist yet. A missing folder is refused and not created.
  ASSERT_TRUE(loader_.current_host_folder().ResolveForWrite("save\\data01.sd", &path));
  EXPECT_EQ(path, Game("Save") / "data01.sd");
  EXPECT_FALSE(loader_.current_host_folder().ResolveForWrite("nosuch\\x", &path));
  EXPECT_FALSE(loader_.current_host_folder().ResolveForWrite("..\\x", &path));
}

TEST_F(LoaderTest, ConcurrentLoadsAgree) {
  // All files exist before a thread starts, so the threads share the loader's lookups but not a
  // changing disk.
  for (int i = 0; i < 20; ++i) WriteFile(Game("f/" + std::to_string(i)), std::to_string(i));
  std::vector<std::thread> threads;
  std::atomic<int> bad{0};
  for (int t = 0; t < 4; ++t) {
    // The lambda captures by reference, so the loader and the counter must outlive the threads;
    // the joins below see to that.
    threads.emplace_back([&] {
      for (int round = 0; round < 50; ++round) {
        for (int i = 0; i < 20; ++i) {
          std::vector<uint8_t> out;
          // Four threads make 50 rounds over 20 files, 4000 loads in all. The upper-case "F" makes
          // each of them go through the case-folded folder match.
          if (loader_.LoadFile("F\\" + std::to_string(i), false, &out) != 0 ||
              AsText(out) != std::to_string(i)) {
            ++bad;
          }
        }
      }
    });
  }
  // Each thread must be joined before the vector goes away, because destroying one that is still
  // joinable ends the program. It also makes the count final before it is compared.
  for (auto& t : threads) t.join();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
}  // namespace talven
