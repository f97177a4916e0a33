// Effects a project stores for its objects are kept where they serve: each class that draws with a stored effect
// is given, in each of its modes, an effect that offers only the techniques that mode draws with, and every one
// of them paints in magenta, a colour none of our effects makes for these objects; without any one of them the
// class's own draws, with one line. Where the project's effect cannot serve (it does not compile, it lacks a
// technique of the mode, its module is not there) and where a stored mesh is no mesh, the object draws as it
// does with its class's own and stderr says so once, naming the class, the link and why. A mode changed while
// the show runs asks for the effect again. Each case on a fresh slide, letterboxed.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "archive_writer/records_objects.h"
#include "core/archive.h"
#include "document/register_classes.h"
#include "item_records.h"
#include "objects/meshes/butterfly.h"
#include "objects/register_classes.h"
#include "objects/text/flat_text.h"
#include "platform/sys/crt_rand.h"
#include "renderer_fixture.h"
#include "scene_fixture.h"
#include "sprites/constructors/discharge_fx.h"
#include "sprites/constructors/explosion.h"
#include "sprites/constructors/sprite_constructor.h"
#include "sprites/generators/airbrush.h"
#include "sprites/generators/falling_stars.h"
#include "sprites/generators/fireworks.h"
#include "sprites/generators/image_animations.h"
#include "sprites/generators/lightning.h"
#include "sprites/generators/particles_obj.h"
#include "sprites/generators/positioned_smoke_plants.h"
#include "sprites/generators/texture_generator.h"
#include "sprites/register_classes.h"

namespace author_effects_testing {

using archive_writer::ArchiveWriter;
using platform::testing::Image;
using renderer_testing::RendererTest;

constexpr D3DCOLOR kCanvas = 0xFF203040;
constexpr uint32_t kCanvasWidth = 96, kCanvasHeight = 48;  // letterboxed into the 64 x 48 window
// Where the project stores its effect, and the mesh of the garbage case.
const DS_HLSLEffectFile kAuthorEffect(u"author.fx", 7001);
const DS_MeshFile kGarbageMesh(u"body.x", 7002);
// The picture of the text sprites, a GUID image of the document.
const GUID kTextGuid{0x5EED0001, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};

// An effect whose techniques are `names`, each one pass that paints magenta over whatever it draws.
std::string MagentaEffect(const std::vector<const char*>& names) {
  std::string source = "float4 Magenta() : COLOR0 { return float4(1.0, 0.0, 1.0, 1.0); }\n";
  for (const char* name : names)
    source += std::string("technique ") + name +
              " { pass P0 { AlphaBlendEnable = false; PixelShader = compile ps_2_0 Magenta(); } }\n";
  return source;
}

// Makes one object, its effect link (or, for the mesh case, its mesh link) set to `link` when one is given.
using Maker = std::function<DS_SafePtr<DS_ABObj>(const DS_FileLink3* link)>;

using item_records::Assign;
using item_records::ReadItem;

Maker Discharge(int blendMode) {
  return [blendMode](const DS_FileLink3* link) {
    DS_DischargeFXConstructor arc;
    Assign(arc.effectLink, link);
    arc.start.value = D3DXVECTOR3(10, 20, 0);
    arc.end.value = D3DXVECTOR3(86, 28, 0);
    arc.spriteCount.value = 12;
    arc.spriteSize.value = 20;
    arc.spriteColour.value = 0x00FFFFCC;
    arc.texture2 = DS_ImageFileLink(u"white.png", 1);
    arc.glowColour.value = 0x0099FF;
    arc.blendMode.value = blendMode;
    return DS_SafePtr<DS_ABObj>(arc.CreateRenderObj());
  };
}

template <class Generator>
Maker GeneratorOf(int blendMode, std::function<void(Generator&)> setup) {
  return [blendMode, setup](const DS_FileLink3* link) {
    Generator g;
    g.images = {DS_ImageFileLink(u"white.png", 1), DS_ImageFileLink(u"white.png", 1)};
    Assign(g.effectLink, link);
    g.blendMode.value = blendMode;
    setup(g);
    return DS_SafePtr<DS_ABObj>(g.CreateRenderObj());
  };
}

Maker Rays(int blendMode) {
  return GeneratorOf<DS_RadialRays>(blendMode, [](DS_RadialRays& g) {
    g.position.value = D3DXVECTOR3(48, 24, 0);
    g.rayCount.value = 6;
    g.rayLength.value = 20;
    g.rayWidth.value = 6;
  });
}

// A static text sprite at the middle, showing the text picture.
Maker TextSprite() {
  return [](const DS_FileLink3* link) { return item_records::StaticTextSprite(kTextGuid, link); };
}

Maker Explosion() {
  return &item_records::Explosion;
}

// One picture over a quadrilateral around the middle: the image animation, or the plant.
template <class Generator>
Maker OnRegion() {
  return GeneratorOf<Generator>(0, [](Generator& g) {
    g.images = {DS_ImageFileLink(u"white.png", 1)};
    const float corners[4][2] = {{30, 14}, {30, 34}, {66, 14}, {66, 34}};  // A, B, C, D
    for (size_t i = 0; i < 4; ++i) g.region.corners[i].value = D3DXVECTOR3(corners[i][0], corners[i][1], 0);
    g.primaryColour.value = 0x0000FFFF;
  });
}

Maker FlatText(bool byPicture) {
  return [byPicture](const DS_FileLink3* link) {
    archive_writer::FlatTextRecord record;
    record.region = {{{40, 16, 0}, {40, 24, 0}, {56, 16, 0}, {56, 24, 0}}};
    record.pictures.links = {{u"text.png", 1}, {u"text.png", 1}, {u"back.png", 1}};
    record.fillByPicture = byPicture ? 1 : 0;
    if (byPicture) record.fillPicture.links = {{u"white.png", 1}};
    record.timeLine = archive_writer::ContinuesTimeLineRecord{};
    if (link != nullptr) record.effect = {link->path, link->id};
    ArchiveWriter w;
    archive_writer::WriteFlatText(w, record);
    std::unique_ptr<DS_ABObj_Constructor> item = ReadItem(w.TakeData());
    return item ? DS_SafePtr<DS_ABObj>(item->CreateRenderObj()) : DS_SafePtr<DS_ABObj>();
  };
}

Maker ButterflyBody() {
  return [](const DS_FileLink3* link) {
    DS_ButterflyConstructor item;
    item.textureLink = DS_ImageFileLink(u"white.png", 1);
    item.motionSpeed.value = 0;
    if (link != nullptr) item.bodyMesh = DS_MeshFile(link->path, static_cast<int32_t>(link->id));
    DS_SafePtr<DS_ABObj> object(item.CreateRenderObj());
    auto& array = static_cast<DS_3DObjArray&>(*object);
    if (!array.instances.empty()) {
      if (auto* flight = dynamic_cast<AC_Butterfly*>(array.instances.front()->Root().controller.get())) {
        flight->x = 48.0f;
        flight->y = 24.0f;
        flight->heading = {90.0f, 90.0f, 350.0f};
        flight->wingAngle = 55.0f;
      }
    }
    return object;
  };
}

int MagentaPixels(const Image& image) {
  int n = 0;
  for (const D3DCOLOR c : image.pixels) n += platform::testing::ColorNear(c | 0xFF000000, 0xFFFF00FF, 8) ? 1 : 0;
  return n;
}

class AuthorEffectsTest : public RendererTest {
 protected:
  static void SetUpTestSuite() {
    RegisterDocumentClasses();
    RegisterSpritesClasses();
    RegisterObjectsClasses();
  }

  // A fresh document and slide: the canvas, "white.png" 8 x 8 white, "text.png" 16 x 8 with a white block,
  // "back.png" blue, and the stored files `stored` holds (path, id, bytes).
  struct Stored {
    FileLinkKey key;
    std::vector<uint8_t> bytes;
  };
  void FreshSlide(const std::vector<Stored>& stored) {
    renderer_.reset();
    manager_ = std::make_unique<DS_DocResManager>();
    SetCurrentDocumentSlot(manager_.get());
    archive_writer::DocResManagerRecord record;
    record.images.push_back(
        {{u"bg.png", 1},
         {{fixtures::Png(fixtures::Picture{kCanvasWidth, kCanvasHeight,
                                           std::vector<D3DCOLOR>(kCanvasWidth * kCanvasHeight, kCanvas)},
                         4),
           0.0f}}});
    FileBlob white;
    white.name = u"white.png";
    white.data = resource_testing::SolidPng(8, 8, 0xFFFFFFFF);
    record.tableA.push_back({{u"white.png", 1}, {white}});
    std::vector<D3DCOLOR> text(16 * 8, 0x00000000);
    for (int y = 2; y <= 5; ++y)
      for (int x = 4; x <= 11; ++x) text[y * 16 + x] = 0xFFFFFFFF;
    record.images.push_back({{u"text.png", 1}, {{fixtures::Png(fixtures::Picture{16, 8, text}, 4), 0.0f}}});
    record.images.push_back({{u"back.png", 1}, {{resource_testing::SolidPng(16, 8, 0xFF0000FF), 0.0f}}});
    archive_writer::GuidImageEntry sprite;
    sprite.guid = kTextGuid;
    sprite.name = u"text";
    sprite.flag = 1;
    sprite.bytes.data = resource_testing::SolidPng(16, 8, 0xFFFFFFFF);
    record.guidImages.push_back(sprite);
    for (const Stored& file : stored) {
      FileBlob blob;
      blob.name = file.key.first;
      blob.data = file.bytes;
      record.tableB.push_back({{file.key.first, file.key.second}, {blob}});
    }
    archive_writer::SlideRendererRecord light;
    light.background = {u"bg.png", 1};
    StartRenderer(record, light, 1, true);
  }

  // The object of `make` with `link` on a fresh slide holding `stored`, advanced for a fifth of a second at 30
  // frames a second from one seed, drawn as the slide draws it; what stderr got meanwhile in `said`.
  Image DrawOnFreshSlide(const Maker& make, const DS_FileLink3* link, const std::vector<Stored>& stored,
                         std::string* said = nullptr) {
    FreshSlide(stored);
    if (HasFatalFailure()) return Image{};
    platform::SRand(7);
    ::testing::internal::CaptureStderr();
    DS_SafePtr<DS_ABObj> object = make(link);
    Image image;
    if (object) {
      for (int i = 0; i <= 6; ++i) object->AdvanceTime(static_cast<float>(i) / 30.0f);
      image = Frame({object}, object->NeedsBackground());
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    if (said != nullptr) *said = err;
    EXPECT_TRUE(object);
    return image;
  }
};

// A class in a mode, the techniques it draws with there, and the classes a fallback's line names: the object's
// own, and the one whose own effect stands in (none: the class draws with any effect its link gives).
struct Row {
  std::string what;
  Maker make;
  std::vector<const char*> techniques;
  std::string objectClass;
  std::string ownClass;
};

std::vector<Row> Rows() {
  const auto smoke = [](DS_Smoke& g) {
    g.position.value = D3DXVECTOR3(48, 30, 0);
    g.rate.value = 10;
    g.lifetime.SetValue(50);
    g.secondCount.value = 12;
  };
  const auto stars = [](DS_FallingStars& g) { g.starSize.value = 6; };
  const auto rockets = [](DS_FireworkSimple& g) {
    g.position.value = D3DXVECTOR3(48, 24, 0);
    g.rocketCount.value = 3;
    g.spriteSize.value = 6;
  };
  const auto bolt = [](DS_LightningGN& g) {
    g.start.value = D3DXVECTOR3(10, 24, 0);
    g.end.value = D3DXVECTOR3(86, 24, 0);
    g.passes.value = 4;
    g.coreWidth.value = 2;
    g.glowWidth.value = 6;
  };
  const std::string discharge = "DS_DischargeFXConstructor", glow = "DS_GlowEffectCtrl";
  const std::string rays = "DS_RadialRays", bling = "DS_Bling", generator = "DS_TexParticleGenerator";
  return {
      {"discharge, blend mode 0", Discharge(0), {"Blend_Max", "Blend_Normal", "Common"}, discharge, glow},
      {"discharge, blend mode 1", Discharge(1), {"Blend_Max", "Blend_Screen", "Common"}, discharge, glow},
      {"radial rays, blend mode 0", Rays(0), {"BlendMask", "CommonTex"}, rays, generator},
      {"radial rays, blend mode 1", Rays(1), {"BlendMask", "Blend_ScreenTex"}, rays, generator},
      {"radial rays, blend mode 2", Rays(2), {"BlendMask", "Blend_ColorDodgeTex"}, rays, generator},
      {"radial rays, blend mode 3", Rays(3), {"BlendMask", "Blend_SumTex"}, rays, generator},
      {"bling, blend mode 0",
       GeneratorOf<DS_Bling>(0, [](DS_Bling&) {}),
       {"JoinMask", "CommonTex"},
       bling,
       generator},
      {"bling, blend mode 1",
       GeneratorOf<DS_Bling>(1, [](DS_Bling&) {}),
       {"JoinMask", "Blend_ScreenTex"},
       bling,
       generator},
      {"smoke, drawn straight", GeneratorOf<DS_Smoke>(0, smoke), {"Puffs"}, "", ""},
      {"falling stars",
       GeneratorOf<DS_FallingStars>(0, stars),
       {"BlendMask_Max", "Main"},
       "DS_FallingStars",
       "DS_FallingStars"},
      {"fireworks",
       GeneratorOf<DS_FireworkSimple>(0, rockets),
       {"BlendMask_Max", "Main"},
       "DS_FireworkSimple",
       "DS_Firework"},
      {"lightning",
       GeneratorOf<DS_LightningGN>(0, bolt),
       {"BlendMask_Max", "Main"},
       "DS_LightningGN",
       "DS_LightningGN"},
      {"plant", OnRegion<DS_Plant>(), {"Main"}, "DS_Plant", "DS_Plant"},
      {"image animation",
       OnRegion<DS_StaticAnimation>(),
       {"Blend_Normal"},
       "DS_StaticAnimation",
       "DS_StaticAnimation"},
      {"explosion", Explosion(), {"Main"}, "DS_ExplosionConstructor", "DS_ExplosionConstructor"},
      {"text sprite", TextSprite(), {"CommonVretexColor"}, "DS_StaticTextConstructor", "DS_StaticTextConstructor"},
      {"flat text filled by colour", FlatText(false), {"Background", "MainColorFill"}, "QVK_2DTex", "QVK_2DTex"},
      {"flat text filled by a picture", FlatText(true), {"Background", "MainTexFill"}, "QVK_2DTex", "QVK_2DTex"},
  };
}

// Every mode of every class that draws with a stored effect, with an effect that offers only the techniques of
// that mode: the object draws with it, and nothing is said.
TEST_F(AuthorEffectsTest, AStoredEffectThatOffersWhatTheModeDrawsWithIsKept) {
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.what);
    const std::string source = MagentaEffect(row.techniques);
    std::string said;
    const Image image =
        DrawOnFreshSlide(row.make, &kAuthorEffect, {{kAuthorEffect.Key(), {source.begin(), source.end()}}}, &said);
    EXPECT_GT(MagentaPixels(image), 8) << "drawn without the project's effect";
    EXPECT_EQ(said.find("author.fx"), std::string::npos) << said;
  }
}

// The same effect without any one of those techniques (each in turn): the class's own draws, and stderr says so
// once, naming the object's class and the technique lacking.
TEST_F(AuthorEffectsTest, AStoredEffectWithoutAnyTechniqueTheModeDrawsWithGivesWayToItsOwn) {
  for (const Row& row : Rows()) {
    if (row.ownClass.empty()) continue;
    for (const char* lacking : row.techniques) {
      SCOPED_TRACE(row.what + ", without " + lacking);
      std::vector<const char*> offered = {"Unused"};
      for (const char* name : row.techniques) {
        if (std::string(name) != lacking) offered.push_back(name);
      }
      const std::string source = MagentaEffect(offered);
      std::string said;
      const Image image = DrawOnFreshSlide(row.make, &kAuthorEffect,
                                           {{kAuthorEffect.Key(), {source.begin(), source.end()}}}, &said);
      EXPECT_EQ(MagentaPixels(image), 0);
      const std::string own =
          row.objectClass == row.ownClass ? "the class's own effect" : "the own effect of " + row.ownClass;
      const std::string line = row.objectClass + ": effect \"author.fx\": it has no technique \"" + lacking +
                               "\" that it draws with; " + own + " is used";
      const size_t at = said.find(line);
      EXPECT_NE(at, std::string::npos) << said;
      EXPECT_EQ(said.find(line, at + 1), std::string::npos) << "said twice: " << said;
    }
  }
}

// Where the project's effect cannot serve, and where its mesh is no mesh, the object draws exactly as with its
// class's own, and stderr says once which class, which link and why.
TEST_F(AuthorEffectsTest, WhatCannotServeFallsBackToTheClasssOwnAndSaysWhy) {
  const std::string broken =
      "float4 Magenta() : COLOR0 { return float4(1.0, 0.0, 1.0, 1.0) }\n"
      "technique Blend_Max { pass P0 { PixelShader = compile ps_2_0 Magenta(); } }\n";
  const std::string screenOnly = MagentaEffect({"Blend_Max", "Blend_Screen", "Common"});
  const std::vector<uint8_t> garbage(300, 0x5A);
  const DS_HLSLEffectFile missingModule(u"authoring_res.dll", 9999);
  struct Case {
    const char* what;
    Maker make;
    const DS_FileLink3* link;
    std::vector<uint8_t> stored;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"an effect that does not compile",
       Discharge(0),
       &kAuthorEffect,
       {broken.begin(), broken.end()},
       "DS_DischargeFXConstructor: effect \"author.fx\": it does not compile: author.fx(1): error"},
      {"an effect without the technique of its blend mode",
       Discharge(0),
       &kAuthorEffect,
       {screenOnly.begin(), screenOnly.end()},
       "DS_DischargeFXConstructor: effect \"author.fx\": it has no technique \"Blend_Normal\" that it draws with; "
       "the own effect of DS_GlowEffectCtrl is used"},
      {"an effect of a module we do not have",
       FlatText(false),
       &missingModule,
       {},
       "QVK_2DTex: effect \"authoring_res.dll\" 9999: there is no module of that name; the class's own effect is "
       "used"},
      {"a mesh whose bytes are no mesh", ButterflyBody(), &kGarbageMesh, garbage,
       "DS_ButterflyConstructor: mesh \"body.x\": its bytes are no mesh it can read; the class's own mesh is "
       "used"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string said;
    const Image own = DrawOnFreshSlide(c.make, nullptr, {}, &said);
    EXPECT_EQ(said.find(": effect "), std::string::npos) << said;
    const std::vector<Stored> stored = {{c.link->Key(), c.stored}};
    const Image drawn = DrawOnFreshSlide(c.make, c.link, c.stored.empty() ? std::vector<Stored>{} : stored, &said);
    ASSERT_EQ(drawn.pixels.size(), own.pixels.size());
    int differing = 0;
    for (size_t i = 0; i < own.pixels.size(); ++i) differing += own.pixels[i] != drawn.pixels[i] ? 1 : 0;
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(MagentaPixels(drawn), 0);
    const size_t at = said.find(c.line);
    EXPECT_NE(at, std::string::npos) << said;
    EXPECT_EQ(said.find(c.line, at + 1), std::string::npos) << "said twice: " << said;
  }
}

// Built in one mode with a stored effect that offers only what another mode draws with, the object draws with
// its class's own until the mode changes while the show runs, and with the project's effect from then on: one
// row per kind whose techniques follow a mode.
TEST_F(AuthorEffectsTest, AModeChangedWhileTheShowRunsAsksForTheEffectAgain) {
  struct Case {
    std::string what;
    Maker make;
    std::function<void(DS_ABObj&)> change;
    std::vector<const char*> techniques;
  };
  const auto glow = [](DS_ABObj& object) -> DS_GlowEffectCtrl& {
    return dynamic_cast<DS_GlowEffectCtrl&>(*object.item);
  };
  const auto generator = [](DS_ABObj& object) -> DS_TexParticleGenerator& {
    return dynamic_cast<DS_TexParticleGenerator&>(*static_cast<DS_ParticlesObj&>(object).generator);
  };
  const std::vector<Case> cases = {
      {"discharge, blend mode 0 to 1",
       Discharge(0),
       [=](DS_ABObj& o) { glow(o).blendMode.value = 1; },
       {"Blend_Max", "Blend_Screen", "Common"}},
      {"radial rays, blend mode 0 to 2",
       Rays(0),
       [=](DS_ABObj& o) { generator(o).blendMode.value = 2; },
       {"BlendMask", "Blend_ColorDodgeTex"}},
      {"flat text, filled by colour then by a picture",
       FlatText(true),
       [](DS_ABObj& o) {
         auto& text = static_cast<QVK_2DTex&>(static_cast<QVK_TextObj&>(o).Text());
         text.fillByPicture.value = 0;
       },
       {"Background", "MainColorFill"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string source = MagentaEffect(c.techniques);
    FreshSlide({{kAuthorEffect.Key(), {source.begin(), source.end()}}});
    if (HasFatalFailure()) return;
    platform::SRand(7);
    ::testing::internal::CaptureStderr();
    DS_SafePtr<DS_ABObj> object = c.make(&kAuthorEffect);
    ASSERT_TRUE(object);
    for (int i = 0; i <= 6; ++i) object->AdvanceTime(static_cast<float>(i) / 30.0f);
    const Image before = Frame({object}, object->NeedsBackground());
    c.change(*object);
    for (int i = 7; i <= 9; ++i) object->AdvanceTime(static_cast<float>(i) / 30.0f);
    const Image after = Frame({object}, object->NeedsBackground());
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(MagentaPixels(before), 0);
    EXPECT_GT(MagentaPixels(after), 8) << "not asked for again";
  }
}

// Two objects naming the same link that cannot serve: one line for the link.
TEST_F(AuthorEffectsTest, ALinkThatCannotServeIsNamedOnce) {
  FreshSlide({});
  ::testing::internal::CaptureStderr();
  const DS_HLSLEffectFile missing(u"common_res.dll", 9999);
  DS_SafePtr<DS_ABObj> first = FlatText(false)(&missing);
  DS_SafePtr<DS_ABObj> second = FlatText(false)(&missing);
  const std::string said = ::testing::internal::GetCapturedStderr();
  const std::string line =
      "QVK_2DTex: effect \"common_res.dll\" 9999: the module has no effect 9999; the class's own effect is used\n";
  const size_t at = said.find(line);
  EXPECT_NE(at, std::string::npos) << said;
  EXPECT_EQ(said.find(line, at + 1), std::string::npos) << said;
}

// The static text, scrolling text and text link draw with their own techniques through their fixed effect: they
// ask it for none of the particles', and say nothing.
TEST_F(AuthorEffectsTest, StaticTextScrollingTextAndTextLinkSayNothing) {
  const std::vector<std::pair<const char*, std::function<void(ArchiveWriter&)>>> kinds = {
      {"static text", [](ArchiveWriter& w) { archive_writer::WriteStaticText(w, {}); }},
      {"scrolling text", [](ArchiveWriter& w) { archive_writer::WriteScrollingTex(w, 0, {}); }},
      {"text link", [](ArchiveWriter& w) { archive_writer::WriteTextLink(w, 1, {}); }},
  };
  for (const auto& [what, write] : kinds) {
    SCOPED_TRACE(what);
    const Maker make = [&write](const DS_FileLink3*) {
      ArchiveWriter w;
      write(w);
      std::unique_ptr<DS_ABObj_Constructor> item = ReadItem(w.TakeData());
      return item ? DS_SafePtr<DS_ABObj>(item->CreateRenderObj()) : DS_SafePtr<DS_ABObj>();
    };
    std::string said;
    DrawOnFreshSlide(make, nullptr, {}, &said);
    EXPECT_EQ(said, "");
  }
}

}  // namespace author_effects_testing
