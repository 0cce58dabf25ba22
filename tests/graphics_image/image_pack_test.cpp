// Image packs: the frame table, unscrambling, frames of different sizes, alpha streams, clamped
// indices, the header values, release, and refusal of damaged packs.
#include <gtest/gtest.h>

#include "base/byte_reader.h"
#include "graphics/image/image_pack.h"
#include "graphics_image/image_expect.h"
#include "graphics_image/image_fixtures.h"
#include "storage/resource_loader.h"
#include "storage_fixture.h"

namespace talven::test {
namespace {

// Frame i is a flat colour of size (8 + 8i) x (8 + 4i); its alpha stream a flat level.
struct PackFixture {
  // Kept next to the finished pack so that tests can compare the stored bytes and sizes with the
  // streams that went in.
  std::vector<std::vector<uint8_t>> colours, alphas;
  std::vector<uint8_t> bytes;

  // The alpha streams are encoded whether or not `alpha` is set; the flag is handed on to
  // BuildImagePack.
  PackFixture(int frames, bool alpha, std::array<int32_t, 3> values = {5, -6, 7}) {
    std::vector<ImagePackSource> sources;
    for (int i = 0; i < frames; ++i) {
      colours.push_back(
          EncodeJpeg(MakePicture(Width(i), Height(i), [=](int, int) { return Colour(i); }), 100));
      alphas.push_back(EncodeJpeg(
          MakePicture(Width(i), Height(i), [=](int, int) { return Level(i); }), 100, true));
    }
    // A second pass, after both lists have stopped growing: no later push_back can move an element
    // that a source may still refer to.
    for (int i = 0; i < frames; ++i) sources.push_back({colours[i], alphas[i]});
    bytes = BuildImagePack(sources, alpha, values);
  }
  static int Width(int i) { return 8 + 8 * i; }
  static int Height(int i) { return 8 + 4 * i; }
  // Frame 0 is 0x302010, frame 1 0x604020 and frame 2 0x906030. Red would pass 0xFF at i = 5, so
  // the pattern holds for at most five frames.
  static uint32_t Colour(int i) { return 0xFF000000u | static_cast<uint32_t>(0x302010 * (i + 1)); }
  // A bare blue byte is enough, because a grey EncodeJpeg reads nothing else: 30, 70, 110 for the
  // first three frames.
  static uint32_t Level(int i) { return static_cast<uint32_t>(40 * i + 30); }
};

TEST(ImagePackTest, StreamsAreScrambledOnDiskAndUnscrambledOnLoad) {
  PackFixture pack(2, true);
  ImagePackIndex index;
  ASSERT_TRUE(ParseImagePackIndex(pack.bytes, &index));
  ASSERT_EQ(index.frames.size(), 2u);
  EXPECT_TRUE(index.has_alpha);
  EXPECT_EQ(index.values, (std::array<int32_t, 3>{5, -6, 7}));
  const ImagePackFrame& f = index.frames[1];
  EXPECT_EQ(f.colour_size, pack.colours[1].size());
  // The JPEG start marker FF D8 is stored XORed with "TA".
  EXPECT_EQ(pack.bytes[f.offset], 0xFF ^ 'T');
  EXPECT_EQ(pack.bytes[f.offset + 1], 0xD8 ^ 'A');
  // The alpha stream follows its colour stream directly. Counted from the alpha stream's own
  // start, 17 is odd and so meets the second key letter.
  EXPECT_EQ(pack.bytes[f.offset + f.colour_size + 17], pack.alphas[1][17] ^ 'A');
}

TEST(ImagePackTest, FramesResizeTheLayerAndClampTheirIndex) {
  PackFixture pack(3, false);
  ImagePackSlot slot;
  ASSERT_TRUE(slot.Adopt(pack.bytes));
  Image image;
  // index -> frame shown
  const std::pair<int64_t, int> cases[] = {{1, 1}, {-5, 0}, {0, 0}, {3, 2}, {1LL << 40, 2}, {2, 2}};
  // 1LL << 40 has 32 zero low bits, so narrowing the index before clamping it would show frame 0
  // instead of 2. The image is reused throughout: between the first two cases it must shrink from
  // 16x12 to 8x8.
  for (const auto& [index, frame] : cases) {
    ASSERT_EQ(slot.ShowFrame(index, &image), 0) << index;
    EXPECT_FALSE(image.has_alpha);
    EXPECT_TRUE(PixelsMatch(
        image, PackFixture::Width(frame), PackFixture::Height(frame),
        [&](int, int) { return PackFixture::Colour(frame); }, 2))
        << "index " << index;
  }
}

TEST(ImagePackTest, AlphaStreamsFillTheAlphaBytes) {
  PackFixture pack(2, true);
  ImagePackSlot slot;
  ASSERT_TRUE(slot.Adopt(pack.bytes));
  Image image;
  // The bigger frame comes first, so the reused image also has to get smaller with its alpha bytes
  // replaced.
  for (int frame : {1, 0}) {
    ASSERT_EQ(slot.ShowFrame(frame, &image), 0);
    EXPECT_TRUE(image.has_alpha);
    EXPECT_TRUE(PixelsMatch(
        image, PackFixture::Width(frame), PackFixture::Height(frame),
        [&](int, int) {
          // Frame 1: colour 0x604020 with level 70 (0x46) gives 0x46604020.
          return (PackFixture::Colour(frame) & 0xFFFFFF) | PackFixture::Level(frame) << 24;
        },
        2));
  }
}

TEST(ImagePackTest, HeaderValuesInQueryOrderAndRelease) {
  PackFixture pack(3, false, {11, 22, 33});
  ImagePackSlot slot;
  ASSERT_TRUE(slot.Adopt(pack.bytes));
  // Queries 0 to 2 run backwards through the stored values, so query 0 gives the last of the three
  // passed in.
  EXPECT_EQ(slot.header_value(0), 33);  // offset 24
  EXPECT_EQ(slot.header_value(1), 22);  // offset 20
  EXPECT_EQ(slot.header_value(2), 11);  // offset 16
  EXPECT_EQ(slot.header_value(3), 3);   // frame count
  // Releasing resets the answer to query 0, while queries 1 and 3 go on giving the released pack's
  // 22 and 3.
  slot.Release();
  EXPECT_FALSE(slot.loaded());
  EXPECT_EQ(slot.header_value(0), 0);
  EXPECT_EQ(slot.header_value(1), 22);
  EXPECT_EQ(slot.header_value(3), 3);
  Image image;
  // A width that no frame of this pack has (8, 16, 24), so a write by ShowFrame would be noticed.
  image.width = 5;
  EXPECT_EQ(slot.ShowFrame(0, &image), 0);  // no pack: nothing happens
  EXPECT_EQ(image.width, 5);
}

TEST(ImagePackTest, DamagedFrameIsAJpegError) {
  PackFixture pack(2, true);
  ImagePackIndex index;
  ASSERT_TRUE(ParseImagePackIndex(pack.bytes, &index));
  std::vector<uint8_t> bad_colour = pack.bytes;
  // Scrambling is an XOR, so bits flipped in the stored byte come out flipped after unscrambling
  // too: 0xD8 is read as 0x27.
  bad_colour[index.frames[0].offset + 1] ^= 0xFF;  // no start marker
  std::vector<uint8_t> bad_alpha = pack.bytes;
  // Frame 1's colour stream stays intact, so its failure below comes from the alpha stream alone.
  bad_alpha[index.frames[1].offset + index.frames[1].colour_size] ^= 0xFF;
  ImagePackSlot slot;
  Image image;
  // Adopt accepts both damaged packs because their tables are still in order; a bad stream is met
  // when its frame is shown.
  ASSERT_TRUE(slot.Adopt(bad_colour));
  EXPECT_EQ(slot.ShowFrame(0, &image), kErrJpeg);
  EXPECT_EQ(slot.ShowFrame(1, &image), 0);  // the decoder recovers for the next frame
  ASSERT_TRUE(slot.Adopt(bad_alpha));
  EXPECT_EQ(slot.ShowFrame(1, &image), kErrJpeg);
}

TEST(ImagePackTest, AlphaStreamOfAnotherSizeIsRefused) {
  // Both streams are valid JPEGs and differ just in width, 16 against 8. Adopt still accepts the
  // pack, and the mismatch comes out when the frame is shown.
  const auto colour = EncodeJpeg(MakePicture(16, 8, [](int, int) { return 0xFF808080u; }), 90);
  const auto alpha = EncodeJpeg(MakePicture(8, 8, [](int, int) { return 0x80u; }), 90, true);
  const ImagePackSource source{colour, alpha};
  ImagePackSlot slot;
  ASSERT_TRUE(slot.Adopt(BuildImagePack(std::span(&source, 1), true, {})));
  Image image;
  EXPECT_EQ(slot.ShowFrame(0, &image), kErrJpeg);
}

TEST(ImagePackTest, MalformedTablesAreRefused) {
  const PackFixture pack(2, true);
  const std::vector<uint8_t>& good = pack.bytes;
  // Copies the good pack and overwrites one 32-bit field, so a refusal can be put down to that
  // field.
  auto with = [&](size_t offset, uint32_t value) {
    std::vector<uint8_t> b = good;
    StoreU32(b.data() + offset, value);
    return b;
  };
  // 0xFFFFFFFF is -1 when read as a signed count, and 0x10000000 frames would need a table far
  // longer than the file. Losing a single byte at the end is enough for a refusal.
  const std::pair<const char*, std::vector<uint8_t>> cases[] = {
      {"empty", {}},
      {"header_cut", std::vector<uint8_t>(good.begin(), good.begin() + 31)},
      {"table_cut", std::vector<uint8_t>(good.begin(), good.begin() + 40)},
      {"no_frames", with(8, 0)},
      {"negative_count", with(8, 0xFFFFFFFF)},
      {"huge_count", with(8, 0x10000000)},
      {"offset_past_end", with(32, static_cast<uint32_t>(good.size()))},
      {"colour_past_end", with(40, 0xFFFFFFF0)},
      {"alpha_past_end", with(52, static_cast<uint32_t>(good.size()))},
      {"last_byte_missing", std::vector<uint8_t>(good.begin(), good.end() - 1)},
  };
  ImagePackIndex index;
  ImagePackSlot slot;
  for (const auto& [name, bytes] : cases) {
    EXPECT_FALSE(ParseImagePackIndex(bytes, &index)) << name;
    EXPECT_FALSE(slot.Adopt(bytes)) << name;
    EXPECT_FALSE(slot.loaded()) << name;
  }
  // Without the alpha flag the alpha lengths are not read.
  EXPECT_TRUE(ParseImagePackIndex(with(12, 0), &index));
}

TEST(ImagePackTest, LoadThroughTheLoaderAndItsReport) {
  PackFixture pack(2, false);
  FakePacks packs;
  packs.Add("anim\\walk.kip", std::string(pack.bytes.begin(), pack.bytes.end()));
  // Five bytes, too few even for the 32 that come before the frame table.
  packs.Add("anim\\bad.kip", "short");
  RecordingReporter reporter;
  ResourceLoader loader(&reporter);
  loader.SetPackSource(&packs);
  ImagePackSlot slot;
  // The request differs from the stored name in case and slash, and still has to find the pack.
  ASSERT_EQ(slot.Load(loader, reporter, "ANIM/Walk.kip"), 0);
  EXPECT_EQ(slot.frame_count(), 2);
  EXPECT_TRUE(reporter.reports.empty());
  // A malformed pack and a missing one end in the same code, so callers can't tell them apart by
  // it.
  for (const char* name : {"anim/bad.kip", "anim/none.kip"}) {
    reporter.reports.clear();
    EXPECT_EQ(slot.Load(loader, reporter, name), -1);
    EXPECT_FALSE(slot.loaded());  // the previous pack is gone too
    ASSERT_EQ(reporter.codes(), std::vector<int>{kErrImageUnreadable}) << name;
    EXPECT_TRUE(reporter.reports[0].stop);
  }
  // This report is left from the loop's last pass, the missing file. The text names it with a
  // backslash although the request had a slash.
  EXPECT_EQ(reporter.reports[0].texts, std::vector<std::string>{"anim\\none.kip"});
}

}  // namespace
}  // namespace talven::test
