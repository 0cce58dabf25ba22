// Paths, ordering, shared records, deletion and invalidation of the layer tree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layers_fixture.h"

namespace talven::test {
namespace {

// Follows the sibling list from its head, which is the drawing order, lowest first. Group names
// come without their trailing "/".
std::vector<std::string> ChildNames(const LayerNode& group) {
  std::vector<std::string> names;
  for (const LayerNode* c = group.first_child; c != nullptr; c = c->next) names.push_back(c->name);
  return names;
}

TEST(LayerPaths, ResolveAgainstTheCurrentPath) {
  RecordingReporter reporter;
  LayerTree tree(reporter);
  ASSERT_EQ(tree.Init(64, 48), 0);
  // No group "ui" is ever created here: Canonical works on the text of the path alone and does not
  // need its groups to exist.
  tree.set_current_path("W0/ui");
  struct Case {
    const char* path;
    const char* canonical;
  };
  const Case cases[] = {
      {"face", ":W0/ui/face"},              // relative
      {"/face", ":W0/ui/face"},             // a leading "/" is still relative
      {":W1/bg", ":W1/bg"},                 // absolute
      {":/W1/bg", ":W1/bg"},                // a "/" after the colon is skipped
      {"./a/./b", ":W0/ui/a/b"},            // "." dropped
      {"../bg", ":W0/bg"},                  // ".." removes the previous component
      {"../../../x", ":x"},                 // ".." stops at the root
      {"menu/", ":W0/ui/menu/"},            // a trailing "/" names a group
      {"\x83\x5C/x", ":W0/ui/\x83\x5C/x"},  // the trail byte of a double-byte character is data
      {"\x81/x", ":W0/ui/\x81/x"},          // a lead byte swallows the byte after it, even "/"
  };
  // For "../../../x" the first two ".." use up "ui" and "W0" and the third finds nothing left to
  // remove, which gives ":x" and no error.
  for (const Case& c : cases) {
    EXPECT_EQ(tree.Canonical(c.path), c.canonical) << c.path;
  }
}

TEST(LayerPaths, GroupAndImageOfTheSameNameAreDifferentNodes) {
  RecordingReporter reporter;
  LayerTree tree(reporter);
  ASSERT_EQ(tree.Init(64, 48), 0);
  LayerNode* image = tree.CreateImage("chara", 1);
  LayerNode* group = tree.CreateGroup("chara/", 16, 16, 1);
  ASSERT_NE(image, nullptr);
  ASSERT_NE(group, nullptr);
  EXPECT_NE(image, group);
  // With kAsPath the trailing "/" decides which of the two is meant.
  EXPECT_EQ(tree.Find("chara", LayerKind::kAsPath), image);
  EXPECT_EQ(tree.Find("chara/", LayerKind::kAsPath), group);
  // An explicit kind overrides the spelling: a group is found without its "/", and an image in
  // spite of one.
  EXPECT_EQ(tree.Find(":W0/chara", LayerKind::kGroup), group);
  EXPECT_EQ(tree.Find("chara/", LayerKind::kImage), image);
  // When both exist, kEither gives the image for a path without a "/".
  EXPECT_EQ(tree.Find("chara", LayerKind::kEither), image);
  // A layer inside the group is reached through it.
  LayerNode* inner = tree.CreateImage("chara/eye", 1);
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->parent, group);
  EXPECT_TRUE(reporter.reports.empty());
}

TEST(LayerPaths, SpacesAndMissingGroupsAreReported) {
  RecordingReporter reporter;
  LayerTree tree(reporter);
  ASSERT_EQ(tree.Init(64, 48), 0);
  struct Case {
    const char* path;
    int code;
    const char* argument;
  };
  // A space is reported with the whole path as it was given, a missing group with the name of the
  // first absent component only. In "ok/a b/" the group "ok" is missing too, yet the space is what
  // gets reported.
  const Case cases[] = {
      {"a b", kErrLayerPathSpace, "a b"},
      {"ok/a b/", kErrLayerPathSpace, "ok/a b/"},
      {"nogroup/x", kErrLayerMissingGroup, "nogroup"},
      {":W9/x/y", kErrLayerMissingGroup, "W9"},
  };
  for (const Case& c : cases) {
    // Reports pile up in the recorder, so each case starts from an empty list.
    reporter.reports.clear();
    EXPECT_EQ(tree.CreateImage(c.path, 1), nullptr) << c.path;
    EXPECT_EQ(tree.Find(c.path, LayerKind::kAsPath), nullptr) << c.path;
    // One report from CreateImage and one from Find, both with the same code and argument.
    ASSERT_EQ(reporter.reports.size(), 2u) << c.path;
    for (const RecordedReport& r : reporter.reports) {
      EXPECT_EQ(r.code, c.code) << c.path;
      ASSERT_EQ(r.args.size(), 1u);
      EXPECT_EQ(r.args[0], c.argument);
    }
  }
  // A missing last component is simply absent.
  reporter.reports.clear();
  // Only a missing group on the way is an error, so callers can use Find to test whether a layer
  // exists.
  EXPECT_EQ(tree.Find("absent", LayerKind::kAsPath), nullptr);
  EXPECT_TRUE(reporter.reports.empty());
}

TEST(LayerOrder, EqualOrdersKeepCreationOrderAndReorderingGoesBehindTheEqualOnes) {
  RecordingReporter reporter;
  LayerTree tree(reporter);
  ASSERT_EQ(tree.Init(64, 48), 0);
  LayerNode* a = tree.CreateImage("a", 5);
  tree.CreateImage("b", 5);
  tree.CreateImage("c", 3);
  tree.CreateImage("d", -2);
  // Negative orders sort before positive ones, and "c", made third, is put in front of the two 5s.
  EXPECT_EQ(ChildNames(*tree.main_screen()), (std::vector<std::string>{"d", "c", "a", "b"}));
  tree.SetOrder(a, 5);  // the same value still moves it last among the 5s
  EXPECT_EQ(ChildNames(*tree.main_screen()), (std::vector<std::string>{"d", "c", "b", "a"}));
  // Orders are full 64-bit values, and the smallest one goes to the very front.
  tree.SetOrder(a, INT64_MIN);
  EXPECT_EQ(ChildNames(*tree.main_screen()), (std::vector<std::string>{"a", "d", "c", "b"}));
}

TEST(LayerRecords, SharedRecordsLiveUntilTheirLastNodeGoes) {
  RecordingReporter reporter;
  LayerTree tree(reporter);
  ASSERT_EQ(tree.Init(64, 48), 0);
  LayerNode* first = tree.CreateImage("first", 1);
  ASSERT_NE(first, nullptr);
  // A borrowed pointer, good only while at least one node holds the record.
  LayerRecord* record = first->record.get();
  ASSERT_EQ(AllocateLayerPixels(reporter, *record, 4, 4, kOpaqueBlack, "first"), 0);
  // The new node takes the existing record instead of a copy, so position, size and pixels are
  // common to both; only name, order and place in the tree are its own.
  LayerNode* copy = tree.CreateSharedImage("copy", 2, record);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->record.get(), record);
  EXPECT_EQ(record->reference_count, 2);
  copy->record->x = 7;  // one record: moving one moves the other
  EXPECT_EQ(first->record->x, 7);
  tree.Delete(first);
  EXPECT_EQ(tree.Find("first", LayerKind::kImage), nullptr);
  // Reading the record is still allowed here because "copy" holds the remaining reference.
  EXPECT_EQ(record->reference_count, 1);
  EXPECT_EQ(copy->record->width, 4);
  // From here on "record" points to freed memory and must not be read.
  tree.Delete(copy);  // the last one frees it (the sanitizer build checks the release)
}

TEST(LayerRecords, DeletingAGroupDeletesChildrenFirstAndTellsTheObserver) {
  RecordingReporter reporter;
  LayerTree tree(reporter);
  ASSERT_EQ(tree.Init(64, 48), 0);
  std::vector<std::string> deleted;
  // The observer runs while the node can still be read, as it takes the name from it.
  tree.set_on_delete([&](LayerNode& node) { deleted.push_back(node.name); });
  tree.CreateGroup("g/", 8, 8, 1);
  tree.CreateGroup("g/inner/", 4, 4, 1);
  tree.CreateImage("g/inner/x", 1);
  tree.CreateImage("g/y", 2);
  tree.Delete(tree.Find("g/", LayerKind::kAsPath));
  // Depth first, siblings in list order: "x" goes before its group "inner", then "y", and "g"
  // itself last.
  EXPECT_EQ(deleted, (std::vector<std::string>{"x", "inner", "y", "g"}));
  EXPECT_EQ(tree.Find("g/", LayerKind::kAsPath), nullptr);
  // The main screen can be deleted like any other group; after that main_screen() is null and must
  // be checked before use.
  tree.Delete(tree.main_screen());
  EXPECT_EQ(tree.main_screen(), nullptr);
}

TEST(LayerRecords, NewGroupsAreClearedAndNewImagesTakeDefaults) {
  RecordingReporter reporter;
  LayerTree tree(reporter);
  ASSERT_EQ(tree.Init(64, 48), 0);
  LayerNode* group = tree.CreateGroup("g/", 3, 2, 1);
  ASSERT_NE(group, nullptr);
  const LayerRecord& g = *group->record;
  // 24 bytes for two rows of three pixels, 12 for the spare row and 4 for the spare pixel: 40 in
  // all.
  EXPECT_EQ(g.pixels.size(), 3u * 4 * 2 + 3 * 4 + 4);  // one spare row and pixel
  // The spare bytes are cleared too, not only the visible rows.
  for (size_t i = 0; i < g.pixels.size(); ++i) ASSERT_EQ(g.pixels.data()[i], 0);
  // A new group starts out marked, so its first composition draws the whole canvas.
  EXPECT_EQ(g.whole_canvas_update, 1);
  EXPECT_EQ(g.dirty, 1);

  const LayerRecord& r = *tree.CreateImage("img", 1)->record;
  EXPECT_EQ(r.opacity, 256);
  EXPECT_EQ(r.mask_level, 256);
  EXPECT_EQ(r.visible, 1);
  // An image has a size of 1 until pixels are allocated for it.
  EXPECT_EQ(r.width, 1);
  EXPECT_EQ(r.reference_count, 1);
  EXPECT_EQ(r.stored_ints[0], 128);
  EXPECT_EQ(r.stored_ints[1], 0x808080);
  EXPECT_EQ(r.update_rect, kEmptyUpdateRect);
}

TEST(LayerRecords, APixelBufferThatCannotBeMadeKeepsTheOldOne) {
  RecordingReporter reporter;
  LayerTree tree(reporter);
  ASSERT_EQ(tree.Init(64, 48), 0);
  LayerRecord& r = *tree.CreateImage("img", 1)->record;
  ASSERT_EQ(AllocateLayerPixels(reporter, r, 2, 2, kOpaqueBlack, "img"), 0);
  // Kept to show that the failed call leaves the very same buffer in place, not an equal copy.
  const uint8_t* old = r.pixels.data();
  // A negative width is refused before the record is touched, so size and pixels still belong
  // together.
  EXPECT_EQ(AllocateLayerPixels(reporter, r, -1, 5, kOpaqueBlack, "img"), -1);
  EXPECT_EQ(r.pixels.data(), old);
  EXPECT_EQ(r.width, 2);
  ASSERT_EQ(reporter.reports.size(), 1u);
  EXPECT_EQ(reporter.reports[0].code, kErrLayerPixelMemory);
  EXPECT_TRUE(reporter.reports[0].stop) << "a run that is out of memory does not go on";
  // The message carries the layer's name and the size that was asked for, not the size it still
  // has.
  EXPECT_NE(reporter.reports[0].args[0].find("[img](-1, 5)"), std::string::npos);
}

TEST(LayerInvalidation, AreasMergeUpToTheRootAndOutsideAreasMarkNothing) {
  RecordingReporter reporter;
  LayerTree tree(reporter);
  ASSERT_EQ(tree.Init(100, 80), 0);
  tree.ClearChangeMarks();
  LayerNode* group = tree.CreateGroup("g/", 40, 30, 1);
  group->record->x = 10;
  group->record->y = 20;
  // Cleared a second time because creating the group has set marks again, and these would hide
  // what the calls below do.
  tree.ClearChangeMarks();

  LayerRecord& a = *tree.CreateImage("g/a", 1)->record;
  a.x = -5;
  a.y = 3;
  // Size is set without allocating pixels, which is enough here: invalidation works from the
  // rectangle alone.
  a.width = 10;
  a.height = 4;
  InvalidateArea(*tree.Find("g/a", LayerKind::kImage));
  const LayerRecord& g = *group->record;
  EXPECT_EQ(g.dirty_rect, (LayerRect{-5, 3, 4, 6}));  // not clipped here
  EXPECT_EQ(g.invalidation_count, 1);
  EXPECT_EQ(g.changed, 1);
  const LayerRecord& w0 = *tree.main_screen()->record;
  // The parent does not get the child's area moved by the group's offset but all of the group: 40
  // x 30 at (10, 20) ends at (49, 49).
  EXPECT_EQ(w0.dirty_rect, (LayerRect{10, 20, 49, 49}));  // the group's whole rectangle

  LayerRecord& b = *tree.CreateImage("g/b", 1)->record;
  b.x = 30;
  b.y = 25;
  b.width = 20;
  b.height = 20;
  InvalidateArea(*tree.Find("g/b", LayerKind::kImage));
  // The union of (-5, 3, 4, 6) and the new layer's (30, 25, 49, 44).
  EXPECT_EQ(g.dirty_rect, (LayerRect{-5, 3, 49, 44}));
  EXPECT_EQ(g.invalidation_count, 2);

  tree.ClearChangeMarks();
  struct Outside {
    int64_t x, y;
  };
  // Each position just touches the 40 x 30 canvas from outside. At x = 40 the layer starts one
  // column past the last, and at x = -20, being 20 wide, it ends at column -1.
  for (const Outside o : {Outside{40, 0}, Outside{0, 30}, Outside{-20, 0}, Outside{0, -20}}) {
    b.x = o.x;
    b.y = o.y;
    InvalidateArea(*tree.Find("g/b", LayerKind::kImage));
    EXPECT_EQ(g.changed, 0) << o.x << "," << o.y;
    // An area outside its group stops there: the screen above is not marked either.
    EXPECT_EQ(w0.changed, 0);
  }
}

TEST(LayerInvalidation, InvalidateGroupMarksEachCanvasWhole) {
  RecordingReporter reporter;
  LayerTree tree(reporter);
  ASSERT_EQ(tree.Init(100, 80), 0);
  LayerNode* group = tree.CreateGroup("g/", 40, 30, 1);
  group->record->x = 50;
  group->record->y = 40;
  tree.ClearChangeMarks();
  LayerRecord& a = *tree.CreateImage("g/a", 1)->record;
  a.x = 20;
  a.y = 20;
  // Leaves a dirty rectangle of the single pixel (20, 20) first, so the whole canvas expected
  // below has to come from InvalidateGroup.
  InvalidateArea(*tree.Find("g/a", LayerKind::kImage));
  InvalidateGroup(*group);
  EXPECT_EQ(group->record->dirty_rect, (LayerRect{0, 0, 39, 29}));
  // The screen is marked whole too, not just the part the group covers, which would be (50, 40,
  // 89, 69).
  EXPECT_EQ(tree.main_screen()->record->dirty_rect, (LayerRect{0, 0, 99, 79}));
}

TEST(LayerInvalidation, ClearingKeepsTheMarksOfScreensThatWereNotComposed) {
  RecordingReporter reporter;
  LayerTree tree(reporter);
  ASSERT_EQ(tree.Init(100, 80), 0);
  LayerNode* w1 = tree.CreateGroup(":W1/", 20, 20, 2);
  LayerNode* inner = tree.CreateGroup(":W1/in/", 5, 5, 1);
  // Only the screen is listed; the group inside it keeps its marks along with it.
  LayerNode* keep[] = {w1};
  tree.ClearChangeMarks(keep);
  // W0 is not listed, so its marks go and its update rectangle becomes the empty one.
  EXPECT_EQ(tree.main_screen()->record->changed, 0);
  EXPECT_EQ(tree.main_screen()->record->update_rect, kEmptyUpdateRect);
  EXPECT_EQ(w1->record->changed, 1);
  EXPECT_EQ(inner->record->dirty, 1);
}

}  // namespace
}  // namespace talven::test
