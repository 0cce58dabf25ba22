#include <gtest/gtest.h>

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
  };
  for (const Case& c : cases) {
    const ObjectPath p = ResolveObjectPath(c.current, c.path);
    EXPECT_EQ(p.components, c.expected) << c.current << " + " << c.path;
    EXPECT_EQ(p.names_group, c.group) << c.current << " + " << c.path;
  }
}

}  // namespace
}  // namespace talven
