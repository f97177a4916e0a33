// Falling mesh copies: the record by version and the drift, wrap and tumble of one copy.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "archive_writer/archive_writer.h"
#include "core/archive.h"
#include "document/doc_res_manager.h"
#include "document/register_classes.h"
#include "objects/meshes/falling.h"
#include "objects/register_classes.h"
#include "platform/sys/crt_rand.h"
#include "scene_fixture.h"

namespace {

using archive_writer::ArchiveWriter;

// Checks the falling mesh item in two ways: its record is read back from written bytes in both
// versions, and single copies are moved by hand. The fixture sets the global scene fit to 1000 by
// 500 and restores the old one afterwards, so the bounds of a copy's path are known. Time reaches
// a copy through the static animation clock: a test writes the clock, then calls Update, and the
// copy moves by the difference from the last clock it saw.
class FallingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterDocumentClasses();
    RegisterObjectsClasses();
    saved_ = GetCurrentSceneFit();
    GetCurrentSceneFit().imageWidth = 1000;
    GetCurrentSceneFit().imageHeight = 500;
    platform::SRand(9);
    // The clock is static and would keep the previous test's value; from zero, the first 0.1 a
    // test writes is a step of 0.1 s.
    DS_SreamAnim::animationClock = 0.0f;
  }
  void TearDown() override { GetCurrentSceneFit() = saved_; }
  DS_SceneFit saved_;
};

// A file blob in its stream form: resource id, module name, size, bytes, name.
void Blob(ArchiveWriter& w, uint32_t id, std::u16string_view module) {
  FileBlob blob;
  blob.resourceId = id;
  blob.moduleName = module;
  w.Blob(blob);
}

TEST_F(FallingTest, RecordsOfBothVersions) {
  for (uint32_t version : {1u, 2u}) {
    SCOPED_TRACE(version);
    ArchiveWriter w;
    w.ClassHeader(u"DS_3D_in_2D_array_Constructor", version).WString(u"leaves").UInt(12);
    Blob(w, 70, u"common_res.dll");
    // Version 1 stores no link, light or colour: the blob's module name and id become the texture
    // link, lighting is off, ambient is 210 and the colour white.
    if (version >= 2) {
      w.WString(u"leaf.png").Int64(3).Int(1);
      w.Int(2).UInt(100).UInt(20).UInt(30).UInt(50);  // light: version, ambient, angles, intensity
      w.ULong(0x00FF00);
    } else {
      Blob(w, 8, u"textures.dll");
    }
    w.UInt(40).UInt(60).UInt(10).UInt(5).UInt(0).UInt(270);
    w.ClassHeader(u"DS_ABObj_Constructor", 1).WString(u"leaves");
    // A number past the record's end: it comes back intact only when the reader took exactly the
    // record's bytes.
    w.UInt(0xC0FFEE);
    std::unique_ptr<DS_ABObj_Constructor> item;
    uint32_t sentinel = 0;
    ASSERT_TRUE(scene_testing::ReadWithSentinel(w.TakeData(), item, sentinel));
    auto* leaves = dynamic_cast<DS_3D_in_2D_array_Constructor*>(item.get());
    ASSERT_NE(leaves, nullptr);
    EXPECT_EQ(sentinel, 0xC0FFEEu);
    EXPECT_EQ(leaves->instanceCount.value, 12u);
    EXPECT_EQ(leaves->meshData.resourceId, 70u);
    EXPECT_EQ(leaves->textureLink.path, version >= 2 ? u"leaf.png" : u"textures.dll");
    EXPECT_EQ(leaves->textureLink.id, version >= 2 ? 3 : 8);
    EXPECT_EQ(leaves->lighting.value, version >= 2 ? 1 : 0);
    EXPECT_EQ(leaves->light.ambient.value, version >= 2 ? 100u : 210u);
    EXPECT_EQ(leaves->colour.value, version >= 2 ? 0x00FF00u : 0xFFFFFFu);
    EXPECT_EQ(leaves->motion.size.value, 40u);
    EXPECT_EQ(leaves->motion.spin.value, 0u);
    EXPECT_NEAR(leaves->motion.main.y, 1.0f, 1e-6f);  // 270: down the slide
  }
}

TEST_F(FallingTest, ACopyDriftsDownAndReentersAtTheTop) {
  LeafFallParams motion;
  motion.size.value = 40;
  motion.SetDirection(270);
  DS_LeafFallAnim copy(&motion);
  copy.speedFactor = 0.1f;
  copy.placement._41 = 300.0f;
  copy.placement._42 = 100.0f;
  TransformNode node;
  node.boundingRadius = 2.0f;
  DS_SreamAnim::animationClock = 0.1f;  // 50 x 0.1 x 0.1 x 50 = 25 pixels
  copy.Update(node);
  EXPECT_NEAR(copy.placement._41, 300.0f, 1e-3f);
  EXPECT_NEAR(copy.placement._42, 125.0f, 1e-3f);
  // A gap of a second counts as 0.2 s, and time running back moves it too.
  DS_SreamAnim::animationClock = 1.1f;
  // 50 x 0.2 x 0.1 x 50 = 50 pixels, from 125 to 175.
  copy.Update(node);
  EXPECT_NEAR(copy.placement._42, 175.0f, 1e-3f);
  DS_SreamAnim::animationClock = 1.0f;
  // The clock goes back by 0.1 s, which counts as 0.1 s forward: 25 more pixels.
  copy.Update(node);
  EXPECT_NEAR(copy.placement._42, 200.0f, 1e-3f);
  // r is half the size, 20, so the limit is 500 + 20 = 520; past it the copy is put at exactly -r,
  // with no drift added in that frame.
  copy.placement._42 = 521.0f;  // below H + r
  DS_SreamAnim::animationClock = 1.1f;
  copy.Update(node);
  EXPECT_EQ(copy.placement._42, -20.0f);
  // The copy is scaled to the size's diameter: 20 / 2 = 10 times its sphere.
  const float scale = std::sqrt(node.world._11 * node.world._11 + node.world._12 * node.world._12 +
                                node.world._13 * node.world._13);
  EXPECT_NEAR(scale, 10.0f, 1e-3f);
}

TEST_F(FallingTest, SpinAndSwayZeroStopTheTurningAndAnEmptyMeshShrinksToNothing) {
  LeafFallParams motion;
  motion.size.value = 40;
  motion.spin.value = 0;
  motion.sway.value = 0;
  DS_LeafFallAnim copy(&motion);
  // The starting angles need not be zero, so the update is judged against a snapshot.
  const DS_LeafFallAnim before = copy;
  TransformNode node;  // radius 0: the mesh did not load
  DS_SreamAnim::animationClock = 0.1f;
  copy.Update(node);
  EXPECT_EQ(copy.tumbleX.angle, before.tumbleX.angle);
  EXPECT_EQ(copy.orbit.angle, before.orbit.angle);
  // The scale would be 20 / 0 here; it must come out as 0, and the position must stay finite.
  EXPECT_EQ(node.world._11, 0.0f);
  EXPECT_TRUE(std::isfinite(node.world._41));
}

}  // namespace
