// Image animations: the static animation's record and the frame step of an image's textures.
#include "sprites/generators/image_animations.h"

#include <gtest/gtest.h>

#include <vector>

#include "sprites/record_bytes.h"

namespace {

TEST(StaticAnimation, RecordFromItsTable) {
  sprite_records::Bytes b;
  // The record runs from the derived class to its bases, each part opening with its class name and
  // version, and the reader needs exactly this order. Percentages are stored whole: 150 becomes a
  // clock factor of 1.5.
  b.Text(u"DS_StaticAnimation").U32(1).U32(150).I32(1);
  b.Text(u"DS_SingleRectGN").U32(2);
  for (int corner = 0; corner < 4; ++corner) b.F32(static_cast<float>(corner)).F32(2).F32(0);
  b.Text(u"DS_StaticGenerator").U32(1).F32(5).F32(6).F32(0);
  auto animation = sprite_records::ReadItem<DS_StaticAnimation>(b.TexBase().Done());
  ASSERT_TRUE(animation);
  EXPECT_FLOAT_EQ(animation->animationClock.result, 1.5f);
  EXPECT_EQ(animation->reverse.value, 1);
  EXPECT_EQ(animation->region.corners[3].value, D3DXVECTOR3(3, 2, 0));
}

// StepImageFrame takes the absolute time, not the time passed, and moves one frame once the
// current one has lasted its duration. Each 0.15 s gap outlasts a 0.1 s frame, so every call
// steps: 0, 1, 2, 0 forwards and 0, 2, 1, 0 backwards, while a single frame wraps onto itself.
TEST(StaticAnimation, FramesStepOneAtATimeEitherWay) {
  struct Case {
    bool backwards;
    size_t frames;
    std::vector<int> seen;  // the frame after each step at t = 0.15, 0.3, ..., 0.75
  };
  for (const Case& c :
       {Case{false, 3, {1, 2, 0, 1, 2}}, Case{true, 3, {2, 1, 0, 2, 1}}, Case{false, 1, {0, 0, 0, 0, 0}}}) {
    SCOPED_TRACE(c.backwards);
    LinkTextures textures;
    textures.durations.assign(c.frames, 0.1f);
    std::vector<int> seen;
    for (int k = 1; k <= 5; ++k) {
      StepImageFrame(textures, 0.15f * static_cast<float>(k), c.backwards);
      seen.push_back(textures.current);
    }
    EXPECT_EQ(seen, c.seen);
  }
  // A long gap passes a single frame; a clock that went back restarts the frame it is on.
  LinkTextures textures;
  // Five seconds would cover fifty of these frames, yet only one step is taken and the frame's
  // start becomes 5.0. The next call at 1.0 lies before that start, so the frame stays and its
  // start moves back to 1.0; otherwise the image would stand still until the clock passed 5.0
  // again.
  textures.durations.assign(4, 0.1f);
  StepImageFrame(textures, 5.0f, false);
  EXPECT_EQ(textures.current, 1);
  StepImageFrame(textures, 1.0f, false);
  EXPECT_EQ(textures.current, 1);
  EXPECT_EQ(textures.start, 1.0f);
}

TEST(PathAnimation, RecordFromItsTable) {
  for (uint32_t version : {1u, 2u}) {
    SCOPED_TRACE(version);
    sprite_records::Bytes b;
    b.Text(u"DS_PathAnimtion").U32(version).U32(10).U32(50).I32(2).I32(1).I32(0);
    // Version 1 ends before the clock factor, which then keeps its default of 1.0; version 2
    // stores 200 for 2.0.
    if (version >= 2) b.U32(200);
    b.Text(u"DS_PathGenerator").U32(1).U32(2).F32(0).F32(0).F32(0).F32(300).F32(0).F32(0);
    auto path = sprite_records::ReadItem<DS_PathAnimtion>(b.TexBase().Done());
    ASSERT_TRUE(path);
    EXPECT_FLOAT_EQ(path->travelSpeed.result, 30.0f);
    EXPECT_FLOAT_EQ(path->size.result, 0.5f);
    EXPECT_EQ(path->orientation.value, DS_PathAnimtion::kMirrorLeft);
    EXPECT_EQ(path->pathFlipVertical.value, 1);
    EXPECT_FLOAT_EQ(path->animationClock.result, version >= 2 ? 2.0f : 1.0f);
    ASSERT_EQ(path->points.size(), 2u);
    EXPECT_EQ(path->points[1].x, 300.0f);
  }
}

TEST(PathAnimation, WalksToTheEndAndBackMirroredOnTheWayBack) {
  DS_PathAnimtion path;
  path.points = {D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(100, 0, 0), D3DXVECTOR3(100, 50, 0)};
  path.orientation.value = DS_PathAnimtion::kMirrorLeft;
  struct Step {
    float advance;
    float x, y;
    bool mirrored;  // not moving rightwards
  };
  // The steps share one path, so their order matters. The path is 100 + 50 = 150 long: 60 and 60
  // reach 120, which is (100, 20); 40 more overshoots the end by 10 and turns back to (100, 40).
  // Going back 30 and then 100 leaves 10 from the start, so the last 30 turns there and ends at
  // (20, 0).
  for (const Step& s : {Step{60, 60, 0, false}, Step{60, 100, 20, false}, Step{40, 100, 40, true},
                        Step{30, 100, 10, true}, Step{100, 10, 0, true}, Step{30, 20, 0, false}}) {
    path.Walk(s.advance);
    EXPECT_NEAR(path.current.x, s.x, 1e-3f) << s.advance;
    EXPECT_NEAR(path.current.y, s.y, 1e-3f) << s.advance;
    EXPECT_EQ(path.BuildQuad(10, 10)[0].u, s.mirrored ? 1.0f : 0.0f) << s.advance;
  }
}

// No points, one point and coinciding points all give a path of length zero, on which the 1000
// units can never be used up by walking. Walk must still return, with the image at the first
// point, or at the origin if there is none.
TEST(PathAnimation, APathWithNowhereToGoKeepsTheImageAtItsFirstPoint) {
  for (const std::vector<D3DXVECTOR3>& points :
       {std::vector<D3DXVECTOR3>{}, std::vector<D3DXVECTOR3>{D3DXVECTOR3(5, 6, 0)},
        std::vector<D3DXVECTOR3>{D3DXVECTOR3(5, 6, 0), D3DXVECTOR3(5, 6, 0), D3DXVECTOR3(5, 6, 0)}}) {
    DS_PathAnimtion path;
    path.points = points;
    path.Walk(1000.0f);
    const D3DXVECTOR3 first = points.empty() ? D3DXVECTOR3(0, 0, 0) : points[0];
    EXPECT_EQ(path.current.x, first.x) << points.size();
    EXPECT_EQ(path.current.y, first.y) << points.size();
  }
}

TEST(BrownAnimation, RecordFromItsTable) {
  for (uint32_t version : {1u, 2u}) {
    SCOPED_TRACE(version);
    sprite_records::Bytes b;
    b.Text(u"DS_BrownAnimation").U32(version).U32(7).U32(50).U32(25).U32(10).U32(5);
    if (version >= 2) b.U32(300);
    b.Text(u"DS_ParticleRctRgnGenerator").U32(1);
    // Corners come as (10, 20), (10, 80), (90, 20), (90, 80), so corner 3 has both larger
    // coordinates.
    for (int corner = 0; corner < 4; ++corner)
      b.F32(corner < 2 ? 10.0f : 90.0f).F32(corner % 2 == 0 ? 20.0f : 80.0f).F32(0);
    auto brown = sprite_records::ReadItem<DS_BrownAnimation>(b.TexBase().Done());
    ASSERT_TRUE(brown);
    EXPECT_EQ(brown->particleCount.value, 7u);
    EXPECT_FLOAT_EQ(brown->size.result, 0.5f);
    EXPECT_FLOAT_EQ(brown->speedFactor.result, 1.0f);
    EXPECT_FLOAT_EQ(brown->changeInterval.result, 1.05f);
    EXPECT_FLOAT_EQ(brown->steeringTime.result, 0.12f);
    EXPECT_FLOAT_EQ(brown->animationClock.result, version >= 2 ? 3.0f : 1.0f);
    EXPECT_EQ(brown->region.corners[3].value, D3DXVECTOR3(90, 80, 0));
  }
}

TEST(BrownAnimation, WanderersFollowTheCountAndTheirOwnersParameters) {
  DS_BrownAnimation brown;
  brown.region.SetRect(100, 50, D3DXVECTOR3(100, 100, 0));
  brown.particleCount.value = 3;
  brown.EnsureParticleCount();
  ASSERT_EQ(brown.primary.size(), 3u);
  // Start positions are checked only against the region, 100 by 50 about (100, 100).
  for (const SpriteParticle& p : brown.primary) {
    EXPECT_GE(p.position.x, 50.0f);
    EXPECT_LE(p.position.x, 150.0f);
    EXPECT_GE(p.position.y, 75.0f);
    EXPECT_LE(p.position.y, 125.0f);
  }
  const float firstX = brown.primary.front().position.x;
  brown.particleCount.value = 1;
  brown.EnsureParticleCount();
  ASSERT_EQ(brown.primary.size(), 1u);
  EXPECT_EQ(brown.primary.front().position.x, firstX);  // the latest went first
  // A copy's wanderers steer by the copy's parameters.
  const DS_BrownAnimation copy(brown);
  // Each walk holds a pointer to its owner's parameters. Copied as it stands, that pointer would
  // still lead to the source, so the copy would ignore its own settings and be left dangling once
  // the source is gone.
  for (auto process : copy.primary.front().processes) {
    auto* walk = dynamic_cast<PBrownian*>(process.get());
    ASSERT_NE(walk, nullptr);
    EXPECT_EQ(walk->params, &copy.brownian);
  }
}

}  // namespace
