// The line physics: trails of the trace line (spacing, fading, cuts), the curve physics' stripes and
// factors, and the lines of the straight, fractal, random and Perlin curves, including counts and
// depths no line can be built with.
#include <cmath>

#include "particles/sources/line_physics.h"
#include "ptree_fixture.h"

namespace {

using namespace ptree_testing;

class ParticleTreeLines : public PtreeTest {
 protected:
  // Advances `physics` as a node does once a frame.
  static void Frame(QVK_PtclSys_Physics& physics, float dt) {
    ParticleVector none;
    physics.Advance(none, nullptr, dt);
    EXPECT_TRUE(none.empty());
  }

  static std::vector<float> Xs(const QVK_PtclSysPhys_Points& points) {
    std::vector<float> xs;
    for (const ParticleHandle& p : points.particles) xs.push_back(p->position.x);
    return xs;
  }
};

TEST_F(ParticleTreeLines, TraceLeavesAPointEveryThreeUnits) {
  // The traced particle moves `speed` units a frame; the trail's size after each frame.
  const struct {
    float speed;
    std::vector<size_t> sizes;
  } cases[] = {
      {0.0f, {1, 2, 2, 2, 2, 2, 2}},  // standing still: only the head is replaced
      {1.0f, {1, 2, 2, 3, 3, 3, 4}},  // a fixed point every third frame
      {5.0f, {1, 2, 3, 4, 5, 6, 7}},
  };
  for (const auto& c : cases) {
    QVK_PtclSysPhys_TraceLine trace;
    ParticleHandle traced = Parent();
    trace.StartTrace(traced);
    std::vector<size_t> sizes;
    for (size_t frame = 0; frame < c.sizes.size(); ++frame) {
      traced->position.x = c.speed * static_cast<float>(frame);
      traced->Update(0.0f);
      Frame(trace, 0.02f);
      ASSERT_EQ(trace.stripes.size(), 1u);
      const QVK_PtclSysPhys_Points& points = *trace.stripes[0].points;
      sizes.push_back(points.particles.size());
      // The head is where the particle is.
      EXPECT_FLOAT_EQ(points.particles.back()->position.x, traced->position.x);
    }
    EXPECT_EQ(sizes, c.sizes) << c.speed;
  }
}

TEST_F(ParticleTreeLines, TrailPointsFadeOverTheirAge) {
  QVK_PtclSysPhys_TraceLine trace;
  ParticleHandle traced = Parent();
  traced->opacity = 0.5f;
  trace.StartTrace(traced);
  Frame(trace, 0.0f);
  const ParticleHandle point = trace.stripes[0].points->particles[0];
  // The opacity follows the graph through (0, 1), (0.05, 0), (1, 0), scaled by the traced particle's.
  EXPECT_NEAR(point->opacity, 0.5f, 1e-5f);
  EXPECT_NEAR(point->size, 20.0f, 1e-4f);
  point->Update(0.025f);
  EXPECT_NEAR(point->opacity, 0.25f, 1e-3f);
  point->Update(0.5f);
  EXPECT_NEAR(point->opacity, 0.0f, 1e-5f);
}

TEST_F(ParticleTreeLines, StripesFadeAndGo) {
  QVK_PtclSysPhys_TraceLine trace;
  ParticleHandle first = Parent(), second = Parent(D3DXVECTOR3(50.0f, 0.0f, 0.0f));
  trace.StartTrace(first);
  trace.StartTrace(second);
  Frame(trace, 0.1f);
  Frame(trace, 0.1f);
  // Both particles die: the stripes stay while their trails fade (1 s), then both go in one call.
  first->SetFlag(QVK_Particle::kDead);
  second->SetFlag(QVK_Particle::kDead);
  for (int i = 0; i < 8; ++i) Frame(trace, 0.1f);
  EXPECT_EQ(trace.stripes.size(), 2u);
  Frame(trace, 0.25f);
  EXPECT_TRUE(trace.stripes.empty());

  // A wrap cuts the trail: the old stripe keeps its points and fades; a new one starts in the same call.
  ParticleHandle wrapping = Parent();
  trace.StartTrace(wrapping);
  Frame(trace, 0.1f);
  wrapping->SetFlag(QVK_Particle::kJumped);
  Frame(trace, 0.1f);
  ASSERT_EQ(trace.stripes.size(), 2u);
  EXPECT_FALSE(trace.stripes[0].particle);
  EXPECT_EQ(trace.stripes[0].points->particles.size(), 1u);
  EXPECT_EQ(trace.stripes[1].particle, wrapping);
  EXPECT_EQ(trace.stripes[1].points->particles.size(), 1u);
  trace.Clear();
  EXPECT_TRUE(trace.stripes.empty());
  EXPECT_FALSE(wrapping->IsDead());
}

TEST_F(ParticleTreeLines, CurvesFollowTheirParents) {
  QVK_PtclSysPhys_LineCurv line;
  ParticleVector parents = {Parent(), Parent(D3DXVECTOR3(10.0f, 0.0f, 0.0f)), Parent()};
  ParticleVector created;
  line.Spawn(created, &parents);
  ASSERT_EQ(created.size(), 3u);
  ASSERT_EQ(line.stripes.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(created[i]->parent, parents[i]);
    EXPECT_EQ(line.stripes[i].particle, created[i]);
    EXPECT_TRUE(created[i]->HasFlag(QVK_Particle::kParentRelative | QVK_Particle::kDiesWithParent));
    EXPECT_EQ(Xs(*line.stripes[i].points),
              (std::vector<float>{0.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f}));
  }
  // The factors at every age: width and visible end from constant graphs, visible start flat at 0.
  parents[0]->normalisedAge = 0.4f;
  Frame(line, 0.1f);
  EXPECT_FLOAT_EQ(created[0]->normalisedAge, 0.4f);
  EXPECT_FLOAT_EQ(created[0]->lineBlock[0], 1.0f);
  EXPECT_FLOAT_EQ(created[0]->lineBlock[2], 0.0f);
  EXPECT_FLOAT_EQ(created[0]->lineBlock[3], 1.0f);
  // A parent dies: its curve's stripe goes in the next advance.
  parents[1]->SetFlag(QVK_Particle::kDead);
  Frame(line, 0.1f);
  ASSERT_EQ(line.stripes.size(), 2u);
  EXPECT_EQ(line.stripes[1].particle, created[2]);

  // A line of no segments is one point at its start.
  line.segmentCount.value = 0;
  EXPECT_EQ(Xs(*line.BuildCurve(*created[0])), std::vector<float>{0.0f});
}

TEST_F(ParticleTreeLines, FractalMidpointsDrift) {
  QVK_PtclSysPhys_FractalCurv fractal;
  QVK_Particle curve;
  const struct {
    unsigned int depth;
    size_t points;
  } depths[] = {{0, 2}, {1, 3}, {5, 33}, {40, (size_t{1} << QVK_PtclSysPhys_FractalCurv::kMaxDepth) + 1}};
  for (const auto& d : depths) {
    fractal.subdivisionDepth.value = d.depth;
    const auto points = fractal.BuildCurve(curve);
    ASSERT_EQ(points->particles.size(), d.points) << d.depth;
    EXPECT_EQ(points->particles.front()->position, D3DXVECTOR3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(points->particles.back()->position, D3DXVECTOR3(1.0f, 0.0f, 0.0f));
  }
  // A midpoint of a segment of length 2 at offset 1 lies 0.2 x 2 to the segment's left.
  ParticleHandle left = Parent(), right = Parent(D3DXVECTOR3(2.0f, 0.0f, 0.0f));
  PtclTr_FractalPnt middle(&fractal, left, right, 1.0f, 1.0f, 0.0f);
  QVK_Particle p;
  middle.Step(0.0f, p);
  EXPECT_NEAR(p.position.x, 1.0f, 1e-6f);
  EXPECT_NEAR(p.position.y, 0.4f, 1e-6f);
  // At 5 changes a second a midpoint goes from one offset to the next in 0.2 s.
  PtclTr_FractalPnt moving(&fractal, left, right, 0.0f, 1.0f, 0.0f);
  AdvanceSpeedClock(fractal.changeSpeed, 0.1f);
  moving.Step(0.0f, p);
  EXPECT_NEAR(moving.phase, 0.5f, 1e-6f);
  EXPECT_NEAR(p.position.y, 0.2f, 1e-5f);  // half way, eased: s(0.5) = 0.5
  moving.Step(0.0f, p);
  EXPECT_NEAR(p.position.y, 0.4f, 1e-5f);
}

TEST_F(ParticleTreeLines, FractalCurvesStayNearTheirLineWhateverTheStepOfTheirClock) {
  // Displacement 0.24 (raw 60): every midpoint lies within a quarter of its segment's length of the segment's
  // centre, so a whole curve stays well within a unit of its line from (0, 0) to (1, 0). A frame may carry
  // less than one change, or several (a fast change speed, a long frame).
  const struct {
    unsigned int speedRaw;  // tenths of a change a second
    float dt;
  } cases[] = {{100, 0.05f}, {100, 0.15f}, {100, 0.2f}, {1000, 0.2f}, {4000000, 0.033f}};
  for (const auto& c : cases) {
    QVK_PtclSysPhys_FractalCurv fractal;
    fractal.subdivisionDepth.value = 5;
    fractal.displacement.SetValue(60);
    fractal.changeSpeed.SetValue(c.speedRaw);
    ParticleVector parents = {Parent()};
    ParticleVector created;
    fractal.Spawn(created, &parents);
    const QVK_PtclSysPhys_Points& points = *fractal.stripes[0].points;
    ASSERT_EQ(points.particles.size(), 33u);
    for (int frame = 0; frame < 60; ++frame) {
      Frame(fractal, c.dt);
      for (const ParticleHandle& p : points.particles) {
        ASSERT_TRUE(std::isfinite(p->position.x) && std::isfinite(p->position.y))
            << c.speedRaw << " " << c.dt << " frame " << frame;
        ASSERT_LT(std::abs(p->position.y), 1.0f) << c.speedRaw << " " << c.dt << " frame " << frame;
        ASSERT_GT(p->position.x, -1.0f) << c.speedRaw << " " << c.dt << " frame " << frame;
        ASSERT_LT(p->position.x, 2.0f) << c.speedRaw << " " << c.dt << " frame " << frame;
      }
    }
  }
}

TEST_F(ParticleTreeLines, RandomWalksEndAtTheirEnd) {
  QVK_PtclSysPhys_RandomCurv random;
  std::vector<D3DXVECTOR3> walk;
  for (const unsigned int count : {20u, 1u, 0u}) {
    random.pointCount.value = count;
    random.MakeRandomPolyline(walk);
    ASSERT_EQ(walk.size(), std::max(count, 1u) + 1) << count;
    EXPECT_EQ(walk.front(), D3DXVECTOR3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(walk.back(), D3DXVECTOR3(1.0f, 0.0f, 0.0f));
  }
  // Without deviation the walk is even.
  random.pointCount.value = 4;
  random.deviation.SetValue(0);
  random.MakeRandomPolyline(walk);
  for (size_t i = 0; i < walk.size(); ++i) {
    EXPECT_NEAR(walk[i].x, 0.25f * static_cast<float>(i), 1e-6f);
    EXPECT_NEAR(walk[i].y, 0.0f, 1e-6f);
  }
}

TEST_F(ParticleTreeLines, RandomCurvesArriveOnTheirNextWalk) {
  QVK_PtclSysPhys_RandomCurv random;
  ParticleVector parents = {Parent()};
  ParticleVector created;
  random.Spawn(created, &parents);
  const QVK_PtclSysPhys_Points& points = *random.stripes[0].points;
  ASSERT_EQ(points.particles.size(), 21u);
  std::vector<D3DXVECTOR3> targets;
  for (const ParticleHandle& p : points.particles) targets.push_back(p->position + p->velocity);
  // Speed 5: the points reach their targets after 0.2 s, when the next change is due.
  Frame(random, 0.1f);
  Frame(random, 0.1f);
  for (size_t i = 0; i < targets.size(); ++i) {
    EXPECT_NEAR(points.particles[i]->position.x, targets[i].x, 1e-4f) << i;
    EXPECT_NEAR(points.particles[i]->position.y, targets[i].y, 1e-4f) << i;
  }
  // A line built with more points than the walk now has takes as many targets as the walk gives.
  random.pointCount.value = 3;
  for (int i = 0; i < 5; ++i) Frame(random, 0.1f);
  EXPECT_EQ(points.particles.size(), 21u);
}

TEST_F(ParticleTreeLines, PerlinLinesRippleWithTheirRings) {
  QVK_PtclSysPhys_PerlinCurv perlin;
  ParticleVector parents = {Parent()};
  ParticleVector created;
  perlin.Spawn(created, &parents);
  const QVK_PtclSysPhys_Points& points = *perlin.stripes[0].points;
  ASSERT_EQ(points.particles.size(), 13u);
  for (size_t i = 0; i < 13; ++i) EXPECT_FLOAT_EQ(points.particles[i]->position.x, static_cast<float>(i) / 12.0f);
  Frame(perlin, 0.1f);
  // The ends read the first and last entry of each ring: octave 1 has 2 nodes, octave 2 has 3.
  const auto& curve = static_cast<const PtclTr_PerlinCurve&>(*created[0]->transforms.back());
  ASSERT_EQ(curve.octaves.size(), 2u);
  const auto& one = static_cast<const PtclTr_PerlinOctave&>(*curve.octaves[0]);
  const auto& two = static_cast<const PtclTr_PerlinOctave&>(*curve.octaves[1]);
  ASSERT_EQ(one.ring.size(), 2u);
  ASSERT_EQ(two.ring.size(), 3u);
  const float g = perlin.amplitude.At(0.0f, 0.0f);
  EXPECT_NEAR(points.particles.front()->offsetX, (one.ring[0].current + two.ring[0].current / 2.0f) * g, 1e-6f);
  EXPECT_NEAR(points.particles.back()->offsetX, (one.ring[1].current + two.ring[2].current / 2.0f) * g, 1e-6f);
  // An entry eases from its start to its target in 0.4 s at ring speed 2.5.
  NoiseRingEntry entry{-1.0f, 1.0f, 0.0f, -1.0f};
  std::vector<NoiseRingEntry> ring{entry};
  PtclTr_PerlinOctave octave(&perlin, 1, 1.0f);
  octave.ring = ring;
  AdvanceSpeedClock(perlin.ringSpeed, 0.2f);
  octave.AdvanceRing();
  EXPECT_NEAR(octave.ring[0].current, 0.0f, 1e-6f);
  octave.AdvanceRing();
  EXPECT_NEAR(octave.ring[0].current, 1.0f, 1e-6f);

  // No octaves or no nodes still make a line: one octave of two nodes.
  perlin.octaveCount.value = 0;
  perlin.baseNodes.value = 0;
  EXPECT_EQ(perlin.Octaves(), 1u);
  EXPECT_EQ(perlin.LinePoints(), 2u + 5u);
  // So many octaves that no line could hold them: as many as fit.
  perlin.octaveCount.value = 1000;
  perlin.baseNodes.value = 1;
  EXPECT_LE(perlin.LinePoints(), kMaxParticlesPerNode);
  EXPECT_GE(perlin.Octaves(), 2u);
}

}  // namespace
