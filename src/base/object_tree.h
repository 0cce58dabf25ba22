// The engine's object trees (layers, menu items, sounds, script processes).
//
// A node has a name, a key (low 31 bits: Adler-32 of the name with initial value 0; bit 31 set
// for groups), a signed 64-bit order and a record of the tree's own type. Children are a doubly
// linked list in ascending order; a node is inserted in front of the first sibling whose order is
// strictly greater, so among equal orders the newest is last. A parent owns its children.
//
// Paths: components separated by "/", resolved against a current path. A leading ":" makes the
// path absolute (a "/" right after it is skipped); otherwise the path is appended to the current
// path, a leading "/" skipped. "." is dropped and ".." removes the previous component. A trailing
// "/" names a group, otherwise an image (leaf) node. Shift-JIS aware throughout.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/checksum.h"

namespace talven {

constexpr uint32_t kObjectGroupBit = 0x80000000u;

inline uint32_t ObjectKey(std::string_view name, bool is_group) {
  const uint32_t sum = Adler32(0, name.data(), name.size()) & 0x7FFFFFFFu;
  return is_group ? (sum | kObjectGroupBit) : sum;
}

struct ObjectPath {
  std::vector<std::string> components;  // from the tree root
  bool names_group = false;             // the path ended with "/"
};

// Resolves `path` against `current` (itself a path from the root, without ":"). Returns the
// components from the root. Never fails: ".." at the root is dropped.
ObjectPath ResolveObjectPath(std::string_view current, std::string_view path);

template <typename Record>
struct ObjectNode {
  std::string name;
  uint32_t key = 0;
  int64_t order = 0;
  bool is_group = false;
  ObjectNode* parent = nullptr;       // not owned
  ObjectNode* first_child = nullptr;  // owned, through the sibling chain
  ObjectNode* last_child = nullptr;
  ObjectNode* prev = nullptr;
  ObjectNode* next = nullptr;
  int32_t child_count = 0;
  Record record{};

  ObjectNode() = default;
  ObjectNode(std::string_view node_name, bool group, int64_t node_order)
      : name(node_name), key(ObjectKey(node_name, group)), order(node_order), is_group(group) {}
  ObjectNode(const ObjectNode&) = delete;
  ObjectNode& operator=(const ObjectNode&) = delete;
  ~ObjectNode() {
    ObjectNode* child = first_child;
    while (child != nullptr) {
      ObjectNode* following = child->next;
      delete child;
      child = following;
    }
  }

  // Links `child` (which must be unlinked) under this node by the insertion rule; takes ownership.
  ObjectNode* Insert(ObjectNode* child) {
    ObjectNode* after = first_child;
    while (after != nullptr && after->order <= child->order) after = after->next;
    child->parent = this;
    child->next = after;
    child->prev = after != nullptr ? after->prev : last_child;
    if (child->prev != nullptr) {
      child->prev->next = child;
    } else {
      first_child = child;
    }
    if (after != nullptr) {
      after->prev = child;
    } else {
      last_child = child;
    }
    ++child_count;
    return child;
  }

  // Creates and links a child.
  ObjectNode* AddChild(std::string_view child_name, bool group, int64_t child_order) {
    return Insert(new ObjectNode(child_name, group, child_order));
  }

  // Unlinks `child` and hands ownership back to the caller.
  ObjectNode* Unlink(ObjectNode* child) {
    if (child->prev != nullptr) {
      child->prev->next = child->next;
    } else {
      first_child = child->next;
    }
    if (child->next != nullptr) {
      child->next->prev = child->prev;
    } else {
      last_child = child->prev;
    }
    child->prev = child->next = nullptr;
    child->parent = nullptr;
    --child_count;
    return child;
  }

  // Unlinks and destroys `child` with everything below it.
  void Remove(ObjectNode* child) { delete Unlink(child); }

  // Changes a child's order: unlink, then insert again by the rule.
  void Reorder(ObjectNode* child, int64_t new_order) {
    Unlink(child);
    child->order = new_order;
    Insert(child);
  }

  ObjectNode* FindChild(std::string_view child_name, bool group) const {
    const uint32_t wanted = ObjectKey(child_name, group);
    for (ObjectNode* c = first_child; c != nullptr; c = c->next) {
      if (c->key == wanted && c->name == child_name) return c;
    }
    return nullptr;
  }

  // Follows `path` from this node: every component but the last is a group; the last is a group
  // when the path names one. Returns nullptr when a component is missing. An empty path is
  // this node.
  ObjectNode* Find(const ObjectPath& path) {
    ObjectNode* node = this;
    for (size_t i = 0; i < path.components.size() && node != nullptr; ++i) {
      const bool last = i + 1 == path.components.size();
      node = node->FindChild(path.components[i], last ? path.names_group : true);
    }
    return node;
  }
};

}  // namespace talven
