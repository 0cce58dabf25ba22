// Every kernel of every vector set this processor can run gives exactly the bytes of the
// reference kernel: exhaustively over (s, d) bytes where that is cheap, over every opacity on
// shorter rows, and on fixed-seed random rows of odd lengths at unaligned addresses.
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "graphics/blend/blend_kernels.h"

namespace talven {
namespace {

using Bytes = std::vector<uint8_t>;

// The vector sets to check against the reference on this machine.
std::vector<const BlendKernelSet*> VectorSets() {
  EnsurePixelOps();
  std::vector<const BlendKernelSet*> sets;
  ProcessorFeatures features = ReadProcessorFeatures();
  const BlendKernelSet& widest = FastKernelSet(features);
  if (widest.kind != KernelSetKind::kReference) sets.push_back(&widest);
  // Clearing avx2 asks for the set a processor without it would get. Where that is the same set as
  // the widest, the address comparison below keeps it from being listed and tested twice. The
  // result is empty when both requests fall back to the reference.
  features.avx2 = false;
  const BlendKernelSet& narrow = FastKernelSet(features);
  if (narrow.kind != KernelSetKind::kReference && &narrow != &widest) sets.push_back(&narrow);
  return sets;
}

// "" when equal, else where and how the first difference shows, with the inputs there.
std::string FirstDifference(const Bytes& expected, const Bytes& actual, const Bytes& src,
                            const Bytes& dst_before) {
  // The loop runs over the length of expected, so actual must be at least as long; src and
  // dst_before may be shorter because they serve the message alone.
  for (size_t i = 0; i < expected.size(); ++i) {
    if (expected[i] == actual[i]) continue;
    std::ostringstream out;
    // Rounds down to the pixel's first byte: a difference at byte 10 belongs to pixel 2, channel
    // 2, and the inputs are printed from byte 8 on. The int casts in the message make bytes print
    // as numbers instead of characters.
    const size_t pixel = i / 4 * 4;
    out << "byte " << i << " (pixel " << i / 4 << ", channel " << i % 4 << "): reference "
        << int(expected[i]) << ", vector " << int(actual[i]) << "; s =";
    // The bound on src.size() matters when the compared range is longer than the source, as in the
    // random-row test, where the destination has eight bytes more; a difference there prints no
    // source values.
    for (size_t c = 0; c < 4 && pixel + c < src.size(); ++c) out << ' ' << int(src[pixel + c]);
    out << ", d =";
    for (size_t c = 0; c < 4 && pixel + c < dst_before.size(); ++c) {
      out << ' ' << int(dst_before[pixel + c]);
    }
    return out.str();
  }
  return "";
}

// Source and destination rows of 65536 pixels in which every (s, d) byte pair occurs in the
// blue channel and (crossed) in the green channel, while red and alpha run through every value
// against shifting partners, so alpha-weighted kernels see every source alpha.
void ExhaustiveRows(Bytes& src, Bytes& dst) {
  src.resize(65536 * 4);
  dst.resize(65536 * 4);
  for (int k = 0; k < 65536; ++k) {
    // The two halves of k count through all 256 * 256 pairs. For k = 0x1234, hi is 18 and lo is
    // 52, so blue gets s = 18, d = 52 and green the reverse.
    const int hi = k >> 8, lo = k & 255;
    src[k * 4 + 0] = static_cast<uint8_t>(hi);
    dst[k * 4 + 0] = static_cast<uint8_t>(lo);
    src[k * 4 + 1] = static_cast<uint8_t>(lo);
    dst[k * 4 + 1] = static_cast<uint8_t>(hi);
    // The factors 7 and 5 are odd and so invertible modulo 256: d determines lo, and s then
    // determines hi, which means red meets every pair too. With hi = 18 and lo = 52, s is 178 and
    // d is 263 & 255 = 7.
    src[k * 4 + 2] = static_cast<uint8_t>((hi * 7 + lo) & 255);
    dst[k * 4 + 2] = static_cast<uint8_t>((lo * 5 + 3) & 255);
    // For a fixed hi, the 256 values of lo give 256 different source alphas, so each stretch of
    // 256 pixels holds every alpha once. An even factor on lo would lose half of them.
    src[k * 4 + 3] = static_cast<uint8_t>((lo + hi * 3) & 255);
    dst[k * 4 + 3] = static_cast<uint8_t>(hi ^ lo);
  }
}

// Draws from the caller's generator, so adding, removing or reordering calls changes the data of
// all later rows in that test. The distributions use int because the standard does not allow them
// a byte type.
Bytes RandomBytes(std::mt19937& rng, size_t n) {
  Bytes b(n);
  std::uniform_int_distribution<int> byte(0, 255);
  // Extreme values are where rounding differs, so a quarter of the bytes are 0, 1, 254 or 255.
  std::uniform_int_distribution<int> pick(0, 15);
  const uint8_t edges[4] = {0, 1, 254, 255};
  // Four of the sixteen picks choose an edge value, and the second pick modulo 4 hits the four
  // edges equally often because 16 is a multiple of 4.
  for (auto& x : b) x = pick(rng) < 4 ? edges[pick(rng) % 4] : static_cast<uint8_t>(byte(rng));
  return b;
}

// Runs `run` on copies of dst with the reference kernel and the vector kernel; both write into
// the given destination pointer, which may be offset inside a larger buffer.
using RowRun = std::function<void(uint8_t* dst, bool reference)>;

// Gives both runs identical starting bytes, then compares byte_count bytes from dst_offset on. The
// count must not exceed dst.size(). A count larger than the length a kernel was given also
// compares what lies behind its row.
std::string Compare(const Bytes& src, const Bytes& dst, size_t dst_offset, size_t byte_count,
                    const RowRun& run) {
  Bytes expected(dst.size() + dst_offset), actual(dst.size() + dst_offset);
  std::memcpy(expected.data() + dst_offset, dst.data(), dst.size());
  std::memcpy(actual.data() + dst_offset, dst.data(), dst.size());
  run(expected.data() + dst_offset, true);
  run(actual.data() + dst_offset, false);
  // Cutting the offset off again makes index 0 the first byte of the row, so a reported position
  // matches the same position in dst.
  Bytes e(expected.begin() + dst_offset, expected.begin() + dst_offset + byte_count);
  Bytes a(actual.begin() + dst_offset, actual.begin() + dst_offset + byte_count);
  return FirstDifference(e, a, src, dst);
}

const int kPartialOpacities[] = {0, 1, 2, 64, 127, 128, 129, 200, 254, 255};

MaskWeights RandomWeights(std::mt19937& rng) {
  MaskWeights w;
  std::uniform_int_distribution<int> value(-300, 256);
  std::uniform_int_distribution<int> pick(0, 7);
  const int edges[8] = {-1, 0, 1, 2, 255, 256, 256, 1};
  // Three of eight picks take an entry of edges, in which 1 and 256 stand twice and so come up
  // twice as often. The remaining weights are drawn from -300 to 256, so negative weights are
  // common.
  for (int& x : w.w) x = pick(rng) < 3 ? edges[pick(rng)] : value(rng);
  return w;
}

std::vector<MaskWeights> WeightTablesToTry() {
  std::vector<MaskWeights> tables = {
      BuildMaskWeights(0, 256, 256),   BuildMaskWeights(128, 256, 256),
      BuildMaskWeights(255, 256, 200), BuildMaskWeights(128, 0, 256),
      BuildMaskWeights(128, 128, 256), BuildMaskWeights(37, 200, 129),
      BuildMaskWeights(250, 64, 1),
  };
  // The fixed seed keeps the order and content of the tables the same from call to call, so the
  // number in a failure message identifies one: 0 to 6 are the built tables, 7 to 9 the random
  // ones.
  std::mt19937 rng(7);
  for (int i = 0; i < 3; ++i) tables.push_back(RandomWeights(rng));
  return tables;
}

class KernelEquivalenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sets_ = VectorSets();
    // A skip in SetUp keeps the test body from running. Without it the loops over an empty sets_
    // would do nothing and the tests would count as passed.
    if (sets_.empty()) GTEST_SKIP() << "no vector kernel set on this processor";
  }
  const BlendKernelSet& ref() { return ReferenceKernelSet(); }
  std::vector<const BlendKernelSet*> sets_;
};

TEST_F(KernelEquivalenceTest, OpacityKernelsAgreeOverEveryBytePair) {
  Bytes src, dst;
  ExhaustiveRows(src, dst);
  const int n = static_cast<int>(src.size());
  for (const BlendKernelSet* set : sets_) {
    for (int mode = 0; mode < kBlendModeCount; ++mode) {
      // Pairs the reference and vector versions of one table, so that the same loop body can check
      // both the opaque and the alpha kernels.
      struct Table {
        const char* name;
        const BlendKernel* ref;
        const BlendKernel* fast;
      };
      const Table tables[] = {{"opaque", ref().tables.opaque, set->tables.opaque},
                              {"alpha", ref().tables.alpha, set->tables.alpha}};
      for (const Table& t : tables) {
        // The opacity takes part twice: it selects the table entry through KernelEntry and is also
        // passed to the kernel. The list therefore includes both ends, 0 and 256, as well as
        // values between them.
        for (int opacity : {0, 1, 128, 255, 256}) {
          const int entry = KernelEntry(mode, opacity);
          const std::string diff = Compare(src, dst, 0, src.size(), [&](uint8_t* d, bool r) {
            (r ? t.ref : t.fast)[entry](d, src.data(), opacity, n);
          });
          EXPECT_EQ(diff, "") << set->name << ' ' << t.name << " mode " << mode << " opacity "
                              << opacity;
        }
      }
    }
  }
}

TEST_F(KernelEquivalenceTest, OpacityKernelsAgreeAtEveryOpacity) {
  std::mt19937 rng(12345);
  // 301 pixels are 75 blocks of four plus one, or 37 blocks of eight plus five, so either block
  // size leaves a remainder to process.
  const Bytes src = RandomBytes(rng, 4 * 301);
  const Bytes dst = RandomBytes(rng, 4 * 301);
  for (const BlendKernelSet* set : sets_) {
    for (int mode = 0; mode < kBlendModeCount; ++mode) {
      // Stops at 255; full opacity, 256, is covered by the byte-pair test above. The assertions
      // below end the test at the first mismatch, so one broken kernel does not report hundreds of
      // opacities.
      for (int opacity = 0; opacity < 256; ++opacity) {
        const int entry = KernelEntry(mode, opacity);
        const std::string opaque = Compare(src, dst, 0, dst.size(), [&](uint8_t* d, bool r) {
          (r ? ref() : *set).tables.opaque[entry](d, src.data(), opacity, 4 * 301);
        });
        const std::string alpha = Compare(src, dst, 0, dst.size(), [&](uint8_t* d, bool r) {
          (r ? ref() : *set).tables.alpha[entry](d, src.data(), opacity, 4 * 301);
        });
        ASSERT_EQ(opaque, "") << set->name << " opaque mode " << mode << " opacity " << opacity;
        ASSERT_EQ(alpha, "") << set->name << " alpha mode " << mode << " opacity " << opacity;
      }
    }
  }
}

TEST_F(KernelEquivalenceTest, MaskedKernelsAgreeOverEveryBytePairAndMaskValue) {
  Bytes src, dst;
  ExhaustiveRows(src, dst);
  // Every mask value meets every (s, d) pair of the blue channel across the row.
  Bytes mask(src.size());
  for (size_t k = 0; k < mask.size() / 4; ++k) {
    // Since 11 is odd, the 256 pixels that share a high byte take 256 different mask values, and
    // the added high byte shifts that sequence from one stretch to the next. Pixel 258 gets (2838
    // + 1) & 255 = 23.
    mask[k * 4] = static_cast<uint8_t>((k * 11 + (k >> 8)) & 255);
    mask[k * 4 + 1] = 0xA5;  // only the first byte of a mask pixel counts
  }
  const int n = static_cast<int>(src.size());
  const std::vector<MaskWeights> weight_tables = WeightTablesToTry();
  for (const BlendKernelSet* set : sets_) {
    for (int mode = 0; mode < kBlendModeCount; ++mode) {
      for (size_t t = 0; t < weight_tables.size(); ++t) {
        const MaskWeights& w = weight_tables[t];
        // Masked kernels receive weights instead of an opacity, so the opacities 0 and 256 serve
        // here just to select table entries.
        for (int entry : {KernelEntry(mode, 0), KernelEntry(mode, 256)}) {
          const std::string diff = Compare(src, dst, 0, src.size(), [&](uint8_t* d, bool r) {
            (r ? ref() : *set).tables.opaque_masked[entry](d, src.data(), mask.data(), w, n);
          });
          EXPECT_EQ(diff, "") << set->name << " opaque masked mode " << mode << " entry " << entry
                              << " weights #" << t;
        }
        // The alpha masked table has one usable entry per mode, the one for opacity 0. The other
        // is null, as KernelSetsTest checks, so looping over both entries as above would call a
        // null pointer.
        const std::string diff = Compare(src, dst, 0, src.size(), [&](uint8_t* d, bool r) {
          (r ? ref() : *set)
              .tables.alpha_masked[KernelEntry(mode, 0)](d, src.data(), mask.data(), w, n);
        });
        EXPECT_EQ(diff, "") << set->name << " alpha masked mode " << mode << " weights #" << t;
      }
    }
  }
}

// Odd pixel counts, starts at every byte offset, random opacities and weights: the block loop,
// the tail and unaligned loads and stores all meet the reference.
TEST_F(KernelEquivalenceTest, RandomRowsOfOddLengthsAtUnalignedStarts) {
  std::mt19937 rng(2026);
  std::uniform_int_distribution<int> length(1, 67);
  std::uniform_int_distribution<int> offset(0, 7);
  std::uniform_int_distribution<int> opacity_pick(0, 256);
  for (const BlendKernelSet* set : sets_) {
    for (int round = 0; round < 40; ++round) {
      const size_t pixels = static_cast<size_t>(length(rng));
      const size_t src_off = static_cast<size_t>(offset(rng));
      const size_t dst_off = static_cast<size_t>(offset(rng));
      const int n = static_cast<int>(pixels * 4);
      // The source and mask rows end exactly where their buffers end, so a kernel that loads a
      // whole block at the tail would read outside the allocation. Both share one offset, while
      // the destination has its own.
      const Bytes src_buf = RandomBytes(rng, pixels * 4 + src_off);
      const Bytes mask_buf = RandomBytes(rng, pixels * 4 + src_off);
      const Bytes dst = RandomBytes(rng, pixels * 4 + 8);  // bytes past the row must stay
      const uint8_t* s = src_buf.data() + src_off;
      const uint8_t* m = mask_buf.data() + src_off;
      // A copy without the offset, for the failure message: FirstDifference indexes the source by
      // row position, not by buffer position. The kernels themselves read from s.
      const Bytes src(s, s + n);
      const MaskWeights w = RandomWeights(rng);
      const int opacity = opacity_pick(rng);
      for (int mode = 0; mode < kBlendModeCount; ++mode) {
        const int entry = KernelEntry(mode, opacity);
        const auto check = [&](const char* what, const RowRun& run) {
          // Passing dst.size() instead of n extends the comparison over the eight bytes after the
          // row: for 5 pixels, n is 20 and 28 bytes are compared.
          const std::string diff = Compare(src, dst, dst_off, dst.size(), run);
          // A failed ASSERT returns from this lambda, not from the test, so the remaining kernels
          // and rounds still run and report.
          ASSERT_EQ(diff, "") << set->name << ' ' << what << " mode " << mode << " opacity "
                              << opacity << " pixels " << pixels << " offsets " << src_off << '/'
                              << dst_off;
        };
        check("opaque", [&](uint8_t* d, bool r) {
          (r ? ref() : *set).tables.opaque[entry](d, s, opacity, n);
        });
        check("alpha", [&](uint8_t* d, bool r) {
          (r ? ref() : *set).tables.alpha[entry](d, s, opacity, n);
        });
        check("opaque masked", [&](uint8_t* d, bool r) {
          (r ? ref() : *set).tables.opaque_masked[entry](d, s, m, w, n);
        });
        check("alpha masked", [&](uint8_t* d, bool r) {
          (r ? ref() : *set).tables.alpha_masked[KernelEntry(mode, 0)](d, s, m, w, n);
        });
      }
    }
  }
}

// Layers are mostly runs of fully transparent and fully opaque pixels, where vector code may
// take shortcuts: runs of random lengths, so that whole blocks of each kind and blocks that mix
// them both occur, over every destination byte.
TEST_F(KernelEquivalenceTest, RunsOfTransparentAndOpaquePixels) {
  std::mt19937 rng(31);
  std::uniform_int_distribution<int> run_length(1, 40);
  std::uniform_int_distribution<int> kind(0, 2);
  const size_t pixels = 4096;
  Bytes src = RandomBytes(rng, pixels * 4);
  // The inner loop advances p, so the outer one has no step of its own. Runs are at least one
  // pixel long, which guarantees progress, and the check against pixels cuts the last run short.
  // Kind 2 leaves the random alphas as they are.
  for (size_t p = 0; p < pixels;) {
    const int k = kind(rng);
    for (int r = run_length(rng); r > 0 && p < pixels; --r, ++p) {
      if (k == 0) src[p * 4 + 3] = 0;
      if (k == 1) src[p * 4 + 3] = 255;
    }
  }
  // Every destination byte value meets darker, equal and brighter sources.
  Bytes dst(pixels * 4);
  // Within 256 bytes one channel takes just 64 values, all with the same remainder modulo 4.
  // Adding i >> 8 moves that remainder by one per block, so after four blocks each channel has had
  // all 256. Byte 300 gets (11100 + 1) & 255 = 93.
  for (size_t i = 0; i < dst.size(); ++i) dst[i] = static_cast<uint8_t>(i * 37 + (i >> 8));
  const int n = static_cast<int>(src.size());
  for (const BlendKernelSet* set : sets_) {
    for (int mode = 0; mode < kBlendModeCount; ++mode) {
      for (int opacity : {77, 256}) {
        const int entry = KernelEntry(mode, opacity);
        const std::string diff = Compare(src, dst, 0, dst.size(), [&](uint8_t* d, bool r) {
          (r ? ref() : *set).tables.alpha[entry](d, src.data(), opacity, n);
        });
        ASSERT_EQ(diff, "") << set->name << " alpha mode " << mode << " opacity " << opacity;
      }
    }
  }
}

TEST_F(KernelEquivalenceTest, PrimitiveOperationsAgree) {
  std::mt19937 rng(99);
  for (const BlendKernelSet* set : sets_) {
    const PixelOps& r = ref().ops;
    const PixelOps& f = set->ops;
    // The counts lie on and around multiples of 4, 8 and 16 pixels, so rows shorter than a block,
    // exact blocks and blocks with a remainder all occur.
    for (int pixels : {1, 3, 4, 7, 8, 9, 15, 16, 17, 33, 255}) {
      const int n = pixels * 4;
      for (size_t off : {size_t{0}, size_t{1}, size_t{3}}) {
        // With 2 * n + 8 bytes, a source start shifted by up to three bytes still has more than 2
        // * n bytes behind it. The destination has eight bytes beyond n, and the check compares
        // those too.
        const Bytes a = RandomBytes(rng, static_cast<size_t>(n) * 2 + 8);
        const Bytes b = RandomBytes(rng, static_cast<size_t>(n) * 2 + 8);
        const Bytes dst = RandomBytes(rng, static_cast<size_t>(n) + 8);
        const auto check = [&](const char* what, const RowRun& run) {
          ASSERT_EQ(Compare(a, dst, off, dst.size(), run), "")
              << set->name << ' ' << what << " pixels " << pixels << " offset " << off;
        };
        check("zero fill", [&](uint8_t* d, bool x) { (x ? r : f).zero_fill(d, n); });
        check("byte fill", [&](uint8_t* d, bool x) { (x ? r : f).byte_fill(d, 0x5C, n); });
        check("word fill", [&](uint8_t* d, bool x) { (x ? r : f).word_fill(d, 0xFF102030u, n); });
        // The source starts one byte in whatever the destination offset is, so source and
        // destination are misaligned differently when off is 0 or 3 and equally when it is 1.
        check("copy", [&](uint8_t* d, bool x) { (x ? r : f).copy(d, a.data() + 1, n); });
        check("box halving",
              [&](uint8_t* d, bool x) { (x ? r : f).box_halving(d, a.data() + off, b.data(), n); });
        // Includes 256, so both ends of the fade and all 255 steps between them are compared.
        for (int o = 0; o <= 256; ++o) {
          check("cross-fade", [&](uint8_t* d, bool x) {
            (x ? r : f).cross_fade(d, a.data() + off, b.data(), o, n);
          });
        }
        for (int o : {1, 100, 255, 256}) {
          check("over", [&](uint8_t* d, bool x) { (x ? r : f).over(d, a.data(), o, n); });
          check("over with opacity",
                [&](uint8_t* d, bool x) { (x ? r : f).over_with_opacity(d, a.data(), o, n); });
          check("faded over",
                [&](uint8_t* d, bool x) { (x ? r : f).faded_over(d, a.data(), 130, o, n); });
          check("faded over with opacity", [&](uint8_t* d, bool x) {
            (x ? r : f).faded_over_with_opacity(d, a.data(), 77, o, n);
          });
        }
      }
    }
  }
}

// Every primitive operation that is also a kernel-table entry is that entry, in every set.
TEST(KernelSetsTest, PrimitiveOperationsAreTheirSetsTableEntries) {
  EnsurePixelOps();
  std::vector<const BlendKernelSet*> sets = VectorSets();
  // VectorSets leaves the reference out, so it is added here; this also gives the test something
  // to check on a processor without vector kernels.
  sets.push_back(&ReferenceKernelSet());
  for (const BlendKernelSet* set : sets) {
    const PixelOps& ops = set->ops;
    const BlendKernelTables& t = set->tables;
    // These compare function addresses, not results. PrimitiveOperationsAgree calls none of these
    // seven operations; being the same functions as the table entries, they are covered by the
    // table tests instead.
    EXPECT_EQ(ops.normal_with_opacity, t.opaque[KernelEntry(0, 0)]) << set->name;
    EXPECT_EQ(ops.alpha, t.alpha[KernelEntry(0, 256)]) << set->name;
    EXPECT_EQ(ops.alpha_with_opacity, t.alpha[KernelEntry(0, 0)]) << set->name;
    EXPECT_EQ(ops.mask_normal, t.opaque_masked[KernelEntry(0, 256)]) << set->name;
    EXPECT_EQ(ops.multiply, t.opaque[KernelEntry(3, 256)]) << set->name;
    EXPECT_EQ(ops.screen_with_opacity, t.opaque[KernelEntry(5, 0)]) << set->name;
    EXPECT_EQ(ops.linear_light, t.opaque[KernelEntry(17, 256)]) << set->name;
    for (int mode = 0; mode < kBlendModeCount; ++mode) {
      for (int e = 0; e < 2; ++e) {
        EXPECT_NE(t.opaque[mode * 2 + e], nullptr) << set->name << " mode " << mode;
        EXPECT_NE(t.alpha[mode * 2 + e], nullptr) << set->name << " mode " << mode;
        EXPECT_NE(t.opaque_masked[mode * 2 + e], nullptr) << set->name << " mode " << mode;
      }
      EXPECT_NE(t.alpha_masked[mode * 2], nullptr) << set->name << " mode " << mode;
      // The odd slot must stay null: alpha masked drawing has a single kernel per mode, and
      // callers have to use the entry for opacity 0.
      EXPECT_EQ(t.alpha_masked[mode * 2 + 1], nullptr) << set->name << " mode " << mode;
    }
    // Mode 19 is outside the range of the loop above, which requires a kernel in both opaque slots
    // of each mode, but the table still has a slot for it.
    EXPECT_EQ(t.opaque[KernelEntry(19, 0)], nullptr) << set->name;
  }
}

TEST(KernelSetsTest, SelectionFollowsProcessorAndSettings) {
  EnsurePixelOps();
  ProcessorFeatures none;
  ProcessorFeatures sse2;
  sse2.mmx = sse2.sse = sse2.sse2 = true;
  ProcessorFeatures avx2 = sse2;
  avx2.avx2 = true;
  const ProcessorFeatures real = ReadProcessorFeatures();
  // Looking up a set does not run its kernels, so made-up features can be used on any processor. A
  // reference answer for SSE2 means there are no vector kernels to select, and the expectations
  // below then all become the reference.
  const bool vector_build = FastKernelSet(sse2).kind != KernelSetKind::kReference;

  struct Case {
    const char* name;
    ProcessorFeatures features;
    PixelOpsSettings settings;
    bool expect_fast;
  };
  // The settings are filled by position: SSE allowed, SSE2 allowed, reference forced; empty braces
  // keep the defaults. The expectations show that either permission alone is enough for the vector
  // set and that forcing the reference overrides both.
  const Case cases[] = {
      {"no vector unit", none, {}, false},
      {"SSE2 present", sse2, {}, true},
      {"both settings off", sse2, {false, false, false}, false},
      {"SSE alone allowed", sse2, {true, false, false}, true},
      {"SSE2 alone allowed", sse2, {false, true, false}, true},
      {"reference forced", avx2, {true, true, true}, false},
  };
  for (const Case& c : cases) {
    const KernelSetKind kind = SelectPixelOps(c.features, c.settings);
    const bool fast = kind != KernelSetKind::kReference;
    EXPECT_EQ(fast, c.expect_fast && vector_build) << c.name;
    const BlendKernelSet& expected = fast ? FastKernelSet(c.features) : ReferenceKernelSet();
    // Checks that the selection really took effect, not just the returned kind, by comparing one
    // operation and one table entry with the expected set. The pointers are compared without being
    // called.
    EXPECT_EQ(ActivePixelOps().alpha, expected.ops.alpha) << c.name;
    EXPECT_EQ(ActiveKernelTables().opaque[7], expected.tables.opaque[7]) << c.name;
  }
  // The widest set goes to a processor that has AVX2, and only to one that does.
  if (vector_build && real.avx2) {
    EXPECT_EQ(SelectPixelOps(avx2, {}), KernelSetKind::kAvx2);
  }
  EXPECT_EQ(SelectPixelOps(sse2, {}),
            vector_build ? KernelSetKind::kSse2 : KernelSetKind::kReference);
  // The selection outlives this test, so it is set back to what the real processor and default
  // settings give; otherwise later code in the same process would keep the last case's kernels.
  SelectPixelOps(real, {});
}

}  // namespace
}  // namespace talven
