// The layer commands besides `layer` and `layer_effect`: deletion, the property and pixel query,
// the image-pack frames, the installation of all six, and the layer path prefix (system value
// 106).
#include <algorithm>

#include "graphics/commands/layer_command_support.h"
#include "vm/command_catalogue.h"

namespace talven {
namespace {

// GetText, SetText and the registration in InstallGraphicsCommands share this number; the two
// accessors return false for any other.
constexpr int kLayerPathValue = 106;

// The parameters of `layer_info` its helpers read too.
constexpr int kInfoOut = ParamIndex(Cmd::kLayerInfo, "out");
// The meaning of these two depends on the selector: a window point for colour_at, alpha_at and
// pixel_at, a point in the layer itself for layer_colour. For edge, px carries the side number.
constexpr int kInfoPointX = ParamIndex(Cmd::kLayerInfo, "px");
constexpr int kInfoPointY = ParamIndex(Cmd::kLayerInfo, "py");

// Blue ends up in the lowest byte, giving 0xRRGGBB: B = 1, G = 2, R = 3 yields 1 + 512 + 196608 =
// 197121.
int64_t Colour(const uint8_t* p) {
  return p[0] + p[1] * 256 + p[2] * 65536;
}

// The pixel of `node` under a point of a window (colour_at, alpha_at, pixel_at): -1 when the point
// lies outside the window's screen or outside the layer.
const uint8_t* PixelUnderWindowPoint(Machine& m, GraphicsCommandState& s, const LayerNode& node,
                                     int64_t window_value) {
  // A window number out of range is moved to the nearest one instead of being refused: -1 reads
  // window 0 and 7 reads window 3.
  const int window = static_cast<int>(std::clamp<int64_t>(window_value, 0, 3));
  int64_t px = 0;
  int64_t py = 0;
  // Both coordinates have to be given; with only one of them, both come from the mouse position.
  if (m.bound.Given(kInfoPointX) && m.bound.Given(kInfoPointY)) {
    px = m.bound.Value(kInfoPointX);
    py = m.bound.Value(kInfoPointY);
  } else {
    // The window's last mouse position, as the input values publish it (111 and 116 are window
    // 0, 113-115 and 118-120 windows 1-3).
    px = m.variables.ReadInteger(window == 0 ? 111 : 112 + window, 0);
    // Window 0 has a number apart from the others, hence the two cases: window 2 reads 112 + 2 =
    // 114 for x and 117 + 2 = 119 for y.
    py = m.variables.ReadInteger(window == 0 ? 116 : 117 + window, 0);
  }
  const LayerNode* screen = s.host->ScreenGroup(window);
  if (screen == nullptr || !screen->record) return nullptr;
  if (px < 0 || py < 0 || px >= screen->record->width || py >= screen->record->height) {
    return nullptr;
  }
  // The caller must already have checked that the node has a record; LayerInfoCommand does so
  // before it tests any selector.
  const LayerRecord& r = *node.record;
  int64_t lx = 0;
  int64_t ly = 0;
  ScreenOrigin(node, &lx, &ly);
  // From here on the point is relative to the layer: window column 120 over a layer whose origin
  // is at 100 becomes column 20.
  px -= lx;
  py -= ly;
  // A record can exist without pixels, so the buffer is tested as well as the bounds. The pointer
  // returned leads into the record's own buffer and is meant to be read at once.
  if (!r.pixels || px < 0 || py < 0 || px >= r.width || py >= r.height) return nullptr;
  return r.Row(py) + px * 4;
}

// Selector edge: the first or last row or column holding a pixel with alpha above 0.
int64_t OpaqueEdge(const LayerRecord& r, int64_t side) {
  // Sides are 1 top, 2 bottom, 3 left and 4 right. Any other number answers 0, which is also a
  // valid edge position, while a layer with nothing visible answers -1.
  if (side < 1 || side > 4) return 0;
  if (!r.pixels) return -1;
  // One scan gathers all four edges. `top` doubles as the sign that something was found, and
  // `left` starts at the width so that the first hit lowers it. Hits at (3, 5) and (7, 9) give top
  // 5, bottom 9, left 3 and right 7.
  int64_t top = -1, bottom = -1, left = r.width, right = -1;
  for (int32_t y = 0; y < r.height; ++y) {
    const uint8_t* row = r.Row(y);
    for (int32_t x = 0; x < r.width; ++x) {
      if (row[x * 4 + 3] == 0) continue;
      if (top < 0) top = y;
      bottom = y;
      left = std::min<int64_t>(left, x);
      right = std::max<int64_t>(right, x);
    }
  }
  if (top < 0) return -1;
  switch (side) {
    case 1:
      return top;
    case 2:
      return bottom;
    case 3:
      return left;
    default:
      return right;
  }
}

}  // namespace

bool GraphicsCommandState::GetText(int number, int64_t /*element*/, std::string* value) {
  if (number != kLayerPathValue) return false;
  *value = tree.current_path();
  return true;
}

bool GraphicsCommandState::SetText(int number, int64_t /*element*/, std::string_view value) {
  if (number != kLayerPathValue) return false;
  tree.set_current_path(std::string(value));
  return true;
}

// Deleting a layer that does not exist is no error and returns 0; only a path that fails to
// resolve returns -1. A node without a parent is left alone, which keeps the root of the tree in
// place.
int LayerDeleteCommand(Machine& m, void* state) {
  constexpr int kPath = ParamIndex(Cmd::kLayerDelete, "path");
  if (m.BindArguments() != 0) return -1;
  GraphicsCommandState& s = GraphicsStateOf(state);
  bool failed = false;
  LayerNode* node = ResolveLayer(s.tree, m.bound.Text(kPath), LayerKind::kAsPath, &failed);
  if (failed) return -1;
  if (node == nullptr || !node->record || node->parent == nullptr) return 0;
  // This has to precede the deletion, because the node it reads is gone afterwards.
  InvalidateArea(*node);
  s.tree.Delete(node);
  return 0;
}

// Answers one question per call: the first selector given, in the order tested below, wins and the
// rest are ignored. For most selectors only their presence counts, not their value; colour_at,
// alpha_at and pixel_at use the value as the window number.
int LayerInfoCommand(Machine& m, void* state) {
  constexpr int kPath = ParamIndex(Cmd::kLayerInfo, "path");
  constexpr int kExists = ParamIndex(Cmd::kLayerInfo, "exists");
  constexpr int kVisible = ParamIndex(Cmd::kLayerInfo, "visible");
  constexpr int kOpacity = ParamIndex(Cmd::kLayerInfo, "opacity");
  constexpr int kX = ParamIndex(Cmd::kLayerInfo, "x");
  constexpr int kY = ParamIndex(Cmd::kLayerInfo, "y");
  constexpr int kOrder = ParamIndex(Cmd::kLayerInfo, "order");
  constexpr int kMaskLevel = ParamIndex(Cmd::kLayerInfo, "mask_level");
  constexpr int kMask = ParamIndex(Cmd::kLayerInfo, "mask");
  constexpr int kMaskVague = ParamIndex(Cmd::kLayerInfo, "mask_vague");
  constexpr int kBlend = ParamIndex(Cmd::kLayerInfo, "blend");
  constexpr int kWidth = ParamIndex(Cmd::kLayerInfo, "width");
  constexpr int kHeight = ParamIndex(Cmd::kLayerInfo, "height");
  constexpr int kColourAt = ParamIndex(Cmd::kLayerInfo, "colour_at");
  constexpr int kAlphaAt = ParamIndex(Cmd::kLayerInfo, "alpha_at");
  constexpr int kPixelAt = ParamIndex(Cmd::kLayerInfo, "pixel_at");
  constexpr int kLayerColour = ParamIndex(Cmd::kLayerInfo, "layer_colour");
  constexpr int kEdge = ParamIndex(Cmd::kLayerInfo, "edge");
  constexpr int kUserValue = ParamIndex(Cmd::kLayerInfo, "user_value");
  if (m.BindArguments() != 0) return -1;
  GraphicsCommandState& s = GraphicsStateOf(state);
  const BoundArguments& b = m.bound;
  bool failed = false;
  const LayerNode* node = ResolveLayer(s.tree, b.Text(kPath), LayerKind::kAsPath, &failed);
  if (failed) return -1;
  // A missing layer gives an empty result for every selector, including exists, which therefore
  // answers 1 or empty but not 0.
  if (node == nullptr || !node->record) return m.StoreEmpty(kInfoOut);
  const LayerRecord& r = *node->record;
  const auto out = [&](int64_t value) { return m.StoreNumber(kInfoOut, value); };
  // The selectors, in the order they are tested.
  if (b.Given(kExists)) return out(1);
  if (b.Given(kVisible)) return out(r.visible);
  if (b.Given(kOpacity)) return out(r.opacity);
  if (b.Given(kMaskLevel)) return out(r.mask_level);
  if (b.Given(kMask)) return m.StoreText(kInfoOut, r.mask_name);
  if (b.Given(kMaskVague)) return out(r.mask_vagueness);
  if (b.Given(kX)) return out(r.x);
  if (b.Given(kY)) return out(r.y);
  if (b.Given(kOrder)) return out(node->order);
  if (b.Given(kBlend)) return out(r.blend_mode);
  if (b.Given(kWidth)) return out(r.width);
  if (b.Given(kHeight)) return out(r.height);
  for (const int p : {kColourAt, kAlphaAt, kPixelAt}) {
    if (!b.Given(p)) continue;
    const uint8_t* pixel = PixelUnderWindowPoint(m, s, *node, b.Value(p));
    if (pixel == nullptr) return out(-1);
    if (p == kColourAt) return out(Colour(pixel));
    if (p == kAlphaAt) return out(pixel[3]);
    // The four bytes form 0xAARRGGBB read as a signed 32-bit number, so alpha of 128 or more makes
    // it negative: opaque black is -16777216. Alpha is made unsigned first so that its shift does
    // not run into the sign bit of an int.
    return out(static_cast<int32_t>(pixel[0] | pixel[1] << 8 | pixel[2] << 16 |
                                    static_cast<uint32_t>(pixel[3]) << 24));
  }
  if (b.Given(kLayerColour)) {
    // Unlike the window selectors, this one has no mouse position to fall back on, so a missing
    // coordinate is an error. The report takes the command and parameter names from the command
    // table.
    if (!b.Given(kInfoPointX) || !b.Given(kInfoPointY)) {
      const int command = m.CurrentCommandNumber();
      const std::string name(m.commands.Name(command));
      const std::string params = std::string(m.commands.ParamName(command, kInfoPointX)) + ", " +
                                 std::string(m.commands.ParamName(command, kInfoPointY));
      return m.reports.ReportLocated(kErrLayerInfoPoint, true,
                                     {ReportArg::Text(name), ReportArg::Text(params)});
    }
    const int64_t x = b.Value(kInfoPointX);
    const int64_t y = b.Value(kInfoPointY);
    if (!r.pixels || x < 0 || y < 0 || x >= r.width || y >= r.height) return out(-1);
    return out(Colour(r.Row(y) + x * 4));
  }
  if (b.Given(kEdge)) return out(OpaqueEdge(r, b.Value(kInfoPointX)));
  if (b.Given(kUserValue)) return out(r.user_value);
  // Reached when the layer exists but no selector was given.
  return out(0);
}

// Loading and showing are separate steps that may share a call. A file replaces the pack held in
// the shared state, and later calls can show its frames by giving only layer and frame, until
// LayerFrameReleaseCommand drops it.
int LayerFrameCommand(Machine& m, void* state) {
  constexpr int kLayer = ParamIndex(Cmd::kLayerFrame, "layer");
  constexpr int kFile = ParamIndex(Cmd::kLayerFrame, "file");
  constexpr int kFrame = ParamIndex(Cmd::kLayerFrame, "frame");
  if (m.BindArguments() != 0) return -1;
  GraphicsCommandState& s = GraphicsStateOf(state);
  const BoundArguments& b = m.bound;
  LayerNode* node = nullptr;
  if (b.Given(kLayer)) {
    bool failed = false;
    // The layer is resolved before the file is loaded, so a wrong layer fails without touching the
    // pack.
    node = ResolveLayer(s.tree, b.Text(kLayer), LayerKind::kImage, &failed);
    if (failed) return -1;
    if (node == nullptr || !node->record) {
      return ReportForCommand(m, kErrLayerNotImage, b.Text(kLayer), true);
    }
  }
  if (b.Given(kFile) && s.pack.Load(s.loader, m.reports, b.Text(kFile)) != 0) return -1;
  // Giving only a file is a complete call. A frame without a layer, or with no pack loaded, is
  // passed over without an error.
  if (!b.Given(kFrame) || node == nullptr || !s.pack.loaded()) return 0;
  // The frame is built in the shared scratch image first, so a failure here leaves the layer's
  // record as it was.
  if (const int status = s.pack.ShowFrame(b.Value(kFrame), &s.scratch); status != 0) {
    return m.reports.ReportLocated(status, true, {ReportArg::Text(b.Text(kFile))});
  }
  if (StoreImageInRecord(m.reports, *node->record, s.scratch, node->name) != 0) return -1;
  InvalidateArea(*node);
  return 0;
}

int LayerFrameReleaseCommand(Machine& m, void* state) {
  if (m.BindArguments() != 0) return -1;
  GraphicsStateOf(state).pack.Release();
  return 0;
}

// The handlers and ports are given the address of `state`, so it must outlive their use by the
// machine. All six commands work on this one object, which is how the tree, the pack and the
// scratch image carry over between calls.
void InstallGraphicsCommands(Machine& m, GraphicsCommandState& state) {
  m.SetHandler(Cmd::kLayer, &LayerCommand, &state);
  m.SetHandler(Cmd::kLayerEffect, &LayerEffectCommand, &state);
  m.SetHandler(Cmd::kLayerDelete, &LayerDeleteCommand, &state);
  m.SetHandler(Cmd::kLayerInfo, &LayerInfoCommand, &state);
  m.SetHandler(Cmd::kLayerFrame, &LayerFrameCommand, &state);
  m.SetHandler(Cmd::kLayerFrameRelease, &LayerFrameReleaseCommand, &state);
  m.ports.image_headers = &state;
  m.variables.RegisterSystemSource(kLayerPathValue, kLayerPathValue, &state);
}

}  // namespace talven
