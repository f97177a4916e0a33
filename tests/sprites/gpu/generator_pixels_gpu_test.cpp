// Sprite generators drawn on the headless device and read back: the module's effects offer what the
// generators ask for, a mask composed over the scene by each blend mode, a lightning bolt that is
// the same for the same seed, the two-target draw's pictures read clamped on a magnified sprite and
// repeated along a bolt, and the letters of an animated font each with its own pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "archive_writer/records_resources.h"
#include "document/renderer_fixture.h"
#include "sprites/generators/common_res_ids.h"
#include "sprites/generators/fireworks.h"
#include "sprites/generators/lightning.h"
#include "sprites/generators/particles_obj.h"
#include "sprites/generators/positioned_smoke_plants.h"

namespace {

using platform::testing::Image;

constexpr D3DCOLOR kGrey = 0xFF606060;

using fixtures::Solid;

// One 16 x 16 square sprite in the middle of the scene, drawn through the mask.
class MaskedSquare : public DS_TexParticleGenerator {
 public:
  void AttachRenderObj(DS_ParticlesObj* object) override {
    DS_TexParticleGenerator::AttachRenderObj(object);
    PrepareRenderTarget();
    object->SetLayerCount(1);
    object->SetSpriteCount(0, 1);
    if (!object->LockLayer(0)) return;
    object->SetSquareSprite(0, 0, 32, 24, 0, 16, 0xFF800000);  // half red, opaque
    object->UnlockLayer();
  }
  void Draw(DS_2D_Light& renderer, DS_ParticlesObj* object) override {
    DrawMasked(renderer, object, ImageTexture(0));
  }
  std::unique_ptr<DS_ParticleGenerator> Clone() const override { return std::make_unique<MaskedSquare>(*this); }
};

// One 40 x 40 sprite in the middle of the scene, the core layer of the two-target draw of the fireworks (no
// glow).
class MagnifiedCore : public DS_TexParticleGenerator {
 public:
  void AttachRenderObj(DS_ParticlesObj* object) override {
    DS_TexParticleGenerator::AttachRenderObj(object);
    PrepareRenderTarget();
    object->SetLayerCount(2);
    object->SetSpriteCount(0, 1);
    if (!object->LockLayer(0)) return;
    object->SetSquareSprite(0, 0, 32, 24, 0, 40, 0xFFFFFFFF);
    object->UnlockLayer();
  }
  EffectRequest OwnEffect() const override { return {u"DS_Firework", {"BlendMask_Max", "Main"}}; }
  void Draw(DS_2D_Light& renderer, DS_ParticlesObj* object) override { DrawTwoTargets(*this, renderer, *object); }
  std::unique_ptr<DS_ParticleGenerator> Clone() const override { return std::make_unique<MagnifiedCore>(*this); }
};

// Pictures of 8 x 8: white, opaque; green down the left column and yellow down the right one, white within; its
// four left columns opaque white and the rest clear.
const fixtures::Picture kWhite = Solid(8, 8, 0xFFFFFFFF);
fixtures::Picture Edged() {
  fixtures::Picture picture = kWhite;
  for (uint32_t y = 0; y < 8; ++y) {
    picture.pixels[y * 8] = 0xFF00FF00;
    picture.pixels[y * 8 + 7] = 0xFFFFFF00;
  }
  return picture;
}
fixtures::Picture LeftHalf() {
  fixtures::Picture picture = kWhite;
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 4; x < 8; ++x) picture.pixels[y * 8 + x] = 0x00000000;
  return picture;
}

class GeneratorPixelsTest : public renderer_testing::RendererTest {
 protected:
  // A grey slide; the document also holds the pictures above as "white.png", "edged.png" and "left.png".
  void StartScene() {
    StartSlide(Solid(kWidth, kHeight, kGrey));
    if (HasFatalFailure()) return;
    archive_writer::DocResManagerRecord record;
    for (const auto& [name, picture] :
         {std::pair{u"white.png", kWhite}, {u"edged.png", Edged()}, {u"left.png", LeftHalf()}}) {
      FileBlob blob;
      blob.name = name;
      blob.data = fixtures::Png(picture, 4);
      record.tableA.push_back({{name, 1}, {blob}});
    }
    archive_writer::ArchiveWriter w;
    archive_writer::WriteDocResManagerBody(w, record);
    ASSERT_TRUE(scene_testing::ReadArchive(w.TakeData(), [&](DS_IOF_Archive& a) { manager_->Read(a, 4); }));
  }
  static void Use(DS_TexParticleGenerator& g, int32_t effectId, const char16_t* picture = u"white.png") {
    g.images = {DS_ImageFileLink(picture, 1)};
    g.effectLink = DS_HLSLEffectFile(u"common_res.dll", effectId);
  }
  Image Draw(DS_ParticleGenerator& item, float seconds = 0.0f) {
    const DS_SafePtr<DS_ABObj> object(item.CreateRenderObj());
    for (int i = 0; i <= static_cast<int>(seconds * 30.0f); ++i)
      object->AdvanceTime(static_cast<float>(i) / 30.0f);
    return Frame({object}, object->NeedsBackground());
  }
};

TEST_F(GeneratorPixelsTest, TheModuleEffectsOfferEveryTechniqueTheGeneratorsSet) {
  StartScene();
  const std::vector<std::pair<int32_t, std::vector<const char*>>> effects = {
      {kSpriteMaskEffectId,
       {"BlendMask", "JoinMask", "CommonTex", "Blend_ScreenTex", "Blend_ColorDodgeTex", "Blend_SumTex"}},
      {kSpriteGlowEffectId, {"BlendMask_Max", "Main", "CopyScene"}},
      {97, {"Blend_Max", "Blend_Normal", "Blend_Screen", "CopyScene", "Common"}},  // the glow constructors'
      {kPlantEffectId, {"Main"}}};
  for (const auto& [id, techniques] : effects) {
    const EffectRef effect = manager_->GetEffect(DS_HLSLEffectFile(u"common_res.dll", id));
    ASSERT_TRUE(effect) << id;
    for (const char* technique : techniques) EXPECT_EQ(effect->SetTechnique(technique), D3D_OK) << technique;
  }
}

TEST_F(GeneratorPixelsTest, TheMaskIsComposedByEachBlendMode) {
  StartScene();
  struct Case {
    int mode;
    int red, other;  // inside the square; the scene is 96 grey, the mask 128 red
  };
  // plain: the mask itself; screen 1 - (1 - s)(1 - m); colour dodge s / (1 - m); sum s + m
  for (const Case& c : {Case{0, 128, 0}, Case{1, 175, 96}, Case{2, 191, 96}, Case{3, 224, 96}}) {
    SCOPED_TRACE(c.mode);
    MaskedSquare item;
    Use(item, kSpriteMaskEffectId);
    item.blendMode.value = c.mode;
    const Image frame = Draw(item);
    // Screen and colour dodge read the scene behind; plain and sum do not.
    EXPECT_EQ(item.CreateRenderObj()->NeedsBackground(), c.mode == 1 || c.mode == 2 ? 1 : 0);
    const D3DCOLOR inside = frame.at(32, 24), outside = frame.at(4, 4);
    EXPECT_NEAR(static_cast<int>((inside >> 16) & 0xFF), c.red, 4);
    EXPECT_NEAR(static_cast<int>((inside >> 8) & 0xFF), c.other, 4);
    EXPECT_NEAR(static_cast<int>(inside & 0xFF), c.other, 4);
    EXPECT_EQ(outside & 0xFFFFFF, kGrey & 0xFFFFFF);
  }
}

TEST_F(GeneratorPixelsTest, ALightningBoltIsTheSameForTheSameSeed) {
  StartScene();
  auto frameOf = [&](unsigned int seed) {
    DS_LightningGN bolt;
    Use(bolt, kSpriteGlowEffectId);
    bolt.start.value = D3DXVECTOR3(6, 24, 0);
    bolt.end.value = D3DXVECTOR3(58, 24, 0);
    bolt.passes.value = 4;
    bolt.displacement.SetValue(60);
    bolt.coreWidth.value = 2;
    bolt.glowWidth.value = 6;
    bolt.seed.value = seed;
    bolt.primaryColour.value = 0x00FFFFFF;
    bolt.secondaryColour.value = 0x00FF4000;  // blue glow
    return Draw(bolt, 0.1f);
  };
  const Image first = frameOf(5), again = frameOf(5), other = frameOf(6);
  EXPECT_EQ(first.pixels, again.pixels);
  EXPECT_NE(first.pixels, other.pixels);
  // The bolt crosses the scene: some column near each end and in the middle is brighter than the scene.
  for (uint32_t x : {10u, 32u, 50u}) {
    int brightest = 0;
    for (uint32_t y = 0; y < kHeight; ++y)
      brightest = std::max(brightest, static_cast<int>(first.at(x, y) & 0xFF));
    EXPECT_GT(brightest, 0xA0) << x;
  }
  // Far from the bolt the scene shows as it was.
  EXPECT_EQ(first.at(2, 2) & 0xFFFFFF, kGrey & 0xFFFFFF);
}

// The two-target draw reads its sprites' picture clamped: a sprite magnified five times shows the picture's own
// edge columns, not the opposite ones. A bolt, whose strips run their picture on along their length, has it wrap
// that way: strips 8 units wide repeat a picture whose left half is opaque every 8 units, all along the bolt.
TEST_F(GeneratorPixelsTest, TheTwoTargetDrawRepeatsItsPictureOnlyAlongABolt) {
  StartScene();
  MagnifiedCore core;
  Use(core, kSpriteGlowEffectId, u"edged.png");
  const Image magnified = Draw(core);
  std::vector<uint32_t> columns;
  for (uint32_t x = 0; x < kWidth; ++x) {
    if ((magnified.at(x, 24) & 0xFFFFFF) != (kGrey & 0xFFFFFF)) columns.push_back(x);
  }
  ASSERT_GE(columns.size(), 36u);
  // The composition's edge pixels are half the scene's: the columns next to them.
  const uint32_t first = columns.front() + 1, last = columns.back() - 1;
  for (const uint32_t y : {16u, 32u}) {
    EXPECT_TRUE(platform::testing::ColorNear(magnified.at(first, y), 0xFF00FF00, 2))
        << platform::testing::Hex(magnified.at(first, y));
    EXPECT_TRUE(platform::testing::ColorNear(magnified.at(last, y), 0xFFFFFF00, 2))
        << platform::testing::Hex(magnified.at(last, y));
  }

  DS_LightningGN bolt;
  Use(bolt, kSpriteGlowEffectId, u"left.png");
  bolt.start.value = D3DXVECTOR3(6, 24, 0);
  bolt.end.value = D3DXVECTOR3(58, 24, 0);
  bolt.passes.value = 2;
  bolt.displacement.SetValue(10);
  bolt.coreWidth.value = 8;
  bolt.glowWidth.value = 8;
  bolt.seed.value = 5;
  bolt.primaryColour.value = 0x00FFFFFF;
  bolt.secondaryColour.value = 0x00FFFFFF;
  const Image image = Draw(bolt, 0.1f);
  // The columns the bolt lights: about half of those it crosses, some near its end.
  int lit = 0, litNearTheEnd = 0;
  for (uint32_t x = 6; x < 58; ++x) {
    int brightest = 0;
    for (uint32_t y = 0; y < kHeight; ++y)
      brightest = std::max(brightest, static_cast<int>(image.at(x, y) & 0xFF));
    lit += brightest > 0xC0 ? 1 : 0;
    litNearTheEnd += brightest > 0xC0 && x >= 42 ? 1 : 0;
  }
  EXPECT_GE(lit, 14);
  EXPECT_LE(lit, 40);
  EXPECT_GE(litNearTheEnd, 3);
}

// Two letters of 8 x 8 pixels at (16, 20) and (40, 20): the first red then green (0.1 s each), the second
// blue alone. Each shows its own picture at its own place and steps through its own frames at the font's
// speed (a single frame stays); half scale shrinks both towards the generator's position (32, 24).
TEST_F(GeneratorPixelsTest, EachLetterOfAnAnimatedFontShowsItsOwnPictures) {
  StartScene();
  auto frame = [](const char16_t* name, D3DCOLOR colour) {
    FileBlob blob;
    blob.name = name;
    blob.data = fixtures::Png(Solid(8, 8, colour), 4);
    return blob;
  };
  constexpr D3DCOLOR kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF;
  WriteModule(
      "font_letters.dll",
      {resource_testing::Dds(1, archive_writer::MakeTextureListResource(
                                    {0.1f, 0.1f}, {frame(u"r.png", kRed), frame(u"g.png", kGreen)})),
       resource_testing::Dds(2, archive_writer::MakeTextureListResource({0.1f}, {frame(u"b.png", kBlue)}))});
  const struct {
    const char* what;
    float seconds;
    unsigned scale;
    std::vector<std::pair<uint32_t, D3DCOLOR>> probes;  // x on the row y = 24
  } cases[] = {
      {"first frames", 0.0f, 100, {{20, kRed}, {30, kGrey}, {44, kBlue}}},
      {"after 0.13 s", 0.14f, 100, {{20, kGreen}, {30, kGrey}, {44, kBlue}}},
      {"half scale", 0.0f, 50, {{20, kGrey}, {26, kRed}, {38, kBlue}, {44, kGrey}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DS_AnimatedFont font;
    font.position.value = D3DXVECTOR3(32, 24, 0);
    font.primary.emplace_back(D3DXVECTOR3(16, 20, 0));
    font.primary.emplace_back(D3DXVECTOR3(40, 20, 0));
    font.letterImages = {DS_ImageFileLink(u"font_letters.dll", 1), DS_ImageFileLink(u"font_letters.dll", 2)};
    font.fontSpeed.SetValue(100);
    font.scale.SetValue(c.scale);
    const Image image = Draw(font, c.seconds);
    for (const auto& [x, colour] : c.probes)
      EXPECT_EQ(image.at(x, 24) & 0xFFFFFF, colour & 0xFFFFFF)
          << x << ": " << platform::testing::Hex(image.at(x, 24));
  }
}

}  // namespace
