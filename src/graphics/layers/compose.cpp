#include "graphics/layers/compose.h"

#include <algorithm>
#include <cstring>

#include "graphics/blend/blend_kernels.h"
#include "graphics/layers/row_jobs.h"

namespace talven {

namespace {

// One blend of a child's area into its group; every worker reads it, none writes it.
struct BlendJob {
  LayerRecord* dst = nullptr;
  const LayerRecord* src = nullptr;
  const LayerRecord* mask = nullptr;  // set for kinds 102 and 104
  int64_t src_x = 0;
  int64_t src_y = 0;
  int64_t dst_x = 0;
  int64_t dst_y = 0;
  int byte_count = 0;
  int opacity = 256;
  BlendKernel kernel = nullptr;
  MaskedBlendKernel masked_kernel = nullptr;
  MaskWeights weights;
};

void RunBlendRows(const RowJob& job, int32_t first_row, int32_t end_row) {
  const auto& blend = *static_cast<const BlendJob*>(job.data);
  for (int32_t row = first_row; row < end_row; ++row) {
    uint8_t* dst = blend.dst->Row(blend.dst_y + row) + blend.dst_x * 4;
    const uint8_t* src = blend.src->Row(blend.src_y + row) + blend.src_x * 4;
    if (blend.masked_kernel != nullptr) {
      const uint8_t* mask = blend.mask->Row(blend.src_y + row) + blend.src_x * 4;
      blend.masked_kernel(dst, src, mask, blend.weights, blend.byte_count);
    } else {
      blend.kernel(dst, src, blend.opacity, blend.byte_count);
    }
  }
}

bool Covers(const LayerRecord& child, const LayerRect& area) {
  const LayerRect r = child.Rect();
  return r.x1 <= area.x1 && r.y1 <= area.y1 && r.x2 >= area.x2 && r.y2 >= area.y2;
}

// The topmost child that hides everything below it inside `area`, or nullptr.
LayerNode* CoveringChild(LayerNode& group, const LayerRect& area) {
  for (LayerNode* child = group.last_child; child != nullptr; child = child->prev) {
    const LayerRecord* r = child->record.get();
    if (r == nullptr) continue;
    if (r->visible != 0 && r->blend_mode == 0 && r->opacity == 256 && r->has_alpha == 0 &&
        (r->mask_name.empty() || r->mask_level == 256) && r->pixels && Covers(*r, area)) {
      return child;
    }
  }
  return nullptr;
}

}  // namespace

int Compose(LayerTree& tree, WorkerSet& workers, LayerNode& group, bool as_child) {
  LayerRecord* g = group.record.get();
  if (g == nullptr) return 0;
  g->has_alpha = as_child ? 0 : 1;
  if (!g->pixels || g->dirty == 0) return 0;

  LayerRect area = g->dirty_rect;
  area.x1 = std::clamp<int64_t>(area.x1, 0, g->width - 1);
  area.x2 = std::clamp<int64_t>(area.x2, 0, g->width - 1);
  area.y1 = std::clamp<int64_t>(area.y1, 0, g->height - 1);
  area.y2 = std::clamp<int64_t>(area.y2, 0, g->height - 1);
  g->dirty_rect = area;
  if (area.empty()) return 0;
  g->update_rect.Merge(area);
  if (g->whole_canvas_update != 0) {
    g->whole_canvas_update = 0;
    g->update_rect = {0, 0, int64_t{g->width} - 1, int64_t{g->height} - 1};
  }

  LayerNode* start = CoveringChild(group, area);
  if (start == nullptr) {
    const size_t bytes = static_cast<size_t>(area.width()) * 4;
    for (int64_t y = area.y1; y <= area.y2; ++y) std::memset(g->Row(y) + area.x1 * 4, 0, bytes);
    start = group.first_child;
  }

  const BlendKernelTables& tables = ActiveKernelTables();
  BlendJob blend;
  for (LayerNode* node = start; node != nullptr; node = node->next) {
    if (node->is_group && node->record) {
      if (Compose(tree, workers, *node, true) != 0) return -1;
    }
    const LayerRecord* child = node->record.get();
    if (child == nullptr || child->visible == 0 || child->opacity <= 0 || !child->pixels) continue;
    const bool has_mask_name = !child->mask_name.empty();
    if (has_mask_name && child->mask_level <= 0) continue;
    const LayerRect r = child->Rect();
    if (r.x1 > area.x2 || r.y1 > area.y2 || r.x2 < area.x1 || r.y2 < area.y1) continue;

    const int64_t x1 = std::max(r.x1, area.x1);
    const int64_t y1 = std::max(r.y1, area.y1);
    const int64_t x2 = std::min(r.x2, area.x2);
    const int64_t y2 = std::min(r.y2, area.y2);

    const LayerRecord* mask = nullptr;
    if (has_mask_name && child->mask_level < 256) {
      LayerLookup found = tree.Lookup(child->mask_name, LayerKind::kImage);
      if (found.node != nullptr && found.node->record && found.node->record->pixels) {
        mask = found.node->record.get();
        if (mask->width != child->width || mask->height != child->height) {
          tree.reporter().Report(kErrMaskSize, false,
                                 {ReportArg::Text(node->name), ReportArg::Int(child->width),
                                  ReportArg::Int(child->height), ReportArg::Text(child->mask_name),
                                  ReportArg::Int(mask->width), ReportArg::Int(mask->height)});
          return -1;
        }
      }
    }

    const int mode = child->blend_mode;
    if (mode >= kBlendModeCount) continue;  // no kernel draws an unknown mode
    const int opacity = std::min<int>(child->opacity, 256);
    blend.kernel = nullptr;
    blend.masked_kernel = nullptr;
    RowJob job;
    if (mask != nullptr) {
      job.kind =
          child->has_alpha != 0 ? RowJobKind::kBlendAlphaMasked : RowJobKind::kBlendOpaqueMasked;
      blend.masked_kernel = child->has_alpha != 0
                                ? tables.alpha_masked[mode * 2]
                                : tables.opaque_masked[KernelEntry(mode, opacity)];
      blend.weights = BuildMaskWeights(child->mask_level, child->mask_vagueness, opacity);
      if (blend.masked_kernel == nullptr) continue;
    } else {
      job.kind = child->has_alpha != 0 ? RowJobKind::kBlendAlpha : RowJobKind::kBlendOpaque;
      blend.kernel = child->has_alpha != 0 ? tables.alpha[KernelEntry(mode, opacity)]
                                           : tables.opaque[KernelEntry(mode, opacity)];
      if (blend.kernel == nullptr) continue;
    }
    blend.dst = g;
    blend.src = child;
    blend.mask = mask;
    blend.src_x = x1 - r.x1;
    blend.src_y = y1 - r.y1;
    blend.dst_x = x1;
    blend.dst_y = y1;
    blend.byte_count = static_cast<int>((x2 - x1 + 1) * 4);
    blend.opacity = opacity;
    job.rows = static_cast<int32_t>(y2 - y1 + 1);
    job.run = &RunBlendRows;
    job.data = &blend;
    RunRowJob(workers, job);
  }
  return 0;
}

}  // namespace talven
