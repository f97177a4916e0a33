// The physics that lay their particles out: the lattice's waves, the nest, swarm and flow, the track's
// passes, particle text (clipping, typing thresholds, the crawl) and the exploding picture's phases.
#include <cmath>

#include "geometry/curve_shapes.h"
#include "geometry/geometry_test_util.h"
#include "particles/effects/typing_effects.h"
#include "particles/kernel/transforms.h"
#include "particles/sources/exploding_physics.h"
#include "particles/sources/lattice_physics.h"
#include "particles/sources/nest_physics.h"
#include "particles/sources/text_physics.h"
#include "particles/sources/track_physics.h"
#include "tree_fixture.h"

namespace {

using namespace tree_testing;
using geometry_test::ScriptedRand;

class LayoutPhysicsTest : public TreeTest {};

ParticleVector Parents(int count) {
  ParticleVector parents;
  for (int i = 0; i < count; ++i) parents.emplace_back(new QVK_Particle(D3DXVECTOR3(float(i), 0.0f, 0.0f)));
  return parents;
}

DS_SafePtr<QVK_VGeom2D> RectShape(uint32_t width, uint32_t height, D3DXVECTOR3 centre = {}) {
  auto* rect = new QVK_VGeom2D_Rect();
  rect->width.value = width;
  rect->height.value = height;
  rect->centre.value = centre;
  return DS_SafePtr<QVK_VGeom2D>(rect);
}

// A straight curve from `from` to `to`, ready for arc-length queries.
DS_SafePtr<QVK_VGeom2D_Curve> Segment(D3DXVECTOR3 from, D3DXVECTOR3 to) {
  auto* segment = new QVK_VGeom2D_LineSegment();
  segment->BuildFromTwoPoints(from, to);
  return DS_SafePtr<QVK_VGeom2D_Curve>(segment);
}

// What the emitter node does to a new particle before its first step: every step's Init, then a step
// of 0.
void FirstPass(const ParticleVector& particles) {
  for (const ParticleHandle& particle : particles)
    for (const TransformHandle& transform : particle->transforms) {
      transform->Init(*particle);
      transform->Step(0.0f, *particle);
    }
}

// --- lattice ---

struct WaveRun {
  std::vector<std::pair<float, D3DXVECTOR3>> cells;  // (elapsed before the frame, shape coordinates)
  int framesAlive = 0;
};

// Runs one wave started by hand (no emission cycle) with frames of dt.
WaveRun RunWave(QVK_PtclSysPhys_Lattice& lattice, float dt, int frames, const ParticleHandle& parent) {
  DS_SafePtr<LatticeWave> wave(new LatticeWave());
  wave->duration = lattice.WaveDuration();
  wave->parent = parent;
  lattice.waves.push_back(wave);
  WaveRun run;
  for (int i = 0; i < frames; ++i) {
    const float before = wave->elapsed;
    ParticleVector created;
    lattice.Advance(created, nullptr, dt);
    for (const ParticleHandle& p : created) run.cells.emplace_back(before, p->shapeCoords);
    if (!lattice.waves.empty()) ++run.framesAlive;
  }
  return run;
}

TEST_F(LayoutPhysicsTest, LatticeWaveTimingTable) {
  struct Case {
    unsigned rows, columns;
    unsigned interval, delay;  // hundredths of a second
    int flipRows, flipColumns;
    float dt;
    size_t cells;
    int framesAlive;
  };
  const std::vector<Case> cases = {
      {5, 5, 0, 20, 0, 0, 0.035f, 25, 22},  // rows every 0.2 s, over after 0.8 s
      {1, 1, 0, 20, 0, 0, 0.035f, 1, 0},    // one cell in the first frame, and done
      {2, 1, 0, 20, 1, 0, 0.035f, 2, 5},   {1, 3, 10, 0, 0, 1, 0.035f, 3, 5},  // columns 0.1 s apart
      {0, 5, 10, 20, 0, 0, 0.035f, 0, 0},  // no rows: the wave ends at once, however long its parts
      {5, 0, 10, 20, 0, 0, 0.035f, 0, 0},
  };
  for (const Case& c : cases) {
    QVK_PtclSysPhys_Lattice lattice;
    lattice.shape.SetValue(RectShape(100, 100));
    lattice.maxAge.value.SetValue(1000);  // cells outlive the run, so the node holds every one made
    lattice.rowCount.value = c.rows;
    lattice.columnCount.value = c.columns;
    lattice.columnInterval.SetValue(c.interval);
    lattice.rowDelay.SetValue(c.delay);
    lattice.flipRows.value = c.flipRows;
    lattice.flipColumns.value = c.flipColumns;
    const ParticleHandle parent(new QVK_Particle());
    const WaveRun run = RunWave(lattice, c.dt, 40, parent);
    const std::string what = std::to_string(c.rows) + "x" + std::to_string(c.columns);
    ASSERT_EQ(run.cells.size(), c.cells) << what;
    EXPECT_EQ(run.framesAlive, c.framesAlive) << what;
    EXPECT_EQ(lattice.particles.size(), c.cells);
    for (const auto& [before, uv] : run.cells) {
      // Row i, column j appear in the frame whose window holds j x interval + i x delay.
      const float u = c.flipRows ? 1.0f - uv.x : uv.x, v = c.flipColumns ? 1.0f - uv.y : uv.y;
      const float i = u * c.rows - 0.5f, j = v * c.columns - 0.5f;
      const float due = j * c.interval / 100.0f + i * c.delay / 100.0f;
      EXPECT_LE(before, due + 1e-5f) << what;
      EXPECT_GE(before + c.dt, due - 1e-5f) << what;
    }
    if (c.rows == 2) {
      // Flipped rows: row 0 at the first coordinate 0.75, row 1 at 0.25.
      EXPECT_FLOAT_EQ(run.cells[0].second.x, 0.75f);
      EXPECT_FLOAT_EQ(run.cells[1].second.x, 0.25f);
    }
    if (c.rows == 1 && c.columns == 1) {
      EXPECT_EQ(run.cells[0].second, D3DXVECTOR3(0.5f, 0.5f, 0.0f));
    }
  }
}

TEST_F(LayoutPhysicsTest, LatticeCellsOnAFrameBoundaryAppearInBothFrames) {
  QVK_PtclSysPhys_Lattice lattice;
  lattice.shape.SetValue(RectShape(100, 100));
  lattice.rowCount.value = 3;
  lattice.columnCount.value = 1;
  const float half = lattice.rowDelay.result / 2.0f;  // two frames end exactly at row 1's time
  const WaveRun run = RunWave(lattice, half, 3, ParticleHandle(new QVK_Particle()));
  ASSERT_EQ(run.cells.size(), 3u);  // row 0, then row 1 at the end of frame 2 and the start of frame 3
  EXPECT_EQ(run.cells[1].second, run.cells[2].second);
  EXPECT_EQ(run.cells[1].first, half);
  EXPECT_EQ(run.cells[2].first, 2.0f * half);
}

TEST_F(LayoutPhysicsTest, LatticeWavesEndWithTheirParentAndNeedAShape) {
  QVK_PtclSysPhys_Lattice lattice;
  lattice.shape.SetValue(RectShape(100, 100));
  const ParticleHandle parent(new QVK_Particle());
  DS_SafePtr<LatticeWave> wave(new LatticeWave());
  wave->duration = lattice.WaveDuration();
  wave->parent = parent;
  lattice.waves.push_back(wave);
  ParticleVector created;
  lattice.Advance(created, nullptr, 0.03f);
  EXPECT_EQ(created.size(), 5u);
  parent->SetFlag(QVK_Particle::kDead);
  created.clear();
  lattice.Advance(created, nullptr, 0.2f);  // row 1 is due in this frame: laid out, then the wave ends
  EXPECT_EQ(created.size(), 5u);
  EXPECT_TRUE(lattice.waves.empty());

  // Without a shape a wave makes nothing and still runs its time.
  QVK_PtclSysPhys_Lattice bare;
  const WaveRun run = RunWave(bare, 0.035f, 40, ParticleHandle(new QVK_Particle()));
  EXPECT_TRUE(run.cells.empty());
  EXPECT_EQ(run.framesAlive, 22);
}

TEST_F(LayoutPhysicsTest, LatticeEmissionStartsAWaveAtTheEndOfEachActivePhase) {
  QVK_PtclSysPhys_Lattice lattice;
  lattice.shape.SetValue(RectShape(100, 100));
  lattice.emissionRate.ApplyChrono(1.0f);
  const ParticleVector parents = Parents(1);
  ParticleVector created;
  lattice.Spawn(created, &parents);
  float firstWave = -1.0f;
  for (int frame = 1; frame <= 100 && firstWave < 0.0f; ++frame) {
    lattice.Advance(created, &parents, 0.05f);
    if (!lattice.waves.empty()) firstWave = frame * 0.05f;
  }
  EXPECT_NEAR(firstWave, 2.0f, 0.051f);

  // Phases of no length at all start no wave and never hang.
  QVK_PtclSysPhys_Lattice still;
  still.shape.SetValue(RectShape(100, 100));
  still.emissionRate.ApplyChrono(1.0f);
  still.emissionPhases.active.value = 0.0f;
  still.Spawn(created, &parents);
  for (int frame = 0; frame < 10; ++frame) still.Advance(created, &parents, 0.2f);
  EXPECT_TRUE(still.waves.empty());
}

TEST_F(LayoutPhysicsTest, LatticeGridsBeyondANodesWorthAreCut) {
  QVK_PtclSysPhys_Lattice lattice;
  lattice.shape.SetValue(RectShape(100, 100));
  lattice.rowCount.value = 1u << 20;
  lattice.columnCount.value = 1u << 20;
  lattice.rowDelay.SetValue(1);  // a wave that runs for hours
  const WaveRun run = RunWave(lattice, 0.03f, 2, ParticleHandle(new QVK_Particle()));
  EXPECT_EQ(lattice.particles.size(), kMaxParticlesPerNode);
  // A second wave cannot start while the first holds a node's worth of cells.
  SourceEmitter state;
  state.pending = 3.0f;
  ParticleVector created;
  lattice.EmitParticle(state, created);
  EXPECT_EQ(lattice.waves.size(), 1u);
  EXPECT_LT(state.pending, 1.0f);
}

// --- nest, swarm and flow ---

TEST_F(LayoutPhysicsTest, NestsScatterTheirGroupAndOutliveTheirParents) {
  QVK_PtclSysPhys_PntNest nest;
  nest.shape.SetValue(RectShape(100, 50, {10, 20, 0}));
  nest.countPerParent.value = 3;
  const ParticleVector parents = Parents(2);
  ParticleVector created;
  nest.Spawn(created, &parents);
  ASSERT_EQ(created.size(), 6u);
  for (size_t i = 0; i < created.size(); ++i) {
    const QVK_Particle& p = *created[i];
    EXPECT_EQ(p.parent.Get(), parents[i / 3].Get());
    EXPECT_FALSE(p.HasFlag(QVK_Particle::kDiesWithParent));
    EXPECT_NEAR(p.position.x, 10.0f + 100.0f * (p.shapeCoords.x - 0.5f), 1e-4f);
    EXPECT_NEAR(p.position.y, 20.0f + 50.0f * (p.shapeCoords.y - 0.5f), 1e-4f);
  }
  for (const ParticleHandle& parent : parents) parent->SetFlag(QVK_Particle::kDead);
  created.clear();
  nest.Advance(created, &parents, 0.1f);
  EXPECT_EQ(nest.particles.size(), 6u);
}

TEST_F(LayoutPhysicsTest, SwarmsFlyAtTheirTravelScale) {
  QVK_PtclSysPhys_Swarm swarm;
  swarm.shape.SetValue(RectShape(1000, 1000));
  swarm.flow.verticalScale.SetValue(50);  // half the vertical motion
  const ParticleVector parents = Parents(1);
  ParticleVector created;
  ScriptedRand rand(13);
  swarm.Spawn(created, &parents);
  EXPECT_EQ(rand.Consumed(), 2 + 2 + 2 + 1);  // reset, point, start velocity, first heading time
  ASSERT_EQ(created.size(), 1u);
  QVK_Particle& p = *created[0];
  const D3DXVECTOR3 start = p.position;
  FirstPass(created);
  created.clear();
  swarm.Advance(created, &parents, 0.1f);
  const D3DXVECTOR3 v = p.velocity;
  EXPECT_NEAR(D3DXVec3Length(&v), 75.0f + 25.0f * rand.Drawn(4), 1e-3f);
  EXPECT_NEAR(p.position.x, start.x + v.x * 0.1f * 2.0f, 1e-3f);
  EXPECT_NEAR(p.position.y, start.y + v.y * 0.1f * 2.0f * 0.5f, 1e-3f);
}

TEST_F(LayoutPhysicsTest, FlowsStreamOneWayAndReenterUpstream) {
  QVK_PtclSysPhys_Flow flow;
  flow.shape.SetValue(RectShape(100, 50));
  flow.countPerParent.value = 20;
  flow.drive.flowDirection.SetValue(0);
  const ParticleVector parents = Parents(1);
  ParticleVector created;
  flow.Spawn(created, &parents);
  FirstPass(created);
  std::vector<float> x;
  for (const ParticleHandle& p : flow.particles) x.push_back(p->position.x);
  created.clear();
  flow.Advance(created, &parents, 0.1f);  // 10 units along +x at 100 a second
  for (size_t i = 0; i < x.size(); ++i) {
    const QVK_Particle& p = *flow.particles[i];
    EXPECT_EQ(p.velocity, D3DXVECTOR3(100, 0, 0));
    if (x[i] + 10.0f <= 50.0f) {
      EXPECT_NEAR(p.position.x, x[i] + 10.0f, 1e-3f);
    } else {
      EXPECT_NEAR(p.position.x, -50.0f, 1e-3f);  // back in at the upstream edge
    }
  }
}

// --- track ---

// The track particle's x at each of the given times, stepping 0.05 s.
std::vector<float> TrackPositions(QVK_PtclSysPhys_Track& track, const std::vector<float>& times) {
  const ParticleVector parents = Parents(1);
  ParticleVector created;
  track.Spawn(created, &parents);
  FirstPass(created);
  std::vector<float> at;
  int frame = 0;
  for (const float t : times) {
    for (; frame * 0.05f < t - 1e-4f; ++frame) {
      created.clear();
      track.Advance(created, &parents, 0.05f);
    }
    at.push_back(track.particles.front()->position.x);
  }
  return at;
}

TEST_F(LayoutPhysicsTest, TrackTimingTable) {
  struct Case {
    int pingPong;
    unsigned startDelay, endDelay;  // hundredths
    std::vector<float> times, x;
  };
  const std::vector<Case> cases = {
      // 100 units at 50 a second: at the end after 2 s, back at the start after 4 s.
      {1, 0, 0, {1.0f, 2.0f, 3.0f, 4.0f}, {50, 100, 50, 0}},
      // Without ping-pong a second at the end, then straight back to the start for the next pass.
      {0, 0, 100, {1.0f, 2.5f, 3.2f, 4.0f}, {50, 100, 10, 50}},
      {1, 100, 0, {0.5f, 2.0f, 3.0f}, {0, 50, 100}},  // a second's wait at the start
  };
  for (const Case& c : cases) {
    QVK_PtclSysPhys_Track track;
    track.SetTrack(Segment({0, 0, 0}, {100, 0, 0}));
    track.params.step.pingPong.value = c.pingPong;
    track.startDelay.SetValue(c.startDelay);
    track.endDelay.SetValue(c.endDelay);
    const std::vector<float> x = TrackPositions(track, c.times);
    for (size_t i = 0; i < x.size(); ++i)
      EXPECT_NEAR(x[i], c.x[i], 2.6f) << "ping-pong " << c.pingPong << " at " << c.times[i];
    EXPECT_FALSE(track.particles.front()->HasFlag(QVK_Particle::kDiesWithParent));
  }
}

TEST_F(LayoutPhysicsTest, TracksHideWhileWaitingAndKeepTimeWithoutACurve) {
  QVK_PtclSysPhys_Track hidden;
  hidden.SetTrack(Segment({0, 0, 0}, {100, 0, 0}));
  hidden.startDelay.SetValue(50);
  hidden.hideDuringStartDelay.value = 1;
  const ParticleVector parents = Parents(1);
  ParticleVector created;
  hidden.Spawn(created, &parents);
  FirstPass(created);
  for (int frame = 1; frame <= 12; ++frame) {
    created.clear();
    hidden.Advance(created, &parents, 0.05f);
    if (frame != 10) {
      EXPECT_EQ(hidden.particles.front()->opacity, frame < 10 ? 0.0f : 1.0f) << frame;
    }
  }

  QVK_PtclSysPhys_Track bare;
  bare.SetTrack(DS_SafePtr<QVK_VGeom2D_Curve>());
  bare.Spawn(created, &parents);
  QVK_Particle& p = *bare.particles.front();
  p.position = D3DXVECTOR3(3, 4, 0);
  for (int frame = 0; frame < 10; ++frame) bare.Advance(created, &parents, 0.1f);
  EXPECT_EQ(p.position, D3DXVECTOR3(3, 4, 0));
}

TEST_F(LayoutPhysicsTest, PerspectiveTracksShrinkIntoTheDistance) {
  QVK_PtclSysPhys_TrackPerspective track;
  EXPECT_FLOAT_EQ(track.timingSegment->GetLength(), 100.0f);
  track.SetTrack(Segment({0, 0, 0}, {300, 0, 0}));  // the pass is timed on 100 units all the same
  const ParticleVector parents = Parents(1);
  ParticleVector created;
  track.Spawn(created, &parents);
  FirstPass(created);
  for (int frame = 0; frame < 20; ++frame) track.Advance(created, &parents, 0.05f);  // 1 s: mid-pass
  const QVK_Particle& p = *track.particles.front();
  EXPECT_NEAR(p.size, 0.2f / 0.7f, 0.01f);                          // (1/5) / (0.5 + 1/5)
  EXPECT_NEAR(p.position.x, 0.5f * (60.0f + 300.0f) / 0.7f, 5.0f);  // h (L/D + L) / (h + 1/D)
  for (int frame = 0; frame < 20; ++frame) track.Advance(created, &parents, 0.05f);
  EXPECT_NEAR(p.position.x, 300.0f, 8.0f);
}

// --- text ---

TextGlyphLayout Line(std::vector<std::pair<float, bool>> glyphs, float width, float height,
                     float length = 100.0f) {
  TextGlyphLayout line;
  uint32_t code = 'a';
  for (const auto& [x, counts] : glyphs) {
    TextGlyph glyph;
    glyph.code = code++;
    glyph.placement[0] = x;
    glyph.placement[1] = 0.0f;
    glyph.placement[2] = width;
    glyph.placement[3] = height;
    glyph.flag = counts;
    line.glyphs.push_back(glyph);
  }
  line.lineValues[0] = length;
  line.lineValues[1] = 16.0f;
  return line;
}

TEST_F(LayoutPhysicsTest, TextLettersTakeTheirGlyphsAndDieWithTheirParent) {
  QVK_PtclSysPhys_Text text;
  text.shape.SetValue(RectShape(1000, 1000, {100, 50, 0}));
  text.text.font.colour.value = 0x0080FF;
  text.text.font.colour.opacity.SetValue(50);
  text.glyphCells['a'] = GlyphCell{0.1f, 0.2f, 0.3f, 0.4f};
  for (int l = 0; l < 3; ++l) text.lines.push_back(Line({{0, true}, {10, true}, {20, false}, {30, true}}, 10, 20));
  text.lines[1].origin[1] = 30.0f;
  const ParticleVector parents = Parents(2);
  ParticleVector created;
  text.Spawn(created, &parents);
  ASSERT_EQ(created.size(), 24u);
  EXPECT_EQ(text.particles.size(), 24u);
  const QVK_Particle& first = *created[0];
  EXPECT_TRUE(first.HasFlag(QVK_Particle::kDiesWithParent));
  EXPECT_TRUE(first.HasFlag(QVK_Particle::kKeepScale));
  EXPECT_FALSE(first.HasFlag(QVK_Particle::kHidden));  // no timing bound: nothing types
  EXPECT_EQ(first.position, D3DXVECTOR3(100, 50, 0));
  EXPECT_EQ(created[5]->position, D3DXVECTOR3(110, 80, 0));  // the second line's origin
  EXPECT_EQ(first.scaleVector, D3DXVECTOR3(10, 20, 0));
  EXPECT_NEAR(first.colour.x, 1.0f, 1e-6f);
  EXPECT_NEAR(first.colour.y, 128.0f / 255.0f, 1e-6f);
  EXPECT_EQ(first.colour.z, 0.0f);
  EXPECT_EQ(first.textureRect[0], 0.1f);  // left, right, top, bottom as u and v ranges
  EXPECT_EQ(first.textureRect[1], 0.3f);
  EXPECT_EQ(first.textureRect[2], 0.2f);
  EXPECT_EQ(first.textureRect[3], 0.4f);
  EXPECT_EQ(created[1]->textureRect[1], 0.0f);  // a code without a cell: a cell of zeros
  // The font's opacity (50 percent: byte 127) becomes an opacity factor.
  created[0]->Update(0.0f);
  EXPECT_NEAR(created[0]->opacity, 127.0f / 255.0f, 1e-6f);
}

TEST_F(LayoutPhysicsTest, TextClippingTable) {
  struct Case {
    float x, y;
    bool kept;
    float left, width, u0, u1;
    float top, height, v0, v1;
  };
  // The shape spans -50..50 by -20..20 about its centre; each letter is 10 by 10, cell u 0.1..0.3, v 0.5..0.9.
  const std::vector<Case> cases = {
      {0, 0, true, 0, 10, 0.1f, 0.3f, 0, 10, 0.5f, 0.9f},
      {45, 0, true, 45, 5, 0.1f, 0.2f, 0, 10, 0.5f, 0.9f},    // half past the right edge: its left half
      {-55, 0, true, -50, 5, 0.2f, 0.3f, 0, 10, 0.5f, 0.9f},  // half before the left edge
      {0, 15, true, 0, 10, 0.1f, 0.3f, 15, 5, 0.5f, 0.7f},    // and at the bottom
      {0, -22, true, 0, 10, 0.1f, 0.3f, -20, 8, 0.58f, 0.9f},
      {60, 0, false, 0, 0, 0, 0, 0, 0, 0, 0},  // wholly outside: dropped
      {-70, 0, false, 0, 0, 0, 0, 0, 0, 0, 0},
      {0, 30, false, 0, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    QVK_PtclSysPhys_Text text;
    text.shape.SetValue(RectShape(100, 40, {200, 100, 0}));
    text.glyphCells['a'] = GlyphCell{0.1f, 0.5f, 0.3f, 0.9f};
    TextGlyphLayout line = Line({{c.x, true}}, 10, 10);
    line.glyphs[0].placement[1] = c.y;
    text.lines.push_back(line);
    const ParticleVector parents = Parents(1);
    ParticleVector created;
    text.Spawn(created, &parents);
    ASSERT_EQ(created.size(), c.kept ? 1u : 0u) << c.x << " " << c.y;
    if (!c.kept) continue;
    const QVK_Particle& p = *created[0];
    EXPECT_NEAR(p.position.x, 200 + c.left, 1e-4f);
    EXPECT_NEAR(p.scaleVector.x, c.width, 1e-4f);
    EXPECT_NEAR(p.textureRect[0], c.u0, 1e-6f);
    EXPECT_NEAR(p.textureRect[1], c.u1, 1e-6f);
    EXPECT_NEAR(p.position.y, 100 + c.top, 1e-4f);
    EXPECT_NEAR(p.scaleVector.y, c.height, 1e-4f);
    EXPECT_NEAR(p.textureRect[2], c.v0, 1e-6f);
    EXPECT_NEAR(p.textureRect[3], c.v1, 1e-6f);
  }
  // A letter of no width on the edge keeps a texture range that is a number.
  QVK_PtclSysPhys_Text text;
  text.shape.SetValue(RectShape(100, 40));
  text.lines.push_back(Line({{-50, true}}, 0, 10));
  const ParticleVector parents = Parents(1);
  ParticleVector created;
  text.Spawn(created, &parents);
  ASSERT_EQ(created.size(), 1u);
  for (const float t : created[0]->textureRect) EXPECT_FALSE(std::isnan(t));
}

// A text whose typing follows a random time line the test sets by hand.
struct TypedText {
  explicit TypedText(std::vector<std::pair<float, bool>> glyphs, int appearOrder, int disappearOrder) {
    text.lines.push_back(Line(std::move(glyphs), 10, 10));
    text.appearOrder.value = appearOrder;
    text.disappearOrder.value = disappearOrder;
    text.appearEffect.SetValue(DS_SafePtr<QVK_PtclSys_TxtTypeEffect>(new QVK_PtclSys_TxtTypeEffect_Fade()));
    text.disappearEffect.SetValue(DS_SafePtr<QVK_PtclSys_TxtTypeEffect>(new QVK_PtclSys_TxtTypeEffect_Fade()));
    timing.SetValue(1);
    text.Bind(&timing);
    text.Spawn(created, &parents);
  }
  // Sets the time line's state and alpha and steps the letters once.
  void At(int state, float alpha) {
    text.ownTimeLine->state = state;
    text.ownTimeLine->alpha = alpha;
    ParticleVector none;
    text.Advance(none, &parents, 0.05f);
  }
  std::vector<bool> Shown() const {
    std::vector<bool> shown;
    for (const ParticleHandle& p : text.particles) shown.push_back(!p->HasFlag(QVK_Particle::kHidden));
    return shown;
  }

  QVK_PtclSysPhys_Text text;
  QVK_SmartTiming timing;
  ParticleVector parents = Parents(1);
  ParticleVector created;
};

TEST_F(LayoutPhysicsTest, TypingThresholdsFollowTheTimeLine) {
  const std::vector<std::pair<float, bool>> five = {{0, true}, {10, true}, {20, true}, {30, true}, {40, true}};
  TypedText typed(five, 0, 0);
  EXPECT_EQ(typed.timing.Current(), typed.text.ownTimeLine.Get());  // the text lends its time line
  typed.At(QVK_Timing::kFadingIn, 0.39f);
  EXPECT_EQ(typed.Shown(), (std::vector<bool>{true, true, false, false, false}));
  typed.At(QVK_Timing::kFadingIn, 0.4f);  // the third glyph of five appears at 0.4
  EXPECT_EQ(typed.Shown(), (std::vector<bool>{true, true, true, false, false}));
  typed.At(QVK_Timing::kShown, 1.0f);
  EXPECT_EQ(typed.Shown(), (std::vector<bool>(5, true)));
  // Leaving in the same order: glyph g goes once the alpha falls to 1 - g / 5.
  typed.At(QVK_Timing::kFadingOut, 0.8f);
  EXPECT_EQ(typed.Shown(), (std::vector<bool>{false, false, true, true, true}));
  typed.At(QVK_Timing::kHidden, 0.0f);
  EXPECT_EQ(typed.Shown(), (std::vector<bool>(5, false)));

  // Order 1 counts only the glyphs that count: a space shares the next counted glyph's position.
  TypedText spaced({{0, true}, {10, false}, {20, true}, {30, true}, {40, true}}, 1, 1);
  spaced.At(QVK_Timing::kFadingIn, 0.25f);
  EXPECT_EQ(spaced.Shown(), (std::vector<bool>{true, true, true, false, false}));
  spaced.At(QVK_Timing::kShown, 1.0f);
  spaced.At(QVK_Timing::kFadingOut, 0.75f);
  EXPECT_EQ(spaced.Shown(), (std::vector<bool>{false, false, false, true, true}));

  // A text of nothing that counts types all its letters at position 0, not at a position of 0 / 0.
  TypedText blank({{0, false}, {10, false}}, 1, 1);
  blank.At(QVK_Timing::kFadingIn, 0.0f);
  EXPECT_EQ(blank.Shown(), (std::vector<bool>{true, true}));

  // The continuous time line types nothing: every letter shows at once.
  QVK_PtclSysPhys_Text plain;
  plain.lines.push_back(Line(five, 10, 10));
  plain.appearEffect.SetValue(DS_SafePtr<QVK_PtclSys_TxtTypeEffect>(new QVK_PtclSys_TxtTypeEffect_Fade()));
  QVK_SmartTiming continuous;
  plain.Bind(&continuous);
  const ParticleVector parents = Parents(1);
  ParticleVector created;
  plain.Spawn(created, &parents);
  for (const ParticleHandle& p : created) {
    EXPECT_FALSE(p->HasFlag(QVK_Particle::kHidden));
    EXPECT_EQ(p->transforms.size(), 1u);  // the opacity factor only
  }
}

TEST_F(LayoutPhysicsTest, LettersWithoutTypingEffectsSwitchAtOnce) {
  TypedText typed({{0, true}, {10, true}}, 0, 0);
  typed.text.appearEffect.SetValue(DS_SafePtr<QVK_PtclSys_TxtTypeEffect>());
  typed.text.disappearEffect.SetValue(DS_SafePtr<QVK_PtclSys_TxtTypeEffect>());
  typed.text.Clear();
  typed.text.Spawn(typed.created, &typed.parents);
  typed.At(QVK_Timing::kFadingIn, 0.0f);  // position 0 without an appear effect: every letter
  EXPECT_EQ(typed.Shown(), (std::vector<bool>{true, true}));
  for (const ParticleHandle& p : typed.text.particles) EXPECT_EQ(p->normalisedAge, 1.0f);
  typed.At(QVK_Timing::kFadingOut, 0.999f);  // position 1 without a disappear effect
  EXPECT_EQ(typed.Shown(), (std::vector<bool>{false, false}));
}

TEST_F(LayoutPhysicsTest, CrawlingTextRestsCentredAndCrawlsOnCurves) {
  struct Case {
    int state, direction;
    float alpha, offset;
  };
  // A 200-wide shape and a 100-long text: centred at 50.
  const std::vector<Case> cases = {
      {QVK_Timing::kShown, 0, 1.0f, 50.0f},      {QVK_Timing::kHidden, 0, 0.0f, -100.0f},
      {QVK_Timing::kFadingIn, 1, 0.5f, -25.0f},  {QVK_Timing::kFadingIn, 0, 0.5f, 125.0f},
      {QVK_Timing::kFadingOut, 1, 0.5f, 125.0f}, {QVK_Timing::kFadingOut, 0, 0.5f, -25.0f},
  };
  for (const Case& c : cases) {
    QVK_PtclSysPhys_CrawlingText crawl;
    crawl.shape.SetValue(RectShape(200, 50));
    crawl.crawlDirection.value = c.direction;
    crawl.lines.push_back(Line({{0, true}, {50, true}}, 50, 20, 100.0f));
    QVK_SmartTiming timing;
    timing.SetValue(1);
    crawl.Bind(&timing);
    const ParticleVector parents = Parents(1);
    ParticleVector created;
    crawl.Spawn(created, &parents);
    EXPECT_EQ(created.size(), 2u);
    crawl.ownTimeLine->state = c.state;
    crawl.ownTimeLine->alpha = c.alpha;
    crawl.Advance(created, &parents, 0.1f);
    EXPECT_FALSE(crawl.continuous);
    EXPECT_NEAR(crawl.crawlOffset, c.offset, 1e-4f) << c.state << " " << c.direction;
    EXPECT_FALSE(crawl.particles[0]->HasFlag(QVK_Particle::kHidden));  // crawling letters are not typed
  }

  // The continuous crawl moves at its speed (200 a second), direction 0 the negative way; on a curve,
  // which has no extent along x, it runs along the curve's length.
  QVK_PtclSysPhys_CrawlingText crawl;
  // A curve as a stored record gives it (made ready for lengths when read).
  auto over = Archive([](ArchiveWriter& w) {
    QVK_VGeom2D_LineSegment segment;
    segment.BuildFromTwoPoints({0, 0, 0}, {300, 0, 0});
    segment.Write(w);
  });
  crawl.ReadShape(over->archive());
  crawl.lines.push_back(Line({{0, true}, {50, true}}, 50, 20, 100.0f));
  const ParticleVector parents = Parents(1);
  ParticleVector created;
  crawl.Spawn(created, &parents);
  EXPECT_FLOAT_EQ(crawl.CrawlWidth(), 300.0f);
  crawl.Advance(created, &parents, 0.1f);
  EXPECT_TRUE(crawl.continuous);
  EXPECT_NEAR(crawl.crawlOffset, -20.0f, 1e-4f);
  for (const ParticleHandle& p : crawl.particles) {
    EXPECT_TRUE(std::isfinite(p->position.x) && std::isfinite(p->position.y));
    for (const float t : p->clipRect) EXPECT_TRUE(std::isfinite(t));
  }
}

// --- exploding picture ---

TEST_F(LayoutPhysicsTest, ExplodingPicturesAlternateWholeAndBurstPhases) {
  QVK_PtclSysPhys_ExplodingPic picture;
  const ParticleVector parents = Parents(2);
  ParticleVector created;
  picture.Spawn(created, &parents);
  FirstPass(created);
  struct Expect {
    int frame;
    int phase;
    size_t particles;
  };
  // Frames of 0.05 s: the whole group for 1 s, 100 fragments per parent for 1 s, the group again.
  const std::vector<Expect> expected = {{10, 0, 2}, {19, 0, 2}, {22, 1, 200},
                                        {39, 1, 0}, {42, 0, 2}, {62, 1, 200}};
  size_t next = 0;
  for (int frame = 1; frame <= 62; ++frame) {
    created.clear();
    picture.Advance(created, &parents, 0.05f);
    FirstPass(created);
    if (picture.phase == 1 && !created.empty()) {
      ASSERT_EQ(created.size(), 200u);
      for (const ParticleHandle& p : created) {
        EXPECT_FALSE(p->HasFlag(QVK_Particle::kDiesWithParent));
        EXPECT_NEAR(D3DXVec3Length(&p->direction), 1.0f, 1e-4f);
        const D3DXVECTOR3 half = p->direction * 0.5f;
        EXPECT_EQ(p->position, half);
        const float speed = D3DXVec3Length(&p->velocity);
        EXPECT_GE(speed, 300.0f - 1e-2f);
        EXPECT_LE(speed, 600.0f + 1e-2f);
        const float life = static_cast<PtclTr_DieOnTimer&>(*p->transforms[1]).limit;
        EXPECT_GE(life, 0.25f);
        EXPECT_LE(life, 0.5f);
        const float size = static_cast<PtclTr_PrmMultiplicator&>(*p->transforms[0]).factor;
        EXPECT_GE(size, 0.04f);
        EXPECT_LE(size, 0.08f);
      }
    }
    if (next < expected.size() && expected[next].frame == frame) {
      EXPECT_EQ(picture.phase, expected[next].phase) << frame;
      EXPECT_EQ(picture.particles.size(), expected[next].particles) << frame;
      ++next;
    }
  }
  // No fragments: the burst phase is empty.
  QVK_PtclSysPhys_ExplodingPic none;
  none.fragmentCount.value = 0;
  none.Spawn(created, &parents);
  for (int frame = 0; frame < 25; ++frame) none.Advance(created, &parents, 0.05f);
  EXPECT_EQ(none.phase, 1);
  EXPECT_TRUE(none.particles.empty());
  none.Clear();
  EXPECT_EQ(none.phase, 0);
  EXPECT_EQ(none.phaseClock, 0.0f);
}

}  // namespace
