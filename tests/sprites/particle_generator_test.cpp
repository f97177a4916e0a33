// The generator framework's base: its clock, the trail emitter and its default processes, copying, and
// the base record read from bytes laid out by hand.
#include "sprites/generators/particle_generator.h"
#include "sprites/generators/texture_generator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <type_traits>
#include <vector>

#include "core/archive.h"
#include "core/resource_buffer.h"
#include "geometry/geometry_test_util.h"
#include "platform/sys/crt_rand.h"
#include "sprites/record_bytes.h"

namespace {

using geometry_test::ScriptedRand;

// The smallest concrete generator: its overrides are empty, so the tests reach the base's clock,
// trail emitter and record reader without drawing. Clone goes through the copy constructor, so a
// test that clones it exercises the base's own copying.
class TestGenerator : public DS_ParticleGenerator {
 public:
  void Draw(DS_2D_Light&, DS_ParticlesObj*) override {}
  void AttachRenderObj(DS_ParticlesObj*) override {}
  std::unique_ptr<DS_ParticleGenerator> Clone() const override { return std::make_unique<TestGenerator>(*this); }
};

// The textured counterpart. It overrides only drawing and cloning and inherits AttachRenderObj,
// which these tests do not call, so no texture gets attached.
class TestTexGenerator : public DS_TexParticleGenerator {
 public:
  void Draw(DS_2D_Light&, DS_ParticlesObj*) override {}
  std::unique_ptr<DS_ParticleGenerator> Clone() const override {
    return std::make_unique<TestTexGenerator>(*this);
  }
};

// Advance takes an absolute clock and derives the step from the previous call, which is why the
// steps below depend on their order.
TEST(SpriteGenerator, ClockStepsAtMostAFifthOfASecondAndNeverBack) {
  TestGenerator g;
  EXPECT_FLOAT_EQ(g.speed.result, 1.0f);  // raw 50 at 0.02
  struct Step {
    float clock;
    float step;
  };
  // The first call only sets the reference, so its step is 0. Going back from 1.1 to 0.5 also
  // gives 0. The jump to 2.0 is cut to 0.2, yet the reference moves on to 2.0 in full: the next
  // call at 2.05 steps 0.05 and does not catch up on the time cut off.
  const Step steps[] = {{1.0f, 0.0f}, {1.1f, 0.1f}, {0.5f, 0.0f}, {2.0f, 0.2f}, {2.05f, 0.05f}};
  float local = 0.0f;
  for (const Step& s : steps) {
    g.Advance(s.clock, nullptr);
    EXPECT_NEAR(g.speed.lastStep, s.step, 1e-6f) << s.clock;
    // Local time is the sum of the limited steps, 0.1 + 0.2 + 0.05 = 0.35, not the distance the
    // outer clock has moved.
    local += g.speed.lastStep;
  }
  EXPECT_FLOAT_EQ(g.LocalTime(), local);
  // The limit applies before the speed factor: 3.0 - 2.05 = 0.95 is cut to 0.2 and then doubled to
  // 0.4. A limit applied afterwards would give 0.2.
  g.speed.SetValue(100);  // factor 2
  g.Advance(3.0f, nullptr);
  EXPECT_FLOAT_EQ(g.speed.lastStep, 0.4f);
}

// Channel 0 acts as the life here: at 5 per second it falls from 1 to 0.5 after 0.1 s and to 0
// after 0.2 s, when the particle is removed. The trail particle has only a spin, so nothing
// shortens its life and it stays.
TEST(SpriteGenerator, AdvanceStepsBothListsAndDropsTheDead) {
  TestGenerator g;
  g.primary.emplace_back(D3DXVECTOR3(0, 0, 0));
  g.primary.back().Add(std::make_unique<PLifeConst>(5.0f));
  g.trails.emplace_back(D3DXVECTOR3(0, 0, 0));
  g.trails.back().Add(std::make_unique<PSpin>(1.0f));
  // This call sets the clock reference. Without it the call at 0.1 would be the first one and
  // would step by 0.
  g.Advance(0.0f, nullptr);
  g.Advance(0.1f, nullptr);
  EXPECT_FLOAT_EQ(g.primary.front().channels[0], 0.5f);
  EXPECT_FLOAT_EQ(g.trails.front().channels[4], 0.1f);
  g.Advance(0.2f, nullptr);
  EXPECT_TRUE(g.primary.empty());
  EXPECT_EQ(g.trails.size(), 1u);
}

// EmitTrail is called directly with absolute times, and the source is moved by hand, so the path
// and the due count are known exactly. With n particles due, they sit at k / (n + 1) of the way
// from the source's previous position to its current one, for k from 1 to n.
TEST(SpriteGenerator, TrailsFillThePathSinceTheLastEmission) {
  ScriptedRand rand(31);
  TestGenerator g;
  // Eight per second makes one particle due every 0.125 s, a binary fraction, so the due counts
  // are not blurred by rounding.
  g.trailRate.SetValue(8);
  g.trailLifetime.SetValue(2);
  g.trailEnabled.value = 1;
  g.primary.emplace_back(D3DXVECTOR3(0, 0, 0));
  SpriteParticle& source = g.primary.front();
  source.channels[2] = 0.5f;
  // Steps of 1/16 s: half a particle due after the first, exactly one after the second.
  source.position = D3DXVECTOR3(16, 0, 0);
  g.EmitTrail(0.0625f);
  EXPECT_TRUE(g.trails.empty());
  EXPECT_EQ(source.previous, D3DXVECTOR3(0, 0, 0));  // kept while nothing was due
  source.position = D3DXVECTOR3(32, 8, 0);
  g.EmitTrail(0.125f);
  ASSERT_EQ(g.trails.size(), 1u);
  EXPECT_EQ(g.trails.front().position, D3DXVECTOR3(16, 4, 0));  // halfway along both steps
  // A new trail particle starts with no path behind it: previous equals position.
  EXPECT_EQ(g.trails.front().previous, g.trails.front().position);
  // Once something is emitted the source's path restarts at its current position, so the next
  // batch does not cover the same stretch again.
  EXPECT_EQ(source.previous, source.position);

  // Three due at once: strictly between the ends, evenly spaced.
  g.trails.clear();
  // From 0.125 to 0.5 is 0.375 s, which at 8 per second is three particles. The path from y 8 to y
  // 48 is cut into four gaps of 10, giving 18, 28 and 38.
  source.position = D3DXVECTOR3(32, 48, 0);
  g.EmitTrail(0.5f);
  ASSERT_EQ(g.trails.size(), 3u);
  float y = 8.0f;
  for (const SpriteParticle& t : g.trails) {
    y += 10.0f;
    EXPECT_FLOAT_EQ(t.position.y, y);
    EXPECT_FLOAT_EQ(t.channels[2], 0.5f);  // the source's opacity
    // The order of the default processes matters to these tests: ageing, then the opacity fade,
    // then the drift, each looked up by index. The drift test below even casts index 2 without
    // checking its type.
    ASSERT_EQ(t.processes.size(), 3u);
    EXPECT_NE(dynamic_cast<PAgeConst*>(t.processes[0].get()), nullptr);
    const auto* fade = dynamic_cast<PFade*>(t.processes[1].get());
    ASSERT_NE(fade, nullptr);
    EXPECT_EQ(fade->channel, 2);
    // The fade ends at the trail lifetime set above, so opacity runs out over the particle's whole
    // life.
    EXPECT_FLOAT_EQ(fade->endAge, 2.0f);
    EXPECT_FLOAT_EQ(fade->remaining, -1.0f);
    EXPECT_NE(dynamic_cast<PKinetic*>(t.processes[2].get()), nullptr);
  }
}

TEST(SpriteGenerator, DisabledTrailsStillConsumeTheDueTime) {
  TestGenerator g;
  g.trailRate.SetValue(10);
  g.primary.emplace_back(D3DXVECTOR3(0, 0, 0));
  g.primary.front().position = D3DXVECTOR3(10, 0, 0);
  g.EmitTrail(5.0f);
  EXPECT_TRUE(g.trails.empty());
  // The emission time moves on even though nothing was emitted, while the source's previous
  // position stays where it was, unlike after a real emission.
  EXPECT_FLOAT_EQ(g.trailRate.last, 5.0f);
  EXPECT_EQ(g.primary.front().previous, D3DXVECTOR3(0, 0, 0));
  g.trailEnabled.value = 1;
  // 0.25 s at 10 per second is 2.5, so two whole particles are due. Had the reference stayed at 0,
  // 5.25 s would have made 52 due.
  g.EmitTrail(5.25f);  // two due, not a burst of fifty
  EXPECT_EQ(g.trails.size(), 2u);
}

// The order of the random draws is part of what is checked: the length must use the first one,
// because the expected speed is 40 times Drawn(0).
TEST(SpriteGenerator, TrailDriftIsDrawnLengthFirstWithinTheTrailSpeed) {
  ScriptedRand rand(777);
  TestGenerator g;
  g.trailSpeed.SetValue(40);
  g.trailLifetime.SetValue(0);  // a zero lifetime: the particle dies at once, nothing non-finite
  SpriteParticle source(D3DXVECTOR3(0, 0, 0)), trail(D3DXVECTOR3(0, 0, 0));
  // Called without EmitTrail, so the sequence holds only the draws made for this one particle and
  // can be counted.
  g.AddDefaultProcesses(trail, source);
  EXPECT_EQ(rand.Consumed(), 3);  // length, then the cone's two angles
  const auto& kinetic = static_cast<const PKinetic&>(*trail.processes[2]);
  EXPECT_NEAR(D3DXVec3Length(&kinetic.velocity), 40.0f * rand.Drawn(0), 1e-3f);
  EXPECT_EQ(kinetic.acceleration, D3DXVECTOR3(0, 0, 0));
  // The list holds a copy of the particle. The original keeps its processes, so the kinetic
  // reference above stays valid while the copy is stepped.
  SpriteParticleList list{trail};
  // Even a step of zero must remove a particle whose lifetime is zero, a case where dividing the
  // step by the lifetime would give 0 / 0.
  ProcessSpriteParticles(list, 0.0f);
  EXPECT_TRUE(list.empty());
}

TEST(SpriteGenerator, CopyKeepsClockParametersAndParticles) {
  TestGenerator g;
  g.trailLifetime.SetValue(3);
  g.trailRate.SetValue(12);
  // Set by hand to a value other than the default, to show that the copy takes over the emission
  // reference along with the settings.
  g.trailRate.last = 1.5f;
  g.speed.SetValue(25);
  g.Advance(1.0f, nullptr);
  g.Advance(1.1f, nullptr);
  g.primary.emplace_back(D3DXVECTOR3(1, 2, 3));
  g.primary.back().Add(std::make_unique<PSpin>(2.0f));
  auto copy = g.Clone();
  EXPECT_FLOAT_EQ(copy->trailLifetime.result, 3.0f);
  EXPECT_FLOAT_EQ(copy->trailRate.result, 12.0f);
  EXPECT_FLOAT_EQ(copy->trailRate.last, 1.5f);
  EXPECT_FLOAT_EQ(copy->speed.result, 0.5f);
  EXPECT_FLOAT_EQ(copy->LocalTime(), g.LocalTime());
  // The clock goes from 1.1 to 1.2 at factor 0.5, a step of 0.05. A copy that lost the clock
  // reference would treat this as its first call and step by 0.
  copy->Advance(1.2f, nullptr);
  EXPECT_FLOAT_EQ(copy->speed.lastStep, 0.05f);  // continues from the copied clock
  ASSERT_EQ(copy->primary.size(), 1u);
  // The spin of 2 over 0.05 gives 0.1 in the copy, while the original stays at 0: particles and
  // their processes are duplicated, not shared.
  EXPECT_FLOAT_EQ(copy->primary.front().channels[4], 0.1f);
  EXPECT_EQ(g.primary.front().channels[4], 0.0f);
}

// ---- the base record, from bytes laid out by hand ------------------------------------------------------------

using sprite_records::Bytes;
using sprite_records::kSentinel;

// Reads the record into a fresh generator; `tail` is the u32 read after it.
template <class G>
void ReadRecord(const std::vector<uint8_t>& bytes, G& g, uint32_t& tail) {
  ResourceBuffer buffer;
  buffer.SetMemory(bytes);
  DS_IOF_Archive archive(&buffer);
  // The choice is made at compile time, so the textured call is not instantiated for a generator
  // that is not derived from the textured base.
  if constexpr (std::is_base_of_v<DS_TexParticleGenerator, G>)
    g.ReadTexGeneratorRecord(archive);
  else
    g.ReadGeneratorRecord(archive);
  // Cleared first, so a value left over in the caller's variable cannot pass for the sentinel.
  tail = 0;
  // The value that follows the record shows whether the reader stopped at the right byte: reading
  // a field too many or too few makes this differ from the sentinel.
  archive.stream->ReadUInt(tail);
}

TEST(SpriteGeneratorRecord, EveryVersionFromHandWrittenBytes) {
  {
    TestGenerator g;
    uint32_t tail = 0;
    ReadRecord(Bytes()
                   .Text(u"DS_ParticleGenerator")
                   .U32(3)
                   .U32(2)  // two primary particles
                   .F32(1)
                   .F32(2)
                   .F32(3)
                   .F32(-4)
                   .F32(5)
                   .F32(6)
                   .U32(7)   // trail lifetime
                   .U32(9)   // trail rate
                   .U32(11)  // trail size
                   .U32(13)  // trail speed
                   .I32(1)   // trails enabled
                   .ItemBase()
                   .Done(),
               g, tail);
    EXPECT_EQ(tail, kSentinel);
    ASSERT_EQ(g.primary.size(), 2u);
    EXPECT_EQ(g.primary.back().position, D3DXVECTOR3(-4, 5, 6));
    EXPECT_EQ(g.primary.back().previous, D3DXVECTOR3(-4, 5, 6));
    // The record stores only positions for the primary particles. The previous position is set to
    // the same point and the channels take their defaults.
    EXPECT_EQ(g.primary.back().channels, SpriteParticle::kDefaultChannels);
    EXPECT_FLOAT_EQ(g.trailLifetime.result, 7.0f);
    // Only the raw rate is checked here. The computed one is checked on the clone at the end of
    // this block.
    EXPECT_EQ(g.trailRate.value, 9u);
    EXPECT_FLOAT_EQ(g.trailSize.result, 11.0f);
    EXPECT_FLOAT_EQ(g.trailSpeed.result, 13.0f);
    EXPECT_EQ(g.trailEnabled.value, 1);
    EXPECT_EQ(g.name, u"a");
    EXPECT_FLOAT_EQ(g.Clone()->trailRate.result, 9.0f);  // the animated copy recomputes it
  }
  // Version 1 holds no particles and no trail settings, and version 2 adds the particles only. The
  // trail settings then keep the constructor's defaults, 20, 30, 0, 0 and off.
  for (const uint32_t version : {1u, 2u}) {
    SCOPED_TRACE(version);
    TestGenerator g;
    Bytes bytes;
    bytes.Text(u"DS_ParticleGenerator").U32(version);
    if (version == 2) bytes.U32(1).F32(8).F32(9).F32(10);
    uint32_t tail = 0;
    ReadRecord(bytes.ItemBase().Done(), g, tail);
    EXPECT_EQ(tail, kSentinel);
    EXPECT_EQ(g.primary.size(), version == 2 ? 1u : 0u);
    EXPECT_FLOAT_EQ(g.trailLifetime.result, 20.0f);
    EXPECT_FLOAT_EQ(g.trailRate.result, 30.0f);
    EXPECT_FLOAT_EQ(g.trailSize.result, 0.0f);
    EXPECT_FLOAT_EQ(g.trailSpeed.result, 0.0f);
    EXPECT_EQ(g.trailEnabled.value, 0);
  }
}

TEST(SpriteGeneratorRecord, ACountBeyondTheDataFailsWithoutAllocating) {
  TestGenerator g;
  uint32_t tail = 0;
  // At twelve bytes a position, 0x40000000 of them need 12 GiB, and that product wraps to 0 in 32
  // bits, so a size check done in 32 bits would let the count through. One full position does
  // follow, and even that must not be added.
  ReadRecord(Bytes().Text(u"DS_ParticleGenerator").U32(3).U32(0x40000000).F32(1).F32(2).F32(3).Done(), g, tail);
  EXPECT_TRUE(g.primary.empty());
}

// Versions differ only by fields appended after the blend mode: 2 adds the two flips and 3 the
// image package flag. An older record leaves them at 0. The base generator's record follows inside
// the textured one, so its values are checked too.
TEST(SpriteGeneratorRecord, TexturedRecordFromHandWrittenBytes) {
  for (const uint32_t version : {1u, 2u, 3u}) {
    SCOPED_TRACE(version);
    TestTexGenerator g;
    Bytes bytes;
    bytes.Text(u"DS_TexParticleGenerator").U32(version);
    bytes.U32(2).Text(u"a.png").I64(0).Text(u"common_res.dll").I64(44);  // two image links
    bytes.Text(u"fx.dll").I64(7);                                        // effect link
    bytes.U32(0x00112233).U32(20).U32(0x00445566).U32(100);              // colours and transparencies
    bytes.I32(3);                                                        // blend mode
    if (version >= 2) bytes.I32(1).I32(1);
    if (version >= 3) bytes.I32(1);
    bytes.Text(u"DS_ParticleGenerator").U32(3).U32(0).U32(5).U32(6).U32(7).U32(8).I32(1).ItemBase();
    uint32_t tail = 0;
    ReadRecord(bytes.Done(), g, tail);
    EXPECT_EQ(tail, kSentinel);
    ASSERT_EQ(g.images.size(), 2u);
    EXPECT_EQ(g.images[1].path, u"common_res.dll");
    EXPECT_EQ(g.images[1].id, 44);
    EXPECT_EQ(g.effectLink.path, u"fx.dll");
    EXPECT_EQ(g.effectLink.id, 7);
    EXPECT_EQ(g.primaryColour.value, 0x00112233u);
    EXPECT_EQ(g.primaryColour.opacity.result, 204);  // 255 - 2.55 x 20
    EXPECT_EQ(g.secondaryColour.value, 0x00445566u);
    EXPECT_EQ(g.secondaryColour.opacity.result, 0);
    EXPECT_EQ(g.blendMode.value, 3);
    EXPECT_EQ(g.flipVertical.value, version >= 2 ? 1 : 0);
    EXPECT_EQ(g.flipHorizontal.value, version >= 2 ? 1 : 0);
    EXPECT_EQ(g.imagePackages, version >= 3 ? 1 : 0);
    EXPECT_FLOAT_EQ(g.trailLifetime.result, 5.0f);
    EXPECT_EQ(g.trailEnabled.value, 1);
    const PreviewImage preview = g.GetPreviewImage();
    // The link points at the generator's own first image and is no copy, so it holds only while
    // that element stays in place.
    EXPECT_EQ(preview.link, &g.images[0]);
    EXPECT_EQ(preview.word, version >= 3 ? 1u : 0u);
  }
}

TEST(SpriteGenerator, TexturedDefaultsAndCopy) {
  TestTexGenerator g;
  const PreviewImage none = g.GetPreviewImage();
  EXPECT_EQ(none.link, nullptr);
  EXPECT_EQ(none.word, 0u);
  EXPECT_EQ(none.frameStep, 1.0f);
  EXPECT_EQ(g.primaryColour.opacity.result, 255);
  EXPECT_EQ(g.maskFlag, 1);
  TestTexGenerator other;
  EXPECT_FALSE(g.maskGuid == other.maskGuid);  // each generator its own mask GUID
  // Screen and colour dodge read the scene behind through the effect and the mask's targets (drawn in the
  // GPU tests); a generator without them draws its sprites straight onto the scene in every mode.
  for (int mode = 0; mode < 5; ++mode) {
    g.blendMode.value = mode;
    EXPECT_FALSE(g.NeedsBackground()) << mode;
  }
  g.primaryColour.opacity.SetValue(50);
  // An image with an empty link is enough to test the copy's image count and gives index 0 an
  // entry to ask for.
  g.images.emplace_back();
  auto copy = g.Clone();
  auto& tex = static_cast<TestTexGenerator&>(*copy);
  EXPECT_TRUE(tex.maskGuid == g.maskGuid);  // the copy keeps it
  EXPECT_EQ(tex.primaryColour.opacity.result, g.primaryColour.opacity.result);
  EXPECT_EQ(tex.images.size(), 1u);
  EXPECT_EQ(tex.ImageTexture(0), nullptr);  // nothing attached yet
}

}  // namespace
