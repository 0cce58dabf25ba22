// Golden images of composition: every expected pixel is computed here from the blend formulas,
// one pixel at a time, and compared byte by byte with what the workers composed.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "layers_fixture.h"

namespace talven::test {
namespace {

// A fixed-seed pixel source, so scenes cover many (s, d) pairs.
class PixelNoise {
 public:
  explicit PixelNoise(uint32_t seed) : state_(seed) {}
  // One step of a linear congruential generator. Unsigned arithmetic wraps modulo 2^32, so a seed
  // gives the same sequence on every platform, and a pixel depends only on how many calls came
  // before it.
  uint32_t Next() {
    state_ = state_ * 1664525u + 1013904223u;
    return state_;
  }

 private:
  uint32_t state_;
};

// Copies exactly the image rows, whatever else the buffer holds after them. ModelBlend and
// SameImage index the copy with a stride of width * 4 bytes.
std::vector<uint8_t> Snapshot(const LayerRecord& r) {
  return std::vector<uint8_t>(r.pixels.data(), r.pixels.data() + r.row_bytes() * r.height);
}

// Blends `child` onto `canvas` (a snapshot of a group of width cw x ch) as composition would,
// over the whole canvas: the model the goldens use.
void ModelBlend(std::vector<uint8_t>& canvas, int32_t cw, int32_t ch, const LayerRecord& child,
                const LayerRecord* mask) {
  for (int32_t j = 0; j < ch; ++j) {
    for (int32_t i = 0; i < cw; ++i) {
      // Canvas position to child position, in 64 bits because x and y of a layer are. A child at x
      // = -5 shows its column 5 in canvas column 0.
      const int64_t sx = i - child.x;
      const int64_t sy = j - child.y;
      // This is the model's only clipping: canvas pixels the child does not cover keep what was
      // there.
      if (sx < 0 || sy < 0 || sx >= child.width || sy >= child.height) continue;
      const uint8_t* s = child.Row(sy) + sx * 4;
      uint8_t* d = canvas.data() + (static_cast<size_t>(j) * cw + i) * 4;
      // The mask is read at the child's own coordinates, not the canvas's, so it has to be as
      // large as the child. Its value is byte 0 of the mask pixel; -1 tells BlendPixel that there
      // is no mask.
      const int m = mask != nullptr ? mask->Row(sy)[sx * 4] : -1;
      BlendPixel(d, s, child.blend_mode, child.opacity, child.has_alpha != 0, m, child.mask_level,
                 child.mask_vagueness);
    }
  }
}

constexpr int32_t kW = 37;  // odd sizes reach the kernels' row tails
constexpr int32_t kH = 9;

TEST(ComposeGolden, EveryModeAtEdgeOpacitiesWithOpaqueAndAlphaSources) {
  // With alpha in use and full opacity the weight is alpha + 1, so alpha 0 still weighs 1/256. The
  // shift rounds down: blending 0 onto 255 gives 255 + ((-255 * 1) >> 8) = 254, while blending 255
  // onto 0 stays 0. A kernel that skips alpha 0 would differ here.
  const uint8_t kAlphas[] = {0, 1, 254, 255};
  for (int mode = 0; mode < 19; ++mode) {
    // 256 is full opacity and takes its own branch in the formulas; 255 is the last value that
    // still blends.
    for (int opacity : {0, 1, 255, 256}) {
      for (bool has_alpha : {false, true}) {
        SCOPED_TRACE(::testing::Message()
                     << "mode " << mode << " opacity " << opacity << " alpha " << has_alpha);
        LayerScene scene(kW, kH);
        // Seeded by mode alone, so all opacities and both alpha settings of a mode see the same
        // colours.
        PixelNoise noise(1234u + static_cast<uint32_t>(mode));
        scene.Image("base", 1, 0, 0, kW, kH, [&](int32_t, int32_t) { return noise.Next(); });
        LayerNode* top = scene.Image("top", 2, 0, 0, kW, kH, [&](int32_t i, int32_t j) {
          // The alphas run along diagonals, so neighbours in a row differ and each row starts at
          // another one of the four.
          const uint32_t a = kAlphas[(i + j) % 4];
          // LayerScene::Image stores the lowest byte first, which puts bits 24 to 31 into byte 3,
          // the one read as alpha.
          return (noise.Next() & 0x00FFFFFFu) | (a << 24);
        });
        // These fields may be set after Image has invalidated the area, because nothing has been
        // composed yet and composition reads the record only in ComposeW0.
        top->record->blend_mode = static_cast<uint8_t>(mode);
        top->record->opacity = static_cast<int16_t>(opacity);
        top->record->has_alpha = has_alpha ? 1 : 0;

        // The base is opaque and covers the canvas, so its own pixels are what the top layer is
        // blended onto.
        std::vector<uint8_t> expected =
            Snapshot(*scene.tree.Find("base", LayerKind::kImage)->record);
        // At opacity 0 the base must come through unchanged. The formulas agree, as a weight of 0
        // adds nothing to a byte.
        if (opacity != 0) ModelBlend(expected, kW, kH, *top->record, nullptr);
        ASSERT_EQ(scene.ComposeW0(), 0);
        ASSERT_TRUE(SameImage(scene.w0().pixels.data(), expected.data(), kW, kH));
      }
    }
  }
}

TEST(ComposeGolden, MasksAtEdgeLevelsAndVagueness) {
  // Vagueness 0 ignores the mask value: level 128 gives weight 129 everywhere. At vagueness 128
  // and level 128 the weight is m * 64 - 8064 + 1, held to 256 at most, so it climbs from 1 at m =
  // 126 to 256 at m = 130. Vagueness 256 is a hard step.
  for (int vagueness : {0, 128, 256}) {
    for (int level : {0, 128, 256}) {
      for (bool has_alpha : {false, true}) {
        // With both mask and alpha, mode 0 weighs by alpha and the other modes by alpha + 1, so
        // mode 0 needs its own cases.
        for (int mode : {0, 3, 15}) {
          for (int opacity : {256, 100}) {
            SCOPED_TRACE(::testing::Message()
                         << "vagueness " << vagueness << " level " << level << " alpha "
                         << has_alpha << " mode " << mode << " opacity " << opacity);
            LayerScene scene(kW, kH);
            PixelNoise noise(99u);
            // The group sits beside W0 under the root, so its images are not drawn into W0. Its 4
            // x 4 canvas does not limit the size of the masks inside it.
            ASSERT_NE(scene.tree.CreateGroup(":masks/", 4, 4, 5), nullptr);
            LayerNode* mask = scene.Image(":masks/m", 1, 0, 0, kW, kH, [&](int32_t i, int32_t j) {
              // Only the low byte is the mask value. The other three are noise, so reading the
              // wrong byte would change the image.
              return (noise.Next() & 0xFFFFFF00u) | static_cast<uint32_t>((i * 7 + j * 29) & 255);
            });
            scene.Image("base", 1, 0, 0, kW, kH, [&](int32_t, int32_t) { return noise.Next(); });
            LayerNode* top =
                scene.Image("top", 2, 0, 0, kW, kH, [&](int32_t, int32_t) { return noise.Next(); });
            LayerRecord& t = *top->record;
            t.blend_mode = static_cast<uint8_t>(mode);
            t.opacity = static_cast<int16_t>(opacity);
            t.has_alpha = has_alpha ? 1 : 0;
            t.mask_name = ":masks/m";
            t.mask_level = static_cast<int16_t>(level);
            t.mask_vagueness = static_cast<int16_t>(vagueness);

            std::vector<uint8_t> expected =
                Snapshot(*scene.tree.Find("base", LayerKind::kImage)->record);
            // Level 0 hides the layer and level 256 draws it as if it had no mask. The second case
            // needs the null pointer: without alpha, BlendPixel blends byte 3 as well when there
            // is no mask, but leaves it alone when there is one.
            if (level != 0) {
              ModelBlend(expected, kW, kH, t, level < 256 ? mask->record.get() : nullptr);
            }
            ASSERT_EQ(scene.ComposeW0(), 0);
            ASSERT_TRUE(SameImage(scene.w0().pixels.data(), expected.data(), kW, kH));
          }
        }
      }
    }
  }
}

// Many children of different places and sizes, some masked, over a canvas tall enough that the
// workers share its rows in several pieces that begin and end inside the children: the same
// image with no worker, one and two, and each child drawn over exactly the rows it covers.
TEST(ComposeGolden, OverlappingChildrenComeOutTheSameWithAnyWorkerCount) {
  constexpr int32_t kCw = 67;
  constexpr int32_t kCh = 53;
  struct Child {
    int64_t x, y;
    int32_t w, h;
    int mode, opacity;
    bool alpha, masked;
  };
  // Array order is drawing order. Several children stick out of the canvas: the one at (60, 50)
  // shows only columns 60 to 66 and rows 50 to 52, and the one at x = -10 crosses the full width
  // in five rows.
  const Child kChildren[] = {
      {-5, -3, 40, 30, 0, 256, false, false}, {20, 11, 50, 19, 3, 256, true, false},
      {3, 25, 33, 40, 15, 180, false, true},  {-10, 40, 90, 5, 0, 256, true, false},
      {30, 0, 9, 53, 8, 77, false, false},    {12, 17, 23, 23, 0, 200, true, true},
      {60, 50, 20, 20, 5, 256, false, false},
  };
  for (int worker_count : {0, 1, 2}) {
    SCOPED_TRACE(::testing::Message() << worker_count << " workers");
    LayerScene scene(kCw, kCh, worker_count);
    // Reseeded for each worker count, so every run composes the same pixels and is held to the
    // same model.
    PixelNoise noise(2024u);
    ASSERT_NE(scene.tree.CreateGroup(":masks/", 4, 4, 5), nullptr);
    // No child covers the whole canvas, so the model starts from the zeros that composition clears
    // to.
    std::vector<uint8_t> expected(static_cast<size_t>(kCw) * kCh * 4, 0);
    int order = 1;
    for (const Child& c : kChildren) {
      const std::string name = "c" + std::to_string(order);
      const LayerRecord* mask = nullptr;
      if (c.masked) {
        // Each mask has the size of its child, since another size would be an error. The raw
        // pointer is borrowed from the node, which stays in the scene's tree.
        mask = scene
                   .Image(":masks/" + name, order, 0, 0, c.w, c.h,
                          [&](int32_t, int32_t) { return noise.Next(); })
                   ->record.get();
      }
      LayerNode* node = scene.Image(name, order, c.x, c.y, c.w, c.h,
                                    [&](int32_t, int32_t) { return noise.Next(); });
      LayerRecord& r = *node->record;
      r.blend_mode = static_cast<uint8_t>(c.mode);
      r.opacity = static_cast<int16_t>(c.opacity);
      r.has_alpha = c.alpha ? 1 : 0;
      if (c.masked) {
        r.mask_name = ":masks/" + name;
        // Level 90 and vagueness 100 give m * 50 - 8210 + 1 before the opacity: mask values up to
        // 164 leave the pixel alone, 165 weighs 41, and from 170 on the weight is the full 256.
        r.mask_level = 90;
        r.mask_vagueness = 100;
      }
      // Blending here, as the children are made, works because their orders rise with the loop;
      // the model has no sorting of its own.
      ModelBlend(expected, kCw, kCh, r, mask);
      ++order;
    }
    ASSERT_EQ(scene.ComposeW0(), 0);
    ASSERT_TRUE(SameImage(scene.w0().pixels.data(), expected.data(), kCw, kCh));
  }
}

// A mask of the wrong size stops the composition at its layer: what lies below it is drawn,
// nothing from it or above it is, and the error names it.
TEST(ComposeGolden, AMaskOfTheWrongSizeLeavesTheLayersBelowItDrawn) {
  constexpr int32_t kCw = 23;
  constexpr int32_t kCh = 17;
  LayerScene scene(kCw, kCh);
  PixelNoise noise(5u);
  ASSERT_NE(scene.tree.CreateGroup(":masks/", 4, 4, 5), nullptr);
  scene.Image(":masks/small", 1, 0, 0, 3, 3, [](int32_t, int32_t) { return 0x80u; });
  // Setting bit 30 makes each alpha at least 64, so this layer leaves a clear trace in the image.
  LayerNode* below = scene.Image("below", 1, 2, 1, 15, 14,
                                 [&](int32_t, int32_t) { return noise.Next() | 0x40000000u; });
  below->record->has_alpha = 1;
  LayerNode* bad =
      scene.Image("bad", 2, 0, 0, kCw, kCh, [](int32_t, int32_t) { return 0xFFFFFFFFu; });
  bad->record->mask_name = ":masks/small";
  // Any level strictly between 0 and 256 makes composition consult the mask; at 256 its size would
  // not matter.
  bad->record->mask_level = 100;
  // Covers pixel (0, 0), which the layer below does not reach, so drawing it by mistake would show
  // against the zeros there.
  scene.Image("above", 3, 0, 0, 5, 5, [](int32_t, int32_t) { return 0xFF00FF00u; });

  std::vector<uint8_t> expected(static_cast<size_t>(kCw) * kCh * 4, 0);
  ModelBlend(expected, kCw, kCh, *below->record, nullptr);
  // The call fails even though part of the image has been drawn, so the return value and the
  // pixels are checked separately.
  EXPECT_EQ(scene.ComposeW0(), -1);
  ASSERT_TRUE(SameImage(scene.w0().pixels.data(), expected.data(), kCw, kCh));
  ASSERT_EQ(scene.reporter.reports.size(), 1u);
  EXPECT_EQ(scene.reporter.reports[0].code, kErrMaskSize);
  EXPECT_EQ(scene.reporter.reports[0].args[0], "bad");
}

TEST(ComposeGolden, HardMaskEdgeSweepsThroughTheMaskValues) {
  // Vagueness 256: a pixel is drawn fully where its mask value is at least 256 - level.
  LayerScene scene(16, 16);
  ASSERT_NE(scene.tree.CreateGroup(":masks/", 4, 4, 5), nullptr);
  // Each mask value from 0 to 255 occurs exactly once, at column m % 16 of row m / 16.
  scene.Image(":masks/m", 1, 0, 0, 16, 16,
              [](int32_t i, int32_t j) { return static_cast<uint32_t>(j * 16 + i); });
  LayerNode* top =
      scene.Image("top", 2, 0, 0, 16, 16, [](int32_t, int32_t) { return 0xFFFFFFFFu; });
  top->record->mask_name = ":masks/m";
  top->record->mask_level = 100;
  top->record->mask_vagueness = 256;
  ASSERT_EQ(scene.ComposeW0(), 0);
  // Level 100 puts the edge at 256 - 100 = 156, which is column 12 of row 9. From there on white
  // replaces the cleared canvas; before it the byte stays 0.
  for (int m = 0; m < 256; ++m) {
    const uint8_t* p = scene.w0().Row(m / 16) + (m % 16) * 4;
    EXPECT_EQ(p[0], m >= 156 ? 255 : 0) << "mask value " << m;
  }
}

TEST(ComposeGolden, ChildrenAreClippedToTheGroupAndOutsideOnesAreNotDrawn) {
  LayerScene scene(8, 5);
  PixelNoise noise(7u);
  // Covers canvas columns 0 to 6 and rows 0 to 3, so it is cut at the left and the top.
  LayerNode* part = scene.Image("part", 1, -3, -2, 10, 6, [&](int32_t i, int32_t j) {
    return (noise.Next() & 0x00FFFFFFu) | (static_cast<uint32_t>((i * 40 + j * 17) & 255) << 24);
  });
  part->record->has_alpha = 1;
  part->record->blend_mode = 5;
  // Starts at column 8, the first one past the canvas, and the next layer ends at row -1: both
  // only touch the edge, where an off-by-one would draw them.
  scene.Image("right", 2, 8, 0, 4, 4, [](int32_t, int32_t) { return 0xFFFFFFFFu; });
  scene.Image("above", 3, 0, -4, 4, 4, [](int32_t, int32_t) { return 0xFFFFFFFFu; });
  LayerNode* corner =
      scene.Image("corner", 4, 6, 3, 5, 5, [&](int32_t, int32_t) { return noise.Next(); });

  std::vector<uint8_t> expected(8 * 5 * 4, 0);
  ModelBlend(expected, 8, 5, *part->record, nullptr);
  ModelBlend(expected, 8, 5, *corner->record, nullptr);
  ASSERT_EQ(scene.ComposeW0(), 0);
  EXPECT_TRUE(SameImage(scene.w0().pixels.data(), expected.data(), 8, 5));
  // Rectangles are inclusive at both ends, so 8 x 5 pixels end at (7, 4).
  EXPECT_EQ(scene.w0().update_rect, (LayerRect{0, 0, 7, 4}));
}

TEST(ComposeGolden, AnOpaqueCoveringLayerHidesEverythingBelowIt) {
  LayerScene scene(6, 4);
  ASSERT_NE(scene.tree.CreateGroup(":masks/", 4, 4, 5), nullptr);
  scene.Image(":masks/small", 1, 0, 0, 2, 2, [](int32_t, int32_t) { return 0u; });
  // The bottom layer's mask has the wrong size: reaching it would be an error.
  LayerNode* bottom =
      scene.Image("bottom", 1, 0, 0, 6, 4, [](int32_t, int32_t) { return 0xFF0000FFu; });
  bottom->record->mask_name = ":masks/small";
  bottom->record->mask_level = 128;
  // Reaches one pixel past the canvas on each side. Its alpha byte is 0x10, but has_alpha is not
  // set, so the layer still counts as opaque.
  LayerNode* cover = scene.Image("cover", 2, -1, -1, 8, 6, [](int32_t i, int32_t j) {
    return 0x10000000u | static_cast<uint32_t>(i * 16 + j);
  });
  ASSERT_EQ(scene.ComposeW0(), 0);
  EXPECT_TRUE(scene.reporter.reports.empty());
  for (int32_t j = 0; j < 4; ++j) {
    for (int32_t i = 0; i < 6; ++i) {
      const uint8_t* p = scene.w0().Row(j) + i * 4;
      // The layer starts at (-1, -1), so canvas pixel (i, j) shows its pixel (i + 1, j + 1).
      ASSERT_EQ(p[0], (i + 1) * 16 + (j + 1));
      ASSERT_EQ(p[3], 0x10);  // the alpha byte is copied too
    }
  }

  // With alpha in use the top layer no longer covers: the bottom one is reached, and its mask of
  // another size stops the composition with the sizes of both.
  cover->record->has_alpha = 1;
  // Assigning a record field marks nothing by itself; this call puts the layer's area into the
  // dirty rectangle of W0.
  InvalidateArea(*cover);
  EXPECT_EQ(scene.ComposeW0(), -1);
  ASSERT_EQ(scene.reporter.reports.size(), 1u);
  const RecordedReport& r = scene.reporter.reports[0];
  EXPECT_EQ(r.code, kErrMaskSize);
  EXPECT_EQ(r.args, (std::vector<std::string>{"bottom", "6", "4", ":masks/small", "2", "2"}));

  // A mask that does not exist leaves the layer drawn without one; so does level 256.
  scene.reporter.reports.clear();
  bottom->record->mask_name = ":masks/none";
  cover->record->visible = 0;
  InvalidateArea(*cover);
  ASSERT_EQ(scene.ComposeW0(), 0);
  EXPECT_TRUE(scene.reporter.reports.empty());
  // Byte 0 of the bottom layer's colour, with the cover hidden.
  EXPECT_EQ(scene.w0().Row(2)[2 * 4 + 0], 0xFF);
}

TEST(ComposeGolden, NestedGroupsAreComposedFirstAndDrawnAsOpaque) {
  LayerScene scene(9, 7);
  PixelNoise noise(3u);
  LayerNode* base =
      scene.Image("base", 1, 0, 0, 9, 7, [&](int32_t, int32_t) { return noise.Next(); });
  // Fills columns 2 to 6 and rows 1 to 4 of W0 once it is moved to (2, 1).
  LayerNode* group = scene.tree.CreateGroup("g/", 5, 4, 2);
  ASSERT_NE(group, nullptr);
  group->record->x = 2;
  group->record->y = 1;
  // The three columns have alpha 0, 128 and 255. The group's columns 0 and 4 are not covered at
  // all and stay cleared.
  LayerNode* inner = scene.Image("g/inner", 1, 1, 0, 3, 4, [&](int32_t i, int32_t) {
    return (noise.Next() & 0x00FFFFFFu) | (i == 0 ? 0u : i == 1 ? 0x80000000u : 0xFF000000u);
  });
  inner->record->has_alpha = 1;
  LayerNode* hidden = scene.tree.CreateGroup("h/", 3, 3, 3);
  hidden->record->visible = 0;
  scene.Image("h/x", 1, 0, 0, 3, 3, [](int32_t, int32_t) { return 0xFFFFFFFFu; });

  std::vector<uint8_t> canvas(5 * 4 * 4, 0);
  ModelBlend(canvas, 5, 4, *inner->record, nullptr);
  std::vector<uint8_t> expected = Snapshot(*base->record);
  for (int32_t j = 0; j < 4; ++j) {
    // Whole rows are copied, alpha bytes and cleared pixels included: where the group is empty it
    // puts zeros over the base instead of letting it through.
    std::memcpy(expected.data() + ((j + 1) * 9 + 2) * 4, canvas.data() + j * 5 * 4, 5 * 4);
  }
  ASSERT_EQ(scene.ComposeW0(), 0);
  EXPECT_TRUE(SameImage(scene.w0().pixels.data(), expected.data(), 9, 7));
  EXPECT_EQ(group->record->has_alpha, 0);
  EXPECT_EQ(scene.w0().has_alpha, 1);
  // The hidden group is composed all the same, only not drawn.
  EXPECT_EQ(hidden->record->Row(1)[4], 0xFF);
}

TEST(ComposeGolden, EqualOrdersDrawInCreationOrderUntilOneIsReordered) {
  LayerScene scene(4, 4);
  LayerNode* first =
      scene.Image("first", 3, 0, 0, 4, 4, [](int32_t, int32_t) { return 0xFF000011u; });
  scene.Image("second", 3, 0, 0, 4, 4, [](int32_t, int32_t) { return 0xFF000022u; });
  ASSERT_EQ(scene.ComposeW0(), 0);
  EXPECT_EQ(scene.w0().Row(0)[0], 0x22);
  // Even with an unchanged value the layer moves behind its equals, and the last in the list is
  // drawn on top.
  scene.tree.SetOrder(first, 3);
  InvalidateArea(*first);
  ASSERT_EQ(scene.ComposeW0(), 0);
  EXPECT_EQ(scene.w0().Row(0)[0], 0x11);
}

TEST(ComposeGolden, OnlyTheDirtyRectangleIsRecomposed) {
  LayerScene scene(32, 24);
  scene.Image("bg", 1, 0, 0, 32, 24, [](int32_t, int32_t) { return 0xFF102030u; });
  LayerNode* sprite =
      scene.Image("sprite", 2, 4, 4, 3, 3, [](int32_t, int32_t) { return 0xFFFFFFFFu; });
  ASSERT_EQ(scene.ComposeW0(), 0);
  // Without this the marks of the first composition would remain and widen the rectangle expected
  // below.
  scene.tree.ClearChangeMarks();
  // Scribble over the canvas: whatever is recomposed is repaired, the rest stays scribbled.
  std::memset(scene.w0().pixels.data(), 0x77, scene.w0().row_bytes() * 24);
  // Invalidated before and after the move: the first call covers the old place, columns 4 to 6,
  // the second the new one, 10 to 12. Without the first, the old sprite would stay on the canvas.
  InvalidateArea(*sprite);
  sprite->record->x = 10;
  InvalidateArea(*sprite);
  ASSERT_EQ(scene.ComposeW0(), 0);
  EXPECT_EQ(scene.w0().update_rect, (LayerRect{4, 4, 12, 6}));
  for (int32_t j = 0; j < 24; ++j) {
    for (int32_t i = 0; i < 32; ++i) {
      const uint8_t* p = scene.w0().Row(j) + i * 4;
      // The two areas merge into one rectangle, so columns 7 to 9 between them are redrawn as
      // well.
      const bool dirty = i >= 4 && i <= 12 && j >= 4 && j <= 6;
      const bool white = i >= 10 && i <= 12 && j >= 4 && j <= 6;
      const uint8_t want = !dirty ? 0x77 : (white ? 0xFF : 0x30);
      ASSERT_EQ(p[0], want) << i << "," << j;
    }
  }
}

TEST(ComposeGolden, AGroupWithoutChildrenIsClearedInsideItsDirtyRectangle) {
  LayerScene scene(6, 6);
  ASSERT_EQ(scene.ComposeW0(), 0);
  std::memset(scene.w0().pixels.data(), 0xAB, scene.w0().row_bytes() * 6);
  scene.tree.ClearChangeMarks();
  LayerRecord& w0 = scene.w0();
  // There is no child whose invalidation could mark the group, so the marks are set by hand.
  w0.dirty = 1;
  w0.invalidation_count = 1;
  w0.dirty_rect = {-3, 2, 3, 40};  // clamped to the canvas
  ASSERT_EQ(scene.ComposeW0(), 0);
  for (int32_t j = 0; j < 6; ++j) {
    for (int32_t i = 0; i < 6; ++i) {
      // Clamped to the 6 x 6 canvas, the rectangle becomes columns 0 to 3 and rows 2 to 5.
      const bool cleared = i <= 3 && j >= 2;
      ASSERT_EQ(w0.Row(j)[i * 4 + 1], cleared ? 0 : 0xAB) << i << "," << j;
    }
  }
}

TEST(ComposeGolden, AModeWithoutAKernelIsNotDrawn) {
  LayerScene scene(4, 4);
  LayerNode* odd = scene.Image("odd", 1, 0, 0, 4, 4, [](int32_t, int32_t) { return 0xFFFFFFFFu; });
  // The modes with a formula are 0 to 18, so 19 is the first without one and 255 the largest the
  // field can hold.
  for (int mode : {19, 20, 255}) {
    odd->record->blend_mode = static_cast<uint8_t>(mode);
    InvalidateArea(*odd);
    // An unknown mode is not an error: the call succeeds and the white layer leaves the cleared
    // canvas at 0.
    ASSERT_EQ(scene.ComposeW0(), 0);
    EXPECT_EQ(scene.w0().Row(1)[4], 0) << mode;
  }
}

}  // namespace
}  // namespace talven::test
