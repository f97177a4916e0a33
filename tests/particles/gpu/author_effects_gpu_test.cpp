// Effects a project stores for its particle objects are kept where they serve: the node-tree picture node,
// the particle tree (its root's effect and a leaf's glow) and the classic line appearance, each in each of its
// modes, given an effect that offers only the techniques that mode draws with, painting magenta (a colour our
// effects never make for them); an effect without the technique the mode draws with gives way to the class's
// own, and says so; a mode changed while the show runs asks again. A picture node without its picture says so.
// Each case on a fresh slide of the window's size.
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
#include "particles/classic/path_lines.h"
#include "particles/effects/look_effects.h"
#include "particles/nodes/node_tree_system.h"
#include "particles/nodes/picture_node.h"
#include "particles/register_classes.h"
#include "particles/sources/geometry.h"
#include "particles/sources/point_physics.h"
#include "particles/trees/leaf.h"
#include "particles/trees/tree_node.h"
#include "platform/sys/crt_rand.h"
#include "platform/sys/strings.h"
#include "render/time_context.h"

namespace particle_author_effects {

using platform::testing::ColorNear;
using platform::testing::Hex;
using platform::testing::Image;

constexpr D3DCOLOR kGrey = 0xFF404040;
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

class AuthorParticleEffectsTest : public renderer_testing::RendererTest {
 protected:
  static void SetUpTestSuite() {
    RegisterGeometryClasses();
    RegisterChronoClasses();
    RegisterDocumentClasses();
    RegisterParticleClasses();
  }

  // A fresh document and slide: a grey canvas of the window's size, "dot.png" 8 x 8 white, `extra` in the image
  // table when given, and `effect` stored under the author's link.
  void FreshSlide(const std::string& effect, const archive_writer::ImageTableEntry* extra = nullptr) {
    renderer_.reset();
    manager_ = std::make_unique<DS_DocResManager>();
    SetCurrentDocumentSlot(manager_.get());
    archive_writer::DocResManagerRecord record;
    record.images.push_back({{u"bg.png", 1}, {{resource_testing::SolidPng(kWidth, kHeight, kGrey), 0.0f}}});
    record.images.push_back({kDot, {{resource_testing::SolidPng(8, 8, 0xFFFFFFFF), 0.0f}}});
    if (extra != nullptr) record.images.push_back(*extra);
    FileBlob blob;
    blob.name = kAuthorEffect.path;
    blob.data.assign(effect.begin(), effect.end());
    record.tableB.push_back({{kAuthorEffect.path, kAuthorEffect.id}, {blob}});
    archive_writer::SlideRendererRecord light;
    light.background = {u"bg.png", 1};
    StartRenderer(record, light, 3);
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
// with `layerBehind` the node's effects mark its particle for the background texture.
DS_SafePtr<DS_ABObj> PictureNode(bool additive, bool layerBehind = false,
                                 const archive_writer::LinkRecord& picture = kDot) {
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
  system.root->children.value.push_back(DS_SafePtr<QVK_PtclSys_Node>(node));
  node->parent = system.root.Get();
  return DS_SafePtr<DS_ABObj>(system.CreateRenderObj());
}

// A particle tree of one leaf of white dots (a 2 x 2 grid, 8 units each) around the middle.
DS_SafePtr<DS_ABObj> Tree(const std::function<void(QVK_PSTree_Root&, QVK_PSTree_Leaf&)>& setup) {
  auto* leaf = new QVK_PSTree_Leaf();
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
  QVK_PSTree_Root root;
  root.position.Assign(D3DXVECTOR3(32.0f, 24.0f, 0.0f));  // the middle of the 64 x 48 window
  root.children.value.push_back(TreeNodeHandle(leaf));
  setup(root, *leaf);
  return DS_SafePtr<DS_ABObj>(root.CreateRenderObj());
}

// A growing line across the middle, 8 units wide, in the blend mode.
DS_SafePtr<DS_ABObj> Line(int blendMode) {
  QVK_GrovingLine line;
  line.path.AppendPoint(DX_SmartPnt(D3DXVECTOR3(8.0f, 24.0f, 0.0f)), nullptr);
  line.path.AppendPoint(DX_SmartPnt(D3DXVECTOR3(56.0f, 24.0f, 0.0f)), nullptr);
  line.width.width.SetValue(8);
  ParticleAppearance& look = line.lineAppearance;
  look.texture.value.links = {DS_ImageFileLink(kDot.path, static_cast<int32_t>(kDot.id))};
  look.effectFile = kAuthorEffect;
  look.colours.colours.value = {0xC0C0C0};
  look.blendMode.value = blendMode;
  line.showParticles.value = 0;
  return DS_SafePtr<DS_ABObj>(line.CreateRenderObj());
}

TEST_F(AuthorParticleEffectsTest, AStoredEffectThatOffersWhatTheModeDrawsWithIsKept) {
  struct Case {
    const char* what;
    std::function<DS_SafePtr<DS_ABObj>()> make;
    std::vector<const char*> techniques;
  };
  const auto onRoot = [](int blendMode, int drawMode) {
    return [=] {
      return Tree([=](QVK_PSTree_Root& root, QVK_PSTree_Leaf& leaf) {
        root.effectLink = kAuthorEffect;
        leaf.blendMode.value = blendMode;
        leaf.drawMode.value = drawMode;
      });
    };
  };
  const std::vector<Case> cases = {
      {"picture node", [] { return PictureNode(false); }, {"BlendNormal_PMTexture"}},
      {"additive picture node", [] { return PictureNode(true); }, {"BlendSum_PMTexture"}},
      {"picture node over the layer behind", [] { return PictureNode(false, true); }, {"BlendNormal"}},
      {"additive picture node over the layer behind", [] { return PictureNode(true, true); }, {"BlendSum"}},
      {"tree of a leaf", onRoot(0, 0), {"BlendNormal"}},
      {"tree of an additive leaf", onRoot(1, 0), {"BlendSum"}},
      {"tree of a glowing leaf", onRoot(0, 1), {"BlendNormal", "DrawGlowNormal"}},
      {"line", [] { return Line(0); }, {"BlendNormal"}},
      {"line that multiplies", [] { return Line(1); }, {"BlendNormal", "BlendMultiplay"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FreshSlide(MagentaEffect(c.techniques));
    if (HasFatalFailure()) return;
    platform::SRand(1);
    ::testing::internal::CaptureStderr();
    const DS_SafePtr<DS_ABObj> object = c.make();
    const Image image = Play(object);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_GT(MagentaPixels(image), 8) << "drawn without the project's effect";
    EXPECT_EQ(said.find("author.fx"), std::string::npos) << said;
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
  };
  const auto picture = [](DS_ABObj& object) -> QVK_PtclSysNode_Picture& {
    auto& system = static_cast<QVK_PtclSys_Obj&>(object);
    return static_cast<QVK_PtclSysNode_Picture&>(*system.system->root->children.value.front());
  };
  const auto leaf = [](DS_ABObj& object) -> QVK_PSTree_Leaf& {
    auto& tree = static_cast<QVK_PtclSys_Mesh&>(object);
    return static_cast<QVK_PSTree_Leaf&>(*tree.root->children.value.front());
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FreshSlide(MagentaEffect(c.techniques));
    if (HasFatalFailure()) return;
    platform::SRand(1);
    const DS_SafePtr<DS_ABObj> object = c.make();
    ::testing::internal::CaptureStderr();
    const Image before = Play(object);
    c.change(*object);
    const Image after = Play(object);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(MagentaPixels(before), 0);
    EXPECT_GT(MagentaPixels(after), 8) << "not asked for again";
  }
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
