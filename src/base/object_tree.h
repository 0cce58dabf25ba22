// The engine's object trees (layers, menu items, sounds, script processes).
//
// A node has a name, a key (low 31 bits: Adler-32 of the name with initial value 0; bit 31 set
// for groups), a signed 64-bit order and a record of the tree's own type. Children are a doubly
// linked list in ascending order; a node is inserted in front of the first sibling whose order is
// strictly greater, so among equal orders the newest is last. A parent owns its children and
// keeps an index of them by name and by order, so neither lookup scans the siblings.
//
// Paths: components separated by "/", resolved against a current path. A leading ":" makes the
// path absolute (a "/" right after it is skipped); otherwise the path is appended to the current
// path, a leading "/" skipped. "." is dropped and ".." removes the previous component. A trailing
// "/" names a group, otherwise an image (leaf) node. Shift-JIS aware throughout.
#pragma once

#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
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

// A child's name and kind (the group bit of its key), the key of the by-name index.
struct ObjectNameKey {
  std::string_view name;  // viewing the child's own name
  bool is_group = false;
  bool operator==(const ObjectNameKey&) const = default;
};

struct ObjectNameKeyHash {
  size_t operator()(const ObjectNameKey& k) const {
    return std::hash<std::string_view>{}(k.name) ^ (k.is_group ? 0x9E3779B97F4A7C15u : 0u);
  }
};

// Two indexes beside a node's sibling chain, so that finding a child by name and finding where a
// child goes by its order take constant and logarithmic time however many siblings there are.
// `by_order` holds every child under its order; a new entry goes after the entries of equal order,
// so iterating it visits the children exactly in chain order. Insert, Reorder and Unlink keep both
// in step with the chain; a linked child's name and key change only through ExchangeNames.
template <typename Node>
struct ObjectChildIndex {
  std::unordered_multimap<ObjectNameKey, Node*, ObjectNameKeyHash> by_name;
  std::multimap<int64_t, Node*> by_order;
  uint64_t links = 0;  // counts every linking; gives each child its link sequence

  // The by-name entry of `child`, which must be linked here.
  auto NameEntry(const Node* child) {
    auto [first, last] = by_name.equal_range(child->NameKey());
    while (first != last && first->second != child) ++first;
    return first;
  }
};

template <typename Record>
struct ObjectNode {
  using ChildIndex = ObjectChildIndex<ObjectNode>;
  using OrderSlot = typename std::multimap<int64_t, ObjectNode*>::iterator;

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

  // Links `child` (which must be unlinked) under this node by the insertion rule and takes
  // ownership. Returns `child`, or nullptr when memory for the indexes ran out (the child then
  // stays unlinked and the caller's).
  ObjectNode* Insert(ObjectNode* child) {
    try {
      if (!index_) index_ = std::make_unique<ChildIndex>();
      const OrderSlot slot = index_->by_order.emplace(child->order, child);
      try {
        index_->by_name.emplace(child->NameKey(), child);
      } catch (...) {
        index_->by_order.erase(slot);
        throw;
      }
      Link(child, slot);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    ++child_count;
    return child;
  }

  // Creates and links a child. Memory running out throws std::bad_alloc, as `new` does.
  ObjectNode* AddChild(std::string_view child_name, bool group, int64_t child_order) {
    std::unique_ptr<ObjectNode> child(new ObjectNode(child_name, group, child_order));
    if (Insert(child.get()) == nullptr) throw std::bad_alloc();
    return child.release();
  }

  // Unlinks `child` and hands ownership back to the caller.
  ObjectNode* Unlink(ObjectNode* child) {
    UnlinkChain(child);
    index_->by_order.erase(child->order_slot_);
    index_->by_name.erase(index_->NameEntry(child));
    child->parent = nullptr;
    --child_count;
    return child;
  }

  // Unlinks and destroys `child` with everything below it.
  void Remove(ObjectNode* child) { delete Unlink(child); }

  // Changes a child's order: it leaves its place and goes in again by the insertion rule, so it
  // lands behind every sibling of the new order (even when the order is unchanged).
  void Reorder(ObjectNode* child, int64_t new_order) {
    UnlinkChain(child);
    // Moving the entry between places needs no memory, so a reorder cannot fail.
    auto entry = index_->by_order.extract(child->order_slot_);
    entry.key() = new_order;
    child->order = new_order;
    Link(child, index_->by_order.insert(std::move(entry)));
  }

  // Exchanges the names (and keys) of two nodes; each keeps its place, and its parent's index
  // follows. Needs no memory, so it cannot fail.
  static void ExchangeNames(ObjectNode* a, ObjectNode* b) {
    if (a == b) return;
    using Entry = typename decltype(ChildIndex::by_name)::node_type;
    Entry entry_a = a->parent != nullptr
                        ? a->parent->index_->by_name.extract(a->parent->index_->NameEntry(a))
                        : Entry();
    Entry entry_b = b->parent != nullptr
                        ? b->parent->index_->by_name.extract(b->parent->index_->NameEntry(b))
                        : Entry();
    std::swap(a->name, b->name);
    std::swap(a->key, b->key);
    if (entry_a) {
      entry_a.key() = a->NameKey();
      a->parent->index_->by_name.insert(std::move(entry_a));
    }
    if (entry_b) {
      entry_b.key() = b->NameKey();
      b->parent->index_->by_name.insert(std::move(entry_b));
    }
  }

  // The child of that name and kind; among several (which the engine's trees never make) the
  // first in the chain.
  ObjectNode* FindChild(std::string_view child_name, bool group) const {
    if (!index_) return nullptr;
    auto [first, last] = index_->by_name.equal_range({child_name, group});
    ObjectNode* found = nullptr;
    for (auto it = first; it != last; ++it) {
      ObjectNode* c = it->second;
      if (found == nullptr || c->order < found->order ||
          (c->order == found->order && c->link_sequence_ < found->link_sequence_)) {
        found = c;
      }
    }
    return found;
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

  // The key this node is indexed under in its parent.
  ObjectNameKey NameKey() const { return {name, (key & kObjectGroupBit) != 0}; }

 private:
  // Puts `child` into the chain in front of the sibling that follows its entry in `by_order`.
  void Link(ObjectNode* child, OrderSlot slot) {
    const OrderSlot following = std::next(slot);
    ObjectNode* after = following != index_->by_order.end() ? following->second : nullptr;
    child->order_slot_ = slot;
    child->link_sequence_ = ++index_->links;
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
  }

  void UnlinkChain(ObjectNode* child) {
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
  }

  std::unique_ptr<ChildIndex> index_;  // made with the first child
  OrderSlot order_slot_{};             // this node's entry in its parent's by_order
  uint64_t link_sequence_ = 0;         // when it was linked there; orders equal orders
};

}  // namespace talven
