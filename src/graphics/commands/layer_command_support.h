// What the layer command handlers share: resolving paths with the tree's reports, reports that
// name the running command, moving decoded pictures into layer records, and output stores.
#pragma once

#include <cstdint>
#include <string_view>

#include "graphics/commands/graphics_commands.h"
#include "vm/machine.h"

namespace talven {

inline GraphicsCommandState& GraphicsStateOf(void* state) {
  return *static_cast<GraphicsCommandState*>(state);
}

// A located report whose first argument is the running command's name and whose second, when
// `what` is given, is `what` (a path or a parameter name). Fatal; returns -1.
int ReportForCommand(Machine& m, int code, std::string_view what = {}, bool with_what = false);

// Reports (fatal) a space in a component of `path` (100242, the path) or a group missing on the
// way (100230, the component); true when there was one.
bool ReportBadLookup(LayerTree& tree, const LayerLookup& found, std::string_view path);

// Resolves `path` and looks it up as `kind`. A space in a component or a missing group on the
// way is reported (ReportBadLookup) and sets *failed; a node that simply does not exist gives
// nullptr with *failed false.
LayerNode* ResolveLayer(LayerTree& tree, std::string_view path, LayerKind kind, bool* failed);

// Gives `record` the picture's pixels, size and has-alpha flag: the buffer is reused when the size
// matches, else replaced (the memory message through 104030 on failure: -1, record unchanged).
// A picture without pixels becomes one transparent pixel.
int StoreImageInRecord(Reporter& reporter, LayerRecord& record, Image& image,
                       std::string_view name);

// The error-check switch `n` of the control-flow commands (on when they are not installed).
bool ErrorCheckOn(const Machine& m, int n);

// The node's top-left pixel in the coordinates of the tree root: its position plus the positions
// of all its ancestors.
void ScreenOrigin(const LayerNode& node, int64_t* x, int64_t* y);

}  // namespace talven
