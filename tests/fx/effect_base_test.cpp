// The effect base without a device: the effect clock, the wave function, the render object's answers
// to the renderer in each mode, the direction bases' vectors and the copies the render objects draw.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "document/register_classes.h"
#include "document/slide_renderer.h"
#include "fx/blur.h"
#include "fx/colour_effects.h"
#include "fx/directional_effects.h"
#include "fx/fire.h"
#include "fx/lighting_effects.h"
#include "fx/waves.h"

namespace {

constexpr float kPi = 3.1415927f;

// A renderer that only records the layer requests made of it.
class LayerLog : public DS_2D_Light {
 public:
  void EndLayer(int& captures, bool keep) override {
    --captures;
    requests.push_back(keep);
  }
  std::vector<bool> requests;
};

TEST(EffectClock, StepsAreTheSpeedTimesTheClampedElapsedTime) {
  DS_WavesFX fx;  // speed 25
  fx.Advance(3.0f);
  EXPECT_EQ(fx.EffectTime(), 0.0f) << "the first step after construction is 0";
  fx.Advance(3.1f);
  EXPECT_NEAR(fx.EffectTime(), 25 * 0.1f, 1e-5f);
  fx.Advance(10.0f);
  EXPECT_NEAR(fx.EffectTime(), 25 * 0.3f, 1e-5f) << "one step is at most 0.2 s of clock";
  fx.Advance(1.0f);
  EXPECT_NEAR(fx.EffectTime(), 25 * 0.3f, 1e-5f) << "a clock that went back restarts from there";
  fx.Advance(1.1f);
  EXPECT_NEAR(fx.EffectTime(), 25 * 0.4f, 1e-4f);

  DS_FireFX fire;  // speed raw 50 at scale 0.02: 1.0
  fire.Reset();
  fire.Advance(0.5f);
  EXPECT_NEAR(fire.EffectTime(), 0.2f, 1e-6f) << "after a reset the clock starts from 0";
}

TEST(EffectClock, WaveValueOfEachKind) {
  struct Case {
    int kind;
    float phase, expected;
  } cases[] = {{2, 0.0f, 0.0f},    {2, kPi / 2, 1.0f}, {2, kPi, 0.0f},  {2, 3 * kPi / 2, -1.0f},
               {3, kPi / 6, 0.5f}, {3, kPi / 2, 1.0f}, {5, 0.0f, 0.6f}, {5, kPi / 2, 0.4f},
               {7, 1.0f, 0.0f},    {0, 1.0f, 0.0f},    {1, 1.0f, 0.0f}};
  for (const Case& c : cases) {
    DS_WavesFX fx;
    // The phase is the angle plus the effect time; here the time alone, reached in one step.
    fx.speed.Configure(c.phase / 0.2f, 0.0f, 1);
    fx.Advance(0.0f);
    fx.Advance(0.2f);
    EXPECT_NEAR(fx.WaveValue(c.kind), c.expected, 1e-4f) << "kind " << c.kind << " at " << c.phase;
  }
  // The angle shifts the phase: a quarter turn (raw 25) puts the sine at its peak at time 0.
  DS_WavesFX shifted;
  shifted.angle.SetValue(25);
  EXPECT_NEAR(shifted.WaveValue(3), 1.0f, 1e-5f);
  // Noise is the same for the same phase, and within -2..2.
  DS_WavesFX noisy;
  const float n = noisy.WaveValue(4);
  EXPECT_EQ(n, noisy.WaveValue(4));
  EXPECT_LE(std::fabs(n), 2.0f);
}

// Which layer passes an effect takes part in follows its mode: mode 1 ends a layer itself (with its keep
// option), mode 2 has the renderer isolate the objects beneath it, other modes take no part. Its render
// object answers so only while the effect will draw: one whose HLSL effect could not be made (as here, with
// no device) takes part in no pass in any mode, so the renderer hands it no scene it would not give back.
TEST(BrushObject, TakesPartInTheLayerPassesOnlyInTheModesThatEndALayer) {
  struct Case {
    int mode;
    bool needs;
    bool mode1;
    bool mode2;
  } cases[] = {{0, false, false, false}, {1, true, true, false}, {2, true, false, true},
               {3, true, false, false},  {-1, false, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    DS_WavesFX item;
    item.mode.Assign(c.mode);
    EXPECT_EQ(item.NeedsBackground(), c.needs);
    EXPECT_EQ(item.IsMode1(), c.mode1);
    EXPECT_EQ(item.IsMode2(), c.mode2);
    EXPECT_TRUE(item.CaptureOption());
    for (int active : {1, 0}) {
      auto object = item.CreateRenderObj();
      object->SetActive(active);
      EXPECT_EQ(object->NeedsBackground(), 0);
      EXPECT_FALSE(object->QueryMode2());
      EXPECT_EQ(object->GetKind(), 4);
      LayerLog renderer;
      int captures = 1;
      if (active != 0) object->Render(renderer, captures);
      EXPECT_TRUE(renderer.requests.empty());
    }
  }
}

TEST(BrushObject, TheLightsOwnSelectorDecidesHowItReadsThePicture) {
  // The base mode does not count: selector 0 reads the whole picture (a layer request of its own), 1
  // the objects beneath (closed by the renderer), any other value neither. Without its HLSL effect the
  // render object takes part in neither.
  struct Case {
    int selector;
    bool mode1;
    bool mode2;
  } cases[] = {{0, true, false}, {1, false, true}, {2, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selector);
    DS_LightFX_II light;
    light.mode.Assign(0);
    light.modeSelector.SetValue(c.selector);
    EXPECT_TRUE(light.NeedsBackground());
    EXPECT_EQ(light.IsMode1(), c.mode1);
    EXPECT_EQ(light.IsMode2(), c.mode2);
    auto object = light.CreateRenderObj();
    EXPECT_EQ(object->NeedsBackground(), 0);
    EXPECT_FALSE(object->QueryMode2());
    LayerLog renderer;
    int captures = 1;
    object->Render(renderer, captures);
    EXPECT_TRUE(renderer.requests.empty());
  }
}

TEST(BrushObject, ForwardsTheGroupOffsetAndTheClock) {
  DS_WavesFX item;
  auto object = item.CreateRenderObj();
  auto& brush = static_cast<DS_BrushObj&>(*object);
  object->SetPointer(10.0f, 20.0f, 0.0f);
  EXPECT_EQ(brush.effect->groupOffset.y, 20.0f);
  EXPECT_TRUE(object->QueryFlag26()) << "the waves follow the group offset";
  object->AdvanceTime(0.0f);
  object->AdvanceTime(0.1f);
  EXPECT_NEAR(brush.effect->EffectTime(), 2.5f, 1e-5f);
  EXPECT_EQ(item.EffectTime(), 0.0f) << "the item read from the project stays as it was";
}

TEST(EffectVectors, DirectionsTurnTheWayEachKindCountsThem) {
  struct Case {
    unsigned degrees;
    int reverse;
    float travelX, travelY, crestX, crestY;
  } cases[] = {{0, 0, 1, 0, 0, 1}, {0, 1, 1, 0, -1, 0}, {90, 0, 0, -1, 1, 0}};
  for (const Case& c : cases) {
    DS_WavesFX waves;
    waves.directionDegrees.SetValue(c.degrees);
    waves.reverse.SetValue(c.reverse);
    const auto copy = waves.Clone();
    const auto& w = static_cast<const DS_WavesFX&>(*copy);
    EXPECT_NEAR(w.travel.x, c.travelX, 1e-6f);
    EXPECT_NEAR(w.travel.y, c.travelY, 1e-6f);
    EXPECT_NEAR(w.crest.x, c.crestX, 1e-6f);
    EXPECT_NEAR(w.crest.y, c.crestY, 1e-6f);
  }
  // A direction base read directly recomputes its vector in the render object's copy: 90 degrees
  // points up the screen.
  DS_MoveFX move;
  move.directionDegrees.value = 90;
  const auto copy = move.Clone();
  const auto& moved = static_cast<const DS_DirectionBased&>(*copy);
  EXPECT_NEAR(moved.directionVector.x, 0.0f, 1e-6f);
  EXPECT_NEAR(moved.directionVector.y, -1.0f, 1e-6f);
  // The water's flow turns the other way round.
  DS_WaterFX water;
  water.flowDegrees.SetValue(90);
  EXPECT_NEAR(water.flow.y, 1.0f, 1e-6f);
}

TEST(EffectCopies, ShareWhatTheyHoldAndKeepTheirClocks) {
  DS_FireFX fire;
  fire.Advance(0.0f);
  fire.Advance(0.1f);
  fire.patternScale.SetValue(50);
  const auto copy = fire.Clone();
  const auto& f = static_cast<const DS_FireFX&>(*copy);
  EXPECT_NEAR(f.EffectTime(), fire.EffectTime(), 1e-7f);
  EXPECT_EQ(f.speed.lastClock, 0.1f);
  EXPECT_FLOAT_EQ(f.patternScale.result, 0.5f);
  EXPECT_EQ(f.maskGuid, fire.maskGuid);
  EXPECT_EQ(f.colourA.value, fire.colourA.value);

  // A fresh mask reference drops the mask and takes a new GUID.
  DS_FireFX masked;
  const GUID before = masked.maskGuid;
  masked.maskName = qvk_string(u"mask.png");
  masked.AssignNewGuid();
  EXPECT_FALSE(masked.maskGuid == before);
  EXPECT_TRUE(masked.maskName.empty());
  EXPECT_EQ(masked.maskFlag, 1);
}

TEST(EffectRegion, AppendsItsRectangleAndAnswersFalse) {
  DS_FireFX fire;
  fire.region.SetRect(100.0f, 40.0f, D3DXVECTOR3(60.0f, 30.0f, 0.0f));
  ScreenRectList list;
  EXPECT_FALSE(fire.AppendScreenRect(list));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].x, 10);
  EXPECT_EQ(list[0].y, 10);
  EXPECT_EQ(list[0].width, 100);
  EXPECT_EQ(list[0].height, 40);
}

}  // namespace
