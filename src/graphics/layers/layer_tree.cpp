/*
 * Resolves layer paths to nodes, creates and deletes those nodes with their records and canvases,
 * and marks which areas must be recomposed. Lookup does the path walk and reports nothing; Find
 * and CreateNode turn its result into reports. Init has to run first, because the root record it
 * makes gives the bounds that top-level layers are tested against. Changes travel from a node
 * towards the root as dirty rectangles, and ClearChangeMarks resets the records below the root so
 * that the next mark starts afresh. Marks live in the records, so nodes sharing a record share its
 * marks.
 */
#include "graphics/layers/layer_tree.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "platform/text_codec.h"

namespace talven {

namespace {

// Looks for the single byte 0x20, which is never the second byte of a Shift-JIS character; a
// full-width space does not count.
bool HasSpace(const ObjectPath& path) {
  for (const std::string& component : path.components) {
    if (component.find(' ') != std::string::npos) return true;
  }
  return false;
}

// Skipping a kept child also skips its recursion, which is what preserves the marks of its whole
// subtree. `node` itself is not reset.
void ClearMarksBelow(LayerNode& node, std::span<LayerNode* const> keep) {
  for (LayerNode* child = node.first_child; child != nullptr; child = child->next) {
    if (std::find(keep.begin(), keep.end(), child) != keep.end()) continue;
    if (LayerRecord* record = child->record.get()) {
      record->invalidation_count = 0;
      record->changed = 0;
      record->dirty = 0;
      record->update_rect = kEmptyUpdateRect;
    }
    ClearMarksBelow(*child, keep);
  }
}

// Stores `rect` as the record's dirty rectangle when it has no valid one, else widens it.
void MarkDirty(LayerRecord& record, const LayerRect& rect) {
  record.changed = 1;
  // Either value at zero means dirty_rect is left over from earlier and must be replaced, not
  // merged. With {10,10,19,19} pending, marking {30,0,39,9} gives {10,0,39,19} and a count of 2.
  if (record.invalidation_count == 0 || record.dirty == 0) {
    record.dirty_rect = rect;
    record.invalidation_count = 1;
  } else {
    record.dirty_rect.Merge(rect);
    ++record.invalidation_count;
  }
  record.dirty = 1;
}

}  // namespace

LayerTree::LayerTree(Reporter& reporter) : reporter_(reporter) {}

// Goes through Delete, so the on_delete_ callback still runs for each node here and whatever it
// uses must be alive.
LayerTree::~LayerTree() {
  while (root_.first_child != nullptr) Delete(root_.first_child);
}

int LayerTree::Init(int32_t screen_width, int32_t screen_height) {
  LayerRecord* root_record = new (std::nothrow) LayerRecord;
  if (root_record == nullptr) return reporter_.Report(kErrLayerNoMemory, true), -1;
  root_record->width = screen_width;
  root_record->height = screen_height;
  // The root record gets a size but no pixels.
  root_.record.Adopt(root_record);
  current_path_ = "W0";
  main_screen_ = CreateGroup(":W0/", screen_width, screen_height, 1);
  return main_screen_ != nullptr ? 0 : -1;
}

// Works on the text alone, so the layer need not exist. With "W0" current, "A/" gives ":W0/A/".
std::string LayerTree::Canonical(std::string_view path) const {
  const ObjectPath resolved = ResolveObjectPath(current_path_, path);
  std::string out = ":";
  for (size_t i = 0; i < resolved.components.size(); ++i) {
    if (i > 0) out += '/';
    out += resolved.components[i];
  }
  if (resolved.names_group) out += '/';
  return out;
}

LayerLookup LayerTree::Lookup(std::string_view path, LayerKind kind) {
  const ObjectPath resolved = ResolveObjectPath(current_path_, path);
  LayerLookup result;
  result.names_group = resolved.names_group;
  result.has_space = HasSpace(resolved);
  // For the root, parent stays null while missing stays empty; CreateNode relies on that pair to
  // refuse making it again.
  if (resolved.components.empty()) {
    result.node = &root_;
    return result;
  }
  LayerNode* group = &root_;
  // Walks every component but the last, each of which must be a group: for ":A/B/C" that is A and
  // B, and C is left to `kind`.
  for (size_t i = 0; i + 1 < resolved.components.size(); ++i) {
    LayerNode* next = group->FindChild(resolved.components[i], true);
    if (next == nullptr) {
      result.missing = resolved.components[i];
      return result;
    }
    group = next;
  }
  result.parent = group;
  result.name = resolved.components.back();
  switch (kind) {
    case LayerKind::kAsPath:
      result.node = group->FindChild(result.name, resolved.names_group);
      break;
    case LayerKind::kImage:
      result.node = group->FindChild(result.name, false);
      break;
    case LayerKind::kGroup:
      result.node = group->FindChild(result.name, true);
      break;
    case LayerKind::kEither:
      result.node = group->FindChild(result.name, false);
      if (result.node == nullptr) result.node = group->FindChild(result.name, true);
      break;
  }
  return result;
}

LayerNode* LayerTree::Find(std::string_view path, LayerKind kind) {
  LayerLookup found = Lookup(path, kind);
  if (found.has_space) {
    reporter_.ReportLocated(kErrLayerPathSpace, false, {ReportArg::Text(path)});
    return nullptr;
  }
  if (!found.missing.empty()) {
    reporter_.ReportLocated(kErrLayerMissingGroup, false, {ReportArg::Text(found.missing)});
    return nullptr;
  }
  return found.node;
}

// A group must come with `shared` null, since its canvas is allocated in the new record; the
// public creators keep to this.
LayerNode* LayerTree::CreateNode(std::string_view path, int64_t order, bool group,
                                 LayerRecord* shared, int32_t width, int32_t height) {
  LayerLookup found = Lookup(path, group ? LayerKind::kGroup : LayerKind::kImage);
  if (found.has_space) {
    reporter_.ReportLocated(kErrLayerPathSpace, false, {ReportArg::Text(path)});
    return nullptr;
  }
  if (!found.missing.empty()) {
    reporter_.ReportLocated(kErrLayerMissingGroup, false, {ReportArg::Text(found.missing)});
    return nullptr;
  }
  if (found.parent == nullptr) return nullptr;  // the root is not made twice
  // The order, size and shared record passed in are ignored for an existing node.
  if (found.node != nullptr) return found.node;

  LayerNode* node = new (std::nothrow) LayerNode;
  LayerRecord* record = shared != nullptr ? nullptr : new (std::nothrow) LayerRecord;
  // Either allocation may have succeeded alone; deleting a null pointer does nothing, so both are
  // simply deleted.
  if (node == nullptr || (shared == nullptr && record == nullptr)) {
    delete node;
    delete record;
    reporter_.ReportLocated(kErrLayerNoMemory, true);
    return nullptr;
  }
  node->name = found.name;
  node->key = ObjectKey(found.name, group);
  node->order = order;
  node->is_group = group;
  // From here the node's LayerRef holds the record, so the failure paths below delete only the
  // node.
  if (shared != nullptr) {
    node->record.Share(shared);
  } else {
    node->record.Adopt(record);
  }
  if (group) {
    // The canvas is allocated before insertion, so a group without its memory never appears in the
    // tree.
    if (AllocateLayerPixels(reporter_, *record, width, height, 0, found.name) != 0) {
      delete node;
      return nullptr;
    }
    record->whole_canvas_update = 1;
  }
  if (found.parent->Insert(node) == nullptr) {
    delete node;
    reporter_.ReportLocated(kErrLayerNoMemory, true);
    return nullptr;
  }
  // Must follow Insert, because the marking climbs through the parent links.
  if (group) InvalidateGroup(*node);
  return node;
}

LayerNode* LayerTree::CreateImage(std::string_view path, int64_t order) {
  return CreateNode(path, order, false, nullptr, 0, 0);
}

LayerNode* LayerTree::CreateSharedImage(std::string_view path, int64_t order, LayerRecord* shared) {
  if (shared == nullptr) return nullptr;
  return CreateNode(path, order, false, shared, 0, 0);
}

LayerNode* LayerTree::CreateGroup(std::string_view path, int32_t width, int32_t height,
                                  int64_t order) {
  return CreateNode(path, order, true, nullptr, width, height);
}

void LayerTree::DeleteBelow(LayerNode* node) {
  // Rereads first_child each round because Remove takes the child out. The callback sees a child
  // still linked to its parent but already without children of its own.
  while (node->first_child != nullptr) {
    LayerNode* child = node->first_child;
    DeleteBelow(child);
    if (on_delete_) on_delete_(*child);
    if (child == main_screen_) main_screen_ = nullptr;
    node->Remove(child);
  }
}

// Marks nothing dirty itself; InvalidateArea needs the parent link, so the vacated area has to be
// marked before this call.
void LayerTree::Delete(LayerNode* node) {
  if (node == nullptr || node->parent == nullptr) return;
  DeleteBelow(node);
  if (on_delete_) on_delete_(*node);
  if (node == main_screen_) main_screen_ = nullptr;
  node->parent->Remove(node);
}

void LayerTree::SetOrder(LayerNode* node, int64_t order) {
  if (node == nullptr || node->parent == nullptr) return;
  node->parent->Reorder(node, order);
}

void LayerTree::ClearChangeMarks(std::span<LayerNode* const> keep) {
  ClearMarksBelow(root_, keep);
}

int AllocateLayerPixels(Reporter& reporter, LayerRecord& record, int32_t width, int32_t height,
                        uint32_t fill, std::string_view name) {
  // A zero side counts as empty only if the other is not negative: 0 x 20 is accepted, while 0 x
  // -5 goes on to Allocate, which refuses it.
  if ((width == 0 && height >= 0) || (height == 0 && width >= 0)) {
    // An empty picture: the layer takes the size and holds no pixels, which composition and the
    // effects pass over.
    record.pixels.Release();
    record.width = width;
    record.height = height;
    return 0;
  }
  // Filling a local buffer and swapping it in keeps the old image intact on failure. The old
  // pixels are freed on return, so both buffers exist for a while.
  PixelBuffer buffer;
  if (!buffer.Allocate(width, height)) {
    std::string message;
    Utf8ToCp932("メモリ確保エラーです。[", message);
    // The name is appended unconverted; for "A" at 640 x 480 the text ends in "[A](640, 480)".
    message += name;
    message += "](" + std::to_string(width) + ", " + std::to_string(height) + ")";
    reporter.ReportLocated(kErrLayerPixelMemory, true, {ReportArg::Text(message)});
    return -1;
  }
  if (fill != 0) buffer.Fill(fill);  // a new buffer is zero already
  record.pixels.Swap(buffer);
  record.width = width;
  record.height = height;
  return 0;
}

// A 10 x 10 node at (5,5) in a 100 x 100 group at (200,0) marks {5,5,14,14} in the group, then the
// group's full {200,0,299,99} in its parent. Only the present position is marked, so covering a
// move takes a call before and another after it.
void InvalidateArea(LayerNode& node) {
  LayerNode* current = &node;
  while (current->parent != nullptr) {
    LayerRecord* record = current->record.get();
    LayerRecord* parent = current->parent->record.get();
    if (record == nullptr || parent == nullptr) return;
    const LayerRect rect = record->Rect();
    // Edges are inclusive: a 10-wide layer at x = -10 ends at -1 and is outside, at -9 it still
    // shows one column. Returning also leaves the higher ancestors unmarked. A partly visible
    // rectangle is passed on unclipped.
    if (rect.x1 >= parent->width || rect.y1 >= parent->height || rect.x2 < 0 || rect.y2 < 0) {
      return;
    }
    MarkDirty(*parent, rect);
    current = current->parent;
  }
}

// Each node is marked over its whole canvas. (Marking a node with its own position merged into
// its own pixel coordinates would leave part of a moved group's canvas stale once a smaller
// rectangle was already pending.)
void InvalidateGroup(LayerNode& node) {
  for (LayerNode* current = &node; current != nullptr; current = current->parent) {
    LayerRecord* record = current->record.get();
    // A node without a record is skipped and the climb continues, whereas InvalidateArea stops
    // there.
    if (record == nullptr) continue;
    MarkDirty(*record, {0, 0, int64_t{record->width} - 1, int64_t{record->height} - 1});
  }
}

}  // namespace talven
