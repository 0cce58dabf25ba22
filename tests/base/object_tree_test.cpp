#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/object_tree.h"

namespace talven {
namespace {

using Node = ObjectNode<int>;

std::vector<std::string> Names(const Node& parent) {
  std::vector<std::string> out;
  for (Node* c = parent.first_child; c != nullptr; c = c->next) out.push_back(c->name);
  return out;
}

TEST(ObjectTree, InsertsByOrderNewestLastAmongEquals) {
  Node root;
  root.AddChild("a", false, 100);
  root.AddChild("b", false, 50);
  root.AddChild("c", false, 100);
  Node* d = root.AddChild("d", false, -5);
  EXPECT_EQ(Names(root), (std::vector<std::string>{"d", "b", "a", "c"}));
  root.Reorder(d, 100);
  EXPECT_EQ(Names(root), (std::vector<std::string>{"b", "a", "c", "d"}));
  EXPECT_EQ(root.last_child->name, "d");
  root.Remove(root.FindChild("a", false));
  EXPECT_EQ(Names(root), (std::vector<std::string>{"b", "c", "d"}));
  EXPECT_EQ(root.child_count, 3);
}

TEST(ObjectTree, GroupFlagIsPartOfTheKey) {
  Node root;
  Node* group = root.AddChild("x", true, 0);
  Node* leaf = root.AddChild("x", false, 0);
  EXPECT_EQ(root.FindChild("x", true), group);
  EXPECT_EQ(root.FindChild("x", false), leaf);
  EXPECT_EQ(group->key & kObjectGroupBit, kObjectGroupBit);
  EXPECT_EQ(leaf->key, Adler32(0, "x", 1) & 0x7FFFFFFF);
  group->AddChild("y", false, 0);
  EXPECT_NE(root.Find(ResolveObjectPath("", "x/y")), nullptr);
  EXPECT_EQ(root.Find(ResolveObjectPath("", "x/y/")), nullptr);
}

TEST(ObjectTree, ResolvesPaths) {
  struct Case {
    const char* current;
    const char* path;
    std::vector<std::string> expected;
    bool group;
  };
  const Case cases[] = {
      {"W0", "bg", {"W0", "bg"}, false},
      {"W0", "/bg", {"W0", "bg"}, false},
      {"W0", ":bg", {"bg"}, false},
      {"W0", ":/W1/x/", {"W1", "x"}, true},
      {"W0/a", "../b/./c", {"W0", "b", "c"}, false},
      {"W0", "../../..", {}, false},
      {"W0", "\x95/x", {"W0", "\x95/x"}, false},  // the trail byte '/' is not a separator
      {"W0", "a//b///", {"W0", "a", "b"}, true},
      {"", "a/\x95/\x95", {"a", "\x95/\x95"}, false},
      {"", "x/\x95", {"x", "\x95"}, false},  // a lead byte at the very end stands alone
      {"", "x/\x95/", {"x", "\x95/"}, false},
      {"W0/a/b", "../../../../c/", {"c"}, true},
  };
  for (const Case& c : cases) {
    const ObjectPath p = ResolveObjectPath(c.current, c.path);
    EXPECT_EQ(p.components, c.expected) << c.current << " + " << c.path;
    EXPECT_EQ(p.names_group, c.group) << c.current << " + " << c.path;
  }
}

// Random creations, moves, removals and name exchanges among many siblings, checked after each
// step against a plain list that follows the insertion rule by scanning: the chain keeps the
// rule's order, and a lookup by name finds what a scan of the chain finds first.
TEST(ObjectTree, IndexesFollowTheChainThroughEveryChange) {
  struct Entry {
    Node* node;
    std::string name;
    bool group;
  };
  Node root;
  std::vector<Entry> model;  // in the rule's order
  std::mt19937 random(7);
  auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
  auto model_insert = [&](Entry e) {
    auto at = std::find_if(model.begin(), model.end(),
                           [&](const Entry& m) { return m.node->order > e.node->order; });
    model.insert(at, e);
  };
  for (int step = 0; step < 2000; ++step) {
    const size_t action = pick(10);
    if (model.empty() || action < 4) {
      // Few names and orders, so equal orders and equal names (with and without the group bit,
      // and the odd duplicate made straight through AddChild) are common.
      const std::string name = "n" + std::to_string(pick(40));
      const bool group = pick(2) == 0;
      Node* n = root.AddChild(name, group, static_cast<int64_t>(pick(6)) - 2);
      model_insert({n, name, group});
    } else if (action < 6) {
      const size_t i = pick(model.size());
      Entry e = model[i];
      model.erase(model.begin() + static_cast<std::ptrdiff_t>(i));
      root.Reorder(e.node, static_cast<int64_t>(pick(6)) - 2);
      model_insert(e);
    } else if (action < 8) {
      const size_t i = pick(model.size());
      root.Remove(model[i].node);
      model.erase(model.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      Entry& a = model[pick(model.size())];
      Entry& b = model[pick(model.size())];
      Node::ExchangeNames(a.node, b.node);
      std::swap(a.name, b.name);
      std::swap(a.group, b.group);  // the group bit travels with the key
    }
    ASSERT_EQ(root.child_count, static_cast<int32_t>(model.size()));
    std::vector<Node*> chain;
    for (Node* c = root.first_child; c != nullptr; c = c->next) chain.push_back(c);
    ASSERT_EQ(chain.size(), model.size()) << "step " << step;
    for (size_t i = 0; i < chain.size(); ++i) {
      ASSERT_EQ(chain[i], model[i].node) << "step " << step << ", place " << i;
      ASSERT_EQ(chain[i]->prev, i > 0 ? chain[i - 1] : nullptr);
    }
    ASSERT_EQ(root.last_child, chain.empty() ? nullptr : chain.back());
    // The first of each name and kind in the rule's order.
    std::map<std::pair<std::string, bool>, Node*> first;
    for (const Entry& e : model) first.try_emplace({e.name, e.group}, e.node);
    for (int k = 0; k < 40; ++k) {
      for (const bool group : {false, true}) {
        const std::string name = "n" + std::to_string(k);
        const auto found = first.find({name, group});
        ASSERT_EQ(root.FindChild(name, group), found != first.end() ? found->second : nullptr)
            << "step " << step << ", " << name << (group ? "/" : "");
      }
    }
  }
}

TEST(ObjectTree, NamesExchangeAcrossParents) {
  Node root;
  Node* left = root.AddChild("L", true, 0);
  Node* right = root.AddChild("R", true, 0);
  Node* a = left->AddChild("a", false, 0);
  Node* b = right->AddChild("b", false, 0);
  Node::ExchangeNames(a, b);
  EXPECT_EQ(left->FindChild("b", false), a);
  EXPECT_EQ(left->FindChild("a", false), nullptr);
  EXPECT_EQ(right->FindChild("a", false), b);
  EXPECT_EQ(a->key, ObjectKey("b", false));
  right->Remove(b);
  EXPECT_EQ(right->FindChild("a", false), nullptr);
  EXPECT_EQ(root.Find(ResolveObjectPath("", "L/b")), a);
}

}  // namespace
}  // namespace talven
