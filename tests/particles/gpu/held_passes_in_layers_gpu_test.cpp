// Passes held to the pixels their content can reach draw what the same passes over the whole target draw, in
// the cases where the renderer changes how its services blend (an object isolated on a layer for a brush in
// front of it, whose services would replace the target; an object handed a capture that it draws over) and
// where the effect is a project's own. Each object is drawn on a letterboxed canvas between two squares, over
// several frames, once with its passes held and once over the whole targets: the two frames are the same to
// the bit, the object shows, and where it cannot reach the squares, the background and the bands stay.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "document/register_classes.h"
#include "document/renderer_fixture.h"
#include "document/texture_source.h"
#include "geometry/register_classes.h"
#include "particles/register_classes.h"
#include "particles/sources/line_physics.h"
#include "particles/classic/brownian.h"
#include "particles/classic/burst_fountain_smoke.h"
#include "particles/trees/curve_node.h"
#include "particles/trees/leaf.h"
#include "particles/trees/quad_chunk.h"
#include "particles/trees/tree_node.h"
#include "platform/sys/crt_rand.h"
#include "ribbon_fixture.h"
#include "sprites/generators/airbrush.h"
#include "sprites/generators/common_res_ids.h"
#include "sprites/generators/particles_obj.h"

namespace {

using platform::testing::Image;

// The layer a brush is handed, laid over the scene as the colour and coverage it holds (its colours were
// blended over transparent black, so they are already scaled by that coverage): whatever the isolated object
// left in the layer's colours shows, even where it covers nothing.
const char kBrushEffect[] = R"(
texture Background;
sampler2D Layer = sampler_state { Texture = <Background>; MinFilter = Point; MagFilter = Point; };
float4 Over(float2 uv : TEXCOORD0) : COLOR0 { return tex2D(Layer, uv); }
technique Over { pass P0 { AlphaBlendEnable = true; SrcBlend = One; DestBlend = InvSrcAlpha;
                           PixelShader = compile ps_2_0 Over(); } }
)";

// A project's own mask effect, kept in a module of its own: its plain composition tints the whole canvas
// blue, mask or not, so that a held composition would leave most of the tint out.
const char kProjectMaskEffect[] = R"(
texture Texture1;
sampler2D First = sampler_state { Texture = <Texture1>; MinFilter = Linear; MagFilter = Linear;
                                  AddressU = Clamp; AddressV = Clamp; };
float4 Sprite(float4 colour : COLOR0, float2 uv : TEXCOORD0) : COLOR0 { return tex2D(First, uv) * colour; }
float4 Tinted(float2 uv : TEXCOORD0) : COLOR0 {
  float4 mask = tex2D(First, uv);
  return float4(lerp(float3(0.0, 0.0, 1.0), mask.rgb, mask.a), max(mask.a, 0.25));
}
technique BlendMask { pass P0 { ZEnable = false; CullMode = None; AlphaBlendEnable = true;
                                SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha;
                                PixelShader = compile ps_2_0 Sprite(); } }
technique CommonTex { pass P0 { ZEnable = false; CullMode = None; AlphaBlendEnable = true;
                                SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha;
                                PixelShader = compile ps_2_0 Tinted(); } }
)";

// Every switch between held passes and passes over the whole targets, put back afterwards.
class HeldPasses {
 public:
  explicit HeldPasses(bool held)
      : leaf_(QVK_PSTree_Leaf::boundGlow),
        classic_(ParticleAppearance::boundGlow),
        sprites_(DS_ParticlesObj::boundPasses) {
    QVK_PSTree_Leaf::boundGlow = ParticleAppearance::boundGlow = DS_ParticlesObj::boundPasses = held;
  }
  ~HeldPasses() {
    QVK_PSTree_Leaf::boundGlow = leaf_;
    ParticleAppearance::boundGlow = classic_;
    DS_ParticlesObj::boundPasses = sprites_;
  }
  HeldPasses(const HeldPasses&) = delete;
  HeldPasses& operator=(const HeldPasses&) = delete;

 private:
  bool leaf_, classic_, sprites_;
};

void ShowPicture(QVK_AlerterTextureSRC& texture, const char16_t* path, int32_t id) {
  auto* source = new QVK_ResIDTex();
  source->links = {DS_ImageFileLink(path, id)};
  texture.SetValue(DS_SafePtr<QVK_TextureSRC>(source));
}

DS_SafePtr<DS_ABObj> Tree(const TreeNodeHandle& node, D3DXVECTOR3 position) {
  QVK_PSTree_Root stored;
  stored.position.Assign(position);
  stored.children.value.push_back(node);
  return DS_SafePtr<DS_ABObj>(stored.CreateRenderObj());
}

// A white ribbon 40 units long across the canvas's lower right corner, with a blue inner glow.
DS_SafePtr<DS_ABObj> GlowingRibbon(bool held) {
  QVK_PSTree_Curve* curve = ribbon_testing::StraightWhiteRibbon();
  ShowPicture(curve->texture, u"common_res.dll", 228);  // the module's band, opaque along its centre line
  curve->innerGlow.strength.value = 30;
  curve->innerGlow.colour.value = 0xFF0000;  // blue
  curve->boundInnerGlow = held;
  QVK_PSTree_Stem* stem = ribbon_testing::StemOfOneParticle(TreeNodeHandle(curve));
  return Tree(TreeNodeHandle(stem), D3DXVECTOR3(110.0f, 27.0f, 0.0f));
}

// Four slate sprites at the canvas's corners with a light blue glow laid over the scene.
DS_SafePtr<DS_ABObj> GlowingLeaf(bool) {
  auto* leaf = new QVK_PSTree_Leaf();
  auto* group = new QVK_PSSource_Group();
  group->size.SetValue(100);
  group->rows.value = group->columns.value = 2;
  auto* rect = new QVK_VFigure_Rect();
  rect->width.value = 248;
  rect->height.value = 56;
  group->figure.SetValue(DS_SafePtr<QVK_VFigure>(rect));
  leaf->geometry = DS_SafePtr<QVK_PtclSys_Geometry>(group);
  leaf->size.value = 12;
  leaf->colours.colours.value = {0xFFFFFF};
  ShowPicture(leaf->texture, u"bg.png", 1);
  leaf->drawMode.value = 1;
  leaf->glowSurface.strength.value = 40;
  leaf->glowColour.value = 0x40C0FF;
  leaf->glowBrightness.SetValue(250);
  leaf->glowPasses.value = 1;
  return Tree(TreeNodeHandle(leaf), D3DXVECTOR3(64.0f, 16.0f, 0.0f));
}

void WhiteSprites(ParticleAppearance& a, unsigned int size) {
  a.texture.value.links = {DS_ImageFileLink(u"white.png", 1)};
  a.effectFile = DS_HLSLEffectFile(u"common_res.dll", kClassicParticleEffectId);
  a.particleSize.value = size;
}

// A burst by the canvas's right edge whose glow is laid over the scene.
DS_SafePtr<DS_ABObj> GlowingBurst(bool) {
  auto burst = std::make_unique<QVK_BurstPtclSys>();
  WhiteSprites(burst->appearance, 12);
  burst->appearance.glowMode.value = 1;
  burst->appearance.glowStrength.value = 50;
  burst->appearance.glowBlurPasses.value = 1;
  burst->appearance.glowColour.SetValue(0x0000FF);
  burst->count.value = 2;
  burst->range.value = 10;
  burst->startRadius.value = 2;
  burst->emitter.point.value = D3DXVECTOR3(120.0f, 16.0f, 0.0f);
  return DS_SafePtr<DS_ABObj>(burst->CreateRenderObj());
}

// Fireflies whose trail glows over the scene drawn so far (which hands them the scene to draw over) and
// whose own glow is then laid over that.
DS_SafePtr<DS_ABObj> Fireflies(bool) {
  auto fireflies = std::make_unique<QVK_Firefly>();
  WhiteSprites(fireflies->appearance, 12);
  fireflies->appearance.colours.colours.value = {0x0000FF};
  fireflies->appearance.glowMode.value = 1;
  fireflies->appearance.glowStrength.value = 50;
  fireflies->appearance.glowColour.SetValue(0x00FFFF);
  WhiteSprites(fireflies->trail.appearance, 12);
  fireflies->trail.appearance.colours.colours.value = {0xFF0000};
  fireflies->trail.appearance.glowMode.value = 2;
  fireflies->trail.appearance.glowStrength.value = 50;
  fireflies->trail.lifetime.SetValue(100);
  fireflies->trail.counter.rate.SetValue(100);
  fireflies->count.value = 2;
  fireflies->region.rectangle.SetRect(30.0f, 20.0f, D3DXVECTOR3(64.0f, 16.0f, 0.0f));
  return DS_SafePtr<DS_ABObj>(fireflies->CreateRenderObj());
}

// Stars at the canvas's corners and edges and in the middle (or only in the middle), composed through their
// mask by `blendMode`.
DS_SafePtr<DS_ABObj> Stars(int blendMode, bool middleOnly = false,
                           const DS_HLSLEffectFile& effect = DS_HLSLEffectFile(u"common_res.dll",
                                                                               kSpriteMaskEffectId)) {
  auto g = std::make_unique<DS_TwinklingStars>();
  g->size.value = 10;
  const std::vector<D3DXVECTOR3> everywhere = {D3DXVECTOR3(1, 1, 0), D3DXVECTOR3(127, 31, 0),
                                               D3DXVECTOR3(64, 0, 0), D3DXVECTOR3(0, 20, 0),
                                               D3DXVECTOR3(70, 16, 0)};
  const std::vector<D3DXVECTOR3> middle = {D3DXVECTOR3(58, 12, 0), D3DXVECTOR3(70, 20, 0)};
  for (const D3DXVECTOR3& p : middleOnly ? middle : everywhere) {
    SpriteParticle dab(p);
    dab.channels[1] = 1.0f;
    dab.channels[2] = 0.9f;
    g->dabs.push_back(std::move(dab));
  }
  g->primaryColour.value = 0x00FFF0E0;
  g->blendMode.value = blendMode;
  g->effectLink = effect;
  g->images = {DS_ImageFileLink(u"white.png", 1)};
  return DS_SafePtr<DS_ABObj>(g->CreateRenderObj());
}

class HeldPassesInLayersTest : public renderer_testing::SandwichTest {
 protected:
  static void SetUpTestSuite() {
    RegisterGeometryClasses();
    RegisterDocumentClasses();
    RegisterParticleClasses();
  }
  void SetUp() override {
    SandwichTest::SetUp();
    if (HasFatalFailure()) return;
    brushEffect_ = MakeEffect(kBrushEffect);
    WriteModule("held_pass_project.dll",
                {resource_testing::RawData(
                    1, std::vector<uint8_t>(std::begin(kProjectMaskEffect), std::end(kProjectMaskEffect) - 1))});
  }
  void TearDown() override {
    brushEffect_ = nullptr;
    SandwichTest::TearDown();
  }

  // A brush that paints the layer it is handed over the scene: the object behind it is isolated on a layer.
  DS_SafePtr<DS_ABObj> Brush() {
    // Composite has ended the layer for it: its own Render only draws.
    struct PaintOnly : scene_testing::TestObject {
      using TestObject::TestObject;
      void Render(DS_2D_Light& renderer, int&) override { Draw(renderer); }
    };
    DS_SafePtr<DS_ABObj> brush(std::make_unique<PaintOnly>(std::make_unique<scene_testing::TestItem>()));
    scene_testing::AsTest(brush).needs = 1;
    scene_testing::AsTest(brush).paintsOver = true;
    scene_testing::AsTest(brush).draw = [this](DS_2D_Light& renderer) {
      brushEffect_->SetTechnique("Over");
      brushEffect_->SetTexture("Background", renderer.GetLayerTexture()->Get());
      renderer.DrawMesh(renderer.GetMeshNode(), brushEffect_.Get());
    };
    return brush;
  }

  platform::ComPtr<ID3DXEffect> brushEffect_;
};

// On the old code the ribbon's inner glow, held, left the layer as it was outside the ribbon while the whole
// pass painted the glow colour over all of it; the summed composition of stars in the middle, held, covered
// only their part of the layer while the whole pass covered all of it; a project's own mask effect was held
// like ours; and the fireflies' glow over the capture they were handed replaced the whole scene with the
// glow colour (held or not: the whole pass was drawn).
TEST_F(HeldPassesInLayersTest, HeldPassesDrawAsWholeOnesWithALayerOpenOrACaptureHanded) {
  const struct Row {
    std::string name;
    std::function<DS_SafePtr<DS_ABObj>(bool held)> make;
    bool isolated;                    // a brush in front isolates the object on a layer
    bool awayFromTheSquares = false;  // and from the background and bands the squares fixture probes
  } rows[] = {
      {"a ribbon's inner glow isolated on a layer", GlowingRibbon, true},
      {"a leaf's glow isolated on a layer", GlowingLeaf, true},
      {"a burst's glow isolated on a layer", GlowingBurst, true},
      {"stars laid over by their mask, isolated on a layer", [](bool) { return Stars(0); }, true},
      {"stars added by their mask, isolated on a layer", [](bool) { return Stars(3); }, true},
      {"stars in the middle laid over by their mask, isolated on a layer", [](bool) { return Stars(0, true); },
       true, true},
      {"stars in the middle added by their mask, isolated on a layer", [](bool) { return Stars(3, true); }, true,
       true},
      {"stars in the middle laid over by a project's own effect",
       [](bool) { return Stars(0, true, DS_HLSLEffectFile(u"held_pass_project.dll", 1)); }, false},
      {"fireflies glowing over the capture they were handed", Fireflies, false, true},
      {"fireflies glowing over the capture they were handed, with a brush in front", Fireflies, true, true},
  };
  const Image squaresAlone = DrawBetween(RenderObjectList{}, 4);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Image frames[2];
    for (const bool held : {false, true}) {
      const HeldPasses passes(held);
      platform::SRand(7);
      RenderObjectList middle;
      if (row.isolated) middle.push_back(Brush());
      middle.push_back(row.make(held));
      frames[held] = DrawBetween(middle, 4);
    }
    // The object shows, else the comparison proves nothing; what it draws leaves the rest of the slide as it
    // was where it cannot reach.
    EXPECT_NE(frames[0].pixels, squaresAlone.pixels);
    if (row.awayFromTheSquares) {
      EXPECT_TRUE(Intact(frames[0]));
    }
    int differing = 0;
    for (size_t i = 0; i < frames[0].pixels.size(); ++i) {
      if (frames[1].pixels[i] == frames[0].pixels[i]) continue;
      if (++differing <= 3)
        ADD_FAILURE() << "pixel (" << i % kWidth << ", " << i / kWidth << ") is "
                      << platform::testing::Hex(frames[1].pixels[i]) << " held, "
                      << platform::testing::Hex(frames[0].pixels[i]) << " whole";
    }
    EXPECT_EQ(differing, 0);
  }
}

}  // namespace
