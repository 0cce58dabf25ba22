// The layer tree as the save commands see it.
#pragma once

#include <vector>

#include "graphics/layers/layer_tree.h"
#include "save/save_layers.h"

namespace talven {

class LayerTreeSaveAccess final : public SaveLayerAccess {
 public:
  explicit LayerTreeSaveAccess(LayerTree& tree) : tree_(tree) {}

  int FindImage(std::string_view command, std::string_view path, SavedLayerImage* image) override;
  int RestoreImage(std::string_view path, uint32_t width_px, uint32_t height_px,
                   std::span<const uint8_t> pixels) override;

 private:
  // The image layer at `path`, or nullptr after the report of what is missing.
  LayerNode* FindOrReport(std::string_view command, std::string_view path);

  LayerTree& tree_;  // not owned
  std::vector<uint8_t> record_image_;
  std::vector<uint8_t> blank_pixels_;
};

}  // namespace talven
