// Drawing nodes on the headless device, through the slide renderer and the effects of the built
// common_res.dll: what one picture particle covers and how it blends, where a shadow falls, the halo of
// an outer glow, the width of a line node's band and its picture repeated along it, a node without a picture
// frame between two others, and a stripe-line band past what 16-bit indices address.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "document/register_classes.h"
#include "document/renderer_fixture.h"
#include "geometry/register_classes.h"
#include "particles/drawing_fixture.h"
#include "particles/nodes/line_node.h"
#include "particles/nodes/node_tree_system.h"
#include "particles/nodes/picture_node.h"
#include "particles/nodes/stripe_line_node.h"
#include "particles/register_classes.h"
#include "particles/sources/point_physics.h"
#include "platform/device/write_count.h"
#include "render/time_context.h"

namespace {

using platform::testing::ColorNear;
using platform::testing::Hex;
using platform::testing::Image;

// The pictures the particles show, in a module of the test's own: a white square, a white 16 x 16
// atlas, a square whose top half is opaque white and the rest clear; no resource 77.
constexpr int kWhiteTextureId = 1;
constexpr int kAtlas = 3;
constexpr int kHalfLit = 4;
constexpr int kMissing = 77;

std::u16string ModuleName() {
  const std::string name = "particle_pictures_" + std::to_string(::getpid()) + ".dll";
  return std::u16string(name.begin(), name.end());
}

class DrawingNodesGpuTest : public renderer_testing::RendererTest {
 protected:
  static void SetUpTestSuite() {
    RegisterGeometryClasses();
    RegisterChronoClasses();
    RegisterDocumentClasses();
    RegisterParticleClasses();
  }
  void SetUp() override {
    RendererTest::SetUp();
    if (HasFatalFailure()) return;
    static bool written = false;
    if (!written) {
      const std::u16string name = ModuleName();
      const std::string file(name.begin(), name.end());
      std::vector<D3DCOLOR> half(64, 0x00000000);
      std::fill(half.begin(), half.begin() + 32, 0xFFFFFFFF);
      WriteModule(file, {resource_testing::Dds(kWhiteTextureId, resource_testing::SolidPng(8, 8, 0xFFFFFFFF)),
                         resource_testing::Dds(kAtlas, resource_testing::SolidPng(16, 16, 0xFFFFFFFF)),
                         resource_testing::Dds(kHalfLit, fixtures::Png(fixtures::Picture{8, 8, half}, 4))});
      written = true;
    }
  }
  void TearDown() override {
    object_.Release();
    system_.reset();
    RendererTest::TearDown();
  }

  // A slide of one colour the size of the back buffer, so that canvas units are pixels.
  void Slide(D3DCOLOR colour) {
    StartSlide(fixtures::Picture{kWidth, kHeight, std::vector<D3DCOLOR>(size_t{kWidth} * kHeight, colour)});
    system_ = std::make_unique<QVK_PtclSys_Constructor>();
  }

  // A picture node under the root showing `image`, tinted by `colorref`, quads of `size` units.
  template <class Node = QVK_PtclSysNode_Picture>
  Node* AddNode(int image, uint32_t colorref, unsigned size) {
    auto* node = new Node();
    auto* source = new QVK_ImgFileTex();
    source->links = {DS_ImageFileLink(ModuleName(), image)};
    node->texture.Assign(DS_SafePtr<QVK_TextureSRC>(source));
    node->colour.value = colorref;
    node->size.value = size;
    system_->root->children.value.push_back(DS_SafePtr<QVK_PtclSys_Node>(node));
    node->parent = system_->root.Get();
    return node;
  }

  // The render object, its tree prepared and spawned, advanced once.
  QVK_PtclSys_Obj& Build() {
    object_ = DS_SafePtr<DS_ABObj>(system_->CreateRenderObj());
    QVK_PtclSys_Obj& object = static_cast<QVK_PtclSys_Obj&>(*object_);
    time_.Advance(0.0f);  // the anchor's size and translucency controllers deliver
    object.Advance(0.02f);
    return object;
  }
  // Places the node's single particle at (x, y).
  static void Place(QVK_PtclSysNode_Picture& node, float x, float y) {
    ASSERT_EQ(node.physics->particles.size(), 1u);
    node.physics->particles.front()->position = D3DXVECTOR3(x, y, 0.0f);
  }
  // The frame the slide draws after the tree has advanced once more.
  Image Draw() {
    QVK_PtclSys_Obj& object = static_cast<QVK_PtclSys_Obj&>(*object_);
    time_.Advance(0.04f);
    object.Advance(0.04f);
    return Frame({object_}, object.NeedsBackground());
  }

  static int Channel(D3DCOLOR colour, int shift) { return static_cast<int>((colour >> shift) & 0xFF); }

  DS_TimeContext time_;
  ScopedTimeContext scopedTime_{&time_};
  std::unique_ptr<QVK_PtclSys_Constructor> system_;
  DS_SafePtr<DS_ABObj> object_;
};

TEST_F(DrawingNodesGpuTest, OnePictureParticleCoversItsQuadInItsColour) {
  Slide(0xFF000000);
  auto* node = AddNode(kWhiteTextureId, 0x000000FF, 16);  // red
  Build();
  Place(*node, 32.0f, 24.0f);
  const Image image = Draw();
  int covered = 0;
  for (uint32_t y = 0; y < image.height; ++y) {
    for (uint32_t x = 0; x < image.width; ++x) {
      const D3DCOLOR pixel = image.at(x, y) & 0xFFFFFF;
      if (pixel == 0) continue;
      EXPECT_TRUE(ColorNear(pixel, 0xFF0000, 2)) << x << ", " << y;
      EXPECT_TRUE(x >= 23 && x <= 40 && y >= 15 && y <= 32) << "outside the quad: " << x << ", " << y;
      ++covered;
    }
  }
  EXPECT_GE(covered, 15 * 15);
  EXPECT_LE(covered, 17 * 17);
}

// A picture node whose effect link names an id our module lacks, or a module we do not ship, draws with its
// class's own effect: the same frame as with its default link, on a canvas letterboxed into the window.
TEST_F(DrawingNodesGpuTest, APictureNodeNamingAnEffectWeLackDrawsWithItsClasssOwn) {
  const DS_HLSLEffectFile missingId(u"common_res.dll", 9999), missingModule(u"authoring_res.dll", 306);
  std::vector<uint32_t> first;
  for (const DS_HLSLEffectFile* link :
       {static_cast<const DS_HLSLEffectFile*>(nullptr), &missingId, &missingModule}) {
    SCOPED_TRACE(link != nullptr ? link->id : 0);
    object_.Release();
    StartSlide(fixtures::Picture{96, 48, std::vector<D3DCOLOR>(96 * 48, 0xFF000000)});
    system_ = std::make_unique<QVK_PtclSys_Constructor>();
    auto* node = AddNode(kWhiteTextureId, 0x000000FF, 16);
    if (link != nullptr) node->effectFile = *link;
    Build();
    Place(*node, 48.0f, 24.0f);
    const Image image = Draw();
    if (first.empty()) {
      first = image.pixels;
      int red = 0;
      for (uint32_t pixel : first) red += ColorNear(pixel & 0xFFFFFF, 0xFF0000, 2) ? 1 : 0;
      EXPECT_GT(red, 25);
    } else {
      EXPECT_EQ(image.pixels, first);
    }
  }
}

TEST_F(DrawingNodesGpuTest, NormalBlendingCoversAndAdditiveBlendingAdds) {
  for (const int additive : {0, 1}) {
    SCOPED_TRACE(additive);
    Slide(0xFF808080);
    auto* node = AddNode(kWhiteTextureId, 0x00FFFFFF, 16);
    node->colour.opacity.SetValue(50);  // half transparent
    node->additive.value = additive;
    Build();
    Place(*node, 32.0f, 24.0f);
    const Image image = Draw();
    // Over: a half of white and a half of grey; added: grey plus half of white.
    const int expected = additive != 0 ? 0xFF : 0xBF;
    EXPECT_NEAR(Channel(image.at(32, 24), 8), expected, 3) << Hex(image.at(32, 24));
    EXPECT_TRUE(ColorNear(image.at(5, 5) & 0xFFFFFF, 0x808080, 1));
  }
}

TEST_F(DrawingNodesGpuTest, TheShadowFallsDownRightOfTheQuads) {
  Slide(0xFFFFFFFF);
  auto* node = AddNode(kWhiteTextureId, 0x00FFFFFF, 16);  // white on white: only the shadow shows
  node->options.shadow.enabled.value = 1;
  Build();
  Place(*node, 32.0f, 24.0f);
  const Image image = Draw();
  // The quad spans 24..40 x 16..32; its shadow 10 units along 315 degrees spans about 31..47 x 23..39.
  EXPECT_LT(Channel(image.at(44, 36), 8), 0xE0) << Hex(image.at(44, 36));
  EXPECT_GT(Channel(image.at(44, 36), 8), 0x60) << "the shadow's amount is a half";
  for (const auto& [x, y] : {std::pair{18, 10}, {46, 10}, {18, 38}}) {
    EXPECT_TRUE(ColorNear(image.at(x, y) & 0xFFFFFF, 0xFFFFFF, 2))
        << x << ", " << y << ": " << Hex(image.at(x, y));
  }
  EXPECT_TRUE(ColorNear(image.at(32, 24) & 0xFFFFFF, 0xFFFFFF, 2)) << "the quad is drawn over its shadow";
}

TEST_F(DrawingNodesGpuTest, AnOuterGlowLightsAHaloAroundTheQuads) {
  // One background for both: the document keeps the picture it decoded first.
  constexpr D3DCOLOR kBackground = 0xFF303030;
  for (const int blendMode : {0, 3}) {
    SCOPED_TRACE(blendMode);
    Slide(kBackground);
    auto* node = AddNode(kWhiteTextureId, 0x00FFFFFF, 16);
    node->options.glow.enabled.value = 1;
    node->options.glow.blendMode.value = blendMode;  // the glow's colour: yellow
    Build();
    Place(*node, 32.0f, 24.0f);
    EXPECT_EQ(static_cast<QVK_PtclSys_Obj&>(*object_).NeedsBackground(), blendMode > 0 ? 1 : 0);
    platform::ComPtr<IDirect3DSurface9> screen;
    ASSERT_EQ(device().GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &screen), D3D_OK);
    const uint64_t drawnBefore = platform::RenderTargetWriteCount(screen.Get());
    const Image image = Draw();
    // Five writes to the screen either way: two clears, then the picture and the glow over it (the plain glow)
    // or the glow drawn with the scene in one pass after the pass's clear (over the background: the scene is
    // not copied there first), then the quads.
    EXPECT_EQ(platform::RenderTargetWriteCount(screen.Get()) - drawnBefore, 5u);
    const int base = Channel(kBackground, 0);
    const D3DCOLOR halo = image.at(43, 24);  // three units right of the quad
    EXPECT_GT(Channel(halo, 16), base + 0x30) << Hex(halo);
    EXPECT_GT(Channel(halo, 8), base + 0x30) << Hex(halo);
    // Blended over, the yellow glow covers some of the scene's blue; added, it leaves it as it was.
    if (blendMode == 0) {
      EXPECT_LT(Channel(halo, 0), base - 4) << Hex(halo);
    } else {
      EXPECT_NEAR(Channel(halo, 0), base, 3) << Hex(halo);
    }
    // Far from the quads the scene stays as it was, and the quad itself is drawn on top.
    EXPECT_TRUE(ColorNear(image.at(3, 3) & 0xFFFFFF, kBackground & 0xFFFFFF, 2)) << Hex(image.at(3, 3));
    EXPECT_TRUE(ColorNear(image.at(32, 24) & 0xFFFFFF, 0xFFFFFF, 2)) << Hex(image.at(32, 24));
  }
}

// A line's band, 40 units long and 10 wide, drawn white and with a picture whose top half is opaque: at a texture
// scale of 1 the band repeats its picture every 8 units along its length (the picture's height), so that the
// half-lit one shows along the whole band, half of it lit.
TEST_F(DrawingNodesGpuTest, ALineBandIsAsWideAsItsSegment) {
  for (const int picture : {kWhiteTextureId, kHalfLit}) {
    SCOPED_TRACE(picture);
    Slide(0xFF000000);
    auto* line = AddNode<QVK_PtclSysNode_Line>(picture, 0x00FFFFFF, 8);
    QVK_StraightWidehtLine& segment = *line->segments.items.front();
    segment.value = 40;
    segment.width.value.SetValue(10);
    line->textureScale.SetValue(0);  // a scale of 1
    Build();
    Place(*line, 12.0f, 24.0f);
    const Image image = Draw();
    if (picture == kHalfLit) {
      int lit = 0, litAtTheEnd = 0;
      for (uint32_t x = 12; x < 52; ++x) {
        const bool on = Channel(image.at(x, 24), 8) > 0x80;
        lit += on ? 1 : 0;
        litAtTheEnd += on && x >= 44 ? 1 : 0;
      }
      EXPECT_GE(lit, 14);
      EXPECT_LE(lit, 26);
      EXPECT_GE(litAtTheEnd, 3) << "the last repeat";
      continue;
    }
    // From x = 12 to 52 along the particle's x axis, 10 units across its centre line y = 24.
    int rows = 0, first = -1;
    for (uint32_t y = 0; y < image.height; ++y) {
      if (Channel(image.at(32, y), 8) > 0x80) {
        ++rows;
        if (first < 0) first = static_cast<int>(y);
      }
    }
    EXPECT_NEAR(rows, 10, 1);
    EXPECT_NEAR(first, 19, 1);
    EXPECT_GT(Channel(image.at(14, 24), 8), 0x80);
    EXPECT_GT(Channel(image.at(50, 24), 8), 0x80);
    EXPECT_LT(Channel(image.at(56, 24), 8), 0x10);
    EXPECT_LT(Channel(image.at(8, 24), 8), 0x10);
  }
}

TEST_F(DrawingNodesGpuTest, ANodeWithoutAFrameLeavesItsSiblingsBatchesInPlace) {
  Slide(0xFF000000);
  auto* red = AddNode(kWhiteTextureId, 0x000000FF, 12);
  auto* empty = AddNode(kMissing, 0x0000FF00, 12);
  auto* blue = AddNode(kWhiteTextureId, 0x00FF0000, 12);
  QVK_PtclSys_Obj& object = Build();
  Place(*red, 12.0f, 24.0f);
  Place(*empty, 32.0f, 24.0f);
  Place(*blue, 52.0f, 24.0f);
  ASSERT_FALSE(empty->HasFrame());
  const Image image = Draw();
  EXPECT_EQ(object.drawRecords.size(), 3u);
  EXPECT_TRUE(ColorNear(image.at(12, 24) & 0xFFFFFF, 0xFF0000, 2)) << Hex(image.at(12, 24));
  EXPECT_TRUE(ColorNear(image.at(52, 24) & 0xFFFFFF, 0x0000FF, 2)) << Hex(image.at(52, 24));
  EXPECT_TRUE(ColorNear(image.at(32, 24) & 0xFFFFFF, 0x000000, 2)) << Hex(image.at(32, 24));

  // A glow counts for the background only where it will draw.
  for (QVK_PtclSysNode_Picture* node : {red, empty, blue}) node->options.glow.enabled.value = 1;
  EXPECT_EQ(object.NeedsBackground(), 2);
  red->visible.value = 0;
  EXPECT_EQ(object.NeedsBackground(), 1);
}

// More quads than 16-bit indices reach: the last particle is drawn where it stands, not over another's
// corners.
TEST_F(DrawingNodesGpuTest, ParticlesBeyondSixteenBitIndicesAreDrawnWhereTheyAre) {
  Slide(0xFF000000);
  auto* node = AddNode(kWhiteTextureId, 0x000000FF, 8);
  constexpr unsigned kCount = 17000;
  auto* many = new QVK_PtclSysPhys_ConstPntGroup();
  many->countPerParent.value = kCount;
  node->physics = DS_SafePtr<QVK_PtclSysPhys_Points>(many);
  Build();
  ASSERT_EQ(many->particles.size(), kCount);
  for (const ParticleHandle& particle : many->particles) particle->position = D3DXVECTOR3(-100.0f, -100.0f, 0.0f);
  many->particles.back()->position = D3DXVECTOR3(48.0f, 24.0f, 0.0f);
  // The quad whose vertices 16-bit indices of the last quad would wrap round to.
  many->particles[kCount - 1 - 16384]->position = D3DXVECTOR3(16.0f, 24.0f, 0.0f);
  node->colour.value = 0x000000FF;
  const Image image = Draw();
  EXPECT_TRUE(ColorNear(image.at(48, 24) & 0xFFFFFF, 0xFF0000, 2)) << Hex(image.at(48, 24));
  EXPECT_TRUE(ColorNear(image.at(16, 24) & 0xFFFFFF, 0xFF0000, 2)) << Hex(image.at(16, 24));
  EXPECT_TRUE(ColorNear(image.at(32, 24) & 0xFFFFFF, 0x000000, 2)) << Hex(image.at(32, 24));
}

// A stripe line of 25,000 points: its band holds some 75,000 vertices, far past what 16-bit indices
// address, and is drawn whole, both sides to its far end.
TEST_F(DrawingNodesGpuTest, ABandPastSixteenBitIndicesIsDrawnToItsEnd) {
  Slide(0xFF000000);
  auto* line = AddNode<QVK_PtclSysNode_FractalLine>(kWhiteTextureId, 0x00FFFFFF, 8);
  auto* curves = new drawing_testing::TestCurves();
  curves->count = 25000;
  curves->curveFactor2Prm.value.Configure(1.0f, 0.0f, 50);  // 50 units long
  curves->curveFactor1Prm.value.Configure(1.0f, 0.0f, 6);   // 6 wide
  line->linePhysics = DS_SafePtr<QVK_PtclSysPhys_Curves>(curves);
  Build();
  Place(*line, 6.0f, 24.0f);
  const Image image = Draw();
  // From x = 6 to 56 along y = 24, 3 units to either side.
  for (const uint32_t x : {10u, 30u, 50u, 54u}) {
    for (const uint32_t y : {22u, 25u}) {
      EXPECT_GT(Channel(image.at(x, y), 8), 0x80) << x << "," << y << " " << Hex(image.at(x, y));
    }
  }
  EXPECT_LT(Channel(image.at(60, 24), 8), 0x10);
  EXPECT_LT(Channel(image.at(30, 30), 8), 0x10);
}

TEST_F(DrawingNodesGpuTest, TheQuadTakesThePicturesCellSize) {
  Slide(0xFF000000);
  auto* node = AddNode(kAtlas, 0x00FFFFFF, 0);
  auto* source = const_cast<QVK_TextureSRC*>(node->texture.value.Get());
  source->columns = 4;
  source->rows = 2;
  Build();
  // 16 pixels over 4 columns; a square picture of 4 x 2 cells has cells twice as high as they are wide.
  EXPECT_EQ(node->size.value, 4u);
  EXPECT_FLOAT_EQ(node->quadAxisY.y, 2.0f);
}

// The outer glow's blur is held to the cells of its capture that scattered quads can reach; the frame must be
// the one blurred over the whole capture. Quads by every edge of a canvas pillarboxed into the window, one
// partly off it, two close together, a plain node beside them; the glow blended over the screen or added to
// the scene in the slide's pass, with blurs of several reaches and captures of two sizes. A cell grid that
// missed a quad, the blur's spread or the view's scale, or triangles that read other texels than the canvas
// quad's pixels, changes pixels of the glow.
TEST_F(DrawingNodesGpuTest, AGlowBlurHeldToItsQuadsCellsDrawsTheWholeGlow) {
  constexpr uint32_t kCanvas = 80;  // shown 48 pixels wide from x 8
  std::vector<D3DCOLOR> gradient(size_t{kCanvas} * kCanvas);
  for (uint32_t y = 0; y < kCanvas; ++y)
    for (uint32_t x = 0; x < kCanvas; ++x)
      gradient[y * kCanvas + x] = 0xFF000000u | (x * 3) << 16 | (y * 3) << 8 | 0x20;
  // Two corners, an edge, one partly off the canvas, two close together; the plain node's quad lies between.
  const D3DXVECTOR3 spots[] = {{3.0f, 3.0f, 0.0f},   {77.0f, 40.0f, 0.0f}, {-2.0f, 70.0f, 0.0f},
                               {40.0f, 78.0f, 0.0f}, {60.0f, 58.0f, 0.0f}, {63.0f, 62.0f, 0.0f}};
  const struct {
    int blendMode, blurPasses;
    unsigned int strength;
  } cases[] = {{3, 1, 0}, {3, 0, 20}, {0, 2, 0}, {3, 3, 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "blend " << c.blendMode << ", passes " << c.blurPasses << ", strength "
                                    << c.strength);
    Image frames[2];
    for (const bool held : {false, true}) {
      QVK_PtclSysNode_Picture::heldGlowBlur = held;
      object_.Release();
      StartSlide(fixtures::Picture{kCanvas, kCanvas, gradient});
      system_ = std::make_unique<QVK_PtclSys_Constructor>();
      auto* glowing = AddNode(kWhiteTextureId, 0x0000C0FF, 10);  // orange quads with a blue glow
      auto* scattered = new QVK_PtclSysPhys_ConstPntGroup();
      scattered->countPerParent.value = static_cast<unsigned>(std::size(spots));
      glowing->physics = DS_SafePtr<QVK_PtclSysPhys_Points>(scattered);
      glowing->options.glow.enabled.value = 1;
      glowing->options.glow.blendMode.value = c.blendMode;
      glowing->options.glow.blurPasses.value = c.blurPasses;
      glowing->options.glow.blur.strength.value = c.strength;
      glowing->options.glow.colour.value = 0x00FF0000;  // blue
      auto* plain = AddNode(kWhiteTextureId, 0x000040FF, 12);
      Build();
      ASSERT_EQ(scattered->particles.size(), std::size(spots));
      for (size_t i = 0; i < std::size(spots); ++i) scattered->particles[i]->position = spots[i];
      Place(*plain, 30.0f, 30.0f);
      frames[held] = Draw();
    }
    QVK_PtclSysNode_Picture::heldGlowBlur = true;
    int glowing = 0;  // pixels bluer than the scene: only the glow has blue
    for (const D3DCOLOR pixel : frames[0].pixels) glowing += (pixel & 0xFF) > 0x30 ? 1 : 0;
    EXPECT_GT(glowing, 60);
    for (uint32_t y = 0; y < frames[0].height; ++y)
      for (uint32_t x = 0; x < frames[0].width; ++x)
        ASSERT_EQ(Hex(frames[1].at(x, y)), Hex(frames[0].at(x, y))) << "at " << x << ", " << y;
  }
}

}  // namespace
