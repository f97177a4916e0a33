// Effects a project stores for its particle objects are kept where they serve: the node-tree picture node (with
// its shadow and glow), the particle tree (its root's effect, a leaf's glow, a curve's inner glow, on targets of
// the size asked for and on shrunk ones), the classic systems, presets, lines and firefly trails, each in each of
// its modes, given an effect that offers only the techniques that mode draws with, painting magenta (a colour our
// effects never make for them); an effect without any one of them gives way to the class's own, with one line
// naming the object's class; a mode changed while the show runs asks again. A picture node without its picture
// says so; magnified sprites, scrolled or not, show their picture's own edges. Each case on a fresh slide, of the
// window's size unless its row says otherwise.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "archive_writer/records_resources.h"
#include "archive_writer/records_scene.h"
#include "document/register_classes.h"
#include "document/renderer_fixture.h"
#include "document/texture_source.h"
#include "geometry/register_classes.h"
#include "particles/classic/brownian.h"
#include "particles/classic/burst_fountain_smoke.h"
#include "particles/classic/path_lines.h"
#include "particles/effects/look_effects.h"
#include "particles/nodes/node_tree_system.h"
#include "particles/nodes/picture_node.h"
#include "particles/register_classes.h"
#include "particles/sources/geometry.h"
#include "particles/sources/point_physics.h"
#include "particles/trees/curve_node.h"
#include "particles/trees/leaf.h"
#include "particles/trees/tree_node.h"
#include "platform/sys/crt_rand.h"
#include "platform/sys/strings.h"
#include "render/time_context.h"
#include "ribbon_fixture.h"

namespace particle_author_effects {

using platform::testing::ColorNear;
using platform::testing::Hex;
using platform::testing::Image;

constexpr D3DCOLOR kGrey = 0xFF404040;
struct Size {
  uint32_t width = 0, height = 0;
};
// A slide's canvas (the window's size when empty) and the part of it that a path camera shows (the whole when
// empty).
struct SlideShape {
  Size canvas, view;
};
const DS_HLSLEffectFile kAuthorEffect(u"author.fx", 7001);
const archive_writer::LinkRecord kDot{u"dot.png", 2};

std::string MagentaEffect(const std::vector<const char*>& names) {
  std::string source = "float4 Magenta() : COLOR0 { return float4(1.0, 0.0, 1.0, 1.0); }\n";
  for (const char* name : names)
    source += std::string("technique ") + name +
              " { pass P0 { AlphaBlendEnable = false; PixelShader = compile ps_2_0 Magenta(); } }\n";
  return source;
}

int MagentaPixels(const Image& image) {
  int n = 0;
  for (const D3DCOLOR c : image.pixels) n += ColorNear(c | 0xFF000000, 0xFFFF00FF, 8) ? 1 : 0;
  return n;
}

// The line of an object of `objectClass` whose stored effect lacks `technique`, the own effect of `ownClass`
// standing in.
std::string Lacks(const std::string& objectClass, const std::string& ownClass, const char* technique) {
  const std::string own = objectClass == ownClass ? "the class's own effect" : "the own effect of " + ownClass;
  return objectClass + ": effect \"author.fx\": it has no technique \"" + technique + "\" that it draws with; " +
         own + " is used";
}

// `names` without `left`, and a technique none of our objects draws with, so that the effect is never empty.
std::vector<const char*> Without(const std::vector<const char*>& names, const char* left) {
  std::vector<const char*> rest = {"Unused"};
  for (const char* name : names) {
    if (std::string(name) != left) rest.push_back(name);
  }
  return rest;
}

// Said `line` exactly once.
void ExpectSaidOnce(const std::string& said, const std::string& line) {
  const size_t at = said.find(line);
  EXPECT_NE(at, std::string::npos) << said;
  EXPECT_EQ(said.find(line, at + 1), std::string::npos) << "said twice: " << said;
}

class AuthorParticleEffectsTest : public renderer_testing::RendererTest {
 protected:
  static void SetUpTestSuite() {
    RegisterGeometryClasses();
    RegisterChronoClasses();
    RegisterDocumentClasses();
    RegisterParticleClasses();
  }
  // A device that makes no render target longer on a side than its back buffer (or kSmallTargetSide), as on the
  // software rasteriser, wherever the test runs: the targets of a canvas larger than that are shrunk.
  void SetUp() override {
    deviceOptions_.renderTargets = platform::RenderTargetLimit::kBackBuffer;
    RendererTest::SetUp();
  }

  // A fresh document and slide of `shape`: a grey canvas, "dot.png" 8 x 8 white, `extra` in the image table when
  // given, and `effect` stored under the author's link.
  void FreshSlide(const std::string& effect, const archive_writer::ImageTableEntry* extra = nullptr,
                  const SlideShape& shape = {}) {
    renderer_.reset();
    manager_ = std::make_unique<DS_DocResManager>();
    SetCurrentDocumentSlot(manager_.get());
    const Size canvas = shape.canvas.width != 0 ? shape.canvas : Size{kWidth, kHeight};
    archive_writer::DocResManagerRecord record;
    record.images.push_back(
        {{u"bg.png", 1}, {{resource_testing::SolidPng(canvas.width, canvas.height, kGrey), 0.0f}}});
    record.images.push_back({kDot, {{resource_testing::SolidPng(8, 8, 0xFFFFFFFF), 0.0f}}});
    if (extra != nullptr) record.images.push_back(*extra);
    FileBlob blob;
    blob.name = kAuthorEffect.path;
    blob.data.assign(effect.begin(), effect.end());
    record.tableB.push_back({{kAuthorEffect.path, kAuthorEffect.id}, {blob}});
    archive_writer::SlideRendererRecord light;
    light.background = {u"bg.png", 1};
    if (shape.view.width == 0) {
      StartRenderer(record, light, DS_RenderContext::kDirect);
      return;
    }
    light.camera.mode = DSM_Camera::kPath;
    light.camera.viewWidth = shape.view.width;
    light.camera.viewHeight = shape.view.height;
    StartRenderer(record, light, DS_RenderContext::kFitInside);
  }

  // `make`'s object on a fresh slide (of `shape`) storing `effect`, played from one seed; what stderr got meanwhile
  // in `said`.
  Image PlayOnFreshSlide(const std::string& effect, const std::function<DS_SafePtr<DS_ABObj>()>& make,
                         std::string* said, const SlideShape& shape = {}) {
    FreshSlide(effect, nullptr, shape);
    if (HasFatalFailure()) return Image{};
    platform::SRand(1);
    ::testing::internal::CaptureStderr();
    const Image image = Play(make());
    *said = ::testing::internal::GetCapturedStderr();
    return image;
  }

  Image Play(const DS_SafePtr<DS_ABObj>& object) {
    Image image;
    for (int i = 0; i <= 3; ++i) {
      time_.Advance(0.02f * static_cast<float>(i));
      object->AdvanceTime(0.02f * static_cast<float>(i));
    }
    return Frame({object}, object->NeedsBackground());
  }

  DS_TimeContext time_;
  ScopedTimeContext scopedTime_{&time_};
};

// A node-tree system of one picture particle (the white dot, 16 units, or the picture `picture`) at the middle;
// with `layerBehind` the node's effects mark its particle for the background texture; `setup` sets the node's
// options.
DS_SafePtr<DS_ABObj> PictureNode(bool additive, bool layerBehind = false,
                                 const archive_writer::LinkRecord& picture = kDot,
                                 const std::function<void(QVK_PtclSysNode_Picture&)>& setup = {}) {
  QVK_PtclSys_Constructor system;
  auto* node = new QVK_PtclSysNode_Picture();
  auto* source = new QVK_ResIDTex();
  source->links = {DS_ImageFileLink(picture.path, static_cast<int32_t>(picture.id))};
  if (layerBehind)
    node->effects.value.push_back(
        DS_SafePtr<QVK_ParticlSystem_Effect>(new QVK_PtclSysEffect<QVK_PtclSysEffect_BgTex>()));
  node->texture.Assign(DS_SafePtr<QVK_TextureSRC>(source));
  node->colour.value = 0xFFFFFF;
  node->size.value = 16;
  node->additive.value = additive ? 1 : 0;
  node->effectFile = kAuthorEffect;
  if (setup) setup(*node);
  system.root->children.value.push_back(DS_SafePtr<QVK_PtclSys_Node>(node));
  node->parent = system.root.Get();
  return DS_SafePtr<DS_ABObj>(system.CreateRenderObj());
}

// A picture node with its shadow, its glow, or both, on.
DS_SafePtr<DS_ABObj> PictureNodeWith(bool shadow, bool glow) {
  return PictureNode(false, false, kDot, [=](QVK_PtclSysNode_Picture& node) {
    node.options.shadow.enabled.value = shadow ? 1 : 0;
    node.options.glow.enabled.value = glow ? 1 : 0;
  });
}

// A particle tree (of the root class given) of one leaf (or a leaf of the kind given) of white dots (a 2 x 2 grid,
// 8 units each) around the middle.
template <class Root = QVK_PSTree_Root>
DS_SafePtr<DS_ABObj> Tree(const std::function<void(QVK_PSTree_Root&, QVK_PSTree_Leaf&)>& setup,
                          QVK_PSTree_Leaf* leaf = new QVK_PSTree_Leaf()) {
  auto* group = new QVK_PSSource_Group();
  group->size.SetValue(100);
  group->rows.value = group->columns.value = 2;
  auto* rect = new QVK_VFigure_Rect();
  rect->width.value = rect->height.value = 16;
  group->figure.SetValue(DS_SafePtr<QVK_VFigure>(rect));
  leaf->geometry = DS_SafePtr<QVK_PtclSys_Geometry>(group);
  leaf->size.value = 8;
  leaf->colours.colours.value = {0xFFFFFF};
  auto* source = new QVK_ResIDTex();
  source->links = {DS_ImageFileLink(kDot.path, static_cast<int32_t>(kDot.id))};
  leaf->texture.SetValue(DS_SafePtr<QVK_TextureSRC>(source));
  Root root;
  root.position.Assign(D3DXVECTOR3(32.0f, 24.0f, 0.0f));  // the middle of the 64 x 48 window
  root.children.value.push_back(TreeNodeHandle(leaf));
  setup(root, *leaf);
  return DS_SafePtr<DS_ABObj>(root.CreateRenderObj());
}

// A tree of one straight white ribbon across the middle of the view of `slide` (as long and wide on the screen
// whatever the view's size), its inner glow at `strength`, its curve effect the author's.
DS_SafePtr<DS_ABObj> CurveWithInnerGlow(unsigned int strength, const SlideShape& slide = {}) {
  QVK_PSTree_Curve* curve = ribbon_testing::StraightWhiteRibbon();
  const Size view = slide.view.width != 0 ? slide.view : Size{64, 48};
  curve->middleLength.value *= view.width / 64;
  curve->width.value *= view.width / 64;
  auto* source = new QVK_ResIDTex();
  source->links = {DS_ImageFileLink(kDot.path, static_cast<int32_t>(kDot.id))};
  curve->texture.SetValue(DS_SafePtr<QVK_TextureSRC>(source));
  curve->innerGlow.strength.value = strength;
  curve->innerGlow.colour.value = 0x0000FF;
  curve->curveEffectLink = kAuthorEffect;
  QVK_PSTree_Root root;
  root.position.Assign(D3DXVECTOR3(view.width / 2.0f, view.height / 2.0f, 0.0f));
  root.children.value.push_back(TreeNodeHandle(ribbon_testing::StemOfOneParticle(TreeNodeHandle(curve))));
  return DS_SafePtr<DS_ABObj>(root.CreateRenderObj());
}

// A classic burst (or a system of the burst's kind given) of one white dot, 16 units, at the middle, drawn with
// the author's effect in the blend and glow modes.
template <class System = QVK_BurstPtclSys>
DS_SafePtr<DS_ABObj> Burst(int blendMode, int glowMode) {
  System burst;
  burst.appearance.texture.value.links = {DS_ImageFileLink(kDot.path, static_cast<int32_t>(kDot.id))};
  burst.appearance.effectFile = kAuthorEffect;
  burst.appearance.particleSize.value = 16;
  burst.appearance.blendMode.value = blendMode;
  burst.appearance.glowMode.value = glowMode;
  burst.count.value = 1;
  burst.range.value = 10;  // speed 0: it stays where it starts
  burst.emitter.point.value = D3DXVECTOR3(32.0f, 24.0f, 0.0f);
  return DS_SafePtr<DS_ABObj>(burst.CreateRenderObj());
}

// A growing line across the middle, 8 units wide, in the blend and glow modes.
DS_SafePtr<DS_ABObj> Line(int blendMode, int glowMode = 0) {
  QVK_GrovingLine line;
  line.path.AppendPoint(DX_SmartPnt(D3DXVECTOR3(8.0f, 24.0f, 0.0f)), nullptr);
  line.path.AppendPoint(DX_SmartPnt(D3DXVECTOR3(56.0f, 24.0f, 0.0f)), nullptr);
  line.width.width.SetValue(8);
  ParticleAppearance& look = line.lineAppearance;
  look.texture.value.links = {DS_ImageFileLink(kDot.path, static_cast<int32_t>(kDot.id))};
  look.effectFile = kAuthorEffect;
  look.colours.colours.value = {0xC0C0C0};
  look.blendMode.value = blendMode;
  look.glowMode.value = glowMode;
  line.showParticles.value = 0;
  return DS_SafePtr<DS_ABObj>(line.CreateRenderObj());
}

// Three fireflies standing still about the middle, shedding white dots of 16 units (their trail, drawn with the
// author's effect); the fireflies themselves drawn with their class's own.
DS_SafePtr<DS_ABObj> FireflyTrail() {
  QVK_Firefly fireflies;
  for (ParticleAppearance* look : {&fireflies.appearance, &fireflies.trail.appearance}) {
    look->texture.value.links = {DS_ImageFileLink(kDot.path, static_cast<int32_t>(kDot.id))};
    look->particleSize.value = 16;
  }
  fireflies.trail.appearance.effectFile = kAuthorEffect;
  fireflies.trail.lifetime.SetValue(100);  // one second
  fireflies.trail.counter.rate.SetValue(100);
  fireflies.count.value = 3;  // speed raw 0: they stay where they start, somewhere in the region
  fireflies.region.rectangle.SetRect(40.0f, 28.0f, D3DXVECTOR3(32.0f, 24.0f, 0.0f));
  return DS_SafePtr<DS_ABObj>(fireflies.CreateRenderObj());
}

// An object of a kind in a mode, the techniques it draws with there through the author's link, and the classes
// the line of a fallback names: the object's own, and the one whose own effect stands in.
struct Row {
  const char* what;
  std::function<DS_SafePtr<DS_ABObj>()> make;
  std::vector<const char*> drawn;
  std::string objectClass;
  std::string ownClass;
  // Whether the effect's colour reaches the frame (a leaf's glow composes its blur in the glow colour).
  bool paints = true;
  SlideShape slide{};
};

// Every kind whose effect a project can store, in each of its modes.
std::vector<Row> Rows() {
  const auto onRoot = [](int blendMode, int drawMode) {
    return [=] {
      return Tree([=](QVK_PSTree_Root& root, QVK_PSTree_Leaf& leaf) {
        root.effectLink = kAuthorEffect;
        leaf.blendMode.value = blendMode;
        leaf.drawMode.value = drawMode;
      });
    };
  };
  const auto balloon = [](int drawMode) {
    return [=] {
      return Tree(
          [=](QVK_PSTree_Root& root, QVK_PSTree_Leaf& leaf) {
            root.effectLink = kAuthorEffect;
            leaf.drawMode.value = drawMode;
          },
          new QVK_PartyBalloon());
    };
  };
  const auto leafGlow = [](int passes) {
    return [=] {
      return Tree([=](QVK_PSTree_Root&, QVK_PSTree_Leaf& leaf) {
        leaf.glowEffectLink = kAuthorEffect;
        leaf.drawMode.value = 1;
        leaf.glowPasses.value = passes;
      });
    };
  };
  const std::string picture = "QVK_PtclSysNode_Picture", root = "QVK_PSTree_Root", classic = "ParticleAppearance";
  const std::string leaf = "QVK_PSTree_Leaf", curve = "QVK_PSTree_Curve";
  const std::string burst = "QVK_BurstPtclSys", line = "QVK_GrovingLine";
  const std::vector<const char*> innerGlow = {"InnerGlowFirstStep", "GaussianBlurVFirst", "GaussianBlurH",
                                              "GaussianBlurV", "MaskedNormalEffect"};
  // Slides whose camera shows 512 x 128 of a larger canvas: the inner glow's mask follows the view, its blur
  // targets the canvas, which the device shrinks (to 512 units across): to 28% of the size asked for, where only
  // the first pair of blur passes spreads no farther than all of them would at full size, and to 89%.
  const SlideShape firstPairOnly{{2048, 512}, {512, 128}}, shrunkALittle{{640, 160}, {512, 128}};
  return {
      {"picture node", [] { return PictureNode(false); }, {"BlendNormal_PMTexture"}, picture, picture},
      {"additive picture node", [] { return PictureNode(true); }, {"BlendSum_PMTexture"}, picture, picture},
      {"picture node over the layer behind",
       [] { return PictureNode(false, true); },
       {"BlendNormal"},
       picture,
       picture},
      {"additive picture node over the layer behind",
       [] { return PictureNode(true, true); },
       {"BlendSum"},
       picture,
       picture},
      {"picture node with a shadow",
       [] { return PictureNodeWith(true, false); },
       {"BlendNormal_PMTexture", "BlendNormal_AlphaPM"},
       picture,
       picture},
      {"picture node with a glow",
       [] { return PictureNodeWith(false, true); },
       {"BlendNormal_PMTexture", "BlendNormal_AlphaPM"},
       picture,
       picture},
      {"picture node with a shadow and a glow",
       [] { return PictureNodeWith(true, true); },
       {"BlendNormal_PMTexture", "BlendNormal_AlphaPM"},
       picture,
       picture},
      {"tree of a leaf", onRoot(0, 0), {"BlendNormal"}, root, root},
      {"tree of an additive leaf", onRoot(1, 0), {"BlendSum"}, root, root},
      {"tree of a glowing leaf", onRoot(0, 1), {"BlendNormal", "DrawGlowNormal"}, root, root},
      {"tree of a leaf glowing over the scene", onRoot(0, 2), {"BlendNormal", "DrawGlowScreen"}, root, root},
      {"tree of an additive glowing leaf", onRoot(1, 1), {"BlendSum", "DrawGlowNormal"}, root, root},
      {"tree of a balloon", balloon(0), {"PartyBalloon"}, root, root},
      {"tree of a balloon in a glow mode", balloon(1), {"PartyBalloon"}, root, root},
      {"leaf's glow of the first pair of passes",
       leafGlow(0),
       {"GaussianBlurVFirst", "GaussianBlurH"},
       leaf,
       leaf,
       false},
      {"leaf's glow of more passes",
       leafGlow(2),
       {"GaussianBlurVFirst", "GaussianBlurH", "GaussianBlurV"},
       leaf,
       leaf,
       false},
      {"curve's inner glow", [] { return CurveWithInnerGlow(10); }, innerGlow, curve, curve},
      {"curve's inner glow on targets shrunk to the first pair of passes",
       [=] { return CurveWithInnerGlow(10, firstPairOnly); },
       {"InnerGlowFirstStep", "GaussianBlurVFirst", "GaussianBlurH", "MaskedNormalEffect"},
       curve,
       curve,
       true,
       firstPairOnly},
      {"curve's inner glow on targets shrunk a little", [=] { return CurveWithInnerGlow(10, shrunkALittle); },
       innerGlow, curve, curve, true, shrunkALittle},
      {"classic system", [] { return Burst(0, 0); }, {"BlendNormal"}, burst, classic},
      {"preset of a classic system",
       [] { return Burst<DS_PtclFire>(0, 0); },
       {"BlendNormal"},
       "DS_PtclFire",
       classic},
      {"preset of a tree",
       [] {
         return Tree<QVK_PtclSysPreset>(
             [](QVK_PSTree_Root& root, QVK_PSTree_Leaf&) { root.effectLink = kAuthorEffect; });
       },
       {"BlendNormal"},
       "QVK_PtclSysPreset",
       root},
      {"additive classic system", [] { return Burst(1, 0); }, {"BlendSum"}, burst, classic},
      {"glowing classic system", [] { return Burst(0, 1); }, {"BlendNormal", "DrawGlowNormal"}, burst, classic},
      {"classic system glowing over the scene",
       [] { return Burst(0, 2); },
       {"BlendNormal", "DrawGlowScreen"},
       burst,
       classic},
      {"additive glowing classic system",
       [] { return Burst(1, 1); },
       {"BlendSum", "BlendNormal", "DrawGlowNormal"},
       burst,
       classic},
      {"line", [] { return Line(0); }, {"BlendNormal"}, line, classic},
      {"line that multiplies", [] { return Line(1); }, {"BlendNormal", "BlendMultiplay"}, line, classic},
      {"glowing line", [] { return Line(0, 1); }, {"BlendNormal", "DrawGlowNormal"}, line, classic},
      {"line glowing over the scene", [] { return Line(0, 2); }, {"BlendNormal", "DrawGlowScreen"}, line, classic},
      {"firefly trail", FireflyTrail, {"BlendNormal"}, "QVK_Firefly", classic},
  };
}

TEST_F(AuthorParticleEffectsTest, AStoredEffectThatOffersWhatTheModeDrawsWithIsKept) {
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.what);
    std::string said;
    const Image image = PlayOnFreshSlide(MagentaEffect(row.drawn), row.make, &said, row.slide);
    if (HasFatalFailure()) return;
    if (row.paints) {
      EXPECT_GT(MagentaPixels(image), 8) << "drawn without the project's effect";
    }
    EXPECT_EQ(said.find("author.fx"), std::string::npos) << said;
  }
}

// The same effect without any one of those techniques (each in turn): the class's own draws, and stderr says so
// once, naming the object's own class and the technique lacking.
TEST_F(AuthorParticleEffectsTest, AStoredEffectWithoutAnyTechniqueTheModeDrawsWithGivesWayToItsOwn) {
  for (const Row& row : Rows()) {
    for (const char* lacking : row.drawn) {
      SCOPED_TRACE(std::string(row.what) + ", without " + lacking);
      std::string said;
      const Image image =
          PlayOnFreshSlide(MagentaEffect(Without(row.drawn, lacking)), row.make, &said, row.slide);
      if (HasFatalFailure()) return;
      EXPECT_EQ(MagentaPixels(image), 0);
      ExpectSaidOnce(said, Lacks(row.objectClass, row.ownClass, lacking));
    }
  }
}

// Where an object draws nothing with a technique, its effect is not asked for it: a stored effect without it is
// kept and nothing is said. Letters ask for their quads' technique under their own class.
TEST_F(AuthorParticleEffectsTest, WhatAnObjectDoesNotDrawItDoesNotAskFor) {
  struct Case {
    const char* what;
    std::function<DS_SafePtr<DS_ABObj>()> make;
    std::vector<const char*> offered;
    std::string line;  // said once; none when empty
  };
  const std::vector<Case> cases = {
      {"curve without an inner glow", [] { return CurveWithInnerGlow(0); }, {"Unused"}, ""},
      {"balloon in a glow mode, its glow's link",
       [] {
         return Tree(
             [](QVK_PSTree_Root&, QVK_PSTree_Leaf& leaf) {
               leaf.glowEffectLink = kAuthorEffect;
               leaf.drawMode.value = 2;
             },
             new QVK_PartyBalloon());
       },
       {"Unused"},
       ""},
      {"letters",
       [] {
         QVK_PtclSys_Constructor system;
         auto* node = new QVK_PtclSysNodePic_2DText();
         node->effectFile = kAuthorEffect;
         system.root->children.value.push_back(DS_SafePtr<QVK_PtclSys_Node>(node));
         node->parent = system.root.Get();
         return DS_SafePtr<DS_ABObj>(system.CreateRenderObj());
       },
       {"Unused"},
       Lacks("QVK_PtclSysNodePic_2DText", "QVK_PtclSysNode_Picture", "BlendNormal_PMTexture")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string said;
    PlayOnFreshSlide(MagentaEffect(c.offered), c.make, &said);
    if (HasFatalFailure()) return;
    if (c.line.empty()) {
      EXPECT_EQ(said.find("author.fx"), std::string::npos) << said;
    } else {
      ExpectSaidOnce(said, c.line);
    }
  }
}

// A leaf's glow blurred by the project's effect, which offers the passes the glow draws with: it spreads its
// opaque magenta over the whole capture, so our composition lays the glow colour even far from the dots
// (our own blur keeps it near them).
TEST_F(AuthorParticleEffectsTest, ALeafsGlowKeepsAStoredBlurThatOffersItsPasses) {
  for (const int passes : {0, 2}) {
    SCOPED_TRACE(passes);
    std::vector<const char*> techniques = {"GaussianBlurVFirst", "GaussianBlurH"};
    if (passes > 0) techniques.push_back("GaussianBlurV");
    FreshSlide(MagentaEffect(techniques));
    if (HasFatalFailure()) return;
    platform::SRand(1);
    ::testing::internal::CaptureStderr();
    const DS_SafePtr<DS_ABObj> object = Tree([passes](QVK_PSTree_Root&, QVK_PSTree_Leaf& leaf) {
      leaf.glowEffectLink = kAuthorEffect;
      leaf.drawMode.value = 1;
      leaf.glowPasses.value = passes;
      leaf.glowColour.value = 0x00FF00;  // green
      leaf.glowBrightness.SetValue(100);
    });
    const Image image = Play(object);
    const std::string said = ::testing::internal::GetCapturedStderr();
    const D3DCOLOR far = image.at(2, 2);
    EXPECT_GT(static_cast<int>((far >> 8) & 0xFF), 0x80) << Hex(far);
    EXPECT_EQ(said.find("author.fx"), std::string::npos) << said;
  }
}

}  // namespace particle_author_effects

namespace particle_author_effects {

// The picture node given an effect that offers every form of its quads' techniques but the one it draws with:
// the class's own draws, and stderr names the technique lacking once.
TEST_F(AuthorParticleEffectsTest, APictureNodesEffectWithoutTheTechniqueItDrawsWithGivesWayToItsOwn) {
  const std::vector<const char*> every = {"BlendNormal", "BlendSum", "BlendNormal_PMTexture",
                                          "BlendSum_PMTexture"};
  for (const bool layerBehind : {false, true}) {
    for (const bool additive : {false, true}) {
      const char* drawn = every[(layerBehind ? 0 : 2) + (additive ? 1 : 0)];
      SCOPED_TRACE(drawn);
      std::vector<const char*> offered;
      for (const char* name : every) {
        if (name != drawn) offered.push_back(name);
      }
      FreshSlide(MagentaEffect(offered));
      if (HasFatalFailure()) return;
      platform::SRand(1);
      ::testing::internal::CaptureStderr();
      const Image image = Play(PictureNode(additive, layerBehind));
      const std::string said = ::testing::internal::GetCapturedStderr();
      EXPECT_EQ(MagentaPixels(image), 0);
      const std::string line =
          std::string("QVK_PtclSysNode_Picture: effect \"author.fx\": it has no technique \"") + drawn +
          "\" that it draws with; the class's own effect is used";
      const size_t at = said.find(line);
      EXPECT_NE(at, std::string::npos) << said;
      EXPECT_EQ(said.find(line, at + 1), std::string::npos) << "said twice: " << said;
    }
  }
}

// Built in one mode with an effect that offers only what another mode draws with, the object draws with its
// class's own until the mode changes while the show runs, and with the project's effect from then on.
TEST_F(AuthorParticleEffectsTest, AModeChangedWhileTheShowRunsAsksForTheEffectAgain) {
  struct Case {
    const char* what;
    std::function<DS_SafePtr<DS_ABObj>()> make;
    std::function<void(DS_ABObj&)> change;
    std::vector<const char*> techniques;
    // Where the effect serves before the change and lacks what the object draws after it: the line then said.
    std::string lineAfter{};
  };
  const auto picture = [](DS_ABObj& object) -> QVK_PtclSysNode_Picture& {
    auto& system = static_cast<QVK_PtclSys_Obj&>(object);
    return static_cast<QVK_PtclSysNode_Picture&>(*system.system->root->children.value.front());
  };
  const auto leaf = [](DS_ABObj& object) -> QVK_PSTree_Leaf& {
    auto& tree = static_cast<QVK_PtclSys_Mesh&>(object);
    return static_cast<QVK_PSTree_Leaf&>(*tree.root->children.value.front());
  };
  const auto look = [](DS_ABObj& object) -> ParticleAppearance& {
    return static_cast<QVK_GrovingLine&>(*static_cast<QVK_ParticleSystemMech&>(object).controller).lineAppearance;
  };
  const auto particles = [](DS_ABObj& object) -> ParticleAppearance& {
    return static_cast<QVK_ParticleSystemMech&>(object).controller->appearance;
  };
  const auto curve = [](DS_ABObj& object) -> QVK_PSTree_Curve& {
    auto& tree = static_cast<QVK_PtclSys_Mesh&>(object);
    return static_cast<QVK_PSTree_Curve&>(*tree.root->children.value.front()->children.value.front());
  };
  const std::vector<Case> cases = {
      {"picture node made additive",
       [] { return PictureNode(false); },
       [=](DS_ABObj& object) { picture(object).additive.value = 1; },
       {"BlendSum_PMTexture"}},
      {"leaf of a tree made additive",
       [] { return Tree([](QVK_PSTree_Root& root, QVK_PSTree_Leaf&) { root.effectLink = kAuthorEffect; }); },
       [=](DS_ABObj& object) { leaf(object).blendMode.value = 1; },
       {"BlendSum"}},
      {"line made to multiply",
       [] { return Line(0); },
       [=](DS_ABObj& object) { look(object).blendMode.value = 1; },
       {"BlendNormal"},
       Lacks("QVK_GrovingLine", "ParticleAppearance", "BlendMultiplay")},
      {"line's glow laid over the scene",
       [] { return Line(0, 1); },
       [=](DS_ABObj& object) { look(object).glowMode.value = 2; },
       {"BlendNormal", "DrawGlowNormal"},
       Lacks("QVK_GrovingLine", "ParticleAppearance", "DrawGlowScreen")},
      {"classic system glowing in mode 4 made additive without a glow",
       [] { return Burst(0, 4); },
       [=](DS_ABObj& object) {
         particles(object).blendMode.value = 1;
         particles(object).glowMode.value = 0;
       },
       {"BlendNormal", "DrawGlowScreen"},
       Lacks("QVK_BurstPtclSys", "ParticleAppearance", "BlendSum")},
      {"curve's inner glow turned on",
       [] { return CurveWithInnerGlow(0); },
       [=](DS_ABObj& object) { curve(object).innerGlow.strength.SetValue(10); },
       {"MaskedNormalEffect"},
       Lacks("QVK_PSTree_Curve", "QVK_PSTree_Curve", "InnerGlowFirstStep")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FreshSlide(MagentaEffect(c.techniques));
    if (HasFatalFailure()) return;
    platform::SRand(1);
    const DS_SafePtr<DS_ABObj> object = c.make();
    ::testing::internal::CaptureStderr();
    const Image before = Play(object);
    const std::string saidBefore = ::testing::internal::GetCapturedStderr();
    c.change(*object);
    ::testing::internal::CaptureStderr();
    const Image after = Play(object);
    const std::string said = ::testing::internal::GetCapturedStderr();
    if (c.lineAfter.empty()) {
      EXPECT_EQ(MagentaPixels(before), 0);
      EXPECT_GT(MagentaPixels(after), 8) << "not asked for again";
    } else {
      // The curve draws nothing with its effect before its inner glow is on.
      if (c.lineAfter.find("Curve") == std::string::npos) {
        EXPECT_GT(MagentaPixels(before), 8);
      }
      EXPECT_EQ(saidBefore.find("author.fx"), std::string::npos) << saidBefore;
      EXPECT_EQ(MagentaPixels(after), 0) << "not asked for again";
      ExpectSaidOnce(said, c.lineAfter);
    }
  }
}

// A slide renderer without a layer texture: a leaf glowing over the scene composes its glow plainly there, and
// its tree's effect is asked for that composition when the tree is first drawn by such a renderer.
TEST_F(AuthorParticleEffectsTest, ATreeDrawnWithoutALayerTextureAsksForThePlainGlow) {
  struct WithoutLayer : DS_2D_Light {
    bool HasLayerTexture() override { return false; }
  };
  makeRenderer_ = [] { return std::make_unique<WithoutLayer>(); };
  std::string said;
  const Image image = PlayOnFreshSlide(
      MagentaEffect({"BlendNormal", "DrawGlowScreen"}),
      [] {
        return Tree([](QVK_PSTree_Root& root, QVK_PSTree_Leaf& leaf) {
          root.effectLink = kAuthorEffect;
          leaf.drawMode.value = 2;
        });
      },
      &said);
  makeRenderer_ = nullptr;
  if (HasFatalFailure()) return;
  EXPECT_EQ(MagentaPixels(image), 0);
  ExpectSaidOnce(said, Lacks("QVK_PSTree_Root", "QVK_PSTree_Root", "DrawGlowNormal"));
}

// A picture node whose picture the project lacks, or whose bytes are no picture, draws none of its quads and
// says so once, however often it is drawn.
TEST_F(AuthorParticleEffectsTest, APictureNodeWithoutItsPictureSaysSoOnce) {
  struct Case {
    archive_writer::LinkRecord link;
    const char* line;
  };
  const std::vector<Case> cases = {
      {{u"missing.png", 3},
       "QVK_PtclSysNode_Picture: picture \"missing.png\": the project holds no such file; the node draws none of "
       "its own quads\n"},
      {{u"garbage.png", 4},
       "QVK_PtclSysNode_Picture: picture \"garbage.png\": its bytes are no picture it can read; the node draws "
       "none "
       "of its own quads\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::Utf8FromUtf16(c.link.path));
    const archive_writer::ImageTableEntry garbage{{u"garbage.png", 4}, {{std::vector<uint8_t>(64, 0x5A), 0.0f}}};
    FreshSlide(MagentaEffect({"BlendNormal_PMTexture"}), &garbage);
    if (HasFatalFailure()) return;
    ::testing::internal::CaptureStderr();
    const DS_SafePtr<DS_ABObj> first = PictureNode(false, false, c.link);
    const DS_SafePtr<DS_ABObj> second = PictureNode(false, false, c.link);
    const Image image = Play(first);
    Play(second);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(MagentaPixels(image), 0);
    const size_t at = said.find(c.line);
    EXPECT_NE(at, std::string::npos) << said;
    EXPECT_EQ(said.find(c.line, at + 1), std::string::npos) << "said twice: " << said;
  }
}

}  // namespace particle_author_effects

namespace particle_author_effects {

// A sprite magnified five times shows its picture's own edges, not the opposite ones: an 8 x 8 picture red along
// its top row, blue along its bottom row, green and yellow down its left and right columns, white within, drawn 40
// units square by a leaf and by a picture node through our own effects, gives a sprite whose first and last rows
// and columns are the picture's. Scrolled half its width along u, or half its height along v, the picture node
// wraps along that axis alone: its edges along it show the picture's middle, and those across it its own edges.
TEST_F(AuthorParticleEffectsTest, AMagnifiedSpriteShowsItsPicturesOwnEdgeRows) {
  const archive_writer::LinkRecord edge{u"edge.png", 5};
  fixtures::Picture picture = fixtures::Solid(8, 8, 0xFFFFFFFF);
  for (uint32_t i = 1; i < 7; ++i) {
    picture.pixels[i * 8] = 0xFF00FF00;
    picture.pixels[i * 8 + 7] = 0xFFFFFF00;
  }
  for (uint32_t x = 0; x < 8; ++x) {
    picture.pixels[x] = 0xFFFF0000;
    picture.pixels[56 + x] = 0xFF0000FF;
  }
  const archive_writer::ImageTableEntry entry{edge, {{fixtures::Png(picture, 4), 0.0f}}};
  const auto edgeSource = [&] {
    auto* source = new QVK_ResIDTex();
    source->links = {DS_ImageFileLink(edge.path, static_cast<int32_t>(edge.id))};
    return DS_SafePtr<QVK_TextureSRC>(source);
  };
  // A picture node of one particle in the middle; with a direction, its picture scrolled by half a picture that
  // way (standing still there).
  const auto pictureNode = [&](int scrollDirection) {
    DS_SafePtr<DS_ABObj> object = PictureNode(false, false, edge, [=](QVK_PtclSysNode_Picture& node) {
      node.size.value = 40;
      node.effectFile = DS_HLSLEffectFile(u"common_res.dll", kPictureEffectId);
      if (scrollDirection < 0) return;
      auto* scroll = new QVK_PtclSysEffect<QVK_PtclSysEffect_ScrollTex>();
      scroll->direction->value = scrollDirection;
      scroll->speed->SetValue(0);
      scroll->offset = 0.5f;
      node.effects.value.push_back(DS_SafePtr<QVK_ParticlSystem_Effect>(scroll));
    });
    auto& system = static_cast<QVK_PtclSys_Obj&>(*object);
    auto& node = static_cast<QVK_PtclSysNode_Picture&>(*system.system->root->children.value.front());
    for (const ParticleHandle& particle : node.physics->particles) particle->position = {32.0f, 24.0f, 0.0f};
    return object;
  };
  struct Case {
    const char* what;
    std::function<DS_SafePtr<DS_ABObj>()> make;
    TextureRepeat wraps;
  };
  const std::vector<Case> cases = {
      {"leaf",
       [&] {
         return Tree([&](QVK_PSTree_Root&, QVK_PSTree_Leaf& leaf) {
           auto* single = new QVK_PSSource_Group();
           single->size.SetValue(100);
           single->rows.value = single->columns.value = 1;
           leaf.geometry = DS_SafePtr<QVK_PtclSys_Geometry>(single);
           leaf.size.value = 40;
           leaf.texture.SetValue(edgeSource());
         });
       },
       TextureRepeat::kNone},
      {"picture node", [&] { return pictureNode(-1); }, TextureRepeat::kNone},
      {"picture node scrolled along u", [&] { return pictureNode(0); }, TextureRepeat::kAlongU},
      {"picture node scrolled along v", [&] { return pictureNode(2); }, TextureRepeat::kAlongV},
  };
  const D3DCOLOR middle = picture.At(3, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FreshSlide(MagentaEffect({"Unused"}), &entry);
    if (HasFatalFailure()) return;
    platform::SRand(1);
    const Image image = Play(c.make());
    // The rows of the middle column and the columns of the middle row that the sprite covers; their edges read at
    // two places along them, clear of the wrapped picture's seam in its middle.
    std::vector<uint32_t> rows, columns;
    for (uint32_t y = 0; y < image.height; ++y) {
      if (!ColorNear(image.at(32, y), kGrey, 2)) rows.push_back(y);
    }
    for (uint32_t x = 0; x < image.width; ++x) {
      if (!ColorNear(image.at(x, 24), kGrey, 2)) columns.push_back(x);
    }
    ASSERT_GE(rows.size(), 36u);
    ASSERT_GE(columns.size(), 36u);
    const bool alongU = c.wraps == TextureRepeat::kAlongU, alongV = c.wraps == TextureRepeat::kAlongV;
    for (const uint32_t at : {24u, 40u}) {
      SCOPED_TRACE(testing::Message() << "column " << at);
      EXPECT_TRUE(ColorNear(image.at(at, rows.front()), alongV ? middle : picture.At(3, 0), 2))
          << Hex(image.at(at, rows.front()));
      EXPECT_TRUE(ColorNear(image.at(at, rows.back()), alongV ? middle : picture.At(3, 7), 2))
          << Hex(image.at(at, rows.back()));
    }
    for (const uint32_t at : {16u, 32u}) {
      SCOPED_TRACE(testing::Message() << "row " << at);
      EXPECT_TRUE(ColorNear(image.at(columns.front(), at), alongU ? middle : picture.At(0, 3), 2))
          << Hex(image.at(columns.front(), at));
      EXPECT_TRUE(ColorNear(image.at(columns.back(), at), alongU ? middle : picture.At(7, 3), 2))
          << Hex(image.at(columns.back(), at));
    }
  }
}

}  // namespace particle_author_effects
