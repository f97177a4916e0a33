// Routines of classic particles, region conditions and actions, and the modulation block.
#include "particles/kernel/routines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "archive_writer/archive_writer.h"
#include "core/noise.h"
#include "geometry/curve.h"
#include "particles/particle_test_util.h"

namespace {

using particle_test::ScriptedRand;

// Applies routines, conditions and actions directly to hand-filled particles and checks what each
// one changes and whether it lets the particle live. Most tests start from a particle at the
// origin, set the age or velocity the routine reads, call Apply and compare the fields it wrote.
// Routines meet only in the particle: some add to its step acceleration or scale its multipliers,
// and others read those values to place it. The last tests attach routines through the modulation
// block and take that block through its byte record and back.
QVK_RoutineParticle Fresh() {
  return QVK_RoutineParticle(D3DXVECTOR3(0, 0, 0));
}

TEST(Routines, LifeRoutines) {
  {
    QVK_RoutineParticle p = Fresh();
    // Apply adds the time step to the age and fails once the age is greater than the lifetime; an
    // age equal to it still lives.
    IPR_ConstantAge life(2.0f);
    EXPECT_TRUE(life.Apply(1.0f, p));
    EXPECT_TRUE(life.Apply(1.0f, p));  // age exactly 2
    EXPECT_FALSE(life.Apply(1.0f, p));
  }
  {
    QVK_RoutineParticle p = Fresh();
    float speed = 4.0f;
    // The age counts distance here, and the speed is read through a pointer that must outlive the
    // routine. The first step gives 2 × 4 = 8, the second 8 + 2 × 2 = 12, which is past 10.
    IPR_ConstDistance distance(10.0f, &speed);
    EXPECT_TRUE(distance.Apply(2.0f, p));
    EXPECT_EQ(p.age, 8.0f);
    speed = 2.0f;  // read at every step
    EXPECT_FALSE(distance.Apply(2.0f, p));
  }
  {
    QVK_RoutineParticle p = Fresh();
    float speed = 1.0f;
    SplinePath path;
    path.totalLength = 3.0f;
    // The lifetime is the path's length in distance units, so 3 is still on the path and 3.5 is
    // not. A null path counts as length 0.
    IPR_ConstPath along(&speed, &path);
    EXPECT_EQ(along.GetLifetime(), 3.0f);
    EXPECT_TRUE(along.Apply(3.0f, p));
    EXPECT_FALSE(along.Apply(0.5f, p));
    IPR_ConstPath nowhere(&speed, nullptr);
    EXPECT_EQ(nowhere.GetLifetime(), 0.0f);
  }
}

TEST(Routines, IncrementStopsAfterItsAmount) {
  QVK_RoutineParticle p = Fresh();
  p.sizeWeight = 5.0f;
  // Parameter 1 is sizeWeight, changed at a rate of −2 until a total of 1 is used up. The first
  // step takes 0.3 × 2 = 0.6, so the second, which would take another 0.6, is cut to 0.4.
  IPR_Increment step(1, 0.0f, 1.0f, -2.0f);
  p.age = 0.3f;
  step.Apply(0.3f, p);
  EXPECT_NEAR(p.sizeWeight, 4.4f, 1e-6f);
  p.age = 0.6f;
  step.Apply(0.3f, p);
  EXPECT_NEAR(p.sizeWeight, 4.0f, 1e-6f);  // only the remaining 0.4
  EXPECT_LT(step.remaining, 0.0f);
  p.age = 2.0f;
  step.Apply(1.4f, p);
  EXPECT_NEAR(p.sizeWeight, 4.0f, 1e-6f);
  // The age must have moved on.
  IPR_Increment idle(1, 1.0f, 1.0f, 1.0f);
  p.age = 1.0f;
  idle.Apply(0.0f, p);
  EXPECT_NEAR(p.sizeWeight, 4.0f, 1e-6f);
}

TEST(Routines, IncrementMRunsBetweenItsAges) {
  // The factor runs from 1 at age 2 to 0 at age 4 and holds its end values outside that span; age
  // 3 is halfway and gives 0.5.
  IPR_IncrementM ramp(2, 1.0f, 0.0f, 2.0f, 4.0f);
  const std::pair<float, float> table[] = {{1.0f, 1.0f}, {2.0f, 1.0f}, {3.0f, 0.5f}, {4.0f, 0.0f}, {5.0f, 0.0f}};
  for (const auto& [age, factor] : table) {
    QVK_RoutineParticle p = Fresh();
    p.age = age;
    // Starting from 2 instead of 1 shows that the factor is multiplied in and does not replace the
    // value.
    p.multipliers[2] = 2.0f;
    ramp.Apply(0.0f, p);
    EXPECT_FLOAT_EQ(p.multipliers[2], 2.0f * factor) << age;
  }
}

TEST(Routines, HarmonicAndPerlinMultiplyTheirMultiplier) {
  QVK_RoutineParticle p = Fresh();
  p.age = 0.5f;
  IPR_Harmonic wave(4, 0.25f, 0.5f, 3.0f, 0.5f);
  wave.Apply(0.1f, p);
  // With age 0.5 this is cos(1.75) × 0.5 + 0.5, about 0.41, multiplied into a multiplier that
  // starts at 1.
  EXPECT_FLOAT_EQ(p.multipliers[4], std::cos(0.5f * 3.0f + 0.25f) * 0.5f + 0.5f);

  // The noise routine draws its seed and applies itself once when it is made.
  ScriptedRand rand(77);
  QVK_RoutineParticle q = Fresh();
  IPR_Perlin noise(5, 2.0f, q, 2.0f, 1.0f);
  EXPECT_EQ(rand.Consumed(), 1);
  // Recovers the integer behind the draw. The remainder turns a draw of exactly 1 into 0, so r is
  // at most 32766 and r × r + 2 still fits an int.
  const int r = static_cast<int>(std::lround(rand.Drawn(0) * 32767.0f)) % 32767;
  EXPECT_EQ(noise.noise->seed, r * r + 2);
  EXPECT_EQ(noise.noise->octaves, 3);
  // Sums three octaves, each with twice the frequency and half the weight of the one before. At s
  // = 0.25 they sample at 0.5, 1 and 2, each shifted by the seed.
  auto expected = [&](double s) {
    double sum = 0.0;
    for (int k = 0; k < 3; ++k)
      sum += ValueNoise2D(noise.noise->seed, s * 2.0 * std::pow(2.0, k) + noise.noise->seed) * std::pow(0.5, k);
    return static_cast<float>(1.0 * sum);
  };
  EXPECT_FLOAT_EQ(q.multipliers[5], expected(0.0) + 1.0f);
  // Construction has already multiplied this value once, so it goes back to 1 before the next
  // application is measured.
  q.multipliers[5] = 1.0f;
  // The test leaves the particle's age alone, so it is the time step of 0.25 that moves the sample
  // point.
  noise.Apply(0.25f, q);
  EXPECT_FLOAT_EQ(q.multipliers[5], expected(0.25) + 1.0f);
}

TEST(Routines, MotionRoutines) {
  QVK_RoutineParticle p = Fresh();
  p.velocity = D3DXVECTOR3(2, 0, 0);
  p.constantAcceleration = D3DXVECTOR3(0, -10, 0);
  IPR_AirResist drag(0.5f);
  IPR_Wind wind(D3DXVECTOR3(4, 0, 0), 0.25f);
  // Drag adds −0.5 × 2 = −1 to the step acceleration, and the wind adds (4 − 2) × 0.25 = 0.5.
  // Neither moves the particle, which is why a time step of 0 is enough.
  drag.Apply(0.0f, p);
  EXPECT_EQ(p.stepAcceleration, D3DXVECTOR3(-1, 0, 0));
  wind.Apply(0.0f, p);
  EXPECT_EQ(p.stepAcceleration, D3DXVECTOR3(-0.5f, 0, 0));
  IPR_Kinematic move;
  // Must come after drag and wind, since it integrates the sum they left together with the
  // constant acceleration. The velocity becomes 2 − 0.5 × 2 = 1 in x and −10 × 2 = −20 in y.
  move.Apply(2.0f, p);
  // Position with the old velocity: 2 × 2 + 0.5 × −0.5 × 4 = 3; −0.5 × 10 × 4 = −20.
  EXPECT_EQ(p.position, D3DXVECTOR3(3, -20, 0));
  EXPECT_EQ(p.velocity, D3DXVECTOR3(1, -20, 0));
}

// The colour routine by mode, position source and list; an empty list or a position outside the list
// never reads outside it.
TEST(Routines, ColorRoutine) {
  struct Case {
    const char* name;
    int mode, randomPick;
    std::vector<uint32_t> colours;
    // With randomPick 1 the position in the list is the fixed value, otherwise age / lifetime.
    float fixed, age, lifetime;  // lifetime 0: no controller
    uint32_t expected;
  };
  // Blending truncates: 0.5 × 255 = 127.5 gives 7F and 0.25 × 255 = 63.75 gives 3F. Mode 2 rounds
  // position × (count − 1): 0.9 / 2 × 4 = 1.8 picks index 2, and 0.75 × 2 = 1.5 also goes to index
  // 2, the even one.
  const Case cases[] = {
      {"mode 0 takes the first", 0, 0, {0x112233, 0x445566}, 0.0f, 1.0f, 2.0f, 0x112233},
      {"mode 1 blends by age over life", 1, 0, {0x000000, 0x0000FF}, 0.0f, 1.0f, 2.0f, 0x00007F},
      {"mode 1 by the fixed position", 1, 1, {0x000000, 0xFF0000}, 0.25f, 1.0f, 2.0f, 0x3F0000},
      {"mode 2 the nearest entry", 2, 0, {1, 2, 3, 4, 5}, 0.0f, 0.9f, 2.0f, 3},
      {"mode 2 a half to the even neighbour", 2, 1, {1, 2, 3}, 0.75f, 0.0f, 0.0f, 3},
      {"no controller: age over 1", 2, 0, {1, 2, 3}, 0.0f, 0.3f, 0.0f, 2},
      {"a position past the end picks the last", 2, 1, {1, 2, 3}, 7.0f, 0.0f, 0.0f, 3},
      {"a position before the start picks the first", 2, 1, {1, 2, 3}, -3.0f, 0.0f, 0.0f, 1},
      {"an empty list leaves the colour", 2, 0, {}, 0.0f, 0.5f, 1.0f, 0xABCDEF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ColorListPrm list;
    list.mode.value = c.mode;
    list.randomPick.value = c.randomPick;
    list.colours.value = c.colours;
    QVK_RoutineParticle p = Fresh();
    p.colour = 0xABCDEF;
    p.age = c.age;
    // The controller is here only to supply the lifetime; it never runs, so the age stays as the
    // case set it.
    if (c.lifetime > 0.0f) p.SetController(RoutineHandle(new IPR_ConstantAge(c.lifetime)));
    IPR_Color colour(&list, c.fixed);
    EXPECT_TRUE(colour.Apply(0.0f, p));
    EXPECT_EQ(p.colour, c.expected);
  }
}

TEST(Routines, PathRoutines) {
  DS_SafePtr<PathSamples> samples(new PathSamples(geometry::SamplePolyline({{0, 0, 0}, {10, 0, 0}, {20, 0, 0}})));
  unsigned int sideways = 2;
  float speed = 5.0f;

  QVK_RoutineParticle p = Fresh();
  p.sideValue = 0.5f;  // offset = multiplier 6 (1) × 0.5 × 2 = 1, to the right of the direction
  // The tracker turns time into distance and keeps it in the age: one step at speed 5 gives 5, and
  // 4 more give 25, past the path's length of 20.
  IPR_PathTracker tracker(0.0f, &sideways, DS_SafePtr<PathCursor>(new PathCursor(samples.Get())), &speed, 1.0f);
  EXPECT_EQ(tracker.GetLifetime(), 20.0f);
  EXPECT_TRUE(tracker.Apply(1.0f, p));
  EXPECT_EQ(p.age, 5.0f);
  // The path runs along +x, so its right side is −y and the offset of 1 lands at y = −1.
  EXPECT_VEC3_NEAR(p.position, D3DXVECTOR3(5, -1, 0), 1e-4f);
  EXPECT_FALSE(tracker.Apply(4.0f, p));  // runs off the end

  QVK_RoutineParticle q = Fresh();
  q.age = 15.0f;
  // The point takes no speed and reads its distance from the age. 15 falls in the second segment,
  // from 10 to 20, hence segment index 1.
  IPR_PathPoint point(&sideways, DS_SafePtr<PathCursor>(new PathCursor(samples.Get())));
  EXPECT_TRUE(point.Apply(0.0f, q));
  EXPECT_EQ(q.segmentIndex, 1);
  EXPECT_VEC3_NEAR(q.position, D3DXVECTOR3(15, 0, 0), 1e-4f);

  // The indexed point clamps the segment index to the samples.
  IPR_IndexedPathPoint indexed(&sideways, samples);
  for (int index : {-4, 2, 9}) {
    QVK_RoutineParticle r = Fresh();
    r.segmentIndex = index;
    EXPECT_TRUE(indexed.Apply(0.0f, r));
    // Expected clamping for the three probed indices: −4 goes to 0, 2 stays, and 9 goes to the
    // last sample, 2.
    const PathSample& s = (*samples)[index < 0 ? 0 : 2];
    EXPECT_EQ(r.position, D3DXVECTOR3(s.position.x, s.position.y, 0)) << index;  // side value 0: no offset
    // The velocity takes the tangent, so the next Update, which derives the direction from the
    // velocity, turns the particle along the path.
    EXPECT_EQ(r.velocity, s.tangent);
  }
  // A single sample forms no segment, and the routine ends the particle.
  IPR_IndexedPathPoint single(&sideways, DS_SafePtr<PathSamples>(new PathSamples(1)));
  QVK_RoutineParticle lone = Fresh();
  EXPECT_FALSE(single.Apply(0.0f, lone));
}

TEST(Routines, CrossQuadIsTrueOutside) {
  MediaQuad quad;
  // Width 4 and height 2 around (10, 20) cover x from 8 to 12 and y from 19 to 21. The probes have
  // z = 0 while the rectangle lies at 5, so depth plays no part.
  quad.SetRect(4, 2, D3DXVECTOR3(10, 20, 5));
  PRC_CrossQuad outside(quad);
  EXPECT_EQ(outside.conditions.size(), 4u);
  struct Probe {
    D3DXVECTOR3 at;
    bool expected;
  };
  const Probe probes[] = {{{10, 20, 0}, false}, {{13, 20, 0}, true}, {{10, 22, 0}, true},
                          {{7, 20, 0}, true},   {{10, 18, 0}, true}, {{11.9f, 20.9f, 0}, false}};
  for (const Probe& probe : probes) {
    QVK_RoutineParticle p(probe.at);
    // Update has to come first: it sets the direction and puts the multipliers back to 1, which
    // would undo the zeros written on the next line.
    p.Update(0.0f);                              // direction (0, 1), perpendicular (−1, 0)
    p.multipliers[4] = p.multipliers[5] = 0.0f;  // placed where it is
    EXPECT_EQ(outside.Test(0.0f, p), probe.expected) << probe.at.x << ", " << probe.at.y;
  }
  // The test uses the placed position: 3 along the direction moves (10, 20) to (10, 23).
  QVK_RoutineParticle moved(D3DXVECTOR3(10, 20, 0));
  moved.Update(0.0f);
  moved.multipliers[4] = 3.0f;
  moved.multipliers[5] = 0.0f;
  EXPECT_TRUE(outside.Test(0.0f, moved));
  PRC_OR none;
  EXPECT_FALSE(none.Test(0.0f, moved));
}

// Conditions and actions are destroyed through their base handles.
class CountedCondition : public RoutineCondition {
 public:
  // Both counters are borrowed and the destructor still writes to one, so they must outlive the
  // last handle to the condition.
  CountedCondition(bool result, int* tests, int* destroyed)
      : result_(result), tests_(tests), destroyed_(destroyed) {}
  ~CountedCondition() override { ++*destroyed_; }
  bool Test(float, QVK_RoutineParticle&) override {
    ++*tests_;
    return result_;
  }

 private:
  std::vector<int> payload_ = std::vector<int>(16);  // a member whose destructor must run
  bool result_;
  int* tests_;
  int* destroyed_;
};

class CountedAction : public RoutineAction {
 public:
  CountedAction(int* performed, int* destroyed) : performed_(performed), destroyed_(destroyed) {}
  ~CountedAction() override { ++*destroyed_; }
  bool Perform(QVK_RoutineParticle&, DS_SafePtr<QVK_RoutineParticle>* result) override {
    ++*performed_;
    // Reports that the particle lives only if the handle arrived empty, so a true result from the
    // routine also proves what was passed in.
    return !result->HasBlock();
  }

 private:
  std::vector<int> payload_ = std::vector<int>(16);
  int* performed_;
  int* destroyed_;
};

TEST(Routines, InteractionRoutineAndItsParts) {
  // Declared outside the block, because the destructors that run at its end still count into them.
  int tests = 0, performed = 0, destroyed = 0;
  {
    IPR_InteractionRoutine quiet(DS_SafePtr<RoutineCondition>(new CountedCondition(false, &tests, &destroyed)),
                                 DS_SafePtr<RoutineAction>(new CountedAction(&performed, &destroyed)));
    QVK_RoutineParticle p = Fresh();
    // A condition that fails skips the action and lets the particle live.
    EXPECT_TRUE(quiet.Apply(0.0f, p));
    EXPECT_EQ(tests, 1);
    EXPECT_EQ(performed, 0);

    // Replacing the condition releases the old one at once, not when the routine goes away.
    quiet.SetCondition(new CountedCondition(true, &tests, &destroyed));
    EXPECT_EQ(destroyed, 1);            // the old condition went through its base handle
    EXPECT_TRUE(quiet.Apply(0.0f, p));  // the action receives an empty handle and lets it live
    EXPECT_EQ(performed, 1);

    IPR_InteractionRoutine deadly(DS_SafePtr<RoutineCondition>(new CountedCondition(true, &tests, &destroyed)),
                                  DS_SafePtr<RoutineAction>(new PRA_Die));
    EXPECT_FALSE(deadly.Apply(0.0f, p));

    PRC_OR any;
    any.AddCondition(DS_SafePtr<RoutineCondition>(new CountedCondition(false, &tests, &destroyed)));
    any.AddCondition(DS_SafePtr<RoutineCondition>(new CountedCondition(true, &tests, &destroyed)));
    any.AddCondition(DS_SafePtr<RoutineCondition>(new CountedCondition(true, &tests, &destroyed)));
    tests = 0;
    EXPECT_TRUE(any.Test(0.0f, p));
    EXPECT_EQ(tests, 2);  // stops at the first true
  }
  // Two conditions and one action from quiet, one condition from deadly and three from any make 7;
  // PRA_Die does not count itself.
  EXPECT_EQ(destroyed, 7);
}

// The modulation block attaches a harmonic or noise routine by its type.
TEST(Modulation, AttachRoutineByType) {
  struct Case {
    int type;
    bool offset;
    size_t routines;
    // Random values drawn: one phase for the harmonic, one seed for the noise, and none when no
    // routine is attached.
    int draws;
  };
  const Case cases[] = {{0, true, 0, 0}, {3, true, 0, 0}, {1, true, 1, 1}, {1, false, 1, 1}, {2, true, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << (c.offset ? " with offset" : " without offset"));
    // Made anew for each case, so draw 0 belongs to the routine attached in that case.
    ScriptedRand rand(99);
    QVK_ModulationPrm block;
    block.type.value = c.type;
    QVK_RoutineParticle p = Fresh();
    // Set before attaching, because the routine applies itself at once and the harmonic reads the
    // age: 0.4 × 5 = 2 goes into its cosine.
    p.age = 0.4f;
    if (c.offset) {
      block.AttachRoutine(1, p);
    } else {
      block.AttachRoutineNoOffset(1, p);
    }
    EXPECT_EQ(p.routines.size(), c.routines);
    EXPECT_EQ(rand.Consumed(), c.draws);
    if (c.type == 1) {
      // Defaults: frequency 5, depth 0.5; the multiplier swings between 1 − 2d and 1 (around 0 without
      // the offset), applied once at once.
      const float phase = 6.2831855f * static_cast<float>(std::lround(rand.Drawn(0) * 32767.0f)) / 32767.0f;
      const float swing = std::cos(0.4f * 5.0f + phase) * 0.5f;
      EXPECT_FLOAT_EQ(p.multipliers[1], swing + (c.offset ? 0.5f : 0.0f));
      auto* wave = dynamic_cast<IPR_Harmonic*>(p.routines.front().Get());
      ASSERT_NE(wave, nullptr);
      EXPECT_EQ(wave->frequency, 5.0f);
      EXPECT_EQ(wave->depth, 0.5f);
    }
    if (c.type == 2) {
      auto* noise = dynamic_cast<IPR_Perlin*>(p.routines.front().Get());
      ASSERT_NE(noise, nullptr);
      EXPECT_EQ(noise->noise->amplitude, 1.0);  // 4 × depth, halved by the record
      EXPECT_EQ(noise->noise->frequency, 5.0);
      EXPECT_EQ(noise->offset, 0.5f);
    }
  }
}

// The block inside its owner's record: depth raw, frequency raw, type; written out by hand.
TEST(Modulation, RecordFromHandWrittenBytes) {
  using archive_test::Cat;
  using archive_test::Le;
  const archive_test::Bytes bytes = Cat({Le<uint32_t>(40), Le<uint32_t>(50), Le<int32_t>(2)});
  archive_test::ArchiveOver in(bytes, archive_test::SourceKind::Memory);
  QVK_ModulationPrm block;
  // The counters must be attached before the read, or the change announced during it would be
  // missed.
  geometry_test::ChangeCounter depthChanges(block.depth), frequencyChanges(block.frequency),
      typeChanges(block.type);
  ReadModulationPrm(in.archive(), block);
  EXPECT_EQ(block.depth.value, 40u);
  // The raw integers have different scales: 40 becomes a depth of 0.2, while 50 becomes a
  // frequency of 5.
  EXPECT_FLOAT_EQ(block.depth.result, 0.2f);
  EXPECT_EQ(block.frequency.result, 5.0f);
  EXPECT_EQ(block.type.value, 2);
  EXPECT_EQ(depthChanges.count, 1);      // differed: announced
  EXPECT_EQ(frequencyChanges.count, 0);  // the default 50: nothing to announce
  EXPECT_EQ(typeChanges.count, 0);       // stored silently

  archive_writer::ArchiveWriter out;
  // Writing must give back the 12 bytes that were read, so the raw integers have to survive
  // unchanged next to the scaled results.
  WriteModulationPrm(out, block);
  EXPECT_EQ(out.TakeData(), bytes);
}

}  // namespace
