// The layer tree: named nodes (images and groups) over shared layer records, the current layer
// path that scripts resolve against, and the invalidation that marks what the next composition
// must redraw.
//
// The tree root is a node without name whose record has the main screen's size; it is never drawn.
// "W0", a group of the main screen's size with order 1, is the main window's screen group and the
// starting current path.
//
// Paths: components separated by "/" (Shift-JIS aware), resolved against the current path; ":"
// makes a path absolute, "." is dropped, ".." removes the previous component, and a trailing "/"
// names a group, so a group and an image layer of the same name can live side by side.
//
// Errors go through the reporter, located at the running command: 100242 for a space inside a
// component, 100230 for a missing group on the way, 100010 (fatal) when a node or record cannot be
// made, and the memory message through 104030 (fatal) when a pixel buffer cannot be.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/object_tree.h"
#include "base/report.h"
#include "graphics/layers/layer_record.h"

namespace talven {

using LayerNode = ObjectNode<LayerRef>;

constexpr int kErrLayerNoMemory = 100010;
constexpr int kErrLayerMissingGroup = 100230;
constexpr int kErrLayerPathSpace = 100242;
constexpr int kErrLayerPixelMemory = 104030;

// What a lookup asks for.
enum class LayerKind : uint8_t {
  kAsPath,  // a group when the path ends with "/", else an image layer
  kImage,
  kGroup,
  kEither,  // an image layer of that name, else a group
};

// The result of resolving a path without reporting anything.
struct LayerLookup {
  LayerNode* parent = nullptr;  // the group holding the last component; nullptr: missing on the way
  LayerNode* node = nullptr;    // the node found; nullptr when there is none
  std::string name;             // the last component ("" for the root itself)
  bool names_group = false;     // the path ended with "/"
  std::string missing;          // the first missing group's component, when parent is nullptr
  bool has_space = false;       // a component holds a space
};

class LayerTree {
 public:
  // `reporter` is not owned and outlives the tree.
  explicit LayerTree(Reporter& reporter);
  ~LayerTree();
  LayerTree(const LayerTree&) = delete;
  LayerTree& operator=(const LayerTree&) = delete;

  // Makes the root and "W0" with a canvas of the screen size; 0, or -1 after a report.
  int Init(int32_t screen_width, int32_t screen_height);

  LayerNode& root() { return root_; }
  // "W0", or nullptr before Init or after a script deleted it.
  LayerNode* main_screen() const { return main_screen_; }

  const std::string& current_path() const { return current_path_; }
  void set_current_path(std::string path) { current_path_ = std::move(path); }

  // The canonical absolute form of `path` (":A/B" for an image layer, ":A/B/" for a group).
  std::string Canonical(std::string_view path) const;
  // Resolves `path` and looks the node up; reports nothing.
  LayerLookup Lookup(std::string_view path, LayerKind kind);
  // As Lookup, for the layer commands: a space in a component reports 100242 (the path), a
  // missing group reports 100230 (the component); both give nullptr. A node that is simply
  // absent gives nullptr without a report.
  LayerNode* Find(std::string_view path, LayerKind kind);

  // Creates an image layer with a new record (defaults, no pixels). An existing image layer of
  // that path is returned as it is. nullptr after a report.
  LayerNode* CreateImage(std::string_view path, int64_t order);
  // Creates an image layer that shows `shared` (its reference count rises).
  LayerNode* CreateSharedImage(std::string_view path, int64_t order, LayerRecord* shared);
  // Creates a group with a cleared canvas of width x height and invalidates it. An existing
  // group of that path is returned as it is. nullptr after a report.
  LayerNode* CreateGroup(std::string_view path, int32_t width, int32_t height, int64_t order);
  // Deletes `node` and everything below it (children first). The root cannot be deleted.
  void Delete(LayerNode* node);
  // Moves `node` among its siblings: behind every sibling of the same order.
  void SetOrder(LayerNode* node, int64_t order);

  // Called for every node just before it is deleted (the graphics subsystem clears a window's
  // screen or the text output's target there).
  void set_on_delete(std::function<void(LayerNode&)> fn) { on_delete_ = std::move(fn); }

  // After presenting: every layer below the root loses its invalidation count, changed and dirty
  // flags, and its update rectangle becomes empty. The groups in `keep` (screens that could not be
  // composed this frame, such as a hidden window's) keep theirs, with everything below them, so
  // their changes are drawn once they can be.
  void ClearChangeMarks(std::span<LayerNode* const> keep = {});

  Reporter& reporter() { return reporter_; }

 private:
  LayerNode* CreateNode(std::string_view path, int64_t order, bool group, LayerRecord* shared,
                        int32_t width, int32_t height);
  void DeleteBelow(LayerNode* node);

  Reporter& reporter_;
  LayerNode root_;
  LayerNode* main_screen_ = nullptr;  // not owned: a child of root_
  std::string current_path_ = "W0";
  std::function<void(LayerNode&)> on_delete_;
};

// Gives `record` a new pixel buffer of width x height filled with `fill` and takes the new size.
// A width or height of 0 is an empty picture: the size is taken and the buffer released (a layer
// without pixels is never drawn). When memory runs out the memory message goes through 104030
// (fatal, with `name`, width and height), the old buffer and size are kept and -1 comes back.
int AllocateLayerPixels(Reporter& reporter, LayerRecord& record, int32_t width, int32_t height,
                        uint32_t fill, std::string_view name);

// Marks `node`'s rectangle dirty in its parent, and each ancestor's rectangle in its own parent,
// up to the root. A rectangle wholly outside the parent's canvas marks nothing.
void InvalidateArea(LayerNode& node);
// Marks `node`'s whole canvas dirty, and each ancestor's.
void InvalidateGroup(LayerNode& node);

}  // namespace talven
