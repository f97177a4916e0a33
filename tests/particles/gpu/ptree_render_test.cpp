// Particle trees drawn on the headless device with the effects of common_res.dll: leaves draw their
// sprites where they belong (however many), the glow over the scene ends the renderer's layer and
// lights the pixels around the sprites, ribbons and trails repeat their picture along their length, the
// inner glow of a curve at strength 0 leaves its targets alone, and balloons hand their light-map weights
// to the effect.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "archive_writer/records_resources.h"
#include "archive_writer/records_scene.h"
#include "document/register_classes.h"
#include "document/renderer_fixture.h"
#include "document/texture_source.h"
#include "geometry/register_classes.h"
#include "particles/register_classes.h"
#include "particles/sources/line_physics.h"
#include "particles/trees/curve_node.h"
#include "particles/trees/leaf.h"
#include "particles/trees/quad_chunk.h"
#include "particles/trees/tree_node.h"
#include "platform/sys/crt_rand.h"
#include "render/buffer_lock.h"
#include "ribbon_fixture.h"

namespace {

using platform::testing::Image;

constexpr D3DCOLOR kBlack = 0xFF000000, kWhite = 0xFFFFFFFF;
const archive_writer::LinkRecord kBackground{u"bg.png", 1};
const archive_writer::LinkRecord kDot{u"dot.png", 2};
const archive_writer::LinkRecord kHalf{u"half.png", 3};  // the top half opaque white, the rest clear

// The white dot (or another picture of the document) as a node's picture.
void ShowDot(QVK_AlerterTextureSRC& texture, const archive_writer::LinkRecord& picture = kDot) {
  auto* source = new QVK_ResIDTex();
  source->links = {DS_ImageFileLink(picture.path, static_cast<int32_t>(picture.id))};
  texture.SetValue(DS_SafePtr<QVK_TextureSRC>(source));
}

int Brightest(D3DCOLOR c) {
  return std::max(
      {static_cast<int>((c >> 16) & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>(c & 0xFF)});
}

class ParticleTreeRender : public renderer_testing::RendererTest {
 protected:
  static void SetUpTestSuite() {
    RegisterGeometryClasses();
    RegisterDocumentClasses();
    RegisterParticleClasses();
  }

  void SetUp() override {
    RendererTest::SetUp();
    if (HasFatalFailure()) return;
    platform::SRand(1);
    // The document holds a black background of the target's size and an opaque white dot; the slide
    // shows the canvas directly on the target, one unit a pixel.
    archive_writer::DocResManagerRecord record;
    record.images.push_back({kBackground, {{resource_testing::SolidPng(kWidth, kHeight, kBlack), 0.0f}}});
    record.images.push_back({kDot, {{resource_testing::SolidPng(8, 8, kWhite), 0.0f}}});
    std::vector<D3DCOLOR> half(64, 0x00000000);
    std::fill(half.begin(), half.begin() + 32, kWhite);
    record.images.push_back({kHalf, {{fixtures::Png(fixtures::Picture{8, 8, half}, 4), 0.0f}}});
    archive_writer::SlideRendererRecord light;
    light.background = kBackground;
    StartRenderer(record, light, 3);
  }

  // A leaf of `size`-unit white sprites on a grid of rows x columns cells over a width x height
  // rectangle around the root.
  static std::pair<TreeNodeHandle, QVK_PSTree_Leaf*> GridLeaf(unsigned int rows, unsigned int columns,
                                                              unsigned int width, unsigned int height,
                                                              unsigned int size) {
    auto* leaf = new QVK_PSTree_Leaf();
    auto* group = new QVK_PSSource_Group();
    group->size.SetValue(100);
    group->rows.value = rows;
    group->columns.value = columns;
    auto* rect = new QVK_VFigure_Rect();
    rect->width.value = width;
    rect->height.value = height;
    group->figure.SetValue(DS_SafePtr<QVK_VFigure>(rect));
    leaf->geometry = DS_SafePtr<QVK_PtclSys_Geometry>(group);
    leaf->size.value = size;
    leaf->colours.colours.value = {0xFFFFFF};
    ShowDot(leaf->texture);
    return {TreeNodeHandle(leaf), leaf};
  }

  // A tree at `position` with `node` as its one first-level node, built as the slide builds it and
  // advanced past the frames that start its clock.
  DS_SafePtr<DS_ABObj> Build(const TreeNodeHandle& node, D3DXVECTOR3 position) {
    QVK_PSTree_Root stored;
    stored.position.Assign(position);
    stored.children.value.push_back(node);
    DS_SafePtr<DS_ABObj> object(stored.CreateRenderObj());
    for (int frame = 0; frame < 3; ++frame) object->Advance(0.02f * static_cast<float>(frame));
    return object;
  }

  Image Draw(const DS_SafePtr<DS_ABObj>& object) { return Frame({object}, object->NeedsBackground()); }
};

TEST_F(ParticleTreeRender, LeafDrawsSpritesWhereTheyBelong) {
  // Two 8-unit sprites, 16 units apart, around the root at (32, 24): over [20, 28) and [36, 44).
  const auto [node, leaf] = GridLeaf(1, 2, 32, 0, 8);
  const DS_SafePtr<DS_ABObj> tree = Build(node, D3DXVECTOR3(32.0f, 24.0f, 0.0f));
  ASSERT_EQ(leaf->Particles().size(), 2u);
  const Image image = Draw(tree);
  for (const uint32_t x : {21u, 27u, 37u, 43u}) {
    EXPECT_EQ(image.at(x, 21) & 0xFFFFFF, 0xFFFFFFu) << x;
    EXPECT_EQ(image.at(x, 26) & 0xFFFFFF, 0xFFFFFFu) << x;
  }
  for (const uint32_t x : {18u, 31u, 33u, 46u}) EXPECT_EQ(image.at(x, 24) & 0xFFFFFF, 0u) << x;
  EXPECT_EQ(image.at(24, 17) & 0xFFFFFF, 0u);
  EXPECT_EQ(image.at(24, 30) & 0xFFFFFF, 0u);
}

TEST_F(ParticleTreeRender, ManySpritesDrawWithoutWrappingTheirIndices) {
  // 20,000 sprites 1000 units apart: only the last one lies on the target, at (32, 24). With 16-bit
  // indices its quad would be drawn from another particle's vertices, far away.
  const auto [node, leaf] = GridLeaf(100, 200, 200000, 100000, 4);
  const DS_SafePtr<DS_ABObj> tree = Build(node, D3DXVECTOR3(32.0f - 99500.0f, 24.0f - 49500.0f, 0.0f));
  ASSERT_EQ(leaf->Particles().size(), 20000u);
  const Image image = Draw(tree);
  EXPECT_EQ(image.at(32, 24) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(image.at(5, 5) & 0xFFFFFF, 0u);
  auto& mesh = static_cast<QVK_PtclSys_Mesh&>(*tree);
  ASSERT_EQ(mesh.records.size(), 1u);
  EXPECT_TRUE(mesh.records[0].WideIndices());
}

TEST_F(ParticleTreeRender, GlowOverTheSceneEndsTheLayerAndLightsAroundTheSprites) {
  std::vector<Image> images;
  for (const int mode : {0, 2}) {
    const auto [node, leaf] = GridLeaf(1, 2, 32, 0, 8);
    leaf->drawMode.value = mode;
    leaf->glowColour.value = 0xFFFFFF;
    leaf->glowBrightness.SetValue(50);
    leaf->glowPasses.value = 1;
    const DS_SafePtr<DS_ABObj> tree = Build(node, D3DXVECTOR3(32.0f, 24.0f, 0.0f));
    EXPECT_EQ(tree->NeedsBackground(), mode == 2 ? 1 : 0);
    images.push_back(Draw(tree));
    // The layer the glow asked for was ended by the leaf, so the frame reached the screen.
    EXPECT_FALSE(renderer_->PassOpen());
    EXPECT_TRUE(renderer_->viewStack.empty());
  }
  // The sprites themselves in both; around them light only with the glow.
  EXPECT_EQ(images[0].at(24, 24) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(images[1].at(24, 24) & 0xFFFFFF, 0xFFFFFFu);
  for (const auto& [x, y] : {std::pair{24u, 18u}, std::pair{24u, 30u}, std::pair{17u, 24u}, std::pair{32u, 24u}}) {
    EXPECT_EQ(Brightest(images[0].at(x, y)), 0) << x << "," << y;
    EXPECT_GT(Brightest(images[1].at(x, y)), 8) << x << "," << y;
  }
  // Far from the sprites the scene is left as it was.
  EXPECT_EQ(Brightest(images[1].at(2, 2)), 0);
}

// A canvas far larger than the small window it is shown in (2048 x 512, letterboxed into the 64 x 48 screen at
// 1/32, from y 16 to 32) on a black background: a glow's targets follow the canvas, larger than the device
// makes them on a small back buffer.
class ParticleTreeOnALargeCanvas : public ParticleTreeRender {
 protected:
  void SetUp() override {
    // A device that makes no render target longer on a side than its back buffer (or kSmallTargetSide), as
    // on the software rasteriser, wherever the test runs.
    deviceOptions_.renderTargets = platform::RenderTargetLimit::kBackBuffer;
    RendererTest::SetUp();
    if (HasFatalFailure()) return;
    platform::SRand(1);
    archive_writer::DocResManagerRecord record;
    record.images.push_back({kBackground, {{resource_testing::SolidPng(2048, 512, kBlack), 0.0f}}});
    record.images.push_back({kDot, {{resource_testing::SolidPng(8, 8, kWhite), 0.0f}}});
    archive_writer::SlideRendererRecord light;
    light.background = kBackground;
    StartRenderer(record, light, 1, true);
  }
};

// A leaf's glow in a small window glows around its sprites and nowhere else: its targets are made at the
// largest size of the canvas's proportions the device gives, and the scene beyond the glow's reach is as
// without the leaf (a glow composed from targets that were never made painted its colour over the whole canvas).
TEST_F(ParticleTreeOnALargeCanvas, AGlowWhoseTargetsTheDeviceCannotMakeAtFullSizeGlowsOnlyAroundItsSprites) {
  const struct {
    int drawMode;
    unsigned int strength;
    int passes;
  } cases[] = {{1, 0, 32}, {1, 70, 12}, {2, 40, 20}};
  // Two 160-unit sprites at canvas (512, 256) and (1536, 256): 5 pixels on the screen at (16, 24) and (48, 24).
  const auto nearSprites = [](uint32_t x, uint32_t y, int reach) {
    const int dy = std::abs(static_cast<int>(y) - 24);
    return dy <= reach &&
           (std::abs(static_cast<int>(x) - 16) <= reach || std::abs(static_cast<int>(x) - 48) <= reach);
  };
  const auto channelGap = [](D3DCOLOR a, D3DCOLOR b) {
    int most = 0;
    for (int shift : {0, 8, 16})
      most =
          std::max(most, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
    return most;
  };
  const Image without = Frame();
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << c.drawMode << ", strength " << c.strength << ", passes "
                                      << c.passes);
    Image images[2];
    for (int run = 0; run < 2; ++run) {
      platform::SRand(1);
      const auto [node, leaf] = GridLeaf(1, 2, 2048, 0, 160);
      leaf->drawMode.value = run == 0 ? 0 : c.drawMode;
      leaf->glowSurface.strength.value = c.strength;
      leaf->glowColour.value = 0x40C0FF;
      leaf->glowBrightness.SetValue(250);
      leaf->glowPasses.value = c.passes;
      const DS_SafePtr<DS_ABObj> tree = Build(node, D3DXVECTOR3(1024.0f, 256.0f, 0.0f));
      images[run] = Draw(tree);
      EXPECT_FALSE(renderer_->PassOpen());
      if (run == 0) continue;
      // Targets made smaller than the canvas asks for, in its proportions (4 : 1).
      const QVK_BlurSurface& surface = leaf->glowSurface;
      ASSERT_TRUE(surface.HasTargets());
      EXPECT_LT(surface.targetScale, 1.0f);
      EXPECT_LE(surface.targetWidth, 2048u * (100u - c.strength) / 100u);
      EXPECT_NEAR(static_cast<float>(surface.targetWidth) / static_cast<float>(surface.targetHeight), 4.0f, 0.05f);
    }
    int far = 0, lit = 0, litFarOff = 0;
    for (uint32_t y = 0; y < kHeight; ++y) {
      for (uint32_t x = 0; x < kWidth; ++x) {
        const bool near = nearSprites(x, y, 12);
        // Beyond the glow's reach: the scene as without the leaf.
        if (!near && channelGap(images[1].at(x, y), without.at(x, y)) > 2) ++far;
        // The glow lights the pixels round the sprites that the sprites alone leave black.
        if (near && !nearSprites(x, y, 2) && channelGap(images[1].at(x, y), images[0].at(x, y)) >= 16) ++lit;
        if (!near && channelGap(images[0].at(x, y), without.at(x, y)) > 2) ++litFarOff;
      }
    }
    EXPECT_EQ(far, 0);
    EXPECT_EQ(litFarOff, 0);
    EXPECT_GE(lit, 8);
    // The sprites themselves.
    EXPECT_GT(Brightest(images[0].at(16, 24)), 200);
    EXPECT_GT(Brightest(images[0].at(48, 24)), 200);
  }
}

// Ribbons turn their sides over where a line bends the other way, so the tree's drawing techniques meet
// triangles of both windings: a quad and its mirror image are both drawn.
TEST_F(ParticleTreeRender, DrawingTechniquesDrawBothWindings) {
  EffectRef effect = manager_->GetEffect(DS_HLSLEffectFile(u"common_res.dll", 185));
  ASSERT_TRUE(effect);
  const platform::ComPtr<IDirect3DTexture9> white = MakeTexture(4, 4, std::vector<D3DCOLOR>(16, kWhite));
  for (const char* technique : {"BlendNormal", "BlendNormal_AlphaPM", "BlendSum", "PartyBalloon"}) {
    SCOPED_TRACE(technique);
    DynamicMeshChunk chunk;
    QuadPattern pattern;
    ASSERT_TRUE(pattern.Prepare(chunk, 2));
    {
      VertexLock locked(chunk);
      ASSERT_TRUE(locked && locked.Count(8) == 8);
      ParticleVertex24* v = locked.As<ParticleVertex24>(0);
      // Around (24, 24) as a leaf writes its corners; around (40, 24) the same mirrored across its width.
      const float xs[2][4] = {{20.0f, 20.0f, 28.0f, 28.0f}, {44.0f, 44.0f, 36.0f, 36.0f}};
      const float ys[4] = {28.0f, 20.0f, 28.0f, 20.0f};
      for (int q = 0; q < 2; ++q) {
        for (int c = 0; c < 4; ++c) v[4 * q + c] = {xs[q][c], ys[c], 0.0f, kWhite, 0.5f, 0.5f};
      }
    }
    for (const char* texture : {"Texture0", "Texture1", "Texture2"}) effect->SetTexture(texture, white.Get());
    const float weights[3] = {1.0f, 0.0f, 0.0f};
    effect->SetFloatArray("LightMapsOpacity", weights, 3);
    device().BeginScene();
    ClearTo(kBlack);
    chunk.DrawEffect24(effect.Get(), technique);
    device().EndScene();
    const Image image = Read();
    EXPECT_EQ(image.at(24, 24) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(image.at(40, 24) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(image.at(32, 24) & 0xFFFFFF, 0u);
  }
}

// A curve node below a stem that gives the root one particle: one straight ribbon, 40 units long and 10
// wide, across the root at (32, 24).
std::pair<TreeNodeHandle, QVK_PSTree_Curve*> RibbonUnderStem(TreeNodeHandle& stemHandle) {
  QVK_PSTree_Curve* curve = ribbon_testing::StraightWhiteRibbon();
  ShowDot(curve->texture);
  TreeNodeHandle curveHandle(curve);
  stemHandle = TreeNodeHandle(ribbon_testing::StemOfOneParticle(curveHandle));
  return {curveHandle, curve};
}

// Bands that repeat their picture along their length, 40 units long: a curve's ribbon 10 wide across the middle,
// repeating it every 10 units, and the trail a root leaves as it moves down the middle column from y 4 to 44,
// 10 wide (5 either way) and repeating it every 5 units. A picture whose top half is opaque shows along the
// whole band, half of it lit.
TEST_F(ParticleTreeRender, RibbonsRepeatTheirPictureAlongTheirLength) {
  struct Case {
    const char* what;
    std::function<DS_SafePtr<DS_ABObj>()> make;
    bool down;  // the band runs down the middle column, else across the middle row
  };
  const std::vector<Case> cases = {
      {"curve's ribbon",
       [this] {
         TreeNodeHandle stem;
         const auto [node, curve] = RibbonUnderStem(stem);
         ShowDot(curve->texture, kHalf);
         return Build(stem, D3DXVECTOR3(32.0f, 24.0f, 0.0f));
       },
       false},
      {"trail",
       [this] {
         auto* trace = new QVK_PSTree_Trace();
         trace->size.value = 5;
         trace->pointLifetime.value = 10.0f;
         trace->colours.colours.value = {0xFFFFFF};
         ShowDot(trace->texture, kHalf);
         DS_SafePtr<DS_ABObj> tree = Build(TreeNodeHandle(trace), D3DXVECTOR3(32.0f, 4.0f, 0.0f));
         QVK_PSTree_Root& root = *static_cast<QVK_PtclSys_Mesh&>(*tree).root;
         for (int frame = 1; frame <= 20; ++frame) {
           root.position.Assign(D3DXVECTOR3(32.0f, 4.0f + 2.0f * static_cast<float>(frame), 0.0f));
           tree->Advance(0.04f + 0.02f * static_cast<float>(frame));
         }
         return tree;
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Image image = Draw(c.make());
    int lit = 0, litAtTheEnd = 0;
    for (uint32_t i = 0; i < 40; ++i) {
      const bool on = Brightest(c.down ? image.at(32, 4 + i) : image.at(12 + i, 24)) > 128;
      lit += on ? 1 : 0;
      litAtTheEnd += on && i >= 30 ? 1 : 0;
    }
    EXPECT_GE(lit, 14);
    EXPECT_LE(lit, 26);
    EXPECT_GE(litAtTheEnd, 3) << "the last repeat is lit too";
  }
}

TEST_F(ParticleTreeRender, InnerGlowAtStrengthZeroLeavesItsTargetsAlone) {
  for (const unsigned int strength : {0u, 50u}) {
    SCOPED_TRACE(strength);
    TreeNodeHandle stem;
    const auto [node, curve] = RibbonUnderStem(stem);
    curve->innerGlow.strength.value = strength;
    curve->innerGlow.colour.value = 0x0000FF;
    const DS_SafePtr<DS_ABObj> tree = Build(stem, D3DXVECTOR3(32.0f, 24.0f, 0.0f));
    ASSERT_EQ(curve->Curves()->stripes.size(), 1u);
    ASSERT_TRUE(curve->innerGlow.targetA && curve->innerGlow.targetC);
    // Marks in the glow's targets.
    for (IDirect3DTexture9* target : {curve->innerGlow.targetA.Get(), curve->innerGlow.targetC.Get()}) {
      SurfaceRef level;
      target->GetSurfaceLevel(0, &level);
      device().SetRenderTarget(0, level.Get());
      device().Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF123456, 1.0f, 0);
    }
    SurfaceRef backBuffer;
    device().GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer);
    device().SetRenderTarget(0, backBuffer.Get());
    const Image image = Draw(tree);
    // The ribbon is drawn either way, along its whole length.
    for (const uint32_t x : {16u, 32u, 48u}) EXPECT_GT(Brightest(image.at(x, 24)), 200) << x;
    EXPECT_EQ(Brightest(image.at(32, 10)), 0);
    EXPECT_EQ(Brightest(image.at(5, 24)), 0);
    EXPECT_EQ(Brightest(image.at(60, 24)), 0);
    SurfaceRef mask;
    curve->innerGlow.targetC->GetSurfaceLevel(0, &mask);
    const Image marks = Read(mask.Get());
    if (strength == 0) {
      EXPECT_EQ(marks.at(1, 1), 0xFF123456u);
      EXPECT_EQ(marks.at(32, 24), 0xFF123456u);
    } else {
      EXPECT_NE(marks.at(32, 24) & 0xFFFFFF, 0x123456u);
    }
    SurfaceRef target;
    device().GetRenderTarget(0, &target);
    EXPECT_EQ(target.Get(), backBuffer.Get());
  }
}

TEST_F(ParticleTreeRender, BalloonsWeighTheirLightMaps) {
  // Draw mode 2 counts a layer for the slide, which the balloon ends although it draws no glow.
  const struct {
    unsigned int first, second;
    int drawMode;
    float expected[3];
  } cases[] = {{0, 0, 0, {1.0f, 0.0f, 0.0f}}, {25, 80, 2, {1.0f, 0.25f, 0.8f}}};
  for (const auto& c : cases) {
    auto* balloon = new QVK_PartyBalloon();
    auto* point = new QVK_PSGeometry_Point();
    point->size.SetValue(100);
    balloon->geometry = DS_SafePtr<QVK_PtclSys_Geometry>(point);
    balloon->size.value = 8;
    balloon->colours.colours.value = {0xFFFFFF};
    balloon->blendMode.value = 1;  // not used by balloons
    ShowDot(balloon->texture);
    balloon->lightMap1Opacity.SetValue(c.first);
    balloon->lightMap2Opacity.SetValue(c.second);
    balloon->drawMode.value = c.drawMode;
    const DS_SafePtr<DS_ABObj> tree = Build(TreeNodeHandle(balloon), D3DXVECTOR3(32.0f, 24.0f, 0.0f));
    EXPECT_EQ(tree->NeedsBackground(), c.drawMode == 2 ? 1 : 0);
    const Image image = Draw(tree);
    EXPECT_FALSE(renderer_->PassOpen());
    EXPECT_EQ(image.at(32, 24) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(image.at(20, 24) & 0xFFFFFF, 0u);
    float weights[3] = {};
    static_cast<QVK_PtclSys_Mesh&>(*tree).root->loadedEffect->GetFloatArray("LightMapsOpacity", weights, 3);
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(weights[i], c.expected[i]) << i;
  }
}

// The slide no object may spoil (a letterboxed canvas shown at half its size, a square behind and one in
// front), with the particle classes registered.
class ParticleTreeBetweenSquares : public renderer_testing::SandwichTest {
 protected:
  static void SetUpTestSuite() {
    RegisterGeometryClasses();
    RegisterDocumentClasses();
    RegisterParticleClasses();
  }
};

// A curve's inner glow held to the area its ribbon can reach draws the same pixels as passes over the whole
// targets: a ribbon across the canvas's lower right corner, half under the square in front, whose glow blurs
// at nearly the canvas's own size (so that the area is narrower than the targets); at strength 0 the glow's
// share shows.
TEST_F(ParticleTreeBetweenSquares, AnInnerGlowHeldToItsRibbonDrawsAsPassesOverTheWholeTargets) {
  const struct {
    unsigned int strength;
    bool bound;
  } cases[] = {{0, true}, {1, false}, {1, true}, {30, false}, {30, true}};
  std::vector<Image> images;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.strength << (c.bound ? " held" : " whole"));
    platform::SRand(1);
    TreeNodeHandle stem;
    const auto [node, curve] = RibbonUnderStem(stem);
    ShowDot(curve->texture, {u"common_res.dll", 228});  // the module's band, opaque along its centre line
    curve->innerGlow.strength.value = c.strength;
    curve->innerGlow.colour.value = 0xFF0000;  // blue
    curve->boundInnerGlow = c.bound;
    QVK_PSTree_Root stored;
    stored.position.Assign(D3DXVECTOR3(110.0f, 27.0f, 0.0f));
    stored.children.value.push_back(stem);
    const DS_SafePtr<DS_ABObj> tree(stored.CreateRenderObj());
    images.push_back(DrawBetween(tree, 4));
    // The ribbon shows from its left end, left of the square in front, to the canvas's edge.
    EXPECT_GT(Brightest(images.back().at(47, 29)), 200);
    EXPECT_GT(Brightest(images.back().at(62, 29)), 120);
  }
  auto differing = [](const Image& a, const Image& b) {
    int count = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) count += a.pixels[i] != b.pixels[i] ? 1 : 0;
    return count;
  };
  EXPECT_GT(differing(images[0], images[1]), 10);
  EXPECT_EQ(differing(images[1], images[2]), 0);
  EXPECT_EQ(differing(images[3], images[4]), 0);
}

// A leaf's glow held to the area its sprites can reach draws the same pixels as passes over the whole targets:
// four sprites at the canvas's corners, past its edges and beside both squares, glowing at the canvas's size
// and at 60% of it, with 0 and 2 more blur passes, laid over the scene (draw mode 1) and screened over the
// scene drawn so far (mode 2, whose blur alone is held).
TEST_F(ParticleTreeBetweenSquares, AGlowHeldToItsSpritesDrawsAsPassesOverTheWholeTargets) {
  const struct {
    int drawMode;
    unsigned int strength;
    int passes;
  } cases[] = {{1, 0, 0}, {1, 40, 0}, {1, 40, 2}, {1, 0, 2}, {2, 40, 1}};
  auto differing = [](const Image& a, const Image& b) {
    int count = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) count += a.pixels[i] != b.pixels[i] ? 1 : 0;
    return count;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << c.drawMode << ", strength " << c.strength << ", passes "
                                      << c.passes);
    Image images[3];
    for (int run = 0; run < 3; ++run) {
      platform::SRand(1);
      auto* leaf = new QVK_PSTree_Leaf();
      auto* group = new QVK_PSSource_Group();
      group->size.SetValue(100);
      group->rows.value = 2;
      group->columns.value = 2;
      auto* rect = new QVK_VFigure_Rect();
      rect->width.value = 248;  // sprites at x 2 and 126
      rect->height.value = 56;  // and y 2 and 30 of the 128 x 32 canvas
      group->figure.SetValue(DS_SafePtr<QVK_VFigure>(rect));
      leaf->geometry = DS_SafePtr<QVK_PtclSys_Geometry>(group);
      leaf->size.value = 12;
      leaf->colours.colours.value = {0xFFFFFF};
      ShowDot(leaf->texture, {u"bg.png", 1});  // opaque slate: its glow reaches as far as a glow can
      leaf->drawMode.value = run == 0 ? 0 : c.drawMode;
      leaf->glowSurface.strength.value = c.strength;
      leaf->glowColour.value = 0x40C0FF;
      leaf->glowBrightness.SetValue(250);  // faint tails of the blur show
      leaf->glowPasses.value = c.passes;
      QVK_PSTree_Leaf::boundGlow = run != 1;
      QVK_PSTree_Root stored;
      stored.position.Assign(D3DXVECTOR3(64.0f, 16.0f, 0.0f));
      stored.children.value.push_back(TreeNodeHandle(leaf));
      const DS_SafePtr<DS_ABObj> tree(stored.CreateRenderObj());
      images[run] = DrawBetween(tree, 4);
    }
    QVK_PSTree_Leaf::boundGlow = true;
    // The glow shows (it lights more than the sprites), and held, it is the glow drawn whole.
    EXPECT_GT(differing(images[0], images[1]), 40);
    EXPECT_EQ(differing(images[1], images[2]), 0);
  }
}

}  // namespace
