// The classic controller's frame: its clock, the spreading of new particles over the step, the
// pre-run of a reset, and the base record in its newest and old layouts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "archive_writer/records_classic.h"
#include "classic_test_util.h"
#include "core/archive_test_util.h"
#include "particles/classic/burst_fountain_smoke.h"

namespace {

using classic_test::ScriptedSystem;

TEST(ClassicController, ClockStepsCappedScaledAndNeverBackwards) {
  struct Case {
    const char* name;
    uint32_t speedRaw;
    std::vector<float> times;
    std::vector<float> steps;
  };
  const Case cases[] = {
      // the first advance after construction is a step of 0; later ones are the time since the last
      {"first call and steady frames", 100, {3.0f, 3.1f, 3.15f}, {0.0f, 0.1f, 0.05f}},
      // a clock that goes back gives 0 and moves the last time back; a long frame is capped at 0.2 s
      {"backwards, then a long frame", 100, {1.0f, 0.5f, 0.6f, 5.0f}, {0.0f, 0.0f, 0.1f, 0.2f}},
      {"half speed", 50, {0.0f, 0.1f, 1.0f}, {0.0f, 0.05f, 0.1f}},
      {"speed 0 stops the clock", 0, {0.0f, 0.1f, 0.3f}, {0.0f, 0.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedSystem system;
    system.speed.SetValue(c.speedRaw);
    float elapsed = 0.0f;
    for (float t : c.times) system.Advance(t);
    ASSERT_EQ(system.emitSteps.size(), c.steps.size());
    for (size_t i = 0; i < c.steps.size(); ++i) {
      EXPECT_NEAR(system.emitSteps[i], c.steps[i], 1e-6f) << "step " << i;
      elapsed += c.steps[i];
    }
    EXPECT_NEAR(system.speed.localTime, elapsed, 1e-6f);
  }
}

TEST(ClassicController, NewParticlesAreSpreadOverTheStep) {
  ScriptedSystem system;
  system.Advance(0.0f);  // no step, nothing made
  system.perStep = 3;
  system.Advance(0.06f);
  ASSERT_EQ(system.steps.size(), 3u);
  // the k-th of n new particles is stepped once by k x dt / n; the first not at all
  for (int k = 0; k < 3; ++k) {
    ASSERT_EQ(system.steps[k]->size(), 1u);
    EXPECT_NEAR(system.steps[k]->front(), 0.02f * static_cast<float>(k), 1e-6f);
  }
  // in the next frame every live particle gets the whole step, and the new ones are spread again
  system.perStep = 4;
  system.Advance(0.1f);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(system.steps[k]->back(), 0.04f, 1e-6f);
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(system.steps[3 + k]->front(), 0.01f * static_cast<float>(k), 1e-6f);
}

TEST(ClassicController, ResetPreRunsInTenthsOfASecond) {
  struct Case {
    float prewarm;
    size_t steps;
  };
  // The time is summed in single precision: 5 s take 51 steps, 8 s 81 and 15 s 150. A prewarm time
  // that is not a positive number runs nothing; an unbounded one stops at the largest pre-run.
  const Case cases[] = {{5.0f, 51},
                        {8.0f, 81},
                        {15.0f, 150},
                        {0.0f, 0},
                        {-1.0f, 0},
                        {std::numeric_limits<float>::quiet_NaN(), 0},
                        {std::numeric_limits<float>::infinity(), QVK_ParticleSystemCtrl::kMaxPrewarmSteps}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prewarm);
    ScriptedSystem system;
    system.prewarm = c.prewarm;
    system.perStep = 1;
    system.Reset();
    EXPECT_EQ(system.emitSteps.size(), c.steps);
    for (float dt : system.emitSteps) EXPECT_EQ(dt, 0.1f);
    EXPECT_EQ(system.particles.size(), c.steps);  // nothing dies: the pre-run keeps what it made
  }
}

TEST(ClassicController, ResetOffTheContinuousTimeLineOnlyEmptiesTheList) {
  ScriptedSystem system;
  system.perStep = 2;
  system.Advance(0.0f);
  system.Advance(0.1f);
  ASSERT_EQ(system.particles.size(), 4u);
  system.timing.value = 1;  // the random time line
  system.emitSteps.clear();
  system.Reset();
  EXPECT_TRUE(system.particles.empty());
  EXPECT_TRUE(system.emitSteps.empty());
}

TEST(ClassicController, CloneSharesParticlesAndCopiesTheClock) {
  ScriptedSystem system;
  system.perStep = 2;
  system.speed.SetValue(40);
  system.Advance(1.0f);
  system.Advance(1.1f);
  std::unique_ptr<QVK_ParticleSystemCtrl> copy = system.Clone();
  EXPECT_EQ(copy->particles.size(), 4u);
  EXPECT_EQ(copy->particles.front().Get(), system.particles.front().Get());
  EXPECT_FLOAT_EQ(copy->speed.result, 0.4f);
  EXPECT_FLOAT_EQ(copy->speed.localTime, system.speed.localTime);
  EXPECT_EQ(copy->speed.lastClock, 1.1f);
  EXPECT_EQ(copy->renderObject, nullptr);
  EXPECT_EQ(copy->GetKind(), 8);
}

TEST(ClassicController, ANewTextureGivesEveryParticleACellOfItsGrid) {
  ScriptedSystem system;
  system.perStep = 3;
  system.Advance(0.0f);
  system.Attach(nullptr);
  DS_NamedFileLinkData texture = system.appearance.texture.value;
  texture.links = {DS_ImageFileLink(u"grid.png", 1)};
  texture.columns = 4;
  texture.rows = 2;
  system.appearance.texture.SetValue(texture);
  ASSERT_EQ(system.particles.size(), 3u);
  for (const RoutineParticleHandle& p : system.particles) {
    EXPECT_EQ(p->atlasCell[0], 0.25f);
    EXPECT_EQ(p->atlasCell[1], 0.5f);
  }
  // a copy made for another render object listens to nothing yet
  std::unique_ptr<QVK_ParticleSystemCtrl> copy = system.Clone();
  EXPECT_EQ(copy->callbacks.Count(), 0u);
  EXPECT_EQ(system.callbacks.Count(), 1u);
}

TEST(ClassicController, NothingIsDrawnWithoutAPictureOrBuffers) {
  // No device here: buffers cannot be made, and a texture list without images gives no proportions.
  ScriptedSystem item;
  QVK_ParticleSystemMech object(item.Clone());
  SizeLayers(object, 1);
  object.quadCounts[0] = 5;
  ParticleAppearance& look = object.controller->appearance;
  RoutineParticleList particles;
  particles.emplace_back(new QVK_RoutineParticle(D3DXVECTOR3(0.0f, 0.0f, 0.0f)));
  look.BuildQuads(particles, object, 10, 0);
  EXPECT_EQ(object.quadCounts[0], 0u);
  look.images.emplace_back();
  object.quadCounts[0] = 5;
  look.BuildQuads(particles, object, 10, 0);
  EXPECT_FALSE(object.layers[0].vb);
  EXPECT_EQ(object.quadCounts[0], 0u);
  // layers the render object does not have are left alone
  look.BuildQuads(particles, object, 10, 3);
  object.PrepareLayer(7, 2, nullptr, look);
  EXPECT_EQ(object.layers.size(), 1u);
}

// The base record of a controller, read inside a burst record (the burst's own fields are neutral).
std::unique_ptr<QVK_BurstPtclSys> ReadWithBase(const archive_writer::ControllerRecord& base, uint32_t version) {
  archive_writer::BurstRecord burst;
  burst.base = base;
  return classic_test::ReadItem<QVK_BurstPtclSys>(classic_test::Written([&](archive_writer::ArchiveWriter& w) {
    w.ClassHeader(u"QVK_BurstPtclSys", 4);
    for (int i = 0; i < 3; ++i) w.Float(0.0f);
    w.UInt(burst.count).UInt(burst.speed).UInt(burst.range).Int(0).UInt(90).UInt(30).Int(0).UInt(0);
    archive_writer::WriteControllerBase(w, base, version);
  }));
}

TEST(ClassicControllerRecord, OldLayoutsBecomeTheAppearance) {
  struct Case {
    uint32_t version;
    std::vector<int32_t> shapeIndices;
    const char16_t* shapeName;  // null: left as it was
    uint32_t speed;             // stored only from version 4
  };
  const Case cases[] = {
      {1, {0}, u"Particle shape 1", 100}, {2, {4}, u"Bubble", 100}, {2, {7}, nullptr, 100},
      {3, {5, 1}, u"Rain dreop", 100},    {3, {}, nullptr, 100},    {4, {3}, u"Sphere", 35},
      {5, {}, u"shape of v5", 35},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "version " << c.version);
    archive_writer::ControllerRecord base;
    base.shapeIndices = c.shapeIndices;
    base.shapeName = u"shape of v5";
    base.speed = 35;
    base.item.name = u"jet";
    base.appearance.texture.links = {{u"pics.dll", 12}, {u"b.png", 3}};
    base.appearance.effect = {u"fx.dll", 77};
    base.appearance.animationSpeed = 250;
    base.appearance.particleSize = 48;
    base.appearance.colours.colours = {0x123456};
    base.appearance.colours.transparency = 40;
    base.appearance.flipHorizontally = 1;
    std::unique_ptr<QVK_BurstPtclSys> item = ReadWithBase(base, c.version);
    ASSERT_TRUE(item);
    const ParticleAppearance& a = item->appearance;
    EXPECT_EQ(a.shapeName.value, c.shapeName ? std::u16string(c.shapeName) : std::u16string());
    EXPECT_EQ(item->speed.value, c.speed);
    EXPECT_EQ(item->name, u"jet");
    ASSERT_EQ(a.texture.value.links.size(), 2u);
    EXPECT_EQ(a.texture.value.links[1].path, u"b.png");
    EXPECT_EQ(a.effectFile.path, u"fx.dll");
    EXPECT_EQ(a.effectFile.id, 77);
    EXPECT_FLOAT_EQ(a.animationSpeed.result, 2.5f);
    EXPECT_EQ(a.particleSize.value, 48u);
    EXPECT_EQ(a.colours.colours.value.front(), 0x123456u);
    EXPECT_EQ(a.colours.opacity.result, 153);  // 255 - 2.55 x 40
    // the flips appear in version 2
    EXPECT_EQ(a.flipHorizontally.value, c.version >= 2 ? 1 : 0);
    if (c.version <= 4) {
      // the first image is also the texture link's own
      EXPECT_EQ(a.texture.value.secondPath, u"pics.dll");
      EXPECT_EQ(a.texture.value.secondId, 12);
      EXPECT_EQ(a.sizeCurve.shrinkFrom.value, 100u);  // what the old layout lacks keeps its default
    }
  }
}

TEST(ClassicControllerRecord, OldLayoutWithoutImagesLeavesTheOwnLinkEmpty) {
  archive_writer::ControllerRecord base;
  std::unique_ptr<QVK_BurstPtclSys> item = ReadWithBase(base, 3);
  ASSERT_TRUE(item);
  EXPECT_TRUE(item->appearance.texture.value.links.empty());
  EXPECT_TRUE(item->appearance.texture.value.secondPath.empty());
}

// A version 4 base record inside a fountain record, written out by hand from the record tables.
TEST(ClassicControllerRecord, FountainFromHandWrittenBytes) {
  using archive_test::Bytes;
  using archive_test::Cat;
  using archive_test::Le;
  auto wide = [](std::u16string_view s) {
    return Cat({{0xFF, 0xFE, 0xFF, static_cast<uint8_t>(s.size())}, archive_test::U16le(s)});
  };
  const Bytes bytes = Cat({
      wide(u"QVK_FontainPtclSys"),
      Le<uint32_t>(2),
      Le<uint32_t>(150),  // rate raw: 30 per second
      wide(u"QVK_BurstPtclSys"),
      Le<uint32_t>(3),
      Le<float>(10.0f),
      Le<float>(20.0f),
      Le<float>(0.0f),    // point
      Le<uint32_t>(7),    // count
      Le<uint32_t>(25),   // speed raw: 100 units per second
      Le<uint32_t>(300),  // range
      Le<int32_t>(1),     // cone
      Le<uint32_t>(90),
      Le<uint32_t>(20),  // direction, spread
      Le<uint32_t>(10),
      Le<int32_t>(1),  // gravity raw, upward
      Le<int32_t>(1),
      Le<uint32_t>(15),  // disc mode, start radius
      wide(u"QVK_ParticleSystemCtrl"),
      Le<uint32_t>(4),
      Le<uint32_t>(1),
      wide(u"a.png"),
      Le<int64_t>(5),  // one image
      Le<uint32_t>(2),
      Le<int32_t>(4),
      Le<int32_t>(1),  // shape index list: 4 counts
      wide(u"common_res.dll"),
      Le<int64_t>(410),  // effect
      Le<uint32_t>(50),  // animation speed raw
      Le<uint32_t>(24),  // particle size
      Le<uint32_t>(0x0000FF),
      Le<uint32_t>(20),  // first colour, transparency
      Le<int32_t>(1),
      Le<int32_t>(0),
      Le<int32_t>(1),    // backwards, flip v, flip h
      Le<uint32_t>(80),  // speed percent
      wide(u"DS_ABObj_Constructor"),
      Le<uint32_t>(1),
      wide(u"hand"),
  });
  std::unique_ptr<QVK_FontainPtclSys> fountain = classic_test::ReadItem<QVK_FontainPtclSys>(bytes);
  ASSERT_TRUE(fountain);
  EXPECT_FLOAT_EQ(fountain->counter.rate.result, 30.0f);
  EXPECT_EQ(fountain->emitter.point.value, D3DXVECTOR3(10.0f, 20.0f, 0.0f));
  EXPECT_EQ(fountain->count.value, 7u);
  EXPECT_FLOAT_EQ(fountain->particleSpeed.result, 100.0f);
  EXPECT_EQ(fountain->range.value, 300u);
  EXPECT_EQ(fountain->coneFlag.value, 1);
  EXPECT_NEAR(fountain->sector.direction.y, 1.0f, 1e-6f);
  EXPECT_EQ(fountain->sector.spread.value, 20u);
  EXPECT_EQ(fountain->emissionMode.value, 1);
  EXPECT_EQ(fountain->startRadius.value, 15u);
  const ParticleAppearance& a = fountain->appearance;
  EXPECT_FLOAT_EQ(a.gravity.result, 50.0f);
  EXPECT_EQ(a.gravityDirection.value, 2);
  EXPECT_NE(a.flags & ParticleAppearance::kGravityOn, 0u);
  // version 3 keeps the curve it has (only versions 1 and 2 set it)
  EXPECT_EQ(a.opacityCurve.growUntil.value, 0u);
  EXPECT_EQ(a.shapeName.value, u"Bubble");
  EXPECT_EQ(a.texture.value.links.at(0).path, u"a.png");
  EXPECT_EQ(a.effectFile.id, 410);
  EXPECT_EQ(a.particleSize.value, 24u);
  EXPECT_EQ(a.colours.colours.value.front(), 0x0000FFu);
  EXPECT_EQ(a.playBackwards.value, 1);
  EXPECT_EQ(a.flipHorizontally.value, 1);
  EXPECT_FLOAT_EQ(fountain->speed.result, 0.8f);
  EXPECT_EQ(fountain->name, u"hand");
}

}  // namespace
