// Butterflies: the record by version and the steering, travel and wing rules of one butterfly.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "archive_writer/archive_writer.h"
#include "core/archive.h"
#include "document/register_classes.h"
#include "objects/meshes/butterfly.h"
#include "objects/register_classes.h"
#include "platform/sys/crt_rand.h"
#include "scene_fixture.h"

namespace {

using archive_writer::ArchiveWriter;

// Checks that a butterfly record reads back in versions 1 and 2, then drives single butterflies by
// hand through steering, one timed update and eased values. The fixture supplies a constructor
// item and a 1000 x 500 scene; each flight test builds its butterfly on that item, which also
// carries the motion clock. State is set directly on the butterfly before a call, so the expected
// numbers follow from a few inputs.
class ButterflyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterDocumentClasses();
    RegisterObjectsClasses();
    // The scene fit is reached through a reference to shared state, so a copy is kept here and
    // written back in TearDown; otherwise the changed size would leak into later tests.
    saved_ = GetCurrentSceneFit();
    GetCurrentSceneFit().imageWidth = 1000;
    GetCurrentSceneFit().imageHeight = 500;
    platform::SRand(3);
    // The bounds are fractions of the image size: 0.2 to 0.8 of 1000 x 500 gives x 200..800 and y
    // 100..400.
    item_.left = 0.2f;
    item_.right = 0.8f;
    item_.top = 0.2f;
    item_.bottom = 0.8f;
  }
  void TearDown() override { GetCurrentSceneFit() = saved_; }

  DS_SceneFit saved_;
  DS_ButterflyConstructor item_;
};

TEST_F(ButterflyTest, RecordsOfBothVersions) {
  for (uint32_t version : {1u, 2u}) {
    SCOPED_TRACE(version);
    ArchiveWriter w;
    w.ClassHeader(u"DS_ButterflyConstructor", version).WString(u"body.png").Int64(1).WString(u"body.x").Int64(2);
    w.UInt(30).UInt(40);
    // Only version 2 stores the wing scale; a version 1 record must leave it at 1.0.
    if (version >= 2) w.Float(1.5f);
    w.ClassHeader(u"DS_3D_Obj_Ctrl", 1).UInt(3).UInt(80).WString(u"wing.png").Int64(4).WString(u"wing.x").Int64(5);
    w.ClassHeader(u"DS_ViewObjCtrl", 2).Int(0).Int(640).Int(0).Int(480).Int(0).Int(0);
    w.Float(0.1f).Float(0.9f).Float(0.0f).Float(1.0f).Bool(true).UInt(50);
    w.ClassHeader(u"DS_ABObj_Constructor", 1).WString(u"butterflies");
    // A marker straight after the record: it reads back intact only if the reader consumed exactly
    // the record's bytes for that version.
    w.UInt(0xC0FFEE);
    std::unique_ptr<DS_ABObj_Constructor> item;
    uint32_t sentinel = 0;
    ASSERT_TRUE(scene_testing::ReadWithSentinel(w.TakeData(), item, sentinel));
    auto* b = dynamic_cast<DS_ButterflyConstructor*>(item.get());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(sentinel, 0xC0FFEEu);
    EXPECT_EQ(b->bodyMesh.path, u"body.x");
    EXPECT_FLOAT_EQ(b->second.result, 40.0f);
    EXPECT_FLOAT_EQ(b->wingScale, version >= 2 ? 1.5f : 1.0f);
    EXPECT_EQ(b->instanceCount.value, 3u);
    EXPECT_EQ(b->meshLink.id, 5);
    EXPECT_FLOAT_EQ(b->left, 0.1f);
  }
}

TEST_F(ButterflyTest, OutsideTheAreaItTurnsBackAtFullSpeed) {
  struct Case {
    float x, y, start;
    float heading, headingRate;
    int mode;
    float vertical;
  };
  // Area 200..800 x 100..400.
  for (const Case& c : {Case{100, 250, -90, 0.0f, 350.0f, 0, 50.0f}, Case{100, 250, 90, 0.0f, -350.0f, 0, 50.0f},
                        Case{900, 250, 90, -180.0f, -350.0f, 0, 50.0f}, Case{500, 50, 90, 90.0f, 0.0f, 1, 100.0f},
                        Case{500, 450, 90, 90.0f, 0.0f, 0, -190.0f}}) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " from " << c.start);
    AC_Butterfly b(&item_);
    b.heading = {c.start, c.start, 350.0f};
    b.x = c.x;
    b.y = c.y;
    b.Steer();
    EXPECT_EQ(b.heading.target, c.heading);
    // A zero rate marks the rows that leave only through the top or bottom; there the heading
    // target stays 90, and neither turn rate nor forward speed is checked.
    if (c.headingRate != 0.0f) {
      EXPECT_EQ(b.heading.rate, c.headingRate);
      EXPECT_EQ(b.forward.target, 300.0f);
    }
    EXPECT_EQ(b.mode, c.mode);
    EXPECT_EQ(b.vertical.target, c.vertical);
  }
}

TEST_F(ButterflyTest, TravelWingsAndAStoppedClock) {
  AC_Butterfly b(&item_);
  b.x = 500;
  b.y = 250;
  b.heading = {90.0f, 90.0f, 350.0f};  // across the slide plane: no sideways travel
  // Current and target are equal, so the speed stays 40 and a 0.1 step moves y from 250 to 254.
  b.vertical = {40.0f, 40.0f, 250.0f};
  b.lastDecision = 1e9f;  // no decisions
  item_.motionTime = 0.0f;
  item_.motionStep = 0.1f;
  TransformNode node;
  b.Update(node);
  EXPECT_NEAR(b.x, 500.0f, 1e-3f);
  EXPECT_NEAR(b.y, 254.0f, 1e-3f);
  EXPECT_FLOAT_EQ(b.wingAngle, 70.0f);  // 0.1 x 7 x 100
  EXPECT_EQ(b.wingRate, -160.0f);       // past the upper limit
  EXPECT_EQ(b.wing1->cull, 1);
  EXPECT_EQ(b.wing2->cull, 0);
  EXPECT_NEAR(b.wing2->matrix._11, -b.wing1->matrix._11, 1e-6f);  // the mirror image
  // With no motion step nothing moves, flaps or decides.
  item_.motionStep = 0.0f;
  const AC_Butterfly before = b;
  b.Update(node);
  EXPECT_EQ(b.x, before.x);
  EXPECT_EQ(b.y, before.y);
  EXPECT_EQ(b.wingAngle, before.wingAngle);
  EXPECT_EQ(b.mode, before.mode);
}

TEST_F(ButterflyTest, EasedValuesStopAtTheirTargets) {
  struct Case {
    AC_Butterfly::Eased value;
    float step, expected;
  };
  // In turn: 0 + 50 x 0.1 = 5; 0 + 50 would pass 10 and stops there; 10 - 50 stops at 0; a value
  // already at its target stays put.
  for (const Case& c : {Case{{0, 10, 50}, 0.1f, 5.0f}, Case{{0, 10, 50}, 1.0f, 10.0f},
                        Case{{10, 0, -50}, 1.0f, 0.0f}, Case{{3, 3, 50}, 1.0f, 3.0f}}) {
    AC_Butterfly::Eased e = c.value;
    e.Step(c.step);
    EXPECT_FLOAT_EQ(e.current, c.expected);
  }
}

}  // namespace
