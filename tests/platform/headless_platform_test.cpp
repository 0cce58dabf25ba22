/*
 * Takes one headless platform through the life of its windows: create, show, request to close,
 * destroy. What the windows post is read back with PollEvent, which returns false once nothing is
 * waiting, and the diagnostics callback collects what the dialogs print.
 */
#include <gtest/gtest.h>

#include "platform/platform.h"

namespace talven {
namespace {

TEST(HeadlessPlatform, ClosingTheMainWindowPostsTheQuitMessage) {
  std::string out;
  PlatformOptions options;
  options.virtual_clock = true;
  options.diagnostics = [&](std::string_view text) { out.append(text); };
  auto platform = CreateHeadlessPlatform(options);
  EXPECT_EQ(platform->backend_name(), "headless");
  EXPECT_TRUE(platform->clock().is_virtual());
  EXPECT_EQ(platform->desktop().width_px, 1920);

  auto main_window = platform->CreateWindow({"title", 640, 480, true, false});
  auto sub_window = platform->CreateWindow({"sub", 128, 128, true, false});
  ASSERT_NE(main_window, nullptr);
  EXPECT_FALSE(main_window->visible());
  main_window->Show(true);
  EXPECT_TRUE(main_window->visible());
  EXPECT_TRUE(main_window->active());

  PlatformEvent event;
  EXPECT_FALSE(platform->PollEvent(&event));
  // This only queues a request. The window lives on until Destroy, which is why its id can still
  // be compared below.
  main_window->PostClose();
  ASSERT_TRUE(platform->PollEvent(&event));
  EXPECT_EQ(event.kind, PlatformEvent::Kind::kCloseRequested);
  EXPECT_EQ(event.window_id, main_window->id());

  sub_window->Destroy();
  EXPECT_FALSE(platform->PollEvent(&event)) << "a sub window does not end the loop";
  main_window->Destroy();
  ASSERT_TRUE(platform->PollEvent(&event));
  EXPECT_EQ(event.kind, PlatformEvent::Kind::kQuit);
  EXPECT_EQ(event.value, 0);
  // Destroying the main window posts the quit event once, not once per window destroyed.
  EXPECT_FALSE(platform->PollEvent(&event));

  platform->dialogs().MessageBox("c", "t");
  EXPECT_EQ(out, "message: c: t\n");
}

}  // namespace
}  // namespace talven
