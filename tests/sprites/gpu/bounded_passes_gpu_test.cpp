// The passes of the sprite generators that only their sprites' pixels can change are held to those pixels,
// and their masks and glow targets are cleared only where their last sprites were: drawn over several frames on a
// letterboxed, scaled canvas, with sprites moving and at the canvas's edges and corners, every generator
// shows the same pixels as when those passes cover the whole target, alone, with two or three reading the
// scene in one frame (the first then draws inside the off-screen pass), every generator drawing through the
// masks all share; and again
// with render targets of the back buffer's size on a canvas that fills the screen.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "document/renderer_fixture.h"
#include "platform/device/device_fixture.h"
#include "platform/sys/crt_rand.h"
#include "render/device_values.h"
#include "render/tiled_rects.h"
#include "sprites/constructors/discharge_fx.h"
#include "sprites/constructors/sprite_batch.h"
#include "sprites/generators/airbrush.h"
#include "sprites/generators/common_res_ids.h"
#include "sprites/generators/fireworks.h"
#include "sprites/generators/lightning.h"
#include "sprites/generators/particles_obj.h"

namespace {

using platform::testing::Image;

// Puts the switch back whatever the test does.
class BoundPasses {
 public:
  explicit BoundPasses(bool on) : saved_(DS_ParticlesObj::boundPasses) { DS_ParticlesObj::boundPasses = on; }
  ~BoundPasses() { DS_ParticlesObj::boundPasses = saved_; }
  BoundPasses(const BoundPasses&) = delete;
  BoundPasses& operator=(const BoundPasses&) = delete;

 private:
  bool saved_;
};

// The arc's effect in our module.
constexpr int32_t kDischargeEffect = 97;

using Maker = std::function<std::unique_ptr<DS_ABObj_Constructor>()>;

std::unique_ptr<DS_ABObj_Constructor> Fireworks(D3DXVECTOR3 origin) {
  auto g = std::make_unique<DS_FireworkSimple>();
  g->position.value = origin;
  g->rocketCount.value = 4;
  g->spriteSize.value = 6;
  g->launchSpeed.SetValue(10);  // 40 units a second
  g->glowFactor.SetValue(50);   // glows three times a core
  g->primaryColour.value = 0x0090E0FF;
  g->secondaryColour.value = 0x002060FF;
  g->trailEnabled.value = 1;
  g->trailLifetime.SetValue(30);
  g->trailRate.SetValue(20);
  g->trailSize.SetValue(6);
  g->trailSpeed.SetValue(10);
  return g;
}

std::unique_ptr<DS_ABObj_Constructor> Bolt(D3DXVECTOR3 start, D3DXVECTOR3 end) {
  auto g = std::make_unique<DS_LightningGN>();
  g->start.value = start;
  g->end.value = end;
  g->passes.value = 3;
  g->displacement.SetValue(20);
  g->coreWidth.value = 2;
  g->glowWidth.value = 8;
  g->seed.value = 7;
  g->primaryColour.value = 0x00FFFFFF;
  g->secondaryColour.value = 0x00FF9070;
  return g;
}

// Stars at the corners and edges of the canvas and one in the middle, composed by `blendMode`.
std::unique_ptr<DS_ABObj_Constructor> Stars(int blendMode) {
  auto g = std::make_unique<DS_TwinklingStars>();
  g->size.value = 10;
  for (const D3DXVECTOR3& p : {D3DXVECTOR3(1, 1, 0), D3DXVECTOR3(127, 31, 0), D3DXVECTOR3(64, 0, 0),
                               D3DXVECTOR3(0, 20, 0), D3DXVECTOR3(70, 16, 0)}) {
    SpriteParticle dab(p);
    dab.channels[1] = 1.0f;
    dab.channels[2] = 0.9f;
    g->dabs.push_back(std::move(dab));
  }
  g->primaryColour.value = 0x00FFF0E0;
  g->blendMode.value = blendMode;
  return g;
}

// Stars scattered over the whole canvas, some overlapping, at its edges and corners too, composed by
// `blendMode`: parts of the mask and of the target held apart, and others joined across tiles.
std::unique_ptr<DS_ABObj_Constructor> ScatteredStars(int blendMode) {
  auto g = std::make_unique<DS_TwinklingStars>();
  g->size.value = 8;
  for (int i = 0; i < 22; ++i) {
    const float x = std::fmod(static_cast<float>(i) * 37.0f, 129.0f);
    const float y = std::fmod(static_cast<float>(i) * 11.0f, 33.0f);
    SpriteParticle dab(D3DXVECTOR3(x, y, 0));
    dab.channels[1] = 0.5f + 0.1f * static_cast<float>(i % 6);
    dab.channels[2] = 0.9f;
    g->dabs.push_back(std::move(dab));
  }
  // Two overlapping in the middle.
  for (const float x : {60.0f, 63.0f}) {
    SpriteParticle dab(D3DXVECTOR3(x, 15, 0));
    dab.channels[1] = 1.0f;
    dab.channels[2] = 0.8f;
    g->dabs.push_back(std::move(dab));
  }
  g->primaryColour.value = 0x00FFF0E0;
  g->blendMode.value = blendMode;
  return g;
}

// Puts the tiles' size back whatever the test does.
class TileSize {
 public:
  explicit TileSize(LONG size) : saved_(TiledRects::tileSize) { TiledRects::tileSize = size; }
  ~TileSize() { TiledRects::tileSize = saved_; }
  TileSize(const TileSize&) = delete;
  TileSize& operator=(const TileSize&) = delete;

 private:
  LONG saved_;
};

// An electric arc across the canvas, 12 sprites of 20 units, with a glow drawn through a target of its own.
std::unique_ptr<DS_ABObj_Constructor> Arc(D3DXVECTOR3 start, D3DXVECTOR3 end, int blendMode) {
  auto arc = std::make_unique<DS_DischargeFXConstructor>();
  arc->start.value = start;
  arc->end.value = end;
  arc->spriteCount.value = 12;
  arc->spriteSize.value = 20;
  arc->spriteColour.value = 0x00FFFFCC;
  arc->glowColour.value = 0x0099FF;
  arc->blendMode.value = blendMode;
  return arc;
}

class BoundedPassesTest : public renderer_testing::SandwichTest {
 protected:
  DS_SafePtr<DS_ABObj> Object(const Maker& make, int32_t effectId, bool picture) {
    std::unique_ptr<DS_ABObj_Constructor> item = make();
    if (auto* generator = dynamic_cast<DS_TexParticleGenerator*>(item.get())) {
      generator->effectLink = DS_HLSLEffectFile(u"common_res.dll", effectId);
      if (picture) generator->images = {DS_ImageFileLink(u"white.png", 1)};
    }
    if (auto* glow = dynamic_cast<DS_GlowEffectCtrl*>(item.get())) {
      glow->effectLink = DS_HLSLEffectFile(u"common_res.dll", effectId);
      if (picture) glow->texture1 = glow->texture2 = DS_ImageFileLink(u"white.png", 1);
    }
    return DS_SafePtr<DS_ABObj>(item->CreateRenderObj());
  }
  // Eight frames of 1/10 s of the objects made afresh (the same random sequence each time), the objects
  // in front first, over the slate background; the last frame read back.
  Image Play(const std::vector<std::pair<Maker, int32_t>>& makers, bool picture = true) {
    platform::SRand(11);
    RenderObjectList objects;
    for (const auto& [make, effect] : makers) objects.push_back(Object(make, effect, picture));
    return PlayFrames(objects, 8, 10.0f);
  }
  // The frames played with the passes held and over the whole targets show the same pixels, and something.
  void ExpectTheSamePixelsBothWays(const std::vector<std::pair<Maker, int32_t>>& makers) {
    Image whole, held, blank;
    {
      const BoundPasses off(false);
      whole = Play(makers);
      blank = Play(makers, false);
    }
    {
      const BoundPasses on(true);
      held = Play(makers);
    }
    ASSERT_EQ(held.pixels.size(), whole.pixels.size());
    // The generators show something, else the comparison proves nothing.
    EXPECT_NE(whole.pixels, blank.pixels);
    int differing = 0;
    for (size_t i = 0; i < held.pixels.size(); ++i) {
      if (held.pixels[i] == whole.pixels[i]) continue;
      if (++differing <= 3) {
        ADD_FAILURE() << "pixel (" << i % kWidth << ", " << i / kWidth << ") is "
                      << platform::testing::Hex(held.pixels[i]) << ", over the whole target "
                      << platform::testing::Hex(whole.pixels[i]);
      }
    }
    EXPECT_EQ(differing, 0);
  }
};

TEST_F(BoundedPassesTest, GeneratorsShowTheSamePixelsWithTheirPassesHeldToTheirSprites) {
  const struct Row {
    std::string name;
    std::vector<std::pair<Maker, int32_t>> makers;
  } rows[] = {
      {"fireworks at the canvas's right edge",
       {{[] { return Fireworks(D3DXVECTOR3(124, 28, 0)); }, kSpriteGlowEffectId}}},
      {"fireworks at the top left corner",
       {{[] { return Fireworks(D3DXVECTOR3(2, 1, 0)); }, kSpriteGlowEffectId}}},
      {"a bolt from the bottom left corner to the top edge",
       {{[] { return Bolt(D3DXVECTOR3(0, 32, 0), D3DXVECTOR3(60, 0, 0)); }, kSpriteGlowEffectId}}},
      {"stars added to the scene", {{[] { return Stars(3); }, kSpriteMaskEffectId}}},
      {"stars over the scene by their mask", {{[] { return Stars(0); }, kSpriteMaskEffectId}}},
      {"stars screened, which replaces the scene", {{[] { return Stars(1); }, kSpriteMaskEffectId}}},
      {"a bolt in front of fireworks, both reading the scene",
       {{[] { return Bolt(D3DXVECTOR3(128, 0, 0), D3DXVECTOR3(90, 32, 0)); }, kSpriteGlowEffectId},
        {[] { return Fireworks(D3DXVECTOR3(100, 30, 0)); }, kSpriteGlowEffectId}}},
      {"stars in front of a bolt and fireworks",
       {{[] { return Stars(3); }, kSpriteMaskEffectId},
        {[] { return Bolt(D3DXVECTOR3(20, 0, 0), D3DXVECTOR3(0, 30, 0)); }, kSpriteGlowEffectId},
        {[] { return Fireworks(D3DXVECTOR3(127, 2, 0)); }, kSpriteGlowEffectId}}},
      {"fireworks in front of a bolt, one mask for both",
       {{[] { return Fireworks(D3DXVECTOR3(30, 20, 0)); }, kSpriteGlowEffectId},
        {[] { return Bolt(D3DXVECTOR3(100, 0, 0), D3DXVECTOR3(120, 32, 0)); }, kSpriteGlowEffectId}}},
      {"fireworks in front of an arc's glow",
       {{[] { return Fireworks(D3DXVECTOR3(120, 4, 0)); }, kSpriteGlowEffectId},
        {[] { return Arc(D3DXVECTOR3(2, 30, 0), D3DXVECTOR3(60, 2, 0), 0); }, kDischargeEffect}}},
      {"fireworks in front of an arc's glow screened",
       {{[] { return Fireworks(D3DXVECTOR3(4, 4, 0)); }, kSpriteGlowEffectId},
        {[] { return Arc(D3DXVECTOR3(70, 16, 0), D3DXVECTOR3(127, 31, 0), 1); }, kDischargeEffect}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ExpectTheSamePixelsBothWays(row.makers);
  }
}

// However many generators and glowing constructors draw, their masks and glows go through one set of targets of
// each size that they all share: the targets given memory are those of one object of each kind. Each object once
// had a set of its own, and 20,000 idle twinkling stars ahead of a still slide took gigabytes as the slide's
// rehearsal drew them.
TEST_F(BoundedPassesTest, GeneratorsAndGlowsOfAnyNumberShareTheirTargetsMemory) {
  const std::vector<std::pair<Maker, int32_t>> kinds = {
      {[] { return Stars(0); }, kSpriteMaskEffectId},
      {[] { return Fireworks(D3DXVECTOR3(60, 16, 0)); }, kSpriteGlowEffectId},
      {[] { return Bolt(D3DXVECTOR3(10, 0, 0), D3DXVECTOR3(90, 32, 0)); }, kSpriteGlowEffectId},
      {[] { return Arc(D3DXVECTOR3(2, 30, 0), D3DXVECTOR3(60, 2, 0), 0); }, kDischargeEffect}};
  const auto targetsWithMemory = [] {
    return platform::testing::TexturesWithStorageOf(BackBufferWidth, BackBufferHeight) +
           platform::testing::TexturesWithStorageOf(DS_GlowingObj::kGlowTargetSize, DS_GlowingObj::kGlowTargetSize);
  };
  const Image one = Play(kinds);
  const int held = targetsWithMemory();
  EXPECT_GT(held, 0);
  std::vector<std::pair<Maker, int32_t>> many;
  for (int i = 0; i < 6; ++i) many.insert(many.end(), kinds.begin(), kinds.end());
  const Image six = Play(many);
  EXPECT_EQ(targetsWithMemory(), held);
  EXPECT_NE(six.pixels, one.pixels);  // the six of each drew
}

// Sprites scattered over the canvas are held part by part (tiles small enough here for many parts on the
// fixture's small targets, and large enough that one part holds several sprites): the masks cleared part by
// part and the compositions drawn once on each part of the target, added, laid over by the mask, or
// replacing the target in and after the off-screen pass, show the same pixels as over the whole targets.
TEST_F(BoundedPassesTest, ScatteredSpritesShowTheSamePixelsHeldPartByPart) {
  const struct Row {
    std::string name;
    std::vector<std::pair<Maker, int32_t>> makers;
  } rows[] = {
      {"scattered stars added to the scene", {{[] { return ScatteredStars(3); }, kSpriteMaskEffectId}}},
      {"scattered stars over the scene by their mask", {{[] { return ScatteredStars(0); }, kSpriteMaskEffectId}}},
      {"scattered stars in front of a bolt and fireworks",
       {{[] { return ScatteredStars(3); }, kSpriteMaskEffectId},
        {[] { return Bolt(D3DXVECTOR3(20, 0, 0), D3DXVECTOR3(120, 30, 0)); }, kSpriteGlowEffectId},
        {[] { return Fireworks(D3DXVECTOR3(64, 16, 0)); }, kSpriteGlowEffectId}}},
  };
  for (const LONG tile : {8, 24}) {
    const TileSize size(tile);
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name + ", tiles of " + std::to_string(tile));
      ExpectTheSamePixelsBothWays(row.makers);
    }
  }
}

// The same generators at the scale a software rasteriser's device gives (render targets of the back
// buffer's size), on a canvas of 128 x 96 that fills the 64 x 48 screen, with content at the canvas's four
// edges and generators composed in the off-screen pass over other generators.
class BoundedAtTheBackBuffersSizeTest : public BoundedPassesTest {
 protected:
  BoundedAtTheBackBuffersSizeTest() { canvasHeight_ = 96; }
  void SetUp() override {
    savedScales_ = RenderTargetScaleCount;
    RenderTargetScaleCount = 1;
    BoundedPassesTest::SetUp();
  }
  void TearDown() override {
    BoundedPassesTest::TearDown();
    RenderTargetScaleCount = savedScales_;
  }

 private:
  int savedScales_ = 3;
};

TEST_F(BoundedAtTheBackBuffersSizeTest, GeneratorsShowTheSamePixelsWithTheirPassesHeldToTheirSprites) {
  const struct Row {
    std::string name;
    std::vector<std::pair<Maker, int32_t>> makers;
  } rows[] = {
      {"fireworks at the bottom right corner",
       {{[] { return Fireworks(D3DXVECTOR3(125, 93, 0)); }, kSpriteGlowEffectId}}},
      {"a bolt from the bottom left corner to the top edge",
       {{[] { return Bolt(D3DXVECTOR3(0, 96, 0), D3DXVECTOR3(60, 0, 0)); }, kSpriteGlowEffectId}}},
      {"fireworks in front of an arc's glow at the right edge, composed over it",
       {{[] { return Fireworks(D3DXVECTOR3(30, 60, 0)); }, kSpriteGlowEffectId},
        {[] { return Arc(D3DXVECTOR3(127, 90, 0), D3DXVECTOR3(70, 50, 0), 0); }, kDischargeEffect}}},
      {"an arc's glow screened from the bottom left corner in front of fireworks",
       {{[] { return Arc(D3DXVECTOR3(1, 95, 0), D3DXVECTOR3(50, 60, 0), 1); }, kDischargeEffect},
        {[] { return Fireworks(D3DXVECTOR3(20, 80, 0)); }, kSpriteGlowEffectId}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ExpectTheSamePixelsBothWays(row.makers);
  }
}

// A glow generator composed in the pass over a scene with detail of its own (here another generator's
// sprites): the composition samples the scene half a texel off its pixels (a quad over 0..width drawn with
// pixel centres on integers), so over the whole target it softens the scene by half a texel. The copy of
// the scene made before the held composition must soften it alike: a sharp copy (a blit) leaves 58 pixels
// round the fireworks up to 29 levels off the whole passes'.
TEST_F(BoundedAtTheBackBuffersSizeTest, AGlowComposedOverDetailInThePassShowsTheSamePixelsHeld) {
  ExpectTheSamePixelsBothWays(
      {{[] { return Stars(1); }, kSpriteMaskEffectId},
       {[] { return Bolt(D3DXVECTOR3(128, 40, 0), D3DXVECTOR3(90, 96, 0)); }, kSpriteGlowEffectId},
       {[] { return Fireworks(D3DXVECTOR3(100, 30, 0)); }, kSpriteGlowEffectId}});
}

}  // namespace
