/*
 * Gives the layer commands their operator arithmetic, path checks, error reports and pixel
 * transfers. A picture reaches a layer record by one of two routes: StoreImageInRecord copies a
 * finished Image, while LayerPictureStore lends the decoder memory so that no copy is needed. The
 * second route depends on order: Aim, then Reserve during the decode, then Deliver, or Drop after
 * a failure. Reserve's choice between the layer's buffer and the spare one is kept in in_place_
 * for Deliver.
 */
#include "graphics/commands/layer_command_support.h"

#include <cstring>
#include <string>

#include "vm/control_flow.h"

namespace talven {

int64_t ApplyLayerOperator(uint8_t op, int64_t old_value, int64_t value, std::optional<int64_t> low,
                           std::optional<int64_t> high) {
  // Unsigned copies make overflow wrap, where signed overflow would be undefined.
  const uint64_t a = static_cast<uint64_t>(old_value);
  const uint64_t b = static_cast<uint64_t>(value);
  int64_t result = value;
  switch (op) {
    case 1:
      result = static_cast<int64_t>(a + b);
      if (high && result > *high) result = *high;
      return result;
    case 2:
      result = static_cast<int64_t>(a - b);
      if (low && result < *low) result = *low;
      return result;
    case 3:
      result = static_cast<int64_t>(a * b);
      break;
    case 4:
      if (value == 0) return old_value;
      // The one quotient that does not fit wraps like the other operators.
      result = (value == -1) ? static_cast<int64_t>(0 - a) : old_value / value;
      break;
    default:
      return value;
  }
  // Only operators 3 and 4 get here, so both bounds apply: 200 times 2 within 0 to 256 gives 400,
  // then 256.
  if (low && result < *low) result = *low;
  if (high && result > *high) result = *high;
  return result;
}

int ReportForCommand(Machine& m, int code, std::string_view what, bool with_what) {
  const int command = m.CurrentCommandNumber();
  const std::string name(command >= 0 ? m.commands.Name(command) : std::string_view());
  if (!with_what) return m.reports.ReportLocated(code, true, {ReportArg::Text(name)});
  return m.reports.ReportLocated(code, true, {ReportArg::Text(name), ReportArg::Text(what)});
}

bool ReportBadLookup(LayerTree& tree, const LayerLookup& found, std::string_view path) {
  // The space is tested first and returns, so one lookup gives at most one report.
  if (found.has_space) {
    tree.reporter().ReportLocated(kErrLayerPathSpace, true, {ReportArg::Text(path)});
    return true;
  }
  if (!found.missing.empty()) {
    tree.reporter().ReportLocated(kErrLayerMissingGroup, true, {ReportArg::Text(found.missing)});
    return true;
  }
  return false;
}

LayerNode* ResolveLayer(LayerTree& tree, std::string_view path, LayerKind kind, bool* failed) {
  const LayerLookup found = tree.Lookup(path, kind);
  *failed = ReportBadLookup(tree, found, path);
  return *failed ? nullptr : found.node;
}

int StoreImageInRecord(Reporter& reporter, LayerRecord& record, Image& image,
                       std::string_view name) {
  const size_t count = static_cast<size_t>(image.width > 0 ? image.width : 0) *
                       static_cast<size_t>(image.height > 0 ? image.height : 0);
  // The copy below is sized by image.pixels, so a count that disagrees with width times height
  // could overrun the record's buffer.
  if (count == 0 || image.pixels.size() != count) MakeEmptyImage(&image);
  if (!record.pixels || record.width != image.width || record.height != image.height) {
    if (AllocateLayerPixels(reporter, record, image.width, image.height, 0, name) != 0) return -1;
  }
  std::memcpy(record.pixels.data(), image.pixels.data(), image.pixels.size() * 4);
  record.has_alpha = image.has_alpha ? 1 : 0;
  return 0;
}

uint32_t* LayerPictureStore::Reserve(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return nullptr;
  const size_t bytes = PixelBuffer::BytesFor(width, height);
  // The match is by byte count, not by width and height, so Deliver sets the size even when the
  // pixels are already in the layer.
  in_place_ = record_ != nullptr && record_->pixels && record_->pixels.size() == bytes;
  PixelBuffer& buffer = in_place_ ? record_->pixels : spare_;
  if (!buffer || buffer.size() != bytes) {
    // Allocating into a local first leaves the old buffer intact when memory runs out.
    PixelBuffer fresh;
    if (!fresh.Allocate(width, height)) return nullptr;
    buffer.Swap(fresh);
  }
  const size_t picture_bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
  // A reused buffer still holds earlier bytes, so the tail past the new picture is zeroed.
  std::memset(buffer.data() + picture_bytes, 0, buffer.size() - picture_bytes);
  return reinterpret_cast<uint32_t*>(buffer.data());
}

void LayerPictureStore::Deliver(const Image& image) {
  if (record_ == nullptr) return;
  if (!in_place_) record_->pixels.Swap(spare_);
  record_->width = image.width;
  record_->height = image.height;
  record_->has_alpha = image.has_alpha ? 1 : 0;
  // Without a new Aim, a second Deliver does nothing.
  record_ = nullptr;
  in_place_ = false;
}

bool ErrorCheckOn(const Machine& m, int n) {
  const ControlFlowState* flow = ControlFlowStateOf(m);
  // Numbers outside 0 to 127 count as on; the range tests must come before the array access.
  return flow == nullptr || n < 0 || n >= 128 || flow->error_switches[n] != 0;
}

void ScreenOrigin(const LayerNode& node, int64_t* x, int64_t* y) {
  *x = 0;
  *y = 0;
  for (const LayerNode* n = &node; n != nullptr; n = n->parent) {
    // A node without a record adds nothing, but the walk goes on: a layer at (10, 5) in a group at
    // (100, 50) gives (110, 55).
    if (const LayerRecord* r = n->record.get()) {
      *x += r->x;
      *y += r->y;
    }
  }
}

}  // namespace talven
