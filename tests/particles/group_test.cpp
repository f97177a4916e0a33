// The group scene object: its offset in both motion modes, what it does to its members expanded and
// collapsed, the slide operations on its members, and the build of its members (once, shared by GUID,
// never containing itself).
#include <cmath>

#include "document/render_object.h"
#include "document/slide_renderer.h"
#include "geometry/curve_shapes.h"
#include "particles/nodes/group_object.h"
#include "particles/nodes/node_tree_system.h"
#include "particles/sources/point_physics.h"
#include "render/render_context.h"
#include "tree_fixture.h"

namespace {

using namespace tree_testing;

// A scene item whose render object writes down its placements, times and draws.
class MemberObject : public DS_ABObj {
 public:
  using DS_ABObj::DS_ABObj;
  void SetPointer(float x, float y, float z) override {
    Events().push_back(Name() + " at " + std::to_string(std::lround(x)) + "," + std::to_string(std::lround(y)) +
                       "," + std::to_string(std::lround(z)));
  }
  void Advance(float total) override { Events().push_back(Name() + " advance"); }
  void Render(DS_2D_Light&, int&) override { Events().push_back(Name() + " render"); }
  int NeedsBackground() override { return 2; }
  void SetActive(int flag) override { Events().push_back(Name() + " active " + std::to_string(flag)); }
  std::string Name() const { return platform::Utf8FromUtf16(item->name); }
};

class MemberItem : public DS_ABObj_Constructor {
 public:
  MemberItem() { ++alive; }
  MemberItem(const MemberItem& other) : DS_ABObj_Constructor(other) { ++alive; }
  ~MemberItem() override { --alive; }
  std::unique_ptr<DS_ABObj> CreateRenderObj() override {
    ++built;
    return std::make_unique<MemberObject>(std::make_unique<MemberItem>(*this));
  }
  void ReadBody(DS_IOF_Archive& archive, uint32_t version) {
    qvk_string baseName;
    uint32_t baseVersion = 0;
    if (archive.ReadClassHeader(baseName, baseVersion)) ReadBase(archive, baseVersion);
  }
  static inline int alive = 0;
  static inline int built = 0;
};

constexpr char16_t kMemberClass[] = u"GroupTestMember";

GUID MakeGuid(uint8_t n) {
  GUID guid{};
  guid.Data1 = n;
  return guid;
}

RecordWriter Member(std::u16string name, GUID guid = GUID_NULL) {
  return [=](ArchiveWriter& w) {
    w.ClassHeader(kMemberClass, 1);
    archive_writer::ItemBaseRecord base;
    base.name = name;
    base.data.guid = guid;
    archive_writer::WriteItemBase(w, base);
  };
}

// A B-spline path from (0, 0) to (100, 0) with no handles.
RecordWriter StraightPath() {
  return [](ArchiveWriter& w) {
    QVK_VGeom2D_BSpline path;
    path.BuildFromTwoPoints(D3DXVECTOR3(0.0f, 0.0f, 0.0f), D3DXVECTOR3(100.0f, 0.0f, 0.0f));
    path.Write(w);
  };
}

RecordWriter Group(archive_writer::GroupRecord record) {
  return [record](ArchiveWriter& w) { archive_writer::WriteGroup(w, record); };
}

class GroupTest : public TreeTest {
 protected:
  static void SetUpTestSuite() {
    TreeTest::SetUpTestSuite();
    RegisterReader<MemberItem>(kMemberClass);
  }
  void SetUp() override {
    TreeTest::SetUp();
    Events().clear();
    context_.canvasWidth = 200.0f;
    context_.canvasHeight = 100.0f;
    SetCurrentRenderContext(&context_);
  }
  void TearDown() override { SetCurrentRenderContext(nullptr); }

  // The slide's build of one item: its render objects as the slide lists them.
  RenderObjectList Build(const RecordWriter& record) {
    std::unique_ptr<DS_ABObj_Constructor> item = ReadBack<DS_ABObj_Constructor>(record);
    EXPECT_TRUE(item);
    RenderObjectList objects;
    if (item) item->GetSharedRenderObj(objects, built_);
    return objects;
  }
  static QVK_Group_Obj& AsGroup(const DS_SafePtr<DS_ABObj>& object) {
    return static_cast<QVK_Group_Obj&>(*object);
  }

  DS_RenderContext context_;
  SharedRenderObjectMap built_;
};

TEST_F(GroupTest, TheOffsetFollowsTheRootPointOrThePath) {
  struct Case {
    int mode;
    unsigned progress;  // percent
    float x;
  };
  for (const Case& c : {Case{0, 100, 0.0f}, Case{1, 100, 100.0f}, Case{1, 50, 50.0f}, Case{1, 0, 0.0f}}) {
    archive_writer::GroupRecord record;
    archive_writer::GroupNodeRecord node;
    node.anchor[0] = 10.0f;
    node.anchor[1] = 20.0f;
    node.path = StraightPath();
    node.motionMode = c.mode;
    node.progress.raw = c.progress;
    archive_writer::RootPointRecord point;
    point.position[0] = 10.0f;
    point.position[1] = 20.0f;
    node.root.physics = [point](ArchiveWriter& w) { archive_writer::WriteRootPoint(w, point); };
    record.groupNode = [node](ArchiveWriter& w) { archive_writer::WriteGroupNode(w, node); };
    record.members = {Member(u"m")};
    const RenderObjectList objects = Build(Group(record));
    ASSERT_EQ(objects.size(), 1u);
    Tick(0.0f);  // the progress controller delivers
    Events().clear();
    objects[0]->AdvanceTime(0.1f);
    // Mode 0 (or a path that has no point) measures from the root point, mode 1 from the path's point.
    const std::string expected = c.mode == 1 ? "m at " + std::to_string(int(c.x) - 10) + ",-20,0" : "m at 0,0,0";
    EXPECT_EQ(Events(), (std::vector<std::string>{expected})) << c.mode << " " << c.progress;
  }
}

TEST_F(GroupTest, ADefaultGroupStandsAtTheCanvasCentreWithNoOffset) {
  QVK_Group_Constructor group;
  EXPECT_EQ(group.groupNode->RootPoint(), D3DXVECTOR3(100.0f, 50.0f, 0.0f));
  EXPECT_EQ(group.GetGroupOffset(), D3DXVECTOR3(0.0f, 0.0f, 0.0f));
  ASSERT_TRUE(group.groupNode->path.value);
  EXPECT_EQ(group.groupNode->progress.result, 1.0f);
  EXPECT_EQ(group.GetLinkedGroup(), group.groupNode.Get());
  // The node transform cancels the anchor: a group that was never moved maps points to themselves.
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  group.groupNode->ApplyNodeTransform(m);
  EXPECT_EQ(m._41, 0.0f);
  D3DXVECTOR3 p(1.0f, 2.0f, 0.0f);
  group.groupNode->ToNodeSpace(p);
  EXPECT_EQ(p, D3DXVECTOR3(1.0f, 2.0f, 0.0f));
}

TEST_F(GroupTest, ExpandedGroupsPlaceTheirMembersCollapsedOnesAlsoRunThem) {
  for (const bool expanded : {true, false}) {
    archive_writer::GroupRecord record;
    record.expanded = expanded;
    record.members = {Member(u"a"), Member(u"b")};
    const RenderObjectList objects = Build(Group(record));
    ASSERT_EQ(objects.size(), 1u);
    QVK_Group_Obj& group = AsGroup(objects[0]);
    EXPECT_EQ(group.GetKind(), 10);
    Events().clear();
    group.AdvanceTime(0.1f);
    DS_2D_Light renderer;
    int captures = 0;
    group.Render(renderer, captures);
    group.SetActive(0);
    RenderObjectList drawn;
    EXPECT_TRUE(group.CollectGroupMembers(drawn));
    const std::vector<std::string> placed = {"a at 0,0,0", "b at 0,0,0"};
    std::vector<std::string> expected = placed;
    if (!expanded) expected.insert(expected.end(), {"a advance", "b advance", "a render", "b render"});
    expected.insert(expected.end(), {"a active 0", "b active 0"});
    EXPECT_EQ(Events(), expected) << expanded;
    EXPECT_EQ(group.active, 0);
    EXPECT_EQ(drawn.size(), expanded ? 0u : 2u);
    EXPECT_EQ(group.NeedsBackground(), expanded ? 0 : 4);
    EXPECT_EQ(group.GetGroupMemberCount(), expanded ? 2 : 0);
  }
}

TEST_F(GroupTest, MembersAreBuiltOnceAndTheItemsLetGo) {
  MemberItem::built = 0;
  const int aliveBefore = MemberItem::alive;
  const GUID groupGuid = MakeGuid(1);
  archive_writer::GroupRecord record;
  record.item.data.guid = groupGuid;
  record.members = {Member(u"a"), Member(u"b", MakeGuid(2)), Member(u"b again", MakeGuid(2))};
  {
    std::unique_ptr<DS_ABObj_Constructor> item = ReadBack<DS_ABObj_Constructor>(Group(record));
    ASSERT_TRUE(item);
    EXPECT_EQ(static_cast<QVK_Group_Constructor&>(*item).memberItems.size(), 3u);
    RenderObjectList objects;
    item->GetSharedRenderObj(objects, built_);
    ASSERT_EQ(objects.size(), 1u);
    QVK_Group_Obj& group = AsGroup(objects[0]);
    // Members with one GUID share one render object; every member is linked to the group.
    ASSERT_EQ(group.group->memberObjects.size(), 3u);
    EXPECT_EQ(group.group->memberObjects[1], group.group->memberObjects[2]);
    EXPECT_EQ(MemberItem::built, 2);
    for (const auto& member : group.group->memberObjects) EXPECT_EQ(member->item->linkGuid, groupGuid);
    // Neither the read item nor the render object's copy holds the member items any more.
    EXPECT_TRUE(static_cast<QVK_Group_Constructor&>(*item).memberItems.empty());
    EXPECT_TRUE(group.group->memberItems.empty());

    // A second item of the same GUID shares the group's render object and builds nothing.
    std::unique_ptr<DS_ABObj_Constructor> twin = ReadBack<DS_ABObj_Constructor>(Group(record));
    twin->GetSharedRenderObj(objects, built_);
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[1], objects[0]);
    EXPECT_EQ(group.group->memberObjects.size(), 3u);
    EXPECT_EQ(MemberItem::built, 2);
    item.reset();
    twin.reset();
    group.AdvanceTime(0.1f);  // the members' copies live on in their render objects
  }
  built_.clear();
  EXPECT_EQ(MemberItem::alive, aliveBefore);
}

// GUIDs in the data that lead a group back to itself (directly or through an inner group) do not make
// it its own member.
TEST_F(GroupTest, AGroupNeverHoldsItself) {
  const GUID outerGuid = MakeGuid(10), innerGuid = MakeGuid(11);
  archive_writer::GroupRecord inner;
  inner.expanded = false;
  inner.item.data.guid = innerGuid;
  inner.members = {Member(u"x"), Group([&] {
                     archive_writer::GroupRecord loop;
                     loop.item.data.guid = outerGuid;
                     return loop;
                   }())};
  archive_writer::GroupRecord outer;
  outer.expanded = false;
  outer.item.data.guid = outerGuid;
  outer.members = {Group(inner), Member(u"y"), Group(outer)};
  const RenderObjectList objects = Build(Group(outer));
  ASSERT_EQ(objects.size(), 1u);
  QVK_Group_Obj& group = AsGroup(objects[0]);
  ASSERT_EQ(group.group->memberObjects.size(), 2u);  // the inner group and y
  QVK_Group_Obj& innerGroup = AsGroup(group.group->memberObjects[0]);
  ASSERT_EQ(innerGroup.group->memberObjects.size(), 1u);  // x
  Events().clear();
  group.AdvanceTime(0.1f);  // finite: no member leads back
  EXPECT_EQ(Events(), (std::vector<std::string>{"y at 0,0,0", "x at 0,0,0", "x advance", "y advance"}));
}

TEST_F(GroupTest, SlideOperationsMoveTheMembersInAndOutOfTheList) {
  archive_writer::GroupRecord record;
  record.item.data.guid = MakeGuid(20);
  record.members = {Member(u"a"), Member(u"b")};
  RenderObjectList objects = Build(Group(record));
  QVK_Group_Obj& group = AsGroup(objects[0]);
  const RenderObjectList members = group.group->memberObjects;
  // The slide's list while expanded: the group, its members, then an item of no group.
  DS_SafePtr<DS_ABObj> other = Build(Member(u"free"))[0];
  RenderObjectList list = {objects[0], members[0], members[1], other};
  const RenderObjectList original = list;
  group.ReorderGroupMembers(0, list);  // collapse: the members leave the list
  EXPECT_EQ(list, (RenderObjectList{objects[0], other}));
  EXPECT_FALSE(group.group->expanded.value);
  group.ReorderGroupMembers(0, list);  // expand: they come back after the group
  EXPECT_EQ(list, original);
  EXPECT_TRUE(group.group->expanded.value);

  EXPECT_EQ(group.SetGroupMembers(list.begin() + 1, list.end()), 1);
  EXPECT_EQ(group.group->memberObjects, members);  // up to the first item of no group
  EXPECT_EQ(group.SetGroupMembers(list.begin() + 3, list.end()), 1);
  EXPECT_TRUE(group.group->memberObjects.empty());
}

TEST_F(GroupTest, APlacedParticleSystemMovesItsAnchor) {
  archive_writer::GroupRecord record;
  record.expanded = false;
  archive_writer::GroupNodeRecord node;
  node.anchor[0] = 10.0f;
  archive_writer::RootPointRecord point;
  point.position[0] = 35.0f;
  node.root.physics = [point](ArchiveWriter& w) { archive_writer::WriteRootPoint(w, point); };
  record.groupNode = [node](ArchiveWriter& w) { archive_writer::WriteGroupNode(w, node); };
  archive_writer::ParticleSystemRecord system;
  record.members = {[system](ArchiveWriter& w) { archive_writer::WriteParticleSystem(w, system); }};
  const RenderObjectList objects = Build(Group(record));
  QVK_Group_Obj& group = AsGroup(objects[0]);
  ASSERT_EQ(group.group->memberObjects.size(), 1u);
  objects[0]->AdvanceTime(0.1f);
  auto& member = static_cast<QVK_PtclSys_Obj&>(*group.group->memberObjects[0]);
  EXPECT_EQ(member.system->RootPhysics()->Anchor()->position, D3DXVECTOR3(25.0f, 0.0f, 0.0f));
}

TEST_F(GroupTest, RecordsWithoutAGroupNodeOrWithEmptyMembersAreMended) {
  // Members that no registry knows are dropped (each an unknown class with an empty body here).
  archive_writer::GroupRecord record;
  record.members = {Member(u"a"), [](ArchiveWriter& w) { w.ClassHeader(u"NoSuchClass", 1); }, Member(u"b")};
  auto item = ReadBack<QVK_Group_Constructor>(Group(record));
  ASSERT_TRUE(item);
  EXPECT_EQ(item->memberItems.size(), 2u);

  // A group node record of another class (a plain root node) refuses the item; the archive reads on.
  record.members = {};
  record.groupNode = [](ArchiveWriter& w) { archive_writer::WriteRootNode(w, {}); };
  auto over = Archive([&](ArchiveWriter& w) {
    archive_writer::WriteGroup(w, record);
    w.UInt(0xABCD);
  });
  EXPECT_FALSE(over->archive().ReadSceneObject());
  uint32_t after = 0;
  over->stream().ReadUInt(after);
  EXPECT_EQ(after, 0xABCDu);

  // Version 1 keeps the default group node.
  record.version = 1;
  auto old = ReadBack<QVK_Group_Constructor>(Group(record));
  ASSERT_TRUE(old);
  EXPECT_TRUE(old->groupNode);
}

}  // namespace
