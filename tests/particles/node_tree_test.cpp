// The node tree and the particle system that drives it: the order of every walk, what each node hands
// its children, the chain a new particle gets before any child sees it, and the frame flow of the
// system's render object (step clamp and speed, placement, restart, time mode 1).
#include <algorithm>

#include "document/slide_renderer.h"
#include "particles/kernel/transforms.h"
#include "particles/nodes/node_tree_system.h"
#include "particles/sources/point_physics.h"
#include "tree_fixture.h"

namespace {

using namespace tree_testing;

template <class T>
T* AddChild(QVK_PtclSys_Node& parent, T* child) {
  parent.children.value.push_back(DS_SafePtr<QVK_PtclSys_Node>(child));
  child->parent = &parent;
  return child;
}

class NodeTreeTest : public TreeTest {
 protected:
  void SetUp() override {
    TreeTest::SetUp();
    Events().clear();
  }
};

TEST_F(NodeTreeTest, WalksVisitChildrenForwardOrBackward) {
  QVK_PtclSys_Constructor system;
  QVK_PtclSysNode_Root& root = *system.root;
  for (const auto& [tag, records] : {std::pair{"a", 1}, {"b", 2}, {"c", 3}})
    AddChild(root, new LoggingNode(tag, records));
  QVK_PtclSys_Obj object(system.Clone());
  DS_2D_Light renderer;
  int captures = 0;

  struct Case {
    const char* walk;
    std::function<void()> run;
    std::vector<std::string> expected;
  };
  int index = 0;
  ControlList controls;
  ControlNames names;
  const std::vector<Case> cases = {
      {"prepare", [&] { root.Prepare(system); }, {"a prepare", "b prepare", "c prepare"}},
      {"reset", [&] { root.Reset(); }, {"a reset", "b reset", "c reset"}},
      {"spawn", [&] { root.Spawn(nullptr); }, {"a spawn", "b spawn", "c spawn"}},
      {"advance", [&] { EXPECT_EQ(root.Advance(0.1f, nullptr), 6); }, {"a advance", "b advance", "c advance"}},
      {"build", [&] { root.BuildGeometry(object, index = 0); }, {"c build 0", "b build 3", "a build 5"}},
      {"draw", [&] { root.Draw(object, index = 0, renderer, captures); }, {"c draw 0", "b draw 3", "a draw 5"}},
      {"glow", [&] { EXPECT_EQ(root.GetGlowPassCount(), 3); }, {"c glow", "b glow", "a glow"}},
      {"controls", [&] { root.CollectControls(controls, names); }, {"c controls", "b controls", "a controls"}},
  };
  for (const Case& c : cases) {
    Events().clear();
    c.run();
    EXPECT_EQ(Events(), c.expected) << c.walk;
  }
  // The root's own controls come before the children's, under their names, one controller each.
  EXPECT_EQ(names, (ControlNames{u"Size", u"Translucency", u"c", u"b", u"a"}));
  ASSERT_EQ(controls.size(), 2u);
  EXPECT_EQ(controls[0], system.RootPhysics()->size.chrono.value);
  EXPECT_EQ(controls[1], system.RootPhysics()->translucency.chrono.value);
}

// Whatever parents a node is given, the root's children spawn from the anchor, and an emitter's
// children from the particles its physics made in that very call.
TEST_F(NodeTreeTest, EmittersHandDownOnlyTheParticlesTheyJustMade) {
  QVK_PtclSysNode_Root root;
  auto* emitter = AddChild(root, new QVK_PtclSysNode_Emitter());
  auto* physics = new ScriptedPhysics();
  physics->perSpawn = 2;
  physics->perAdvance = 1;
  emitter->physics = DS_SafePtr<QVK_PtclSysPhys_Points>(physics);
  auto* child = AddChild(*emitter, new LoggingNode("child"));

  ParticleVector elsewhere{ParticleHandle(new QVK_Particle())};
  root.Spawn(&elsewhere);
  ASSERT_EQ(physics->particles.size(), 2u);
  ASSERT_EQ(child->spawnedWith.size(), 1u);
  EXPECT_EQ(child->spawnedWith[0], physics->particles);
  EXPECT_EQ(physics->particles[0]->parent.Get(), root.GetParticles()->front().Get());

  for (int frame = 0; frame < 2; ++frame) root.Advance(0.05f, nullptr);
  ASSERT_EQ(physics->particles.size(), 4u);
  ASSERT_EQ(child->spawnedWith.size(), 3u);
  EXPECT_EQ(child->spawnedWith[1], ParticleVector{physics->particles[2]});
  EXPECT_EQ(child->spawnedWith[2], ParticleVector{physics->particles[3]});
  // The child advances with the parents its emitter received: the anchor.
  ASSERT_EQ(child->advancedWith.size(), 2u);
  EXPECT_EQ(child->advancedWith[0], root.GetParticles());
}

// A new particle's steps, the effect runner appended after them, each get Init and a step of 0 before
// any child spawns from the particle; the kinematic step comes last and takes no part in that pass.
TEST_F(NodeTreeTest, NewParticlesAreInitialisedBeforeChildrenSpawnAndMoveLast) {
  struct Case {
    uint32_t flags;
    bool kinematic;
  };
  for (const Case& c : {Case{0, true}, Case{QVK_Particle::kNoKinematic, false}}) {
    Events().clear();
    QVK_PtclSysNode_Root root;
    auto* emitter = AddChild(root, new QVK_PtclSysNode_Emitter());
    auto* physics = new ScriptedPhysics();
    physics->tag = "e";
    physics->perSpawn = 2;
    physics->flags = c.flags;
    emitter->physics = DS_SafePtr<QVK_PtclSysPhys_Points>(physics);
    AddChild(*emitter, new LoggingNode("child"));
    root.Spawn(nullptr);
    std::vector<std::string> expected = {"e physics spawn"};
    for (size_t i = 0; i < physics->particles.size(); ++i) {
      expected.push_back("e physics step init");
      expected.push_back("e physics step step 0.000000");
    }
    expected.push_back("child spawn");
    EXPECT_EQ(Events(), expected) << c.flags;

    for (const ParticleHandle& particle : physics->particles) {
      const auto& steps = particle->transforms;
      ASSERT_EQ(steps.size(), c.kinematic ? 3u : 2u);
      EXPECT_NE(dynamic_cast<LoggingTransform*>(steps[0].Get()), nullptr);
      EXPECT_NE(dynamic_cast<PtclTr_EffectsVector*>(steps[1].Get()), nullptr);
      if (c.kinematic) {
        EXPECT_NE(dynamic_cast<PtclTr_Kinematic*>(steps[2].Get()), nullptr);
      }
      EXPECT_FALSE(particle->IsDead());
    }
  }
}

TEST_F(NodeTreeTest, AStepThatDiesInTheZeroPassLeavesTheParticleAlive) {
  QVK_PtclSysNode_Root root;
  auto* emitter = AddChild(root, new QVK_PtclSysNode_Emitter());
  auto* physics = new ScriptedPhysics();
  emitter->physics = DS_SafePtr<QVK_PtclSysPhys_Points>(physics);
  root.Spawn(nullptr);
  ASSERT_EQ(physics->particles.size(), 1u);
  QVK_Particle& particle = *physics->particles[0];
  static_cast<LoggingTransform*>(particle.transforms[0].Get())->alive = false;
  emitter->AttachTransforms(physics->particles[0]);  // a second pass: the step now reports death
  EXPECT_FALSE(particle.IsDead());
  particle.Update(0.1f);  // a real step does mark it
  EXPECT_TRUE(particle.IsDead());
}

// The step that sets the velocity runs before the kinematic step, in the same frame.
TEST_F(NodeTreeTest, TheKinematicStepIntegratesWhatTheOtherStepsSet) {
  class Launch : public QVK_PtclTransform {
   public:
    bool Step(float dt, QVK_Particle& particle) override {
      particle.velocity = D3DXVECTOR3(10.0f, 0.0f, 0.0f);
      particle.acceleration = D3DXVECTOR3(0.0f, 4.0f, 0.0f);
      return true;
    }
  };
  QVK_PtclSysNode_Root root;
  auto* emitter = AddChild(root, new QVK_PtclSysNode_Emitter());
  auto* physics = new ScriptedPhysics();
  emitter->physics = DS_SafePtr<QVK_PtclSysPhys_Points>(physics);
  root.Spawn(nullptr);
  QVK_Particle& particle = *physics->particles[0];
  particle.transforms.insert(particle.transforms.begin(), TransformHandle(new Launch()));
  particle.position = D3DXVECTOR3(1.0f, 1.0f, 0.0f);
  root.Advance(0.5f, nullptr);
  EXPECT_FLOAT_EQ(particle.position.x, 6.0f);
  EXPECT_FLOAT_EQ(particle.position.y, 1.5f);  // a dt² / 2
  EXPECT_FLOAT_EQ(particle.velocity.y, 2.0f);
}

TEST_F(NodeTreeTest, AnEmitterWithoutPhysicsMakesNothingAndStillAdvancesItsChildren) {
  QVK_PtclSysNode_Root root;
  auto* emitter = AddChild(root, new QVK_PtclSysNode_Emitter());
  auto* child = AddChild(*emitter, new LoggingNode("child", 1));
  root.Spawn(nullptr);
  EXPECT_EQ(root.Advance(0.1f, nullptr), 1);
  emitter->Reset();
  ASSERT_EQ(child->spawnedWith.size(), 2u);
  EXPECT_TRUE(child->spawnedWith[0].empty());
  EXPECT_EQ(emitter->GetParticles(), nullptr);
  EXPECT_EQ(emitter->GetShape(), nullptr);
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  emitter->ApplyNodeTransform(m);  // the root's translation only
  EXPECT_EQ(m._41, 0.0f);
}

TEST_F(NodeTreeTest, TransformsComposeFromTheRootDown) {
  QVK_PtclSysNode_Root root(100.0f, 50.0f, 0.0f);
  root.physics->offset[0] = 10.0f;
  auto* emitter = AddChild(root, new QVK_PtclSysNode_Emitter());
  auto* physics = new QVK_PtclSysPhys_ConstPntGroup();
  auto* rect = new QVK_VGeom2D_Rect();
  rect->centre.value = D3DXVECTOR3(3.0f, 4.0f, 0.0f);
  physics->shape.SetObject(rect);
  emitter->physics = DS_SafePtr<QVK_PtclSysPhys_Points>(physics);
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  emitter->ApplyNodeTransform(m);
  EXPECT_FLOAT_EQ(m._41, 113.0f);
  EXPECT_FLOAT_EQ(m._42, 54.0f);
  D3DXVECTOR3 p(113.0f, 54.0f, 0.0f);
  emitter->ToNodeSpace(p);
  EXPECT_FLOAT_EQ(p.x, 0.0f);
  EXPECT_FLOAT_EQ(p.y, 0.0f);
}

// --- the system's frame ---

// A system whose root carries one child node that counts `records` draw records.
std::unique_ptr<QVK_PtclSys_Obj> MakeObject(QVK_PtclSys_Constructor& system, int records = 1) {
  AddChild(*system.root, new LoggingNode("n", records));
  std::unique_ptr<DS_ABObj> object = system.CreateRenderObj();
  return std::unique_ptr<QVK_PtclSys_Obj>(static_cast<QVK_PtclSys_Obj*>(object.release()));
}

TEST_F(NodeTreeTest, FrameStepsAreClampedAndScaledBySpeed) {
  struct Case {
    unsigned int speed;
    std::vector<std::pair<float, float>> frames;  // total time, expected step
  };
  const std::vector<Case> cases = {
      {100, {{0.1f, 0.1f}, {3.1f, 0.2f}, {3.15f, 0.05f}}},
      {50, {{0.1f, 0.05f}, {3.1f, 0.1f}}},
      {100, {{1.0f, 0.2f}, {0.5f, 0.0f}, {0.6f, 0.1f}}},  // time that goes back steps 0 and restarts there
      {0, {{0.1f, 0.0f}, {0.3f, 0.0f}}},
  };
  for (const Case& c : cases) {
    QVK_PtclSys_Constructor system;
    system.speed.SetValue(c.speed);
    auto object = MakeObject(system);
    float local = 0.0f;
    for (const auto& [total, step] : c.frames) {
      object->Advance(total);
      EXPECT_NEAR(object->system->stepTime, step, 1e-6f) << c.speed << " at " << total;
      local += step;
      EXPECT_EQ(object->system->lastTime, total);
      // The records are rebuilt every frame, also when frozen.
      EXPECT_EQ(object->drawRecords.size(), 1u);
    }
    EXPECT_NEAR(object->system->localTime, local, 1e-6f);
  }
}

TEST_F(NodeTreeTest, TheRecordsFollowTheTreesCount) {
  QVK_PtclSys_Constructor system;
  auto object = MakeObject(system, 0);
  object->Advance(0.1f);
  EXPECT_TRUE(object->drawRecords.empty());
  static_cast<LoggingNode*>(object->system->root->children.value[0].Get())->records = 3;
  Events().clear();
  object->Advance(0.2f);
  EXPECT_EQ(object->drawRecords.size(), 3u);
  EXPECT_EQ(Events(), (std::vector<std::string>{"n advance", "n build 0"}));
}

TEST_F(NodeTreeTest, SetPointerMovesTheAnchorFromItsPoint) {
  QVK_PtclSys_Constructor system;
  system.root = DS_SafePtr<QVK_PtclSysNode_Root>(new QVK_PtclSysNode_Root(5.0f, 7.0f, 1.0f));
  auto object = MakeObject(system);
  object->SetPointer(10.0f, 0.0f, -1.0f);
  object->Advance(0.1f);
  const QVK_Particle* anchor = object->system->RootPhysics()->Anchor();
  ASSERT_NE(anchor, nullptr);
  EXPECT_EQ(anchor->position, D3DXVECTOR3(15.0f, 7.0f, 0.0f));
  EXPECT_EQ(system.RootPhysics()->position.value, D3DXVECTOR3(5.0f, 7.0f, 1.0f));  // the point stays
}

TEST_F(NodeTreeTest, RenderObjectsOfOneItemShareTheTree) {
  QVK_PtclSys_Constructor system;
  auto first = MakeObject(system);
  std::unique_ptr<DS_ABObj> second = system.CreateRenderObj();
  EXPECT_EQ(static_cast<QVK_PtclSys_Obj&>(*second).system->root, first->system->root);
  EXPECT_EQ(first->system->root, system.root);
}

// A restart clears every emitter and spawns anew from the anchor; the anchor's steps are re-run at dt 0,
// which neither ages it nor moves it.
TEST_F(NodeTreeTest, ARestartRespawnsTheTree) {
  QVK_PtclSys_Constructor system;
  auto* emitter = AddChild(*system.root, new QVK_PtclSysNode_Emitter());
  auto* points = new QVK_PtclSysPhys_ConstPntGroup();
  points->countPerParent.value = 2;
  emitter->physics = DS_SafePtr<QVK_PtclSysPhys_Points>(points);
  std::unique_ptr<DS_ABObj> object = system.CreateRenderObj();
  ASSERT_EQ(points->particles.size(), 2u);
  const ParticleVector before = points->particles;
  object->AdvanceTime(0.1f);
  object->AdvanceTime(0.2f);
  const float anchorAge = system.RootPhysics()->Anchor()->age;
  EXPECT_GT(anchorAge, 0.0f);

  object->Restart();
  ASSERT_EQ(points->particles.size(), 2u);
  for (const ParticleHandle& old : before) EXPECT_TRUE(old->IsDead());
  EXPECT_NE(points->particles[0], before[0]);
  EXPECT_EQ(system.RootPhysics()->Anchor()->age, anchorAge);
}

TEST_F(NodeTreeTest, TimeMode1FadesTheAnchorByTheAlpha) {
  for (const int mode : {0, 1}) {
    QVK_PtclSys_Constructor system;
    system.timing.timeMode.SetValue(mode);
    auto object = MakeObject(system);
    Tick(0.0f);  // the anchor's size and translucency controllers deliver
    object->system->timing.Current()->alpha = 0.25f;
    object->Advance(0.1f);
    EXPECT_EQ(object->system->RootPhysics()->Anchor()->opacity, mode == 1 ? 0.25f : 1.0f) << mode;
  }
}

TEST_F(NodeTreeTest, GlowPassesCountOnlyWhileActive) {
  QVK_PtclSys_Constructor system;
  auto object = MakeObject(system);
  EXPECT_EQ(object->NeedsBackground(), 1);
  object->SetActive(0);
  EXPECT_EQ(object->NeedsBackground(), 0);
  EXPECT_TRUE(object->QueryFlag5());
  EXPECT_TRUE(object->QueryFlag26());
  EXPECT_EQ(object->GetKind(), 3);
}

}  // namespace
