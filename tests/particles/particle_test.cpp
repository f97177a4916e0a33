// The node-tree particle record: reset and its draws, the step's order and death rules, the scale
// matrix chain and the world queries.
#include "particles/kernel/particle.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "particles/particle_test_util.h"

namespace {

using particle_test::Identity;
using particle_test::MakeParticle;
using particle_test::ScalingAbout;
using particle_test::ScriptedRand;
using particle_test::ScriptedTransform;
using particle_test::Transform;

TEST(Particle, ResetDrawsTheOpacityWeightThenTheSizeWeight) {
  ScriptedRand rand(4242);
  QVK_Particle p(D3DXVECTOR3(1, 2, 3));
  EXPECT_EQ(rand.Consumed(), 2);
  EXPECT_EQ(p.weights[QVK_Particle::kOpacity], rand.Drawn(0));
  EXPECT_EQ(p.weights[QVK_Particle::kSize], rand.Drawn(1));
  EXPECT_EQ(p.position, D3DXVECTOR3(1, 2, 3));
  EXPECT_EQ(p.direction, D3DXVECTOR3(0, 1, 0));
  EXPECT_EQ(p.flags, 0u);

  // A record built by its creator draws nothing until the creator resets it.
  rand.Restart();
  QVK_Particle bare;
  EXPECT_EQ(rand.Consumed(), 0);
  bare.SetFlag(QVK_Particle::kParentRelative);
  bare.position = D3DXVECTOR3(5, 5, 5);
  bare.size = 7.0f;
  bare.clipRect[1] = bare.textureRect[0] = bare.atlasIndex[2] = bare.atlasCell[0] = bare.lineBlock[3] = 9.0f;
  bare.colour = bare.velocity = bare.scaleVector = D3DXVECTOR3(9, 9, 9);
  D3DXMatrixScaling(&bare.detached, 9, 9, 9);
  bare.scale = bare.rotation = bare.detached;
  bare.Reset();
  const float range[4] = {0, 1, 0, 1}, cell[4] = {1, 1, 0, 0}, line[4] = {1, 1, 0, 1};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(bare.textureRect[i], range[i]);
    EXPECT_EQ(bare.atlasIndex[i], range[i]);
    EXPECT_EQ(bare.clipRect[i], range[i]);
    EXPECT_EQ(bare.atlasCell[i], cell[i]);
    EXPECT_EQ(bare.lineBlock[i], line[i]);
  }
  EXPECT_EQ(bare.colour, D3DXVECTOR3(1, 1, 1));
  EXPECT_EQ(bare.scaleVector, D3DXVECTOR3(1, 1, 1));
  EXPECT_EQ(bare.velocity, D3DXVECTOR3(0, 0, 0));
  EXPECT_TRUE(bare.detached == Identity() && bare.scale == Identity() && bare.rotation == Identity());
  EXPECT_EQ(rand.Consumed(), 2);
  EXPECT_EQ(bare.weights[QVK_Particle::kOpacity], rand.Drawn(0));
  EXPECT_EQ(bare.position, D3DXVECTOR3(0, 0, 0));
  EXPECT_EQ(bare.size, 1.0f);
  EXPECT_TRUE(bare.HasFlag(QVK_Particle::kParentRelative));  // flags survive a reset
}

TEST(Particle, TransformsSeeTheResetPerStepValuesAndRunInOrder) {
  ScriptedRand rand(1);
  QVK_Particle p(D3DXVECTOR3(0, 0, 0));
  p.size = 3.0f;
  p.opacity = 0.25f;
  p.offsetX = 4.0f;
  p.acceleration = D3DXVECTOR3(1, 1, 1);
  p.translationOffset = D3DXVECTOR3(2, 2, 2);
  D3DXMatrixRotationZ(&p.rotation, 1.0f);
  D3DXMatrixScaling(&p.effect, 2.0f, 2.0f, 2.0f);
  p.scaleVector = D3DXVECTOR3(9, 9, 9);
  p.SetFlag(QVK_Particle::kJumped | QVK_Particle::kBackgroundProjection);
  p.age = 1.0f;
  std::vector<int> journal;
  bool sawReset = false;
  AppendTransform(p, new ScriptedTransform(&journal, 1, [&](float dt, QVK_Particle& q) {
                    sawReset = q.size == 1.0f && q.opacity == 1.0f && q.offsetX == 0.0f &&
                               q.acceleration == D3DXVECTOR3(0, 0, 0) &&
                               q.translationOffset == D3DXVECTOR3(0, 0, 0) && q.rotation == Identity() &&
                               q.effect == Identity() && q.scaleVector == D3DXVECTOR3(1, 1, 1) &&
                               !q.HasFlag(QVK_Particle::kJumped) &&
                               !q.HasFlag(QVK_Particle::kBackgroundProjection) && q.age == 1.5f && dt == 0.5f;
                    return true;
                  }));
  AppendTransform(p, new ScriptedTransform(&journal, 2));
  AppendTransform(p, new ScriptedTransform(&journal, 3));
  EXPECT_TRUE(p.Update(0.5f));
  EXPECT_TRUE(sawReset);
  EXPECT_EQ(journal, (std::vector<int>{1, 2, 3}));
}

TEST(Particle, KeepScaleLeavesTheScaleVectorAlone) {
  for (bool keep : {false, true}) {
    QVK_Particle p(D3DXVECTOR3(0, 0, 0));
    if (keep) p.SetFlag(QVK_Particle::kKeepScale);
    p.scaleVector = D3DXVECTOR3(4, 5, 6);
    p.Update(0.1f);
    EXPECT_EQ(p.scaleVector, keep ? D3DXVECTOR3(4, 5, 6) : D3DXVECTOR3(1, 1, 1)) << keep;
  }
}

// Which transforms run, what the step answers and how far the particle ages, by the state of its
// transforms and its parent.
TEST(Particle, UpdateDeathRules) {
  struct Case {
    const char* name;
    int transforms;       // how many recording transforms
    bool firstFails;      // the first transform answers false
    bool parentDead;      // a parent exists and is dead
    bool diesWithParent;  // DiesWithParent is set
    bool alive;           // Update's answer
    size_t ran;           // transforms that ran
    float age;            // age afterwards (from 0, dt 0.25)
  };
  const Case cases[] = {
      {"no transforms", 0, false, false, false, true, 0, 0.25f},
      {"first fails, second still runs", 2, true, false, false, false, 2, 0.25f},
      {"dead parent, dies with it", 2, false, true, true, false, 0, 0.0f},
      {"dead parent, lives on", 2, false, true, false, true, 2, 0.25f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ParticleHandle parent = MakeParticle();
    if (c.parentDead) parent->SetFlag(QVK_Particle::kDead);
    QVK_Particle p(D3DXVECTOR3(0, 0, 0));
    if (c.parentDead) p.parent = parent;
    if (c.diesWithParent) p.SetFlag(QVK_Particle::kDiesWithParent);
    std::vector<int> journal;
    for (int i = 0; i < c.transforms; ++i) {
      const bool fails = c.firstFails && i == 0;
      AppendTransform(p, new ScriptedTransform(&journal, i + 1, [fails](float, QVK_Particle&) { return !fails; }));
    }
    EXPECT_EQ(p.Update(0.25f), c.alive);
    EXPECT_EQ(p.IsDead(), !c.alive);
    EXPECT_EQ(journal.size(), c.ran);
    EXPECT_EQ(p.age, c.age);
    EXPECT_EQ(p.direction, D3DXVECTOR3(0, 1, 0));
  }
}

// A step runs exactly the transforms the list holds, in its order, whatever changed the list last: the
// list keeps the first objects beside their handles, and a stale one would run a freed transform.
TEST(Particle, UpdateRunsTheTransformListAsItStandsAfterEveryChange) {
  std::vector<int> journal;
  auto step = [&journal](int id) { return TransformHandle(new ScriptedTransform(&journal, id)); };
  auto steps = [&](int from, int to) {
    std::vector<TransformHandle> list;
    for (int id = from; id <= to; ++id) list.push_back(step(id));
    return list;
  };
  struct Case {
    const char* name;
    std::function<void(TransformList&)> change;  // applied to a list holding 1..3
    std::vector<int> ran;
  };
  const std::vector<TransformHandle> shared = steps(20, 29);  // more than the list keeps at hand
  const Case cases[] = {
      {"appended past the kept ones",
       [&](TransformList& l) {
         for (int id = 4; id <= 10; ++id) l.push_back(step(id));
       },
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {"inserted in front", [&](TransformList& l) { l.insert(l.begin(), step(9)); }, {9, 1, 2, 3}},
      {"inserted in the middle", [&](TransformList& l) { l.insert(l.begin() + 1, step(9)); }, {1, 9, 2, 3}},
      {"replaced by a shared list",
       [&](TransformList& l) { l = shared; },
       {20, 21, 22, 23, 24, 25, 26, 27, 28, 29}},
      {"cleared", [](TransformList& l) { l.clear(); }, {}},
      {"cleared, then appended",
       [&](TransformList& l) {
         l.clear();
         l.push_back(step(7));
       },
       {7}},
      {"moved away and back",
       [&](TransformList& l) {
         TransformList other = std::move(l);
         l.push_back(step(8));
         l = std::move(other);
       },
       {1, 2, 3}},
      {"copied from another list",
       [&](TransformList& l) {
         TransformList other;
         other = shared;
         other.emplace_back(step(30));
         l = other;
       },
       {20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QVK_Particle p(D3DXVECTOR3(0, 0, 0));
    p.transforms = steps(1, 3);
    c.change(p.transforms);
    journal.clear();
    p.Update(0.1f);
    EXPECT_EQ(journal, c.ran);
    for (size_t i = 0; i < p.transforms.size(); ++i) EXPECT_EQ(p.transforms.Object(i), p.transforms[i].Get()) << i;
  }
}

TEST(Particle, DirectionFollowsTheVelocity) {
  QVK_Particle p(D3DXVECTOR3(0, 0, 0));
  p.velocity = D3DXVECTOR3(3, 4, 0);
  p.Update(0.0f);
  EXPECT_VEC3_NEAR(p.direction, D3DXVECTOR3(0.6f, 0.8f, 0), 1e-6f);
  p.velocity = D3DXVECTOR3(0, 0, 0);
  p.Update(0.0f);
  EXPECT_EQ(p.direction, D3DXVECTOR3(0, 1, 0));
}

// The stored scale matrix: scaling by size about the placed point, composed with the parent chain.
// A parentless particle gets its own scaling twice.
TEST(Particle, ScaleMatrixChain) {
  auto sizer = [](float s) {
    return [s](float, QVK_Particle& q) {
      q.size *= s;
      return true;
    };
  };
  std::vector<int> journal;

  ParticleHandle root = MakeParticle(D3DXVECTOR3(10, 20, 0));
  AppendTransform(*root, new ScriptedTransform(&journal, 1, sizer(2.0f)));
  root->Update(0.0f);
  EXPECT_MATRIX_NEAR(root->scale, ScalingAbout(D3DXVECTOR3(10, 20, 0), 4.0f), 1e-4f);
  EXPECT_VEC3_NEAR(Transform(root->scale, D3DXVECTOR3(11, 20, 0)), D3DXVECTOR3(14, 20, 0), 1e-4f);

  // Parent-relative child: its own scaling about its world point, then the parent's scale matrix.
  ParticleHandle relative = MakeParticle(D3DXVECTOR3(1, 0, 0));
  relative->parent = root;
  relative->SetFlag(QVK_Particle::kParentRelative);
  AppendTransform(*relative, new ScriptedTransform(&journal, 2, sizer(3.0f)));
  relative->Update(0.0f);
  EXPECT_MATRIX_NEAR(relative->scale, ScalingAbout(D3DXVECTOR3(11, 20, 0), 3.0f) * root->scale, 1e-3f);

  // A child placed in world coordinates: its own scaling, then the parent's size about the child's
  // own point, then the parent's chain (the root's scale matrix).
  ParticleHandle loose = MakeParticle(D3DXVECTOR3(5, 5, 0));
  loose->parent = root;
  loose->offsetX = 1.0f;  // turned by the direction (0, 1): one unit up
  AppendTransform(*loose, new ScriptedTransform(&journal, 3, [](float, QVK_Particle& q) {
    q.offsetX = 1.0f;
    return true;
  }));
  loose->Update(0.0f);
  const D3DXVECTOR3 q(5, 6, 0);
  EXPECT_MATRIX_NEAR(loose->scale, ScalingAbout(q, 1.0f) * ScalingAbout(q, 2.0f) * root->scale, 1e-3f);
}

TEST(Particle, WorldPositionAddsTheParentOnlyWhenRelativeWhileTheMatrixAlwaysDoes) {
  ParticleHandle parent = MakeParticle(D3DXVECTOR3(100, 0, 0));
  for (bool relative : {false, true}) {
    QVK_Particle p(D3DXVECTOR3(1, 2, 3));
    p.parent = parent;
    if (relative) p.SetFlag(QVK_Particle::kParentRelative);
    p.direction = D3DXVECTOR3(0, 1, 0);
    p.offsetX = 2.0f;  // turned: (0, 2)
    p.offsetY = 1.0f;  // turned: (−1, 0)
    const D3DXVECTOR3 base = relative ? D3DXVECTOR3(101, 2, 3) : D3DXVECTOR3(1, 2, 3);
    EXPECT_VEC3_NEAR(p.GetWorldPosition(), base + D3DXVECTOR3(-1, 2, 0), 1e-6f) << relative;
    // The matrix ignores the flag and the offset: the parent's translation is always applied.
    EXPECT_VEC3_NEAR(p.GetWorldOrigin(), D3DXVECTOR3(101, 2, 3), 1e-4f) << relative;
  }
}

TEST(Particle, WorldMatrixComposesSizeEffectRotationAndTranslationThenTheParent) {
  ParticleHandle parent = MakeParticle(D3DXVECTOR3(10, 0, 0));
  D3DXMatrixRotationZ(&parent->rotation, 3.1415927f / 2.0f);
  QVK_Particle p(D3DXVECTOR3(1, 0, 0));
  p.parent = parent;
  p.size = 2.0f;
  p.translationOffset = D3DXVECTOR3(0, 1, 0);
  // (1, 0) scaled to (2, 0), moved to (3, 1), turned by the parent to (−1, 3), moved to (9, 3).
  EXPECT_VEC3_NEAR(Transform(p.ComputeWorldMatrix(), D3DXVECTOR3(1, 0, 0)), D3DXVECTOR3(9, 3, 0), 1e-4f);
}

// The world matrix worked out afresh from the fields, in the order the particle composes it.
D3DXMATRIX WorldFromFields(const QVK_Particle& p) {
  D3DXMATRIX scaling, translation;
  D3DXMatrixScaling(&scaling, p.size, p.size, p.size);
  const D3DXVECTOR3 t = p.position + p.translationOffset;
  D3DXMatrixTranslation(&translation, t.x, t.y, t.z);
  const D3DXMATRIX local = scaling * p.effect * p.rotation * translation;
  return local * (p.parent ? WorldFromFields(*p.parent) : p.detached);
}

TEST(Particle, WorldMatrixFollowsEveryChangeUpTheChain) {
  ParticleHandle grand = MakeParticle(D3DXVECTOR3(5, 0, 0));
  ParticleHandle parent = MakeParticle(D3DXVECTOR3(1, 2, 0));
  parent->parent = grand;
  ParticleHandle other = MakeParticle(D3DXVECTOR3(-7, 1, 0));
  QVK_Particle p(D3DXVECTOR3(3, 0, 0));
  p.parent = parent;
  // Each change lands between two questions of the child; every answer must be the fresh product.
  const std::vector<void (*)(QVK_Particle&, QVK_Particle&)> changes = {
      [](QVK_Particle&, QVK_Particle& pa) { pa.size = 2.0f; },
      [](QVK_Particle&, QVK_Particle& pa) { pa.position.y = -4.0f; },
      [](QVK_Particle&, QVK_Particle& pa) { pa.translationOffset = D3DXVECTOR3(0, 0, 1); },
      [](QVK_Particle&, QVK_Particle& pa) { D3DXMatrixRotationZ(&pa.rotation, 0.5f); },
      [](QVK_Particle&, QVK_Particle& pa) { D3DXMatrixScaling(&pa.effect, 1, 3, 1); },
      [](QVK_Particle& g, QVK_Particle&) { g.position.x = 9.0f; },
      [](QVK_Particle& g, QVK_Particle&) { D3DXMatrixRotationZ(&g.rotation, -1.0f); },
      [](QVK_Particle& g, QVK_Particle&) { D3DXMatrixTranslation(&g.detached, 0, 8, 0); },
      [](QVK_Particle&, QVK_Particle& pa) { pa.DetachFromParent(); },
      [](QVK_Particle&, QVK_Particle& pa) { pa.detached._41 = 100.0f; },
      [](QVK_Particle& g, QVK_Particle&) { g.position.x = -9.0f; },  // no longer its parent
  };
  EXPECT_TRUE(p.ComputeWorldMatrix() == WorldFromFields(p));
  for (size_t i = 0; i < changes.size(); ++i) {
    changes[i](*grand, *parent);
    EXPECT_TRUE(p.ComputeWorldMatrix() == WorldFromFields(p)) << "change " << i;
    EXPECT_TRUE(p.ComputeWorldMatrix() == WorldFromFields(p)) << "asked again after change " << i;
  }
  // A parent moved under another particle answers with the new chain.
  parent->parent = other;
  EXPECT_TRUE(p.ComputeWorldMatrix() == WorldFromFields(p));
  other->size = 0.5f;
  EXPECT_TRUE(p.ComputeWorldMatrix() == WorldFromFields(p));
}

TEST(Particle, ChainQueries) {
  ParticleHandle grand = MakeParticle();
  grand->opacity = 2.0f;
  grand->size = 2.0f;
  grand->velocity = D3DXVECTOR3(1, 0, 0);
  ParticleHandle parent = MakeParticle();
  parent->parent = grand;
  parent->opacity = 0.8f;
  parent->size = 3.0f;
  parent->velocity = D3DXVECTOR3(0, 1, 0);
  QVK_Particle p(D3DXVECTOR3(0, 0, 0));
  p.parent = parent;
  p.opacity = 0.5f;
  p.velocity = D3DXVECTOR3(0, 0, 1);

  EXPECT_EQ(grand->GetWorldParam2(), 1.0f);         // clamped alone
  EXPECT_FLOAT_EQ(parent->GetWorldParam2(), 0.8f);  // 0.8 × min(1, 2)
  EXPECT_FLOAT_EQ(p.GetWorldParam2(), 0.4f);
  EXPECT_FLOAT_EQ(p.GetWorldSize(), 6.0f);
  EXPECT_EQ(p.GetWorldVelocity(), D3DXVECTOR3(1, 1, 1));

  EXPECT_FALSE(p.IsFlag5InChain());
  grand->SetFlag(QVK_Particle::kJumped);
  EXPECT_TRUE(p.IsFlag5InChain());
}

TEST(Particle, DetachFromParentFreezesTheParentsMatrix) {
  ParticleHandle parent = MakeParticle(D3DXVECTOR3(50, 60, 0));
  QVK_Particle p(D3DXVECTOR3(1, 1, 0));
  p.parent = parent;
  EXPECT_EQ(parent.UseCount(), 2);
  p.DetachFromParent();
  EXPECT_FALSE(p.parent);
  EXPECT_EQ(parent.UseCount(), 1);
  parent->position = D3DXVECTOR3(0, 0, 0);  // later moves of the old parent no longer matter
  EXPECT_VEC3_NEAR(p.GetWorldOrigin(), D3DXVECTOR3(51, 61, 0), 1e-4f);
  p.DetachFromParent();  // no parent: nothing happens
  EXPECT_VEC3_NEAR(p.GetWorldOrigin(), D3DXVECTOR3(51, 61, 0), 1e-4f);
}

TEST(Particle, ParametersByIndex) {
  QVK_Particle p(D3DXVECTOR3(0, 0, 0));
  float* floats[] = {&p.normalisedAge, &p.size,       &p.opacity,    &p.offsetX,    &p.offsetY,    &p.age,
                     &p.weights[0],    &p.weights[1], &p.weights[2], &p.weights[3], &p.weights[4], &p.weights[5]};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(&p.FloatParam(i), floats[i]) << i;
  D3DXVECTOR3* vectors[] = {&p.position, &p.velocity,          &p.acceleration, &p.direction,
                            &p.colour,   &p.translationOffset, &p.scaleVector};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(&p.VectorParam(i), vectors[i]) << i;
}

}  // namespace
