// The window: its size fitted to the screen, caption, visibility, cursor and application events.
#include "platform/window/window.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(FitClientToScreenTest, KeepsAspectAndNeverExceedsScreen) {
  struct Case {
    ClientSize size;
    int screenWidth, screenHeight;
    ClientSize expected;
  };
  // The fourth case pins the order and the rounding: 300 * 215 / 460 truncates to 140, still over
  // 100, so the width becomes 100 * 300 / 140 = 214. Scaling from the original ratio would give
  // 213.
  const Case cases[] = {
      {{460, 215}, 1920, 1080, {460, 215}},  // fits: unchanged
      {{460, 215}, 400, 1080, {400, 186}},   // too wide: 400 * 215 / 460 = 186.96, truncated
      {{460, 215}, 1920, 100, {213, 100}},   // too tall: 100 * 460 / 215 = 213.95
      {{460, 215}, 300, 100, {214, 100}},    // both: width first (300 x 140), then height (214.29)
      {{1000, 1000}, 500, 400, {400, 400}},  // square: 500 x 500, then 400 x 400
  };
  for (const Case& c : cases) {
    const ClientSize fitted = FitClientToScreen(c.size, c.screenWidth, c.screenHeight);
    EXPECT_EQ(fitted.width, c.expected.width)
        << c.size.width << "x" << c.size.height << " on " << c.screenWidth << "x" << c.screenHeight;
    EXPECT_EQ(fitted.height, c.expected.height);
  }
}

TEST(WindowTest, CreatedHiddenWithCaptionAndClientSize) {
  std::string error;
  auto window = Window::Create(WindowOptions{"D3DX9_44", {460, 215}}, &error);
  // Stops the test here on failure, since the lines below dereference the window.
  ASSERT_TRUE(window) << error;
  EXPECT_FALSE(window->IsVisible());
  EXPECT_EQ(window->Caption(), "D3DX9_44");
  EXPECT_EQ(window->GetClientSize(), (ClientSize{460, 215}));
  window->Show();
  EXPECT_TRUE(window->IsVisible());
  window->SetCursor(CursorShape::kHand);
  EXPECT_EQ(window->Cursor(), CursorShape::kHand);
  window->SetCursor(CursorShape::kArrow);
  EXPECT_EQ(window->Cursor(), CursorShape::kArrow);
  // A zero width is refused with a null window, even though the height is valid.
  EXPECT_FALSE(Window::Create(WindowOptions{"x", {0, 10}}, &error));
}

TEST(WindowTest, MessageBoxTextGoesToStderr) {
  ::testing::internal::CaptureStderr();
  // The caption comes first, then the text and a newline; the icon kind leaves no mark in the
  // output.
  ShowMessageBox("Cannot open file: Wrong file format.", "Tessaroll", MessageBoxIcon::kError);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Tessaroll: Cannot open file: Wrong file format.\n");
}

TEST(WindowTest, PostedEventsReachTheLoop) {
  std::string error;
  auto window = Window::Create(WindowOptions{"events", {32, 32}}, &error);
  ASSERT_TRUE(window) << error;
  WindowEvent event;
  // Empties the queue first, so that an exposure left from creating the window cannot pass for the
  // requested paint.
  while (window->PollEvent(&event)) {
  }
  // Both requests are made before polling starts: the loop below ends at the first empty poll and
  // does not wait for late events.
  PostAppEvent(1);
  window->RequestPaint();
  bool sawApp = false, sawPaint = false;
  while (window->PollEvent(&event)) {
    if (event.type == WindowEvent::Type::kApp) {
      EXPECT_EQ(event.code, 1);
      sawApp = true;
    }
    // Accumulates with |= so that a later event of another kind does not clear a paint already
    // seen; the order of the two events is left open.
    sawPaint |= event.type == WindowEvent::Type::kExposed;
  }
  EXPECT_TRUE(sawApp);
  EXPECT_TRUE(sawPaint);
}

}  // namespace
}  // namespace platform
