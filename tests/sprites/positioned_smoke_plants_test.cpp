// The positioned bases: placing a never-placed item, the origin particles' steps, their deaths and the
// emission accumulator.
#include "sprites/generators/positioned_smoke_plants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "geometry/geometry_test_util.h"
#include "platform/sys/crt_rand.h"
#include "render/context_slots.h"
#include "render/render_context.h"
#include "sprites/record_bytes.h"

namespace {

using geometry_test::ScriptedRand;

// A concrete origin generator with empty drawing. AttachRenderObj is inherited on purpose, because
// the placement test below calls the real one.
class TestOrigin : public DS_ParticleOriginGenerator {
 public:
  void Draw(DS_2D_Light&, DS_ParticlesObj*) override {}
  std::unique_ptr<DS_ParticleGenerator> Clone() const override { return std::make_unique<TestOrigin>(*this); }
};

TEST(OriginSteps, EachStepChangesItsField) {
  // One step function with its parameters, the life it sees and the expected result. The starting
  // size of 100 and opacity of 1 are the defaults of OriginParticle.
  struct Case {
    std::string name;
    OriginStepFunction function;
    std::vector<float> parameters;
    float life;
    float size, opacity;  // after one step of 0.5 s from size 100, opacity 1
  };
  // Growth adds rate x time: 4 x 0.5 = 2. The fades take a rate and a life threshold: fading in
  // works only above the threshold and is not held to 1, hence 1.5, and fading out works only
  // below it. With an empty parameter list the particle must stay unchanged.
  const Case cases[] = {
      {"grow", OriginGrow, {4}, 1, 102, 1},
      {"fade in above threshold", OriginFadeIn, {1, 0.5f}, 1, 100, 1.5f},
      {"fade in below threshold", OriginFadeIn, {1, 0.5f}, 0.25f, 100, 1},
      {"fade out below threshold", OriginFadeOut, {1, 0.5f}, 0.25f, 100, 0.5f},
      {"fade out above threshold", OriginFadeOut, {1, 0.5f}, 1, 100, 1},
      {"missing parameters", OriginFadeOut, {}, -1, 100, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OriginParticle p;
    p.life = c.life;
    c.function(p, 0.5f, c.parameters);
    EXPECT_FLOAT_EQ(p.size, c.size);
    EXPECT_FLOAT_EQ(p.opacity, c.opacity);
  }
  OriginParticle p;
  p.velocity = D3DXVECTOR3(2, 0, 0);
  p.acceleration = D3DXVECTOR3(0, 4, 0);
  OriginKinetic(p, 0.5f, {});
  // The half-acceleration term is included: y = 0.5 x 4 x 0.5² = 0.5. Moving by the old velocity
  // alone would give 0, and by the new velocity alone 1.
  EXPECT_EQ(p.position, D3DXVECTOR3(1, 0.5f, 0));
  EXPECT_EQ(p.velocity, D3DXVECTOR3(2, 2, 0));
  p.axisU = D3DXVECTOR3(1, 0, 0);
  p.axisV = D3DXVECTOR3(0, 1, 0);
  // 180 degrees per second for 0.5 s is 90 degrees. Both axes turn together, U to +y and V to -x,
  // so the sprite keeps its shape.
  OriginSpin(p, 0.5f, {180});  // a quarter turn
  EXPECT_NEAR(p.axisU.x, 0, 1e-6f);
  EXPECT_NEAR(p.axisU.y, 1, 1e-6f);
  EXPECT_NEAR(p.axisV.x, -1, 1e-6f);
}

TEST(OriginGenerator, ParticlesDieBelowZeroAndTheAccumulatorEmitsInOneStep) {
  ScriptedRand rand(3);
  TestOrigin g;
  g.position.value = D3DXVECTOR3(5, 6, 0);
  g.lifetime.SetValue(25);  // one second
  // CreateParticle only returns a particle, placed at the generator's position; the caller has to
  // add it to the list.
  g.origins.push_back(g.CreateParticle());
  EXPECT_FLOAT_EQ(g.origins.back().life, 1.0f);
  EXPECT_EQ(g.origins.back().position, D3DXVECTOR3(5, 6, 0));
  EXPECT_NEAR(D3DXVec3Length(&g.origins.back().velocity), 100.0f, 1e-3f);
  // Time is still accumulated at rate 0, where no interval exists, so the accumulator reads 1
  // afterwards.
  g.StepParticles(1.0f);  // life exactly 0: survives this step; rate 0 emits nothing
  ASSERT_EQ(g.origins.size(), 1u);
  EXPECT_FLOAT_EQ(g.accumulator, 1.0f);
  g.StepParticles(0.01f);
  EXPECT_TRUE(g.origins.empty());

  // Held-back time is emitted at once: 10 s at 2 per second leaves 0.5, not above the interval.
  g.rate.value = 2;
  g.accumulator = 10.0f;
  // With a step of 0 the emission comes from the accumulator alone. The interval is 0.5 s and the
  // loop runs only while more than one interval is left: 10 - 19 x 0.5 = 0.5 ends it at 19, not
  // 20.
  g.StepParticles(0.0f);
  EXPECT_EQ(g.origins.size(), 19u);
  EXPECT_NEAR(g.accumulator, 0.5f, 1e-4f);
  // An enormous backlog is capped, never a step that does not end.
  g.origins.clear();
  g.rate.value = 4000000000u;
  // 1e9 s at 4e9 per second would be 4e18 particles, so the result has to be exactly the cap.
  g.accumulator = 1e9f;
  g.StepParticles(0.0f);
  EXPECT_EQ(g.origins.size(), static_cast<size_t>(DS_ParticleOriginGenerator::kMaxEmitPerStep));
}

TEST(StaticGenerator, OnlyANeverPlacedItemIsCentredOnTheView) {
  DS_RenderContext context;
  context.viewWidth = 640;
  context.viewHeight = 480;
  // The context is a local reached through a global pointer, so the pointer is reset before the
  // test ends. The checks in between use EXPECT, which does not return early and so cannot skip
  // that reset.
  SetCurrentRenderContext(&context);
  for (const uint8_t keep : {uint8_t{0}, uint8_t{1}}) {
    TestOrigin g;
    g.keepGuid = keep;
    g.position.value = D3DXVECTOR3(1, 2, 3);
    g.AttachRenderObj(nullptr);
    // With the flag at 0 the item moves to the middle of the 640 x 480 view, (320, 240). With the
    // flag at 1 it keeps its position.
    EXPECT_EQ(g.position.value, keep != 0 ? D3DXVECTOR3(1, 2, 3) : D3DXVECTOR3(320, 240, 0));
    // Attaching sets the flag, so a later attach leaves the item where it is.
    EXPECT_EQ(g.keepGuid, 1);
  }
  SetCurrentRenderContext(nullptr);
}

TEST(Smoke, PreRunPuffsAndTheirSteps) {
  ScriptedRand rand(21);
  DS_Smoke smoke;
  smoke.rate.value = 10;
  smoke.lifetime.SetValue(50);  // 2 s
  smoke.wind.SetValue(75);
  EXPECT_FLOAT_EQ(smoke.wind.result, 50.0f);
  // Attaching runs the smoke in advance so that it does not start empty: 10 puffs per second
  // living 2 s make about 20. The tolerance of one allows for the interval left over in the
  // accumulator.
  smoke.AttachRenderObj(nullptr);
  EXPECT_NEAR(static_cast<double>(smoke.origins.size()), 20.0, 1.0);
  const OriginParticle puff = smoke.CreateParticle();
  // Wind acts as an acceleration along x, so a puff is bent sideways more the older it gets.
  EXPECT_EQ(puff.acceleration, D3DXVECTOR3(50, 0, 0));
  EXPECT_EQ(puff.size, 0.5f);
  EXPECT_EQ(puff.opacity, 0.0f);
  ASSERT_EQ(puff.steps.size(), 5u);
  // The threshold 1.6 is 0.8 x the 2 s life.
  EXPECT_EQ(puff.steps[2].parameters, (std::vector<float>{5.0f, 1.6f}));  // fade in at 5 x alpha
  // A whole life in steps of 0.03 s: fading in at 4 per second net while above 0.8 x life (13 steps),
  // then out at 1 per second; near 0 and 1.5 x size at its end.
  OriginParticle p = puff;
  for (int i = 1; i <= 66; ++i) {
    // Life is reduced before the steps run, because the fades compare it with their thresholds.
    // After 13 steps it is 1.61, still above 1.6, so opacity is 13 x 0.03 x 4 = 1.56. The other 53
    // steps take off about 1.59. Reducing life afterwards would allow a 14th step of fading in and
    // leave about 0.12, outside the tolerance.
    p.life -= 0.03f;
    for (const OriginStep& step : p.steps) step.function(p, 0.03f, step.parameters);
    if (i == 13) {
      EXPECT_NEAR(p.opacity, 1.56f, 1e-3f);
    }
  }
  EXPECT_NEAR(p.opacity, 0.0f, 0.05f);
  EXPECT_NEAR(p.size, 1.5f, 0.02f);
}

TEST(Smoke, ZeroLifetimeGivesNoNonFiniteGrowth) {
  DS_Smoke smoke;
  const OriginParticle puff = smoke.CreateParticle();
  // Index 1 is the growth step. Its rate has to be 0 here, because an infinity or NaN would spread
  // into the size at the first step.
  EXPECT_EQ(puff.steps[1].parameters[0], 0.0f);
}

// The records nest from the derived class to the base: the smoke's own field, the origin record,
// the static record, then the textured base. Each carries its own version, and only the origin's
// changes here. Version 1 has no spread, which then reads as 0.
TEST(Smoke, RecordOfBothOriginVersions) {
  for (const uint32_t version : {1u, 2u}) {
    SCOPED_TRACE(version);
    sprite_records::Bytes b;
    b.Text(u"DS_Smoke").U32(1).U32(75);                          // wind
    b.Text(u"DS_ParticleOriginGenerator").U32(version).U32(50);  // lifetime 2 s
    b.U32(10).U32(3).U32(90);                                    // rate, second count, direction
    if (version >= 2) b.U32(30);                                 // spread
    b.U32(100);                                                  // speed
    b.Text(u"DS_StaticGenerator").U32(1).F32(5).F32(6).F32(0);
    auto smoke = sprite_records::ReadItem<DS_Smoke>(b.TexBase().Done());
    ASSERT_TRUE(smoke);
    EXPECT_FLOAT_EQ(smoke->wind.result, 50.0f);
    EXPECT_FLOAT_EQ(smoke->lifetime.result, 2.0f);
    EXPECT_EQ(smoke->rate.value, 10u);
    EXPECT_EQ(smoke->secondCount.value, 3u);
    EXPECT_EQ(smoke->sector.value, 90u);
    EXPECT_EQ(smoke->sector.spread.value, version >= 2 ? 30u : 0u);
    EXPECT_NEAR(smoke->sector.direction.y, 1.0f, 1e-6f);  // the vectors follow the stored degrees
    EXPECT_FLOAT_EQ(smoke->originSpeed.result, 2.0f);
    EXPECT_EQ(smoke->position.value, D3DXVECTOR3(5, 6, 0));
  }
}

TEST(Plant, RecordOfBothRegionVersionsAndItsClock) {
  for (const uint32_t version : {1u, 2u}) {
    SCOPED_TRACE(version);
    sprite_records::Bytes b;
    b.Text(u"DS_Plant").U32(1).U32(100).U32(10).U32(500).U32(250);  // speed, frequency, W, B
    b.Text(u"DS_SingleRectGN").U32(version);
    // Each corner's x is its index, so corner 3 being (3, 2, 0) shows that all four were read, and
    // in order.
    for (int corner = 0; corner < 4; ++corner) b.F32(static_cast<float>(corner)).F32(2).F32(0);
    // Version 1 has two more floats here. They are not kept but must still be consumed, or the
    // static record after them would be read from the wrong byte; the position check below would
    // show that.
    if (version < 2) b.F32(7).F32(7);  // ignored
    b.Text(u"DS_StaticGenerator").U32(1).F32(5).F32(6).F32(0);
    auto plant = sprite_records::ReadItem<DS_Plant>(b.TexBase().Done());
    ASSERT_TRUE(plant);
    EXPECT_FLOAT_EQ(plant->plantSpeed.result, 2.0f);
    EXPECT_FLOAT_EQ(plant->frequency.result, 1.0f);
    EXPECT_FLOAT_EQ(plant->wMagnitude.result, 1.0f);
    EXPECT_FLOAT_EQ(plant->bMagnitude.result, 0.5f);
    EXPECT_EQ(plant->region.corners[3].value, D3DXVECTOR3(3, 2, 0));
    EXPECT_EQ(plant->position.value, D3DXVECTOR3(5, 6, 0));
    // Twice as fast as the slide clock, a step above 0.2 s counting as 0.2.
    plant->Advance(1.0f, nullptr);
    plant->Advance(1.1f, nullptr);
    plant->Advance(2.0f, nullptr);
    EXPECT_NEAR(plant->plantSpeed.localTime, 0.6f, 1e-5f);
  }
}

TEST(RadialRays, RecordClockAndTheSharedSequence) {
  sprite_records::Bytes b;
  b.Text(u"DS_RadialRays").U32(1).U32(100).U32(10).U32(4).I32(0).I32(1).U32(77);
  b.U32(50).U32(50).I32(2).U32(100).U32(50);  // variation, speed, mode 2, fade floor, swing
  b.Text(u"DS_StaticGenerator").U32(1).F32(5).F32(6).F32(0);
  auto rays = sprite_records::ReadItem<DS_RadialRays>(b.TexBase().Done());
  ASSERT_TRUE(rays);
  EXPECT_EQ(rays->rayLength.value, 100u);
  EXPECT_EQ(rays->rayCount.value, 4u);
  EXPECT_EQ(rays->randomRays.value, 1);
  EXPECT_EQ(rays->seed.value, 77u);
  EXPECT_FLOAT_EQ(rays->lengthVariation.result, 0.5f);
  EXPECT_FLOAT_EQ(rays->fanSpeed.result, 1.0f);
  EXPECT_EQ(rays->rotationMode.value, 2);
  EXPECT_FLOAT_EQ(rays->fadeFloor.result, 0.0f);
  EXPECT_FLOAT_EQ(rays->swingAmplitude.result, 1.0f);
  // Swinging: sin(T) x 1 radian.
  rays->Advance(0.0f, nullptr);
  // Steps of 0.15 stay under the 0.2 limit, so ten of them bring the clock to the full 1.5. One
  // jump to 1.5 would count as 0.2 only. Element _11 of the rotation is the cosine of the angle
  // sin(1.5).
  for (int i = 1; i <= 10; ++i) rays->Advance(0.15f * static_cast<float>(i), nullptr);
  EXPECT_NEAR(rays->rotation._11, std::cos(std::sin(1.5f)), 1e-4f);
  // Building reseeds the shared sequence from one value drawn before, as the pattern needs.
  ScriptedRand rand(555);
  const int first = platform::Rand();
  // Rewinding makes the first draw inside BuildRays the same value as the one just taken.
  rand.Restart();
  rays->BuildRays();
  // The state equals that value when BuildRays returns, so the reseeding comes after any draws for
  // the rays themselves. Code that uses the shared sequence later therefore does not depend on the
  // ray count or the stored seed.
  EXPECT_EQ(platform::RandState(), static_cast<uint32_t>(first));
  rays->randomRays.value = 0;
  rand.Restart();
  rays->BuildRays();
  EXPECT_EQ(rand.Consumed(), 1);  // the value is drawn even without random rays
}

TEST(AnimatedFont, RecordKeepsTheFirstOfRepeatedGlyphs) {
  sprite_records::Bytes b;
  b.Text(u"DS_AnimatedFont").U32(1).Text(u"Hi").U32(200).U32(50).U32(1).U32(2).U32(3).I32(1);
  // The count of 3 includes the repeated H. The third entry has to be read in full even though it
  // is dropped, so that the letter images after it line up. H therefore keeps h.dds with id 1, and
  // two glyphs remain.
  b.U32(3).U16(u'H').Text(u"h.dds").I64(1).U16(u'i').Text(u"i.dds").I64(2).U16(u'H').Text(u"x.dds").I64(3);
  b.U32(2).Text(u"common_res.dll").I64(11).Text(u"common_res.dll").I64(12);  // letter images
  b.Text(u"DS_StaticGenerator").U32(1).F32(5).F32(6).F32(0);
  auto font = sprite_records::ReadItem<DS_AnimatedFont>(b.TexBase().Done());
  ASSERT_TRUE(font);
  EXPECT_EQ(font->text.value, u"Hi");
  EXPECT_FLOAT_EQ(font->fontSpeed.result, 2.0f);
  EXPECT_FLOAT_EQ(font->scale.result, 0.5f);
  EXPECT_EQ(font->layout3.value, 3u);
  EXPECT_EQ(font->layoutFlag.value, 1);
  ASSERT_EQ(font->glyphs.size(), 2u);
  EXPECT_EQ(font->glyphs.at(u'H').path, u"h.dds");
  EXPECT_EQ(font->glyphs.at(u'H').id, 1);
  // Letter images form a plain list: both entries have the same path and both are kept, told apart
  // by their ids.
  ASSERT_EQ(font->letterImages.size(), 2u);
  EXPECT_EQ(font->letterImages[1].id, 12);
  EXPECT_EQ(font->position.value, D3DXVECTOR3(5, 6, 0));
}

}  // namespace
