// The curve, swarm, flow and text transforms, each checked against the cases of both places that
// describe it (the kernel's and its physics' or effect's).
#include "particles/kernel/curve_transforms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <vector>

#include "document/timing.h"
#include "geometry/area_shapes.h"
#include "geometry/curve_shapes.h"
#include "particles/particle_test_util.h"

namespace {

using particle_test::ScriptedRand;

QVK_Particle Fresh(const D3DXVECTOR3& at = {0, 0, 0}) {
  ScriptedRand rand(1);
  return QVK_Particle(at);
}

// A straight curve of the given length along x, measured.
std::unique_ptr<QVK_VGeom2D_LineSegment> Segment(float length) {
  auto segment = std::make_unique<QVK_VGeom2D_LineSegment>();
  segment->BuildFromTwoPoints({0, 0, 0}, {length, 0, 0});
  segment->SmartCurve().GetOffsetMaker()->Compute(0.0f);
  return segment;
}

// The settings a track physics would hold, as plain values.
struct Track {
  float speed = 50.0f;
  int pingPong = 1, easing = 0, orientation = 0;
  float startPause = 0.0f, endPause = 0.0f;
  int hideStart = 0, hideEnd = 0;
  float depth = 5.0f;
  int manual = 0;
  float manualPosition = 0.0f;
  int reversed = 0;

  FollowMotion Motion() const { return {&speed, &pingPong, &easing, &orientation}; }
  FollowPauses Pauses() const { return {&startPause, &endPause, &hideStart, &hideEnd}; }
  FollowPerspective Perspective() const { return {&depth, &manual, &manualPosition, &reversed}; }
};

// Steps a particle carrying one follower every `dt` until `until` seconds, recording (time, x, opacity).
struct Sample {
  float time, x, opacity;
};
std::vector<Sample> RunFollower(QVK_PtclTransform* follower, float dt, float until) {
  QVK_Particle p = Fresh();
  AppendTransform(p, follower);
  std::vector<Sample> samples;
  const int steps = static_cast<int>(std::lround(until / dt));
  for (int i = 1; i <= steps; ++i) {
    p.Update(dt);
    samples.push_back({static_cast<float>(i) * dt, p.position.x, p.opacity});
  }
  return samples;
}

// Pass timing on a track of length 100 at speed 50: pauses, hiding, ping-pong and the next pass.
TEST(FollowCurve, TimingTable) {
  auto curve = Segment(100.0f);
  struct Case {
    const char* name;
    Track track;
    float dt;
    std::vector<Sample> expected;  // at these times
  };
  Track defaults;
  Track hidden;
  hidden.startPause = 1.0f;
  hidden.hideStart = 1;
  Track oneWay;
  oneWay.pingPong = 0;
  oneWay.endPause = 1.0f;
  oneWay.startPause = 0.5f;
  oneWay.hideEnd = 1;
  const Case cases[] = {
      {"ping-pong without pauses: the end at 2 s, back at the start at 4 s",
       defaults,
       0.5f,
       {{0.5f, 25, 1}, {2.0f, 100, 1}, {2.5f, 75, 1}, {4.0f, 0, 1}, {4.5f, 25, 1}}},
      {"hidden at the start for its start pause, then moving",
       hidden,
       0.25f,
       {{0.25f, 0, 0}, {1.0f, 0, 0}, {1.25f, 12.5f, 1}, {2.0f, 50, 1}}},
      {"one way: the end pause, the start pause shortened by the step's leftover, the next pass from the start",
       oneWay,
       0.25f,
       {{0.5f, 0, 1},
        {0.75f, 12.5f, 1},
        {2.25f, 87.5f, 1},
        {2.5f, 100, 0},
        {3.5f, 100, 0},
        {3.75f, 0, 1},
        {4.0f, 12.5f, 1},
        {4.5f, 37.5f, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Sample> run = RunFollower(
        new PtclTr_FollowCurve(ShapeRef<QVK_VGeom2D_Curve>(curve.get()), c.track.Motion(), c.track.Pauses()), c.dt,
        5.0f);
    for (const Sample& want : c.expected) {
      const Sample& got = run[static_cast<size_t>(std::lround(want.time / c.dt)) - 1];
      EXPECT_NEAR(got.x, want.x, 1e-3f) << "at " << want.time;
      EXPECT_EQ(got.opacity, want.opacity) << "at " << want.time;
    }
  }
}

TEST(FollowCurve, PingPongHalfLapsAndEasing) {
  auto curve = Segment(100.0f);
  Track track;
  PtclTr_FollowCurve follower(ShapeRef<QVK_VGeom2D_Curve>(curve.get()), track.Motion(), track.Pauses());
  follower.state = -1;  // no pauses at all
  follower.travelled = 125.0f;
  QVK_Particle p = Fresh();
  p.normalisedAge = 1.25f;
  EXPECT_FLOAT_EQ(follower.Timing(0.0f, p), 0.75f);  // t 1.25: h 0.625, coming back
  EXPECT_TRUE(follower.backward);

  struct Ease {
    int mode;
    float f, expected;
  };
  const Ease table[] = {{0, 0.3f, 0.3f},      {1, 0.5f, 0.5f}, {1, 0.25f, 0.14644662f},  {2, 0.5f, 0.25f},
                        {3, 0.25f, 0.15625f}, {4, 0.5f, 0.5f}, {4, 0.25f, 0.103515625f}, {9, 0.7f, 0.7f}};
  for (const Ease& e : table) EXPECT_NEAR(PtclTr_FollowCurve::Ease(e.mode, e.f), e.expected, 1e-6f) << e.mode;
}

TEST(FollowCurve, WithoutLengthOrCurveItStaysAndKeepsTiming) {
  auto flat = Segment(0.0f);
  Track track;
  track.startPause = 0.5f;
  QVK_Particle p = Fresh(D3DXVECTOR3(4, 4, 0));
  PtclTr_FollowCurve onFlat(ShapeRef<QVK_VGeom2D_Curve>(flat.get()), track.Motion(), track.Pauses());
  for (int i = 0; i < 4; ++i) onFlat.Step(0.25f, p);
  EXPECT_EQ(onFlat.state, PtclTr_FollowCurve::kMoving);
  EXPECT_EQ(p.normalisedAge, 0.0f);
  EXPECT_VEC3_FINITE(p.position);

  QVK_Particle q = Fresh(D3DXVECTOR3(4, 4, 0));
  PtclTr_FollowCurve nowhere(ShapeRef<QVK_VGeom2D_Curve>(), track.Motion(), track.Pauses());
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(nowhere.Step(0.25f, q));
  EXPECT_EQ(nowhere.state, PtclTr_FollowCurve::kMoving);  // the pause ran out
  EXPECT_EQ(q.position, D3DXVECTOR3(4, 4, 0));            // where it was born
}

// The orientation table: a turn from x to the direction, or mirrors, with the backward half lap.
TEST(FollowCurve, OrientationTable) {
  D3DXMATRIX quarter, mirrorX, mirrorY, identity;
  D3DXMatrixRotationZ(&quarter, 3.1415927f / 2.0f);
  D3DXMatrixScaling(&mirrorX, -1, 1, 1);
  D3DXMatrixScaling(&mirrorY, 1, -1, 1);
  D3DXMatrixIdentity(&identity);
  struct Case {
    const char* name;
    int mode;
    bool backward;
    D3DXVECTOR3 direction;
    D3DXMATRIX expected;
  };
  const Case cases[] = {
      {"none", 0, true, {0, 1, 0}, identity},
      {"turned", 1, false, {0, 3, 0}, quarter},
      {"turned and mirrored coming back", 1, true, {0, 3, 0}, mirrorX * quarter},
      {"mirrored when moving left", 2, false, {-1, 0, 0}, mirrorX},
      {"not mirrored moving right", 2, false, {1, 0, 0}, identity},
      {"coming back reverses the test", 2, true, {1, 0, 0}, mirrorX},
      {"y mirrored moving up the y axis", 3, false, {0, 1, 0}, mirrorY},
      {"coming back", 3, true, {0, 1, 0}, identity},
  };
  Track track;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    track.orientation = c.mode;
    PtclTr_FollowCurve follower(ShapeRef<QVK_VGeom2D_Curve>(), track.Motion(), track.Pauses());
    follower.backward = c.backward;
    QVK_Particle p = Fresh();
    follower.Orient(c.direction, p);
    EXPECT_MATRIX_NEAR(p.rotation, c.expected, 1e-6f);
  }
}

// The perspective follower: its pass timed on its own curve, placed and sized on the track.
TEST(PerspectivePath, PlacementTable) {
  auto timing = Segment(100.0f);
  auto track = Segment(300.0f);
  struct Case {
    const char* name;
    float depth;
    int reversed;
    float t;  // manual position
    float size, x;
  };
  const Case cases[] = {
      {"the near end", 1.0f, 0, 0.0f, 1.0f, 0.0f},
      {"the far end at depth 1", 1.0f, 0, 1.0f, 0.5f, 300.0f},
      {"mid-progress at depth 5", 5.0f, 0, 0.5f, 0.2f / 0.7f, 0.5f * 360.0f / 0.7f},
      {"mid-progress at depth 6", 6.0f, 0, 0.5f, 0.25f, 0.5f * 350.0f / (0.5f + 1.0f / 6.0f)},
      {"reversed starts far and small at the start", 1.0f, 1, 0.0f, 0.5f, 0.0f},
      {"no depth: a plain pass at full size", 0.0f, 0, 0.25f, 1.0f, 75.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Track settings;
    settings.depth = c.depth;
    settings.reversed = c.reversed;
    settings.manual = 1;
    settings.manualPosition = c.t;
    PtclTr_PerspectivePath path(ShapeRef<QVK_VGeom2D_Curve>(timing.get()),
                                ShapeRef<QVK_VGeom2D_Curve>(track.get()), settings.Motion(), settings.Pauses(),
                                settings.Perspective());
    QVK_Particle p = Fresh();
    EXPECT_TRUE(path.Step(0.1f, p));
    EXPECT_NEAR(p.size, c.size, 1e-5f);
    EXPECT_NEAR(p.position.x, c.x, 1e-2f);
  }

  // Timed: a pass lasts 100 / speed seconds whatever the track's length.
  Track settings;
  settings.depth = 1.0f;
  settings.pingPong = 0;
  PtclTr_PerspectivePath path(ShapeRef<QVK_VGeom2D_Curve>(timing.get()), ShapeRef<QVK_VGeom2D_Curve>(track.get()),
                              settings.Motion(), settings.Pauses(), settings.Perspective());
  QVK_Particle p = Fresh();
  for (int i = 0; i < 4; ++i) path.Step(0.5f, p);
  EXPECT_NEAR(p.position.x, 300.0f, 1e-2f);
  EXPECT_FLOAT_EQ(p.size, 0.5f);
}

TEST(Swarm, RandomRingPoint) {
  ScriptedRand rand(2024);
  const D3DXVECTOR3 point = RandomRingPoint();
  EXPECT_EQ(rand.Consumed(), 2);
  const float r = 75.0f + 25.0f * rand.Drawn(0);
  const float a = 360.0f * rand.Drawn(1) * -3.1415927f / 180.0f;
  EXPECT_VEC3_NEAR(point, D3DXVECTOR3(r * std::cos(a), r * std::sin(a), 0), 1e-3f);
  for (int i = 0; i < 50; ++i) {
    const D3DXVECTOR3 p = RandomRingPoint();
    const float length = D3DXVec3Length(&p);
    EXPECT_GE(length, 75.0f - 1e-3f);
    EXPECT_LE(length, 100.0f + 1e-3f);
  }
}

struct SwarmFixture {
  SwarmFixture() {
    shape.width.value = 100;
    shape.height.value = 100;
  }
  QVK_VGeom2D_Rect shape;
  FlowParams flow;  // travel 2, vertical 1, heading rate 1.1, steering time 0.42
};

TEST(Swarm, InsideItFliesOnWithItsVelocity) {
  SwarmFixture f;
  f.flow.verticalScale.SetValue(50);  // 0.5
  QVK_Particle p = Fresh(D3DXVECTOR3(0, 0, 0));
  PtclTr_RandomFly fly(ShapeRef<QVK_VGeom2D>(&f.shape), &f.flow, D3DXVECTOR3(3, 4, 0), 10.0f);
  ScriptedRand rand(3);
  EXPECT_TRUE(fly.Step(0.5f, p));
  EXPECT_EQ(rand.Consumed(), 0);
  EXPECT_VEC3_NEAR(p.position, D3DXVECTOR3(3, 2, 0), 1e-5f);  // × travel 2, y also × 0.5
  EXPECT_EQ(p.velocity, D3DXVECTOR3(3, 4, 0));
  EXPECT_VEC3_NEAR(p.direction, D3DXVECTOR3(0.6f, 0.8f, 0), 1e-6f);
  EXPECT_NEAR(fly.retargetTimer, 9.5f, 1e-6f);
}

// A particle that leaves steers back toward the centre at speed 100 over the steering time: once when
// it leaves, and again each time its steering runs out while it is still outside.
TEST(Swarm, OutsideItSteersBackToTheCentre) {
  SwarmFixture f;
  f.flow.travelScale.SetValue(0);  // it stays outside while we watch
  QVK_Particle p = Fresh(D3DXVECTOR3(60, 0, 0));
  PtclTr_RandomFly fly(ShapeRef<QVK_VGeom2D>(&f.shape), &f.flow, D3DXVECTOR3(50, 0, 0), 100.0f);
  const float steerTime = f.flow.steerTime.result;
  ASSERT_NEAR(steerTime, 0.42f, 1e-6f);
  fly.Step(0.0f, p);
  EXPECT_FALSE(fly.inside);
  EXPECT_VEC3_NEAR(fly.steer, D3DXVECTOR3(-150.0f / steerTime, 0, 0), 1e-2f);
  EXPECT_EQ(fly.steerTimer, steerTime);
  const D3DXVECTOR3 firstSteer = fly.steer;
  fly.Step(steerTime / 2.0f, p);  // half the steering: the same steer, no new aim
  EXPECT_EQ(fly.steer, firstSteer);
  fly.Step(steerTime / 2.0f, p);  // the steering time has passed
  EXPECT_VEC3_NEAR(fly.velocity, D3DXVECTOR3(-100, 0, 0), 1e-2f);
  fly.Step(0.01f, p);  // ran out while outside
  EXPECT_EQ(fly.steer, D3DXVECTOR3(0, 0, 0));
  fly.Step(0.01f, p);  // aims again: the velocity already points at the centre at 100
  EXPECT_EQ(fly.steerTimer, steerTime - 0.01f);
  EXPECT_VEC3_NEAR(fly.steer, D3DXVECTOR3(0, 0, 0), 1e-2f);
}

TEST(Swarm, NewHeadingsAndTheirGuards) {
  SwarmFixture f;
  {
    QVK_Particle p = Fresh(D3DXVECTOR3(0, 0, 0));
    PtclTr_RandomFly fly(ShapeRef<QVK_VGeom2D>(&f.shape), &f.flow, D3DXVECTOR3(0, 0, 0), 0.05f);
    ScriptedRand rand(8);
    fly.Step(0.1f, p);
    EXPECT_EQ(rand.Consumed(), 3);  // the new timer, then the ring point
    const float rate = f.flow.headingRate.result;
    EXPECT_NEAR(fly.retargetTimer, 0.5f / rate + (1.5f / rate - 0.5f / rate) * rand.Drawn(0), 1e-5f);
    rand.Restart();
    platform::Rand();
    const D3DXVECTOR3 target = RandomRingPoint();
    EXPECT_VEC3_NEAR(fly.steer, target / f.flow.steerTime.result, 1e-3f);
  }
  {
    // No steering time: the velocity takes the target at once. No heading rate: no new headings.
    f.flow.steerTime.Configure(0.0f, 0.0f, 0);
    QVK_Particle p = Fresh(D3DXVECTOR3(0, 0, 0));
    PtclTr_RandomFly fly(ShapeRef<QVK_VGeom2D>(&f.shape), &f.flow, D3DXVECTOR3(0, 0, 0), 0.05f);
    ScriptedRand rand(8);
    fly.Step(0.1f, p);
    rand.Restart();
    platform::Rand();
    EXPECT_VEC3_NEAR(fly.velocity, RandomRingPoint(), 1e-4f);
    EXPECT_VEC3_FINITE(p.position);
    f.flow.headingRate.Configure(0.0f, 0.0f, 0);
    rand.Restart();
    fly.retargetTimer = -1.0f;
    fly.Step(0.1f, p);
    EXPECT_EQ(rand.Consumed(), 0);
    EXPECT_VEC3_FINITE(p.position);
  }
}

TEST(Flow, MovesAtItsSpeedAndReentersUpstream) {
  QVK_VGeom2D_Rect shape;
  shape.width.value = 100;
  shape.height.value = 100;
  JitterPair speed;
  speed.value.SetValue(100);
  QVK_SmartAngle direction;
  float spread = 0.0f;
  const FlowDrive drive{&direction.rotation, &spread, speed};

  direction.SetValue(90);
  QVK_Particle p = Fresh(D3DXVECTOR3(0, 0, 0));
  PtclTr_Flow up(ShapeRef<QVK_VGeom2D>(&shape), drive, 0.3f, 0.8f);
  EXPECT_TRUE(up.Step(0.1f, p));
  EXPECT_VEC3_NEAR(p.velocity, D3DXVECTOR3(0, -100, 0), 1e-3f);
  EXPECT_VEC3_NEAR(p.position, D3DXVECTOR3(0, -10, 0), 1e-4f);

  // Across the downstream edge: back in at a random point, then out against the flow to the edge.
  direction.SetValue(0);
  QVK_Particle q = Fresh(D3DXVECTOR3(45, 10, 0));
  PtclTr_Flow right(ShapeRef<QVK_VGeom2D>(&shape), drive, 0.3f, 0.5f);
  ScriptedRand rand(12);
  right.Step(0.1f, q);
  EXPECT_EQ(rand.Consumed(), 2);
  EXPECT_NEAR(q.position.x, -50.0f, 1e-3f);
  EXPECT_NEAR(q.position.y, 100.0f * (rand.Drawn(1) - 0.5f), 1e-3f);
  EXPECT_EQ(q.shapeCoords.x, rand.Drawn(0));
  EXPECT_EQ(q.shapeCoords.y, rand.Drawn(1));

  // The spread turns the heading by (q − 0.5) × 2π × spread.
  spread = 0.5f;
  QVK_Particle s = Fresh();
  PtclTr_Flow turned(ShapeRef<QVK_VGeom2D>(&shape), drive, 0.0f, 1.0f);
  turned.Step(0.0f, s);
  EXPECT_VEC3_NEAR(s.velocity, D3DXVECTOR3(0, -100, 0), 1e-3f);  // a quarter turn
}

// A typing effect that records what it was asked.
class RecordingEffect : public PtclTypingEffect {
 public:
  explicit RecordingEffect(float fade) : fade(fade) {}
  float TypingFadeTime() const override { return fade; }
  void ApplyTyping(QVK_Particle&, float progress, int direction) override {
    calls.push_back({progress, direction});
  }
  float fade;
  std::vector<std::pair<float, int>> calls;
};

struct TypingFixture {
  TypingFixture() : effect(new RecordingEffect(0.5f)) {}
  void Show(int state, float alpha) {
    timing.Current()->state = state;
    timing.Current()->alpha = alpha;
  }
  TxtTypingOwner Owner() { return {&timing, TypingEffectRef::Of(&effect)}; }
  QVK_SmartTiming timing;
  DS_SafePtr<RecordingEffect> effect;
};

// Appearing: the letter waits hidden until the alpha passes its threshold while the text shows or fades
// in, then its progress runs up at 1 / fade time (or follows the alpha for a negative threshold).
TEST(Typing, AppearTable) {
  struct Case {
    const char* name;
    float threshold;
    int state;
    float alpha, fade;
    bool withEffect;
    bool hidden;
    float age;  // after one step of 0.1 from age 0
    bool applied;
  };
  const Case cases[] = {
      {"below its threshold it waits", 0.4f, QVK_Timing::kFadingIn, 0.3f, 0.5f, true, true, 0.0f, false},
      {"at its threshold it appears", 0.4f, QVK_Timing::kFadingIn, 0.4f, 0.5f, true, false, 0.2f, true},
      {"while fading out it stays hidden", 0.0f, QVK_Timing::kFadingOut, 0.9f, 0.5f, true, true, 0.0f, false},
      {"a negative threshold follows the alpha", -1.0f, QVK_Timing::kFadingIn, 0.3f, 0.5f, true, false, 0.3f,
       true},
      {"no fade time: at once", 0.0f, QVK_Timing::kShown, 1.0f, 0.0f, true, false, 1.0f, true},
      {"no effect: at once, shaped by nothing", 0.0f, QVK_Timing::kShown, 1.0f, 0.5f, false, false, 1.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TypingFixture f;
    f.effect->fade = c.fade;
    if (!c.withEffect) f.effect = DS_SafePtr<RecordingEffect>();
    RecordingEffect* effect = f.effect.Get();
    f.Show(c.state, c.alpha);
    QVK_Particle letter = Fresh();
    letter.SetFlag(QVK_Particle::kHidden);
    TxtAppear appear(f.Owner(), c.threshold);
    EXPECT_TRUE(appear.Step(0.1f, letter));
    EXPECT_EQ(letter.HasFlag(QVK_Particle::kHidden), c.hidden);
    EXPECT_FLOAT_EQ(letter.normalisedAge, c.age);
    if (effect) {
      ASSERT_EQ(effect->calls.size(), c.applied ? 1u : 0u);
      if (c.applied) {
        EXPECT_EQ(effect->calls[0], std::make_pair(c.age, 0));
      }
    }
  }
}

TEST(Typing, DisappearTable) {
  struct Case {
    const char* name;
    float threshold;
    int state;
    float alpha;
    bool startHidden;
    bool hidden;
    float age;  // after one step of 0.1 from age 1 (fade 0.5)
  };
  const Case cases[] = {
      {"above its threshold it stays", 0.6f, QVK_Timing::kFadingOut, 0.7f, false, false, 1.0f},
      {"at its threshold it goes", 0.6f, QVK_Timing::kFadingOut, 0.6f, false, true, 0.8f},
      {"a threshold above 1 follows the alpha", 2.0f, QVK_Timing::kFadingOut, 0.7f, false, true, 0.7f},
      {"shown, a letter not yet typed in shows the effect running down", 0.6f, QVK_Timing::kShown, 1.0f, true,
       true, 0.8f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TypingFixture f;
    f.Show(c.state, c.alpha);
    QVK_Particle letter = Fresh();
    letter.normalisedAge = 1.0f;
    if (c.startHidden) letter.SetFlag(QVK_Particle::kHidden);
    TxtDisappear disappear(f.Owner(), c.threshold);
    EXPECT_TRUE(disappear.Step(0.1f, letter));
    EXPECT_EQ(letter.HasFlag(QVK_Particle::kHidden), c.hidden);
    EXPECT_FLOAT_EQ(letter.normalisedAge, c.age);
    if (c.hidden) {
      ASSERT_EQ(f.effect->calls.size(), 1u);
      EXPECT_EQ(f.effect->calls[0].second, 1);
    }
  }
}

// Five letters typed in glyph order: the third appears when the alpha reaches 2 / 5.
TEST(Typing, LettersAppearInOrderDuringTheFadeIn) {
  TypingFixture f;
  f.effect->fade = 0.0f;
  std::deque<QVK_Particle> letters;
  std::vector<TxtAppear> steps;
  for (int i = 0; i < 5; ++i) {
    letters.emplace_back(D3DXVECTOR3(0, 0, 0));
    letters.back().SetFlag(QVK_Particle::kHidden);
    steps.emplace_back(f.Owner(), static_cast<float>(i) / 5.0f);
  }
  std::vector<int> shownAt(5, -1);
  for (int frame = 0; frame <= 10; ++frame) {
    f.Show(QVK_Timing::kFadingIn, static_cast<float>(frame) / 10.0f);
    for (int i = 0; i < 5; ++i) {
      steps[i].Step(0.1f, letters[i]);
      if (shownAt[i] < 0 && !letters[i].HasFlag(QVK_Particle::kHidden)) shownAt[i] = frame;
    }
  }
  EXPECT_EQ(shownAt, (std::vector<int>{0, 2, 4, 6, 8}));
}

// A shape of a given extent whose points carry a fixed direction, for the crawl.
class StubStrip : public QVK_VGeom2D {
 public:
  StubStrip(float extent, D3DXVECTOR3 tangent) : extent_(extent), tangent_(tangent) {}
  const char* GetClassName() const override { return "StubStrip"; }
  std::unique_ptr<QVK_VGeom2D> Clone() const override { return std::make_unique<StubStrip>(*this); }
  bool PointAt(float uv[2], D3DXVECTOR3* position, D3DXVECTOR3* direction) const override {
    *position = D3DXVECTOR3(uv[0] * extent_, 0, 0);
    if (direction) *direction = tangent_;
    return true;
  }
  D3DXVECTOR3* GetCentre(D3DXVECTOR3* out) const override { return out; }
  float GetSizeU(float) const override { return extent_; }

 private:
  float extent_;
  D3DXVECTOR3 tangent_;
};

struct Crawl {
  float scroll = 0.0f;
  bool wrap = false;
  int mode = 0;
  float gap = 10.0f;
  CrawlOwner Owner() const { return {&scroll, &wrap, &mode, &gap}; }
};

// Where a letter of width 20 lands along a 200-unit rectangle, and which part of it shows.
TEST(CrawlingText, PlacementAndClipTable) {
  QVK_VGeom2D_Rect rect;
  rect.width.value = 200;
  rect.height.value = 100;
  struct Case {
    const char* name;
    bool wrap;
    int mode;
    float scroll;
    float d;  // expected distance along the shape
    float clipFrom, clipTo;
  };
  const Case cases[] = {
      {"half past the end", false, 0, 190, 190, 0.0f, 0.5f},
      {"a quarter before the start", false, 0, -5, -5, 0.25f, 1.0f},
      {"wrap mode 0 from behind", true, 0, -50, 150, 0.0f, 1.0f},
      {"wrap mode 1 keeps the sign", true, 1, -50, -60, 1.0f, 1.0f},
      {"wrap mode 0 ahead", true, 0, 500, 70, 0.0f, 1.0f},
      {"wrap mode 1 ahead", true, 1, 500, 70, 0.0f, 1.0f},
      {"another wrap mode leaves it", true, 2, 500, 500, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Crawl crawl;
    crawl.wrap = c.wrap;
    crawl.mode = c.mode;
    crawl.scroll = c.scroll;
    QVK_Particle letter = Fresh();
    PtclTr_CrawlingText step(ShapeRef<QVK_VGeom2D>(&rect), crawl.Owner(), 0.0f, 7.0f, 3.0f, 20.0f, 0.0f);
    EXPECT_TRUE(step.Step(0.1f, letter));
    // The rectangle writes no direction: no sideways shift and no turn.
    EXPECT_VEC3_NEAR(letter.position, D3DXVECTOR3(c.d - 100.0f, -50.0f, 0), 1e-3f);
    EXPECT_MATRIX_NEAR(letter.rotation, particle_test::Identity(), 0.0f);
    EXPECT_FLOAT_EQ(letter.clipRect[0], c.clipFrom);
    EXPECT_FLOAT_EQ(letter.clipRect[1], c.clipTo);
  }
}

TEST(CrawlingText, TurnsWithTheShapeAndShiftsAlongItsNormal) {
  const D3DXVECTOR3 tangents[] = {{0, 1, 0}, {1, 0, 0}, {0.6f, 0.8f, 0}, {0, -1, 0}};
  for (const D3DXVECTOR3& t : tangents) {
    StubStrip strip(100.0f, t);
    Crawl crawl;
    crawl.scroll = 40.0f;
    QVK_Particle letter = Fresh();
    PtclTr_CrawlingText step(ShapeRef<QVK_VGeom2D>(&strip), crawl.Owner(), 10.0f, 7.0f, 3.0f, 20.0f, 0.0f);
    step.Step(0.0f, letter);
    const D3DXVECTOR3 n(t.y, -t.x, 0);
    EXPECT_VEC3_NEAR(letter.position, D3DXVECTOR3(50, 0, 0) + 4.0f * n, 1e-4f);
    // The letter's up vector is turned onto the normal.
    D3DXVECTOR3 up(0, 1, 0), turned;
    D3DXVec3TransformNormal(&turned, &up, &letter.rotation);
    EXPECT_VEC3_NEAR(turned, n, 1e-5f);
  }
}

// A shape without extent: a curve is measured by its length; anything else places nothing and hides
// the letter whole.
TEST(CrawlingText, ShapesWithoutExtent) {
  auto line = Segment(100.0f);
  Crawl crawl;
  crawl.scroll = 30.0f;
  QVK_Particle onLine = Fresh();
  PtclTr_CrawlingText along(ShapeRef<QVK_VGeom2D>(line.get()), crawl.Owner(), 0.0f, 0.0f, 0.0f, 20.0f, 0.0f);
  along.Step(0.0f, onLine);
  EXPECT_VEC3_NEAR(onLine.position, D3DXVECTOR3(30, 0, 0), 1e-3f);
  EXPECT_FLOAT_EQ(onLine.clipRect[1], 1.0f);

  QVK_VGeom2D_Sphere ball;
  QVK_Particle lost = Fresh(D3DXVECTOR3(1, 2, 3));
  PtclTr_CrawlingText nowhere(ShapeRef<QVK_VGeom2D>(&ball), crawl.Owner(), 0.0f, 0.0f, 0.0f, 20.0f, 0.0f);
  EXPECT_TRUE(nowhere.Step(0.0f, lost));
  EXPECT_EQ(lost.position, D3DXVECTOR3(1, 2, 3));
  EXPECT_EQ(lost.clipRect[0], lost.clipRect[1]);  // nothing of it shows
  EXPECT_MATRIX_NEAR(lost.rotation, particle_test::Identity(), 0.0f);

  // A letter of no width shows whole or not at all, never NaN.
  QVK_VGeom2D_Rect rect;
  QVK_Particle thin = Fresh();
  PtclTr_CrawlingText slit(ShapeRef<QVK_VGeom2D>(&rect), crawl.Owner(), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
  slit.Step(0.0f, thin);
  EXPECT_EQ(thin.clipRect[0], 0.0f);
  EXPECT_EQ(thin.clipRect[1], 1.0f);
}

TEST(OriginUI, NothingIsRegistered) {
  EXPECT_EQ(GetPtclSysOriginUIRegistry().Size(), 0u);
  EXPECT_EQ(CreatePtclSysOriginUIByName("DS_PtclSys_Origin_UI_Rect"), nullptr);
  EXPECT_EQ(CreatePtclSysOriginUIByName("DS_PtclSys_Origin_UI_Curve"), nullptr);
}

}  // namespace
