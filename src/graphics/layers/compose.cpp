#include "graphics/layers/compose.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "graphics/blend/blend_kernels.h"
#include "graphics/layers/row_jobs.h"

namespace talven {

namespace {

// One child's blend into its group: the rows of the group it covers inside the dirty rectangle,
// where its pixels come from, and the kernel chosen for it.
struct BlendStep {
  const LayerRecord* src = nullptr;
  const LayerRecord* mask = nullptr;  // set for kinds 102 and 104
  int32_t weights = -1;               // index of the mask weights of a masked step
  int64_t src_x = 0;                  // the child's pixel drawn at (dst_x, dst_y)
  int64_t src_y = 0;
  int64_t dst_x = 0;
  int64_t dst_y = 0;  // first and end (exclusive) row in the group
  int64_t dst_end_y = 0;
  int byte_count = 0;
  int opacity = 256;
  BlendKernel kernel = nullptr;
  MaskedBlendKernel masked_kernel = nullptr;
};

// Everything one group's composition draws, in drawing order. The workers read it; none writes it.
struct GroupBlend {
  LayerRecord* dst = nullptr;
  LayerRect area;
  bool clear = false;  // the area is filled with zero before the first step
  std::vector<BlendStep> steps;
  std::vector<MaskWeights> weights;
};

// Group rows [y1, y2): the clear, then every step in turn over all of these rows, so each child's
// rows are read as one long run.
void DrawRows(const GroupBlend& g, int64_t y1, int64_t y2) {
  if (g.clear) {
    const size_t bytes = static_cast<size_t>(g.area.width()) * 4;
    for (int64_t y = y1; y < y2; ++y) std::memset(g.dst->Row(y) + g.area.x1 * 4, 0, bytes);
  }
  const size_t dst_stride = g.dst->row_bytes();
  for (const BlendStep& s : g.steps) {
    const int64_t first = std::max(y1, s.dst_y);
    const int64_t end = std::min(y2, s.dst_end_y);
    if (first >= end) continue;
    const int64_t src_row = s.src_y + (first - s.dst_y);
    const size_t src_stride = s.src->row_bytes();
    uint8_t* dst = g.dst->Row(first) + s.dst_x * 4;
    const uint8_t* src = s.src->Row(src_row) + s.src_x * 4;
    if (s.masked_kernel != nullptr) {
      const MaskWeights& weights = g.weights[static_cast<size_t>(s.weights)];
      const uint8_t* mask = s.mask->Row(src_row) + s.src_x * 4;
      const size_t mask_stride = s.mask->row_bytes();
      for (int64_t y = first; y < end; ++y) {
        s.masked_kernel(dst, src, mask, weights, s.byte_count);
        dst += dst_stride;
        src += src_stride;
        mask += mask_stride;
      }
    } else {
      for (int64_t y = first; y < end; ++y) {
        s.kernel(dst, src, s.opacity, s.byte_count);
        dst += dst_stride;
        src += src_stride;
      }
    }
  }
}

// Rows [first_row, end_row) of the area.
void RunGroupRows(const RowJob& job, int32_t first_row, int32_t end_row) {
  const auto& g = *static_cast<const GroupBlend*>(job.data);
  DrawRows(g, g.area.y1 + first_row, g.area.y1 + end_row);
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

// A child whose mask has another size than it: composition stops there.
struct MaskSizeError {
  const LayerNode* node = nullptr;
  const LayerRecord* mask = nullptr;
};

// Walks the children from `start` up and lists what each one draws. Nested groups are composed
// on the way (their canvases are what their parent then draws). Stops at the first failure: a
// nested group that failed, or a mask of the wrong size (returned in `mask_error`); the steps
// listed until then are still drawn.
int PlanChildren(LayerTree& tree, WorkerSet& workers, LayerNode* start, GroupBlend& g,
                 MaskSizeError& mask_error) {
  const BlendKernelTables& tables = ActiveKernelTables();
  const LayerRect& area = g.area;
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
          mask_error = {node, mask};
          return -1;
        }
      }
    }

    const int mode = child->blend_mode;
    if (mode >= kBlendModeCount) continue;  // no kernel draws an unknown mode
    const int opacity = std::min<int>(child->opacity, 256);
    BlendStep step;
    if (mask != nullptr) {
      step.masked_kernel = child->has_alpha != 0 ? tables.alpha_masked[mode * 2]
                                                 : tables.opaque_masked[KernelEntry(mode, opacity)];
      if (step.masked_kernel == nullptr) continue;
      step.weights = static_cast<int32_t>(g.weights.size());
      g.weights.push_back(BuildMaskWeights(child->mask_level, child->mask_vagueness, opacity));
    } else {
      step.kernel = child->has_alpha != 0 ? tables.alpha[KernelEntry(mode, opacity)]
                                          : tables.opaque[KernelEntry(mode, opacity)];
      if (step.kernel == nullptr) continue;
    }
    step.src = child;
    step.mask = mask;
    step.src_x = x1 - r.x1;
    step.src_y = y1 - r.y1;
    step.dst_x = x1;
    step.dst_y = y1;
    step.dst_end_y = y2 + 1;
    step.byte_count = static_cast<int>((x2 - x1 + 1) * 4);
    step.opacity = opacity;
    g.steps.push_back(step);
  }
  return 0;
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

  GroupBlend blend;
  blend.dst = g;
  blend.area = area;
  LayerNode* start = CoveringChild(group, area);
  if (start == nullptr) {
    blend.clear = true;
    start = group.first_child;
  }
  MaskSizeError mask_error;
  const int result = PlanChildren(tree, workers, start, blend, mask_error);

  if (blend.steps.empty()) {
    // Nothing to blend: a clear alone is not worth waking the workers for.
    if (blend.clear) DrawRows(blend, area.y1, area.y2 + 1);
  } else {
    RowJob job;
    job.kind = RowJobKind::kComposeGroup;
    job.rows = static_cast<int32_t>(area.height());
    job.run = &RunGroupRows;
    job.data = &blend;
    RunRowJob(workers, job);
  }

  if (mask_error.node != nullptr) {
    const LayerRecord& child = *mask_error.node->record;
    const LayerRecord& mask = *mask_error.mask;
    tree.reporter().Report(kErrMaskSize, false,
                           {ReportArg::Text(mask_error.node->name), ReportArg::Int(child.width),
                            ReportArg::Int(child.height), ReportArg::Text(child.mask_name),
                            ReportArg::Int(mask.width), ReportArg::Int(mask.height)});
  }
  return result;
}

}  // namespace talven
