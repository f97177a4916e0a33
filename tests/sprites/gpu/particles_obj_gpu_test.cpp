// The sprite render object on the headless device: its layers grow only, sprites land in their four
// vertices with their bounds, and writes outside a layer change nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "document/renderer_fixture.h"
#include "sprites/generators/particles_obj.h"
#include "sprites/generators/positioned_smoke_plants.h"
#include "sprites/generators/texture_generator.h"

namespace {

// Asks for two layers but sets no sprite counts, so neither layer has buffers until the test calls
// SetSpriteCount. Draw is empty because the test fills the layers itself and reads the vertices
// back.
class LayeredGenerator : public DS_TexParticleGenerator {
 public:
  void Draw(DS_2D_Light&, DS_ParticlesObj*) override {}
  void AttachRenderObj(DS_ParticlesObj* object) override {
    DS_TexParticleGenerator::AttachRenderObj(object);
    object->SetLayerCount(2);
    ++attached;
  }
  std::unique_ptr<DS_ParticleGenerator> Clone() const override {
    return std::make_unique<LayeredGenerator>(*this);
  }
  int attached = 0;
};

// Leaves attaching to the base class, so the sprite the test reads is the one DS_SingleRectGN
// writes while the render object is made.
class TestRect : public DS_SingleRectGN {
 public:
  void Draw(DS_2D_Light&, DS_ParticlesObj*) override {}
  std::unique_ptr<DS_ParticleGenerator> Clone() const override { return std::make_unique<TestRect>(*this); }
};

// Copies the whole vertex buffer, so the result's size follows the buffer's capacity and not the
// layer's sprite count; callers therefore check for at least the vertices they need. A layer
// without a buffer, or a failed GetDesc or Lock, gives an empty vector, which that check catches
// before any indexing.
std::vector<ParticleVertex24> Vertices(MeshChunk& layer) {
  std::vector<ParticleVertex24> vertices;
  D3DVERTEXBUFFER_DESC desc;
  void* data = nullptr;
  if (!layer.vb || FAILED(layer.vb->GetDesc(&desc)) || FAILED(layer.vb->Lock(0, 0, &data, 0))) return vertices;
  vertices.resize(desc.Size / sizeof(ParticleVertex24));
  std::memcpy(vertices.data(), data, vertices.size() * sizeof(ParticleVertex24));
  layer.vb->Unlock();
  return vertices;
}

using SpriteObjectTest = renderer_testing::RendererTest;

TEST_F(SpriteObjectTest, LayersGrowOnlyAndHoldTheSpritesWritten) {
  LayeredGenerator item;
  std::unique_ptr<DS_ABObj> built = item.CreateRenderObj();
  auto& object = static_cast<DS_ParticlesObj&>(*built);
  ASSERT_EQ(static_cast<LayeredGenerator*>(object.generator)->attached, 1);
  ASSERT_EQ(object.LayerCount(), 2u);

  object.SetSpriteCount(1, 3);
  MeshChunk& layer = object.layers[1];
  ASSERT_TRUE(layer.vb);
  // Two triangles a sprite: 3 sprites make 6.
  EXPECT_EQ(layer.PrimitiveCapacity(), 6);
  const IDirect3DVertexBuffer9* buffer = layer.vb.Get();
  object.SetSpriteCount(1, 0);
  EXPECT_EQ(layer.vb.Get(), buffer);  // kept for later frames
  EXPECT_EQ(object.SpriteCount(1), 0u);
  // Two sprites fit in the room made for three, so the buffer must stay the same one.
  object.SetSpriteCount(1, 2);
  EXPECT_EQ(layer.vb.Get(), buffer);

  SpriteParticle particle(D3DXVECTOR3(10, 20, 0));
  particle.channels[1] = 2.0f;
  particle.channels[2] = 0.5f;
  SmartCOLORREF red(0x000000FF);
  EXPECT_FALSE(object.LockLayer(0));  // a layer without buffers
  EXPECT_FALSE(object.LockLayer(5));
  ASSERT_TRUE(object.LockLayer(1));
  object.SetParticleSprite(1, 1, particle, 4.0f, 1.0f, red);
  object.SetParticleSprite(1, 7, particle, 4.0f, 1.0f, red);  // beyond the count: nothing
  object.UnlockLayer();

  const std::vector<ParticleVertex24> v = Vertices(layer);
  ASSERT_GE(v.size(), 8u);
  // Sprite 1 owns vertices 4 to 7. Its size 4 is scaled by channel 1 to 4 * 2 = 8, so the corners
  // lie 4 away from (10, 20): x from 6 to 14, y from 16 to 24.
  EXPECT_EQ(v[4].x, 6.0f);
  EXPECT_EQ(v[4].y, 24.0f);
  EXPECT_EQ(v[7].x, 14.0f);
  EXPECT_EQ(v[7].y, 16.0f);
  // COLORREF keeps red in its low byte, D3DCOLOR in bits 16 to 23; the alpha 0x80 is the opacity 1
  // times the 0.5 of channel 2.
  for (int i = 4; i < 8; ++i) EXPECT_EQ(v[static_cast<size_t>(i)].color, 0x80FF0000u) << i;
  EXPECT_EQ(v[7].u, 1.0f);
  EXPECT_EQ(v[7].v, 0.0f);

  // A rotated sprite turned a quarter: its width runs along y.
  object.SetSpriteCount(0, 1);
  SpriteParticle turned(D3DXVECTOR3(0, 0, 0));
  turned.channels[4] = 1.5707964f;
  ASSERT_TRUE(object.LockLayer(0));
  object.SetRotatedSprite(0, turned, 8.0f, 2.0f, 1.0f, red);
  object.UnlockLayer();
  ASSERT_EQ(object.rects[0].size(), 1u);
  EXPECT_NEAR(object.rects[0][0].width, 2.0f, 1e-4f);
  EXPECT_NEAR(object.rects[0][0].height, 8.0f, 1e-4f);
  // Otherwise the turned sprite would add a third rectangle to the list checked below.
  object.SetSpriteCount(0, 0);

  ScreenRectList rects;
  object.AppendScreenRect(rects);
  ASSERT_EQ(rects.size(), 2u);  // one per sprite of every layer; layer 0 is empty again
  EXPECT_EQ(rects[1].x, 6);
  EXPECT_EQ(rects[1].y, 16);
  EXPECT_EQ(rects[1].width, 8);
  EXPECT_EQ(rects[1].height, 8);
  EXPECT_EQ(rects[0].width, 0);  // written nowhere: zero
}

TEST_F(SpriteObjectTest, TheSingleSpriteSpansItsRegionAndFlipsBothWaysToAHalfTurn) {
  struct Case {
    int flipH, flipV;
    float u0, v0;  // texture corner of vertex 0 (corner B)
  };
  for (const Case c : {Case{0, 0, 0, 1}, Case{1, 0, 1, 1}, Case{0, 1, 0, 0}, Case{1, 1, 1, 0}}) {
    SCOPED_TRACE(c.flipH * 2 + c.flipV);
    TestRect item;
    // 20 wide and 10 high about (30, 40): x from 20 to 40, y from 35 to 45.
    item.region.SetRect(20, 10, D3DXVECTOR3(30, 40, 0));
    item.flipHorizontal.value = c.flipH;
    item.flipVertical.value = c.flipV;
    item.primaryColour.value = 0x00FF0000;  // blue
    item.primaryColour.opacity.SetValue(50);
    // The sprite's vertices are already written when this returns, so the region, flips and colour
    // have to be set before it.
    std::unique_ptr<DS_ABObj> built = item.CreateRenderObj();
    auto& object = static_cast<DS_ParticlesObj&>(*built);
    ASSERT_EQ(object.SpriteCount(0), 1u);
    const std::vector<ParticleVertex24> v = Vertices(object.layers[0]);
    ASSERT_GE(v.size(), 4u);
    EXPECT_EQ(v[0].x, 20.0f);  // corner B: (-, +)
    EXPECT_EQ(v[0].y, 45.0f);
    EXPECT_EQ(v[3].x, 40.0f);  // corner C: (+, -)
    EXPECT_EQ(v[3].y, 35.0f);
    EXPECT_EQ(v[0].u, c.u0);
    EXPECT_EQ(v[0].v, c.v0);
    EXPECT_EQ(v[3].u, 1.0f - c.u0);  // the opposite corner of the image
    EXPECT_EQ(v[3].v, 1.0f - c.v0);
    EXPECT_EQ(v[2].color, 0x7F0000FFu);
  }
}

}  // namespace
