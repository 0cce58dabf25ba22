// The layer command (1): find or create a layer or group, load its picture, and set its
// position, drawing parameters, mask and stored values. Each step below marks the layer changed
// where its value differs; a changed layer's area is invalidated once at the end.
#include <algorithm>
#include <cstring>
#include <string>

#include "graphics/commands/layer_command_support.h"
#include "graphics/image/image.h"
#include "platform/text_codec.h"
#include "vm/command_catalogue.h"

namespace talven {
namespace {

// The parameters of `layer`.
constexpr int kPath = ParamIndex(Cmd::kLayer, "path");
constexpr int kVisible = ParamIndex(Cmd::kLayer, "visible");
constexpr int kOpacity = ParamIndex(Cmd::kLayer, "opacity");
constexpr int kX = ParamIndex(Cmd::kLayer, "x");
constexpr int kY = ParamIndex(Cmd::kLayer, "y");
constexpr int kOrder = ParamIndex(Cmd::kLayer, "order");
constexpr int kWidth = ParamIndex(Cmd::kLayer, "width");
constexpr int kHeight = ParamIndex(Cmd::kLayer, "height");
constexpr int kSpriteValues[4] = {
    ParamIndex(Cmd::kLayer, "sprite1"), ParamIndex(Cmd::kLayer, "sprite2"),
    ParamIndex(Cmd::kLayer, "sprite3"), ParamIndex(Cmd::kLayer, "sprite4")};
constexpr int kStoredFloats[3] = {ParamIndex(Cmd::kLayer, "float1"),
                                  ParamIndex(Cmd::kLayer, "float2"),
                                  ParamIndex(Cmd::kLayer, "float3")};
constexpr int kSpriteOffsets[2] = {ParamIndex(Cmd::kLayer, "sprite_x"),
                                   ParamIndex(Cmd::kLayer, "sprite_y")};
constexpr int kLevelParam = ParamIndex(Cmd::kLayer, "level_param");
constexpr int kColourParam = ParamIndex(Cmd::kLayer, "colour_param");
constexpr int kByteParam = ParamIndex(Cmd::kLayer, "byte_param");
constexpr int kUserText = ParamIndex(Cmd::kLayer, "user_text");
constexpr int kSpriteLevel = ParamIndex(Cmd::kLayer, "sprite_level");
constexpr int kKeepBuffer = ParamIndex(Cmd::kLayer, "keep_buffer");
constexpr int kFile = ParamIndex(Cmd::kLayer, "file");
constexpr int kShare = ParamIndex(Cmd::kLayer, "share");
constexpr int kAlphaMask = ParamIndex(Cmd::kLayer, "alpha_mask");
constexpr int kMaskLevel = ParamIndex(Cmd::kLayer, "mask_level");
constexpr int kMaskName = ParamIndex(Cmd::kLayer, "mask");
constexpr int kMaskVagueness = ParamIndex(Cmd::kLayer, "mask_vague");
constexpr int kBlendMode = ParamIndex(Cmd::kLayer, "blend");
constexpr int kUserValue = ParamIndex(Cmd::kLayer, "user_value");

struct LayerStep {
  Machine& m;
  GraphicsCommandState& s;
  LayerNode* node = nullptr;
  bool group = false;
  bool changed = false;

  const BoundArguments& b() const { return m.bound; }
  LayerRecord& record() const { return *node->record; }
  uint8_t op(int p) const { return b().Param(p)->assign_op; }

  // Applies the parameter's operator to `current`; true (and `current` updated) when it differs.
  template <typename T>
  bool Update(int p, T& current, std::optional<int64_t> low = std::nullopt,
              std::optional<int64_t> high = std::nullopt) {
    if (!b().Given(p)) return false;
    const T next = static_cast<T>(ApplyLayerOperator(op(p), current, b().Value(p), low, high));
    if (next == current) return false;
    current = next;
    return true;
  }
  template <typename T>
  bool StoreAsGiven(int p, T& current) {
    if (!b().Given(p)) return false;
    const T next = static_cast<T>(b().Value(p));
    if (next == current) return false;
    current = next;
    return true;
  }
  void InvalidateOwnArea() {
    if (group) {
      InvalidateGroup(*node);
    } else {
      InvalidateArea(*node);
    }
  }
};

void AssignLimitedText(std::string& target, std::string_view text) {
  target.assign(text.substr(0, std::min(text.size(), kLayerTextLimit)));
}

// Creates the node the path names. 1: created; 0: nothing to do (the command ends with success);
// -1: failed after a report.
int CreateNode(LayerStep& st, int64_t order) {
  const BoundArguments& b = st.b();
  LayerTree& tree = st.s.tree;
  const std::string_view path = b.Text(kPath);
  if (st.group) {
    if (b.Given(kFile) || b.Given(kShare))
      return ReportForCommand(st.m, kErrLayerGroupFile, path, true);
    if (!b.Given(kWidth) || !b.Given(kHeight) || order == -1) return 0;
    st.node = tree.CreateGroup(path, static_cast<int32_t>(b.Value(kWidth)),
                               static_cast<int32_t>(b.Value(kHeight)), order);
    return st.node != nullptr ? 1 : -1;
  }
  if (!b.Given(kFile) && !b.Given(kShare)) {
    return ErrorCheckOn(st.m, 1) ? ReportForCommand(st.m, kErrLayerMissing, path, true) : 0;
  }
  if (order == -1) return ReportForCommand(st.m, kErrLayerNoOrder, path, true);
  const std::string_view share = b.Text(kShare);
  if (!share.empty()) {
    bool failed = false;
    LayerNode* source = ResolveLayer(tree, share, LayerKind::kImage, &failed);
    if (failed) return -1;
    if (source == nullptr || !source->record) {
      return ReportForCommand(st.m, kErrLayerNotImage, share, true);
    }
    st.node = tree.CreateSharedImage(path, order, source->record.get());
  } else {
    st.node = tree.CreateImage(path, order);
  }
  return st.node != nullptr ? 1 : -1;
}

// Loads the picture of `file` into the layer. A failed load has been reported as fatal.
int LoadFile(LayerStep& st) {
  GraphicsCommandState& s = st.s;
  InvalidateArea(*st.node);
  const std::string_view command = st.m.commands.Name(Cmd::kLayer);
  const std::string_view file = st.b().Text(kFile);
  s.picture_store.Aim(st.record());
  if (LoadImage(s.loader, st.m.reports, command, file, &s.scratch, &s.picture_store) != 0) {
    s.picture_store.Drop();
    st.m.run.SetQuit(true);
    return -1;
  }
  s.picture_store.Deliver(s.scratch);
  s.host->ImageLoaded();
  st.changed = true;
  return 0;
}

// Copies the blue byte of every pixel of the mask layer into this layer's alpha.
int TakeAlphaFromMask(LayerStep& st) {
  bool failed = false;
  LayerNode* mask = ResolveLayer(st.s.tree, st.b().Text(kAlphaMask), LayerKind::kImage, &failed);
  if (failed) return -1;
  if (mask == nullptr || !mask->record) return 0;
  LayerRecord& r = st.record();
  const LayerRecord& mr = *mask->record;
  if (mr.width != r.width || mr.height != r.height || !mr.pixels || !r.pixels) {
    std::string text;
    Utf8ToCp932("レイヤ画像とマスクレイヤ画像のサイズが異なります。", text);
    st.m.reports.MessageBox("", text);
    st.m.run.SetQuit(true);
    return -1;
  }
  const size_t count = static_cast<size_t>(r.width) * static_cast<size_t>(r.height);
  uint8_t* out = r.pixels.data();
  const uint8_t* in = mr.pixels.data();
  for (size_t i = 0; i < count; ++i) out[i * 4 + 3] = in[i * 4];
  r.has_alpha = 1;
  return 0;
}

// Width and height of a group: each given value is stored on its own; once both are positive the
// canvas is made again (cleared) and composed at once.
int ResizeGroup(LayerStep& st, int p) {
  LayerRecord& r = st.record();
  InvalidateGroup(*st.node);
  const int32_t old_width = r.width;
  const int32_t old_height = r.height;
  (p == kWidth ? r.width : r.height) = static_cast<int32_t>(st.b().Value(p));
  if (r.width <= 0 || r.height <= 0) return 0;
  r.whole_canvas_update = 1;
  const int32_t width = r.width;
  const int32_t height = r.height;
  r.width = old_width;
  r.height = old_height;
  // On failure the old canvas keeps its old size, so its size and its buffer always agree.
  if (AllocateLayerPixels(st.m.reports, r, width, height, 0, st.node->name) != 0) return -1;
  InvalidateGroup(*st.node);
  st.s.host->ComposeNow(*st.node);
  return 0;
}

// Width and height of an image layer loaded in the same command: the picture is cropped or padded
// with opaque black at its right and bottom.
int ResizeImage(LayerStep& st) {
  const BoundArguments& b = st.b();
  if (!b.Given(kWidth) || !b.Given(kHeight)) {
    return ReportForCommand(st.m, kErrLayerSizeIncomplete, b.Text(kPath), true);
  }
  if (!b.Given(kFile)) return ReportForCommand(st.m, kErrLayerSizeWithoutFile, b.Text(kPath), true);
  LayerRecord& r = st.record();
  InvalidateArea(*st.node);
  PixelBuffer old;
  old.Swap(r.pixels);
  const int32_t old_width = r.width;
  const int32_t old_height = r.height;
  if (AllocateLayerPixels(st.m.reports, r, static_cast<int32_t>(b.Value(kWidth)),
                          static_cast<int32_t>(b.Value(kHeight)), kOpaqueBlack,
                          st.node->name) != 0) {
    r.pixels.Swap(old);
    return -1;
  }
  if (old && r.pixels) {  // an empty picture (no columns or no rows) takes nothing
    const size_t bytes = static_cast<size_t>(std::min(old_width, r.width)) * 4;
    const int32_t rows = std::min(old_height, r.height);
    for (int32_t y = 0; y < rows; ++y) {
      std::memcpy(r.Row(y), old.data() + static_cast<size_t>(y) * old_width * 4, bytes);
    }
  }
  InvalidateArea(*st.node);
  st.changed = true;
  return 0;
}

// The mask level and vagueness, the blend mode, and the values scripts keep with a layer (sprite
// values to keep_buffer).
void StoreValues(LayerStep& st) {
  LayerRecord& r = st.record();
  const BoundArguments& b = st.b();
  bool c = false;
  c |= st.Update(kMaskLevel, r.mask_level, 0, 256);
  c |= st.StoreAsGiven(kMaskVagueness, r.mask_vagueness);
  c |= st.StoreAsGiven(kBlendMode, r.blend_mode);
  for (int k = 0; k < 4; ++k) c |= st.Update(kSpriteValues[k], r.sprite_values[k]);
  for (int k = 0; k < 3; ++k) {
    const int p = kStoredFloats[k];
    if (!b.Given(p)) continue;
    const int64_t old_value = static_cast<int64_t>(r.stored_floats[k]);
    const float next = static_cast<float>(ApplyLayerOperator(st.op(p), old_value, b.Value(p)));
    if (next != r.stored_floats[k]) {
      r.stored_floats[k] = next;
      c = true;
    }
  }
  for (int k = 0; k < 2; ++k) c |= st.Update(kSpriteOffsets[k], r.sprite_offset[k]);
  c |= st.Update(kLevelParam, r.stored_ints[0], 0, 256);
  c |= st.Update(kColourParam, r.stored_ints[1], 0, 0x1000000);
  c |= st.StoreAsGiven(kByteParam, r.stored_byte);
  if (b.Given(kUserText)) {
    AssignLimitedText(r.user_text, b.Text(kUserText));
    c = true;
  }
  c |= st.Update(kSpriteLevel, r.sprite_level, 0, 256);
  c |= st.Update(kKeepBuffer, r.keep_buffer, 0, 1);
  if (c) st.changed = true;
}

}  // namespace

int LayerCommand(Machine& m, void* state) {
  if (m.BindArguments() != 0) return -1;
  LayerStep st{m, GraphicsStateOf(state)};
  const BoundArguments& b = m.bound;
  LayerTree& tree = st.s.tree;
  const std::string_view path = b.Text(kPath);

  const LayerLookup found = tree.Lookup(path, LayerKind::kAsPath);
  if (ReportBadLookup(tree, found, path)) return -1;
  // The tree root is not a layer scripts change.
  if (found.parent == nullptr) return 0;
  st.node = found.node;
  st.group = found.names_group;

  int64_t order = -1;
  if (b.Given(kOrder)) {
    order = ApplyLayerOperator(st.op(kOrder), st.node != nullptr ? st.node->order : 1,
                               b.Value(kOrder), 1);
    if (st.node != nullptr && st.node->parent != nullptr) {
      tree.SetOrder(st.node, order);
      st.changed = true;
    }
  }
  bool created_group = false;
  if (st.node == nullptr) {
    const int created = CreateNode(st, order);
    if (created <= 0) return created;
    created_group = st.group;  // its canvas already has the size asked for
  }
  if (!st.node->record) return 0;
  LayerRecord& r = st.record();

  if (b.Given(kFile)) {
    if (st.group) return ReportForCommand(m, kErrLayerGroupFile, path, true);
    if (LoadFile(st) != 0) return -1;
  }
  if (b.Given(kAlphaMask) && TakeAlphaFromMask(st) != 0) return -1;
  if (b.Given(kMaskName)) AssignLimitedText(r.mask_name, b.Text(kMaskName));

  if (st.StoreAsGiven(kVisible, r.visible)) st.changed = true;
  if (st.Update(kOpacity, r.opacity, 0, 256)) st.changed = true;
  for (const int p : {kX, kY}) {
    if (!b.Given(p)) continue;
    int64_t& position = p == kX ? r.x : r.y;
    const int64_t next = ApplyLayerOperator(st.op(p), position, b.Value(p));
    if (next == position) continue;
    st.InvalidateOwnArea();
    position = next;
    st.changed = true;
  }

  if (st.group) {
    for (const int p : {kWidth, kHeight}) {
      if (created_group) break;
      if (b.Given(p) && ResizeGroup(st, p) != 0) return -1;
    }
  } else if ((b.Given(kWidth) || b.Given(kHeight)) && ResizeImage(st) != 0) {
    return -1;
  }

  StoreValues(st);
  if (b.Given(kUserValue)) {
    r.user_value = ApplyLayerOperator(st.op(kUserValue), r.user_value, b.Value(kUserValue));
  }
  if (st.changed) InvalidateArea(*st.node);
  return 0;
}

}  // namespace talven
