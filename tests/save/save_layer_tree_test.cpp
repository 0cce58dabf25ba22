// The save commands' view of the real layer tree: a layer's image comes out with its size, and a
// restored layer is a fresh image layer (order 1, default attributes) with the saved pixels.
#include <gtest/gtest.h>

#include <cstring>

#include "graphics/layers/layer_tree.h"
#include "save/save_format.h"
#include "save/save_layer_tree.h"
#include "support/test_ports.h"
#include "vm/error_report.h"

namespace talven {
namespace {

// The image goes out through FindImage, then a different one comes in through RestoreImage under
// the same path, so the checks can tell the restored layer from the old one.
TEST(SaveLayerTreeTest, FindAndRestoreAnImageLayer) {
  RunState run;
  test::CallbackReportDisplay display;
  ErrorReports reports(run);
  std::vector<int> codes;
  display.on_error = [&](int code, std::string_view, std::string_view) { codes.push_back(code); };
  reports.set_display(&display);
  ErrorMessageTable texts;
  const std::string text = "%s: %s";
  texts.bytes.assign(text.begin(), text.end());
  texts.count = 1;
  texts.codes[0] = save::kErrLayerNotFound;
  // The view points into texts.bytes, so it is set after the assign, which can move the buffer.
  // With "%s: %s" as the format, last_message() shows a report's two text arguments in their
  // order.
  texts.texts[0] = std::string_view(reinterpret_cast<const char*>(texts.bytes.data()), text.size());
  reports.SetMessageTable(std::move(texts));
  LayerTree tree(reports);
  ASSERT_EQ(tree.Init(64, 48), 0);
  LayerNode* node = tree.CreateImage("bg", 5);
  ASSERT_NE(node, nullptr);
  ASSERT_EQ(AllocateLayerPixels(reports, *node->record, 3, 2, 0xFF102030u, "bg"), 0);
  // Set away from the defaults so that a fresh layer shows after the restore: x goes from 10 to 0,
  // opacity from 100 to 256, and the order from 5 to 1.
  node->record->x = 10;
  node->record->opacity = 100;

  LayerTreeSaveAccess access(tree);
  SavedLayerImage image;
  ASSERT_EQ(access.FindImage("save", "bg", &image), 0);
  EXPECT_EQ(image.width_px, 3u);
  EXPECT_EQ(image.height_px, 2u);
  ASSERT_EQ(image.pixels.size(), 3u * 2 * 4);
  // A pixel is four bytes, the colour's low byte first: 0xFF102030 gives 0x30 at index 0 and 0xFF
  // at index 3.
  EXPECT_EQ(image.pixels[0], 0x30);
  EXPECT_EQ(image.pixels[3], 0xFF);
  uint32_t width = 0;
  std::memcpy(&width, image.record_image.data() + save::kLayerWidthOffset, 4);
  EXPECT_EQ(width, 3u);

  std::vector<uint8_t> pixels(2 * 1 * 4, 0x7F);
  ASSERT_EQ(access.RestoreImage("bg", 2, 1, pixels), 0);
  // Looked up again by path, because the restored layer is a fresh one; `node` is not used after
  // the restore.
  LayerNode* restored = tree.Find("bg", LayerKind::kImage);
  ASSERT_NE(restored, nullptr);
  EXPECT_EQ(restored->order, 1);
  EXPECT_EQ(restored->record->width, 2);
  EXPECT_EQ(restored->record->height, 1);
  EXPECT_EQ(restored->record->x, 0);
  EXPECT_EQ(restored->record->opacity, 256);
  // Byte 5 lies in the second of the two pixels, so the copy went past the first.
  EXPECT_EQ(restored->record->pixels.data()[5], 0x7F);
  EXPECT_TRUE(codes.empty());

  // A missing layer and a missing group are reported with their numbers; the missing layer's
  // report names the command, then the path.
  EXPECT_NE(access.FindImage("load", "nothing", &image), 0);
  EXPECT_EQ(reports.last_message(), "load: nothing");
  EXPECT_NE(access.FindImage("load", "nogroup/x", &image), 0);
  EXPECT_EQ(codes, (std::vector<int>{save::kErrLayerNotFound}));  // only the first is shown
  // The second report is not displayed but still sets last_code().
  EXPECT_EQ(reports.last_code(), kErrLayerMissingGroup);
}

// A width of 0 and a height of 4 need 0 * 4 * 4 = 0 pixel bytes, yet both sizes must survive the
// way out and back.
TEST(SaveLayerTreeTest, AnEmptyLayerComesOutAndBackEmpty) {
  RunState run;
  ErrorReports reports(run);
  std::vector<int> codes;
  test::CallbackReportDisplay display;
  display.on_error = [&](int code, std::string_view, std::string_view) { codes.push_back(code); };
  reports.set_display(&display);
  LayerTree tree(reports);
  ASSERT_EQ(tree.Init(64, 48), 0);
  LayerNode* node = tree.CreateImage("bg", 5);
  ASSERT_NE(node, nullptr);
  ASSERT_EQ(AllocateLayerPixels(reports, *node->record, 0, 4, kOpaqueBlack, "bg"), 0);

  LayerTreeSaveAccess access(tree);
  SavedLayerImage image;
  ASSERT_EQ(access.FindImage("save", "bg", &image), 0);
  EXPECT_EQ(image.width_px, 0u);
  EXPECT_EQ(image.height_px, 4u);
  EXPECT_TRUE(image.pixels.empty());
  ASSERT_EQ(access.RestoreImage("bg", 0, 4, {}), 0);
  LayerNode* restored = tree.Find("bg", LayerKind::kImage);
  ASSERT_NE(restored, nullptr);
  EXPECT_EQ(restored->record->width, 0);
  EXPECT_EQ(restored->record->height, 4);
  // With no pixels to hold, the restored layer has no buffer at all.
  EXPECT_FALSE(restored->record->pixels);
  EXPECT_TRUE(codes.empty());
}

}  // namespace
}  // namespace talven
