/*
 * Checks the window arithmetic with plain numbers; no window or display is opened. The cases
 * follow an image from its scaled size and its offset in the client area, through the limits and
 * aspect corrections of a resize and the choice of a full-screen mode, to the mapping of client
 * pixels back to game pixels. Expected values are exact integers, so a change in rounding shows up
 * as a failure.
 */
#include "core/window_geometry.h"

#include <gtest/gtest.h>

#include <vector>

namespace talven {
namespace {

constexpr PixelSize kDesktop{1920, 1080};

// One row of the drawing-size table; what is printed when the row fails, and expected holds both
// the size and the side that decided it.
struct DrawingCase {
  const char* what;
  PixelSize game;
  PixelSize target;
  ScreenScaling scaling;
  bool maximised;
  DrawingSize expected;
};

// Fit takes the tighter side: 640 x 480 in 1920 x 1080 gives 1080 * 640 / 480 = 1440 wide. Fill
// takes the other side and may exceed the target: 1920 * 480 / 640 = 1440 high. The maximised flag
// overrides the scaling mode, so the kStretch row still comes out as 1017 * 4 / 3 = 1356 wide.
TEST(WindowGeometry, DrawingSizeTable) {
  const DrawingCase cases[] = {
      {"fit 4:3 into 16:9 takes the height",
       {640, 480},
       {1920, 1080},
       ScreenScaling::kFit,
       false,
       {{1440, 1080}, Placement::kByHeight}},
      {"fill 4:3 into 16:9 takes the width and overflows, uncapped",
       {640, 480},
       {1920, 1080},
       ScreenScaling::kFill,
       false,
       {{1920, 1440}, Placement::kByWidth}},
      {"fit 16:9 into 4:3 takes the width",
       {1280, 720},
       {1024, 768},
       ScreenScaling::kFit,
       false,
       {{1024, 576}, Placement::kByWidth}},
      {"stretch fills the target",
       {640, 480},
       {1920, 1080},
       ScreenScaling::kStretch,
       false,
       {{1920, 1080}, Placement::kStretched}},
      {"no scaling keeps the game size",
       {640, 480},
       {1920, 1080},
       ScreenScaling::kNone,
       false,
       {{640, 480}, Placement::kUnscaled}},
      {"no scaling larger than the desktop gives half the desktop",
       {2560, 1440},
       {1920, 1080},
       ScreenScaling::kNone,
       false,
       {{960, 540}, Placement::kUnscaled}},
      {"a maximised window always fits",
       {640, 480},
       {1920, 1017},
       ScreenScaling::kStretch,
       true,
       {{1356, 1017}, Placement::kByHeight}},
      {"an exact aspect match fits by height",
       {800, 450},
       {1920, 1080},
       ScreenScaling::kFit,
       false,
       {{1920, 1080}, Placement::kByHeight}},
  };
  for (const DrawingCase& c : cases) {
    EXPECT_EQ(ComputeDrawingSize(c.game, c.target, c.scaling, kDesktop, c.maximised), c.expected)
        << c.what;
  }
}

TEST(WindowGeometry, OutputOffsetCentresOnlyInFullScreenOrMaximised) {
  EXPECT_EQ(OutputOffset({1920, 1080}, {1440, 1080}, true), (PixelPoint{240, 0}));
  // An image taller than the output gets a negative offset, (1080 - 1440) / 2 = -180, which crops
  // top and bottom equally.
  EXPECT_EQ(OutputOffset({1920, 1080}, {1920, 1440}, true), (PixelPoint{0, -180}));
  EXPECT_EQ(OutputOffset({1920, 1080}, {1440, 1080}, false), (PixelPoint{0, 0}));
}

// The minimum is a quarter of the game size on each side, 640 / 4 by 480 / 4; the maximum is the
// largest size of the game's shape that fits the desktop.
TEST(WindowGeometry, TrackLimitsKeepTheAspectRatio) {
  const TrackLimits limits = ComputeTrackLimits({640, 480}, kDesktop);
  EXPECT_EQ(limits.min_client, (PixelSize{160, 120}));
  EXPECT_EQ(limits.max_client, (PixelSize{1440, 1080}));
  const TrackLimits wide = ComputeTrackLimits({1280, 720}, {1024, 768});
  EXPECT_EQ(wide.min_client, (PixelSize{320, 180}));
  EXPECT_EQ(wide.max_client, (PixelSize{1024, 576}));
}

// A side drag keeps the width and derives the height, 1000 * 600 / 800 = 750; a top or bottom drag
// does the reverse. A corner drag projects onto the 4:3 diagonal: (1000 * 4 + 600 * 3) / 25 = 232,
// giving 232 * 4 = 928 by 232 * 3 = 696.
TEST(WindowGeometry, DraggingKeepsTheAspectRatio) {
  struct Case {
    PixelSize dragged;
    DragEdge edge;
    PixelSize expected;
  };
  const Case cases[] = {
      {{1000, 600}, DragEdge::kSide, {1000, 750}},       // right edge of an 800 x 600 window
      {{800, 300}, DragEdge::kTopOrBottom, {400, 300}},  // bottom edge
      {{801, 600}, DragEdge::kSide, {801, 601}},         // 600.75 rounds up
      {{1000, 750}, DragEdge::kCorner, {1000, 750}},     // already on the diagonal
      {{1000, 600}, DragEdge::kCorner, {928, 696}},      // nearest point of the diagonal
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KeepAspectWhileDragging({800, 600}, c.dragged, c.edge), c.expected)
        << c.dragged.width_px << "x" << c.dragged.height_px;
  }
  EXPECT_EQ(DragEdgeFromChange({800, 600}, {1000, 600}), DragEdge::kSide);
  EXPECT_EQ(DragEdgeFromChange({800, 600}, {800, 700}), DragEdge::kTopOrBottom);
  EXPECT_EQ(DragEdgeFromChange({800, 600}, {900, 700}), DragEdge::kCorner);
}

TEST(WindowGeometry, SettledClientIsCappedAndKeepsTheAspectRatio) {
  EXPECT_EQ(SettleResizedClient({800, 600}, {1000, 750}, kDesktop), (PixelSize{1000, 750}));
  // The surplus height gives way: 1000 wide allows 1000 * 600 / 800 = 750.
  EXPECT_EQ(SettleResizedClient({800, 600}, {1000, 900}, kDesktop), (PixelSize{1000, 750}));
  EXPECT_EQ(SettleResizedClient({800, 600}, {3000, 2000}, kDesktop), (PixelSize{1440, 1080}));
}

// The desktop's shape decides, not the game's, so 1024 x 768 is passed over for a 4:3 game. Among
// the matching modes the smallest sufficient one wins, wherever it stands in the list.
TEST(WindowGeometry, FullScreenSizeChoice) {
  const std::vector<DisplayModeInfo> modes = {
      {1920, 1080, 32, 60}, {1280, 720, 32, 60}, {1024, 768, 32, 60},
      {854, 480, 16, 60},   {1366, 768, 32, 60}, {1600, 900, 32, 60},
  };
  // 16:9 at 32 bits, at least 640 x 480: 1280 x 720 (854 x 480 has the wrong depth; 1366 x 768
  // is not exactly 16:9 by the integer ratio).
  EXPECT_EQ(ChooseFullScreenSize({640, 480}, kDesktop, 32, modes, false), (PixelSize{1280, 720}));
  EXPECT_EQ(ChooseFullScreenSize({640, 480}, kDesktop, 32, modes, true), kDesktop);
  // The desktop is also the fallback: 1600 x 900 is too small for this game, and the next line has
  // no modes to choose from.
  EXPECT_EQ(ChooseFullScreenSize({1700, 950}, kDesktop, 32, modes, false), kDesktop);
  EXPECT_EQ(ChooseFullScreenSize({640, 480}, kDesktop, 32, {}, false), kDesktop);
}

TEST(WindowGeometry, ClientPixelsMapToGamePixels) {
  // 640 x 480 fitted into 1920 x 1080: the image is 1440 x 1080 at (240, 0).
  const PixelSize game{640, 480};
  const PixelSize drawing{1440, 1080};
  const PixelPoint offset{240, 0};
  struct Case {
    PixelPoint client;
    GamePoint expected;
  };
  // The scale is 1440 / 640 = 2.25 client pixels per game pixel. Client x 239 lies at -1 / 2.25 =
  // -0.44 and must give -1, since 0 would be the first image column. Client x 1919 and 1920 both
  // give 746 but differ in far_outside, so that flag cannot be worked out from the game x alone.
  const Case cases[] = {
      {{240, 0}, {0, 0, false, false}},
      {{1679, 1079}, {639, 479, false, false}},
      {{960, 540}, {320, 240, false, false}},
      {{239, 10}, {-1, 4, true, false}},    // the letterbox border left of the image
      {{0, 10}, {-106, 4, true, false}},    // still inside the border (106 game pixels wide)
      {{1680, 10}, {640, 4, true, false}},  // the border right of the image
      {{1919, 10}, {746, 4, true, false}},  // the last border pixel
      {{1920, 10}, {746, 4, true, true}},   // past the client area
      {{-300, 10}, {-240, 4, true, true}},  // beyond the border
  };
  for (const Case& c : cases) {
    const GamePoint p = ClientToGame(c.client, game, drawing, offset);
    EXPECT_EQ(p.x, c.expected.x) << c.client.x << "," << c.client.y;
    EXPECT_EQ(p.y, c.expected.y) << c.client.x << "," << c.client.y;
    EXPECT_EQ(p.outside, c.expected.outside) << c.client.x << "," << c.client.y;
    EXPECT_EQ(p.far_outside, c.expected.far_outside) << c.client.x << "," << c.client.y;
  }
  // Unscaled window: client pixels are game pixels, and everything outside is far outside.
  const GamePoint window = ClientToGame({700, 10}, game, {}, {});
  // The x value is passed on without clamping, although the game is only 640 wide.
  EXPECT_EQ(window.x, 700);
  EXPECT_TRUE(window.far_outside);
}

}  // namespace
}  // namespace talven
