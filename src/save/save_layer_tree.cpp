/*
 * Lets the save commands read an image layer out of the layer tree and put one back. Reading hands
 * out views, either of the layer's own pixels or of two member buffers, so a result holds only
 * until the tree changes or the next FindImage call refills those buffers. Restoring replaces the
 * whole layer instead of editing it in place.
 */
#include "save/save_layer_tree.h"

#include <cstring>

#include "base/byte_reader.h"
#include "save/save_format.h"

namespace talven {

LayerNode* LayerTreeSaveAccess::FindOrReport(std::string_view command, std::string_view path) {
  const LayerLookup lookup = tree_.Lookup(path, LayerKind::kImage);
  if (lookup.has_space || lookup.parent == nullptr) {
    // The tree names the missing group or the space itself.
    return tree_.Find(path, LayerKind::kImage);
  }
  // A group, or a node without a record, counts as missing too, which is why FindImage can
  // dereference the record unchecked.
  if (lookup.node == nullptr || lookup.node->is_group || !lookup.node->record) {
    tree_.reporter().ReportLocated(save::kErrLayerNotFound, true,
                                   {ReportArg::Text(command), ReportArg::Text(path)});
    return nullptr;
  }
  return lookup.node;
}

int LayerTreeSaveAccess::FindImage(std::string_view command, std::string_view path,
                                   SavedLayerImage* image) {
  LayerNode* node = FindOrReport(command, path);
  if (node == nullptr) return -1;
  const LayerRecord& record = *node->record;
  // The record image keeps the layer's size where readers look for it; the rest stays zero.
  record_image_.assign(save::kLayerRecordSize, 0);
  StoreU32(record_image_.data() + save::kLayerWidthOffset, static_cast<uint32_t>(record.width));
  StoreU32(record_image_.data() + save::kLayerHeightOffset, static_cast<uint32_t>(record.height));
  image->record_image = record_image_;
  image->width_px = static_cast<uint32_t>(record.width);
  image->height_px = static_cast<uint32_t>(record.height);
  const size_t bytes = record.row_bytes() * static_cast<size_t>(record.height);
  // A layer with no pixels, or fewer than its size calls for, is handed out as zero bytes, so the
  // span has the full length either way.
  if (record.pixels && record.pixels.size() >= bytes) {
    image->pixels = std::span<const uint8_t>(record.pixels.data(), bytes);
  } else {
    blank_pixels_.assign(bytes, 0);
    image->pixels = blank_pixels_;
  }
  return 0;
}

int LayerTreeSaveAccess::RestoreImage(std::string_view path, uint32_t width_px, uint32_t height_px,
                                      std::span<const uint8_t> pixels) {
  // The old layer goes first so that the new one can take over its path.
  if (LayerNode* old = tree_.Find(path, LayerKind::kImage); old != nullptr) tree_.Delete(old);
  LayerNode* node = tree_.CreateImage(path, 1);
  if (node == nullptr) return -1;
  LayerRecord& record = *node->record;
  if (AllocateLayerPixels(tree_.reporter(), record, static_cast<int32_t>(width_px),
                          static_cast<int32_t>(height_px), 0, path) != 0) {
    return -1;
  }
  if (record.pixels) {  // an empty picture has none
    // The shorter of the source and the new layer bounds the copy.
    std::memcpy(record.pixels.data(), pixels.data(),
                std::min(pixels.size(), record.row_bytes() * static_cast<size_t>(height_px)));
  }
  InvalidateArea(*node);
  return 0;
}

}  // namespace talven
