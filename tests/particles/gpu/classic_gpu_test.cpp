// The classic systems on the headless device: the mesh layers (capacity, index pattern, texture
// coordinates, layers beyond 16-bit indices), the quads the appearance writes, the single quad, the
// effect an appearance draws with, and pixels read back from whole frames: a fountain, the two blend
// techniques and the glow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "archive_writer/records_resources.h"
#include "document/renderer_fixture.h"
#include "particles/classic/brownian.h"
#include "particles/classic/burst_fountain_smoke.h"
#include "particles/classic/rays_of_light.h"
#include "particles/classic/single_particle.h"
#include "platform/sys/crt_rand.h"
#include "render/vertex_formats.h"

namespace {

using platform::testing::Image;

constexpr D3DCOLOR kOpaqueBlack = 0xFF000000;

// Texels of a sprite: white, opaque inside a centred square of `inner` texels, transparent around it.
fixtures::Picture Sprite(uint32_t side, uint32_t inner) {
  fixtures::Picture p{side, side, {}};
  const uint32_t from = (side - inner) / 2;
  for (uint32_t y = 0; y < side; ++y)
    for (uint32_t x = 0; x < side; ++x) {
      const bool in = x >= from && x < from + inner && y >= from && y < from + inner;
      p.pixels.push_back(in ? 0xFFFFFFFF : 0x00FFFFFF);
    }
  return p;
}

using fixtures::Solid;

// Texels of an 8 x 8 picture: its top half transparent, its bottom half opaque white.
fixtures::Picture LowerHalf() {
  fixtures::Picture p{8, 8, {}};
  for (uint32_t i = 0; i < 64; ++i) p.pixels.push_back(i < 32 ? 0x00FFFFFF : 0xFFFFFFFF);
  return p;
}

// A single quad at its corners, for the single-particle base.
class TestQuad : public QVK_SingleParticle {
 public:
  std::unique_ptr<QVK_ParticleSystemCtrl> Clone() const override { return std::make_unique<TestQuad>(*this); }
  RoutineParticleList EmitParticles(float) override { return {}; }
  float GetPrewarmTime() override { return 0.0f; }
};

std::vector<uint8_t> Contents(IDirect3DVertexBuffer9* buffer) {
  std::vector<uint8_t> bytes;
  D3DVERTEXBUFFER_DESC desc;
  void* data = nullptr;
  if (buffer == nullptr || FAILED(buffer->GetDesc(&desc)) || FAILED(buffer->Lock(0, 0, &data, 0))) return bytes;
  bytes.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + desc.Size);
  buffer->Unlock();
  return bytes;
}

std::vector<ParticleVertex24> Vertices(MeshChunk& layer) {
  const std::vector<uint8_t> bytes = Contents(layer.vb.Get());
  std::vector<ParticleVertex24> vertices(bytes.size() / sizeof(ParticleVertex24));
  std::memcpy(vertices.data(), bytes.data(), vertices.size() * sizeof(ParticleVertex24));
  return vertices;
}

// Index i of a layer's index buffer, 16 or 32 bits wide.
uint32_t IndexAt(MeshChunk& layer, size_t i) {
  D3DINDEXBUFFER_DESC desc;
  void* data = nullptr;
  if (FAILED(layer.ib->GetDesc(&desc)) || FAILED(layer.ib->Lock(0, 0, &data, 0))) return ~0u;
  const uint32_t value =
      desc.Format == D3DFMT_INDEX32 ? static_cast<uint32_t*>(data)[i] : static_cast<uint16_t*>(data)[i];
  layer.ib->Unlock();
  return value;
}

class ClassicGpuTest : public renderer_testing::RendererTest {
 protected:
  // A slide of `background` on a canvas of `width` x `height` (by default the whole 64 x 48 back buffer);
  // the document also holds the sprite "spark.png" (16 x 16, an opaque 8 x 8 square in the middle) and
  // "lower.png" (LowerHalf).
  void StartScene(D3DCOLOR background = kOpaqueBlack, uint32_t width = kWidth, uint32_t height = kHeight) {
    StartSlide(Solid(width, height, background));
    if (HasFatalFailure()) return;
    archive_writer::DocResManagerRecord record;
    record.images.push_back({{u"spark.png", 1}, {{fixtures::Png(Sprite(16, 8), 4), 0.0f}}});
    record.images.push_back({{u"lower.png", 1}, {{fixtures::Png(LowerHalf(), 4), 0.0f}}});
    archive_writer::ArchiveWriter w;
    archive_writer::WriteDocResManagerBody(w, record);
    ASSERT_TRUE(scene_testing::ReadArchive(w.TakeData(), [&](DS_IOF_Archive& a) { manager_->Read(a, 4); }));
  }

  // The look every system here shares: the sprite, drawn with the effect the record names.
  static void UseSprite(ParticleAppearance& a, unsigned int size) {
    a.texture.value.links = {DS_ImageFileLink(u"spark.png", 1)};
    a.effectFile = DS_HLSLEffectFile(u"common_res.dll", kClassicParticleEffectId);
    a.particleSize.value = size;
  }

  // The render object the slide's build makes of `item`.
  static DS_SafePtr<DS_ABObj> Build(QVK_ParticleSystemCtrl& item) {
    return DS_SafePtr<DS_ABObj>(item.CreateRenderObj());
  }

  // Frames of 1/30 s up to `seconds` of the object's time, then the frame drawn.
  Image Run(const DS_SafePtr<DS_ABObj>& object, float seconds) {
    const int frames = static_cast<int>(std::lround(seconds * 30.0f));
    for (int i = 0; i <= frames; ++i) object->AdvanceTime(static_cast<float>(i) / 30.0f);
    return Frame({object}, object->NeedsBackground());
  }

  static double Brightness(const Image& image) {
    double sum = 0.0;
    for (D3DCOLOR c : image.pixels) sum += ((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF);
    return sum;
  }
  static int LitPixels(const Image& image, D3DCOLOR background) {
    int lit = 0;
    for (D3DCOLOR c : image.pixels) lit += (c & 0xFFFFFF) != (background & 0xFFFFFF) ? 1 : 0;
    return lit;
  }
};

TEST_F(ClassicGpuTest, LayersGrowOnlyAndKeepTheQuadIndexPattern) {
  QVK_FontainPtclSys item;
  QVK_ParticleSystemMech object(item.Clone());
  SizeLayers(object, 1);
  const ParticleAppearance& look = object.controller->appearance;
  // preparing 0 quads on a fresh layer makes nothing and draws nothing
  object.PrepareLayer(0, 0, nullptr, look);
  EXPECT_FALSE(object.layers[0].vb);
  EXPECT_EQ(object.quadCounts[0], 0u);
  object.PrepareLayer(0, 3, nullptr, look);
  MeshChunk& layer = object.layers[0];
  EXPECT_EQ(layer.PrimitiveCapacity(), 6);
  const uint32_t pattern[] = {0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7, 8, 9, 10, 10, 9, 11};
  for (size_t i = 0; i < std::size(pattern); ++i) EXPECT_EQ(IndexAt(layer, i), pattern[i]) << i;
  const IDirect3DVertexBuffer9* before = layer.vb.Get();
  object.PrepareLayer(0, 2, nullptr, look);
  EXPECT_EQ(layer.vb.Get(), before);  // never shrunk
  EXPECT_EQ(layer.PrimitiveCapacity(), 6);
  EXPECT_EQ(object.quadCounts[0], 2u);  // draws 4 triangles

  // a layer beyond what 16-bit indices address keeps addressing its own vertices
  object.PrepareLayer(0, MeshChunk::kMaxQuads16 + 1, nullptr, look);
  D3DINDEXBUFFER_DESC desc;
  ASSERT_EQ(layer.ib->GetDesc(&desc), D3D_OK);
  EXPECT_EQ(desc.Format, D3DFMT_INDEX32);
  const size_t last = 6 * static_cast<size_t>(MeshChunk::kMaxQuads16);
  EXPECT_EQ(IndexAt(layer, last), 65536u);
  EXPECT_EQ(IndexAt(layer, last + 5), 65539u);
  EXPECT_EQ(object.quadCounts[0], static_cast<unsigned int>(MeshChunk::kMaxQuads16 + 1));
}

TEST_F(ClassicGpuTest, ALayerBeyondSixteenBitIndicesDrawsItsLastQuad) {
  StartScene();
  QVK_FontainPtclSys item;
  QVK_ParticleSystemMech object(item.Clone());
  SizeLayers(object, 1);
  const unsigned int quads = MeshChunk::kMaxQuads16 + 1;
  object.PrepareLayer(0, quads, nullptr, object.controller->appearance);
  MeshChunk& layer = object.layers[0];
  {
    // every quad degenerate at the origin but the last, a white square at (48..52, 8..12)
    void* data = nullptr;
    ASSERT_EQ(layer.vb->Lock(0, 0, &data, 0), D3D_OK);
    auto* v = static_cast<ParticleVertex24*>(data);
    std::memset(v, 0, sizeof(ParticleVertex24) * 4 * quads);
    ParticleVertex24* last = v + 4 * (quads - 1);
    const float corners[4][2] = {{48, 12}, {48, 8}, {52, 12}, {52, 8}};
    for (int k = 0; k < 4; ++k) last[k] = {corners[k][0], corners[k][1], 0.0f, 0xFFFFFFFF, 0.5f, 0.5f};
    layer.vb->Unlock();
  }
  const EffectRef effect = manager_->GetEffect(DS_HLSLEffectFile(u"common_res.dll", kClassicParticleEffectId));
  ASSERT_TRUE(effect);
  const auto white = MakeTexture(1, 1, {0xFFFFFFFF});
  const DS_SafePtr<DS_ABObj> drawer = scene_testing::MakeObject();
  scene_testing::AsTest(drawer).draw = [&](DS_2D_Light& renderer) {
    effect->SetTexture("Texture0", white.Get());
    renderer.DrawWithTechnique(layer, effect.Get(), "BlendNormal", static_cast<int>(2 * quads));
  };
  const Image frame = Frame({drawer});
  EXPECT_EQ(frame.at(50, 10) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(frame.at(0, 0) & 0xFFFFFF, 0u);
}

TEST_F(ClassicGpuTest, TextureCoordinatesFollowTheImageExtentsAndFlips) {
  QVK_FontainPtclSys item;
  QVK_ParticleSystemMech object(item.Clone());
  SizeLayers(object, 1);
  ParticleAppearance& look = object.controller->appearance;
  LoadedImage image;
  image.uScale = 0.5f;
  image.vScale = 0.25f;
  struct Case {
    int flipH, flipV;
    float u0, v0;
  };
  for (const Case& c :
       {Case{0, 0, 0.0f, 0.25f}, Case{1, 0, 0.5f, 0.25f}, Case{0, 1, 0.0f, 0.0f}, Case{1, 1, 0.5f, 0.0f}}) {
    look.flipHorizontally.value = c.flipH;
    look.flipVertically.value = c.flipV;
    object.PrepareLayer(0, 2, &image, look);
    const std::vector<ParticleVertex24> v = Vertices(object.layers[0]);
    ASSERT_EQ(v.size(), 8u);
    EXPECT_EQ(v[4].u, c.u0);  // vertex 0 of the second quad
    EXPECT_EQ(v[4].v, c.v0);
    EXPECT_EQ(v[7].u, 0.5f - c.u0);
    EXPECT_EQ(v[7].v, 0.25f - c.v0);
  }
}

TEST_F(ClassicGpuTest, QuadsOfTheAppearance) {
  StartScene();
  QVK_BurstPtclSys item;
  UseSprite(item.appearance, 20);
  item.appearance.texture.value.columns = 2;
  item.appearance.colours.colours.value = {0x0000FF};
  item.appearance.colours.opacity.SetValue(20);  // alpha 204
  item.count.value = 1;
  item.range.value = 10;
  item.emitter.point.value = D3DXVECTOR3(30.0f, 20.0f, 0.0f);
  const DS_SafePtr<DS_ABObj> object = Build(item);
  object->AdvanceTime(0.0f);
  auto& mech = static_cast<QVK_ParticleSystemMech&>(*object);
  ASSERT_EQ(mech.controller->particles.size(), 1u);
  const QVK_RoutineParticle& p = *mech.controller->particles.front();
  ASSERT_EQ(mech.quadCounts[0], 1u);
  const std::vector<ParticleVertex24> v = Vertices(mech.layers[0]);
  // a still particle is drawn one unit along its direction (0, 1) and one across it (-1, 0)
  const float cx = 29.0f, cy = 21.0f;
  EXPECT_NEAR(v[0].x, cx - 10.0f, 1e-4f);
  EXPECT_NEAR(v[0].y, cy + 10.0f, 1e-4f);
  EXPECT_NEAR(v[3].x, cx + 10.0f, 1e-4f);
  EXPECT_NEAR(v[3].y, cy - 10.0f, 1e-4f);
  // texture coordinates mapped into the particle's cell of the 2 x 1 atlas
  EXPECT_EQ(v[0].u, p.atlasCell[2]);
  EXPECT_EQ(v[3].u, 0.5f + p.atlasCell[2]);
  EXPECT_EQ(v[0].v, 1.0f);
  EXPECT_EQ(v[0].color, 0xCCFF0000u);
}

TEST_F(ClassicGpuTest, TheSingleQuadTakesItsCorners) {
  StartScene();
  TestQuad item;
  UseSprite(item.appearance, 1);
  item.quad.SetRect(100.0f, 50.0f, D3DXVECTOR3(200.0f, 100.0f, 0.0f));
  const DS_SafePtr<DS_ABObj> object = Build(item);
  auto& mech = static_cast<QVK_ParticleSystemMech&>(*object);
  ASSERT_EQ(mech.quadCounts, std::vector<unsigned int>{1});
  const std::vector<ParticleVertex24> v = Vertices(mech.layers[0]);
  ASSERT_EQ(v.size(), 4u);
  const float expected[4][2] = {{150, 125}, {150, 75}, {250, 125}, {250, 75}};
  const float uv[4][2] = {{0, 1}, {0, 0}, {1, 1}, {1, 0}};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(v[k].x, expected[k][0]);
    EXPECT_EQ(v[k].y, expected[k][1]);
    EXPECT_EQ(v[k].u, uv[k][0]);
    EXPECT_EQ(v[k].v, uv[k][1]);
  }
  // without layers nothing is written
  mech.layers.clear();
  static_cast<QVK_SingleParticle&>(*mech.controller).UpdateQuad();
}

// A magnified quad reads its picture clamped: along its edges it shows the picture's own edge rows, not the
// far edge's. A 40-pixel quad of an 8 x 8 picture transparent on top and opaque white below, over black, drawn
// through our particle effect by its id or as the class's own: its top rows stay black, its bottom rows white.
TEST_F(ClassicGpuTest, AMagnifiedQuadShowsItsPicturesOwnEdgeRows) {
  StartScene();
  const struct {
    const char* name;
    DS_HLSLEffectFile link;
  } effects[] = {{"by its id", DS_HLSLEffectFile(u"common_res.dll", kClassicParticleEffectId)},
                 {"as the class's own", DS_HLSLEffectFile()}};
  for (const auto& effect : effects) {
    SCOPED_TRACE(effect.name);
    platform::SRand(3);
    QVK_BurstPtclSys burst;
    burst.appearance.texture.value.links = {DS_ImageFileLink(u"lower.png", 1)};
    burst.appearance.effectFile = effect.link;
    burst.appearance.particleSize.value = 40;
    burst.count.value = 1;
    burst.range.value = 10;                                       // speed 0: it stays where it starts
    burst.emitter.point.value = D3DXVECTOR3(33.0f, 23.0f, 0.0f);  // drawn at x 12 to 52, y 4 to 44
    const Image frame = Run(Build(burst), 0.1f);
    for (uint32_t x = 14; x < 50; x += 7) {
      SCOPED_TRACE(testing::Message() << "column " << x);
      for (uint32_t y = 4; y < 8; ++y) EXPECT_EQ(frame.at(x, y) & 0xFFFFFF, 0u) << "row " << y;
      for (uint32_t y = 40; y < 44; ++y) EXPECT_EQ(frame.at(x, y) & 0xFFFFFF, 0xFFFFFFu) << "row " << y;
    }
  }
}

TEST_F(ClassicGpuTest, AStoredSystemAlwaysHasAnEffect) {
  StartScene();
  struct Case {
    const char* name;
    DS_HLSLEffectFile named;
    int glowMode;
    bool own;  // the player's particle effect stands in for the one named
  };
  const Case cases[] = {
      {"missing from the module", DS_HLSLEffectFile(u"common_res.dll", 9999), 0, true},
      {"no link at all", DS_HLSLEffectFile(), 0, true},
      {"an effect without the techniques", DS_HLSLEffectFile(u"common_res.dll", kBlurEffectId), 0, true},
      {"the particle effect itself", DS_HLSLEffectFile(u"common_res.dll", kClassicParticleEffectId), 2, false},
  };
  const EffectRef named = manager_->GetEffect(DS_HLSLEffectFile(u"common_res.dll", kClassicParticleEffectId));
  // The player's own particle effect, as the resource manager gives it to the class.
  const EffectRef own =
      manager_->GetEffect(DS_HLSLEffectFile(u"common_res.dll", 9999), {kClassicParticleEffectClass, {}});
  for (const EffectRef& effect : {named, own}) {
    ASSERT_TRUE(effect) << "the particle effect is in the resource module";
    for (const char* technique : {"BlendNormal", "BlendSum", "DrawGlowNormal", "DrawGlowScreen"})
      EXPECT_EQ(effect->SetTechnique(technique), D3D_OK) << technique;
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ParticleAppearance look;
    look.effectFile = c.named;
    look.glowMode.value = c.glowMode;
    look.SetupEffect();
    ASSERT_TRUE(look.effect);
    EXPECT_EQ(look.effect.Get(), c.own ? own.Get() : named.Get());
    // glow targets only for a block that glows
    EXPECT_EQ(look.GlowSurface() != nullptr, c.glowMode > 0);
  }
}

TEST_F(ClassicGpuTest, AFountainFillsPartOfTheFrame) {
  StartScene();
  platform::SRand(1);
  QVK_FontainPtclSys fountain;
  UseSprite(fountain.appearance, 8);
  fountain.emitter.point.value = D3DXVECTOR3(32.0f, 44.0f, 0.0f);
  fountain.particleSpeed.SetValue(10);  // 40 units per second
  fountain.range.value = 40;
  fountain.sector.value = 90;
  fountain.sector.Update();
  fountain.sector.spread.value = 40;
  fountain.counter.rate.SetValue(150);  // 30 per second
  fountain.appearance.colours.colours.value = {0x20C0FF};
  const DS_SafePtr<DS_ABObj> object = Build(fountain);
  const Image frame = Run(object, 2.0f);
  const int lit = LitPixels(frame, kOpaqueBlack);
  const int total = static_cast<int>(kWidth * kHeight);
  // a jet rising from the bottom edge: some of the frame, far from all of it
  EXPECT_GT(lit, total / 20) << lit;
  EXPECT_LT(lit, total / 2) << lit;
  // the top rows stay dark: the particles die after 40 units
  for (uint32_t x = 0; x < kWidth; ++x) EXPECT_EQ(frame.at(x, 0) & 0xFFFFFF, 0u) << x;
  // and the foot of the jet is lit
  EXPECT_NE(frame.at(32, 40) & 0xFFFFFF, 0u);
}

TEST_F(ClassicGpuTest, BlendSumIsBrighterThanBlendNormal) {
  StartScene(0xFF606060);
  double brightness[2] = {};
  for (int mode : {0, 1}) {
    platform::SRand(7);
    QVK_BurstPtclSys burst;
    UseSprite(burst.appearance, 32);
    burst.appearance.blendMode.value = mode;
    burst.appearance.colours.colours.value = {0x808080};  // grey: drawn over the scene, or added to it
    burst.count.value = 6;
    burst.range.value = 10;  // speed 0: they stay where they start
    burst.startRadius.value = 10;
    burst.emitter.point.value = D3DXVECTOR3(32.0f, 24.0f, 0.0f);
    const DS_SafePtr<DS_ABObj> object = Build(burst);
    brightness[mode] = Brightness(Run(object, 0.1f));
  }
  EXPECT_GT(brightness[1], brightness[0] * 1.1);
  EXPECT_GT(brightness[0], Brightness(Frame()));  // both draw something
}

TEST_F(ClassicGpuTest, GlowLightsPixelsOutsideTheSprite) {
  StartScene();
  int lit[3] = {};
  Image frames[3];
  for (int mode : {0, 1, 2}) {
    SCOPED_TRACE(mode);
    platform::SRand(3);
    QVK_BurstPtclSys burst;
    UseSprite(burst.appearance, 16);  // an opaque 8 x 8 square in the middle of the quad
    burst.appearance.glowMode.value = mode;
    burst.appearance.glowStrength.value = 50;
    burst.count.value = 1;
    burst.range.value = 10;
    burst.emitter.point.value = D3DXVECTOR3(33.0f, 23.0f, 0.0f);  // drawn at (32, 24)
    const DS_SafePtr<DS_ABObj> object = Build(burst);
    EXPECT_EQ(object->NeedsBackground(), mode == 2 ? 1 : 0);
    frames[mode] = Run(object, 0.1f);
    lit[mode] = LitPixels(frames[mode], kOpaqueBlack);
  }
  // without glow only the square is lit; with it, pixels around the square light up
  EXPECT_LE(lit[0], 10 * 10);
  EXPECT_EQ(frames[0].at(32, 24) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(frames[0].at(32, 31) & 0xFFFFFF, 0u);
  for (int mode : {1, 2}) {
    SCOPED_TRACE(mode);
    EXPECT_GT(lit[mode], lit[0] + 20);
    EXPECT_NE(frames[mode].at(32, 31) & 0xFFFFFF, 0u);  // three pixels below the square
    EXPECT_EQ(frames[mode].at(2, 2) & 0xFFFFFF, 0u);    // far away stays dark
  }
}

// The glow is blurred and composed only where its capture can be non-zero; the pixels must be those of
// passes over the whole targets. Two glowing bursts beside a plain one, near the canvas's edges, on
// canvases scaled and letterboxed or pillarboxed into the screen, with blurs of several reaches: a box that
// missed the letterbox offset, the canvas scale, the blur's spread or the bilinear read cuts the glow off.
TEST_F(ClassicGpuTest, GlowPassesHeldToTheirReachDrawTheWholeGlow) {
  const struct {
    uint32_t width, height;  // canvas
    int blurPasses;
    unsigned int strength;  // the smaller the capture, the wider its texels' spread on screen
  } cases[] = {{64, 48, 2, 50}, {160, 60, 0, 50}, {160, 60, 2, 80}, {40, 60, 5, 30}, {40, 60, 1, 80}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << ", passes " << c.blurPasses << ", strength "
                                    << c.strength);
    StartScene(0xFF202020, c.width, c.height);
    if (HasFatalFailure()) return;
    const float w = static_cast<float>(c.width), h = static_cast<float>(c.height);
    Image frames[2];
    int lit[2] = {};
    for (const bool bound : {false, true}) {
      ParticleAppearance::boundGlow = bound;
      platform::SRand(11);
      // Bursts that stay where they start: glowing ones by the right edge and the top left corner (a
      // red and a blue glow), a plain one between them.
      const struct {
        float x, y;
        int glow;
        uint32_t colour;
      } bursts[] = {{w - 4.0f, 0.5f * h, 1, 0x0000FF}, {3.0f, 3.0f, 1, 0xFF0000}, {0.5f * w, 0.5f * h, 0, 0}};
      RenderObjectList objects;
      std::vector<std::unique_ptr<QVK_BurstPtclSys>> systems;
      for (const auto& b : bursts) {
        auto burst = std::make_unique<QVK_BurstPtclSys>();
        UseSprite(burst->appearance, 12);
        burst->appearance.glowMode.value = b.glow;
        burst->appearance.glowStrength.value = c.strength;
        burst->appearance.glowBlurPasses.value = c.blurPasses;
        burst->appearance.glowColour.SetValue(b.colour);
        burst->appearance.glowBrightness.SetValue(100);
        burst->count.value = 2;
        burst->range.value = 10;
        burst->startRadius.value = 2;
        burst->emitter.point.value = D3DXVECTOR3(b.x, b.y, 0.0f);
        objects.push_back(Build(*burst));
        systems.push_back(std::move(burst));
      }
      for (int i = 0; i <= 3; ++i)
        for (const auto& object : objects) object->AdvanceTime(static_cast<float>(i) / 30.0f);
      frames[bound] = Frame(objects, 0);
      for (D3DCOLOR p : frames[bound].pixels) lit[bound] += (p & 0xFF0000) > 0x400000 || (p & 0xFF) > 0x40 ? 1 : 0;
    }
    ParticleAppearance::boundGlow = true;
    EXPECT_GT(lit[0], 40);  // both glows light more than their sprites
    for (uint32_t y = 0; y < kHeight; ++y)
      for (uint32_t x = 0; x < kWidth; ++x)
        ASSERT_EQ(frames[1].at(x, y), frames[0].at(x, y)) << "at " << x << ", " << y;
  }
}

// A bundle of rays notes which of its rays are not wholly transparent (new ones, not yet brightened, and those
// in the beam's faded sides are), and a pass that keeps the target under alpha 0 draws only those; the pixels
// must be those of every ray drawn. Overlapping rays beside a glowing burst, on canvases scaled and
// letterboxed or pillarboxed, both blends, with and without the rays' own glow (whose capture draws the rays
// too). (Passes whose blend does not keep the target, as in an open layer, are the renderer's test.)
TEST_F(ClassicGpuTest, TransparentRaysLeftOutDrawTheSamePixels) {
  const struct {
    uint32_t width, height;  // canvas
    int blend, glow;
  } cases[] = {{64, 48, 0, 0}, {160, 60, 1, 0}, {40, 60, 0, 1}, {160, 60, 1, 1}, {40, 60, 1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << ", blend " << c.blend << ", glow " << c.glow);
    StartScene(0xFF303030, c.width, c.height);
    if (HasFatalFailure()) return;
    const float w = static_cast<float>(c.width), h = static_cast<float>(c.height);
    Image frames[2];
    unsigned int leftOut[2] = {};
    for (const bool leave : {false, true}) {
      DS_RayOfLight::leaveOutClearRays = leave;
      platform::SRand(21);
      DS_RayOfLight rays;
      UseSprite(rays.appearance, 16);
      rays.appearance.blendMode.value = c.blend;
      rays.appearance.glowMode.value = c.glow;
      rays.appearance.glowStrength.value = 50;
      rays.appearance.colours.colours.value = {0x80C0FF};
      rays.beam.SetRect(0.4f * w, h, D3DXVECTOR3(0.45f * w, 0.5f * h, 0.0f));  // narrow: the rays overlap
      rays.rayCount.value = 14;
      rays.lifetime.SetValue(4);  // 0.4 s: rays die and come back new within the frames run
      rays.lifetime.jitter.SetValue(50);
      rays.width.SetValue(static_cast<unsigned int>(0.25f * w));
      rays.sideFade.SetValue(60);  // 0.3 of the beam fades at either side
      rays.startFade.SetValue(20);
      rays.endFade.SetValue(30);
      QVK_BurstPtclSys burst;
      UseSprite(burst.appearance, 12);
      burst.appearance.glowMode.value = 1;
      burst.count.value = 3;
      burst.range.value = 10;
      burst.startRadius.value = 3;
      burst.emitter.point.value = D3DXVECTOR3(0.8f * w, 0.3f * h, 0.0f);
      const DS_SafePtr<DS_ABObj> bundle = Build(rays);
      const RenderObjectList objects = {bundle, Build(burst)};
      for (int i = 0; i <= 7; ++i)
        for (const auto& object : objects) object->AdvanceTime(static_cast<float>(i) / 30.0f);
      int captures = 0;
      for (const auto& object : objects) captures += object->NeedsBackground();
      frames[leave] = Frame(objects, captures);
      const auto* mech = dynamic_cast<QVK_ParticleSystemMech*>(bundle.Get());
      ASSERT_NE(mech, nullptr);
      ASSERT_EQ(mech->litRuns.size(), 1u);
      if (mech->litRuns[0].known) {
        leftOut[leave] = mech->quadCounts[0];
        for (const QuadRuns::Run& run : mech->litRuns[0].runs) leftOut[leave] -= run.count;
      }
    }
    DS_RayOfLight::leaveOutClearRays = true;
    EXPECT_EQ(leftOut[0], 0u);
    EXPECT_GT(leftOut[1], 0u);  // some rays were transparent, or the comparison shows nothing
    EXPECT_GT(Brightness(frames[0]), Brightness(Frame()) * 1.05);
    for (uint32_t y = 0; y < kHeight; ++y)
      for (uint32_t x = 0; x < kWidth; ++x)
        ASSERT_EQ(frames[1].at(x, y), frames[0].at(x, y)) << "at " << x << ", " << y;
  }
}

TEST_F(ClassicGpuTest, FirefliesShineInTheirAppearancesFirstColourOverTheirTrail) {
  StartScene(0xFF606060);
  platform::SRand(5);
  QVK_Firefly fireflies;
  UseSprite(fireflies.appearance, 16);
  fireflies.appearance.colours.colours.value = {0x0000FF, 0x00FF00};  // red first, then green
  UseSprite(fireflies.trail.appearance, 16);
  fireflies.trail.appearance.colours.colours.value = {0xFF0000};  // a blue trail
  fireflies.trail.lifetime.SetValue(100);                         // one second
  fireflies.trail.counter.rate.SetValue(100);
  fireflies.count.value = 3;  // speed raw 0: they stay where they start, somewhere in the region
  fireflies.region.rectangle.SetRect(40.0f, 28.0f, D3DXVECTOR3(32.0f, 24.0f, 0.0f));
  const DS_SafePtr<DS_ABObj> object = Build(fireflies);
  const Image frame = Run(object, 0.5f);
  const auto& mech = static_cast<QVK_ParticleSystemMech&>(*object);
  ASSERT_EQ(mech.controller->particles.size(), 3u);
  ASSERT_FALSE(static_cast<QVK_Firefly&>(*mech.controller).trail.particles.empty());
  for (const RoutineParticleHandle& p : mech.controller->particles) {
    const auto x = static_cast<uint32_t>(std::clamp(std::lround(p->position.x), 0L, long{kWidth} - 1));
    const auto y = static_cast<uint32_t>(std::clamp(std::lround(p->position.y), 0L, long{kHeight} - 1));
    const D3DCOLOR c = frame.at(x, y);
    SCOPED_TRACE(testing::Message() << "firefly at " << x << ", " << y << ": " << std::hex << c);
    EXPECT_GT((c >> 16) & 0xFF, 0xC0u);  // red, not a black hole in the trail and the picture
    EXPECT_LT((c >> 8) & 0xFF, 0x40u);
    EXPECT_LT(c & 0xFF, 0x40u);
  }
}

}  // namespace
