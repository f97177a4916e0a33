// Lightning: the record of both versions, the bolt's shape and counts, its seeding, the alphas under the
// time line, and the strips written for it.
#include "sprites/generators/lightning.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "document/timing.h"
#include "platform/sys/crt_rand.h"
#include "sprites/record_bytes.h"

namespace {

// A lightning record: core width 4, passes, displacement 50, seed 7, branch length 40, angle 50, taper
// 30, the branch counts, flicker 20, glow width 12, vary shapes; from (0, 0, 0) to (300, 0, 0).
std::vector<uint8_t> LightningBytes(uint32_t version, uint32_t passes, uint32_t branches, uint32_t sub,
                                    uint32_t twigs) {
  sprite_records::Bytes b;
  b.Text(u"DS_LightningGN").U32(version).U32(4).U32(passes).U32(50).U32(7).U32(40).U32(50).U32(30);
  b.U32(branches).U32(sub).U32(twigs);
  if (version == 1) b.U32(300).U32(500).U32(1200).U32(2000).U32(4000).U32(9).U32(9);
  b.U32(20).U32(12).I32(0);
  b.Text(u"DS_StringGenerator").U32(1).F32(0).F32(0).F32(0).F32(300).F32(0).F32(0);
  return b.TexBase().Done();
}

DS_LightningGN Straight(unsigned int passes, unsigned int taperRaw) {
  DS_LightningGN g;
  g.end.value = D3DXVECTOR3(300, 0, 0);
  g.passes.value = passes;
  g.coreWidth.value = 4;
  g.glowWidth.value = 12;
  g.taper.SetValue(taperRaw);
  return g;
}

bool SameShape(const BoltList& a, const BoltList& b) {
  if (a.size() != b.size()) return false;
  for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
    if (i->position.x != j->position.x || i->position.y != j->position.y || i->width != j->width ||
        !SameShape(i->branches, j->branches))
      return false;
  }
  return true;
}

TEST(Lightning, RecordOfBothVersions) {
  for (uint32_t version : {1u, 2u}) {
    SCOPED_TRACE(version);
    auto g = sprite_records::ReadItem<DS_LightningGN>(LightningBytes(version, 3, 2, 1, 4));
    ASSERT_TRUE(g);
    EXPECT_EQ(g->coreWidth.value, 4u);
    EXPECT_EQ(g->passes.value, 3u);
    EXPECT_FLOAT_EQ(g->displacement.result, 0.2f);
    EXPECT_EQ(g->seed.value, 7u);
    EXPECT_FLOAT_EQ(g->branchLength.result, 0.4f);
    EXPECT_FLOAT_EQ(g->branchAngle.result, 0.7853982f);
    EXPECT_FLOAT_EQ(g->taper.result, 0.7f);
    EXPECT_EQ(g->branches.value, 2u);
    EXPECT_EQ(g->subBranches.value, 1u);
    EXPECT_EQ(g->twigs.value, 4u);
    EXPECT_FLOAT_EQ(g->flicker.result, 0.2f);
    EXPECT_EQ(g->glowWidth.value, 12u);
    EXPECT_EQ(g->varyShapes.value, 0);
    EXPECT_FLOAT_EQ(g->end.value.x, 300.0f);
    EXPECT_TRUE(g->NeedsBackground());  // blend mode 0: the composition still reads the scene
    auto* line = dynamic_cast<QVK_RandomTimeLine*>(g->timing.Current());
    if (version == 2) {
      EXPECT_EQ(line, nullptr);
      continue;
    }
    // The old milliseconds become hundredths of a random time line, which the item now plays.
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(g->timing.KindIndex(), 1);
    EXPECT_EQ(line->params.fadeIn.value, 30u);
    EXPECT_EQ(line->params.fadeOut.value, 50u);
    EXPECT_EQ(line->params.shownMin.value, 120u);
    EXPECT_EQ(line->params.shownMax.value, 120u);
    EXPECT_EQ(line->params.hiddenMin.value, 200u);
    EXPECT_EQ(line->params.hiddenMax.value, 400u);
  }
}

TEST(Lightning, PassesPointsAndLayerCounts) {
  struct Case {
    unsigned int passes;
    size_t points;
    unsigned int layer0, layer1, layer2;
  };
  // Displacement doubles the segments; corner cutting inserts one point per segment but the first.
  for (const Case& c : std::vector<Case>{{0, 2, 3, 1, 2}, {1, 4, 5, 3, 2}, {3, 16, 17, 15, 2}}) {
    SCOPED_TRACE(c.passes);
    DS_LightningGN g = Straight(c.passes, 0);
    g.BuildBolt();
    EXPECT_EQ(g.bolt.size(), c.points);
    g.Advance(0.0f, nullptr);
    EXPECT_EQ(g.quads[0].size(), c.layer0);
    EXPECT_EQ(g.quads[1].size(), c.layer1);
    EXPECT_EQ(g.quads[2].size(), c.layer2);
  }
  // Without passes the bolt is the straight segment to 2/3 of the way.
  DS_LightningGN g = Straight(0, 0);
  g.BuildBolt();
  EXPECT_NEAR(g.bolt.back().position.x, 201.0f, 1e-3f);
  // A stored pass count in the billions is held to a bolt that can be drawn.
  DS_LightningGN huge = Straight(4000000000u, 0);
  huge.BuildBolt();
  EXPECT_LE(huge.bolt.size(), (size_t{1} << (DS_LightningGN::kMaxPasses + 1)));
}

TEST(Lightning, TaperAndFadeRunFromStartToEnd) {
  for (unsigned int raw : {0u, 50u, 100u}) {
    SCOPED_TRACE(raw);
    DS_LightningGN g = Straight(3, raw);
    g.BuildBolt();
    EXPECT_FLOAT_EQ(g.bolt.front().fade, 1.0f);
    EXPECT_FLOAT_EQ(g.bolt.back().fade, 0.0f);
    EXPECT_NEAR(g.bolt.back().width, 1.0f - static_cast<float>(raw) / 100.0f, 1e-6f);
    EXPECT_NEAR(g.bolt.front().width, 1.0f, 0.07f);
    float previous = 2.0f;
    for (const BoltPoint& p : g.bolt) {
      EXPECT_LE(p.width, previous + 1e-6f);
      previous = p.width;
    }
  }
}

TEST(Lightning, SameSeedSameBoltUnlessShapesVary) {
  DS_LightningGN g = Straight(4, 20);
  g.displacement.SetValue(60);
  g.branches.value = 3;
  g.subBranches.value = 2;
  g.twigs.value = 3;
  g.branchLength.SetValue(50);
  g.branchAngle.SetValue(40);
  g.seed.value = 11;
  g.BuildBolt();
  const BoltList first = g.bolt;
  platform::SRand(999);  // another object's use of the sequence in between
  g.BuildBolt();
  EXPECT_TRUE(SameShape(first, g.bolt));
  size_t branched = 0;
  for (const BoltPoint& p : g.bolt) {
    if (p.branches.empty()) continue;
    ++branched;
    // A branch starts at its root with the root's fade and no more than its width.
    EXPECT_FLOAT_EQ(p.branches.front().position.x, p.position.x);
    EXPECT_FLOAT_EQ(p.branches.front().fade, p.fade);
    EXPECT_LE(p.branches.front().width, p.width + 1e-6f);
  }
  EXPECT_GE(branched, 1u);
  EXPECT_LE(branched, 3u);
  g.seed.value = 12;
  g.BuildBolt();
  EXPECT_FALSE(SameShape(first, g.bolt));
  g.seed.value = 11;
  g.varyShapes.value = 1;
  platform::SRand(11);
  g.BuildBolt();
  const BoltList running = g.bolt;
  g.BuildBolt();
  EXPECT_FALSE(SameShape(running, g.bolt));
}

TEST(Lightning, NodeAlphaUnderTheTimeLine) {
  struct Case {
    QVK_Timing::State state;
    float alpha, fade, flicker, expected;
  };
  const std::vector<Case> cases = {
      {QVK_Timing::kFadingIn, 0.5f, 0.6f, 0, 1.0f},    {QVK_Timing::kFadingIn, 0.5f, 0.4f, 0, 0.702f},
      {QVK_Timing::kFadingIn, 0.5f, 0.1f, 0, -0.198f}, {QVK_Timing::kFadingOut, 0.5f, 0.3f, 0, 0.25f},
      {QVK_Timing::kShown, 1.0f, 0.3f, 0, 1.0f},       {QVK_Timing::kHidden, 0.2f, 0.9f, 0, 0.2f},
  };
  for (const Case& c : cases) {
    DS_LightningGN g;
    g.timing.SetTimeLine(std::make_unique<QVK_Timing>());
    g.timing.Current()->state = c.state;
    g.timing.Current()->alpha = c.alpha;
    EXPECT_NEAR(g.NodeAlpha(c.fade), c.expected, 1e-4f) << c.state << " " << c.fade;
  }
  // Flicker while shown moves with the clock, the same for every point.
  DS_LightningGN g;
  g.flicker.SetValue(50);
  float low = 2.0f, high = -1.0f;
  for (float t = 0.0f; t < 2.0f; t += 0.013f) {
    g.clock = t;
    const float a = g.NodeAlpha(0.9f);
    EXPECT_EQ(a, g.NodeAlpha(0.1f));
    low = std::min(low, a);
    high = std::max(high, a);
  }
  EXPECT_GT(high - low, 0.1f);
  EXPECT_GT(low, -0.5f);
}

TEST(Lightning, StripsJoinAndEverySlotIsWritten) {
  DS_LightningGN g = Straight(2, 50);
  g.primaryColour.value = 0x00FFFFFF;
  g.Advance(0.0f, nullptr);
  const std::vector<SpriteQuad>& cores = g.quads[0];
  ASSERT_EQ(cores.size(), 9u);  // 7 strips, start and end pieces
  // Slot 0 is the start piece; the end piece (slot 6) is written before the last strip.
  const std::vector<std::pair<size_t, size_t>> joints = {{1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 7}, {7, 8}};
  for (const auto& [a, b] : joints) {
    EXPECT_FLOAT_EQ(cores[a][2].x, cores[b][0].x) << a;
    EXPECT_FLOAT_EQ(cores[a][3].y, cores[b][1].y) << a;
    EXPECT_FLOAT_EQ(cores[a][2].u, cores[b][0].u) << a;  // the texture runs on
  }
  for (const auto& layer : g.quads)
    for (const SpriteQuad& q : layer)
      for (const ParticleVertex24& v : q)
        ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.u));

  // A bolt of two points fills its counted end slot with a quad that shows nothing.
  DS_LightningGN two = Straight(0, 0);
  two.Advance(0.0f, nullptr);
  ASSERT_EQ(two.quads[0].size(), 3u);  // start piece, strip, end slot
  for (const ParticleVertex24& v : two.quads[0][2]) EXPECT_EQ(v.color >> 24, 0u);

  // A bolt whose ends coincide stays finite; a core width of 0 writes nothing.
  DS_LightningGN point = Straight(3, 0);
  point.end.value = D3DXVECTOR3(0, 0, 0);
  point.branches.value = 2;
  point.branchLength.SetValue(100);
  point.Advance(0.0f, nullptr);
  for (const auto& layer : point.quads)
    for (const SpriteQuad& q : layer)
      for (const ParticleVertex24& v : q) ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.u));
  point.coreWidth.value = 0;
  point.Advance(0.1f, nullptr);
  EXPECT_TRUE(point.quads[0].empty());
}

}  // namespace
