// Effects a project stores for its particle objects are kept where they serve: the node-tree picture node,
// the particle tree (its root's effect and a leaf's glow) and the classic line appearance, each in each of its
// modes, given an effect that offers only the techniques that mode draws with, painting magenta (a colour our
// effects never make for them). Each case on a fresh slide of the window's size.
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
#include "particles/nodes/picture_node.h"
#include "particles/nodes/ptcl_system.h"
#include "particles/register_classes.h"
#include "particles/sources/geometry.h"
#include "particles/sources/point_physics.h"
#include "particles/systems/path_lines.h"
#include "particles/trees/leaf.h"
#include "particles/trees/tree_node.h"
#include "platform/sys/crt_rand.h"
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

  // A fresh document and slide: a grey canvas of the window's size, "dot.png" 8 x 8 white, and `effect` stored
  // under the author's link.
  void FreshSlide(const std::string& effect) {
    renderer_.reset();
    manager_ = std::make_unique<DS_DocResManager>();
    SetCurrentDocumentSlot(manager_.get());
    archive_writer::DocResManagerRecord record;
    record.images.push_back({{u"bg.png", 1}, {{resource_testing::SolidPng(kWidth, kHeight, kGrey), 0.0f}}});
    record.images.push_back({kDot, {{resource_testing::SolidPng(8, 8, 0xFFFFFFFF), 0.0f}}});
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

// A node-tree system of one picture particle (the white dot, 16 units) at the middle.
DS_SafePtr<DS_ABObj> PictureNode(bool additive) {
  QVK_PtclSys_Constructor system;
  auto* node = new QVK_PtclSysNode_Picture();
  auto* source = new QVK_ResIDTex();
  source->links = {DS_ImageFileLink(kDot.path, static_cast<int32_t>(kDot.id))};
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
      {"picture node", [] { return PictureNode(false); }, {"BlendNormal", "BlendNormal_PMTexture"}},
      {"additive picture node", [] { return PictureNode(true); }, {"BlendSum", "BlendSum_PMTexture"}},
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
