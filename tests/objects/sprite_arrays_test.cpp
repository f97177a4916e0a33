// The render objects of the sprite constructors: the plain sprite array drawn by the slide renderer,
// and the glow object's passes, read back from the headless device.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <memory>
#include <vector>

#include "archive_writer/records_objects.h"
#include "archive_writer/records_resources.h"
#include "core/archive.h"
#include "document/register_classes.h"
#include "document/timing.h"
#include "renderer_fixture.h"
#include "scene_fixture.h"
#include "sprites/constructors/sprite_batch.h"

namespace {

using archive_writer::ArchiveWriter;
using platform::testing::Image;
using renderer_testing::RendererTest;

// Sprites placed at the given centres, in order.
template <class Base>
class Placed : public Base {
 public:
  // The index wraps round the list, so more sprites than centres start again at the first one;
  // `centres` must not be empty, since its size is the divisor.
  void InitParticle(SpriteInstance& sprite) override { sprite.centre = centres[next++ % centres.size()]; }
  // The copy has to be a `Placed` again, or the override above would be lost. It takes over both
  // `centres` and `next`, so it goes on with the centre where the original stood.
  std::unique_ptr<DS_ParticleSystemCtrl> Clone() const override { return std::make_unique<Placed>(*this); }
  std::vector<D3DXVECTOR3> centres;
  // Counts every sprite placed so far and is not set back when sprites are removed.
  size_t next = 0;
};

// Gives each test a slide with a plain dark blue picture and a document holding one image, the
// flake, which `Configure` links to by the same name and number. The two halves of the flake let a
// test tell drawn pixels from merely covered ones.
class SpriteArrayTest : public RendererTest {
 protected:
  static constexpr D3DCOLOR kBackground = 0xFF000080;  // dark blue

  void SetUp() override {
    RendererTest::SetUp();
    // A fatal assertion leaves only the function it stands in, so a failure in the base set-up has
    // to be looked for here before its results are used.
    if (HasFatalFailure()) return;
    RegisterDocumentClasses();
    StartSlide(fixtures::Picture{kWidth, kHeight, std::vector<D3DCOLOR>(kWidth * kHeight, kBackground)});
    if (HasFatalFailure()) return;
    archive_writer::DocResManagerRecord record;
    // The flake: white, its lower half transparent.
    std::vector<D3DCOLOR> flake(64, 0xFFFFFFFF);
    // Pixel 32 is the start of row 4 of 8, so rows 4 to 7 become clear. Their colour stays white
    // and only the alpha differs.
    std::fill(flake.begin() + 32, flake.end(), 0x00FFFFFF);
    FileBlob blob;
    blob.name = u"flake.png";
    blob.data = fixtures::Png(fixtures::Picture{8, 8, flake}, 4);
    record.tableA.push_back({{u"flake.png", 1}, {blob}});
    ArchiveWriter w;
    archive_writer::WriteDocResManagerBody(w, record);
    ASSERT_TRUE(scene_testing::ReadArchive(w.TakeData(), [&](DS_IOF_Archive& a) { manager_->Read(a, 4); }));
  }

  // Two red sprites of 8 x 8 scene pixels at (16, 16) and (48, 16).
  template <class Base>
  static void Configure(Placed<Base>& item) {
    item.texture1 = DS_ImageFileLink(u"flake.png", 1);
    item.spriteCount.value = 2;
    item.spriteSize.value = 8;
    // The item's colours have red in the low byte, while the pixels read back have it in the high
    // one: 0x0000FF here is expected as 0xFF0000 in the image.
    item.spriteColour.value = 0x0000FF;
    item.centres = {D3DXVECTOR3(16, 16, 0), D3DXVECTOR3(48, 16, 0)};
  }
};

TEST_F(SpriteArrayTest, SpritesAreDrawnWhereTheyAreNormalOrAdditive) {
  if (HasFatalFailure()) return;
  struct Case {
    int blend;
    D3DCOLOR sprite;
  };
  // Normal blending replaces the background with red; additive blending adds red to it, 0xFF0000 +
  // 0x000080 = 0xFF0080.
  for (const Case& c : {Case{0, 0xFF0000}, Case{1, 0xFF0080}}) {
    Placed<DS_ParticleSystemCtrl> item;
    Configure(item);
    item.blendMode.value = c.blend;
    DS_SafePtr<DS_ABObj> object(item.CreateRenderObj());
    ASSERT_NE(dynamic_cast<SpriteArrayObj*>(object.Get()), nullptr);
    object->AdvanceTime(0.0f);
    const Image image = Frame({object});
    SCOPED_TRACE(c.blend);
    // A sprite of 8 about (16, 16) covers 12 to 20 on both axes, so y 14 is in its opaque upper
    // half. The second one covers x 44 to 52, which takes in (49, 13).
    EXPECT_EQ(image.at(16, 14) & 0xFFFFFF, c.sprite);
    EXPECT_EQ(image.at(49, 13) & 0xFFFFFF, c.sprite);
    EXPECT_EQ(image.at(16, 18) & 0xFFFFFF, kBackground & 0xFFFFFF);  // the picture's clear half
    // Between the two sprites, which leave x 20 to 44 free; the next point is below the first one,
    // which ends at y 20.
    EXPECT_EQ(image.at(32, 16) & 0xFFFFFF, kBackground & 0xFFFFFF);
    EXPECT_EQ(image.at(16, 22) & 0xFFFFFF, kBackground & 0xFFFFFF);
    ScreenRectList rects;
    ASSERT_TRUE(object->AppendScreenRect(rects));
    ASSERT_EQ(rects.size(), 2u);
    // The left edge is the centre less half the size: 48 - 4 = 44.
    EXPECT_EQ(rects[1].x, 44);
    EXPECT_EQ(rects[1].width, 8);
  }
}

// Changing the count resizes the array at once, with no time step between. Growing keeps the
// existing sprites and places only the new ones; shrinking drops sprites from the end.
TEST_F(SpriteArrayTest, TheSpritesFollowTheCountKeepingTheFirstOnes) {
  if (HasFatalFailure()) return;
  Placed<DS_ParticleSystemCtrl> item;
  Configure(item);
  item.spriteCount.value = 3;
  item.centres = {D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(2, 0, 0), D3DXVECTOR3(3, 0, 0), D3DXVECTOR3(4, 0, 0),
                  D3DXVECTOR3(5, 0, 0)};
  DS_SafePtr<DS_ABObj> object(item.CreateRenderObj());
  auto& array = static_cast<SpriteArrayObj&>(*object);
  // Reads the sprites afresh on each call, so every check sees the array as the last count left
  // it.
  const auto xs = [&array] {
    std::vector<float> out;
    for (const SpriteInstance& s : array.batch.sprites) out.push_back(s.centre.x);
    return out;
  };
  EXPECT_EQ(xs(), (std::vector<float>{1, 2, 3}));
  array.Constructor().spriteCount.SetValue(5);
  // The new sprites get centres 4 and 5 because the placing counter stood at 3 after the first
  // three.
  EXPECT_EQ(xs(), (std::vector<float>{1, 2, 3, 4, 5}));
  // Four vertices a sprite: 5 x 4 = 20, and 2 x 4 = 8 further down.
  EXPECT_EQ(array.batch.vertexCount, 20);
  array.Constructor().spriteCount.SetValue(2);
  EXPECT_EQ(xs(), (std::vector<float>{1, 2}));
  array.Constructor().spriteCount.SetValue(0);  // no sprites, the buffers kept
  EXPECT_TRUE(array.batch.sprites.empty());
  EXPECT_EQ(array.batch.vertexCount, 8);
}

TEST_F(SpriteArrayTest, AnImageStoredInlineByAnOldRecordBecomesTheTexture) {
  if (HasFatalFailure()) return;
  Placed<DS_ParticleSystemCtrl> item;
  Configure(item);
  // With the link emptied, the inline image is the only source left for the texture.
  item.texture1 = DS_ImageFileLink();
  FileBlob frame;
  frame.name = u"old.png";
  frame.data = fixtures::Png(fixtures::Picture{8, 8, std::vector<D3DCOLOR>(64, 0xFFFFFFFF)}, 4);
  item.legacyBlobs = {frame};
  // The old record keeps a frame's duration as the raw bits of a float, hence the bit cast; it
  // must come out below as 0.25 again.
  item.legacyVector = {std::bit_cast<uint32_t>(0.25f)};
  DS_SafePtr<DS_ABObj> object(item.CreateRenderObj());
  // These look at the item itself: creating the render object gives it a link to the image and
  // empties its old fields.
  EXPECT_FALSE(item.texture1.path.empty());
  EXPECT_TRUE(item.legacyBlobs.empty());
  EXPECT_TRUE(item.legacyVector.empty());
  auto& array = static_cast<SpriteArrayObj&>(*object);
  ASSERT_EQ(array.image.frames.size(), 1u);
  EXPECT_TRUE(array.image.frames[0]);
  EXPECT_EQ(array.image.durations, std::vector<float>{0.25f});
  EXPECT_TRUE(item.texture2.path.empty());  // no named blob
}

TEST_F(SpriteArrayTest, ImageFramesStepByTheirDurationsAndGateTheVertices) {
  if (HasFatalFailure()) return;
  Placed<DS_ParticleSystemCtrl> item;
  Configure(item);
  // Turns on the gate under test: the vertices are rebuilt only when the image frame changes.
  item.refreshOnFrame.value = 1;
  DS_SafePtr<DS_ABObj> object(item.CreateRenderObj());
  auto& array = static_cast<SpriteArrayObj&>(*object);
  array.image.durations = {0.5f, 0.5f};
  // A frame changes when the animation clock passes its duration; the vertices follow only then.
  array.Constructor().animationTime = 0.6f;
  // The clock at 0.6 is past the first duration of 0.5, so the next advance steps to frame 1 and
  // takes this new centre into the vertices.
  array.batch.sprites.front().centre = D3DXVECTOR3(30, 30, 0);
  array.Advance(0.0f);
  EXPECT_EQ(array.image.current, 1);
  const float moved = array.image.start;
  array.batch.sprites.front().centre = D3DXVECTOR3(60, 30, 0);
  array.Advance(0.0f);  // no new frame: the vertices keep the sprite at x 30
  EXPECT_EQ(array.image.current, 1);
  EXPECT_EQ(array.image.start, moved);
  const Image image = Frame({object});
  // The sprite about (30, 30) has its opaque half at y 26 to 30. Had the second move reached the
  // vertices, the red would be at x 60 instead.
  EXPECT_EQ(image.at(30, 28) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(image.at(60, 28) & 0xFFFFFF, kBackground & 0xFFFFFF);
}

// The glow passes: the sprites white into the glow target, the target tinted by BlendColor over the
// scene behind, and a last pass that leaves the scene as it is.
const char kGlowEffect[] = R"(
texture Texture1;
texture Texture2;
float4 BlendColor;
sampler2D Scene = sampler_state { Texture = <Texture1>; MinFilter = Point; MagFilter = Point; };
sampler2D Glow = sampler_state { Texture = <Texture2>; MinFilter = Point; MagFilter = Point; };
float4 White(float4 c : COLOR0) : COLOR0 { return float4(1, 1, 1, 1); }
float4 Compose(float2 uv : TEXCOORD0) : COLOR0 {
  return float4(tex2D(Scene, uv).rgb + tex2D(Glow, uv).rgb * BlendColor.rgb * BlendColor.a, 1);
}
float4 Nothing(float4 c : COLOR0) : COLOR0 { return float4(0, 0, 0, 0); }
technique Blend_Max { pass P0 { AlphaBlendEnable = false; PixelShader = compile ps_2_0 White(); } }
technique Blend_Normal { pass P0 { AlphaBlendEnable = false; PixelShader = compile ps_2_0 Compose(); } }
technique Blend_Screen { pass P0 { AlphaBlendEnable = false; PixelShader = compile ps_2_0 Compose(); } }
technique Common { pass P0 { AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha;
                             PixelShader = compile ps_2_0 Nothing(); } }
)";

TEST_F(SpriteArrayTest, AGlowIsAddedWhereTheSpritesAreAtItsStrength) {
  if (HasFatalFailure()) return;
  struct Case {
    unsigned int strength;
    D3DCOLOR atSprite;
  };
  // At full strength green is added to the background, 0x00FF00 + 0x000080 = 0x00FF80; at 0 the
  // tint vanishes and the background stays.
  const Case cases[] = {{100, 0x00FF80}, {0, 0x000080}, {100, 0x000080}};
  for (const Case& c : cases) {
    Placed<DS_GlowEffectCtrl> item;
    Configure(item);
    item.glowColour.value = 0x00FF00;  // green
    item.glowStrength.SetValue(c.strength);
    DS_SafePtr<DS_ABObj> object(item.CreateRenderObj());
    auto* glowing = dynamic_cast<DS_GlowingObj*>(object.Get());
    ASSERT_NE(glowing, nullptr);
    ASSERT_NE(glowing->glowTarget, nullptr);
    // The last case has no effect at all (not even its class's own, which a link to a resource we lack
    // would give it): the object draws nothing and leaves the scene behind it as it was.
    if (&c != &cases[2]) {
      // Told apart by address, since the first and last cases have the same strength.
      glowing->Constructor().effect = MakeEffect(kGlowEffect);
    } else {
      glowing->Constructor().effect = nullptr;
    }
    object->AdvanceTime(0.0f);
    // The compose pass reads the scene behind the object, so the frame is told whether the object
    // asks for that background.
    const Image image = Frame({object}, object->NeedsBackground());
    SCOPED_TRACE(c.strength);
    EXPECT_EQ(image.at(16, 14) & 0xFFFFFF, c.atSprite);
    EXPECT_EQ(image.at(32, 16) & 0xFFFFFF, kBackground & 0xFFFFFF);
  }
}

// The record is nested: the glow's own fields come first, then the effect link, then the sprite
// properties, and the reader must take them in that order.
TEST(GlowEffectCtrl, TheRecordFromItsTable) {
  ArchiveWriter w;
  w.ClassHeader(u"DS_GlowEffectCtrl", 1).ULong(0x00FF00).UInt(40);
  w.ClassHeader(u"DS_FXParticleSystemCtrl", 1).WString(u"common_res.dll").Int64(97);
  archive_writer::SpritePropRecord sprites;
  sprites.spriteCount = 6;
  sprites.view.base.name = u"discharge";
  archive_writer::WriteSpriteProp(w, sprites);
  // A marker right after the record. It reads back intact only if the reader consumed exactly the
  // bytes written, neither more nor fewer.
  w.UInt(0xC0FFEE);
  Placed<DS_GlowEffectCtrl> item;
  uint32_t sentinel = 0;
  ASSERT_TRUE(scene_testing::ReadArchive(w.TakeData(), [&](DS_IOF_Archive& archive) {
    item.ReadGlowRecord(archive);
    archive.stream->ReadUInt(sentinel);
  }));
  EXPECT_EQ(sentinel, 0xC0FFEEu);
  EXPECT_EQ(item.glowColour.value, 0x00FF00u);
  // The stored percentage becomes a fraction: 40 gives 0.4.
  EXPECT_FLOAT_EQ(item.glowStrength.result, 0.4f);
  EXPECT_EQ(item.effectLink.id, 97);
  EXPECT_EQ(item.spriteCount.value, 6u);
  EXPECT_EQ(item.name, u"discharge");
}

}  // namespace
