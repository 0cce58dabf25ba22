// Composition: a group's children are blended, bottom to top, into the group's canvas, only inside
// the group's dirty rectangle, on the worker threads.
//
// A screen group (composed as the top of a window) keeps the alpha of its canvas; a nested group
// is composed first and then blended into its parent as an opaque image. Layers below the topmost
// opaque, plain, fully covering child are not drawn at all.
//
// A group is drawn by one job: the main thread lists what each child draws (composing nested
// groups on the way), then the workers take the dirty rows in chunks and draw every child, bottom
// to top, over each chunk. Every pixel sees the same kernels in the same order as when the
// children are drawn one after the other over the whole rectangle, so the image is the same.
#pragma once

#include "core/worker_set.h"
#include "graphics/layers/layer_tree.h"

namespace talven {

constexpr int kErrMaskSize = 100310;

// Recomposes `group`'s dirty rectangle; `as_child` says it is nested in a group being composed.
// Returns 0, or -1 after reporting a mask of the wrong size (100310); the group is then left as
// far as it got for this frame. Uses the active blend kernel tables (SelectPixelOps or
// EnsurePixelOps must have run).
int Compose(LayerTree& tree, WorkerSet& workers, LayerNode& group, bool as_child);

}  // namespace talven
