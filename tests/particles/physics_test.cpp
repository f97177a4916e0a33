// The physics that make, step and retire particles: the point-holding base, the emitting source with its
// delay / active / pause cycle, the life limit, the point group, endless life and the fixed spots, and
// the bounds that keep a record's counts and rates from making more than a node can draw.
#include <cmath>
#include <limits>

#include "particles/kernel/transforms.h"
#include "particles/sources/emitting_physics.h"
#include "particles/sources/point_physics.h"
#include "tree_fixture.h"

namespace {

using namespace tree_testing;

// Particle i stands at x = i with no parent, so a test can tell the parents apart. A count of 0
// gives an empty vector.
ParticleVector Parents(int count) {
  ParticleVector parents;
  for (int i = 0; i < count; ++i) parents.emplace_back(new QVK_Particle(D3DXVECTOR3(float(i), 0.0f, 0.0f)));
  return parents;
}

// A source with its rate delivered as the time context would deliver it (factor 1).
void Configure(QVK_PtclSysPhys_Source& source, unsigned rate, float active, float pause, float delay) {
  // The rate takes effect only through ApplyChrono, so it follows SetValue; the three durations
  // are plain values in seconds, written directly.
  source.emissionRate.SetValue(rate);
  source.emissionRate.ApplyChrono(1.0f);
  source.emissionPhases.active.value = active;
  source.emissionPhases.pause.value = pause;
  source.emissionPhases.delay.value = delay;
}

// Particles made after each of `frames` advances of dt.
std::vector<size_t> Emitted(QVK_PtclSysPhys_Source& source, const ParticleVector& parents, float dt, int frames) {
  // Spawn only sets up one emission state per parent and makes no particle itself, so it has to
  // run before the first Advance.
  ParticleVector created;
  source.Spawn(created, &parents);
  EXPECT_TRUE(created.empty());
  std::vector<size_t> total;
  size_t sum = 0;
  for (int i = 0; i < frames; ++i) {
    // Cleared every frame so that each birth is counted once. The running sum also includes
    // particles that have died since, so it can exceed source.particles.size().
    created.clear();
    source.Advance(created, &parents, dt);
    sum += created.size();
    total.push_back(sum);
  }
  return total;
}

class PhysicsTest : public TreeTest {};

TEST_F(PhysicsTest, TheSourceEmitsItsRateInEveryActivePhase) {
  struct Case {
    const char* what;
    unsigned rate;
    float active, pause, delay, dt;
    // Frame numbers count from 1 and must rise, because the last pair also sets how many frames
    // the case runs.
    std::vector<std::pair<int, size_t>> after;  // frames advanced, particles made so far
  };
  // The rate is a count per active phase, not per second. With a 2 s active phase and a 1 s pause,
  // 16 frames of 0.125 s give 10, frame 24 ends the pause still at 10, and frame 40 (5 s) ends the
  // second active phase at 20. By default a 0.05 s frame earns half a particle, so the first
  // appears on frame 2. A single 4 s frame over a 0.5 s cycle covers eight cycles, hence 80.
  const std::vector<Case> cases = {
      {"defaults, 0.05 s frames", 10, 1.0f, 0.0f, 0.0f, 0.05f, {{1, 0}, {2, 1}, {20, 10}, {40, 20}}},
      {"a pause", 10, 2.0f, 1.0f, 0.0f, 0.125f, {{16, 10}, {24, 10}, {40, 20}}},
      {"a delay, waited every cycle", 10, 1.0f, 0.5f, 0.5f, 0.125f, {{4, 0}, {12, 10}, {20, 10}, {28, 20}}},
      {"one frame over many phases", 10, 0.25f, 0.25f, 0.0f, 4.0f, {{1, 80}}},
      {"no active time", 10, 0.0f, 1.0f, 0.0f, 0.125f, {{16, 0}}},
  };
  for (const Case& c : cases) {
    // Each parent has its own state and gets the full rate, so three parents must give exactly
    // three times the count of one.
    for (const int parentCount : {1, 3}) {
      QVK_PtclSysPhys_Source source;
      Configure(source, c.rate, c.active, c.pause, c.delay);
      const std::vector<size_t> made = Emitted(source, Parents(parentCount), c.dt, c.after.back().first);
      for (const auto& [frames, count] : c.after)
        EXPECT_EQ(made[frames - 1], count * parentCount) << c.what << ", frame " << frames;
    }
  }
}

// Durations that take no time (or make no sense) never trap the step; a cycle that is tiny against the
// frame, or a rate that is huge, makes no more particles than one node can draw.
TEST_F(PhysicsTest, DegenerateCyclesAndRatesAreBounded) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    unsigned rate;
    float active, pause, delay;
    bool emits;
  };
  // Only a positive active time may emit, however small. The tiny cycle lasts 3e-7 s, so a 0.2 s
  // frame spans roughly 670,000 cycles of 10 particles each, which is why both the work and the
  // result need a limit.
  const std::vector<Case> cases = {
      {"all zero", 10, 0.0f, 0.0f, 0.0f, false},          {"negative", 10, -1.0f, -2.0f, -3.0f, false},
      {"not numbers", 10, nan, nan, nan, false},          {"a tiny cycle", 10, 1e-7f, 1e-7f, 1e-7f, true},
      {"a denormal cycle", 10, 1e-44f, 0.0f, 0.0f, true}, {"a huge rate", 0xFFFFFFFFu, 1.0f, 0.0f, 0.0f, true},
  };
  for (const Case& c : cases) {
    QVK_PtclSysPhys_Source source;
    Configure(source, c.rate, c.active, c.pause, c.delay);
    const std::vector<size_t> made = Emitted(source, Parents(2), 0.2f, 3);
    EXPECT_LE(source.particles.size(), kMaxParticlesPerNode) << c.what;
    EXPECT_EQ(made.back() > 0, c.emits) << c.what;
    // The fraction carried to the next frame must stay in range too. A NaN there fails both
    // comparisons, so this also shows that the NaN durations did not leak into the state.
    for (const DS_SafePtr<SourceEmitter>& state : source.emitters) {
      EXPECT_GE(state->pending, 0.0f) << c.what;
      EXPECT_LE(state->pending, float(kMaxParticlesPerNode)) << c.what;
    }
  }
}

TEST_F(PhysicsTest, AStateEndsWithItsParentAndClearEndsThemAll) {
  QVK_PtclSysPhys_Source source;
  Configure(source, 10, 1.0f, 0.0f, 0.0f);
  // Ages are in tenths of a second, so this is 100 s and nothing expires of old age during the
  // test.
  source.maxAge.value.SetValue(1000);
  ParticleVector parents = Parents(2);
  // Eight frames of 0.125 s make one full active phase: 10 particles for each of the two parents.
  Emitted(source, parents, 0.125f, 8);
  ASSERT_EQ(source.particles.size(), 20u);
  // The dead parent's state is dropped before it can emit again. The survivor reaches 1.125 s, or
  // 11.25 particles, and so makes one more: 21 in all. Had the dead parent still emitted, there
  // would be 22.
  parents[0]->SetFlag(QVK_Particle::kDead);
  ParticleVector created;
  source.Advance(created, &parents, 0.125f);
  ASSERT_EQ(source.emitters.size(), 1u);
  EXPECT_EQ(source.emitters[0]->parent, parents[1]);
  EXPECT_EQ(source.particles.size(), 21u);  // what was made lives on (the particles do not die with it)

  // The copied handles keep the particles alive past Clear so that their dead flags can still be
  // read.
  const ParticleVector held = source.particles;
  source.Clear();
  EXPECT_TRUE(source.particles.empty());
  EXPECT_TRUE(source.emitters.empty());
  for (const ParticleHandle& particle : held) EXPECT_TRUE(particle->IsDead());
  created.clear();
  // Spawn makes a state for every parent it is given, even the one flagged dead above; Advance is
  // what removes such a state. New states begin in the delay phase with nothing carried over,
  // although the delay here is 0.
  source.Spawn(created, &parents);
  ASSERT_EQ(source.emitters.size(), 2u);
  EXPECT_EQ(source.emitters[0]->phase, SourceEmitter::kDelay);
  EXPECT_EQ(source.emitters[0]->pending, 0.0f);
}

// A source below an emitting node receives a few new parents every frame: its states grow
// geometrically instead of moving every state to a new block each frame.
TEST_F(PhysicsTest, EmissionStatesGrowWithoutMovingEveryFrame) {
  QVK_PtclSysPhys_Source source;
  ParticleVector held;
  ParticleVector created;
  int moves = 0;
  const DS_SafePtr<SourceEmitter>* storage = nullptr;
  for (int frame = 0; frame < 256; ++frame) {
    const ParticleVector parents = Parents(2);
    held.insert(held.end(), parents.begin(), parents.end());
    source.Spawn(created, &parents);
    // A changed data pointer means the vector was reallocated; the first frame counts as one.
    // Doubling from 2 to 512 takes nine blocks, so the limit of 12 leaves a little slack, while
    // growing to the exact size would move on all 256 frames.
    if (source.emitters.data() != storage) ++moves;
    storage = source.emitters.data();
  }
  ASSERT_EQ(source.emitters.size(), 512u);
  EXPECT_LE(moves, 12);
}

TEST_F(PhysicsTest, EveryParticleLivesItsMaximumAge) {
  struct Case {
    unsigned value, jitter;
    float lifetime;
  };
  // The lifetime is value / 10 seconds, shortened by the whole jitter percentage and not by a
  // random part of it: 25 with 20 percent gives 2.5 * 0.8 = 2 s.
  for (const Case& c : {Case{10, 0, 1.0f}, Case{10, 50, 0.5f}, Case{25, 20, 2.0f}, Case{0, 0, 0.0f}}) {
    QVK_PtclSysPhys_LifeLimit life;
    life.maxAge.value.SetValue(c.value);
    life.maxAge.jitter.SetValue(c.jitter);
    for (int i = 0; i < 3; ++i) {  // the same for every particle
      QVK_Particle particle;
      life.SetupParticle(particle);
      ASSERT_EQ(particle.transforms.size(), 1u);
      auto* maxAge = dynamic_cast<PtclTr_MaxAge*>(particle.transforms[0].Get());
      ASSERT_NE(maxAge, nullptr);
      EXPECT_FLOAT_EQ(maxAge->lifetime, c.lifetime);
    }
  }
  // Stepped by the source, a particle of the default life is gone after one second.
  QVK_PtclSysPhys_Source source;
  // The 100 s pause keeps a second particle from being made in the 2 s that are stepped, so an
  // empty source at the end means the only one has expired.
  Configure(source, 1, 1.0f, 100.0f, 0.0f);
  const std::vector<size_t> made = Emitted(source, Parents(1), 0.25f, 8);
  EXPECT_EQ(made.back(), 1u);
  EXPECT_TRUE(source.particles.empty());
}

// A figure source whose law could not be read still limits the life of what it makes.
TEST_F(PhysicsTest, AFigureSourceWithoutALawOnlyLimitsTheLife) {
  QVK_PtclSysPhys_SourceFig source;
  source.shape.SetObject(new QVK_VGeom2D_Rect());
  Configure(source, 10, 1.0f, 0.0f, 0.0f);
  // Two half-second frames complete one active phase of 10, and even the older half is still
  // within the default life of one second.
  const std::vector<size_t> made = Emitted(source, Parents(1), 0.5f, 2);
  ASSERT_EQ(made.back(), 10u);
  EXPECT_FALSE(source.NeedsDepthSort());
  for (const ParticleHandle& particle : source.particles) {
    ASSERT_EQ(particle->transforms.size(), 1u);
    EXPECT_NE(dynamic_cast<PtclTr_MaxAge*>(particle->transforms[0].Get()), nullptr);
    EXPECT_FALSE(particle->IsDead());
  }
}

TEST_F(PhysicsTest, PointGroupsMakeACountPerParentWithinTheNodesRoom) {
  struct Case {
    unsigned count;
    int parents;
    size_t made;
  };
  // The last case needs a limit that survives overflow: 0xFFFFFFFF times 3 does not fit in 32
  // bits. No parents or a count of 0 make nothing.
  for (const Case& c : {Case{3, 2, 6}, Case{0, 4, 0}, Case{1, 0, 0}, Case{0xFFFFFFFFu, 3, kMaxParticlesPerNode}}) {
    QVK_PtclSysPhys_ConstPntGroup group;
    group.countPerParent.value = c.count;
    const ParticleVector parents = Parents(c.parents);
    ParticleVector created;
    group.Spawn(created, &parents);
    ASSERT_EQ(created.size(), c.made) << c.count;
    EXPECT_EQ(group.particles, created);
    if (c.made == 6) {
      for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(created[i]->parent, parents[i / 3]);  // parent by parent
        EXPECT_TRUE(created[i]->HasFlag(QVK_Particle::kDiesWithParent));
      }
    }
    created.clear();
    group.Spawn(created, &parents);  // a full node makes no more
    EXPECT_LE(group.particles.size(), kMaxParticlesPerNode);
  }
  QVK_PtclSysPhys_ConstPntGroup group;
  ParticleVector created;
  // A null parent list is accepted and makes nothing.
  group.Spawn(created, nullptr);
  EXPECT_TRUE(created.empty());
}

TEST_F(PhysicsTest, FixedSpotsSitAtTheCellCentresOfTheShape) {
  QVK_PtclSysPhys_FixedSpots spots;
  auto* rect = new QVK_VGeom2D_Rect();
  rect->width.value = 60;
  rect->height.value = 120;
  spots.shape.SetObject(rect);
  spots.life.value.SetValue(20);
  spots.life.jitter.SetValue(50);
  const ParticleVector parents = Parents(1);
  ParticleVector created;
  spots.Spawn(created, &parents);
  ASSERT_EQ(created.size(), 9u);
  // The default grid is 3 x 3 and centre i lies at (i + 0.5) / 3. The first coordinate is the
  // outer loop, so spot (i, j) has index i * 3 + j. Spot (0, 0) of the 60 x 120 rectangle sits at
  // 60 * (1/6 - 0.5) = -20 and 120 * (1/6 - 0.5) = -40.
  const float centres[3] = {1.0f / 6.0f, 0.5f, 5.0f / 6.0f};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      const QVK_Particle& spot = *created[i * 3 + j];
      EXPECT_FLOAT_EQ(spot.shapeCoords.x, centres[i]);
      EXPECT_FLOAT_EQ(spot.shapeCoords.y, centres[j]);
      EXPECT_NEAR(spot.position.x, 60.0f * (centres[i] - 0.5f), 1e-4f);
      EXPECT_NEAR(spot.position.y, 120.0f * (centres[j] - 0.5f), 1e-4f);
      EXPECT_TRUE(spot.HasFlag(QVK_Particle::kDiesWithParent));
      ASSERT_EQ(spot.transforms.size(), 1u);
      auto* life = dynamic_cast<PtclTr_PhoenixLife*>(spot.transforms[0].Get());
      ASSERT_NE(life, nullptr);
      EXPECT_FLOAT_EQ(life->lifetime, 1.0f);  // 2 s at 50 percent jitter, for every spot
    }
  }
  EXPECT_EQ(spots.particles, created);

  // Circulating spots get a loop step after their life.
  spots.circulate.value = 1;
  created.clear();
  spots.Clear();
  spots.Spawn(created, &parents);
  ASSERT_EQ(created.size(), 9u);
  // Index 4 is the middle cell (1, 1), hence u = 0.5 below. The life step comes first and the loop
  // step second.
  ASSERT_EQ(created[4]->transforms.size(), 2u);
  auto* loop = dynamic_cast<PtclTr_Loop*>(created[4]->transforms[1].Get());
  ASSERT_NE(loop, nullptr);
  EXPECT_EQ(loop->owner, &spots.loop);
  EXPECT_EQ(loop->shape, rect);
  EXPECT_FLOAT_EQ(loop->u, 0.5f);
}

TEST_F(PhysicsTest, FixedSpotCountsAreBoundedAndNeedAShape) {
  struct Case {
    unsigned first, second;
    bool shape;
    size_t made;
  };
  // Multiplied in 32 bits, 0xFFFFFFFF squared wraps to 1, so the limit has to apply before the
  // product can wrap. A zero on either side, or a missing shape, makes nothing.
  for (const Case& c : {Case{0xFFFFFFFFu, 0xFFFFFFFFu, true, kMaxParticlesPerNode}, Case{0xFFFFFFFFu, 0, true, 0},
                        Case{0, 0xFFFFFFFFu, true, 0}, Case{3, 3, false, 0}}) {
    QVK_PtclSysPhys_FixedSpots spots;
    spots.spotsAlongFirst.value = c.first;
    spots.spotsAlongSecond.value = c.second;
    if (c.shape) spots.shape.SetObject(new QVK_VGeom2D_Rect());
    const ParticleVector parents = Parents(2);
    ParticleVector created;
    spots.Spawn(created, &parents);
    EXPECT_EQ(created.size(), c.made) << c.first << " x " << c.second;
  }
}

// A step that kills the particles whose x is listed.
class KillAt : public QVK_PtclTransform {
 public:
  // Returning true keeps the particle. Of x = 0 to 5, those at 2 and 3 die.
  bool Step(float, QVK_Particle& particle) override {
    return particle.position.x < 1.5f || particle.position.x > 3.5f;
  }
};

TEST_F(PhysicsTest, AdvanceDropsTheDeadAndKeepsTheOrder) {
  QVK_PtclSysPhys_Points points;
  ParticleVector created;
  points.Advance(created, nullptr, 0.1f);  // an empty vector stays empty
  EXPECT_TRUE(points.particles.empty());
  for (int i = 0; i < 6; ++i) {
    ParticleHandle particle(new QVK_Particle(D3DXVECTOR3(float(i), 0.0f, 0.0f)));
    AppendTransform(*particle, new KillAt());
    points.particles.push_back(particle);
  }
  const ParticleVector before = points.particles;
  points.Advance(created, nullptr, 0.1f);
  EXPECT_TRUE(created.empty());
  EXPECT_EQ(points.particles, (ParticleVector{before[0], before[1], before[4], before[5]}));
  EXPECT_TRUE(before[2]->IsDead());

  // Refresh re-runs the steps without advancing time.
  const float age = points.particles[0]->age;
  points.Refresh();
  EXPECT_EQ(points.particles[0]->age, age);
}

TEST_F(PhysicsTest, ClearedParentsTakeTheirChildrenWithThem) {
  QVK_PtclSysPhys_Points parents;
  parents.particles = Parents(1);
  QVK_PtclSysPhys_ConstPntGroup children;
  ParticleVector created;
  children.Spawn(created, &parents.particles);
  // Clear marks the parent dead, and the child, which carries kDiesWithParent, is dropped at its
  // next Advance.
  parents.Clear();
  children.Advance(created, nullptr, 0.1f);
  EXPECT_TRUE(children.particles.empty());
}

TEST_F(PhysicsTest, DepthSortPutsTheFarthestFirst) {
  QVK_PtclSysPhys_Points points;
  ParticleHandle parent(new QVK_Particle(D3DXVECTOR3(0.0f, 0.0f, 3.0f)));
  ParticleHandle one(new QVK_Particle(D3DXVECTOR3(0.0f, 0.0f, 1.0f)));
  ParticleHandle two(new QVK_Particle(D3DXVECTOR3(0.0f, 0.0f, 2.0f)));
  ParticleHandle relative(new QVK_Particle(D3DXVECTOR3(0.0f, 0.0f, 0.0f)));
  // Depth is taken in the world: this particle's own z is 0, but its parent's 3 puts it in front
  // of the one at 2.
  relative->parent = parent;
  relative->SetFlag(QVK_Particle::kParentRelative);
  // NaN compares false with everything, which would break the ordering a sort relies on, so such a
  // particle must be given a definite place: last.
  ParticleHandle lost(new QVK_Particle(D3DXVECTOR3(0.0f, 0.0f, std::numeric_limits<float>::quiet_NaN())));
  points.particles = {one, lost, relative, two};
  points.SortParticlesByDepth();
  EXPECT_EQ(points.particles, (ParticleVector{relative, two, one, lost}));
}

TEST_F(PhysicsTest, AnchorsStandAtTheirPointPlusOffset) {
  QVK_PtclSysPhys_RootPnt anchor(4.0f, 5.0f, 6.0f);
  ASSERT_EQ(anchor.particles.size(), 1u);
  Tick(0.0f);
  anchor.size.SetValue(200);
  anchor.translucency.SetValue(25);
  Tick(0.1f);
  // The offset is added to the anchor's point on Advance: y = 5 - 5 = 0. Size 200 percent becomes
  // 2.0 and translucency 25 percent becomes opacity 1 - 0.25 = 0.75.
  anchor.offset[1] = -5.0f;
  ParticleVector created;
  anchor.Advance(created, nullptr, 0.1f);
  // The anchor's one particle exists from construction, so Advance never reports it as newly made.
  EXPECT_TRUE(created.empty());
  const QVK_Particle& particle = *anchor.Anchor();
  EXPECT_EQ(particle.position, D3DXVECTOR3(4.0f, 0.0f, 6.0f));
  EXPECT_FLOAT_EQ(particle.size, 2.0f);
  EXPECT_FLOAT_EQ(particle.opacity, 0.75f);
  EXPECT_EQ(particle.parent.Get(), nullptr);
  EXPECT_FALSE(anchor.ApplyShapeProvider({}));
}

}  // namespace
