// A node-tree particle system as a project stores it, read and played frame by frame as the slide plays
// it; and the class names of the node tree, its physics and its motion laws in their registries.
#include <cmath>

#include "core/class_registry.h"
#include "particles/nodes/node_tree_system.h"
#include "particles/sources/emitting_physics.h"
#include "particles/sources/point_physics.h"
#include "tree_fixture.h"

namespace {

using namespace tree_testing;
namespace aw = archive_writer;

class SystemArchiveTest : public TreeTest {};

// A root with one emitter whose figure source emits 10 particles a second on a 40 x 20 rectangle about
// (100, 100), each launched along +x at 100 units a second and living 1 s.
RecordWriter StoredSystem() {
  aw::FigureSourceRecord source;
  aw::VectorLawRecord law;
  law.launchAngle = 0;
  law.kinematic.launchSpeed = {{}, 100, 0};
  source.motionLaw = [law](ArchiveWriter& w) { aw::WriteVectorLaw(w, law); };
  source.source.rate = 10;
  source.source.active = 1.0f;
  source.source.maxAge = {{}, 10, 0};
  source.source.base.shape = RectShape(40, 20, {100.0f, 100.0f, 0.0f});
  aw::EmitterNodeRecord emitter;
  emitter.node.name = u"sparks";
  emitter.physics = [source](ArchiveWriter& w) { aw::WriteFigureSource(w, source); };
  aw::RootNodeRecord root;
  root.node.children = {[emitter](ArchiveWriter& w) { aw::WriteEmitterNode(w, emitter); }};
  aw::ParticleSystemRecord system;
  system.root = [root](ArchiveWriter& w) { aw::WriteRootNode(w, root); };
  system.item.name = u"fountain";
  return [system](ArchiveWriter& w) { aw::WriteParticleSystem(w, system); };
}

TEST_F(SystemArchiveTest, AStoredSystemEmitsAtItsRateStepsAndKillsItsParticles) {
  std::unique_ptr<DS_ABObj_Constructor> item = ReadBack<DS_ABObj_Constructor>(StoredSystem());
  ASSERT_TRUE(item);
  std::unique_ptr<DS_ABObj> object = item->CreateRenderObj();
  auto& system = static_cast<QVK_PtclSys_Obj&>(*object);
  ASSERT_EQ(system.system->root->children.value.size(), 1u);
  auto& emitter = static_cast<QVK_PtclSysNode_Emitter&>(*system.system->root->children.value[0]);
  auto* source = dynamic_cast<QVK_PtclSysPhys_SourceFig*>(emitter.physics.Get());
  ASSERT_NE(source, nullptr);
  ASSERT_EQ(source->emitters.size(), 1u);  // one emission state, for the anchor

  // Frames of 0.05 s as the slide plays them: the time context first, then the object.
  const std::vector<std::pair<int, size_t>> alive = {{10, 5}, {20, 10}, {30, 10}, {40, 10}, {60, 10}};
  size_t checked = 0;
  for (int frame = 0; frame <= 60; ++frame) {
    const float t = 0.05f * frame;
    Tick(t);
    object->AdvanceTime(t);
    if (checked < alive.size() && alive[checked].first == frame) {
      const size_t count = source->particles.size();
      EXPECT_NEAR(double(count), double(alive[checked].second), 1.0) << "frame " << frame;
      ++checked;
    }
    for (const ParticleHandle& particle : source->particles) {
      // Born on the rectangle, flying along +x at 100 units a second, never older than its life.
      const float bornX = 100.0f + 40.0f * (particle->shapeCoords.x - 0.5f);
      EXPECT_NEAR(particle->position.x, bornX + 100.0f * particle->age, 1e-2f);
      EXPECT_NEAR(particle->position.y, 100.0f + 20.0f * (particle->shapeCoords.y - 0.5f), 1e-4f);
      EXPECT_EQ(particle->velocity, D3DXVECTOR3(100.0f, 0.0f, 0.0f));
      EXPECT_LT(particle->age, 1.0f + 1e-4f);
      EXPECT_NEAR(particle->normalisedAge, particle->age, 1e-4f);
      EXPECT_EQ(particle->parent.Get(), system.system->RootPhysics()->Anchor());
    }
  }
  EXPECT_EQ(checked, alive.size());
}

TEST(ParticleClassKeys, EveryKeyOfTheNodeTreeIsRegistered) {
  RegisterEverything();
  const std::vector<std::u16string> sceneKeys = {u"QVK_PtclSys_Constructor", u"QVK_PtclSys_Builder",
                                                 u"QVK_Group_Constructor"};
  const std::vector<std::u16string> engineKeys = {u"QVK_GroupNode",
                                                  u"QVK_PtclSysNode_Root",
                                                  u"QVK_PtclSysNode_Emitter",
                                                  u"QVK_PtclSysNode_Track",
                                                  u"QVK_PtclSysPhys_SourceFig",
                                                  u"QVK_PtclSysPhys_RootPnt",
                                                  u"QVK_PtclSysPhys_ConstPntGroup",
                                                  u"QVK_PtclSysPhys_PntCloud",
                                                  u"QVK_PtclSysPhys_FixedSpots",
                                                  u"QVK_PtclSysMLaw_Kinematic",
                                                  u"QVK_PtclSysMLaw_Vector",
                                                  u"QVK_PtclSysMLaw_Normal",
                                                  u"QVK_PtclSysMLaw_Radial"};
  for (const auto& key : sceneKeys)
    EXPECT_NE(GetSceneObjectRegistry().Find(key), nullptr) << platform::Utf8FromUtf16(key);
  for (const auto& key : engineKeys)
    EXPECT_NE(GetEngineItemRegistry().Find(key), nullptr) << platform::Utf8FromUtf16(key);
  // The bases of these families exist only inside other records.
  for (const char16_t* base :
       {u"QVK_PtclSys_Node", u"QVK_PtclSys_Physics", u"QVK_PtclSysPhys_Points", u"QVK_PtclSysPhys_Source",
        u"QVK_PtclSysPhys_LifeLimit", u"QVK_PtclSysPhys_LifeEndless", u"QVK_PtclSys_MotionLaw",
        u"QVK_PtclSysMLaw_Centred", u"QVK_ParticlSystem_Effect"})
    EXPECT_EQ(GetEngineItemRegistry().Find(base), nullptr) << platform::Utf8FromUtf16(base);
  // Both names of the point group make the same class.
  auto a = CreateObjectByName<QVK_IOF_Item>(u"QVK_PtclSysPhys_PntCloud");
  EXPECT_NE(dynamic_cast<QVK_PtclSysPhys_ConstPntGroup*>(a.get()), nullptr);
}

}  // namespace
