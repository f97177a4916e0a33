// Sprite particles: the processes' steps, the list step and its death rule, copying, and the counters.
#include "sprites/generators/sprite_particle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "core/media_quad.h"
#include "geometry/geometry_test_util.h"
#include "platform/sys/crt_rand.h"

namespace {

using geometry_test::ScriptedRand;

// Counts its calls and answers as told.
class Probe : public PProcess {
 public:
  Probe(int* calls, bool answer) : calls(calls), answer(answer) {}
  bool Process(float, SpriteParticle&) override {
    ++*calls;
    return answer;
  }
  std::unique_ptr<PProcess> Clone() const override { return std::make_unique<Probe>(*this); }
  int* calls;
  bool answer;
};

struct StepCase {
  std::string name;
  std::function<std::unique_ptr<PProcess>()> make;
  std::array<float, 10> start;  // channels before
  std::vector<float> dts;
  int channel;
  float expected;  // that channel after every step
  bool alive;      // the answer of the last step
};

TEST(SpriteProcesses, StepsChangeTheirChannelsAndDecideDeath) {
  const auto defaults = SpriteParticle::kDefaultChannels;
  auto with = [&](int k, float v) {
    auto c = defaults;
    c[static_cast<size_t>(k)] = v;
    return c;
  };
  const std::vector<StepCase> cases = {
      {"life rises", [] { return std::make_unique<PLifeConst>(0.5f); }, defaults, {0.5f, 0.5f}, 0, 0.5f, true},
      {"life reaches 1",
       [] { return std::make_unique<PLifeConst>(0.5f); },
       defaults,
       {1.0f, 1.0f},
       0,
       1.0f,
       false},
      {"age below limit",
       [] { return std::make_unique<PAgeConst>(1.0f); },
       defaults,
       {0.25f, 0.5f},
       3,
       0.75f,
       true},
      {"age at limit", [] { return std::make_unique<PAgeConst>(1.0f); }, defaults, {0.5f, 0.5f}, 3, 1.0f, false},
      {"age limit 0", [] { return std::make_unique<PAgeConst>(0.0f); }, defaults, {0.0f}, 3, 0.0f, false},
      // The steady change follows the life fraction, not the age.
      {"steady inside window",
       [] { return std::make_unique<PSteady>(6, 0.2f, 0.8f, 2.0f); },
       with(0, 0.5f),
       {0.25f},
       6,
       1.5f,
       true},
      {"steady outside window",
       [] { return std::make_unique<PSteady>(6, 0.2f, 0.8f, 2.0f); },
       with(3, 0.5f),
       {0.25f},
       6,
       1.0f,
       true},
      {"steady window bounds open",
       [] { return std::make_unique<PSteady>(6, 0.5f, 0.8f, 2.0f); },
       with(0, 0.5f),
       {0.25f},
       6,
       1.0f,
       true},
      {"spin", [] { return std::make_unique<PSpin>(3.0f); }, defaults, {0.5f, 0.25f}, 4, 2.25f, true},
      // The fade follows the age channel (not dt): at age 0.5 a quarter of the ramp from 0 to 2 by -1.
      {"fade ramp",
       [] { return std::make_unique<PFade>(2, 0.0f, 2.0f, -1.0f); },
       with(3, 0.5f),
       {0.5f},
       2,
       0.75f,
       true},
      {"fade waits for its start",
       [] { return std::make_unique<PFade>(2, 1.0f, 2.0f, -1.0f); },
       with(3, 0.5f),
       {0.1f},
       2,
       1.0f,
       true},
      {"fade a channel out of range",
       [] { return std::make_unique<PFade>(12, 0.0f, 1.0f, -1.0f); },
       with(3, 0.5f),
       {0.1f},
       2,
       1.0f,
       true},
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.name);
    SpriteParticle p;
    p.channels = c.start;
    p.Add(c.make());
    bool alive = true;
    for (float dt : c.dts) alive = p.processes[0]->Process(dt, p);
    EXPECT_FLOAT_EQ(p.channels[static_cast<size_t>(c.channel)], c.expected);
    EXPECT_EQ(alive, c.alive);
  }
}

TEST(SpriteProcesses, FadeFollowsTheAgeAndEndsExactly) {
  SpriteParticle p;
  PFade fade(2, 0.0f, 2.0f, -1.0f);
  const float ages[] = {0.5f, 1.0f, 2.5f, 3.0f};
  const float expected[] = {0.75f, 0.5f, 0.0f, 0.0f};
  for (int i = 0; i < 4; ++i) {
    p.channels[3] = ages[i];
    fade.Process(0.1f, p);
    EXPECT_FLOAT_EQ(p.channels[2], expected[i]) << "age " << ages[i];
  }
  EXPECT_EQ(p.channels[2], 0.0f);  // exactly, not by rounding
  EXPECT_EQ(fade.remaining, 0.0f);
}

TEST(SpriteProcesses, KineticMovesWithConstantAcceleration) {
  SpriteParticle p(D3DXVECTOR3(1, 2, 3));
  PKinetic kinetic(D3DXVECTOR3(10, 0, 0), D3DXVECTOR3(0, 4, 0));
  EXPECT_TRUE(kinetic.Process(0.5f, p));
  EXPECT_EQ(p.position, D3DXVECTOR3(6, 2.5f, 3));
  EXPECT_EQ(kinetic.velocity, D3DXVECTOR3(10, 2, 0));
  EXPECT_EQ(p.previous, D3DXVECTOR3(1, 2, 3));  // the previous position is the trail emitter's
}

TEST(SpriteParticles, EveryProcessRunsAndAnyDeathRemovesTheParticle) {
  int calls[3] = {0, 0, 0};
  SpriteParticleList list;
  list.emplace_back(D3DXVECTOR3(1, 0, 0));
  list.back().Add(std::make_unique<Probe>(&calls[0], false));
  list.back().Add(std::make_unique<Probe>(&calls[1], true));
  list.emplace_back(D3DXVECTOR3(2, 0, 0));
  list.back().Add(std::make_unique<Probe>(&calls[2], true));
  ProcessSpriteParticles(list, 0.1f);
  EXPECT_EQ(calls[0], 1);
  EXPECT_EQ(calls[1], 1);  // ran although the first process had answered false
  EXPECT_EQ(calls[2], 1);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list.front().position.x, 2.0f);
}

// The one-pass step hands over each survivor once, already stepped and at its index in the shortened list.
TEST(SpriteParticles, SurvivorsAreHandedOverSteppedAtTheirNewIndex) {
  SpriteParticleList list;
  for (int i = 0; i < 4; ++i) {
    list.emplace_back(D3DXVECTOR3(static_cast<float>(i), 0, 0));
    list.back().Emplace<PKinetic>(D3DXVECTOR3(0, 10, 0), D3DXVECTOR3(0, 0, 0));
    list.back().Emplace<PLifeConst>(i % 2 == 0 ? 20.0f : 1.0f);  // the even ones die in the step
  }
  std::vector<std::array<float, 3>> seen;  // x, y, index
  ProcessSpriteParticles(list, 0.1f, [&](const SpriteParticle& p, size_t index) {
    seen.push_back({p.position.x, p.position.y, static_cast<float>(index)});
    EXPECT_EQ(&p, &list[index]);
  });
  const std::vector<std::array<float, 3>> expected = {{1, 1, 0}, {3, 1, 1}};
  EXPECT_EQ(seen, expected);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].position.x, 3.0f);
}

// The generators' common sequences of processes are stepped by code of their own: a particle holding one
// steps exactly as one holding the same processes on the heap (stepped one by one through their virtual
// step), and dies in the same step; a copy keeps the sequence; a process added behind it still runs.
TEST(SpriteParticles, CommonSequencesStepAsTheirProcessesDo) {
  struct Case {
    std::string name;
    std::function<void(SpriteParticle&, bool heap)> equip;
  };
  auto add = [](SpriteParticle& p, bool heap, const auto& process) {
    using P = std::remove_cvref_t<decltype(process)>;
    if (heap)
      p.Add(std::make_unique<P>(process));
    else
      p.Emplace<P>(process);
  };
  const std::vector<Case> cases = {
      {"trail: age, fade, drift",
       [&](SpriteParticle& p, bool heap) {
         add(p, heap, PAgeConst(1.0f));
         add(p, heap, PFade(2, 0.0f, 0.75f, -1.0f));
         add(p, heap, PKinetic(D3DXVECTOR3(3, -2, 0.5f), D3DXVECTOR3(0, 0, 0)));
       }},
      {"rocket: life, flight",
       [&](SpriteParticle& p, bool heap) {
         add(p, heap, PLifeConst(2.0f));
         add(p, heap, PKinetic(D3DXVECTOR3(1, 2, 3), D3DXVECTOR3(0, 9.8f, 0)));
       }},
      {"sparkle: life, grow, shrink",
       [&](SpriteParticle& p, bool heap) {
         add(p, heap, PLifeConst(1.25f));
         add(p, heap, PSteady(1, 0.0f, 0.4f, 2.5f));
         add(p, heap, PSteady(1, 0.4f, 1.0f, -1.6f));
       }},
      {"sparkle: life, shrink",
       [&](SpriteParticle& p, bool heap) {
         add(p, heap, PLifeConst(1.25f));
         add(p, heap, PSteady(1, 0.0f, 1.0f, -1.25f));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpriteParticleList held, heap;
    held.emplace_back(D3DXVECTOR3(1, 2, 3));
    heap.emplace_back(D3DXVECTOR3(1, 2, 3));
    c.equip(held.back(), false);
    c.equip(heap.back(), true);
    ASSERT_TRUE(held.back().processes.HoldsCommonSequence());
    ASSERT_FALSE(heap.back().processes.HoldsCommonSequence());
    held.push_back(held.back());  // a copy keeps the sequence and its state
    heap.push_back(heap.back());
    ASSERT_TRUE(held.back().processes.HoldsCommonSequence());
    int steps = 0;
    while (!heap.empty() && steps < 20) {
      ProcessSpriteParticles(held, 0.1f);
      ProcessSpriteParticles(heap, 0.1f);
      ++steps;
      ASSERT_EQ(held.size(), heap.size()) << "step " << steps;
      for (size_t i = 0; i < held.size(); ++i) {
        EXPECT_EQ(held[i].position, heap[i].position) << "step " << steps;
        EXPECT_EQ(held[i].channels, heap[i].channels) << "step " << steps;
      }
    }
    EXPECT_TRUE(held.empty());
    EXPECT_LT(steps, 20);
  }
  // A process behind a common sequence: the list is stepped process by process and runs it too.
  int calls = 0;
  SpriteParticle p;
  cases[0].equip(p, false);
  p.Add(std::make_unique<Probe>(&calls, false));
  EXPECT_FALSE(p.processes.HoldsCommonSequence());
  SpriteParticleList list = {p};
  ProcessSpriteParticles(list, 0.1f);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(list.empty());
}

TEST(SpriteParticles, CopiesCloneProcessesWithTheirState) {
  ScriptedRand rand = ScriptedRand::StartingWith(4);  // 4 % 3 != 0: a rest of 0.2 + 2.3 r
  SpriteParticle original(D3DXVECTOR3(5, 6, 7));
  original.channels[9] = 0.25f;
  original.Add(std::make_unique<PTwinkle>(1, 0.0f, 2.0f, 0.1f));
  original.processes[0]->Process(0.2f, original);  // starts a rest cycle
  original.processes[0]->Process(0.1f, original);  // mid-cycle
  SpriteParticle copy(original);
  EXPECT_EQ(copy.position, original.position);
  EXPECT_EQ(copy.channels, original.channels);
  ASSERT_EQ(copy.processes.size(), 1u);
  ASSERT_NE(copy.processes[0].get(), original.processes[0].get());
  const auto& a = static_cast<const PTwinkle&>(*original.processes[0]);
  const auto& b = static_cast<const PTwinkle&>(*copy.processes[0]);
  EXPECT_EQ(b.timer, a.timer);
  EXPECT_EQ(b.interval, a.interval);
  // Both continue the same cycle: neither changes the channel before the interval is over.
  copy.channels[1] = original.channels[1] = 7.0f;
  copy.processes[0]->Process(0.05f, copy);
  original.processes[0]->Process(0.05f, original);
  EXPECT_EQ(copy.channels[1], 7.0f);
  EXPECT_EQ(original.channels[1], 7.0f);
  EXPECT_EQ(static_cast<const PTwinkle&>(*copy.processes[0]).timer, a.timer);
}

// Counts the live copies of itself: every clone, relocation and destruction shows.
class Counted : public PProcessOf<Counted> {
 public:
  Counted(int* live, float step) : live(live), step(step) { ++*live; }
  Counted(const Counted& other) : live(other.live), step(other.step) { ++*live; }
  ~Counted() override { --*live; }
  bool Process(float, SpriteParticle& particle) override {
    particle.channels[5] = particle.channels[5] * 10.0f + step;
    return true;
  }
  int* live;
  float step;
};

TEST(SpriteParticles, ProcessesKeepTheirOrderAndStateWhereverTheyAreHeld) {
  // Small processes, one held on the heap, and more than the particle holds beside its channels.
  int live = 0, calls = 0;
  {
    SpriteParticleList list;
    list.emplace_back(D3DXVECTOR3(0, 0, 0));
    list.emplace_back(D3DXVECTOR3(1, 0, 0));
    SpriteParticle& p = list.back();
    p.channels[5] = 0.0f;
    for (int i = 1; i <= 2; ++i) p.Emplace<Counted>(&live, static_cast<float>(i));
    p.Add(std::make_unique<Probe>(&calls, true));
    for (int i = 3; i <= 9; ++i) p.Emplace<Counted>(&live, static_cast<float>(i));
    ASSERT_EQ(p.processes.size(), 10u);
    EXPECT_EQ(live, 9);
    list.front().Emplace<PLifeConst>(10.0f);  // dies in the step: the second particle moves up
    SpriteParticleList copies = list;
    EXPECT_EQ(live, 18);
    ProcessSpriteParticles(list, 0.1f);
    ProcessSpriteParticles(copies, 0.1f);
    EXPECT_EQ(live, 18);
    for (const SpriteParticleList* l : {&list, &copies}) {
      ASSERT_EQ(l->size(), 1u);
      EXPECT_EQ(l->front().position.x, 1.0f);
      EXPECT_EQ(l->front().processes.size(), 10u);
      EXPECT_FLOAT_EQ(l->front().channels[5], 123456789.0f);  // digits in the order of the processes
    }
    EXPECT_EQ(calls, 2);
    list.front().ClearProcesses();
    EXPECT_EQ(live, 9);
  }
  EXPECT_EQ(live, 0);
}

TEST(SpriteProcesses, TwinkleRestsOrFlashesByTheDraw) {
  struct Case {
    int first;  // the first rand(): one in three flashes
    bool flash;
  };
  for (const Case c : {Case{3, true}, Case{4, false}, Case{32767, false}, Case{0, true}}) {
    SCOPED_TRACE(c.first);
    ScriptedRand rand = ScriptedRand::StartingWith(c.first);
    SpriteParticle p;
    PTwinkle twinkle(1, 0.0f, 2.0f, 0.5f);
    twinkle.Process(0.5f, p);  // not greater than the interval: nothing drawn
    EXPECT_EQ(rand.Consumed(), 0);
    EXPECT_EQ(p.channels[1], 1.0f);
    twinkle.Process(0.01f, p);
    EXPECT_EQ(rand.Consumed(), 2);
    EXPECT_EQ(twinkle.timer, 0.0f);
    if (c.flash) {
      EXPECT_FLOAT_EQ(p.channels[1], 2.0f * (1.0f + 0.5f * rand.Drawn(1)));
      EXPECT_FLOAT_EQ(twinkle.interval, 0.2f);
    } else {
      EXPECT_EQ(p.channels[1], 2.0f);
      EXPECT_FLOAT_EQ(twinkle.interval, 0.2f + 2.3f * rand.Drawn(1));
    }
  }
}

struct BrownianFixture {
  BrownianFixture(unsigned int steerRaw) {
    region.SetRect(200, 100, D3DXVECTOR3(0, 0, 0));  // x -100..100, y -50..50
    speed.Configure(0.01f, 0.0f, 100);
    change.Configure(0.01f, 0.0f, 100);
    steer.Configure(0.01f, 0.0f, steerRaw);
    params = {&region, &speed, &change, &steer};
  }
  MediaQuad region;
  UINTSclaleTo<float> speed, change, steer;
  BrownianParams params;
};

TEST(SpriteProcesses, BrownianSteersBackTowardsTheCentreFromOutside) {
  ScriptedRand rand(77);
  BrownianFixture f(50);  // steering 0.5 s
  SpriteParticle p(D3DXVECTOR3(300, 0, 0));
  PBrownian brownian(&f.params);
  brownian.changeTimer = 10.0f;  // no random change in this test
  brownian.Process(0.1f, p);
  EXPECT_FALSE(brownian.inside);
  EXPECT_FLOAT_EQ(brownian.acceleration.x, -200.0f);  // (100 x (-1, 0, 0) - 0) / 0.5
  EXPECT_LT(p.position.x, 300.0f);
  EXPECT_EQ(rand.Consumed(), 0);
  bool reached = false;
  for (int i = 0; i < 50 && !reached; ++i) {
    brownian.Process(0.1f, p);
    reached = brownian.inside;
  }
  EXPECT_TRUE(reached);
}

TEST(SpriteProcesses, BrownianInsideDrawsTheIntervalThenYThenX) {
  ScriptedRand rand(1234);
  BrownianFixture f(50);
  SpriteParticle p(D3DXVECTOR3(0, 0, 0));
  PBrownian brownian(&f.params);
  brownian.Process(0.1f, p);
  ASSERT_EQ(rand.Consumed(), 3);
  EXPECT_FLOAT_EQ(brownian.changeTimer, 0.5f + 1.0f * rand.Drawn(0));
  const float ty = 200.0f * rand.Drawn(1) - 100.0f, tx = 200.0f * rand.Drawn(2) - 100.0f;
  // Steering from rest over 0.5 s; after the first 0.1 s the velocity is a fifth of the target.
  EXPECT_NEAR(brownian.velocity.x, tx / 5.0f, 1e-3f);
  EXPECT_NEAR(brownian.velocity.y, ty / 5.0f, 1e-3f);
}

TEST(SpriteProcesses, BrownianWithoutSteeringTimeStaysFinite) {
  ScriptedRand rand(9);
  BrownianFixture f(0);
  for (const D3DXVECTOR3 start : {D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(500, 0, 0)}) {
    SpriteParticle p(start);
    PBrownian brownian(&f.params);
    for (int i = 0; i < 50; ++i) brownian.Process(0.1f, p);
    EXPECT_TRUE(std::isfinite(p.position.x) && std::isfinite(p.position.y) && std::isfinite(p.position.z));
    EXPECT_LE(D3DXVec3Length(&brownian.velocity), 150.0f);
  }
}

TEST(SpriteCounters, CountCarriesFractionsAndIgnoresABackwardClock) {
  struct Case {
    unsigned int rate;
    std::vector<float> times;
    std::vector<int> counts;
    float last;
  };
  const std::vector<Case> cases = {
      {0, {1, 5, 100}, {0, 0, 0}, 0.0f},
      {8, {0.0625f, 0.125f, 0.1875f, 0.25f}, {0, 1, 0, 1}, 0.25f},
      {3, {1.0f, 1.2f, 1.5f}, {3, 0, 1}, 1.5f},
      {10, {1.0f, 0.5f, 0.55f}, {10, 0, 0}, 0.5f},  // the clock went back: nothing, the time follows it
  };
  for (const Case& c : cases) {
    PerSecondCounter counter;
    counter.SetValue(c.rate);
    for (size_t i = 0; i < c.times.size(); ++i) EXPECT_EQ(counter.Count(c.times[i]), c.counts[i]) << i;
    EXPECT_FLOAT_EQ(counter.last, c.last);
  }
  PerSecondCounter huge;
  huge.SetValue(4000000000u);
  EXPECT_GT(huge.Count(1000.0f), 0);  // saturates, never an out-of-range conversion
}

TEST(SpriteCounters, RandomCountAveragesThePlainCount) {
  ScriptedRand rand(5);
  PerSecondCounterRnd counter;
  counter.SetValue(10);
  int total = 0, most = 0;
  for (int i = 1; i <= 1000; ++i) {
    const int n = counter.Count(static_cast<float>(i) * 0.5f);  // 5 due each time
    EXPECT_GE(n, 0);
    most = std::max(most, n);
    total += n;
  }
  EXPECT_LE(most, 10);
  EXPECT_NEAR(total / 1000.0, 5.0, 0.5);
  // A clock that went back gives nothing and draws nothing.
  rand.Restart();
  EXPECT_EQ(counter.Count(1.0f), 0);
  EXPECT_EQ(rand.Consumed(), 0);
  EXPECT_FLOAT_EQ(counter.last, 1.0f);
}

}  // namespace
