// The clock: its record, the hands' angles from an injected local time, and the rectangle that
// follows the centre and the size.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "archive_writer/archive_writer.h"
#include "core/archive.h"
#include "document/register_classes.h"
#include "objects/meshes/clock.h"
#include "objects/register_classes.h"
#include "scene_fixture.h"

namespace {

using archive_writer::ArchiveWriter;

// The date fields stay zero; the angles are checked from hour, minute and second alone.
std::tm Time(int h, int m, int s) {
  std::tm t{};
  t.tm_hour = h;
  t.tm_min = m;
  t.tm_sec = s;
  return t;
}

// What InjectedTime hands out. SetUp restores only the success flag, so a test that reads the time
// sets `injected` itself first.
std::tm injected{};
bool injectedOk = true;
bool InjectedTime(std::tm& out) {
  out = injected;
  return injectedOk;
}

class ClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Registered before any read: the record names its classes by string, and the reader has to
    // turn those names into objects.
    RegisterDocumentClasses();
    RegisterObjectsClasses();
    SetLocalTimeReader(&InjectedTime);
    injectedOk = true;
  }
  // Takes InjectedTime out again, so the injected time does not outlast the test.
  void TearDown() override { SetLocalTimeReader(nullptr); }
};

TEST_F(ClockTest, TheRecordFromItsTable) {
  ArchiveWriter w;
  // The derived class's fields come first, then each base under its own header. The last two
  // numbers here are the centre, read into extra1 and extra2.
  w.ClassHeader(u"DS_ClockConstructor", 1).Int(1).Int(2).Int(3).Int(4).Int(300).Int(200);
  w.WString(u"hands.png").Int64(5);
  w.ClassHeader(u"DS_3D_Obj_Ctrl", 1).UInt(1).UInt(240).WString(u"face.png").Int64(6).WString(u"clock.x").Int64(7);
  w.ClassHeader(u"DS_ViewObjCtrl", 2).Int(0).Int(640).Int(0).Int(480).Int(0).Int(0);
  w.Float(0.0f).Float(1.0f).Float(0.0f).Float(1.0f).Bool(false).UInt(50);
  w.ClassHeader(u"DS_ABObj_Constructor", 1).WString(u"clock");
  // Stands right after the record: it reads back intact only if the reader consumed exactly the
  // record's bytes.
  w.UInt(0xC0FFEE);
  std::unique_ptr<DS_ABObj_Constructor> item;
  uint32_t sentinel = 0;
  ASSERT_TRUE(scene_testing::ReadWithSentinel(w.TakeData(), item, sentinel));
  auto* clock = dynamic_cast<DS_ClockConstructor*>(item.get());
  ASSERT_NE(clock, nullptr);
  EXPECT_EQ(sentinel, 0xC0FFEEu);
  EXPECT_EQ(clock->rectangle.extra1.value, 300);
  EXPECT_EQ(clock->rectangle.extra2.value, 200);
  EXPECT_EQ(clock->handsLink.path, u"hands.png");
  EXPECT_EQ(clock->handsLink.id, 5);
  EXPECT_EQ(clock->size.value, 240u);
  EXPECT_EQ(clock->meshLink.id, 7);
}

TEST_F(ClockTest, HandsStandAtTheLocalTime) {
  struct Case {
    int h, m, s;
    float hour, minute;
  };
  // 15:30 puts the hour hand at 3.5 x 30 = 105 degrees, the hour taken modulo 12. Seconds move the
  // minute hand (30 s is 3 degrees) but not the hour hand, which stays at 0.
  for (const Case& c : {Case{15, 30, 0, 105.0f, 180.0f}, Case{0, 0, 30, 0.0f, 3.0f}, Case{12, 0, 0, 0.0f, 0.0f},
                        Case{23, 59, 0, 359.5f, 354.0f}}) {
    SCOPED_TRACE(c.h);
    EXPECT_FLOAT_EQ(AC_ClockArrow::Angle(true, Time(c.h, c.m, c.s)), c.hour);
    EXPECT_FLOAT_EQ(AC_ClockArrow::Angle(false, Time(c.h, c.m, c.s)), c.minute);
  }
  // The hand's node turns about y by its angle; an unreadable time keeps the last angle.
  AC_ClockArrow minute(false);
  TransformNode node;
  injected = Time(10, 15, 0);  // 90 degrees
  minute.Update(node);
  // A quarter turn about y has cosine 0 in _11 and sine 1 in _31.
  EXPECT_NEAR(node.world._11, 0.0f, 1e-6f);
  EXPECT_NEAR(node.world._31, 1.0f, 1e-6f);
  injectedOk = false;
  // Overwritten so that the sine checked below has to come from the second Update.
  node.world = D3DXMATRIX();
  minute.Update(node);
  EXPECT_NEAR(node.world._31, 1.0f, 1e-6f);
}

TEST_F(ClockTest, TheRectangleFollowsTheCentreAndTheSize) {
  DS_ClockConstructor clock;
  clock.rectangle.extra1.value = 500;
  clock.rectangle.extra2.value = 300;
  // Odd on purpose: half of 401 is cut to 200, so the rectangle spans 300 to 700, 400 wide.
  clock.size.value = 401;
  // Construction alone already places the rectangle; Update is not needed for the first four
  // checks.
  AC_Static place(&clock);
  EXPECT_EQ(clock.rectangle.left.value, 300);
  EXPECT_EQ(clock.rectangle.right.value, 700);
  EXPECT_EQ(clock.rectangle.top.value, 100);
  EXPECT_EQ(clock.rectangle.bottom.value, 500);
  clock.rectangle.extra1.value = 100;
  TransformNode root;  // a mesh unit maps to size x 0.01 pixels, centred on the centre
  D3DXMatrixScaling(&root.local, 0.01f, 0.01f, 0.01f);
  // Recomputes the rectangle from the moved centre, 100 - 200 = -100, while the matrix scales by
  // the whole size, 401 x 0.01 = 4.01, not by the truncated width.
  place.Update(root);
  EXPECT_EQ(clock.rectangle.left.value, -100);
  EXPECT_NEAR(root.world._11, 4.01f, 1e-4f);
  EXPECT_NEAR(root.world._41, 100.0f, 1e-4f);
  EXPECT_NEAR(root.world._42, 300.0f, 1e-4f);
}

}  // namespace
