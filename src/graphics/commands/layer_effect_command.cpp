// The layer effect command (2): one effect per call, chosen by the first selector parameter
// present. The source is read whole or through a rectangle; the result replaces the destination's
// picture, or the source's when there is no destination, and the changed layer's area is
// invalidated.
//
// Runs: scaled copies by nearest neighbour, the sharpened bilinear filter, bicubic and windowed
// sinc, the supersampling and box reductions (scale_*), copies (copy, copy_props), the colour
// filters (saturation, colour_balance, sepia, brightness, invert), threshold, flips, mosaic, blur,
// scatter, waves, swirl, fills (fill_colour, set_alpha, fill_value), pastes and masks (paste,
// paste_faded, crossfade, diff_mask, equal_mask), trim, canvas margins, exchanges (swap,
// swap_props), rotation, text through the text subsystem's font slots (draw_text) and the GPU
// upload (gpu_upload, which changes no layer).
#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "graphics/blend/blend_kernels.h"
#include "graphics/commands/layer_command_support.h"
#include "graphics/commands/layer_effects.h"
#include "graphics/commands/layer_reduction.h"
#include "graphics/commands/layer_scaling.h"
#include "graphics/image/image.h"
#include "graphics/present/scale.h"
#include "platform/text_codec.h"
#include "vm/command_catalogue.h"

namespace talven {
namespace {

// The parameters of `layer_effect`.
constexpr int kSource = ParamIndex(Cmd::kLayerEffect, "src");
constexpr int kDest = ParamIndex(Cmd::kLayerEffect, "dest");
constexpr int kDest2 = ParamIndex(Cmd::kLayerEffect, "dest2");
constexpr int kValue = ParamIndex(Cmd::kLayerEffect, "value");
constexpr int kValue2 = ParamIndex(Cmd::kLayerEffect, "value2");
constexpr int kText = ParamIndex(Cmd::kLayerEffect, "text");
constexpr int kX1 = ParamIndex(Cmd::kLayerEffect, "x1");
constexpr int kY1 = ParamIndex(Cmd::kLayerEffect, "y1");
constexpr int kX2 = ParamIndex(Cmd::kLayerEffect, "x2");
constexpr int kY2 = ParamIndex(Cmd::kLayerEffect, "y2");
constexpr int kNewWidth = ParamIndex(Cmd::kLayerEffect, "new_width");
constexpr int kNewHeight = ParamIndex(Cmd::kLayerEffect, "new_height");
// The rectangle x1, y1, x2, y2 in hundredths.
constexpr int kRectangleHundredths[4] = {
    ParamIndex(Cmd::kLayerEffect, "x1_100"), ParamIndex(Cmd::kLayerEffect, "y1_100"),
    ParamIndex(Cmd::kLayerEffect, "x2_100"), ParamIndex(Cmd::kLayerEffect, "y2_100")};
constexpr int kNewWidthHundredths = ParamIndex(Cmd::kLayerEffect, "new_width_100");
constexpr int kNewHeightHundredths = ParamIndex(Cmd::kLayerEffect, "new_height_100");
constexpr int kFontSlot = ParamIndex(Cmd::kLayerEffect, "font");

// The selectors: the first one given chooses the effect.
constexpr int kScaleNearest = ParamIndex(Cmd::kLayerEffect, "scale_nearest");
constexpr int kScaleBilinear = ParamIndex(Cmd::kLayerEffect, "scale_bilinear");
constexpr int kScaleCubic = ParamIndex(Cmd::kLayerEffect, "scale_cubic");
constexpr int kScaleReduce = ParamIndex(Cmd::kLayerEffect, "scale_reduce");
constexpr int kScaleLanczos = ParamIndex(Cmd::kLayerEffect, "scale_lanczos");
constexpr int kRotate = ParamIndex(Cmd::kLayerEffect, "rotate");
constexpr int kSaturation = ParamIndex(Cmd::kLayerEffect, "saturation");
constexpr int kColourBalance = ParamIndex(Cmd::kLayerEffect, "colour_balance");
constexpr int kSepia = ParamIndex(Cmd::kLayerEffect, "sepia");
constexpr int kPaste = ParamIndex(Cmd::kLayerEffect, "paste");
constexpr int kPasteFaded = ParamIndex(Cmd::kLayerEffect, "paste_faded");
constexpr int kCrossfade = ParamIndex(Cmd::kLayerEffect, "crossfade");
constexpr int kDiffMask = ParamIndex(Cmd::kLayerEffect, "diff_mask");
constexpr int kEqualMask = ParamIndex(Cmd::kLayerEffect, "equal_mask");
constexpr int kTrim = ParamIndex(Cmd::kLayerEffect, "trim");
constexpr int kCanvas = ParamIndex(Cmd::kLayerEffect, "canvas");
constexpr int kBrightness = ParamIndex(Cmd::kLayerEffect, "brightness");
constexpr int kThreshold = ParamIndex(Cmd::kLayerEffect, "threshold");
constexpr int kFlipV = ParamIndex(Cmd::kLayerEffect, "flip_v");
constexpr int kFlipH = ParamIndex(Cmd::kLayerEffect, "flip_h");
constexpr int kMosaic = ParamIndex(Cmd::kLayerEffect, "mosaic");
constexpr int kBlur = ParamIndex(Cmd::kLayerEffect, "blur");
constexpr int kScatter = ParamIndex(Cmd::kLayerEffect, "scatter");
constexpr int kWaveH = ParamIndex(Cmd::kLayerEffect, "wave_h");
constexpr int kWaveV = ParamIndex(Cmd::kLayerEffect, "wave_v");
constexpr int kWave = ParamIndex(Cmd::kLayerEffect, "wave");
constexpr int kInvert = ParamIndex(Cmd::kLayerEffect, "invert");
constexpr int kFillColour = ParamIndex(Cmd::kLayerEffect, "fill_colour");
constexpr int kSetAlpha = ParamIndex(Cmd::kLayerEffect, "set_alpha");
constexpr int kFillValue = ParamIndex(Cmd::kLayerEffect, "fill_value");
constexpr int kSwirl = ParamIndex(Cmd::kLayerEffect, "swirl");
constexpr int kDrawText = ParamIndex(Cmd::kLayerEffect, "draw_text");
constexpr int kCopyProps = ParamIndex(Cmd::kLayerEffect, "copy_props");
constexpr int kCopy = ParamIndex(Cmd::kLayerEffect, "copy");
constexpr int kSwap = ParamIndex(Cmd::kLayerEffect, "swap");
constexpr int kSwapProps = ParamIndex(Cmd::kLayerEffect, "swap_props");
constexpr int kGpuUpload = ParamIndex(Cmd::kLayerEffect, "gpu_upload");

// The selectors in the order they are tested.
constexpr std::array<int, 37> kSelectorOrder = {
    kScaleNearest, kScaleBilinear, kScaleCubic, kScaleReduce, kScaleLanczos, kRotate,
    kSaturation,   kColourBalance, kSepia,      kBrightness,  kThreshold,    kFlipV,
    kFlipH,        kMosaic,        kBlur,       kScatter,     kWaveH,        kWaveV,
    kWave,         kSwirl,         kInvert,     kFillColour,  kSetAlpha,     kFillValue,
    kDrawText,     kPaste,         kPasteFaded, kCrossfade,   kDiffMask,     kEqualMask,
    kTrim,         kCanvas,        kCopyProps,  kCopy,        kSwap,         kSwapProps,
    kGpuUpload};

struct Effect {
  Machine& m;
  GraphicsCommandState& s;
  LayerNode* source = nullptr;
  LayerNode* dest = nullptr;
  LayerNode* dest2 = nullptr;
  int64_t v = 0;
  int64_t p = 0;
  LayerRect rect{};  // whole pixels, inclusive

  const BoundArguments& b() const { return m.bound; }
  LayerRecord& src() const { return *source->record; }
  bool HasRectangleParams() const {
    return b().Given(kX1) || b().Given(kY1) || b().Given(kX2) || b().Given(kY2);
  }

  // 101000 when V lies outside 0..max (command, name of `value`, value, 0, max).
  int CheckValue(int64_t max) const {
    if (v >= 0 && v <= max) return 0;
    const int command = m.CurrentCommandNumber();
    const std::string name(m.commands.Name(command));
    const std::string param(m.commands.ParamName(command, kValue));
    return m.reports.ReportLocated(
        kErrRangeMinMax, true,
        {ReportArg::Text(name), ReportArg::Text(param), ReportArg::Low(v), ReportArg::High(v),
         ReportArg::Int(0), ReportArg::Int(max)});
  }

  // Replaces the target's picture (the destination, else the source) by `result`.
  void Deliver(LayerNode& target, PixelBuffer& result, int32_t width, int32_t height,
               uint8_t has_alpha) {
    LayerRecord& r = *target.record;
    InvalidateArea(target);
    r.pixels.Swap(result);
    r.width = width;
    r.height = height;
    r.has_alpha = has_alpha;
    result.Release();
    InvalidateArea(target);
  }
  LayerNode& Target() const { return dest != nullptr ? *dest : *source; }

  // A new buffer of width x height, or the memory report.
  bool Allocate(PixelBuffer* out, int64_t width, int64_t height) {
    if (width >= 1 && height >= 1 && width <= kMaxImageSide && height <= kMaxImageSide &&
        out->Allocate(static_cast<int32_t>(width), static_cast<int32_t>(height))) {
      return true;
    }
    std::string message;
    Utf8ToCp932("メモリ確保エラーです。[", message);
    message += Target().name;
    message += "](" + std::to_string(width) + ", " + std::to_string(height) + ")";
    m.reports.ReportLocated(kErrLayerPixelMemory, true, {ReportArg::Text(message)});
    return false;
  }
};

// An effect destination: an image layer, made with order 1 when missing. nullptr with *failed
// after a report.
LayerNode* ResolveDestination(Effect& e, int param, bool* failed) {
  *failed = false;
  const std::string_view path = e.b().Text(param);
  const LayerLookup found = e.s.tree.Lookup(path, LayerKind::kAsPath);
  if (ReportBadLookup(e.s.tree, found, path)) {
    *failed = true;
    return nullptr;
  }
  if (found.names_group || found.parent == nullptr) {
    ReportForCommand(e.m, kErrEffectDestGroup, path, true);
    *failed = true;
    return nullptr;
  }
  LayerNode* node = found.node != nullptr ? found.node : e.s.tree.CreateImage(path, 1);
  if (node == nullptr || !node->record) {
    *failed = true;
    return nullptr;
  }
  InvalidateArea(*node);
  return node;
}

// The rectangle from x1, y1, x2, y2 (defaults: the whole picture), clamped to the picture
// unless `clamp` is false.
LayerRect ReadRectangle(const Effect& e, bool clamp) {
  const LayerRecord& r = e.src();
  LayerRect rect{e.b().Value(kX1, 0), e.b().Value(kY1, 0), e.b().Value(kX2, r.width - 1),
                 e.b().Value(kY2, r.height - 1)};
  if (clamp) {
    rect.x1 = std::clamp<int64_t>(rect.x1, 0, r.width - 1);
    rect.x2 = std::clamp<int64_t>(rect.x2, 0, r.width - 1);
    rect.y1 = std::clamp<int64_t>(rect.y1, 0, r.height - 1);
    rect.y2 = std::clamp<int64_t>(rect.y2, 0, r.height - 1);
  }
  return rect;
}

// A rectangle-sized result of `fn` (which writes an image of that size).
template <typename Fn>
int RectangleResult(Effect& e, uint8_t has_alpha, Fn fn) {
  if (e.rect.empty()) return 0;
  PixelBuffer out;
  const int64_t w = e.rect.width();
  const int64_t h = e.rect.height();
  if (!e.Allocate(&out, w, h)) return -1;
  fn(ImageOf(e.src()),
     MutablePixelView::Packed(out.data(), static_cast<int32_t>(w), static_cast<int32_t>(h)));
  e.Deliver(e.Target(), out, static_cast<int32_t>(w), static_cast<int32_t>(h), has_alpha);
  return 0;
}

// A whole-picture result: a copy of the source changed inside the rectangle.
template <typename Fn>
int WholeResult(Effect& e, uint8_t has_alpha, Fn fn) {
  LayerRecord& r = e.src();
  PixelBuffer out;
  if (!e.Allocate(&out, r.width, r.height)) return -1;
  fn(ImageOf(r), MutablePixelView::Packed(out.data(), r.width, r.height));
  e.Deliver(e.Target(), out, r.width, r.height, has_alpha);
  return 0;
}

int NotRunYet(Effect& e) {
  return e.m.reports.ReportLocated(kErrUnassignedCommand, true);
}

// The scale_* selectors: a scaled copy of the rectangle by method 10 (nearest neighbour), 21 (the
// sharpened bilinear filter on the rectangle in hundredths), 31 (bicubic), 41-43 (reductions by
// supersampling), 44 (box reduction) or 51 (windowed sinc). Methods without a definition give a
// picture of the new size left at 0.
int ScaledCopy(Effect& e, int64_t method) {
  const BoundArguments& b = e.b();
  // The size in hundredths, else in whole pixels (hundredths of those would not fit 64 bits).
  const int64_t new_w =
      b.Given(kNewWidthHundredths) ? b.Value(kNewWidthHundredths) / 100 : b.Value(kNewWidth);
  const int64_t new_h =
      b.Given(kNewHeightHundredths) ? b.Value(kNewHeightHundredths) / 100 : b.Value(kNewHeight);
  for (const auto& [value, param] : {std::pair{new_w, kNewWidth}, std::pair{new_h, kNewHeight}}) {
    if (value >= 1 && value <= kMaxImageSide) continue;
    const int command = e.m.CurrentCommandNumber();
    const std::string name(e.m.commands.Name(command));
    const std::string param_name(e.m.commands.ParamName(command, param));
    return e.m.reports.ReportLocated(
        kErrRangeMinMax, true,
        {ReportArg::Text(name), ReportArg::Text(param_name), ReportArg::Low(value),
         ReportArg::High(value), ReportArg::Int(1), ReportArg::Int(kMaxImageSide)});
  }
  LayerRecord& src = e.src();
  const int32_t w = static_cast<int32_t>(new_w);
  const int32_t h = static_cast<int32_t>(new_h);
  PixelBuffer out;
  if (!e.Allocate(&out, w, h)) return -1;
  out.Fill(0);
  const MutablePixelView result = MutablePixelView::Packed(out.data(), w, h);
  // The rectangle is not clamped: it may reach outside the picture, whose pixels every method
  // takes as 0 there. Coordinates beyond 32 bits lie far outside any picture and stop there,
  // which keeps the sampling arithmetic within 64 bits.
  constexpr int64_t kFar = int64_t{1} << 31;
  const auto far = [](int64_t v, int64_t limit) { return std::clamp(v, -limit, limit); };
  const LayerRect rect{far(e.rect.x1, kFar), far(e.rect.y1, kFar), far(e.rect.x2, kFar),
                       far(e.rect.y2, kFar)};
  const PixelView picture{src.pixels.data(), src.width, src.height, src.width * 4};
  if (method == 10 && !rect.empty() && e.s.workers != nullptr) {
    ScaleNearestArea(*e.s.workers, picture,
                     NearestArea{rect.x1, rect.y1, rect.width(), rect.height()},
                     MutablePixelView::Packed(out.data(), w, h));
  } else if (method == 21 && e.s.workers != nullptr) {
    // The rectangle in hundredths (x1_100 .. y2_100, else x1 .. y2 x 100).
    int64_t hundredths[4] = {rect.x1 * 100, rect.y1 * 100, rect.x2 * 100, rect.y2 * 100};
    for (int k = 0; k < 4; ++k) {
      if (b.Given(kRectangleHundredths[k])) {
        hundredths[k] = far(b.Value(kRectangleHundredths[k]), kFar * 100);
      }
    }
    if (hundredths[2] >= hundredths[0] && hundredths[3] >= hundredths[1]) {
      ScaleBilinearArea(*e.s.workers, picture,
                        BilinearSpan{hundredths[0], hundredths[2] - hundredths[0] + 100},
                        BilinearSpan{hundredths[1], hundredths[3] - hundredths[1] + 100},
                        MutablePixelView::Packed(out.data(), w, h));
    }
  } else if ((method == 31 || method == 51) && !rect.empty()) {
    ScaleFiltered(method == 31 ? ScaleFilter::kBicubic : ScaleFilter::kWindowedSinc, ImageOf(src),
                  rect, result);
  } else if (method >= 41 && method <= 43 && !rect.empty()) {
    static constexpr Reduction kReductions[] = {Reduction::kBilinearFour, Reduction::kPointEight,
                                                Reduction::kPointFour};
    // The vector pixel operations average four samples in a rounded chain, when the engine
    // settings allow SSE.
    const bool rounded_chain = e.s.use_sse && ActiveKernelSetKind() != KernelSetKind::kReference;
    ScaleReduced(kReductions[method - 41], ImageOf(src), rect, result, rounded_chain);
  } else if (method == 44 && !rect.empty() && e.s.workers != nullptr) {
    ReduceByWholeFactor(*e.s.workers, src, rect, result);
  }
  LayerNode& target = e.Target();
  LayerRecord& t = *target.record;
  const bool into_dest = e.dest != nullptr && e.dest->record.get() != e.source->record.get();
  if (into_dest && t.pixels &&
      ((t.width == w && t.height == h) || (t.keep_buffer != 0 && w < t.width && h < t.height))) {
    // The destination keeps its buffer: rows packed at the new width.
    InvalidateArea(target);
    std::memcpy(t.pixels.data(), out.data(), static_cast<size_t>(w) * h * 4);
    t.width = w;
    t.height = h;
    InvalidateArea(target);
    return 0;
  }
  e.Deliver(target, out, w, h, src.has_alpha);
  return 0;
}

// The paste, paste_faded, crossfade, diff_mask and equal_mask selectors: the source pasted into
// the destination at (x1, y1).
int PasteEffect(Effect& e, int selector) {
  if (e.dest == nullptr) return ReportForCommand(e.m, kErrEffectPasteNoDest);
  LayerRecord& src = e.src();
  LayerRecord& dst = *e.dest->record;
  const int64_t x = e.b().Value(kX1);
  const int64_t y = e.b().Value(kY1);
  if (selector == kCrossfade) {
    if (e.dest2 == nullptr) return ReportForCommand(e.m, kErrEffectPasteNoDest);
    LayerRecord& out = *e.dest2->record;
    if (!src.pixels || !dst.pixels || !out.pixels) return 0;
    const int weight = e.v < 256 ? static_cast<int>(std::max<int64_t>(e.v, -1) + 1) : 256;
    CrossFade(ImageOf(src), ImageOf(dst), ImageOf(out), weight, x, y);
    out.has_alpha = 1;
    InvalidateArea(*e.dest2);
    return 0;
  }
  if (!src.pixels || !dst.pixels) return 0;
  // Pasting a layer into itself reads a copy of it.
  PixelBuffer copy;
  PixelView from = ImageOf(src);
  if (src.pixels.data() == dst.pixels.data()) {
    if (!e.Allocate(&copy, src.width, src.height)) return -1;
    std::memcpy(copy.data(), src.pixels.data(), std::min(src.pixels.size(), copy.size()));
    from.pixels = copy.data();
  }
  // By selector, from paste to equal_mask.
  static constexpr PasteKind kKinds[] = {PasteKind::kOver, PasteKind::kFadedOver, PasteKind::kOver,
                                         PasteKind::kDifferenceMask, PasteKind::kEqualityMask};
  static_assert(kEqualMask - kPaste + 1 == std::size(kKinds));
  Paste(kKinds[selector - kPaste], from, src.opacity, ImageOf(dst), dst.opacity, x, y);
  dst.has_alpha = 1;
  InvalidateArea(*e.dest);
  return 0;
}

// Selector trim: the smallest box of visible pixels, on the sides V chooses.
int TrimEffect(Effect& e) {
  if (e.CheckValue(15) != 0) return -1;
  LayerRecord& src = e.src();
  LayerRect box{0, 0, src.width - 1, src.height - 1};
  LayerRect visible{};
  if (OpaqueBox(ImageOf(src), &visible)) {
    if (e.v & 8) box.y1 = visible.y1;
    if (e.v & 4) box.y2 = visible.y2;
    if (e.v & 2) box.x1 = visible.x1;
    if (e.v & 1) box.x2 = visible.x2;
  }
  e.rect = box;
  const uint8_t has_alpha = src.has_alpha;
  return RectangleResult(e, has_alpha, [&](const PixelView& in, const MutablePixelView& out) {
    CopyRectangle(in, box, out);
  });
}

// Selector canvas: margins around the picture (negative margins crop).
int CanvasEffect(Effect& e) {
  LayerRecord& src = e.src();
  const int64_t left = e.b().Value(kX1, 0);
  const int64_t top = e.b().Value(kY1, 0);
  const int64_t right = e.b().Value(kX2, src.width - 1);
  const int64_t bottom = e.b().Value(kY2, src.height - 1);
  int64_t w = 0;
  int64_t h = 0;
  const bool beyond_range =
      __builtin_add_overflow(left, src.width, &w) || __builtin_add_overflow(w, right, &w) ||
      __builtin_add_overflow(top, src.height, &h) || __builtin_add_overflow(h, bottom, &h);
  // A size beyond the largest picture is as invalid as an empty one.
  if (beyond_range || w <= 0 || h <= 0 || w > kMaxImageSide || h > kMaxImageSide) {
    std::string text;
    Utf8ToCp932("リサイズ後のサイズが不正です。", text);
    e.m.reports.MessageBox("", text);
    return -1;
  }
  PixelBuffer out;
  if (!e.Allocate(&out, w, h)) return -1;
  PlaceOnCanvas(
      ImageOf(src), left, top,
      MutablePixelView::Packed(out.data(), static_cast<int32_t>(w), static_cast<int32_t>(h)));
  const uint8_t has_alpha =
      left <= 0 && top <= 0 && right <= 0 && bottom <= 0 ? src.has_alpha : uint8_t{1};
  e.Deliver(e.Target(), out, static_cast<int32_t>(w), static_cast<int32_t>(h), has_alpha);
  return 0;
}

// Selectors copy_props and copy: the rectangle copied into the destination (copy_props with the
// properties).
int CopyEffect(Effect& e, bool with_properties) {
  if (e.dest == nullptr) return ReportForCommand(e.m, kErrEffectCopyNoDest);
  LayerRecord& src = e.src();
  LayerRecord& dst = *e.dest->record;
  const uint8_t has_alpha = with_properties ? src.has_alpha : dst.has_alpha;
  if (with_properties && &src != &dst) {
    InvalidateArea(*e.dest);
    dst.visible = src.visible;
    dst.opacity = src.opacity;
    dst.x = src.x;
    dst.y = src.y;
    dst.mask_level = src.mask_level;
    dst.mask_vagueness = src.mask_vagueness;
    dst.blend_mode = src.blend_mode;
    dst.mask_name = src.mask_name;
    dst.user_text = src.user_text;
  }
  const LayerRect rect = e.rect;
  return RectangleResult(e, has_alpha, [&](const PixelView& in, const MutablePixelView& out) {
    CopyRectangle(in, rect, out);
  });
}

// Selectors swap and swap_props: the two layers exchange places.
int ExchangeEffect(Effect& e, bool with_properties) {
  if (e.dest == nullptr) return ReportForCommand(e.m, kErrEffectSwapNoDest);
  if (e.HasRectangleParams()) return ReportForCommand(e.m, kErrEffectRectangle);
  LayerNode& a = *e.source;
  LayerNode& b = *e.dest;
  if (&a == &b) return 0;
  InvalidateArea(a);
  InvalidateArea(b);
  const int64_t order_a = a.order;
  const int64_t order_b = b.order;
  LayerNode::ExchangeNames(&a, &b);
  e.s.tree.SetOrder(&a, order_b);
  e.s.tree.SetOrder(&b, order_a);
  LayerRecord& ra = *a.record;
  LayerRecord& rb = *b.record;
  if (&ra != &rb) {
    std::swap(ra.x, rb.x);
    std::swap(ra.y, rb.y);
    if (with_properties) {
      std::swap(ra.visible, rb.visible);
      std::swap(ra.opacity, rb.opacity);
      std::swap(ra.mask_level, rb.mask_level);
      std::swap(ra.mask_vagueness, rb.mask_vagueness);
      std::swap(ra.blend_mode, rb.blend_mode);
    }
  }
  InvalidateArea(a);
  InvalidateArea(b);
  return 0;
}

// Selector rotate: the whole picture rotated by V degrees; variant 1 clears what the rotated
// picture does not cover, variant 2 does so only at quarter turns.
int RotateEffect(Effect& e, int64_t variant) {
  LayerRecord& src = e.src();
  const int64_t degrees = e.v % 360;
  const uint8_t has_alpha = degrees % 180 == 0 ? src.has_alpha : uint8_t{1};
  // A negative angle writes no pixel: the picture stays as it is.
  if (degrees < 0) return 0;
  const bool clear = variant != 2 || degrees == 90 || degrees == 270;
  LayerNode& target = e.Target();
  LayerRecord& t = *target.record;
  const bool in_place = &t != &src && t.pixels && t.width == src.width && t.height == src.height;
  if (in_place) {
    InvalidateArea(target);
    Rotate(ImageOf(src), degrees, clear, ImageOf(t));
    t.has_alpha = has_alpha;
    InvalidateArea(target);
    return 0;
  }
  PixelBuffer out;
  if (!e.Allocate(&out, src.width, src.height)) return -1;
  out.Fill(0);
  Rotate(ImageOf(src), degrees, clear, MutablePixelView::Packed(out.data(), src.width, src.height));
  e.Deliver(target, out, src.width, src.height, has_alpha);
  return 0;
}

// Selector draw_text: `text` drawn onto the source with the font slot of `font`, from (x1, y1)
// limited to the picture. Without a text the command fails at once, with nothing to report.
int DrawText(Effect& e) {
  if (!e.b().Given(kText)) return -1;
  LayerRecord& src = e.src();
  const int64_t x = std::clamp<int64_t>(e.b().Value(kX1, 0), 0, src.width - 1);
  const int64_t y = std::clamp<int64_t>(e.b().Value(kY1, 0), 0, src.height - 1);
  if (!e.s.text->DrawText(src, e.b().Value(kFontSlot), e.b().Text(kText), static_cast<int32_t>(x),
                          static_cast<int32_t>(y),
                          static_cast<int32_t>(std::clamp<int64_t>(e.v, 0, 256)))) {
    return NotRunYet(e);
  }
  InvalidateArea(*e.source);
  return 0;
}

int RunSelector(Effect& e, int selector) {
  LayerRecord& src = e.src();
  const uint8_t alpha = src.has_alpha;
  const LayerRect rect = e.rect;
  const auto colour = [&](ColourFilter filter, int64_t max) {
    if (e.CheckValue(max) != 0) return -1;
    return RectangleResult(e, alpha, [&](const PixelView& in, const MutablePixelView& out) {
      ApplyColourFilter(filter, in, rect, e.v, out);
    });
  };
  const auto fill = [&](FillKind kind) {
    uint8_t fill_alpha = alpha;
    if (kind != FillKind::kColour) {
      const uint8_t new_alpha =
          kind == FillKind::kAlpha ? static_cast<uint8_t>(e.v) : static_cast<uint8_t>(e.v >> 24);
      const bool whole =
          rect.x1 == 0 && rect.y1 == 0 && rect.x2 == src.width - 1 && rect.y2 == src.height - 1;
      src.has_alpha = new_alpha < 255 || !whole ? 1 : 0;
      fill_alpha = src.has_alpha;
    }
    return WholeResult(e, fill_alpha, [&](const PixelView& in, const MutablePixelView& out) {
      ApplyFill(kind, in, rect, e.v, out);
    });
  };
  switch (selector) {
    case kScaleNearest:
      return ScaledCopy(e, 10);
    case kScaleBilinear:
    case kScaleCubic:
    case kScaleReduce:
    case kScaleLanczos:
      return ScaledCopy(e, 10 * (selector - kScaleNearest + 1) + e.b().Value(selector));
    case kRotate:
      if (e.HasRectangleParams()) return ReportForCommand(e.m, kErrEffectRectangle + 1);
      return RotateEffect(e, e.b().Value(kRotate));
    case kSaturation:
      return colour(ColourFilter::kSaturation, 256);
    case kColourBalance:
      return colour(ColourFilter::kColourBalance, 0xFFFFFF);
    case kSepia:
      return colour(ColourFilter::kSepia, 0xFFFFFF);
    case kBrightness:
      return colour(ColourFilter::kBrightness, 256);
    case kInvert:
      return colour(ColourFilter::kInvert, 1);
    case kThreshold:
      if (e.CheckValue(256) != 0) return -1;
      return WholeResult(e, alpha, [&](const PixelView& in, const MutablePixelView& out) {
        ApplyThreshold(in, rect, e.v, out);
      });
    case kFlipV:
    case kFlipH:
      if (e.CheckValue(1) != 0) return -1;
      return RectangleResult(e, alpha, [&](const PixelView& in, const MutablePixelView& out) {
        if (selector == kFlipV) {
          FlipVertical(in, rect, out);
        } else {
          FlipHorizontal(in, rect, out);
        }
      });
    case kMosaic:
      if (e.CheckValue(256) != 0) return -1;
      if (e.HasRectangleParams()) return ReportForCommand(e.m, kErrEffectRectangle + 2);
      return RectangleResult(e, alpha, [&](const PixelView& in, const MutablePixelView& out) {
        Mosaic(in, rect, e.v, out);
      });
    case kBlur:
      if (e.CheckValue(256) != 0) return -1;
      return RectangleResult(e, alpha, [&](const PixelView& in, const MutablePixelView& out) {
        Blur(in, rect, e.v, alpha != 0, out);
      });
    case kScatter:
      if (e.CheckValue(256) != 0) return -1;
      if (e.HasRectangleParams()) return ReportForCommand(e.m, kErrEffectRectangle + 3);
      if (e.s.random == nullptr) return NotRunYet(e);
      return WholeResult(e, alpha, [&](const PixelView& in, const MutablePixelView& out) {
        std::memcpy(out.pixels, in.pixels, static_cast<size_t>(in.width_px) * in.height_px * 4);
        Scatter(e.v, *e.s.random, out);
      });
    case kWaveH:
    case kWaveV:
    case kWave:
      return RectangleResult(e, alpha, [&](const PixelView& in, const MutablePixelView& out) {
        Wave(selector != kWaveV, selector != kWaveH, in, rect, e.v, e.p, out);
      });
    case kSwirl:
      return RectangleResult(e, alpha, [&](const PixelView& in, const MutablePixelView& out) {
        Swirl(in, rect, e.v, out);
      });
    case kFillColour:
      return fill(FillKind::kColour);
    case kSetAlpha:
      return fill(FillKind::kAlpha);
    case kFillValue:
      return fill(FillKind::kValue);
    case kPaste:
    case kPasteFaded:
    case kCrossfade:
    case kDiffMask:
    case kEqualMask:
      return PasteEffect(e, selector);
    case kTrim:
      return TrimEffect(e);
    case kCanvas:
      return CanvasEffect(e);
    case kCopyProps:
    case kCopy:
      return CopyEffect(e, selector == kCopyProps);
    case kSwap:
    case kSwapProps:
      return ExchangeEffect(e, selector == kSwapProps);
    default:  // gpu_upload: layers have no copy on the GPU; resolving them was all there was to do
      return 0;
  }
}

}  // namespace

int LayerEffectCommand(Machine& m, void* state) {
  if (m.BindArguments() != 0) return -1;
  Effect e{m, GraphicsStateOf(state)};
  const BoundArguments& b = m.bound;
  bool failed = false;
  e.source = ResolveLayer(e.s.tree, b.Text(kSource), LayerKind::kAsPath, &failed);
  if (failed) return -1;
  if (e.source == nullptr || !e.source->record) return 0;
  if (e.source->is_group) {
    InvalidateGroup(*e.source);
    if (e.s.host->ComposeNow(*e.source) != 0) return -1;
  }
  if (b.Given(kDest)) {
    e.dest = ResolveDestination(e, kDest, &failed);
    if (failed) return -1;
  }
  if (b.Given(kDest2)) {
    e.dest2 = ResolveDestination(e, kDest2, &failed);
    if (failed) return -1;
  }
  // V and P may come unevaluated (kind 2 in the command table): they are evaluated here.
  bool stopped = false;
  e.v = m.NumberArgument(kValue, 0, &stopped);
  e.p = m.NumberArgument(kValue2, 0, &stopped);
  if (stopped) return -1;
  int selector = -1;
  for (const int candidate : kSelectorOrder) {
    if (b.Given(candidate)) {
      selector = candidate;
      break;
    }
  }
  if (selector < 0) {
    e.s.text->SelectFont(0);
    return 0;
  }
  static constexpr int kUnclamped[] = {kScaleNearest, kScaleBilinear, kScaleCubic, kScaleReduce,
                                       kScaleLanczos, kPaste,         kPasteFaded, kCrossfade,
                                       kDiffMask,     kEqualMask,     kCanvas};
  bool clamp = true;
  for (const int u : kUnclamped) clamp = clamp && !b.Given(u);
  if (!e.src().pixels && selector != kSwap && selector != kSwapProps && selector != kGpuUpload) {
    return 0;
  }
  e.rect = ReadRectangle(e, clamp);
  if (selector == kDrawText) {
    // Text, then the paste, mask, trim, canvas, copy and exchange selectors still apply.
    static constexpr int kAfterText[] = {kPaste,     kPasteFaded, kCrossfade, kDiffMask,
                                         kEqualMask, kTrim,       kCanvas,    kCopyProps,
                                         kCopy,      kSwap,       kSwapProps, kGpuUpload};
    if (DrawText(e) != 0) return -1;
    selector = -1;
    for (size_t k = 0; k < kSelectorOrder.size(); ++k) {
      const int candidate = kSelectorOrder[k];
      if (std::find(std::begin(kAfterText), std::end(kAfterText), candidate) !=
          std::end(kAfterText)) {
        if (b.Given(candidate)) {
          selector = candidate;
          break;
        }
      }
    }
    if (selector < 0) {
      e.s.text->SelectFont(0);
      return 0;
    }
  }
  return RunSelector(e, selector);
}

}  // namespace talven
