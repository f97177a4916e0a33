// The records of the node-tree classes, every version each reader accepts, written by the archive writer;
// and one record of each family (scene items, nodes, physics, motion laws, the effect base) written out
// by hand byte for byte, so that the readers and the writer cannot share a mistake.
#include "particles/effects/motion_law.h"
#include "particles/nodes/group_object.h"
#include "particles/nodes/node_tree_system.h"
#include "particles/sources/emitting_physics.h"
#include "particles/sources/point_physics.h"
#include "record_fixture.h"
#include "tree_fixture.h"

namespace {

using namespace tree_testing;
using archive_test::Bytes;
using archive_test::Cat;
using archive_test::Le;
using archive_test::U16le;
using record_testing::ConstGraph;
using record_testing::Header;
using record_testing::ReadBytes;
using record_testing::WStr;
namespace aw = archive_writer;

// An effect of the tests, registered so that node records can hold effects.
class RecordEffect : public QVK_ParticlSystem_Effect {
 public:
  // The particle is left as it is and true is returned, since these tests look at what was read
  // from the record and not at what an effect does.
  bool Apply(const EffectClock&, QVK_Particle&) override { return true; }
  // Passes the concrete object to MakeInstance, so what comes back is built from RecordEffect with
  // its fields and not from the effect base alone.
  QVK_ParticlSystem_Effect* CreateInstance() const override { return MakeInstance(*this); }
  // The body of this class is nothing but the nested base record. That record opens with a class
  // header of its own, which has to be consumed first: its version, not the `version` passed in,
  // decides which base fields follow. With Effect({3, ...}) the outer version is 1 and baseVersion
  // becomes 3. The name read is not checked.
  void ReadBody(DS_IOF_Archive& archive, uint32_t version) {
    qvk_string name;
    uint32_t baseVersion = 0;
    archive.ReadClassHeader(name, baseVersion);
    ReadBase(archive, baseVersion);
  }
};
// Used both to register the class and as the header of the records, so the two must stay the same
// name for the registry to find the effect.
constexpr char16_t kEffectClass[] = u"RecordsTestEffect";

// Makes a writer for an effect record: the outer header, fixed at version 1, then the base record
// with the version under test. The record is captured by value, so the writer may outlive the
// temporary it was made from.
RecordWriter Effect(aw::EffectBaseRecord base) {
  return [base](ArchiveWriter& w) {
    w.ClassHeader(kEffectClass, 1);
    aw::WriteEffectBase(w, base);
  };
}

// Binds a record to the function that writes it, giving a writer that can be nested in another
// record. `write` must take the archive first and the record second.
template <class Record, class Write>
RecordWriter With(Record record, Write write) {
  // The capture is a copy, so changing the record afterwards does not touch a writer already made.
  // A test that alters a record in a loop has to call With again for the change to be written.
  return [record, write](ArchiveWriter& w) { write(w, record); };
}

// Adds the test effect to the registries the tree tests share, so that node records can name it
// like a built-in class.
class TreeRecordsTest : public TreeTest {
 protected:
  // This static function hides the one in TreeTest, and the test framework calls just the most
  // derived one. Without the explicit call below, the other classes would not be registered by
  // this suite.
  static void SetUpTestSuite() {
    TreeTest::SetUpTestSuite();
    RegisterParticleEffect<RecordEffect>(kEffectClass);
  }
};

// --- scene items ---

TEST_F(TreeRecordsTest, ParticleSystemItemsOfEveryVersion) {
  // The same record goes through both item versions and both item classes. Speed is stored from
  // version 2 on; a version 1 item keeps 100 percent although the record holds 250.
  for (const uint32_t version : {1u, 2u}) {
    for (const bool builder : {false, true}) {
      aw::ParticleSystemRecord record;
      record.version = version;
      record.speed = 250;
      record.item.name = u"sparks";
      aw::RootNodeRecord root;
      root.node.name = u"root";
      record.root = With(root, &aw::WriteRootNode);
      // Both kinds are read through the common base type, so the class that was made depends on
      // the header in the archive and not on the type asked for here.
      auto item = ReadBack<QVK_PtclSys_Constructor>(builder ? With(record, &aw::WriteParticleSystemBuilder)
                                                            : With(record, &aw::WriteParticleSystem));
      ASSERT_TRUE(item) << version;
      EXPECT_EQ(dynamic_cast<QVK_PtclSys_Builder*>(item.get()) != nullptr, builder);
      EXPECT_EQ(item->speed.value, version >= 2 ? 250u : 100u);
      // The result is the percentage as a factor: 250 / 100 = 2.5, and 1.0 for the default of 100.
      EXPECT_FLOAT_EQ(item->speed.result, version >= 2 ? 2.5f : 1.0f);
      EXPECT_EQ(item->name, u"sparks");
      ASSERT_TRUE(item->root);
      EXPECT_EQ(item->root->name, u"root");
      if (builder) {
        // A clone must keep the derived class. One made as a plain constructor item would still
        // pass the field checks above, so the type itself is tested.
        EXPECT_NE(dynamic_cast<QVK_PtclSys_Builder*>(item->Clone().get()), nullptr);
      }
    }
  }
}

// An item whose root record names no root node is not made; the archive goes on after its record.
TEST_F(TreeRecordsTest, AParticleSystemWithoutARootIsNotMade) {
  // Two ways to have no root: a class the registry does not know, written as a bare header, and a
  // known node of the wrong kind with a complete body.
  const std::vector<RecordWriter> roots = {
      [](ArchiveWriter& w) { w.ClassHeader(u"NoSuchNode", 1); },
      With(aw::EmitterNodeRecord{}, &aw::WriteEmitterNode),
  };
  for (const RecordWriter& root : roots) {
    aw::ParticleSystemRecord record;
    record.root = root;
    // Two failing items and then a plain integer. The integer shows where reading stopped: if
    // either item left bytes behind or took too many, -7 would not be the next value.
    auto over = Archive([&](ArchiveWriter& w) {
      aw::WriteParticleSystem(w, record);
      aw::WriteParticleSystemBuilder(w, record);
      w.Int(-7);
    });
    // One read for the constructor item and one for the builder. Both must run, since the stream
    // has to pass both records before the integer is reached.
    EXPECT_FALSE(over->archive().ReadSceneObject());
    EXPECT_FALSE(over->archive().ReadSceneObject());
    int32_t after = 0;
    // Reads from the stream directly, as the integer belongs to no object. `after` starts at 0, so
    // a read that stores nothing fails the check as well.
    over->stream().ReadInt(after);
    EXPECT_EQ(after, -7);
  }
}

// --- nodes ---

TEST_F(TreeRecordsTest, NodeRecordsOfEveryVersionDropEmptyEntries) {
  // One node record with bad entries among good ones, written at both versions. It is held by a
  // root, so the fields are read through the nested base record of the root node.
  for (const uint32_t version : {1u, 2u}) {
    aw::NodeRecord node;
    node.version = version;
    node.name = u"parent";
    aw::EmitterNodeRecord first, second;
    first.node.name = u"first";
    second.node.name = u"second";
    // The unknown entry stands between two good ones, so the test covers both dropping it and
    // finding the start of the next entry. The same record type serves an emitter and a track; the
    // write function decides which class is named.
    node.children = {With(first, &aw::WriteEmitterNode), [](ArchiveWriter& w) { w.ClassHeader(u"Unknown", 3); },
                     With(second, &aw::WriteTrackNode)};
    node.templateName = u"no such template";
    // The same pattern for effects, with the base at version 3 and at version 1, so one list mixes
    // two layouts.
    node.effects = {Effect({3, u"fade", u"", true}), [](ArchiveWriter& w) { w.ClassHeader(u"Unknown", 1); },
                    Effect({1, u"old", u"", false})};
    aw::RootNodeRecord root;
    root.node = node;
    auto read = ReadBack<QVK_PtclSysNode_Root>(With(root, &aw::WriteRootNode));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->name, u"parent");
    // Three entries were written and one dropped, which leaves two. The size is asserted because
    // the lines below index the list.
    ASSERT_EQ(read->children.value.size(), 2u) << version;
    EXPECT_EQ(read->children.value[0]->name, u"first");
    EXPECT_NE(dynamic_cast<QVK_PtclSysNode_Track*>(read->children.value[1].Get()), nullptr);
    // The selection is an index into the children that were kept: 1 is the second of two, where
    // counting the dropped entry would have given 2.
    EXPECT_EQ(read->children.selected.value, 1);
    // Children point back to the node that holds them, and reading has to set this up, as the
    // record stores no parent.
    for (const auto& child : read->children.value) EXPECT_EQ(child->parent, read.get());
    // The name in the record matches no template. The link stays empty, and the node is read all
    // the same.
    EXPECT_FALSE(read->templateLink);
    // A version 1 node record ends after its children. The effects set above are not stored at
    // that version, so the list must come back empty rather than with two entries.
    if (version == 1) {
      EXPECT_TRUE(read->effects.value.empty());
    } else {
      ASSERT_EQ(read->effects.value.size(), 2u);
      EXPECT_EQ(read->effects.value[0]->name, u"fade");
      EXPECT_TRUE(read->effects.value[0]->useRunnerTime);
      EXPECT_EQ(read->effects.value[1]->name, u"old");
      EXPECT_FALSE(read->effects.value[1]->useRunnerTime);
      // What the registry makes is the effect joined with its per-particle step.
      EXPECT_NE(dynamic_cast<QVK_PtclTransform*>(read->effects.value[0].Get()), nullptr);
    }
  }
}

TEST_F(TreeRecordsTest, NodesTakeOnlyPhysicsOfTheirKind) {
  // A root takes only an anchor; an emitter only points physics.
  aw::RootNodeRecord root;
  // A point group is a valid physics, but not an anchor, so the root is read and its physics stays
  // empty.
  root.physics = With(aw::PointGroupRecord{}, &aw::WritePointGroup);
  auto rootRead = ReadBack<QVK_PtclSysNode_Root>(With(root, &aw::WriteRootNode));
  ASSERT_TRUE(rootRead);
  EXPECT_FALSE(rootRead->physics);
  // A node without physics must still take the walks of the tree: Spawn without parents does no
  // harm, and Advance reports 0 draw records.
  rootRead->Spawn(nullptr);
  EXPECT_EQ(rootRead->Advance(0.1f, nullptr), 0);

  aw::EmitterNodeRecord emitter;
  aw::PointGroupRecord group;
  // Four particles per parent make the result easy to tell: the single parent below must give 1 x
  // 4 = 4.
  group.countPerParent = 4;
  group.base.shape = RectShape(10, 10, {5.0f, 6.0f, 0.0f});
  emitter.physics = With(group, &aw::WritePointGroup);
  auto read = ReadBack<QVK_PtclSysNode_Emitter>(With(emitter, &aw::WriteEmitterNode));
  ASSERT_TRUE(read);
  auto* points = dynamic_cast<QVK_PtclSysPhys_ConstPntGroup*>(read->physics.Get());
  ASSERT_NE(points, nullptr);
  EXPECT_EQ(points->countPerParent.value, 4u);
  ASSERT_NE(read->GetShape(), nullptr);
  // The node watches its shape: a change restarts it from its (absent) parent's particles.
  const ParticleVector parents{ParticleHandle(new QVK_Particle())};
  // Spawn is called by hand with a made-up parent, so that there are particles to lose when the
  // shape changes.
  read->Spawn(&parents);
  ASSERT_EQ(points->particles.size(), 4u);
  // SetValue is what the node gets to hear of. The restart has no parent particles to spawn from,
  // so the four old particles go and no new ones come: the list ends empty, not at four.
  static_cast<QVK_VGeom2D_Rect*>(read->GetShape())->width.SetValue(20);
  EXPECT_TRUE(points->particles.empty());

  emitter.physics = With(aw::RootPointRecord{}, &aw::WriteRootPoint);
  auto wrong = ReadBack<QVK_PtclSysNode_Emitter>(With(emitter, &aw::WriteEmitterNode));
  ASSERT_TRUE(wrong);
  EXPECT_TRUE(wrong->physics);  // an anchor is of the points family too
  // An unregistered physics costs the node its physics but not its own existence; compare the item
  // without a root, which is not made at all.
  emitter.physics = [](ArchiveWriter& w) { w.ClassHeader(u"NoSuchPhysics", 1); };
  auto none = ReadBack<QVK_PtclSysNode_Emitter>(With(emitter, &aw::WriteEmitterNode));
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->physics);
}

TEST_F(TreeRecordsTest, GroupNodesOfEveryVersion) {
  // Motion mode and progress are stored from version 2 on. Version 1 must give 0 and 100 although
  // the record holds 1 and 40.
  for (const uint32_t version : {1u, 2u}) {
    aw::GroupNodeRecord record;
    record.version = version;
    record.anchor[0] = 1.0f;
    record.anchor[1] = 2.0f;
    record.anchor[2] = 3.0f;
    record.motionMode = 1;
    record.progress.raw = 40;
    // The group node has no name field of its own in the record; the name comes from the node
    // record nested in its root part.
    record.root.node.name = u"placement";
    auto node = ReadBack<QVK_GroupNode>(With(record, &aw::WriteGroupNode));
    ASSERT_TRUE(node);
    EXPECT_EQ(node->anchor[0], 1.0f);
    EXPECT_EQ(node->anchor[2], 3.0f);
    EXPECT_EQ(node->motionMode.value, version >= 2 ? 1 : 0);
    EXPECT_EQ(node->progress.value, version >= 2 ? 40u : 100u);
    EXPECT_EQ(node->name, u"placement");
    // The test sets neither a physics nor a path, yet a group node must have both after reading,
    // at either version.
    EXPECT_TRUE(node->physics);
    EXPECT_TRUE(node->path.value);
  }
}

// --- physics ---

TEST_F(TreeRecordsTest, PhysicsBasesOfEveryVersion) {
  struct Case {
    uint32_t version;
    bool shape;
  };
  // A shape can be stored from version 3 on, so it is asked for there alone; version 3 is also run
  // without one, to cover the record that says no shape follows.
  for (const Case& c : {Case{1, false}, Case{2, false}, Case{3, false}, Case{3, true}}) {
    aw::PointGroupRecord record;
    record.base.version = c.version;
    record.base.provider = u"DS_PtclSys_Origin_UI_Rect";
    if (c.shape) record.base.shape = RectShape(8, 4);
    auto physics = ReadBack<QVK_PtclSysPhys_ConstPntGroup>(With(record, &aw::WritePointGroup));
    ASSERT_TRUE(physics);
    EXPECT_EQ(physics->Shape() != nullptr, c.shape) << c.version;
    // The provider name is set in each case, but it must not leave a provider behind, whichever
    // version was read.
    EXPECT_FALSE(physics->shapeProvider);
  }
  // The older class name reads as the point group.
  aw::PointGroupRecord cloud;
  cloud.className = u"QVK_PtclSysPhys_PntCloud";
  cloud.countPerParent = 7;
  // Read through the points base, so the cast below shows which class the old name leads to.
  auto read = ReadBack<QVK_PtclSysPhys_Points>(With(cloud, &aw::WritePointGroup));
  auto* group = dynamic_cast<QVK_PtclSysPhys_ConstPntGroup*>(read.get());
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->countPerParent.value, 7u);
}

TEST_F(TreeRecordsTest, AnchorsOfEveryVersion) {
  struct Case {
    uint32_t version;
    int32_t orientationVersion;
    uint32_t angle;
    uint32_t expectedAngle;
  };
  // Orientation version 1 stores the angle mirrored, so 90 is read as 360 - 90 = 270, while 180
  // maps to itself. From orientation version 2 on the angle is taken as stored. The orientation
  // has its own version number, apart from that of the anchor.
  for (const Case& c : {Case{1, 1, 90, 270}, Case{1, 1, 180, 180}, Case{2, 2, 90, 90}, Case{3, 2, 45, 45}}) {
    aw::RootPointRecord record;
    record.version = c.version;
    record.position[0] = 3.0f;
    record.position[1] = 4.0f;
    record.orientationVersion = c.orientationVersion;
    record.spinDirection = 1;
    record.spinSpeed = 10;
    record.angle = c.angle;
    record.size.raw = 150;
    record.translucency.raw = 30;
    auto anchor = ReadBack<QVK_PtclSysPhys_RootPnt>(With(record, &aw::WriteRootPoint));
    ASSERT_TRUE(anchor);
    EXPECT_EQ(anchor->position.value, D3DXVECTOR3(3.0f, 4.0f, 0.0f));
    EXPECT_EQ(anchor->spinDirection.value, 1);
    EXPECT_EQ(anchor->spinSpeed.value, 10u);
    EXPECT_EQ(anchor->angle.value, c.expectedAngle) << c.version;
    // Size and translucency are stored from version 2 on; before that the anchor has full size,
    // 100, and no translucency, 0.
    EXPECT_EQ(anchor->size.value, c.version >= 2 ? 150u : 100u);
    EXPECT_EQ(anchor->translucency.value, c.version >= 2 ? 30u : 0u);
    ASSERT_EQ(anchor->particles.size(), 1u);  // the anchor particle is kept
    if (c.version == 3) {
      // The read controllers drive the values.
      Tick(0.0f);
      // The driven values are factors: 150 percent gives 1.5. Translucency is turned into opacity,
      // so 30 percent gives 1 - 0.3 = 0.7. Both are looked at after a Tick, which is what runs the
      // controllers.
      EXPECT_FLOAT_EQ(anchor->size.chronoValue, 1.5f);
      EXPECT_FLOAT_EQ(anchor->translucency.chronoValue, 0.7f);
    }
  }
}

TEST_F(TreeRecordsTest, FixedSpotsOfEveryVersion) {
  struct Case {
    uint32_t version;
    int32_t loopVersion;
  };
  // The record and its loop part are versioned apart. The first case has a loop of the newest
  // layout in a record too old to store one; the other two differ in the loop version alone.
  for (const Case& c : {Case{1, 2}, Case{2, 1}, Case{2, 2}}) {
    aw::FixedSpotsRecord record;
    record.version = c.version;
    // The two counts differ, so reading them in the wrong order would show.
    record.spotsAlongFirst = 4;
    record.spotsAlongSecond = 5;
    record.circulate = 1;
    record.loop.version = c.loopVersion;
    record.loop.speed.value = 300;
    record.loop.direction = 45;
    record.loop.bounded = 1;
    record.life.value = 30;
    record.life.jitter = 10;
    auto spots = ReadBack<QVK_PtclSysPhys_FixedSpots>(With(record, &aw::WriteFixedSpots));
    ASSERT_TRUE(spots);
    EXPECT_EQ(spots->spotsAlongFirst.value, 4u);
    EXPECT_EQ(spots->spotsAlongSecond.value, 5u);
    EXPECT_EQ(spots->circulate.value, c.version >= 2 ? 1 : 0);
    EXPECT_EQ(spots->loop.path.value.value, c.version >= 2 ? 300u : 100u);
    EXPECT_EQ(spots->loop.angle.value, c.version >= 2 ? 45u : 0u);
    // The loop mode needs both versions to be 2. In the case {2, 1} the speed of 300 and the angle
    // of 45 are read, but the mode stays 0.
    EXPECT_EQ(spots->loop.mode.value, c.version >= 2 && c.loopVersion >= 2 ? 1 : 0);
    // Life is stored at both versions, after the part that differs. It comes out right only if the
    // reader took exactly the fields of that version before it.
    EXPECT_EQ(spots->life.value.value, 30u);
    EXPECT_EQ(spots->life.jitter.value, 10u);
  }
}

TEST_F(TreeRecordsTest, FigureSourcesOfEveryVersion) {
  // Figure and source versions vary on their own, which gives 2 x 5 = 10 layouts.
  for (const uint32_t figureVersion : {1u, 2u}) {
    for (const uint32_t sourceVersion : {0u, 1u, 2u, 3u, 4u}) {
      aw::FigureSourceRecord record;
      record.version = figureVersion;
      // The two places for a shape get different sizes, 30 here and 20 in the physics base below,
      // so the width read at the end tells which of them was used.
      record.oldShape = RectShape(30, 30);
      aw::VectorLawRecord law;
      law.launchAngle = 60;
      record.motionLaw = With(law, &aw::WriteVectorLaw);
      aw::SourceRecord& source = record.source;
      source.version = sourceVersion;
      // The rate is written twice with different values. Up to source version 3 it comes from the
      // old field, 25; from version 4 on from the new one, 33.
      source.rate = 33;
      source.oldRate.value = 25;
      source.phasesMode = 5;
      source.active = 2.0f;
      source.pause = 0.5f;
      source.delay = 0.25f;
      source.maxAge.value = 40;
      if (figureVersion >= 2) source.base.shape = RectShape(20, 20);
      auto read = ReadBack<QVK_PtclSysPhys_SourceFig>(With(record, &aw::WriteFigureSource));
      ASSERT_TRUE(read);
      // Names the layout in a failure message, for example "2/3" for figure version 2 with source
      // version 3.
      const std::string at = std::to_string(figureVersion) + "/" + std::to_string(sourceVersion);
      EXPECT_EQ(read->emissionRate.value, sourceVersion >= 4 ? 33u : 25u) << at;
      EXPECT_EQ(read->emissionPhases.active.value, 2.0f) << at;
      // The phases grew by steps: active is in each layout, pause and mode came with version 2,
      // delay with version 3. What a layout lacks must read as 0.
      EXPECT_EQ(read->emissionPhases.pause.value, sourceVersion >= 2 ? 0.5f : 0.0f) << at;
      EXPECT_EQ(read->emissionPhases.delay.value, sourceVersion >= 3 ? 0.25f : 0.0f) << at;
      EXPECT_EQ(read->emissionPhases.mode.value, sourceVersion >= 2 ? 5 : 0) << at;
      EXPECT_EQ(read->maxAge.value.value, 40u) << at;
      ASSERT_NE(read->Shape(), nullptr) << at;
      // The cast is unchecked; it relies on both shapes written here being rectangles.
      EXPECT_EQ(static_cast<QVK_VGeom2D_Rect*>(read->Shape())->width.value, figureVersion >= 2 ? 20u : 30u);
      auto* vector = dynamic_cast<QVK_PtclSysMLaw_Vector*>(read->motionLaw.Get());
      ASSERT_NE(vector, nullptr) << at;
      EXPECT_EQ(vector->launchAngle.value, 60u);
      // The rate reaches the source through its controller, read or default.
      EXPECT_TRUE(read->emissionRate.chrono.value);
      // The clock runs from 0 to 4 and falls back to 0 for the second figure version. The rate is
      // constant, so the driven value must equal the stored one at any of these times.
      Tick(float(sourceVersion));
      EXPECT_FLOAT_EQ(read->emissionRate.chronoValue, float(read->emissionRate.value)) << at;
    }
  }
}

TEST_F(TreeRecordsTest, AnUnknownRateControllerKeepsTheDefault) {
  aw::FigureSourceRecord record;
  record.motionLaw = With(aw::KinematicLawRecord{}, &aw::WriteKinematicLaw);
  // A bare header without a body, so the fields of the source that come after the controller must
  // still be read from the right place.
  record.source.rateController = [](ArchiveWriter& w) { w.ClassHeader(u"NoSuchController", 1); };
  auto read = ReadBack<QVK_PtclSysPhys_SourceFig>(With(record, &aw::WriteFigureSource));
  ASSERT_TRUE(read);
  ASSERT_TRUE(read->emissionRate.chrono.value);
  Tick(0.0f);
  // The test sets no rate, and the controller that could not be read must not leave the rate
  // undriven: after a Tick it stands at 10.
  EXPECT_FLOAT_EQ(read->emissionRate.chronoValue, 10.0f);
  ControlList controls;
  ControlNames names;
  read->CollectControls(controls, names);
  // Names run alongside the controls, so the single control comes with a single name, equal to its
  // label.
  ASSERT_EQ(controls.size(), 1u);
  EXPECT_EQ(controls[0]->label, u"Emission");
  EXPECT_EQ(names, ControlNames{u"Emission"});
}

// --- motion laws and the effect base ---

TEST_F(TreeRecordsTest, MotionLawsOfEveryVersion) {
  // The base of the laws has its own version, and the flag to detach, set to 1 here, is stored
  // from base version 2 on. It is crossed with the versions of the vector and radial laws.
  for (const uint32_t baseVersion : {1u, 2u}) {
    aw::MotionLawBaseRecord base{baseVersion, 1};
    aw::VectorLawRecord vector;
    vector.launchAngle = 30;
    vector.launchSpread = 20;
    // The parts are the graph, left at its default, then the value 77 and the jitter 12.
    vector.kinematic.launchSpeed = {{}, 77, 12};
    vector.kinematic.base = base;
    for (const uint32_t version : {1u, 2u}) {
      vector.version = version;
      auto law = ReadBack<QVK_PtclSysMLaw_Vector>(With(vector, &aw::WriteVectorLaw));
      ASSERT_TRUE(law);
      EXPECT_EQ(law->launchAngle.value, 30u);
      EXPECT_EQ(law->launchSpread.value, version >= 2 ? 20u : 0u);
      EXPECT_EQ(law->launchSpeed.value.value, 77u);
      EXPECT_EQ(law->launchSpeed.jitter.value, 12u);
      EXPECT_EQ(law->detachFromEmitter.value, baseVersion >= 2 ? 1 : 0);
    }
    // A normal law is written from the same record as the vector law. The loop above leaves
    // vector.version at 2, and the spread of 20 expected below depends on that: at version 1 it
    // would not be stored.
    auto normal = ReadBack<QVK_PtclSys_MotionLaw>(With(vector, &aw::WriteNormalLaw));
    ASSERT_NE(dynamic_cast<QVK_PtclSysMLaw_Normal*>(normal.get()), nullptr);
    EXPECT_EQ(static_cast<QVK_PtclSysMLaw_Normal&>(*normal).launchSpread.value, 20u);

    for (const uint32_t version : {1u, 2u, 3u}) {
      aw::RadialLawRecord radial;
      radial.version = version;
      radial.radialMode = 2;
      radial.centreSpeed = {{}, 60, 5};
      radial.centreOffset[0] = 9.0f;
      radial.base = base;
      auto law = ReadBack<QVK_PtclSysMLaw_Radial>(With(radial, &aw::WriteRadialLaw));
      ASSERT_TRUE(law);
      // The radial mode is stored from version 2 on and the centre offset from version 3 on, while
      // the centre speed is there at each version.
      EXPECT_EQ(law->radialMode.value, version >= 2 ? 2 : 0);
      EXPECT_EQ(law->centreSpeed.value.value, 60u);
      EXPECT_EQ(law->centreOffset.value.x, version >= 3 ? 9.0f : 0.0f);
      EXPECT_EQ(law->detachFromEmitter.value, baseVersion >= 2 ? 1 : 0);
    }
  }
}

TEST_F(TreeRecordsTest, EffectBasesOfEveryVersion) {
  for (const uint32_t version : {1u, 2u, 3u}) {
    // The flag is written as true at each version, so a false result below version 3 comes from
    // the layout and not from the record.
    auto effect = ReadBack<QVK_ParticlSystem_Effect>(Effect({version, u"glow", u"a link", true}));
    ASSERT_TRUE(effect);
    EXPECT_EQ(effect->name, u"glow");
    // The stored link text finds nothing to point to, so the link stays empty while the name is
    // kept.
    EXPECT_FALSE(effect->link);
    EXPECT_EQ(effect->useRunnerTime, version >= 3);
  }
}

// --- hand-written records ---

TEST_F(TreeRecordsTest, HandWrittenSceneItem) {
  // Derived parts come before their bases: each class writes its header and fields, then the
  // record of its base follows. So the speed of the item stands after the whole root node, and the
  // name of the item comes last.
  const Bytes bytes = Cat({Header(u"QVK_PtclSys_Builder", 1),                 //
                           Header(u"QVK_PtclSys_Constructor", 2),             //
                           Header(u"QVK_PtclSysNode_Root", 1),                // the root node:
                           Header(u"QVK_PtclSysPhys_RootPnt", 1),             //   its anchor, version 1
                           Le(12.0f), Le(-4.0f), Le(0.5f),                    //   position
                           Le(int32_t{1}), Le(int32_t{0}), Le(uint32_t{25}),  //   orientation 1, direction, speed
                           Le(uint32_t{30}),                                  //   angle, mirrored to 330
                           Header(u"QVK_PtclSysPhys_Points", 1),              //
                           Header(u"QVK_PtclSys_Physics", 1),                 //
                           Header(u"QVK_PtclSys_Node", 1), WStr(u"top"),      //   the node, no children
                           Le(uint32_t{0}),                                   //
                           Le(uint32_t{40}),                                  // speed 40 percent
                           Header(u"DS_ABObj_Constructor", 1), WStr(u"fire")});  // the item base: its name
  auto item = ReadBytes<DS_ABObj_Constructor>(bytes);
  auto* system = dynamic_cast<QVK_PtclSys_Builder*>(item.get());
  ASSERT_NE(system, nullptr);
  EXPECT_EQ(system->name, u"fire");
  // 40 percent becomes the factor 0.4.
  EXPECT_FLOAT_EQ(system->speed.result, 0.4f);
  EXPECT_EQ(system->root->name, u"top");
  const QVK_PtclSysPhys_RootPnt& anchor = *system->RootPhysics();
  EXPECT_EQ(anchor.position.value, D3DXVECTOR3(12.0f, -4.0f, 0.5f));
  EXPECT_EQ(anchor.spinSpeed.value, 25u);
  EXPECT_EQ(anchor.angle.value, 330u);
}

TEST_F(TreeRecordsTest, HandWrittenNodeWithPhysicsAndEffect) {
  // The physics sits between the header of the emitter and the record of its node base. Lists
  // start with their count, and the effect has two headers in a row, its own and that of its base,
  // as RecordEffect::ReadBody expects.
  const Bytes bytes = Cat({Header(u"QVK_PtclSysNode_Emitter", 1),               //
                           Header(u"QVK_PtclSysPhys_PntCloud", 1),              // the older name of the group
                           Le(uint32_t{3}),                                     //   three per parent
                           Header(u"QVK_PtclSysPhys_Points", 1),                //
                           Header(u"QVK_PtclSys_Physics", 2), WStr(u""),        //   no provider
                           Header(u"QVK_PtclSys_Node", 2), WStr(u"spray"),      // the node
                           Le(uint32_t{0}),                                     //   no children
                           WStr(u""),                                           //   no template
                           Le(uint32_t{1}),                                     //   one effect:
                           Header(kEffectClass, 1),                             //
                           Header(u"QVK_ParticlSystem_Effect", 3), WStr(u"e"),  //     its name
                           WStr(u"link"), Bytes{1}});                           //     link, runner time
  // Read as a plain node, so the class must come from the header.
  auto node = ReadBytes<QVK_PtclSys_Node>(bytes);
  auto* emitter = dynamic_cast<QVK_PtclSysNode_Emitter*>(node.get());
  ASSERT_NE(emitter, nullptr);
  EXPECT_EQ(emitter->name, u"spray");
  auto* group = dynamic_cast<QVK_PtclSysPhys_ConstPntGroup*>(emitter->physics.Get());
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->countPerParent.value, 3u);
  ASSERT_EQ(emitter->effects.value.size(), 1u);
  EXPECT_EQ(emitter->effects.value[0]->name, u"e");
  EXPECT_TRUE(emitter->effects.value[0]->useRunnerTime);
}

TEST_F(TreeRecordsTest, HandWrittenFigureSourceAndLaw) {
  // Source version 2 is an old layout: the rate is a graph with value and jitter, and the phases
  // have no delay. The motion law comes first, complete with its bases, before the source part
  // begins.
  const Bytes bytes = Cat({Header(u"QVK_PtclSysPhys_SourceFig", 2),  //
                           Header(u"QVK_PtclSysMLaw_Vector", 2),
                           Le(uint32_t{90}),
                           Le(uint32_t{10}),  // the law: angle, spread
                           Header(u"QVK_PtclSysMLaw_Kinematic", 1),
                           ConstGraph(),  //
                           Le(uint32_t{200}),
                           Le(uint32_t{25}),  //   speed, jitter
                           Header(u"QVK_PtclSys_MotionLaw", 2),
                           Le(int32_t{1}),  //   detach
                           Header(u"QVK_PtclSysPhys_Source", 2),
                           ConstGraph(),  // the source, version 2:
                           Le(uint32_t{15}),
                           Le(uint32_t{0}),  //   rate 15, jitter
                           Le(1.5f),
                           Le(0.5f),
                           Le(int32_t{2}),  //   active, pause, int
                           Header(u"QVK_PtclSysPhys_LifeLimit", 1),
                           ConstGraph(),  //
                           Le(uint32_t{20}),
                           Le(uint32_t{50}),                      //   life 2 s, jitter 50
                           Header(u"QVK_PtclSysPhys_Points", 1),  //
                           Header(u"QVK_PtclSys_Physics", 3),
                           WStr(u""),
                           Le(int32_t{0})});  //   no shape
  auto physics = ReadBytes<QVK_PtclSysPhys_Points>(bytes);
  auto* source = dynamic_cast<QVK_PtclSysPhys_SourceFig*>(physics.get());
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->emissionRate.value, 15u);
  EXPECT_EQ(source->emissionPhases.active.value, 1.5f);
  EXPECT_EQ(source->emissionPhases.pause.value, 0.5f);
  EXPECT_EQ(source->emissionPhases.mode.value, 2);
  // The stored life of 20 is 2 s, and with both arguments at 0 the jitter of 50 percent takes off
  // half: 2 x (1 - 0.5) = 1.
  EXPECT_FLOAT_EQ(source->maxAge.At(0.0f, 0.0f), 1.0f);
  auto* law = dynamic_cast<QVK_PtclSysMLaw_Vector*>(source->motionLaw.Get());
  ASSERT_NE(law, nullptr);
  EXPECT_EQ(law->launchAngle.value, 90u);
  EXPECT_EQ(law->launchSpread.value, 10u);
  EXPECT_EQ(law->launchSpeed.value.value, 200u);
  EXPECT_EQ(law->launchSpeed.jitter.value, 25u);
  EXPECT_EQ(law->detachFromEmitter.value, 1);
  // The last integer, 0, says that no shape follows, so the source has none.
  EXPECT_EQ(source->Shape(), nullptr);
}

TEST_F(TreeRecordsTest, HandWrittenGroup) {
  // The group item writes its expanded flag, then the placement node with its nested root and
  // anchor, then the count of members, and last the item base with the name.
  const Bytes bytes = Cat({Header(u"QVK_Group_Constructor", 2),
                           Bytes{0},                     // collapsed
                           Header(u"QVK_GroupNode", 1),  // the placement, version 1:
                           Le(7.0f),
                           Le(8.0f),
                           Le(9.0f),                               //   the anchor
                           Header(u"QVK_PtclSysNode_Root", 1),     //
                           Header(u"QVK_PtclSysPhys_RootPnt", 1),  //
                           Le(1.0f),
                           Le(2.0f),
                           Le(3.0f),  //
                           Le(int32_t{2}),
                           Le(int32_t{0}),
                           Le(uint32_t{0}),                       //
                           Le(uint32_t{0}),                       //
                           Header(u"QVK_PtclSysPhys_Points", 1),  //
                           Header(u"QVK_PtclSys_Physics", 1),     //
                           Header(u"QVK_PtclSys_Node", 1),
                           WStr(u""),        //
                           Le(uint32_t{0}),  //
                           Le(uint32_t{0}),  // no members
                           Header(u"DS_ABObj_Constructor", 0),
                           WStr(u"band")});
  auto item = ReadBytes<DS_ABObj_Constructor>(bytes);
  auto* group = dynamic_cast<QVK_Group_Constructor*>(item.get());
  ASSERT_NE(group, nullptr);
  EXPECT_FALSE(group->expanded.value);
  EXPECT_EQ(group->name, u"band");
  // The offset is the anchor particle's position less the group's anchor: (1, 2, 3) - (7, 8, 9) =
  // (-6, -6, -6).
  EXPECT_EQ(group->GetGroupOffset(), D3DXVECTOR3(-6.0f, -6.0f, -6.0f));
}

}  // namespace
