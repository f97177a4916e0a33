// The classic particle record: the step with its controller and routines, and the list operations.
#include "particles/kernel/routine_particle.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "particles/particle_test_util.h"

namespace {

// Drives the classic particle through its step and its list operations, using routines whose
// behaviour each test scripts. A ScriptedRoutine writes its id to a shared journal and then
// returns what its callback returns, so a test can read back both which routines ran and in what
// order. The tests attach such routines as controller or as list entries, call Update on a
// particle or on a whole list, and compare the journal, the multipliers and the survivors.
class ScriptedRoutine : public InnerParticleRoutine {
 public:
  ScriptedRoutine(std::vector<int>* journal, int id, std::function<bool(float, QVK_RoutineParticle&)> apply)
      : journal_(journal), id_(id), apply_(std::move(apply)) {}
  bool Apply(float dt, QVK_RoutineParticle& particle) override {
    // Recorded before the callback runs, so a routine that ends the particle still appears in the
    // journal.
    journal_->push_back(id_);
    return apply_(dt, particle);
  }

 private:
  // Borrowed: the vector has to exist whenever Apply may run.
  std::vector<int>* journal_;
  int id_;
  std::function<bool(float, QVK_RoutineParticle&)> apply_;
};

// The callback captures by value, so the handle stays usable after this function returns. The
// default multiplier of 1 leaves multipliers[1] alone, which is what the controllers need.
RoutineHandle Routine(std::vector<int>* journal, int id, bool result, float multiplier = 1.0f) {
  return RoutineHandle(new ScriptedRoutine(journal, id, [=](float, QVK_RoutineParticle& p) {
    p.multipliers[1] *= multiplier;
    return result;
  }));
}

TEST(RoutineParticle, ControllerFirstThenRoutinesUntilOneFails) {
  struct Case {
    const char* name;
    bool controller, controllerLives;
    std::vector<bool> routines;
    bool alive;
    std::vector<int> ran;
    float multiplier1;  // multiplier 1 afterwards (routines double it; it starts at 5)
  };
  // A step that gets past the controller sets the multipliers back to 1 before the routines run,
  // so two doublings give 1 × 2 × 2 = 4 and not 5 × 4 = 20. If the controller fails, the step ends
  // before that reset and the 5 remains.
  const Case cases[] = {
      {"no controller, all live", false, false, {true, true}, true, {1, 2}, 4.0f},
      {"controller ends it: last step's multipliers stay", true, false, {true}, false, {0}, 5.0f},
      {"second of three fails: the third is skipped", true, true, {true, false, true}, false, {0, 1, 2}, 4.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QVK_RoutineParticle p(D3DXVECTOR3(0, 0, 0));
    p.multipliers[1] = 5.0f;
    p.stepAcceleration = D3DXVECTOR3(1, 1, 1);
    std::vector<int> journal;
    if (c.controller) p.SetController(Routine(&journal, 0, c.controllerLives));
    for (size_t i = 0; i < c.routines.size(); ++i) {
      // Passing false keeps the routine from running now; otherwise its id would be in the journal
      // before Update.
      p.AddRoutine(Routine(&journal, static_cast<int>(i) + 1, c.routines[i], 2.0f), false);
    }
    EXPECT_EQ(p.Update(0.1f), c.alive);
    EXPECT_EQ(journal, c.ran);
    EXPECT_EQ(p.multipliers[1], c.multiplier1);
    if (c.controllerLives || !c.controller) {
      EXPECT_EQ(p.stepAcceleration, D3DXVECTOR3(0, 0, 0));
    }
  }
}

TEST(RoutineParticle, DirectionAndPerpendicularAfterTheStep) {
  QVK_RoutineParticle p(D3DXVECTOR3(0, 0, 0));
  p.perpendicular.z = 7.0f;
  p.velocity = D3DXVECTOR3(0, -2, 0);
  p.Update(0.0f);
  EXPECT_EQ(p.direction, D3DXVECTOR3(0, -1, 0));
  // The direction turned a quarter to the left, (−y, x): (0, −1) gives (1, 0).
  EXPECT_EQ(p.perpendicular, D3DXVECTOR3(1, 0, 7));  // z untouched
  p.velocity = D3DXVECTOR3(0, 0, 0);
  p.Update(0.0f);
  // Without a velocity the direction falls back to (0, 1, 0); it does not keep the (0, −1, 0) of
  // the step before.
  EXPECT_EQ(p.direction, D3DXVECTOR3(0, 1, 0));
  // The step does not age the particle itself.
  EXPECT_EQ(p.age, 0.0f);
}

TEST(RoutineParticle, AddRoutineCanApplyAtOnce) {
  QVK_RoutineParticle p(D3DXVECTOR3(0, 0, 0));
  std::vector<int> journal;
  // Starts at a value no call passes, so the 0 checked below proves that the routine ran with a
  // time step of 0.
  float seenDt = -1.0f;
  RoutineHandle routine(new ScriptedRoutine(&journal, 1, [&](float dt, QVK_RoutineParticle&) {
    seenDt = dt;
    return false;  // ignored when applied at once
  }));
  p.AddRoutine(routine, false);
  EXPECT_TRUE(journal.empty());
  // Adding the same routine twice makes two entries. Only the one being added is applied, hence a
  // single id in the journal.
  p.AddRoutine(routine, true);
  EXPECT_EQ(journal, std::vector<int>{1});
  EXPECT_EQ(seenDt, 0.0f);
  EXPECT_EQ(p.routines.size(), 2u);
  EXPECT_EQ(routine.UseCount(), 3);  // shared, not copied
  FreeRoutineListNodes(p.routines);
  EXPECT_TRUE(p.routines.empty());
  EXPECT_EQ(routine.UseCount(), 1);
}

TEST(RoutineParticle, UpdateListErasesTheDead) {
  std::vector<int> journal;
  // The id doubles as the x position, which identifies the survivors after the update.
  auto make = [&](int id, bool lives) {
    RoutineParticleHandle p(new QVK_RoutineParticle(D3DXVECTOR3(static_cast<float>(id), 0, 0)));
    p->SetController(Routine(&journal, id, lives));
    return p;
  };
  RoutineParticleList empty;
  UpdateRoutineParticles(empty, 0.1f);
  EXPECT_TRUE(empty.empty());

  // Two neighbours die here, so erasing 2 must not make the walk skip 3; the journal shows each
  // particle stepped exactly once.
  RoutineParticleList mixed{make(1, true), make(2, false), make(3, false), make(4, true)};
  UpdateRoutineParticles(mixed, 0.1f);
  EXPECT_EQ(journal, (std::vector<int>{1, 2, 3, 4}));
  ASSERT_EQ(mixed.size(), 2u);
  EXPECT_EQ(mixed.front()->position.x, 1.0f);
  EXPECT_EQ(mixed.back()->position.x, 4.0f);

  RoutineParticleList allDie{make(5, false), make(6, false)};
  UpdateRoutineParticles(allDie, 0.1f);
  EXPECT_TRUE(allDie.empty());
}

TEST(RoutineParticle, DepthSortIsStableByTopEdge) {
  // Keys y − size weight × k with k = 2: 10 − 2 = 8, 9 − 0.5 = 8, 3, 8 − 0 = 8.
  struct Drop {
    float y, weight;
    int id;
  };
  // These numbers are exact in binary, so 10 − 1 × 2, 9 − 0.5 × 2 and 8 − 0 × 2 are truly equal
  // keys and must keep their input order.
  const Drop drops[] = {{10, 1.0f, 1}, {9, 0.5f, 2}, {3, 0.0f, 3}, {8, 0.0f, 4}};
  RoutineParticleList list;
  for (const Drop& d : drops) {
    RoutineParticleHandle p(new QVK_RoutineParticle(D3DXVECTOR3(0, d.y, 0)));
    p->sizeWeight = d.weight;
    p->segmentIndex = d.id;
    list.push_back(p);
  }
  SortRoutineParticlesByDepth(list, list.size(), 2.0f);
  std::vector<int> order;
  for (const auto& p : list) order.push_back(p->segmentIndex);
  EXPECT_EQ(order, (std::vector<int>{3, 1, 2, 4}));
  ReleaseRoutineParticleList(list);
  EXPECT_TRUE(list.empty());
}

// Addresses are compared, not values: FloatParam has to return the particle's own field, so that a
// routine given an index can change it. Multipliers start at index 7, which makes index 8
// multipliers[1].
TEST(RoutineParticle, FloatParametersByIndex) {
  QVK_RoutineParticle p(D3DXVECTOR3(0, 0, 0));
  EXPECT_EQ(&p.FloatParam(0), &p.age);
  EXPECT_EQ(&p.FloatParam(1), &p.sizeWeight);
  EXPECT_EQ(&p.FloatParam(2), &p.opacityWeight);
  EXPECT_EQ(&p.FloatParam(3), &p.angleWeight);
  EXPECT_EQ(&p.FloatParam(6), &p.sideValue);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(&p.FloatParam(7 + i), &p.multipliers[i]) << i;
}

}  // namespace
