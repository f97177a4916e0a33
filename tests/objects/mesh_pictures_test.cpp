// The mesh objects drawn on the headless device with the module's meshes and pictures: a falling copy
// where it belongs, lit and unlit; a clock whose hands stand at an injected local time; a butterfly
// whose wings beat on both sides of its body.
#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "archive_writer/records_resources.h"
#include "core/archive.h"
#include "document/register_classes.h"
#include "objects/meshes/butterfly.h"
#include "objects/meshes/clock.h"
#include "objects/meshes/falling.h"
#include "renderer_fixture.h"
#include "scene_fixture.h"

namespace {

using archive_writer::ArchiveWriter;
using platform::testing::ColorNear;
using platform::testing::Image;
using renderer_testing::RendererTest;

constexpr D3DCOLOR kBackground = 0xFF000080;  // dark blue

// A square of 2 x 2 units in the x-y plane around the origin, its faces wound both ways so that one of
// them shows whichever way the square is culled.
const std::string kTwoSidedSquareX = R"(xof 0303txt 0032
Mesh {
 8;
 -1;-1;0;, -1;1;0;, 1;1;0;, 1;-1;0;,
 -1;-1;0;, -1;1;0;, 1;1;0;, 1;-1;0;;
 4;
 3;0,1,2;, 3;0,2,3;,
 3;4,6,5;, 3;4,7,6;;
 MeshTextureCoords { 8; 0;1;, 0;0;, 1;0;, 1;1;, 0;1;, 0;0;, 1;0;, 1;1;; }
}
)";

std::tm injectedTime{};
bool InjectedPictureTime(std::tm& out) {
  out = injectedTime;
  return true;
}

class MeshPicturesTest : public RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    if (HasFatalFailure()) return;
    RegisterDocumentClasses();
    StartSlide(fixtures::Picture{kWidth, kHeight, std::vector<D3DCOLOR>(kWidth * kHeight, kBackground)});
    if (HasFatalFailure()) return;
    archive_writer::DocResManagerRecord record;
    for (const auto& [name, colour] :
         {std::pair{u"white.png", 0xFFFFFFFFu}, std::pair{u"green.png", 0xFF00FF00u}}) {
      FileBlob picture;
      picture.name = name;
      picture.data = fixtures::Png(fixtures::Picture{4, 4, std::vector<D3DCOLOR>(16, colour)}, 4);
      record.tableA.push_back({{name, 1}, {picture}});
    }
    ArchiveWriter w;
    archive_writer::WriteDocResManagerBody(w, record);
    ASSERT_TRUE(scene_testing::ReadArchive(w.TakeData(), [&](DS_IOF_Archive& a) { manager_->Read(a, 4); }));
    SetLocalTimeReader(&InjectedPictureTime);
  }
  void TearDown() override {
    SetLocalTimeReader(nullptr);
    RendererTest::TearDown();
  }

  Image Draw(DS_SafePtr<DS_ABObj>& object) {
    object->AdvanceTime(0.0f);
    return Frame({object});
  }
};

uint32_t Rgb(D3DCOLOR c) {
  return c & 0xFFFFFF;
}

// One copy of the square, 40 scene pixels across its bounding sphere, standing still at (20, 24): drawn
// there in the texture's colour unlit; lit, in the colour's share of the ambient grey plus the light
// falling on the face towards the viewer (the light's z from its angles: sqrt(1 - cos(164)^2 - (cos(35)
// sin(164))^2) = 0.158, 40 of 255).
TEST_F(MeshPicturesTest, AFallingCopyIsDrawnAtItsPlaceLitOrUnlit) {
  if (HasFatalFailure()) return;
  struct Case {
    const char* what;
    int lighting;
    uint32_t colour, ambient, intensity;
    D3DCOLOR expected;
  };
  // The unlit case follows lit ones: the light must not stay on.
  for (const Case& c :
       {Case{"ambient only", 1, 0x0000FF, 210, 0, 0xD20000}, Case{"light only", 1, 0xFFFFFF, 0, 100, 0x282828},
        Case{"unlit", 0, 0x0000FF, 210, 100, 0xFFFFFF}, Case{"no light at all", 1, 0xFFFFFF, 0, 0, 0x000000}}) {
    SCOPED_TRACE(c.what);
    DS_3D_in_2D_array_Constructor item;
    item.meshData.moduleName = u"square.x";  // no module of that name: the stored bytes
    item.meshData.data = std::vector<uint8_t>(kTwoSidedSquareX.begin(), kTwoSidedSquareX.end());
    item.textureLink = DS_ImageFileLink(u"white.png", 1);
    item.instanceCount.value = 1;
    item.motion.size.value = 40;
    item.motion.speed.value = 0;
    item.lighting.value = c.lighting;
    item.colour.value = c.colour;
    item.light.ambient.value = c.ambient;
    item.light.intensity.SetValue(c.intensity);
    DS_SafePtr<DS_ABObj> object(item.CreateRenderObj());
    auto& array = static_cast<DS_3D_in_2D_array&>(*object);
    ASSERT_TRUE(array.mesh.vb);
    ASSERT_EQ(array.copies.size(), 1u);
    auto* copy = dynamic_cast<DS_LeafFallAnim*>(array.copies.front().controller.get());
    ASSERT_NE(copy, nullptr);
    copy->placement._41 = 20.0f;
    copy->placement._42 = 24.0f;
    for (DS_LeafFallAnim::Turn* turn :
         {&copy->tumbleX, &copy->tumbleY, &copy->tumbleZ, &copy->orbit, &copy->swing})
      *turn = {};
    const Image image = Draw(object);
    // The square spans 40 / 2 / sqrt(2) x 2 = 28 pixels around its place.
    EXPECT_TRUE(ColorNear(image.at(20, 24) | 0xFF000000, c.expected | 0xFF000000, 2));
    EXPECT_TRUE(ColorNear(image.at(9, 13) | 0xFF000000, c.expected | 0xFF000000, 2));
    EXPECT_TRUE(ColorNear(image.at(31, 35) | 0xFF000000, c.expected | 0xFF000000, 2));
    EXPECT_EQ(Rgb(image.at(20, 42)), Rgb(kBackground));
    EXPECT_EQ(Rgb(image.at(40, 24)), Rgb(kBackground));
  }
}

// A clock of 300 pixels (3 per mesh unit) centred on (32, 24). Twenty pixels from the centre, straight up,
// right, down and left, each point shows a hand (dark) or the face (light).
TEST_F(MeshPicturesTest, TheClocksHandsStandAtTheLocalTime) {
  if (HasFatalFailure()) return;
  struct Case {
    int hour, minute;
    bool up, right, down, left;  // a hand over the point
  };
  for (const Case& c : {Case{3, 0, true, true, false, false}, Case{21, 0, true, false, false, true},
                        Case{6, 30, false, false, true, false}, Case{12, 45, false, false, false, true}}) {
    SCOPED_TRACE(testing::Message() << c.hour << ":" << c.minute);
    injectedTime = std::tm{};
    injectedTime.tm_hour = c.hour;
    injectedTime.tm_min = c.minute;
    DS_ClockConstructor item;
    item.rectangle.extra1.value = 32;
    item.rectangle.extra2.value = 24;
    item.size.value = 300;
    DS_SafePtr<DS_ABObj> object(item.CreateRenderObj());
    auto& clock = static_cast<DS_3DObjArray&>(*object);
    ASSERT_EQ(clock.pieces.size(), 2u);
    ASSERT_TRUE(clock.pieces[0].part.vb);       // the module's clock mesh
    ASSERT_TRUE(clock.pieces[0].part.texture);  // its face
    ASSERT_TRUE(clock.pieces[1].part.texture);  // and its hands
    const Image image = Draw(object);
    const struct {
      const char* where;
      uint32_t x, y;
      bool hand;
    } points[] = {
        {"up", 32, 4, c.up}, {"right", 52, 24, c.right}, {"down", 32, 44, c.down}, {"left", 12, 24, c.left}};
    for (const auto& p : points) {
      const uint32_t red = (image.at(p.x, p.y) >> 16) & 0xFF;
      if (p.hand) {
        EXPECT_LT(red, 80u) << p.where;
      } else {
        EXPECT_GT(red, 200u) << p.where;
      }
    }
  }
}

// A butterfly of the module's body and wings, its wings green, held still (motion speed 0) at (32, 24)
// flying towards the viewer: both wings show, left and right, below the body with the wings at 55
// degrees and above it at -55.
TEST_F(MeshPicturesTest, AButterflysWingsShowOnBothSidesOfItsBody) {
  if (HasFatalFailure()) return;
  struct Case {
    float wingAngle;
    uint32_t wingsY, clearY;
  };
  for (const Case& c : {Case{55.0f, 34, 14}, Case{-55.0f, 14, 34}}) {
    SCOPED_TRACE(c.wingAngle);
    DS_ButterflyConstructor item;
    item.textureLink = DS_ImageFileLink(u"green.png", 1);
    item.motionSpeed.value = 0;
    DS_SafePtr<DS_ABObj> object(item.CreateRenderObj());
    auto& butterfly = static_cast<DS_3DObjArray&>(*object);
    ASSERT_EQ(butterfly.pieces.size(), 2u);
    ASSERT_TRUE(butterfly.pieces[0].part.vb);       // the module's body
    ASSERT_TRUE(butterfly.pieces[0].part.texture);  // with its picture
    ASSERT_TRUE(butterfly.pieces[1].part.vb);       // and wings
    ASSERT_EQ(butterfly.instances.size(), 1u);
    auto* flight = dynamic_cast<AC_Butterfly*>(butterfly.instances.front()->Root().controller.get());
    ASSERT_NE(flight, nullptr);
    flight->x = 32.0f;
    flight->y = 24.0f;
    flight->heading = {90.0f, 90.0f, 350.0f};
    flight->wingAngle = c.wingAngle;
    const Image image = Draw(object);
    EXPECT_EQ(Rgb(image.at(23, c.wingsY)), 0x00FF00u);
    EXPECT_EQ(Rgb(image.at(41, c.wingsY)), 0x00FF00u);
    EXPECT_EQ(Rgb(image.at(23, c.clearY)), Rgb(kBackground));
    EXPECT_EQ(Rgb(image.at(41, c.clearY)), Rgb(kBackground));
    // The body between the wings, in its own picture's colours.
    int body = 0;
    for (uint32_t y = 18; y <= 30; ++y) {
      for (uint32_t x = 29; x <= 35; ++x) {
        const uint32_t rgb = Rgb(image.at(x, y));
        body += rgb != Rgb(kBackground) && rgb != 0x00FF00u ? 1 : 0;
      }
    }
    EXPECT_GT(body, 0);
  }
}

}  // namespace
