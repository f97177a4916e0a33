// Every sprite generator that can ask its slide for the scene behind it, in every state in which it has
// nothing to compose (no effect, an effect id or module the program lacks, no picture, a picture index out
// of range, the blend modes that read the scene without the effect to compose with) and the smoke, the
// plant, the animated font and the image animations in the blend modes that read the scene although they
// draw straight onto it: drawn between two squares on a letterboxed canvas, each leaves both squares, the
// background and the bands as they are (whether it draws or not).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "document/renderer_fixture.h"
#include "sprites/generators/airbrush.h"
#include "sprites/generators/common_res_ids.h"
#include "sprites/generators/falling_stars.h"
#include "sprites/generators/fireworks.h"
#include "sprites/generators/image_animations.h"
#include "sprites/generators/lightning.h"
#include "sprites/generators/particles_obj.h"
#include "sprites/generators/positioned_smoke_plants.h"

namespace {

enum class EffectLink { kNone, kOurs, kForeignId, kForeignModule };
enum class PictureLink { kWhite, kNone, kMissing };

struct Kind {
  const char* name;
  std::function<std::unique_ptr<DS_TexParticleGenerator>()> make;
  int32_t ourEffect;
};

struct Row {
  std::string name;
  const Kind* kind;
  EffectLink effect;
  PictureLink picture;
  int blendMode;
  int imageIndex = 0;  // the radial rays' picture index
};

const char* Name(EffectLink e) {
  switch (e) {
    case EffectLink::kNone: return "no effect";
    case EffectLink::kOurs: return "our effect";
    case EffectLink::kForeignId: return "effect 9999";
    case EffectLink::kForeignModule: return "an effect of another module";
  }
  return "";
}

const char* Name(PictureLink p) {
  switch (p) {
    case PictureLink::kWhite: return "a picture";
    case PictureLink::kNone: return "no picture";
    case PictureLink::kMissing: return "picture 9999";
  }
  return "";
}

template <class T>
std::function<std::unique_ptr<DS_TexParticleGenerator>()> Make(std::function<void(T&)> setup = {}) {
  return [setup] {
    auto g = std::make_unique<T>();
    if (setup) setup(*g);
    return std::unique_ptr<DS_TexParticleGenerator>(std::move(g));
  };
}

class NoSpoilGeneratorsTest : public renderer_testing::SandwichTest {};

TEST_F(NoSpoilGeneratorsTest, AGeneratorWithNothingToComposeLeavesItsSlideAsItWas) {
  const D3DXVECTOR3 middle(64, 16, 0);
  // The ones that always read the scene.
  const Kind fireworks{"fireworks", Make<DS_FireworkSimple>([&](DS_FireworkSimple& g) {
                         g.position.value = middle;
                         g.rocketCount.value = 3;
                         g.spriteSize.value = 4;
                       }),
                       kSpriteGlowEffectId};
  const Kind lightning{"lightning", Make<DS_LightningGN>([](DS_LightningGN& g) {
                         g.start.value = D3DXVECTOR3(56, 16, 0);
                         g.end.value = D3DXVECTOR3(72, 16, 0);
                         g.passes.value = 2;
                         g.coreWidth.value = 1;
                         g.glowWidth.value = 2;
                       }),
                       kSpriteGlowEffectId};
  const Kind stars{"falling stars", Make<DS_FallingStars>([](DS_FallingStars& g) { g.starSize.value = 2; }),
                   kSpriteGlowEffectId};
  // The ones that compose a mask by their blend mode.
  const Kind twinkling{"twinkling stars", Make<DS_TwinklingStars>(), kSpriteMaskEffectId};
  const Kind custom{"custom airbrush", Make<DS_CustomAirBrush>(), kSpriteMaskEffectId};
  const Kind bling{"bling", Make<DS_Bling>(), kSpriteMaskEffectId};
  const Kind aurora{"aurora", Make<DS_Aurora>(), kSpriteMaskEffectId};
  const Kind rays{"radial rays", Make<DS_RadialRays>([&](DS_RadialRays& g) {
                    g.position.value = middle;
                    g.rayCount.value = 4;
                    g.rayLength.value = 10;
                    g.rayWidth.value = 4;
                  }),
                  kSpriteMaskEffectId};
  // The ones that draw straight onto the scene.
  const Kind smoke{"smoke", Make<DS_Smoke>([&](DS_Smoke& g) { g.position.value = middle; }), kSpriteMaskEffectId};
  const Kind plant{"plant", Make<DS_Plant>(), kPlantEffectId};
  const Kind font{"animated font", Make<DS_AnimatedFont>(), kSpriteMaskEffectId};
  const Kind still{"static animation", Make<DS_StaticAnimation>(), DS_StaticAnimation::kEffectId};
  const Kind path{"path animation", Make<DS_PathAnimtion>(), kSpriteMaskEffectId};
  const Kind brown{"brownian animation", Make<DS_BrownAnimation>(), kSpriteMaskEffectId};

  std::vector<Row> rows;
  auto add = [&rows](const Kind& kind, EffectLink effect, PictureLink picture, int blend, int index = 0) {
    std::string name = std::string(kind.name) + ", " + Name(effect) + ", " + Name(picture) + ", blend mode " +
                       std::to_string(blend);
    if (index != 0) name += ", picture index " + std::to_string(index);
    rows.push_back({name, &kind, effect, picture, blend, index});
  };
  for (const Kind* kind : {&fireworks, &lightning, &stars}) {
    for (EffectLink e : {EffectLink::kNone, EffectLink::kForeignId, EffectLink::kForeignModule})
      add(*kind, e, PictureLink::kWhite, 0);
    for (PictureLink p : {PictureLink::kNone, PictureLink::kMissing}) add(*kind, EffectLink::kOurs, p, 0);
  }
  for (const Kind* kind : {&twinkling, &custom, &bling, &aurora, &rays}) {
    for (int blend : {1, 2}) {
      for (EffectLink e : {EffectLink::kNone, EffectLink::kForeignId, EffectLink::kForeignModule})
        add(*kind, e, PictureLink::kWhite, blend);
      for (PictureLink p : {PictureLink::kNone, PictureLink::kMissing}) add(*kind, EffectLink::kOurs, p, blend);
    }
  }
  for (int blend : {0, 1, 2}) {
    add(rays, EffectLink::kOurs, PictureLink::kWhite, blend, 1);
    add(rays, EffectLink::kOurs, PictureLink::kWhite, blend, -1);
  }
  for (const Kind* kind : {&smoke, &plant, &font, &still, &path, &brown}) {
    for (int blend : {1, 2}) {
      for (EffectLink e : {EffectLink::kNone, EffectLink::kOurs, EffectLink::kForeignId})
        add(*kind, e, PictureLink::kWhite, blend);
    }
  }

  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::unique_ptr<DS_TexParticleGenerator> item = row.kind->make();
    switch (row.effect) {
      case EffectLink::kNone: break;
      case EffectLink::kOurs: item->effectLink = DS_HLSLEffectFile(u"common_res.dll", row.kind->ourEffect); break;
      case EffectLink::kForeignId: item->effectLink = DS_HLSLEffectFile(u"common_res.dll", 9999); break;
      case EffectLink::kForeignModule:
        item->effectLink = DS_HLSLEffectFile(u"authoring_res.dll", row.kind->ourEffect);
        break;
    }
    switch (row.picture) {
      case PictureLink::kWhite: item->images = {DS_ImageFileLink(u"white.png", 1)}; break;
      case PictureLink::kNone: item->images.clear(); break;
      case PictureLink::kMissing: item->images = {DS_ImageFileLink(u"common_res.dll", 9999)}; break;
    }
    item->blendMode.value = row.blendMode;
    if (auto* fan = dynamic_cast<DS_RadialRays*>(item.get())) fan->imageIndex.value = row.imageIndex;
    const DS_SafePtr<DS_ABObj> object(item->CreateRenderObj());
    ASSERT_TRUE(object);
    EXPECT_TRUE(Intact(DrawBetween(object)));
    EXPECT_FALSE(renderer_->PassOpen());
  }
}

}  // namespace
