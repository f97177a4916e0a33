// The appearance block: size and opacity over a particle's life, the per-particle set-up with its fixed
// order of random draws, and the block's record in every version.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "archive_writer/records_classic.h"
#include "classic_test_util.h"
#include "geometry/geometry_test_util.h"
#include "particles/kernel/routines.h"
#include "particles/classic/particle_appearance.h"

namespace {

using geometry_test::ScriptedRand;

// A particle of `lifetime` seconds (no age controller when 0) at `age`.
RoutineParticleHandle AgedParticle(float lifetime, float age) {
  RoutineParticleHandle p(new QVK_RoutineParticle(D3DXVECTOR3(0.0f, 0.0f, 0.0f)));
  if (lifetime > 0.0f) p->SetController(RoutineHandle(new IPR_ConstantAge(lifetime)));
  p->age = age;
  return p;
}

TEST(Appearance, SizeAndOpacityFollowTheirCurvesOverTheLife) {
  ParticleAppearance a;
  a.sizeCurve.growUntil.SetValue(25);
  a.sizeCurve.shrinkFrom.SetValue(75);
  a.sizeCurve.startScale.SetValue(50);
  a.sizeCurve.endScale.SetValue(0);
  a.opacityCurve.growUntil.SetValue(10);
  a.opacityCurve.shrinkFrom.SetValue(60);
  a.opacityCurve.endScale.SetValue(20);
  struct Case {
    float lifetime, age;
    float size, opacity;
  };
  const Case cases[] = {
      {2.0f, 0.5f, 1.0f, 1.0f},                          // a quarter of the life: full size
      {2.0f, 0.25f, 0.75f, 1.0f},                        // an eighth: half way from the start scale
      {2.0f, 1.75f, 0.5f, 0.2f + 0.8f * 0.125f / 0.4f},  // seven eighths: (1 - 0.875) / (1 - 0.75)
      {2.0f, 0.1f, 0.6f, 0.5f},                          // the opacity fades in from 0 over a tenth
      {0.0f, 0.125f, 0.75f, 1.0f},                       // no age controller: the age is the fraction
      {2.0f, 2.0f, 0.0f, 0.2f},                          // the end of the life
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lifetime << " s at " << c.age);
    const RoutineParticleHandle p = AgedParticle(c.lifetime, c.age);
    EXPECT_NEAR(a.SizeFactor(*p), c.size, 1e-5f);
    EXPECT_NEAR(a.OpacityAt(*p), c.opacity, 1e-5f);
  }
}

TEST(Appearance, VariationMultipliersAndOwnValues) {
  ParticleAppearance a;
  a.sizeVariation.SetValue(50);
  a.opacityVariation.SetValue(100);
  const RoutineParticleHandle p = AgedParticle(1.0f, 0.5f);
  p->sizeWeight = 0.5f;
  p->opacityWeight = 0.25f;
  p->multipliers[QVK_RoutineParticle::kSizeMultiplier] = 2.0f;
  p->multipliers[QVK_RoutineParticle::kOpacityMultiplier] = 0.5f;
  EXPECT_FLOAT_EQ(a.SizeFactor(*p), (1.0f - 0.5f * 0.5f) * 2.0f);
  EXPECT_FLOAT_EQ(a.OpacityAt(*p), (1.0f - 0.25f) * 0.5f);
  // with the own-value flags the particle's values are the factors themselves
  a.flags = ParticleAppearance::kOwnSize | ParticleAppearance::kOwnOpacity;
  EXPECT_FLOAT_EQ(a.SizeFactor(*p), 0.5f);
  EXPECT_FLOAT_EQ(a.OpacityAt(*p), 0.25f);
  // a particle past the end of a curve that never falls keeps its end factor
  a.flags = 0;
  const RoutineParticleHandle old = AgedParticle(0.0f, 3.0f);
  EXPECT_FLOAT_EQ(a.SizeFactor(*old), 0.0f);
}

TEST(Appearance, InitParticleDrawsInItsFixedOrder) {
  ParticleAppearance a;
  a.texture.value.columns = 4;
  a.texture.value.rows = 2;
  a.spinDirection.value = 2;
  a.spinJitter.SetValue(40);
  a.initialAngle.value = 30;
  a.initialAngleSpread.value = 10;
  a.opacityModulation.type.value = 1;
  a.flags = ParticleAppearance::kGravityOn | ParticleAppearance::kWiggle;
  a.gravityDirection.value = 2;
  a.gravity.SetValue(10);
  a.airResistance.SetValue(20);
  a.wiggleAlong.type.value = 1;
  for (uint32_t seed : {1u, 77u, 4242u}) {
    SCOPED_TRACE(seed);
    ScriptedRand rand(seed);
    auto raw = [&rand](int i) { return static_cast<int>(std::lround(rand.Drawn(i) * 32767.0f)); };
    RoutineParticleHandle p(new QVK_RoutineParticle(D3DXVECTOR3(0.0f, 0.0f, 0.0f)));
    auto* age = new IPR_ConstantAge(2.0f);
    a.InitParticle(*p, RoutineHandle(age));

    // 0, 1: the atlas cell, column first
    EXPECT_EQ(p->atlasCell[0], 0.25f);
    EXPECT_EQ(p->atlasCell[1], 0.5f);
    EXPECT_EQ(p->atlasCell[2], static_cast<float>(raw(0) % 4) / 4.0f);
    EXPECT_EQ(p->atlasCell[3], static_cast<float>(raw(1) % 2) / 2.0f);
    EXPECT_EQ(p->controller.Get(), age);
    // 2: the colour routine's phase, added first and applied at once
    ASSERT_GE(p->routines.size(), 1u);
    auto* colour = dynamic_cast<IPR_Color*>(p->routines.front().Get());
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->fixedPosition, rand.Drawn(2));
    EXPECT_EQ(p->colour, 0xFFFFFFu);
    // 3: the spin magnitude between the jitter factor and 1; 4, 5: own size and opacity; 6: the sign
    const float magnitude = rand.Drawn(3) * (1.0f - 0.6f) + 0.6f;
    EXPECT_FLOAT_EQ(p->sizeWeight, rand.Drawn(4));
    EXPECT_FLOAT_EQ(p->opacityWeight, rand.Drawn(5));
    EXPECT_FLOAT_EQ(p->angleWeight, raw(6) % 2 == 0 ? magnitude : -magnitude);
    // 7: the initial angle within the spread either way
    const float angle = -((30.0f + (rand.Drawn(7) * 20.0f - 10.0f)) * 3.1415927f / 180.0f);
    EXPECT_NEAR(p->matrix._11, std::cos(angle), 1e-6f);
    EXPECT_NEAR(p->matrix._12, std::sin(angle), 1e-6f);
    // 8: the opacity modulation's phase; 9: the wiggle's (attached without the offset)
    std::vector<IPR_Harmonic*> harmonics;
    for (const RoutineHandle& routine : p->routines)
      if (auto* h = dynamic_cast<IPR_Harmonic*>(routine.Get())) harmonics.push_back(h);
    ASSERT_EQ(harmonics.size(), 2u);
    EXPECT_EQ(harmonics[0]->index, QVK_RoutineParticle::kOpacityMultiplier);
    EXPECT_FLOAT_EQ(harmonics[0]->phase, 6.2831855f * rand.Drawn(8));
    EXPECT_FLOAT_EQ(harmonics[0]->offset, 0.5f);
    EXPECT_EQ(harmonics[1]->index, QVK_RoutineParticle::kAlongMultiplier);
    EXPECT_EQ(harmonics[1]->offset, 0.0f);
    EXPECT_EQ(rand.Consumed(), 10);
    // gravity towards -y, and the air resistance last, not applied
    EXPECT_EQ(p->constantAcceleration, D3DXVECTOR3(0.0f, -50.0f, 0.0f));
    auto* drag = dynamic_cast<IPR_AirResist*>(p->routines.back().Get());
    ASSERT_NE(drag, nullptr);
    EXPECT_FLOAT_EQ(drag->k, 0.2f);
  }
}

TEST(Appearance, AnAtlasWithoutCellsCountsAsOneCell) {
  ParticleAppearance a;
  a.texture.value.columns = 0;
  a.texture.value.rows = 0;
  ScriptedRand rand(9);
  RoutineParticleHandle p(new QVK_RoutineParticle(D3DXVECTOR3(0.0f, 0.0f, 0.0f)));
  a.DrawAtlasCell(*p);
  EXPECT_EQ(p->atlasCell[0], 1.0f);
  EXPECT_EQ(p->atlasCell[1], 1.0f);
  EXPECT_EQ(p->atlasCell[2], 0.0f);
  EXPECT_EQ(p->atlasCell[3], 0.0f);
}

TEST(Appearance, EmptyColourListAndOddBlendModes) {
  ParticleAppearance a;
  a.colours.colours.value.clear();
  EXPECT_EQ(a.FirstColour(), 0xFFFFFFu);
  for (int mode : {0, 2, -1}) {
    a.blendMode.value = mode;
    EXPECT_STREQ(a.BlendTechnique(), "BlendNormal");
  }
  a.blendMode.value = 1;
  EXPECT_STREQ(a.BlendTechnique(), "BlendSum");
}

// Reads an appearance block of `version` written from `record`.
ParticleAppearance ReadBlock(const archive_writer::AppearanceRecord& record, int version) {
  ParticleAppearance a;
  EXPECT_TRUE(classic_test::ReadBytes(classic_test::Written([&](archive_writer::ArchiveWriter& w) {
                                        archive_writer::WriteAppearance(w, record, version);
                                      }),
                                      [&](DS_IOF_Archive& archive) { a.Read(archive, version); }));
  return a;
}

TEST(AppearanceRecord, EveryVersionReadsWhatItCarries) {
  archive_writer::AppearanceRecord r;
  r.texture.links = {{u"one.png", 1}, {u"two.png", 2}};
  r.texture.columns = 4;
  r.texture.rows = 2;
  r.texture.second = {u"own.png", 9};
  r.effect = {u"fx.dll", 31};
  r.animationSpeed = 200;
  r.playBackwards = 1;
  r.particleSize = 64;
  r.colours.colours = {0x0000FF, 0x00FF00, 0xFF0000};
  r.colours.mode = 2;
  r.colours.transparency = 20;
  r.growUntil = 10, r.shrinkFrom = 80, r.fadeInUntil = 5, r.fadeOutFrom = 70;
  r.sizeVariation = 30, r.opacityVariation = 40;
  r.spinDirection = 1, r.spinSpeed = 10, r.spinJitter = 25, r.blendMode = 1;
  r.startScale = 20, r.endScale = 60, r.startOpacity = 35;
  r.orientation = 1, r.initialAngle = 45, r.angleSpread = 15;
  r.glowMode = 2, r.glowStrength = 30, r.glowColour = 0x00FF80, r.glowBrightness = 150, r.glowPasses = 3;
  r.opacityModulation = {60, 20, 1};
  r.sizeModulation = {80, 40, 2};
  r.flags = 0x11, r.gravityDirection = 1, r.gravity = 8, r.airResistance = 25;
  r.wiggleAlong = {7, 30, 1};
  r.wiggleAcross = {9, 10, 2};

  for (int version = 1; version <= 11; ++version) {
    SCOPED_TRACE(testing::Message() << "version " << version);
    const ParticleAppearance a = ReadBlock(r, version);
    const DS_NamedFileLinkData& links = a.texture.value;
    ASSERT_EQ(links.links.size(), 2u);
    EXPECT_EQ(links.links[1].path, u"two.png");
    // versions 1-6 store the image list alone: the first image is the own link, the grid stays 1 x 1
    EXPECT_EQ(links.secondPath, version <= 6 ? u"one.png" : u"own.png");
    EXPECT_EQ(links.columns, version <= 6 ? 1u : 4u);
    EXPECT_EQ(a.effectFile.id, 31);
    EXPECT_FLOAT_EQ(a.animationSpeed.result, 2.0f);
    EXPECT_EQ(a.playBackwards.value, 1);
    EXPECT_EQ(a.particleSize.value, 64u);
    // versions 1-10 store the first colour and the transparency only
    const std::vector<uint32_t> colours = a.colours.colours.value;
    EXPECT_EQ(colours.front(), 0x0000FFu);
    EXPECT_EQ(colours.size(), version <= 10 ? 2u : 3u);
    EXPECT_EQ(a.colours.mode.value, version <= 10 ? 0 : 2);
    EXPECT_EQ(a.colours.opacity.result, 204);

    const bool v2 = version >= 2, v3 = version >= 3, v4 = version >= 4, v5 = version >= 5;
    EXPECT_EQ(a.sizeCurve.growUntil.value, v2 ? 10u : 0u);
    EXPECT_EQ(a.sizeCurve.shrinkFrom.value, v2 ? 80u : 100u);
    EXPECT_EQ(a.opacityCurve.growUntil.value, v2 ? 5u : 0u);
    EXPECT_EQ(a.opacityCurve.shrinkFrom.value, v2 ? 70u : 100u);
    EXPECT_FLOAT_EQ(a.opacityVariation.result, v2 ? 0.4f : 0.0f);
    EXPECT_EQ(a.spinDirection.value, v2 ? 1 : 0);
    EXPECT_FLOAT_EQ(a.spinSpeed.result, v2 ? 0.5f : 0.0f);
    EXPECT_EQ(a.spinJitter.value, v2 ? 25u : 0u);
    EXPECT_EQ(a.blendMode.value, v2 ? 1 : 0);
    EXPECT_EQ(a.sizeCurve.startScale.value, v3 ? 20u : 0u);
    EXPECT_EQ(a.sizeCurve.endScale.value, v3 ? 60u : 0u);
    // the fourth value overwrites the start opacity; the end opacity is never stored
    EXPECT_EQ(a.opacityCurve.startScale.value, v3 ? 35u : 0u);
    EXPECT_EQ(a.opacityCurve.endScale.value, 0u);
    // below version 4 a spinning block (spin speed not 0) turns, others stand upright
    EXPECT_EQ(a.orientation.value, v4 ? 1 : (v2 ? 2 : 0));
    EXPECT_EQ(a.initialAngle.value, v4 ? 45u : 0u);
    EXPECT_EQ(a.initialAngleSpread.value, v4 ? 15u : 0u);
    EXPECT_EQ(a.glowMode.value, v5 ? 2 : 0);
    EXPECT_EQ(a.glowStrength.value, v5 ? 30u : 50u);
    EXPECT_EQ(a.glowColour.value, v5 ? 0x00FF80u : 0x00FFFFu);
    EXPECT_FLOAT_EQ(a.glowBrightness.result, v5 ? 3.0f : 2.0f);
    EXPECT_EQ(a.glowBlurPasses.value, v5 ? 3 : 2);
    EXPECT_EQ(a.opacityModulation.type.value, version >= 8 ? 1 : 0);
    EXPECT_FLOAT_EQ(a.sizeModulation.frequency.result, version >= 8 ? 4.0f : 5.0f);
    EXPECT_EQ(a.flags, version >= 9 ? 0x11u : 0u);
    EXPECT_FLOAT_EQ(a.gravity.result, version >= 9 ? 40.0f : 0.0f);
    EXPECT_FLOAT_EQ(a.airResistance.result, version >= 9 ? 0.25f : 0.0f);
    EXPECT_FLOAT_EQ(a.wiggleAlong.depth.result, version >= 10 ? 7.0f : 50.0f);
    EXPECT_EQ(a.wiggleAcross.type.value, version >= 10 ? 2 : 0);
  }
}

TEST(AppearanceRecord, CopiesKeepEveryValueAndTheirFactors) {
  ParticleAppearance a;
  a.spinJitter.value = 40;  // stored directly by the reader: the copy recomputes the factor
  a.glowBrightness.SetValue(50);
  a.particleSize.value = 12;
  a.texture.value.columns = 3;
  a.flags = 0x5;
  a.animationSpeed.Tick(2.0f);
  a.animationSpeed.Tick(2.1f);
  const ParticleAppearance copy(a);
  EXPECT_FLOAT_EQ(copy.spinJitter.result, 0.6f);
  EXPECT_FLOAT_EQ(copy.glowBrightness.result, 1.0f);
  EXPECT_EQ(copy.particleSize.value, 12u);
  EXPECT_EQ(copy.texture.value.columns, 3u);
  EXPECT_EQ(copy.flags, 0x5u);
  EXPECT_FLOAT_EQ(copy.animationSpeed.localTime, a.animationSpeed.localTime);
  EXPECT_TRUE(copy.images.empty());
  EXPECT_EQ(copy.GlowSurface(), nullptr);

  ParticleAppearance assigned;
  geometry_test::ChangeCounter sizeChanges(assigned.particleSize), blendChanges(assigned.blendMode);
  assigned.Assign(a);
  EXPECT_EQ(assigned.particleSize.value, 12u);
  EXPECT_EQ(sizeChanges.count, 1);   // changed: announced
  EXPECT_EQ(blendChanges.count, 0);  // equal: quiet
  EXPECT_EQ(assigned.texture.value.columns, 3u);
}

}  // namespace
