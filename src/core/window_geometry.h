// The arithmetic of the main window's sizes: how the game screen is scaled into a window or a
// display (the drawing size and its placement), where the image sits inside the client area (the
// output offset), the sizes a resizable window may take while keeping the game's aspect ratio,
// the display mode chosen for full screen, and the mapping of a client pixel back to a game pixel.
//
// Pure functions of their arguments; every division truncates toward zero.
#pragma once

#include <cstdint>
#include <span>

namespace talven {

struct PixelSize {
  int32_t width_px = 0;
  int32_t height_px = 0;
  friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

struct PixelPoint {
  int32_t x = 0;
  int32_t y = 0;
  friend bool operator==(const PixelPoint&, const PixelPoint&) = default;
};

// The full-screen scaling setting (engine settings value 7).
enum class ScreenScaling : uint8_t { kFit = 0, kFill = 1, kStretch = 2, kNone = 3 };

// How a drawing size was fitted (the values scripts and the presenter see).
enum class Placement : uint8_t { kUnscaled = 0, kByWidth = 1, kByHeight = 2, kStretched = 3 };

struct DrawingSize {
  PixelSize size;
  Placement placement = Placement::kUnscaled;
  friend bool operator==(const DrawingSize&, const DrawingSize&) = default;
};

// The drawing size for a game screen inside a target (client area or display). A maximised
// window always fits. Fit takes the target's height when the game, scaled to the target's width,
// would not fit in its height; fill makes the opposite choice and overflows one side. Except for
// fill, a result wider or higher than the desktop becomes half the desktop's width and height.
DrawingSize ComputeDrawingSize(PixelSize game, PixelSize target, ScreenScaling scaling,
                               PixelSize desktop, bool maximised);

// Where the drawing starts inside the client area: centred in full screen or in a maximised
// window, else at (0, 0). Negative when the drawing overflows the target (fill).
PixelPoint OutputOffset(PixelSize target, PixelSize drawing, bool centred);

// The client sizes a resizable windowed main window may take: the smallest keeps the aspect ratio
// at a quarter of the game's smaller side; the largest is the desktop fitted to the aspect ratio,
// with the client height the smaller of that fit's sides.
struct TrackLimits {
  PixelSize min_client;
  PixelSize max_client;
};
TrackLimits ComputeTrackLimits(PixelSize game, PixelSize desktop);

// Which part of the frame the user drags.
enum class DragEdge : uint8_t { kSide, kTopOrBottom, kCorner };

// Corrects a client size being dragged so that it keeps the game's aspect ratio (rounded to the
// nearest pixel): a side edge sets the width and the height follows, the top or bottom edge sets
// the height and the width follows, a corner moves along the diagonal through the fixed corner.
PixelSize KeepAspectWhileDragging(PixelSize game, PixelSize dragged, DragEdge edge);

// The client size after a resize: capped at the desktop and made to keep the aspect ratio, the
// smaller fitting size winning.
PixelSize SettleResizedClient(PixelSize game, PixelSize client, PixelSize desktop);

// The drag edge a size change came from, judged from the size before it.
DragEdge DragEdgeFromChange(PixelSize before, PixelSize after);

struct DisplayModeInfo {
  int32_t width_px = 0;
  int32_t height_px = 0;
  int32_t bits_per_pixel = 32;
  int32_t refresh_hz = 0;
};

// The display size for full screen. Keeping the desktop resolution, or when no mode qualifies,
// the desktop size; otherwise the smallest mode (by width, then height) with the desktop's aspect
// ratio (width x 1000 / height), at least the game's size, and the desktop's colour depth.
PixelSize ChooseFullScreenSize(PixelSize game, PixelSize desktop, int32_t desktop_bits,
                               std::span<const DisplayModeInfo> modes, bool keep_desktop);

// Where the game image lies in the main window.
struct MainWindowPlacement {
  PixelSize game;
  PixelSize drawing;  // zero: not known
  PixelPoint offset;  // output offset
};

// The display side of the main window's placement: the client area the drawing lies in (the
// display in full screen), how the drawing was fitted into it, and the window's state.
struct MainWindowDisplay {
  PixelSize client;
  Placement placement = Placement::kUnscaled;
  bool full_screen = false;
  bool maximised = false;
};

// A client pixel of the main window mapped to the game screen.
struct GamePoint {
  int32_t x = 0;
  int32_t y = 0;
  bool outside = false;      // not on the game screen
  bool far_outside = false;  // also beyond the borders around the game image
};
// `offset` is the output offset; `drawing` the drawing size (zero: not known, no scaling).
GamePoint ClientToGame(PixelPoint client, PixelSize game, PixelSize drawing, PixelPoint offset);

}  // namespace talven
