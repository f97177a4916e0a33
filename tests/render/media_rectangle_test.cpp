/*
 * Checks a rectangle's hit test and the reading of rectangle and quad records from a binary
 * archive. The hit test goes through the current render context, a global that maps window pixels
 * back to view units, so the first test sets it along with the back-buffer size and clears both at
 * the end. The second test writes both records, compares the rectangle with hand-built bytes, then
 * reads them in order from one buffer.
 */
#include "render/media_rectangle.h"

#include <gtest/gtest.h>

#include <cstring>

#include "archive_writer/records_render.h"
#include "core/archive.h"
#include "render/render_context.h"

namespace {

TEST(MediaRectangleTest, HitTestIsInclusiveInViewUnits) {
  MediaRectangle rect;
  rect.left.value = 10;
  rect.right.value = 20;
  rect.top.value = 30;
  rect.bottom.value = 40;
  // Without a render context the point is tested as it is.
  SetCurrentRenderContext(nullptr);
  struct Case {
    float x, y;
    bool hit;
  };
  for (const Case& k : {Case{10, 30, true}, Case{20, 40, true}, Case{15, 35, true}, Case{20.01f, 35, false},
                        Case{15, 29.99f, false}})
    EXPECT_EQ(rect.HitTest(k.x, k.y), k.hit) << k.x << "," << k.y;

  // A canvas of 100 x 100 shown at twice its size, 50 pixels in: window (70, 110) is view (10, 30).
  BackBufferWidth = 300;
  BackBufferHeight = 300;
  DS_RenderContext context;
  context.FitCanvas({50.0f, 50.0f, 200.0f, 200.0f}, 100.0f, 100.0f, DS_RenderContext::kFitInside);
  SetCurrentRenderContext(&context);
  EXPECT_TRUE(rect.HitTest(70.0f, 110.0f));
  // The scale is 200 / 100 = 2, so (90, 130) maps to (20, 40), the inclusive far corner, while x
  // 69 maps to 9.5 and misses.
  EXPECT_TRUE(rect.HitTest(90.0f, 130.0f));
  EXPECT_FALSE(rect.HitTest(69.0f, 110.0f));
  // The spare matrix applies after screen to view.
  D3DXMatrixTranslation(&context.spareMatrix, 100.0f, 0.0f, 0.0f);
  EXPECT_FALSE(rect.HitTest(70.0f, 110.0f));
  // The context is a local, so the global pointer has to be cleared before it goes out of scope.
  SetCurrentRenderContext(nullptr);
  BackBufferWidth = BackBufferHeight = 0;
}

TEST(MediaRectangleTest, RecordsAreReadWithoutNotification) {
  // Hand-written: six i32, then twelve f32.
  std::vector<uint8_t> bytes;
  for (int32_t v : {-1, 2, 3, 4, 5, 6}) {
    uint8_t le[4];
    std::memcpy(le, &v, 4);
    bytes.insert(bytes.end(), le, le + 4);
  }
  archive_writer::ArchiveWriter w;
  archive_writer::WriteMediaRectangle(w, {-1, 2, 3, 4, 5, 6});
  EXPECT_EQ(w.Data(), bytes);
  archive_writer::WriteMediaQuad(w, {{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}}});
  const auto data = w.TakeData();

  ResourceBuffer buffer;
  buffer.SetMemory(data);
  DS_IOF_Archive archive(&buffer);
  MediaRectangle rect;
  struct Counter : MediaControl {
    void OnParamChanged(MediaControl*) override { ++count; }
    int count = 0;
  } counter;
  rect.left.AddListener(&counter);
  ReadMediaRectangle(archive, rect);
  EXPECT_EQ(rect.left.value, -1);
  EXPECT_EQ(rect.bottom.value, 4);
  EXPECT_EQ(rect.extra2.value, 6);
  EXPECT_EQ(counter.count, 0);
  // The counter is declared after the rectangle and so destroyed before it; it has to leave the
  // listener list first.
  rect.left.RemoveListener(&counter);

  MediaQuad quad;
  ReadMediaQuad(archive, quad);
  EXPECT_EQ(quad.corners[0].value.x, 1.0f);
  EXPECT_EQ(quad.corners[2].value.y, 8.0f);
  EXPECT_EQ(quad.corners[3].value.z, 12.0f);
  EXPECT_EQ(buffer.Remaining(), 0u);
  EXPECT_FALSE(archive.stream->Failed());

  // A truncated record leaves the rest as it was.
  const std::vector<uint8_t> shortBytes(bytes.begin(), bytes.begin() + 10);
  // Ten bytes hold two whole integers and half of a third, so left and right are read while
  // bottom, the fourth, keeps its 77.
  ResourceBuffer shortBuffer;
  shortBuffer.SetMemory(shortBytes);
  DS_IOF_Archive shortArchive(&shortBuffer);
  MediaRectangle partial;
  partial.bottom.value = 77;
  ReadMediaRectangle(shortArchive, partial);
  EXPECT_EQ(partial.left.value, -1);
  EXPECT_EQ(partial.right.value, 2);
  EXPECT_EQ(partial.bottom.value, 77);
}

}  // namespace
