// The concrete sprite constructors: records by version read from bytes laid out by hand, and each
// constructor's motion rule as a table over scripted sprites.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "document/timing.h"
#include "platform/sys/crt_rand.h"
#include "sprites/constructors/creatures.h"
#include "sprites/constructors/discharge_fx.h"
#include "sprites/constructors/explosion.h"
#include "sprites/constructors/flashes.h"
#include "sprites/constructors/flow_rain.h"
#include "sprites/constructors/pulsing.h"
#include "sprites/constructors/static_objects.h"
#include "sprites/record_bytes.h"

namespace {

using sprite_records::Bytes;
using sprite_records::ReadItem;

// A "DS_BaseSpriteProp" record of `version` (4 to 7): the view record (area fractions 0.1 to 0.9 across,
// 0 to 1 down, motion speed 50), 3 sprites of size 20, transparency 0, blend 0, colour 0x0000FF, spin
// 0.5, range 0.25 to 0.75, size factors 1 to 1, no texture links, one frame.
Bytes& SpriteProp(Bytes& b, uint32_t version = 7) {
  // The parts go in the order in which they are read back: the nested view record first, then the
  // sprite fields. Moving a field here shifts what every later read sees.
  b.Text(u"DS_BaseSpriteProp").U32(version);
  b.Text(u"DS_ViewObjCtrl").U32(2).I32(0).I32(640).I32(0).I32(480).I32(0).I32(0);
  b.F32(0.1f).F32(0.9f).F32(0.0f).F32(1.0f).U8(0).U32(50).ItemBase();
  b.U32(3).U32(20).U32(0).I32(0).U32(0x0000FF).F32(0.5f).F32(0.25f).F32(0.75f).F32(1.0f).F32(1.0f);
  b.Text(u"").I64(0).Text(u"").I64(0);
  b.U32(1).F32(0.0f).U32(1).F32(0.0f).U8(0);
  // The version tails add up: a version 4 record ends with one int, version 5 has three, version 6
  // has four, and version 7 puts the 100 after those four. A missing step would leave the reader
  // short of bytes or out of line.
  if (version >= 4) b.I32(0);
  if (version >= 5) b.I32(0).I32(0);
  if (version >= 6) b.I32(0);
  if (version >= 7) b.U32(100);
  return b;
}

// The base record's fields that every reader must reach.
template <class T>
void ExpectBase(const T& item) {
  // The base record follows the constructor's own fields, so a reader that takes one field too
  // many or too few above it gets wrong values here. Count and size come from the sprite part,
  // left from the nested view record, and rangeMax from further on in the sprite part.
  EXPECT_EQ(item.spriteCount.value, 3u);
  EXPECT_EQ(item.spriteSize.value, 20u);
  EXPECT_FLOAT_EQ(item.left, 0.1f);
  EXPECT_FLOAT_EQ(item.rangeMax, 0.75f);
}

// Gives each test a scene of 1000 x 500 pixels and a fixed random seed. The positions expected
// below, such as 500 for the bottom edge, rest on that size.
class ConstructorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied before the size is changed, since GetCurrentSceneFit hands out the shared object
    // itself and TearDown has to put the old values back for tests outside this fixture.
    saved_ = GetCurrentSceneFit();
    GetCurrentSceneFit().imageWidth = 1000;
    GetCurrentSceneFit().imageHeight = 500;
    // Starting places, speeds and frame picks come from random draws; seeding before each test
    // makes them the same whichever tests ran earlier.
    platform::SRand(11);
  }
  void TearDown() override { GetCurrentSceneFit() = saved_; }

  // A sprite as the sprite array makes it: the base's fields, then the constructor's own.
  template <class T>
  static SpriteInstance NewSprite(T& item) {
    SpriteInstance s;
    // The second argument is the height as a share of the width: 1.0 gives a square, so a size of
    // 20 has half extents of 10 and 10. A size of 40 with 0.5 would give 20 and 10.
    item.InitSprite(s, 1.0f);
    item.InitParticle(s);
    return s;
  }
  template <class T>
  static void Step(T& item, SpriteInstance& s, float step) {
    // Sets by hand the clocks that UpdateParticle reads, so a test picks the exact length of a
    // step. The clocks are fields of the item, not of the sprite: each call moves them on for
    // every sprite that shares the item.
    item.motionStep = step;
    item.motionTime += step;
    item.lastMotionClock += step;
    item.UpdateParticle(s);
  }

  DS_SceneFit saved_;
};

// --- records ---

TEST_F(ConstructorTest, FlowRecordsOfEachVersion) {
  struct Case {
    uint32_t version;
    int storedMode, expectedMode;
    int leftEdge;  // the left control's edge mode (0 when the version stores none)
  };
  // Version 1 stores no rotate mode and reads as 0. Version 2 turns a stored 3 into 1, while
  // versions 3 and 4 keep the number as stored.
  for (const Case& c : {Case{1, 0, 0, 0}, Case{2, 3, 1, 0}, Case{3, 3, 3, 0}, Case{4, 2, 2, 1}}) {
    SCOPED_TRACE(c.version);
    Bytes b;
    // The raw 2 and 8 come back as a wobble amplitude of 6.0 and a rate of 2.0, so the reader has
    // to scale them; the direction and the speed are kept as they are.
    b.Text(u"DS_FlowConstructor").U32(c.version).U32(90).U32(2).U32(8).F32(40.0f);
    if (c.version >= 2) b.I32(c.storedMode);
    // One control per side, told apart by two values: side 2, the left, has edge mode 1, and the
    // last field is 300 plus the index, so side 3 must come back with 303. A reader that mixed up
    // the order of the sides would fail on either.
    if (c.version >= 4)
      for (int side = 0; side < 4; ++side)
        b.Text(u"DS_BoundControl").U32(1).I32(side == 2 ? 1 : 0).U32(500).U32(250).U32(100).U32(300 + side);
    // SpriteProp appends to the same bytes and returns them, so the base record lands after the
    // constructor's own fields.
    auto flow = ReadItem<DS_FlowConstructor>(SpriteProp(b).Done());
    ASSERT_TRUE(flow);
    EXPECT_EQ(flow->direction.value, 90u);
    EXPECT_FLOAT_EQ(flow->wobbleAmplitude.result, 6.0f);
    EXPECT_FLOAT_EQ(flow->wobbleRate.result, 2.0f);
    EXPECT_FLOAT_EQ(flow->speed, 40.0f);
    EXPECT_EQ(flow->rotateMode.value, c.expectedMode);
    EXPECT_EQ(flow->bounds[2].edgeMode, c.leftEdge);
    EXPECT_EQ(flow->bounds[3].pauseMax, c.version >= 4 ? 303u : 0u);
    // Checked for the versions without stored controls too: the side belongs to the control's
    // place in the array and does not depend on the record.
    EXPECT_EQ(flow->bounds[3].side, DS_BoundControl::kRight);
    ExpectBase(*flow);
    // Derived values follow the stored direction: 40 pixels per unit towards -y.
    EXPECT_NEAR(flow->flow.x, 0.0f, 1e-4f);
    EXPECT_NEAR(flow->flow.y, -40.0f, 1e-4f);
  }
}

TEST_F(ConstructorTest, RainReadsItsFlowRecordWithThatRecordsVersion) {
  Bytes b;
  // The two versions differ on purpose. Read with the rain's version 1, the flow part would leave
  // its mode unread and the 5 would be taken for the start of the sprite record. With version 2
  // the 5 is read and, like the 3 in the flow test, becomes 1.
  b.Text(u"DS_RainConstructor")
      .U32(1)
      .Text(u"DS_FlowConstructor")
      .U32(2)
      .U32(270)
      .U32(0)
      .U32(0)
      .F32(900.0f)
      .I32(5);
  auto rain = ReadItem<DS_RainConstructor>(SpriteProp(b).Done());
  ASSERT_TRUE(rain);
  EXPECT_EQ(rain->rotateMode.value, 1);
  EXPECT_FLOAT_EQ(rain->speed, 900.0f);
  ExpectBase(*rain);
}

TEST_F(ConstructorTest, CreatureRecords) {
  {
    Bytes b;
    // A bird adds no fields of its own: its record is a version number around a fish record that
    // holds the two speeds.
    b.Text(u"DS_BirdConstructor").U32(1).Text(u"DS_FishConstructor").U32(1).F32(120.0f).F32(30.0f);
    auto bird = ReadItem<DS_BirdConstructor>(SpriteProp(b).Done());
    ASSERT_TRUE(bird);
    EXPECT_FLOAT_EQ(bird->horizontalSpeed, 120.0f);
    EXPECT_FLOAT_EQ(bird->verticalSpeed, 30.0f);
    ExpectBase(*bird);
  }
  // Both versions have the same layout, so the difference checked below comes from the version
  // number alone: version 1 is given a random time line on reading.
  for (uint32_t version : {1u, 2u}) {
    SCOPED_TRACE(version);
    Bytes b;
    b.Text(u"DS_GhostConstructor").U32(version).Text(u"DS_FishConstructor").U32(1).F32(10.0f).F32(20.0f);
    auto ghost = ReadItem<DS_GhostConstructor>(SpriteProp(b).Done());
    ASSERT_TRUE(ghost);
    EXPECT_FLOAT_EQ(ghost->verticalSpeed, 20.0f);
    ExpectBase(*ghost);
    // Null when the current timing is of another kind, which is why the version 1 branch asserts
    // on it before reading its parameters.
    auto* line = dynamic_cast<QVK_RandomTimeLine*>(ghost->timing.Current());
    if (version == 1) {
      ASSERT_NE(line, nullptr);  // fades in and out, 1.5 s each, with no shown or hidden time
      EXPECT_EQ(ghost->timing.KindIndex(), 1);
      EXPECT_EQ(line->params.fadeIn.value, 150u);
      EXPECT_EQ(line->params.fadeOut.value, 150u);
      EXPECT_EQ(line->params.shownMax.value, 0u);
      EXPECT_EQ(line->params.hiddenMax.value, 0u);
    } else {
      EXPECT_EQ(ghost->timing.KindIndex(), 0);
    }
  }
}

TEST_F(ConstructorTest, PulsingAndFlashRecords) {
  {
    Bytes b;
    b.Text(u"DS_GodRayConstructor").U32(1).U32(100);
    auto ray = ReadItem<DS_GodRayConstructor>(SpriteProp(b).Done());
    ASSERT_TRUE(ray);
    EXPECT_EQ(ray->slant.value, 100u);
    ExpectBase(*ray);
  }
  {
    Bytes b;
    b.Text(u"DS_SparkleConstructor").U32(1);
    auto sparkle = ReadItem<DS_SparkleConstructor>(SpriteProp(b).Done());
    ASSERT_TRUE(sparkle);
    ExpectBase(*sparkle);
  }
  {
    Bytes b;
    b.Text(u"DS_FogConstructor").U32(1).F32(7.0f).F32(9.0f);
    auto fog = ReadItem<DS_FogConstructor>(SpriteProp(b).Done());
    ASSERT_TRUE(fog);
    EXPECT_FLOAT_EQ(fog->horizontalSpeed, 7.0f);
    EXPECT_FLOAT_EQ(fog->verticalSpeed, 9.0f);
    ExpectBase(*fog);
  }
  struct Case {
    uint32_t version, min, max;
  };
  // A version 1 flash stores no pauses and must come back with 100 and 500; version 2 stores 30
  // and 60. Both end up with timing kind 1.
  for (const Case& c : {Case{1, 100, 500}, Case{2, 30, 60}}) {
    SCOPED_TRACE(c.version);
    Bytes b;
    b.Text(u"DS_LightingConstructor").U32(c.version);
    if (c.version >= 2) b.U32(30).U32(60);
    auto flash = ReadItem<DS_LightingConstructor>(SpriteProp(b).Done());
    ASSERT_TRUE(flash);
    EXPECT_EQ(flash->pauseMin.value, c.min);
    EXPECT_EQ(flash->pauseMax.value, c.max);
    EXPECT_EQ(flash->timing.KindIndex(), 1);
    ExpectBase(*flash);
  }
}

TEST_F(ConstructorTest, StandingObjectRecords) {
  {
    Bytes b;
    b.Text(u"DS_GrassConstructor").U32(1).F32(5.0f);
    auto grass = ReadItem<DS_GrassConstructor>(SpriteProp(b).Done());
    ASSERT_TRUE(grass);
    EXPECT_FLOAT_EQ(grass->swayAmount, 5.0f);
    // Nothing in the bytes above is named as a time mode for grass, so this pins the mode that a
    // grass item has once it is read.
    EXPECT_EQ(grass->timing.timeMode.value, 2);
    ExpectBase(*grass);
  }
  // A version-1 static object carries its flips itself (its base record is older than the flips); a
  // version-2 one takes them from its base record.
  for (uint32_t version : {1u, 2u}) {
    SCOPED_TRACE(version);
    Bytes b;
    b.Text(u"DS_FlowerConstructor").U32(1).F32(2.5f);
    // Of the six ints the fourth, 80, is the bottom and the sixth, 50, is extra2; the 45 after
    // them is the rotation.
    b.Text(u"DS_StatObjConstructor").U32(version).I32(10).I32(50).I32(20).I32(80).I32(30).I32(50).U32(45);
    if (version == 1) b.I32(1).I32(1);
    // Base version 4 goes with the version 1 object, so that the two ints of 1 written above are
    // the only source of the flips. With base version 7 the flips come from its zeros.
    auto flower = ReadItem<DS_FlowerConstructor>(SpriteProp(b, version == 1 ? 4 : 7).Done());
    ASSERT_TRUE(flower);
    EXPECT_FLOAT_EQ(flower->swayAmount, 2.5f);
    EXPECT_EQ(flower->objectRect.bottom.value, 80);
    EXPECT_EQ(flower->objectRect.extra2.value, 50);
    EXPECT_EQ(flower->rotation.value, 45u);
    EXPECT_EQ(flower->verticalFlip.value, version == 1 ? 1 : 0);
    EXPECT_EQ(flower->horizontalFlip.value, version == 1 ? 1 : 0);
    ExpectBase(*flower);
  }
  Bytes b;
  b.Text(u"DS_DischargeConstructor").U32(1);
  // The fifth int is extra1, so the 7 must arrive there.
  b.Text(u"DS_StatObjConstructor").U32(2).I32(0).I32(0).I32(0).I32(0).I32(7).I32(8).U32(0);
  auto discharge = ReadItem<DS_DischargeConstructor>(SpriteProp(b).Done());
  ASSERT_TRUE(discharge);
  EXPECT_EQ(discharge->objectRect.extra1.value, 7);
  ExpectBase(*discharge);
}

// --- flow ---

TEST_F(ConstructorTest, FlowMovesAlongItsDirection) {
  struct Case {
    unsigned degrees;
    float dx, dy;
  };
  // Degrees run counter-clockwise on a screen whose y grows downwards: 90 is up (dy -1) and 270 is
  // down (dy 1).
  for (const Case& c : {Case{0, 1, 0}, Case{90, 0, -1}, Case{180, -1, 0}, Case{270, 0, 1}}) {
    SCOPED_TRACE(c.degrees);
    DS_FlowConstructor flow;
    flow.speed = 10.0f;
    flow.direction.value = c.degrees;
    // The degrees are written straight into value above, so the movement vector is worked out by
    // an explicit call.
    flow.OnDirection(c.degrees);
    flow.spriteSize.value = 4;
    SpriteInstance s = NewSprite(flow);
    // Far from the edges, so that no edge rule acts. At speed 10 a step of 0.5 moves the sprite 5
    // pixels: for 270 degrees y goes from 250 to 255.
    s.centre = D3DXVECTOR3(500, 250, 0);
    Step(flow, s, 0.5f);
    EXPECT_NEAR(s.centre.x, 500 + 5 * c.dx, 1e-3f);
    EXPECT_NEAR(s.centre.y, 250 + 5 * c.dy, 1e-3f);
  }
}

// One sprite of size 20 moving up at 100 pixels per unit through the top of a 1000 x 500 area; steps of
// 0.1 units.
struct EdgeRun {
  // The item and its one sprite are kept together because the edge tests follow both over many
  // steps: the sprite's place and state, and the item's clock.
  DS_FlowConstructor flow;
  SpriteInstance s;

  // Only the top edge is given the mode and times under test. The times are in thousandths of a
  // unit, so a pause of 300 lasts 0.3 units.
  explicit EdgeRun(int mode, uint32_t fadeOut = 0, uint32_t fadeIn = 0, uint32_t pause = 0) {
    flow.left = 0.0f;
    flow.right = 1.0f;
    flow.speed = 100.0f;
    flow.direction.SetValue(90);
    flow.spriteSize.value = 20;
    auto& top = flow.bounds[DS_BoundControl::kTop];
    top.edgeMode = mode;
    top.fadeOutTime = fadeOut;
    top.fadeInTime = fadeIn;
    // With least and greatest equal, the random choice of a pause has one outcome and the tests
    // can count steps.
    top.pauseMin = top.pauseMax = pause;
    flow.InitSprite(s, 1.0f);
    flow.InitParticle(s);
    s.vectorB.z = 0.0f;  // no wobble
    // With half extents of 10 the sprite covers y 5 to 25, wholly inside. Steps of 10 pixels then
    // take the centre to 5, -5 and -15, which the tests below count on.
    s.centre = D3DXVECTOR3(500, 15, 0);
  }
  void Step() {
    flow.motionStep = 0.1f;
    flow.motionTime += 0.1f;
    flow.UpdateParticle(s);
  }
};

TEST_F(ConstructorTest, AWrapEdgeFadesOutPausesAndReentersAtTheOppositeEdge) {
  EdgeRun run(DS_BoundControl::kWrap, /*fadeOut=*/200, /*fadeIn=*/100, /*pause=*/300);
  run.Step();  // y 5: partly out only
  EXPECT_EQ(run.s.state, -1);
  // The lower edge is at y 5, so the sprite still shows and a wrap edge leaves it alone. One step
  // later that edge is at -5 and the sprite has left the area.
  run.Step();  // y -5
  run.Step();  // y -15: wholly out, fading starts
  EXPECT_EQ(run.s.state, DS_BoundControl::kTop);
  EXPECT_FLOAT_EQ(run.s.opacityFactor, 1.0f);
  run.Step();  // still moving while fading: 0.1 x 1000 / 200
  EXPECT_NEAR(run.s.centre.y, -25.0f, 1e-3f);
  EXPECT_NEAR(run.s.opacityFactor, 0.5f, 1e-5f);
  // The second fading step takes the opacity from 0.5 to 0. The state goes back to -1 and flag 1
  // marks the pause, so fading and pausing are told apart by these two fields.
  run.Step();  // faded: pause of 0.3 units starts
  EXPECT_EQ(run.s.state, -1);
  EXPECT_EQ(run.s.flag, 1);
  const float y = run.s.centre.y;
  run.Step();  // paused, so it does not move, and is carried to the bottom with a new x
  // The bottom edge at 500, plus the half height of 10, less one pixel: the top of the sprite is
  // at 499, just inside, so it does not count as wholly out at the bottom.
  EXPECT_NEAR(run.s.centre.y, 500.0f + 10.0f - 1.0f, 1e-3f);
  EXPECT_NE(y, run.s.centre.y);
  // The counter stays at 1 from the carry to the other side until the sprite has faded in again,
  // and is back at 0 at the end.
  EXPECT_EQ(run.s.counter, 1);
  run.Step();
  run.Step();
  EXPECT_EQ(run.s.flag, 1);  // still waiting
  // Two steps are taken past the third, because sums of 0.1 in floats need not land exactly on
  // 0.3. The fade-in then needs a single step, as 0.1 x 1000 / 100 is 1.
  run.Step();
  run.Step();  // the pause has run out; faded in at once at 0.1 x 1000 / 100
  EXPECT_EQ(run.s.flag, 0);
  EXPECT_EQ(run.s.state, -1);
  EXPECT_FLOAT_EQ(run.s.opacityFactor, 1.0f);
  EXPECT_EQ(run.s.counter, 0);
}

TEST_F(ConstructorTest, BounceAndPauseEdgesSendTheSpriteBack) {
  {
    EdgeRun run(DS_BoundControl::kBounce);
    // A bounce acts as soon as the sprite's own edge, here at y -5, passes the top; the wrap above
    // and the pause below wait until the whole sprite is out.
    run.Step();  // y 5: its edge crosses and it turns at once
    // vectorA holds a factor on the flow, not a direction: the flow points up, so -1 sends the
    // sprite down.
    EXPECT_EQ(run.s.vectorA.y, -1.0f);
    EXPECT_EQ(run.s.state, DS_BoundControl::kTop);
    // The state remembers the edge it turned at until the sprite is inside again. At y 15 its
    // upper edge is at 5, so the state goes back to -1.
    run.Step();  // back inside, released
    EXPECT_NEAR(run.s.centre.y, 15.0f, 1e-3f);
    EXPECT_EQ(run.s.state, -1);
  }
  {
    EdgeRun run(DS_BoundControl::kPause, 0, 0, /*pause=*/250);
    for (int i = 0; i < 3; ++i) run.Step();  // wholly out at y -15
    EXPECT_EQ(run.s.flag, 1);
    EXPECT_EQ(run.s.vectorA.y, -1.0f);
    run.Step();  // drawn back to just outside: y -9
    const float y = run.s.centre.y;
    // At -9 the lower edge is at y 1, so one pixel of the sprite reaches into the area while it is
    // held.
    EXPECT_NEAR(y, -9.0f, 1e-3f);
    run.Step();
    EXPECT_EQ(run.s.centre.y, y);  // held
    EXPECT_EQ(run.flow.exportBreak, 1);
    // The pause began in the third step, so this sixth step makes it 0.3 units. The sprite is let
    // go here and moves from the next step on.
    run.Step();  // paused 0.3 > 0.25: released
    EXPECT_EQ(run.s.flag, 0);
    run.Step();
    EXPECT_GT(run.s.centre.y, y);  // on its way back
  }
}

TEST_F(ConstructorTest, AFadingFlowShowsFewerSpritesInModeZeroAndFainterOnesInModeOne) {
  struct Case {
    int mode;
    unsigned count, visible;
    uint32_t alpha;
  };
  // At a time line alpha of 0.5, mode 0 shows 10 x 0.5 = 5 sprites, but a lone sprite is not
  // rounded away to none. Mode 1 keeps the ten and dims them: 255 x 0.5 = 127.5, cut to 0x7F. Mode
  // 2 changes neither.
  for (const Case& c : {Case{0, 10, 5, 0xFF}, Case{0, 1, 1, 0xFF}, Case{1, 10, 10, 0x7F}, Case{2, 10, 10, 0xFF}}) {
    SCOPED_TRACE(c.mode);
    DS_FlowConstructor flow;
    flow.timing.timeMode.value = c.mode;
    flow.spriteCount.value = c.count;
    flow.timing.Current()->alpha = 0.5f;
    EXPECT_EQ(flow.GetVisibleCount(), c.visible);
    EXPECT_EQ(flow.ApplyOpacity(0xFF123456) >> 24, c.alpha);
  }
}

TEST_F(ConstructorTest, ARainDropBelowTheRangeRestartsWithItsRateReversed) {
  DS_RainConstructor rain;
  rain.spriteSize.value = 4;
  rain.rangeMin = 0.2f;
  rain.rangeMax = 0.8f;
  SpriteInstance s = NewSprite(rain);
  // At a rate of -1 a step of 0.1 would bring the opacity to 0.15, below the range. It is held at
  // 0.2, the rate turns positive, and the drop gets a new place.
  s.opacityFactor = 0.25f;
  s.signedRate = -1.0f;
  const D3DXVECTOR3 before = s.centre;
  Step(rain, s, 0.1f);
  EXPECT_FLOAT_EQ(s.opacityFactor, 0.2f);
  EXPECT_FLOAT_EQ(s.signedRate, 1.0f);
  EXPECT_NE(s.centre.x, before.x);
  EXPECT_EQ(s.colour >> 24, 51u);  // 255 x 0.2
}

// Rain as a project keeps it: 20 drops of size 10 falling through the whole 1000 x 500 area, frames of
// 0.02 s at normal motion speed. Drops leave through the bottom and come back at the top, whatever the
// edges' fades and pauses, and the edges never touch a drop's own opacity.
TEST_F(ConstructorTest, RainKeepsFallingThroughItsAreaAndItsDropsKeepTheirOpacity) {
  struct Case {
    const char* name;
    float spin;
    uint32_t fadeOut, fadeIn, pauseMax;
    // The least number of drops that must show at each check. It is lower with fading and pausing
    // edges, where drops spend part of their time waiting outside.
    size_t leastInside;
  };
  for (const Case& c : {Case{"defaults", 0.0f, 0, 0, 0, 15}, Case{"fading and pausing edges", 0.0f, 200, 100, 100, 5},
                        Case{"twinkling drops", 0.5f, 0, 0, 0, 15}}) {
    SCOPED_TRACE(c.name);
    // Seeded again for each case, so that a case starts from the same draws whatever the one
    // before it used up.
    platform::SRand(5);
    DS_RainConstructor rain;
    rain.spriteSize.value = 10;
    rain.spinSpeed = c.spin;
    for (DS_BoundControl& edge : rain.bounds) {
      edge.fadeOutTime = c.fadeOut;
      edge.fadeInTime = c.fadeIn;
      edge.pauseMax = c.pauseMax;
    }
    std::vector<SpriteInstance> drops;
    for (int i = 0; i < 20; ++i) drops.push_back(NewSprite(rain));
    std::vector<float> opacities;
    for (const SpriteInstance& d : drops) opacities.push_back(d.opacityFactor);
    // The three times are marks along one run: the drops are not made anew, and motionTime carries
    // on from the mark before.
    for (const float seconds : {0.5f, 2.0f, 4.0f}) {
      while (rain.motionTime < seconds - 0.01f)
        for (SpriteInstance& d : drops) Step(rain, d, 0.02f);
      size_t inside = 0;
      // A drop counts when any part of it is within the height: with a half height of 5, one
      // centred at y -4 still counts, one at -6 does not.
      for (const SpriteInstance& d : drops)
        inside += d.centre.y + d.halfHeight > 0.0f && d.centre.y - d.halfHeight < 500.0f ? 1 : 0;
      EXPECT_GE(inside, c.leastInside) << seconds << " s";
    }
    // Twinkling changes a drop's opacity by design, so the comparison holds only for the cases
    // without spin.
    if (c.spin == 0.0f) {
      for (size_t i = 0; i < drops.size(); ++i) EXPECT_EQ(drops[i].opacityFactor, opacities[i]) << i;
    }
  }
}

// A drop that twinkles out while an edge holds it paused starts again as a new drop that falls.
TEST_F(ConstructorTest, ARainDropRestartedWhilePausedFallsAgain) {
  DS_RainConstructor rain;
  rain.spriteSize.value = 4;
  rain.rangeMin = 0.2f;
  SpriteInstance s = NewSprite(rain);
  s.state = -1;
  s.flag = 1;  // the pause an edge gives a faded drop before it wraps
  // The edge's fade is stored apart from opacityFactor, which belongs to the twinkling. Here the
  // drop is faded out by the edge while its own opacity is still 0.21.
  DS_RainConstructor::SetEdgeFade(s, 0.0f);
  // One step of 0.02 at a rate of -1 gives 0.19, just under the 0.2 of the range, so the restart
  // happens in the very next update.
  s.opacityFactor = 0.21f;
  s.signedRate = -1.0f;
  Step(rain, s, 0.02f);  // twinkles out: a new drop
  // The restart has to clear both the pause and the edge's fade: with the flag left the new drop
  // would hang still, and with the fade left at 0 it would not be seen.
  EXPECT_EQ(s.flag, 0);
  EXPECT_EQ(DS_RainConstructor::EdgeFade(s), 1.0f);
  const float y = s.centre.y;
  Step(rain, s, 0.02f);
  EXPECT_GT(s.centre.y, y);
}

// --- fish, birds, ghosts ---

TEST_F(ConstructorTest, FishTurnUpAndDownAtOnceAndSidewaysOnceOut) {
  DS_FishConstructor fish;
  fish.spriteSize.value = 20;
  SpriteInstance s = NewSprite(fish);
  struct Case {
    // Where the sprite is put and how it moves before the update, then the velocity and the signed
    // half width expected after it.
    D3DXVECTOR3 centre, velocity;
    D3DXVECTOR3 turned;
    float halfWidth;
  };
  // Steps of 0 time, so only the turns act.
  for (const Case& c : {Case{{5, 250, 0}, {-10, 0, 0}, {-10, 0, 0}, -10},     // on the left edge: keeps going
                        Case{{-11, 250, 0}, {-10, 0, 0}, {10, 0, 0}, 10},     // wholly out: turns, unmirrored
                        Case{{1011, 250, 0}, {10, 0, 0}, {-10, 0, 0}, -10},   // out on the right: turns, mirrored
                        Case{{500, 9, 0}, {10, -5, 0}, {10, 5, 0}, 10},       // edge over the top: turns down
                        Case{{500, 491, 0}, {10, 5, 0}, {10, -5, 0}, 10}}) {  // edge over the bottom: turns up
    s.centre = c.centre;
    s.vectorB = c.velocity;
    // The sign of the half width mirrors the picture, so it has to agree with the direction of
    // travel before the update too. One sprite serves all the cases, so its fields are set again
    // each time.
    s.halfWidth = c.velocity.x < 0 ? -10.0f : 10.0f;
    fish.lastMotionClock = s.timerA;  // no speed change
    fish.motionStep = 0.0f;
    fish.UpdateParticle(s);
    EXPECT_EQ(s.vectorB.x, c.turned.x) << c.centre.x << "," << c.centre.y;
    EXPECT_EQ(s.vectorB.y, c.turned.y) << c.centre.x << "," << c.centre.y;
    EXPECT_EQ(s.halfWidth, c.halfWidth) << c.centre.x << "," << c.centre.y;
  }
}

TEST_F(ConstructorTest, BirdsKeepAboveSevenTenthsOfTheirSpeeds) {
  DS_BirdConstructor bird;
  bird.spriteSize.value = 20;
  bird.horizontalSpeed = 100.0f;
  bird.verticalSpeed = 50.0f;
  SpriteInstance s = NewSprite(bird);
  s.centre = D3DXVECTOR3(500, 250, 0);
  s.vectorB = D3DXVECTOR3(-10.0f, 0.0f, 0.0f);
  bird.motionStep = 0.0f;
  bird.UpdateParticle(s);
  // A vertical speed of 0 is raised to 0.7 x 50 = 35. The sideways speed keeps its sign and may be
  // anything from 70 to 100, hence the range below.
  EXPECT_FLOAT_EQ(s.vectorB.y, 35.0f);
  EXPECT_LE(s.vectorB.x, -70.0f);
  EXPECT_GE(s.vectorB.x, -100.0f);
}

TEST_F(ConstructorTest, GhostsFadeWithTheTimeLineAndTheFirstAfterAHiddenPeriodMoves) {
  DS_GhostConstructor ghost;
  ghost.spriteSize.value = 20;
  SpriteInstance a = NewSprite(ghost), b = NewSprite(ghost);
  a.centre = b.centre = D3DXVECTOR3(500, 250, 0);
  // The time line is set by hand here, so each update sees exactly the state and alpha written
  // just before it.
  QVK_Timing& line = *ghost.timing.Current();
  line.state = QVK_Timing::kShown;
  line.alpha = 1.0f;
  ghost.motionStep = 0.0f;
  ghost.UpdateParticle(a);
  EXPECT_EQ(a.colour >> 24, 127u);  // 50 percent transparency
  line.state = QVK_Timing::kHidden;
  // This update during the hidden state is what prepares the move. The first update after it, that
  // of a, uses it up, so b, updated next in the same fade-in, stays where it is.
  ghost.UpdateParticle(a);
  line.state = QVK_Timing::kFadingIn;
  line.alpha = 0.5f;
  ghost.UpdateParticle(a);
  ghost.UpdateParticle(b);
  EXPECT_FALSE(a.centre.x == 500.0f && a.centre.y == 250.0f);  // placed anew
  EXPECT_EQ(b.centre.x, 500.0f);                               // only the first one
  EXPECT_FLOAT_EQ(b.opacityFactor, 0.5f);
}

// --- pulsing ---

TEST_F(ConstructorTest, OpacityPulsesBetweenTheBounds) {
  struct Case {
    float opacity, rate;
    float expected, expectedRate;
  };
  // 0.5 + 0.1 stays in range. 0.7 + 0.1 passes 0.75 and is held there with the rate turned round;
  // 0.3 - 0.1 does the same at 0.25. A rate of 0 leaves the opacity alone.
  for (const Case& c : {Case{0.5f, 1.0f, 0.6f, 1.0f}, Case{0.7f, 1.0f, 0.75f, -1.0f},
                        Case{0.3f, -1.0f, 0.25f, 1.0f}, Case{0.5f, 0.0f, 0.5f, 0.0f}}) {
    SCOPED_TRACE(c.opacity);
    DS_FogConstructor fog;
    fog.rangeMin = 0.25f;
    fog.rangeMax = 0.75f;
    SpriteInstance s = NewSprite(fog);
    s.centre = D3DXVECTOR3(500, 250, 0);
    s.opacityFactor = c.opacity;
    s.signedRate = c.rate;
    Step(fog, s, 0.1f);
    EXPECT_FLOAT_EQ(s.opacityFactor, c.expected);
    EXPECT_EQ(s.signedRate, c.expectedRate);
  }
}

TEST_F(ConstructorTest, GodRaysLeanByTheirSlantAndStayFiniteLyingFlat) {
  struct Case {
    unsigned slant;
    float lean;
  };
  // The cotangent of 100 degrees, about -0.176. A slant of 80 must lean by this and a slant of 100
  // by the same amount the other way; upright, at 90, there is no lean.
  const float l80 = 1.0f / std::tan(100.0f * 3.1415927f / 180.0f);
  for (const Case& c : {Case{90, 0.0f}, Case{80, l80}, Case{100, -l80}}) {
    DS_GodRayConstructor ray;
    ray.slant.value = c.slant;
    EXPECT_NEAR(ray.Lean(), c.lean, 1e-5f) << c.slant;
  }
  // At these slants the tangent is 0 or next to it, so a plain reciprocal could be infinite.
  for (unsigned slant : {0u, 180u, 360u}) {
    DS_GodRayConstructor ray;
    ray.slant.value = slant;
    EXPECT_TRUE(std::isfinite(ray.Lean())) << slant;
  }
}

TEST_F(ConstructorTest, SparklesGrowWithTheirOpacity) {
  DS_SparkleConstructor sparkle;
  sparkle.spriteSize.value = 40;  // e = 10
  for (float o : {0.0f, 1.0f}) {
    SpriteInstance s = NewSprite(sparkle);
    // Lowered so that an opacity of 0 is within the range and is not pulled up; with the rate at 0
    // the step leaves the opacity as set.
    sparkle.rangeMin = 0.0f;
    s.opacityFactor = o;
    s.signedRate = 0.0f;
    Step(sparkle, s, 0.1f);
    EXPECT_FLOAT_EQ(s.halfWidth, 10.0f + 10.0f * o);
    EXPECT_FLOAT_EQ(s.halfHeight, 10.0f + 10.0f * o);
  }
}

// --- flashes ---

TEST_F(ConstructorTest, AFlashFadesInASixthAndStaysDarkForItsPause) {
  struct Case {
    unsigned min, max;
    float pause;
  };
  // The second case has its least pause above its greatest: the least one wins and gives 3 units.
  for (const Case& c : {Case{100, 100, 1.0f}, Case{300, 100, 3.0f}}) {
    SCOPED_TRACE(c.min);
    DS_LightingConstructor flash;
    flash.spriteSize.value = 40;
    flash.pauseMin.value = c.min;
    flash.pauseMax.value = c.max;
    SpriteInstance s = NewSprite(flash);
    EXPECT_EQ(s.opacityFactor, 0.0f);
    // A new flash starts dark with no pause to wait out, so its first update already places and
    // lights it.
    Step(flash, s, 0.01f);  // the first update strikes
    EXPECT_EQ(s.opacityFactor, 1.0f);
    // Inside the area by its half extents.
    EXPECT_GE(s.centre.x, 20.0f);
    EXPECT_LE(s.centre.x, 1000.0f - 20.0f);
    EXPECT_GE(s.centre.y, 20.0f);
    EXPECT_LE(s.centre.y, 500.0f - 20.0f);
    s.timerA = 1e9f;  // no flicker
    // 17 steps of 0.01 are 0.17, just over a sixth (0.1667); 16 would be short of it. The flash
    // goes dark in the last step, so the whole pause is still on timerB.
    for (int i = 0; i < 17; ++i) Step(flash, s, 0.01f);
    EXPECT_EQ(s.opacityFactor, 0.0f);
    EXPECT_FLOAT_EQ(s.timerB, c.pause);
  }
  DS_LightingConstructor flash;
  EXPECT_EQ(flash.ApplyOpacity(0xFF0000FF), 0xFF0000FFu);  // the time line does not dim it
}

// --- standing objects ---

TEST_F(ConstructorTest, GrassAndFlowersSwayAboutTheirFoot) {
  DS_GrassConstructor grass;
  grass.spriteSize.value = 40;
  SpriteInstance s = NewSprite(grass);
  EXPECT_FLOAT_EQ(s.centre.y + s.halfHeight, 500.0f);  // stands on the bottom edge
  for (float t : {0.3f, 0.9f, 1.7f}) {
    Step(grass, s, t);
    // The picture is sheared rather than moved: its foot lies half a height from the centre along
    // the second axis. The centre has to shift against the sway to keep the foot at the x stored
    // in vectorB.z.
    const float foot = s.centre.x + s.secondAxis.x * s.halfHeight;
    EXPECT_NEAR(foot, s.vectorB.z, 1e-3f);
    // The sway stays within 3 degrees either way; the small addition allows for float rounding.
    EXPECT_LE(std::fabs(s.secondAxis.x), std::tan(3.0f * 3.1415927f / 180.0f) + 1e-5f);
  }
  // The tangent of 90 degrees has no usable value, so the angle must be limited before it is
  // turned into a shear.
  grass.swayAmount = 90.0f;  // would lie flat
  Step(grass, s, 1.0f);
  EXPECT_TRUE(std::isfinite(s.centre.x));
}

TEST_F(ConstructorTest, AStaticObjectTurnedByNinetySwapsItsBoundingBox) {
  for (unsigned rotation : {0u, 90u}) {
    DS_StatObjConstructor item;
    item.spriteSize.value = 40;
    item.objectRect.extra1.value = 200;
    item.objectRect.extra2.value = 100;
    item.rotation.value = rotation;
    SpriteInstance s;
    item.InitSprite(s, 0.5f);  // half extents 20 and 10
    item.InitParticle(s);
    // InitParticle writes the bounding box back into objectRect. Its sides are whole pixels, so
    // they may be one off from 40 x 20, or from 20 x 40 after a quarter turn.
    const int w = item.objectRect.right.value - item.objectRect.left.value;
    const int h = item.objectRect.bottom.value - item.objectRect.top.value;
    EXPECT_NEAR(w, rotation == 0 ? 40 : 20, 1) << rotation;
    EXPECT_NEAR(h, rotation == 0 ? 20 : 40, 1) << rotation;
  }
}

TEST_F(ConstructorTest, ADischargeNeverShowsTheSameFrameTwice) {
  DS_DischargeConstructor discharge;
  discharge.frameCount = 4;
  uint32_t frame = 0;
  std::set<uint32_t> seen;
  for (int i = 0; i < 50; ++i) {
    const uint32_t next = discharge.NextFrame(frame);
    ASSERT_NE(next, frame);
    ASSERT_LT(next, 4u);
    seen.insert(next);
    frame = next;
  }
  // Over 50 picks each of the four frames must turn up, which rules out a pick that merely swaps
  // between two of them.
  EXPECT_EQ(seen.size(), 4u);
  for (uint32_t count : {0u, 1u}) {  // no other frame: stays on the first
    discharge.frameCount = count;
    EXPECT_EQ(discharge.NextFrame(0), 0u);
  }
}

// --- effect constructors ---

// The effect record's tail: the effect link, then the sprite record.
Bytes& FxTail(Bytes& b) {
  // The link comes before the sprite record, and the id 423 is what DischargeRecord looks for to
  // see that it was read.
  b.Text(u"DS_FXParticleSystemCtrl").U32(1).Text(u"common_res.dll").I64(423);
  return SpriteProp(b);
}

TEST_F(ConstructorTest, DischargeRecord) {
  Bytes b;
  b.Text(u"DS_DischargeFXConstructor").U32(1).F32(1).F32(2).F32(3).F32(400).F32(300).F32(0);
  // Each raw number has its own scale: 20 gives a jitter of 0.2, 50 a flicker of 0.05 and 30 a
  // morph of 3.0. The int between them is the style.
  b.U32(20).I32(0).U32(50).U32(30);
  b.Text(u"DS_GlowEffectCtrl").U32(1).U32(0x00FF00).U32(40);
  auto arc = ReadItem<DS_DischargeFXConstructor>(FxTail(b).Done());
  ASSERT_TRUE(arc);
  EXPECT_EQ(arc->start.value.z, 3.0f);
  EXPECT_EQ(arc->end.value.x, 400.0f);
  EXPECT_FLOAT_EQ(arc->jitter.result, 0.2f);
  EXPECT_EQ(arc->style.value, 0);
  EXPECT_NEAR(arc->flicker.result, 0.05f, 1e-6f);
  EXPECT_FLOAT_EQ(arc->morph.result, 3.0f);
  EXPECT_EQ(arc->glowColour.value, 0x00FF00u);
  EXPECT_FLOAT_EQ(arc->glowStrength.result, 0.4f);
  EXPECT_EQ(arc->effectLink.id, 423);
  ExpectBase(*arc);
}

TEST_F(ConstructorTest, ADischargePathEndsAtItsEndPoint) {
  struct Case {
    unsigned count, jitter;
  };
  for (const Case& c : {Case{1, 50}, Case{4, 0}, Case{6, 50}}) {
    SCOPED_TRACE(c.count);
    DS_DischargeFXConstructor arc;
    arc.spriteCount.value = c.count;
    arc.jitter.SetValue(c.jitter);
    arc.start.value = arc.currentStart = D3DXVECTOR3(100, 100, 0);
    arc.end.value = D3DXVECTOR3(500, 400, 0);
    // GeneratePath fills the segments it is given, one for each sprite, so the size has to match
    // spriteCount.
    std::vector<DischargeSegment> path(c.count);
    arc.GeneratePath(path);
    const DischargeSegment& last = path.back();
    // A segment is kept as midpoint, direction and length, so its far end is half a length on from
    // the midpoint. However much the joints are jittered, the last one must reach the end point.
    EXPECT_NEAR(last.midpoint.x + last.direction.x * last.length * 0.5f, 500.0f, 1e-2f);
    EXPECT_NEAR(last.midpoint.y + last.direction.y * last.length * 0.5f, 400.0f, 1e-2f);
    // From (100, 100) to (500, 400) is 400 across and 300 down, a length of 500 in direction (0.8,
    // 0.6); four segments are 125 each. A single segment has no inner joint to move, so it is
    // straight even with jitter.
    if (c.jitter == 0 || c.count == 1)  // a straight line of equal segments
      for (const DischargeSegment& s : path) {
        EXPECT_NEAR(s.length, 500.0f / static_cast<float>(c.count), 1e-2f);
        EXPECT_NEAR(s.direction.x, 0.8f, 1e-5f);
        EXPECT_NEAR(s.direction.y, 0.6f, 1e-5f);
      }
  }
  // The chain's ends show the texture's end caps, the inner joints do not.
  DS_DischargeFXConstructor arc;
  arc.spriteCount.value = 3;
  arc.start.value = D3DXVECTOR3(0, 0, 0);
  arc.end.value = D3DXVECTOR3(300, 0, 0);
  std::vector<SpriteInstance> sprites(3);
  for (SpriteInstance& s : sprites) arc.InitParticle(s);
  // Runs before the updates, because each sprite takes its segment from the path prepared for the
  // frame.
  arc.PrepareFrame();
  for (SpriteInstance& s : sprites) arc.UpdateParticle(s);
  EXPECT_EQ(sprites[0].uStart, 0.0f);
  // The caps take 0.195 of the texture's width at either end (1 - 0.805 = 0.195). The first sprite
  // shows the left cap, the last one the right cap, and the middle one starts past the left.
  EXPECT_EQ(sprites[0].uEnd, 0.805f);
  EXPECT_EQ(sprites[1].uStart, 0.195f);
  EXPECT_EQ(sprites[2].uEnd, 1.0f);
}

TEST_F(ConstructorTest, ExplosionRecordOfBothVersions) {
  for (uint32_t version : {1u, 3u}) {
    SCOPED_TRACE(version);
    Bytes b;
    b.Text(u"DS_ExplosionConstructor").U32(version).U32(30).U32(20).U32(10).U32(90).U32(100);
    // Version 1 keeps its times in the record. Divided by ten, 300, 4000 and 600 become the fade
    // in of 30, the shown time of 400 and the fade out of 60; the last two add up to the hidden
    // time, (1000 + 2000) / 10 = 300.
    if (version < 2) b.U32(300).U32(4000).U32(600).U32(1000).U32(2000);
    b.U32(77).I32(0).U32(0x0000FF);
    b.Text(u"DS_StatBaseFXCtrl").U32(2).F32(320).F32(240).F32(0).U32(64).U32(32);
    b.Text(u"DS_BaseFXCtrl").U32(1);
    auto blast = ReadItem<DS_ExplosionConstructor>(FxTail(b).Done());
    ASSERT_TRUE(blast);
    EXPECT_FLOAT_EQ(blast->noise1.result, 0.7f);
    EXPECT_FLOAT_EQ(blast->noise3.result, 0.1f);
    // The stored 90 gives a positive y here, where the same number for a flow points towards
    // negative y.
    EXPECT_NEAR(blast->driftDirection.direction.y, 1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(blast->driftSpeed.result, 0.5f);
    EXPECT_EQ(blast->seed.value, 77u);
    EXPECT_EQ(blast->secondColour.value, 0x0000FFu);
    EXPECT_EQ(blast->position.value.x, 320.0f);
    EXPECT_EQ(blast->width.value, 32u);
    ExpectBase(*blast);
    auto* line = dynamic_cast<QVK_RandomTimeLine*>(blast->timing.Current());
    // A random time line must be there for version 1 and must not be there for version 3, which
    // stores no times.
    ASSERT_EQ(line != nullptr, version == 1);
    if (line) {
      EXPECT_EQ(line->params.hiddenMin.value, 300u);
      EXPECT_EQ(line->params.hiddenMax.value, 300u);
      EXPECT_EQ(line->params.shownMin.value, 400u);
      EXPECT_EQ(line->params.fadeIn.value, 30u);
      EXPECT_EQ(line->params.fadeOut.value, 60u);
    }
  }
}

TEST_F(ConstructorTest, SeededNoiseOffsetsReplayAfterEachReset) {
  // Draws three pairs of offsets and returns them as six numbers in the order drawn, so that whole
  // sequences can be compared.
  const auto offsets = [](DS_ExplosionConstructor& blast) {
    std::vector<float> out;
    for (int i = 0; i < 3; ++i) {
      blast.NextNoiseOffset();
      out.push_back(blast.newOffset[0]);
      out.push_back(blast.newOffset[1]);
      platform::Rand();  // other objects drawing in between change nothing
    }
    return out;
  };
  DS_ExplosionConstructor a, b;
  a.seed.value = b.seed.value = 5;
  const std::vector<float> first = offsets(a);
  // By now the shared generator has moved on, so equal sequences show that the offsets depend on
  // the object's own seed alone.
  EXPECT_EQ(offsets(b), first);
  a.Reset();
  EXPECT_EQ(offsets(a), first);
  // Compares the first offsets of two successive draws; without this a generator stuck on one
  // value would pass the checks above.
  EXPECT_NE(first[0], first[2]);
}

TEST_F(ConstructorTest, AnExplosionGrowsInWithItsTimeLine) {
  struct Case {
    int state;
    float alpha;
    float half, phase1st, phase3rd;
  };
  // A size of 251 gives a full half width of 125. Fading in starts at a quarter of it, 31.25,
  // while phase1st runs from 2 down to 0. Fading out keeps the full size and raises phase3rd as
  // alpha falls: 1 - 0.25 = 0.75.
  for (const Case& c :
       {Case{QVK_Timing::kHidden, 0.0f, 0.0f, 0.0f, 0.0f},
        Case{QVK_Timing::kFadingIn, 0.0f, 125.0f * 0.25f, 2.0f, 0.0f},
        Case{QVK_Timing::kFadingIn, 1.0f, 125.0f, 0.0f, 0.0f}, Case{QVK_Timing::kShown, 1.0f, 125.0f, 0.0f, 0.0f},
        Case{QVK_Timing::kFadingOut, 0.25f, 125.0f, 0.0f, 0.75f}}) {
    SCOPED_TRACE(c.state);
    DS_ExplosionConstructor blast;
    blast.spriteSize.value = 251;
    QVK_Timing& line = *blast.timing.Current();
    line.state = c.state;
    line.alpha = c.alpha;
    SpriteInstance s;
    blast.motionTime = 0.5f;
    blast.UpdateParticle(s);
    EXPECT_FLOAT_EQ(s.halfWidth, c.half);
    EXPECT_EQ(s.centre.x, blast.position.value.x);
    const DS_ExplosionConstructor::Params p = blast.ComputeParams();
    EXPECT_FLOAT_EQ(p.phase1st, c.phase1st);
    EXPECT_FLOAT_EQ(p.phase3rd[0], c.phase3rd);
    EXPECT_FLOAT_EQ(p.time[0], 0.5f);
  }
}

}  // namespace
