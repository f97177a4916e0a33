// Particle geometries of the particle trees: the emission rule, the envelopes at birth and over a
// parent's life, trails of the trace geometry, the phase wave of a source group, the field's depth order
// and projection, the stream's directions, the line and path emitters, and geometries that cannot place
// their particles.
#include <cmath>
#include <limits>

#include "particles/sources/source_transforms.h"
#include "ptree_fixture.h"

namespace {

using namespace ptree_testing;

class ParticleTreeGeometry : public PtreeTest {};

// Emissions counted for the steps of dt seconds from age `from` to `until`, the age growing by each step
// as a parent's does; the count of each step.
std::vector<int> Counts(const QVK_PSGeometry_Emitter& emitter, float from, float until, float dt) {
  std::vector<int> counts;
  for (float age = from; age < until - 1e-4f; age += dt) counts.push_back(emitter.CountEmissions(dt, age));
  return counts;
}

int Sum(const std::vector<int>& counts) {
  int sum = 0;
  for (int c : counts) sum += c;
  return sum;
}

TEST_F(ParticleTreeGeometry, CountEmissions) {
  QVK_PSGeometry_Emitter emitter;
  // Five a second, one every 0.2 s, forever.
  emitter.count.value = 5;
  emitter.duration.value = 1.0f;
  std::vector<int> counts = Counts(emitter, 0.0f, 10.0f, 0.1f);
  EXPECT_EQ(Sum(counts), 50);
  for (int c : counts) EXPECT_LE(c, 1);
  // Each emission falls in the pair of steps around its time, 0.2 s apart.
  for (size_t i = 1; i + 2 <= counts.size(); i += 2) EXPECT_EQ(counts[i] + counts[i + 1], 1) << i;

  // Ten during each window of a second that opens at 0.5, then a second of pause.
  emitter.count.value = 10;
  emitter.pause.value = 1.0f;
  emitter.start.value = 0.5f;
  EXPECT_EQ(Sum(Counts(emitter, 0.0f, 0.5f, 0.0625f)), 0);
  EXPECT_EQ(Sum(Counts(emitter, 0.5f, 1.5f, 0.0625f)), 10);
  EXPECT_EQ(Sum(Counts(emitter, 1.5f, 2.5f, 0.0625f)), 0);
  EXPECT_EQ(Sum(Counts(emitter, 2.5f, 3.5f, 0.0625f)), 10);

  // One long step at age 0: one quarter of the window's four.
  emitter.count.value = 4;
  emitter.pause.value = 0.0f;
  emitter.start.value = 0.0f;
  EXPECT_EQ(emitter.CountEmissions(0.25f, 0.0f), 1);
  // A step across the window's end counts to the end only, and the next step starts past the first
  // emission of the next window, which is never made.
  EXPECT_EQ(emitter.CountEmissions(0.5f, 0.75f), 1);
  EXPECT_EQ(emitter.CountEmissions(0.5f, 1.25f), 2);

  // Windows that cannot hold an emission.
  const struct {
    unsigned int count;
    float duration, pause;
  } empty[] = {{0, 1.0f, 0.0f}, {5, 0.0f, 1.0f}, {5, 0.0f, 0.0f}};
  for (const auto& e : empty) {
    emitter.count.value = e.count;
    emitter.duration.value = e.duration;
    emitter.pause.value = e.pause;
    EXPECT_EQ(Sum(Counts(emitter, 0.0f, 3.0f, 0.1f)), 0) << e.count << " " << e.duration << " " << e.pause;
  }
  // A count no node could hold does not overflow the count of a step.
  emitter.count.value = std::numeric_limits<unsigned int>::max();
  emitter.duration.value = 1.0f;
  EXPECT_GE(emitter.CountEmissions(0.1f, 0.0f), 0);
}

// The particles of one emission of `emitter` from `parent` (an age that emits once), stepped once.
ParticleVector EmitOnce(QVK_PSGeometry_Emitter& emitter, const ParticleHandle& parent) {
  ParticleVector out;
  emitter.Emit(out, 0.25f, parent);
  emitter.UpdateParticles(0.0f);
  return out;
}

TEST_F(ParticleTreeGeometry, EnvelopeAtBirthFollowsTheParentsAge) {
  const struct {
    float parentAge, fadeIn, fadeOut, startFactor, endFactor, size;
  } cases[] = {
      {0.1f, 0.2f, 1.0f, 0.0f, 0.0f, 0.5f},  // half way up the fade-in
      {0.5f, 0.2f, 0.6f, 0.0f, 0.0f, 1.0f},  // the plateau
      {0.8f, 0.2f, 0.6f, 0.0f, 0.0f, 0.5f},  // half way down the fade-out
      {0.0f, 0.5f, 1.0f, 0.4f, 0.0f, 0.4f},  // the start factor at age 0
  };
  for (const auto& c : cases) {
    auto emitter = Visible<QVK_PSGeomEmit_Sector>();
    emitter->count.value = 4;
    emitter->lifetime.value = 10.0f;
    emitter->sizeEnvelope.m[1].SetValue(static_cast<unsigned int>(c.fadeIn * 100 + 0.5f));
    emitter->sizeEnvelope.m[2].SetValue(static_cast<unsigned int>(c.fadeOut * 100 + 0.5f));
    emitter->sizeEnvelope.m[4].SetValue(static_cast<unsigned int>(c.startFactor * 100 + 0.5f));
    emitter->sizeEnvelope.m[5].SetValue(static_cast<unsigned int>(c.endFactor * 100 + 0.5f));
    ParticleHandle parent = Parent();
    parent->normalisedAge = c.parentAge;
    const ParticleVector born = EmitOnce(*emitter, parent);
    ASSERT_EQ(born.size(), 1u);
    EXPECT_NEAR(born[0]->size, c.size, 1e-5f) << c.parentAge;
    // The factor is fixed at birth: it stays while the particle ages and the parent moves on.
    parent->normalisedAge = 0.5f;
    emitter->UpdateParticles(1.0f);
    EXPECT_NEAR(born[0]->size, c.size, 1e-5f) << c.parentAge;
  }
}

TEST_F(ParticleTreeGeometry, PointCompanionFollowsTheParentsLife) {
  auto point = Visible<QVK_PSGeometry_Point>();
  point->sizeEnvelope.m[1].SetValue(20);
  point->sizeEnvelope.m[2].SetValue(60);
  point->position.Assign(D3DXVECTOR3(5.0f, 0.0f, 0.0f));
  ParticleHandle parent = Parent(D3DXVECTOR3(100.0f, 50.0f, 0.0f));
  ParticleVector out;
  point->EmitForParent(out, parent);
  ASSERT_EQ(out.size(), 1u);
  const ParticleHandle child = out[0];
  EXPECT_TRUE(child->HasFlag(QVK_Particle::kParentRelative));
  EXPECT_TRUE(child->HasFlag(QVK_Particle::kDiesWithParent));
  const struct { float age, size; } ages[] = {{0.5f, 1.0f}, {0.8f, 0.5f}, {0.1f, 0.5f}};
  for (const auto& a : ages) {
    parent->normalisedAge = a.age;
    point->UpdateParticles(0.1f);
    EXPECT_NEAR(child->size, a.size, 1e-5f) << a.age;
  }
  EXPECT_EQ(child->GetWorldPosition(), D3DXVECTOR3(105.0f, 50.0f, 0.0f));
  parent->SetFlag(QVK_Particle::kDead);
  point->UpdateParticles(0.1f);
  EXPECT_TRUE(point->particles.empty());
}

TEST_F(ParticleTreeGeometry, TraceLeavesAPointEveryTenUnits) {
  QVK_PSGeometry_Trace trace;
  ParticleHandle parent = Parent();
  parent->velocity = D3DXVECTOR3(40.0f, 0.0f, 0.0f);
  std::vector<size_t> sizes;
  for (int frame = 0; frame < 8; ++frame) {
    parent->position.x = 4.0f * static_cast<float>(frame);
    ParticleVector out;
    trace.Emit(out, 0.1f, parent);
    trace.UpdateParticles(0.1f);
    sizes.push_back(trace.particles.size());
    // The last point follows the parent.
    EXPECT_FLOAT_EQ(trace.particles.back()->position.x, parent->position.x);
  }
  // Points at 0 and 4; the head slides to 8; at 12 the parent is 12 from 0, so 8 stays and a point
  // starts at 12, sliding to 16; 20 is 12 from 8: 16 stays; and so on.
  EXPECT_EQ(sizes, (std::vector<size_t>{1, 2, 2, 3, 3, 4, 4, 5}));
  // A point stays where the head was when the parent went 10 units past the point before it; it
  // keeps the distance it had last.
  EXPECT_FLOAT_EQ(trace.particles[1]->position.x, 8.0f);
  EXPECT_FLOAT_EQ(trace.particles[1]->atlasCell[0], 8.0f);
  EXPECT_FLOAT_EQ(trace.particles[2]->position.x, 16.0f);
  // Each point lives two seconds.
  for (int i = 0; i < 20; ++i) trace.UpdateParticles(0.1f);
  EXPECT_TRUE(trace.particles.empty());
}

TEST_F(ParticleTreeGeometry, GroupPhasesTravelAcrossTheGrid) {
  QVK_PSSource_Group group;
  group.rows.value = 3;
  group.columns.value = 4;
  group.rowPhase.SetValue(90);
  group.columnPhase.SetValue(60);
  group.sizeModulation.type.value = 1;
  SetRect(group.figure, 40, 30);
  ParticleVector out;
  group.EmitForParent(out, Parent());
  ASSERT_EQ(out.size(), 12u);
  const float row = 90.0f * QVK_Angle::kDegreesToRadians;
  const float column = 60.0f * QVK_Angle::kDegreesToRadians;
  for (size_t i = 0; i < out.size(); ++i) {
    const float phase = static_cast<float>(i / 4) * row / 3.0f + static_cast<float>(i % 4) * column / 4.0f;
    // The four swings of every child start at its cell's phase.
    for (size_t k = 2; k < 6; ++k) {
      const auto* swing = dynamic_cast<PtclTr_Oscilator*>(out[i]->transforms[k].Get());
      ASSERT_NE(swing, nullptr);
      EXPECT_FLOAT_EQ(swing->harmonic.phase, phase) << i;
    }
  }
  EXPECT_FLOAT_EQ(group.PhaseOf(5), row / 3.0f + column / 4.0f);
  // Cell 5 sits in row 1, column 1 of the grid over the 40 x 30 rectangle.
  EXPECT_FLOAT_EQ(out[5]->position.x, -5.0f);
  EXPECT_FLOAT_EQ(out[5]->position.y, 0.0f);

  for (const auto& [rows, columns] : {std::pair{0u, 4u}, std::pair{3u, 0u}}) {
    QVK_PSSource_Group empty;
    empty.rows.value = rows;
    empty.columns.value = columns;
    ParticleVector none;
    empty.EmitForParent(none, Parent());
    EXPECT_TRUE(none.empty());
  }
}

TEST_F(ParticleTreeGeometry, FieldKeepsItsListInDepthOrder) {
  auto field = Visible<QVK_PSGeomEmit_Field>();
  field->width.value = 200;
  field->height.value = 100;
  field->count.value = 16;
  field->lifetime.value = 100.0f;
  ParticleHandle parent = Parent();
  for (int step = 0; step < 4; ++step) {
    ParticleVector out;
    field->Emit(out, 0.25f, parent);
    EXPECT_EQ(out.size(), 4u);
    field->UpdateParticles(0.25f);
    parent->age += 0.25f;
    for (size_t i = 1; i < field->particles.size(); ++i)
      EXPECT_LE(field->particles[i - 1]->velocity.y, field->particles[i]->velocity.y);
  }
  EXPECT_EQ(field->particles.size(), 16u);
  // Without tilt a particle sits at W u, H v and keeps its size.
  for (const ParticleHandle& p : field->particles) {
    EXPECT_NEAR(p->position.x, 200.0f * p->velocity.x, 1e-3f);
    EXPECT_NEAR(p->position.y, 100.0f * p->velocity.y, 1e-3f);
    EXPECT_NEAR(p->size, 1.0f, 1e-6f);
  }
  // Tilted by 50 percent the far rows (v > 0) are drawn smaller, the near rows larger.
  field->tilt.SetValue(50);
  field->UpdateParticles(0.0f);
  for (const ParticleHandle& p : field->particles) {
    if (p->velocity.y > 0.01f) {
      EXPECT_LT(p->size, 1.0f);
    } else if (p->velocity.y < -0.01f) {
      EXPECT_GT(p->size, 1.0f);
    }
  }
  // A field of no height draws flat instead of dividing 0 by 0.
  field->height.value = 0;
  field->UpdateParticles(0.0f);
  for (const ParticleHandle& p : field->particles) {
    EXPECT_TRUE(std::isfinite(p->position.x) && std::isfinite(p->position.y));
    EXPECT_NEAR(p->size, 1.0f, 1e-6f);
  }
}

TEST_F(ParticleTreeGeometry, StreamInterpolatesBetweenItsTwoDirections) {
  auto stream = Visible<QVK_PSGeomEmit_Stream>();
  stream->pointB.Assign(D3DXVECTOR3(100.0f, 0.0f, 0.0f));
  stream->directionB.SetValue(90);
  stream->speed.value.SetValue(50);
  stream->count.value = 8;
  stream->lifetime.value = 10.0f;
  ParticleVector out;
  stream->Emit(out, 1.0f, Parent());
  ASSERT_EQ(out.size(), 8u);
  for (const ParticleHandle& p : out) {
    const float f = p->position.x / 100.0f;
    EXPECT_NEAR(p->direction.x, 1.0f - f, 1e-5f);
    EXPECT_NEAR(p->direction.y, -f, 1e-5f);
  }
  // The first step moves along that vector at the speed, after which the direction is a unit vector.
  const ParticleHandle p = out[0];
  const D3DXVECTOR3 birthDirection = p->direction;
  stream->UpdateParticles(0.0f);
  EXPECT_NEAR(p->velocity.x, birthDirection.x * 50.0f, 1e-3f);
  EXPECT_NEAR(p->velocity.y, birthDirection.y * 50.0f, 1e-3f);
  EXPECT_NEAR(D3DXVec3Length(&p->direction), 1.0f, 1e-5f);
  stream->UpdateParticles(0.1f);
  EXPECT_NEAR(D3DXVec3Length(&p->velocity), 50.0f, 1e-3f);
}

TEST_F(ParticleTreeGeometry, PointEmitterPlacesRelativeOrInTheWorld) {
  for (const int relative : {0, 1}) {
    auto point = Visible<QVK_PSGeomEmit_Point>();
    point->parentRelative.value = relative;
    point->position.Assign(D3DXVECTOR3(10.0f, 0.0f, 0.0f));
    point->reverse.value = 1;
    point->speed.value.SetValue(30);
    point->count.value = 4;
    SetRect(point->figure, 20, 20);
    ParticleHandle parent = Parent(D3DXVECTOR3(300.0f, 200.0f, 0.0f));
    ParticleVector out;
    point->Emit(out, 0.25f, parent);
    ASSERT_EQ(out.size(), 1u);
    const ParticleHandle p = out[0];
    const D3DXVECTOR3 start = p->GetWorldPosition();
    EXPECT_NEAR(start.x, 310.0f, 10.0f);
    EXPECT_NEAR(start.y, 200.0f, 10.0f);
    EXPECT_EQ(p->HasFlag(QVK_Particle::kParentRelative), relative == 1);
    // Reversed: flying towards the figure's centre.
    const D3DXVECTOR3 fromCentre = start - D3DXVECTOR3(310.0f, 200.0f, 0.0f);
    EXPECT_LT(D3DXVec3Dot(&fromCentre, &p->velocity), 0.0f);
    // A relative particle follows its parent; a world particle stays.
    parent->position += D3DXVECTOR3(50.0f, 0.0f, 0.0f);
    point->UpdateParticles(0.0f);
    EXPECT_NEAR(p->GetWorldPosition().x - start.x, relative == 1 ? 50.0f : 0.0f, 1e-3f);
  }
}

TEST_F(ParticleTreeGeometry, GeometriesWithoutAFigureMakeNothing) {
  auto emitters = std::vector<std::unique_ptr<QVK_PSGeometry_Emitter>>();
  emitters.push_back(std::make_unique<QVK_PSGeomEmit_Point>());
  emitters.push_back(std::make_unique<QVK_PSGeomEmit_Circular>());
  emitters.push_back(std::make_unique<QVK_PSGeomEmit_Sector>());
  emitters.push_back(std::make_unique<QVK_PSGeomEmit_Rect>());
  for (auto& emitter : emitters) {
    emitter->figure.SetValue(DS_SafePtr<QVK_VFigure>());
    ParticleVector out;
    emitter->Emit(out, 1.0f, Parent());
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(emitter->particles.empty());
  }
  QVK_PSSource_Group group;
  group.rows.value = group.columns.value = 2;
  group.figure.SetValue(DS_SafePtr<QVK_VFigure>());
  ParticleVector out;
  group.EmitForParent(out, Parent());
  EXPECT_TRUE(out.empty());
}

// A path of two points from (0, 0) to (100, 0).
void StraightPath(SplinePath& path) {
  path.AppendPoint(DX_SmartPnt(D3DXVECTOR3(0.0f, 0.0f, 0.0f)), nullptr);
  path.AppendPoint(DX_SmartPnt(D3DXVECTOR3(100.0f, 0.0f, 0.0f)), nullptr);
  path.Rebuild();
}

TEST_F(ParticleTreeGeometry, LineParticlesRunAlongThePath) {
  QVK_PSGeomEmit_Line line;
  StraightPath(line.path);
  line.speed.value.SetValue(50);
  line.count.value = 4;
  ParticleVector out;
  line.Emit(out, 0.25f, Parent());
  ASSERT_EQ(out.size(), 1u);
  const ParticleHandle p = out[0];
  EXPECT_NEAR(p->position.x, 0.0f, 1e-3f);
  line.UpdateParticles(1.0f);
  EXPECT_NEAR(p->position.x, 50.0f, 0.5f);
  EXPECT_NEAR(p->normalisedAge, 0.5f, 0.01f);
  line.UpdateParticles(1.5f);
  EXPECT_TRUE(line.particles.empty());

  // Speed 0 keeps particles at the start; a path without two samples kills them at once.
  line.speed.value.SetValue(0);
  out.clear();
  line.Emit(out, 0.25f, Parent());
  for (int i = 0; i < 10; ++i) line.UpdateParticles(1.0f);
  ASSERT_EQ(line.particles.size(), 1u);
  EXPECT_NEAR(line.particles[0]->position.x, 0.0f, 1e-3f);
  QVK_PSGeomEmit_Line empty;
  empty.count.value = 4;
  out.clear();
  empty.Emit(out, 0.25f, Parent());
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(out[0]->IsDead());
  empty.UpdateParticles(0.1f);
  EXPECT_TRUE(empty.particles.empty());
}

TEST_F(ParticleTreeGeometry, PathParticlesFlyOffInTheSectorsDirection) {
  for (const int mode : {1, 0}) {
    auto path = Visible<QVK_PSGeomEmit_Path>();
    StraightPath(path->path);
    path->directionMode.value = mode;
    path->sector.SetValue(90);
    path->speed.value.SetValue(10);
    path->count.value = 20;
    path->lifetime.value = 5.0f;
    ParticleVector out;
    path->Emit(out, 1.0f, Parent());
    ASSERT_EQ(out.size(), 20u);
    for (const ParticleHandle& p : out) {
      EXPECT_NEAR(p->position.y, 0.0f, 1e-3f);
      EXPECT_GE(p->position.x, -1e-3f);
      EXPECT_LE(p->position.x, 100.0f + 1e-3f);
      // 90 degrees up the screen, absolute or across the path running in +x.
      EXPECT_NEAR(p->velocity.x, 0.0f, 1e-4f) << mode;
      EXPECT_NEAR(p->velocity.y, -10.0f, 1e-4f) << mode;
    }
  }
}

}  // namespace
