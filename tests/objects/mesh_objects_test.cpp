// Mesh pieces and the 3D objects drawn in the flat scene: the document's mesh table, the draws of
// DrawMeshPart read back from the headless device, and the instances of the render object.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "archive_writer/records_objects.h"
#include "core/archive.h"
#include "document/mesh_part.h"
#include "document/register_classes.h"
#include "objects/meshes/object_array.h"
#include "renderer_fixture.h"
#include "scene_fixture.h"

namespace {

using archive_writer::ArchiveWriter;
using platform::testing::Image;
using renderer_testing::RendererTest;

// A unit square in x and y (two triangles) with texture coordinates.
const std::string kSquareX = R"(xof 0303txt 0032
Mesh {
 4;
 0;0;0;, 0;1;0;, 1;1;0;, 1;0;0;;
 2;
 3;0,1,2;,
 3;0,2,3;;
 MeshTextureCoords { 4; 0;0;, 0;1;, 1;1;, 1;0;; }
}
)";

// One triangle of the square.
const std::string kTriangleX = R"(xof 0303txt 0032
Mesh {
 3;
 0;0;0;, 0;1;0;, 1;1;0;;
 1;
 3;0,1,2;;
}
)";

class MeshPartTest : public RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    if (HasFatalFailure()) return;
    RegisterDocumentClasses();
    StartSlide(fixtures::Picture{kWidth, kHeight, std::vector<D3DCOLOR>(kWidth * kHeight, 0xFF000000)});
    if (HasFatalFailure()) return;
    // The document's files: the square as ("square.x", 1) and ("square.x", 2), the triangle as
    // ("triangle.x", 1), and a green picture.
    archive_writer::DocResManagerRecord record;
    const auto blob = [](const std::string& text) {
      FileBlob b;
      b.name = u"mesh.x";
      b.data = std::vector<uint8_t>(text.begin(), text.end());
      return b;
    };
    record.tableA.push_back({{u"square.x", 1}, {blob(kSquareX)}});
    record.tableA.push_back({{u"square.x", 2}, {blob(kSquareX)}});
    record.tableA.push_back({{u"triangle.x", 1}, {blob(kTriangleX)}});
    FileBlob green;
    green.name = u"green.png";
    green.data = fixtures::Png(fixtures::Picture{4, 4, std::vector<D3DCOLOR>(16, 0xFF00FF00)}, 4);
    record.tableA.push_back({{u"green.png", 1}, {green}});
    ArchiveWriter w;
    archive_writer::WriteDocResManagerBody(w, record);
    ASSERT_TRUE(scene_testing::ReadArchive(w.TakeData(), [&](DS_IOF_Archive& a) { manager_->Read(a, 4); }));
  }

  // A node that puts the unit square over 20 x 10 scene pixels at (10, 10).
  static TransformNode Placed(int32_t flag = 1) {
    TransformNode node;
    D3DXMATRIX scale, move;
    D3DXMatrixScaling(&scale, 20.0f, 10.0f, 1.0f);
    D3DXMatrixTranslation(&move, 10.0f, 10.0f, 0.0f);
    D3DXMatrixMultiply(&node.world, &scale, &move);
    node.flag = flag;
    return node;
  }

  // One frame with the renderer's background, then the set drawn over it.
  Image Draw(DS_MeshPartSet& set) {
    device().BeginScene();
    device().Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    renderer_->Render(0);
    renderer_->DrawMeshPart(set);
    device().EndScene();
    return Read();
  }
};

TEST_F(MeshPartTest, PiecesNamingOneMeshShareItsBuffers) {
  if (HasFatalFailure()) return;
  DS_MeshPart a, b, c, missing;
  a.LoadMesh(DS_MeshFile(u"square.x", 1));
  b.LoadMesh(DS_MeshFile(u"square.x", 1));
  c.LoadMesh(DS_MeshFile(u"square.x", 2));
  missing.LoadMesh(DS_MeshFile(u"nowhere.x", 1));
  ASSERT_TRUE(a.vb);
  EXPECT_EQ(a.vb.Get(), b.vb.Get());
  EXPECT_EQ(a.ib.Get(), b.ib.Get());
  EXPECT_NE(a.vb.Get(), c.vb.Get());
  EXPECT_EQ(a.indexedPrimCount, 2);
  EXPECT_EQ(a.primType, D3DPT_TRIANGLELIST);
  EXPECT_GT(a.boundingRadius, 0.0f);
  EXPECT_FALSE(missing.vb);  // a mesh that cannot be had leaves the piece empty
  EXPECT_EQ(manager_->MeshTable().size(), 3u);
}

TEST_F(MeshPartTest, APieceIsDrawnTexturedAtEachNodeOfItsList) {
  if (HasFatalFailure()) return;
  DS_MeshPartSet set;
  set.part.Load(DS_MeshFile(u"square.x", 1), DS_ImageFileLink(u"green.png", 1));
  ASSERT_TRUE(set.part.texture);
  TransformNode first = Placed(), second = Placed();
  second.world._41 = 40.0f;  // a second square at x 40 to 60
  // The winding the node's flag culls is the other one: whichever shows the square, draw with it.
  for (int32_t flag : {1, 0}) {
    first.flag = second.flag = flag;
    set.nodes = {&first, &second};
    const Image image = Draw(set);
    if ((image.at(20, 15) & 0xFFFFFF) == 0) continue;
    EXPECT_EQ(image.at(20, 15) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(image.at(50, 15) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(image.at(35, 15) & 0xFFFFFF, 0u);  // between the two
    EXPECT_EQ(image.at(20, 25) & 0xFFFFFF, 0u);  // below
    return;
  }
  ADD_FAILURE() << "the square was drawn with neither culling";
}

TEST_F(MeshPartTest, AnAlphaPieceShowsBothSides) {
  if (HasFatalFailure()) return;
  struct Case {
    uint8_t alpha;
    int shownFlags;  // of the two node flags, how many show the triangle
  };
  for (const Case& c : {Case{0, 1}, Case{1, 2}}) {
    DS_MeshPartSet set;
    set.part.LoadMesh(DS_MeshFile(u"triangle.x", 1));
    set.part.alpha = c.alpha;
    int shown = 0;
    for (int32_t flag : {0, 1}) {
      TransformNode node = Placed(flag);
      set.nodes = {&node};
      // Untextured, the triangle takes the stage's diffuse colour: anything but the black background.
      const Image image = Draw(set);
      shown += (image.at(12, 18) & 0xFFFFFF) != 0 ? 1 : 0;
    }
    EXPECT_EQ(shown, c.shownFlags) << int{c.alpha};
  }
}

// --- the render object of 3D items ---

// Marks a node's world matrix with the frame count of its controller.
class CountingController : public DS_AnimationBase {
 public:
  void Update(TransformNode& node) override {
    node.world = node.local;
    node.world._43 = static_cast<float>(++frames);
  }
  int frames = 0;
};

// A 3D item of one piece whose instances are a root and one child, numbered as they are built.
class TestObjects : public DS_3D_Obj_Ctrl {
 public:
  void LoadMeshes(std::vector<DS_MeshPartSet>& pieces) override { pieces.resize(1); }
  void FillInstances(std::list<std::unique_ptr<MeshInstance>>& instances,
                     std::vector<DS_MeshPartSet>& pieces) override {
    for (const auto& instance : instances) pieces[0].nodes.push_back(&instance->nodes.back());
  }
  std::unique_ptr<MeshInstance> BuildAnimatedParts() override {
    auto instance = std::make_unique<MeshInstance>();
    TransformNode& root = instance->AddNode();
    root.local._41 = static_cast<float>(built++);
    root.controller = std::make_shared<CountingController>();
    instance->AddNode(&root);
    return instance;
  }
  std::unique_ptr<DS_3D_Obj_Ctrl> Clone() const override { return std::make_unique<TestObjects>(*this); }
  int built = 0;
};

TEST(ObjectArray, InstancesFollowTheCountOldestFirstOut) {
  TestObjects item;
  item.instanceCount.value = 3;
  std::unique_ptr<DS_ABObj> made = item.CreateRenderObj();
  auto& array = static_cast<DS_3DObjArray&>(*made);
  ASSERT_EQ(array.instances.size(), 3u);
  ASSERT_EQ(array.pieces.size(), 1u);
  EXPECT_EQ(array.pieces[0].nodes.size(), 3u);
  array.Item().instanceCount.SetValue(1);  // the two oldest go
  ASSERT_EQ(array.instances.size(), 1u);
  EXPECT_EQ(array.instances.front()->Root().local._41, 2.0f);
  EXPECT_EQ(array.pieces[0].nodes.size(), 1u);
  array.Item().instanceCount.SetValue(0);
  EXPECT_TRUE(array.instances.empty());
  EXPECT_TRUE(array.pieces[0].nodes.empty());
  array.Item().instanceCount.SetValue(2);
  EXPECT_EQ(array.instances.back()->Root().local._41, 4.0f);
}

TEST(ObjectArray, AdvanceStepsTheMotionClockAndRunsEveryController) {
  TestObjects item;
  item.instanceCount.value = 2;
  std::unique_ptr<DS_ABObj> made = item.CreateRenderObj();
  auto& array = static_cast<DS_3DObjArray&>(*made);
  struct Step {
    float total, motionStep;
  };
  // Motion speed 50 makes the step the clamped frame time; going back counts the difference.
  for (const Step& s : {Step{0.1f, 0.1f}, Step{1.1f, 0.2f}, Step{1.0f, 0.1f}}) {
    array.Advance(s.total);
    EXPECT_NEAR(array.Item().motionStep, s.motionStep, 1e-6f) << s.total;
  }
  for (const auto& instance : array.instances) {
    EXPECT_EQ(instance->Root().world._43, 3.0f);        // its controller ran every frame
    EXPECT_EQ(instance->nodes.back().world._43, 3.0f);  // and the child followed its parent
    EXPECT_EQ(instance->nodes.back().world._41, instance->Root().local._41);
  }
}

TEST(ObjectArray, TheRecordFromItsTable) {
  ArchiveWriter w;
  w.ClassHeader(u"DS_3D_Obj_Ctrl", 1).UInt(3).UInt(40);
  w.WString(u"leaf.png").Int64(0).WString(u"common_res.dll").Int64(77);
  archive_writer::ViewObjRecord view;
  view.motionSpeed = 75;
  view.base.name = u"leaves";
  archive_writer::WriteViewObj(w, view);
  w.UInt(0xC0FFEE);
  TestObjects item;
  uint32_t sentinel = 0;
  ASSERT_TRUE(scene_testing::ReadArchive(w.TakeData(), [&](DS_IOF_Archive& archive) {
    item.ReadObjectRecord(archive);
    archive.stream->ReadUInt(sentinel);
  }));
  EXPECT_EQ(sentinel, 0xC0FFEEu);
  EXPECT_EQ(item.instanceCount.value, 3u);
  EXPECT_EQ(item.size.value, 40u);
  EXPECT_EQ(item.textureLink.path, u"leaf.png");
  EXPECT_EQ(item.meshLink.path, u"common_res.dll");
  EXPECT_EQ(item.meshLink.id, 77);
  EXPECT_EQ(item.motionSpeed.value, 75u);
  EXPECT_EQ(item.name, u"leaves");
}

}  // namespace
