/*
 * Scales the game screen into a window or display and maps client pixels back. The functions share
 * no state, so the drawing size and offset given to ClientToGame must be the pair the image was
 * placed with. Fitted chooses between width and height both for drawing sizes and for the upper
 * track limit. Scaling products are formed in 64 bits before the division narrows them.
 */
#include "core/window_geometry.h"

#include <algorithm>
#include <cmath>

namespace talven {

namespace {

// A zero divisor gives 0, so a game size with an empty side yields an empty result instead of a
// division fault.
int32_t MulDiv(int64_t a, int64_t b, int64_t c) {
  return c == 0 ? 0 : static_cast<int32_t>(a * b / c);
}

// Adding half the divisor before truncating rounds to nearest for non-negative products: 1000 *
// 720 / 1280 = 562.5 becomes 1441280 / 2560 = 563.
int32_t RoundedMulDiv(int64_t a, int64_t b, int64_t c) {
  if (c == 0) return 0;
  return static_cast<int32_t>((2 * a * b + c) / (2 * c));
}

// Fit or fill by the rule: `by_height` is true when the target's height is taken.
DrawingSize Fitted(PixelSize game, PixelSize target, bool fit) {
  const int64_t w = game.width_px, h = game.height_px;
  const int64_t tw = target.width_px, th = target.height_px;
  // The right side is the game's height at the target's full width. For 1280x720 in 1920x1200 it
  // is 1080, less than 1200, so fit takes the width (1920x1080) and fill takes the height
  // (2133x1200).
  bool by_height = th <= h * tw / std::max<int64_t>(w, 1);
  if (!fit) by_height = !by_height;
  if (by_height) {
    return {{MulDiv(w, th, h), static_cast<int32_t>(th)}, Placement::kByHeight};
  }
  return {{static_cast<int32_t>(tw), MulDiv(h, tw, w)}, Placement::kByWidth};
}

}  // namespace

DrawingSize ComputeDrawingSize(PixelSize game, PixelSize target, ScreenScaling scaling,
                               PixelSize desktop, bool maximised) {
  // Must precede the switch, or a maximised window set to fill would leave through the early
  // return below.
  if (maximised) scaling = ScreenScaling::kFit;
  DrawingSize result;
  switch (scaling) {
    case ScreenScaling::kFit:
      result = Fitted(game, target, true);
      break;
    case ScreenScaling::kFill:
      // Returns past the desktop check, because fill is meant to overflow one side.
      return Fitted(game, target, false);
    case ScreenScaling::kStretch:
      result = {target, Placement::kStretched};
      break;
    case ScreenScaling::kNone:
      result = {game, Placement::kUnscaled};
      break;
  }
  // Both sides are replaced but the placement stays: an unscaled 2560x1440 game on a 1920x1080
  // desktop becomes 960x540, still marked kUnscaled.
  if (result.size.width_px > desktop.width_px || result.size.height_px > desktop.height_px) {
    result.size = {desktop.width_px / 2, desktop.height_px / 2};
  }
  return result;
}

PixelPoint OutputOffset(PixelSize target, PixelSize drawing, bool centred) {
  if (!centred) return {};
  // A 2133 wide drawing in a 1920 wide target starts at -213 / 2 = -106.
  return {(target.width_px - drawing.width_px) / 2, (target.height_px - drawing.height_px) / 2};
}

TrackLimits ComputeTrackLimits(PixelSize game, PixelSize desktop) {
  const int64_t w = game.width_px, h = std::max(game.height_px, 1);
  // The quarter becomes the minimum height and the width follows from it: 1280x720 gives 180,
  // hence 320x180.
  const int64_t g = std::min(w, h) / 4;
  TrackLimits limits;
  limits.min_client = {MulDiv(w, g, h), static_cast<int32_t>(g)};
  const DrawingSize fit = Fitted(game, desktop, true);
  const int64_t m = std::min(fit.size.width_px, fit.size.height_px);
  limits.max_client = {MulDiv(w, m, h), static_cast<int32_t>(m)};
  return limits;
}

PixelSize KeepAspectWhileDragging(PixelSize game, PixelSize dragged, DragEdge edge) {
  const int64_t w = game.width_px, h = game.height_px;
  switch (edge) {
    case DragEdge::kSide:
      return {dragged.width_px, RoundedMulDiv(dragged.width_px, h, w)};
    case DragEdge::kTopOrBottom:
      return {RoundedMulDiv(dragged.height_px, w, h), dragged.height_px};
    // Projects the dragged size onto the diagonal, so both sides share one factor: 1400x720 for a
    // 1280x720 game gives t of about 1.071 and 1371x771.
    case DragEdge::kCorner: {
      // The point of the diagonal (w, h) nearest to the dragged corner.
      const double t =
          (static_cast<double>(dragged.width_px) * w + static_cast<double>(dragged.height_px) * h) /
          static_cast<double>(w * w + h * h);
      return {static_cast<int32_t>(std::lround(t * w)), static_cast<int32_t>(std::lround(t * h))};
    }
  }
  return dragged;
}

PixelSize SettleResizedClient(PixelSize game, PixelSize client, PixelSize desktop) {
  const int64_t w = game.width_px, h = game.height_px;
  const int32_t cw = std::min(client.width_px, desktop.width_px);
  const int32_t ch = std::min(client.height_px, desktop.height_px);
  // The width-driven and height-driven sizes; the one that fits inside the other wins.
  const PixelSize by_width{cw, MulDiv(cw, h, w)};
  const PixelSize by_height{MulDiv(ch, w, h), ch};
  // If the width-driven height exceeds the cap, the height-driven width must fit. A 1000x500
  // client for a 1280x720 game gives 1000x562, too high, so 888x500 is taken.
  return by_width.height_px <= ch ? by_width : by_height;
}

DragEdge DragEdgeFromChange(PixelSize before, PixelSize after) {
  const bool width_changed = before.width_px != after.width_px;
  const bool height_changed = before.height_px != after.height_px;
  if (width_changed && height_changed) return DragEdge::kCorner;
  // An unchanged size also counts as kSide, so the width leads.
  return height_changed ? DragEdge::kTopOrBottom : DragEdge::kSide;
}

PixelSize ChooseFullScreenSize(PixelSize game, PixelSize desktop, int32_t desktop_bits,
                               std::span<const DisplayModeInfo> modes, bool keep_desktop) {
  if (keep_desktop || desktop.height_px <= 0) return desktop;
  // Truncated thousandths must match exactly: 1920x1080 and 1280x720 both give 1777, while
  // 1366x768 gives 1778 and is passed over.
  const int64_t aspect = int64_t{desktop.width_px} * 1000 / desktop.height_px;
  const DisplayModeInfo* best = nullptr;
  for (const DisplayModeInfo& mode : modes) {
    if (mode.height_px <= 0) continue;
    if (int64_t{mode.width_px} * 1000 / mode.height_px != aspect) continue;
    if (mode.width_px < game.width_px || mode.height_px < game.height_px) continue;
    if (mode.bits_per_pixel != desktop_bits) continue;
    // The comparison is strict, so among modes of equal size the first listed wins, whatever its
    // refresh rate.
    if (best == nullptr || mode.width_px < best->width_px ||
        (mode.width_px == best->width_px && mode.height_px < best->height_px)) {
      best = &mode;
    }
  }
  if (best == nullptr) return desktop;
  return {best->width_px, best->height_px};
}

GamePoint ClientToGame(PixelPoint client, PixelSize game, PixelSize drawing, PixelPoint offset) {
  GamePoint p;
  const bool scaled = drawing.width_px > 0 && drawing.height_px > 0;
  const PixelSize image = scaled ? drawing : game;
  const int64_t dx = int64_t{client.x} - offset.x;
  const int64_t dy = int64_t{client.y} - offset.y;
  // With a 1280x720 game drawn at 1920x1080 and offset (0, 60), client pixel (960, 600) becomes dx
  // 960, dy 540 and so game pixel (640, 360).
  int64_t x = scaled ? dx * game.width_px / drawing.width_px : dx;
  int64_t y = scaled ? dy * game.height_px / drawing.height_px : dy;
  // A pixel just left of or above the image truncates to 0; it is still off the image.
  if (dx < 0 && x == 0) x = -1;
  if (dy < 0 && y == 0) y = -1;
  p.x = static_cast<int32_t>(x);
  p.y = static_cast<int32_t>(y);
  p.outside = dx < 0 || dy < 0 || dx >= image.width_px || dy >= image.height_px;
  if (p.outside) {
    // The border is as wide as the offset on each side of the image; judged in client pixels so
    // that truncation never moves a pixel of the border out of it.
    const int64_t bx = std::max(offset.x, 0), by = std::max(offset.y, 0);
    // With offset (0, 60) and a 1080 high image, dy from -60 to 1139 is still border. A negative
    // offset counts as no border, so whatever is outside is then far outside too.
    const bool within_border =
        dx >= -bx && dx < image.width_px + bx && dy >= -by && dy < image.height_px + by;
    p.far_outside = !within_border;
  }
  return p;
}

}  // namespace talven
