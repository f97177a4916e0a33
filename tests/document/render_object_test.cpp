// Render objects: GUIDs and the map of live objects, the frame step of the object's own clock, slide
// starts and restarts, and the layer hand-over of objects that sample the scene.
#include <gtest/gtest.h>

#include <memory>

#include "document/render_object.h"
#include "document/slide_renderer.h"
#include "scene_fixture.h"

namespace {

using scene_testing::AsTest;
using scene_testing::MakeObject;
using scene_testing::TestItem;
using scene_testing::TestObject;

const GUID kGuid{0x0BADF00D, 0x1234, 0x5678, {9, 8, 7, 6, 5, 4, 3, 2}};

TEST(RenderObjectTest, GuidsAndTheMapOfLiveObjects) {
  TestItem kept;
  kept.guid = kGuid;
  {
    const std::unique_ptr<DS_ABObj> object = kept.CreateRenderObj();
    EXPECT_EQ(object->item->guid, kGuid);
    EXPECT_EQ(FindRenderObject(kGuid), object.get());
  }
  EXPECT_EQ(FindRenderObject(kGuid), nullptr);

  // Not kept: every build gives the copy a GUID of its own.
  TestItem fresh;
  fresh.guid = kGuid;
  fresh.keepGuid = 0;
  const std::unique_ptr<DS_ABObj> first = fresh.CreateRenderObj();
  const std::unique_ptr<DS_ABObj> second = fresh.CreateRenderObj();
  EXPECT_NE(first->item->guid, kGuid);
  EXPECT_NE(first->item->guid, second->item->guid);
  EXPECT_EQ(FindRenderObject(first->item->guid), first.get());

  TestItem zero;
  const std::unique_ptr<DS_ABObj> zeroObject = zero.CreateRenderObj();
  EXPECT_NE(zeroObject->item->guid, GUID_NULL);
  EXPECT_EQ(zero.guid, GUID_NULL);  // only the copy is given one
}

// Objects of one GUID on slides built and let go in any order: the map names the last built of those alive.
TEST(RenderObjectTest, SameGuidTheLaterReplacesAndTheMapKeepsTheLastOneAlive) {
  auto earlier = std::make_unique<DS_SafePtr<DS_ABObj>>(MakeObject(kGuid));
  auto later = std::make_unique<DS_SafePtr<DS_ABObj>>(MakeObject(kGuid));
  EXPECT_EQ(FindRenderObject(kGuid), later->Get());
  earlier.reset();  // the entry names the later object, which stays
  EXPECT_EQ(FindRenderObject(kGuid), later->Get());
  earlier = std::make_unique<DS_SafePtr<DS_ABObj>>(MakeObject(kGuid));
  DS_ABObj* const third = earlier->Get();
  later.reset();  // the one built last is there
  EXPECT_EQ(FindRenderObject(kGuid), third);
  auto fourth = std::make_unique<DS_SafePtr<DS_ABObj>>(MakeObject(kGuid));
  fourth.reset();  // the one named goes: the one before it again
  EXPECT_EQ(FindRenderObject(kGuid), third);
  earlier.reset();
  EXPECT_EQ(FindRenderObject(kGuid), nullptr);
}

TEST(RenderObjectTest, DependedTimeLinesFindTheirObjectThroughTheMap) {
  DS_SafePtr<DS_ABObj> watched = MakeObject(kGuid);
  QVK_DependedTimeLine line;
  line.watched.SetValue(kGuid);
  line.ResolveLinks();
  EXPECT_EQ(line.WatchedTiming(), &watched->item->timing);
}

// A manual line that hides the object until 1.95 s and shows it from then to 4 s, without fades.
void UseManualLine(TestItem& item) {
  auto line = std::make_unique<QVK_ManualTimeLine>();
  line->InsertInterval({1.95f, 4.0f, 1.95f, 4.0f});
  item.timing.SetValue(2);
  item.timing.SetTimeLine(std::move(line));
}

TEST(RenderObjectTest, OwnClockFollowsTheTimeLineInTimeMode2) {
  struct Case {
    const char* what;
    int timeMode;
    uint32_t flags;
    float expectedTotal;  // after stepping 0.1 s at a time to 3 s
  };
  const Case cases[] = {
      {"time mode 2: stands while hidden", 2, 0, 1.1f},
      {"time mode 2 with flag 0x20: runs", 2, QVK_SmartTiming::kNoAlphaScaling, 3.0f},
      {"time mode 0: runs", 0, 0, 3.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DS_SafePtr<DS_ABObj> object = MakeObject();
    TestItem& item = static_cast<TestItem&>(*object->item);
    UseManualLine(item);
    item.timing.timeMode.SetValue(c.timeMode);
    item.timing.flags = c.flags;
    for (int i = 1; i <= 30; ++i) object->AdvanceTime(0.1f * static_cast<float>(i));
    EXPECT_NEAR(item.total, c.expectedTotal, 1e-4f);
    EXPECT_NEAR(AsTest(object).totals.back(), c.expectedTotal, 1e-4f);
  }
}

TEST(RenderObjectTest, SlideRestartStepsBackAndRestartFlagResets) {
  DS_SafePtr<DS_ABObj> object = MakeObject();
  TestItem& item = static_cast<TestItem&>(*object->item);
  object->AdvanceTime(0.1f);
  object->AdvanceTime(5.0f);
  // The slide starts again: the first step is negative by the time the slide had run.
  object->AdvanceTime(0.0f);
  EXPECT_FLOAT_EQ(AsTest(object).totals.back(), 0.0f);

  object->AdvanceTime(0.2f);
  const float lineTime = item.timing.Current()->LocalTime();
  ASSERT_GT(lineTime, 0.0f);
  item.restart.SetValue(0);
  object->OnSlideStart();
  EXPECT_EQ(item.resets, 0);
  EXPECT_EQ(item.timing.Current()->LocalTime(), lineTime);

  item.restart.SetValue(1);
  object->OnSlideStart();
  EXPECT_EQ(item.resets, 1);
  EXPECT_EQ(item.timing.Current()->LocalTime(), 0.0f);
  EXPECT_FLOAT_EQ(item.lastLocal, 0.2f);  // the times are kept

  object->Restart();
  EXPECT_EQ(item.resets, 2);
  EXPECT_EQ(item.lastLocal, 0.0f);
  EXPECT_EQ(item.total, 0.0f);
}

TEST(RenderObjectTest, OnlyObjectsThatSampleTheSceneEndTheLayer) {
  DS_2D_Light renderer;
  for (const int needs : {0, 1}) {
    DS_SafePtr<DS_ABObj> object = MakeObject();
    AsTest(object).needs = needs;
    int drawn = 0;
    AsTest(object).draw = [&](DS_2D_Light&) { ++drawn; };
    renderer.flags = 0;
    int captures = 2;
    object->Render(renderer, captures);
    EXPECT_EQ(drawn, 1);
    EXPECT_EQ(captures, 2 - needs);
    EXPECT_EQ((renderer.flags & DS_2D_Light::kCaptureHanded) != 0, needs != 0);
  }
}

TEST(RenderObjectTest, PointerGoesToTheItem) {
  DS_SafePtr<DS_ABObj> object = MakeObject();
  static_cast<TestItem&>(*object->item).hoverAnswer = 1;
  EXPECT_EQ(object->HoverAt(3, 4), 1);
  EXPECT_EQ(object->GetKind(), 3);
  EXPECT_EQ(object->GetTiming(), &object->item->timing);
}

}  // namespace
