// Objects whose links name an effect, a picture or a mesh that our module lacks, or a module we do not
// ship, draw with their class's own: each is drawn on a canvas letterboxed into the window (not the
// window's shape) with its own link, with ("common_res.dll", 9999) and with a module we do not have, and
// every frame must be the same and show the object.
#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive_writer/records_objects.h"
#include "archive_writer/records_sprites.h"
#include "core/archive.h"
#include "document/register_classes.h"
#include "item_records.h"
#include "objects/meshes/butterfly.h"
#include "objects/meshes/clock.h"
#include "objects/register_classes.h"
#include "objects/text/flat_text.h"
#include "objects/text/text_constructors.h"
#include "platform/sys/crt_rand.h"
#include "renderer_fixture.h"
#include "scene_fixture.h"
#include "sprites/constructors/discharge_fx.h"
#include "sprites/constructors/explosion.h"
#include "sprites/generators/airbrush.h"
#include "sprites/generators/common_res_ids.h"
#include "sprites/generators/image_animations.h"
#include "sprites/generators/lightning.h"
#include "sprites/generators/positioned_smoke_plants.h"
#include "sprites/register_classes.h"

namespace {

using archive_writer::ArchiveWriter;
using platform::testing::Image;
using renderer_testing::RendererTest;

constexpr D3DCOLOR kCanvas = 0xFF203040;
// The canvas is twice as wide as high; the window is 64 x 48, so the canvas shows letterboxed.
constexpr uint32_t kCanvasWidth = 96, kCanvasHeight = 48;
const GUID kTextGuid{0x5EED0001, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};

// Makes the render object of one item with `link` in the place of the link the case is about; with a
// null link the item keeps its class's own.
using Maker = std::function<DS_SafePtr<DS_ABObj>(const DS_FileLink3* link)>;

struct Case {
  const char* what;
  Maker make;
  float seconds = 0.2f;
};

using item_records::ReadItem;

template <class Item>
DS_SafePtr<DS_ABObj> RenderObjectOf(Item& item) {
  return DS_SafePtr<DS_ABObj>(item.CreateRenderObj());
}

class OwnMediaTest : public RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    if (HasFatalFailure()) return;
    RegisterDocumentClasses();
    RegisterSpritesClasses();
    RegisterObjectsClasses();
    StartSlide(fixtures::Picture{kCanvasWidth, kCanvasHeight,
                                 std::vector<D3DCOLOR>(kCanvasWidth * kCanvasHeight, kCanvas)});
    if (HasFatalFailure()) return;
    // "white.png" 8 x 8 opaque white; "text.png" 16 x 8 with a white block; the GUID image of the text
    // sprites, 16 x 8 white.
    archive_writer::DocResManagerRecord record;
    FileBlob white;
    white.name = u"white.png";
    white.data = resource_testing::SolidPng(8, 8, 0xFFFFFFFF);
    record.tableA.push_back({{u"white.png", 1}, {white}});
    std::vector<D3DCOLOR> text(16 * 8, 0x00000000);
    for (int y = 2; y <= 5; ++y)
      for (int x = 4; x <= 11; ++x) text[y * 16 + x] = 0xFFFFFFFF;
    record.images.push_back({{u"text.png", 1}, {{fixtures::Png(fixtures::Picture{16, 8, text}, 4), 0.0f}}});
    record.images.push_back({{u"back.png", 1}, {{resource_testing::SolidPng(16, 8, 0xFF0000FF), 0.0f}}});
    archive_writer::GuidImageEntry entry;
    entry.guid = kTextGuid;
    entry.name = u"text";
    entry.flag = 1;
    entry.bytes.data = resource_testing::SolidPng(16, 8, 0xFFFFFFFF);
    record.guidImages.push_back(entry);
    ArchiveWriter w;
    archive_writer::WriteDocResManagerBody(w, record);
    ASSERT_TRUE(scene_testing::ReadArchive(w.TakeData(), [&](DS_IOF_Archive& a) { manager_->Read(a, 4); }));
    // The clock shows a fixed time, so that every frame of it is the same.
    SetLocalTimeReader([](std::tm& out) {
      out = std::tm{};
      out.tm_hour = 10;
      out.tm_min = 10;
      return true;
    });
  }
  void TearDown() override {
    SetLocalTimeReader(nullptr);
    RendererTest::TearDown();
  }

  // The object of `make` with `link`, advanced for `seconds` at 30 frames a second from one seed, then
  // drawn as the slide draws it.
  Image DrawWith(const Case& c, const DS_FileLink3* link) {
    platform::SRand(7);
    DS_SafePtr<DS_ABObj> object = c.make(link);
    EXPECT_TRUE(object);
    if (!object) return Image{};
    for (int i = 0; i <= static_cast<int>(c.seconds * 30.0f); ++i)
      object->AdvanceTime(static_cast<float>(i) / 30.0f);
    return Frame({object}, object->NeedsBackground() ? 1 : 0);
  }

  // Checks each case: its own link shows the object, and the other links draw exactly that frame.
  void Check(const std::vector<Case>& cases) {
    const Image empty = Frame();
    const DS_FileLink3 missingId(u"common_res.dll", 9999);
    const DS_FileLink3 missingModule(u"authoring_res.dll", 9999);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      const Image own = DrawWith(c, nullptr);
      ASSERT_EQ(own.pixels.size(), empty.pixels.size());
      int shown = 0;
      for (size_t i = 0; i < own.pixels.size(); ++i)
        shown += (own.pixels[i] & 0xFFFFFF) != (empty.pixels[i] & 0xFFFFFF);
      EXPECT_GT(shown, 4) << "the object does not show with its own media";
      for (const DS_FileLink3* link : {&missingId, &missingModule}) {
        SCOPED_TRACE(std::string(link->path.begin(), link->path.end()));
        const Image drawn = DrawWith(c, link);
        int differing = 0;
        for (size_t i = 0; i < own.pixels.size() && i < drawn.pixels.size(); ++i)
          differing += own.pixels[i] != drawn.pixels[i] ? 1 : 0;
        EXPECT_EQ(drawn.pixels.size(), own.pixels.size());
        EXPECT_EQ(differing, 0);
      }
    }
  }
};

using item_records::Assign;

TEST_F(OwnMediaTest, EffectsOfTheGeneratorsAndConstructors) {
  if (HasFatalFailure()) return;
  const std::vector<Case> cases = {
      {"smoke with our mask effect",
       [](const DS_FileLink3* link) {
         DS_Smoke smoke;
         smoke.images = {DS_ImageFileLink(u"white.png", 1)};
         smoke.effectLink = DS_HLSLEffectFile(u"common_res.dll", kSpriteMaskEffectId);
         Assign(smoke.effectLink, link);
         smoke.position.value = D3DXVECTOR3(48, 30, 0);
         smoke.rate.value = 10;
         smoke.lifetime.SetValue(50);
         smoke.secondCount.value = 12;
         smoke.primaryColour.value = 0x00FFFFFF;
         return DS_SafePtr<DS_ABObj>(smoke.CreateRenderObj());
       }},
      {"twinkling stars through their mask",
       [](const DS_FileLink3* link) {
         archive_writer::TwinklingStarsRecord stars;
         stars.size = 12;
         for (float x : {30.0f, 48.0f, 66.0f}) {
           archive_writer::AirBrushDab dab;
           dab.position = {x, 24.0f, 0.0f};
           stars.dabs.push_back(dab);
         }
         stars.base.images = {{u"white.png", 1}};
         stars.base.effect = {u"common_res.dll", kSpriteMaskEffectId};
         if (link != nullptr) stars.base.effect = {link->path, link->id};
         stars.base.item.data.timing.timeLine = archive_writer::ContinuesTimeLineRecord{};
         ArchiveWriter w;
         archive_writer::WriteTwinklingStars(w, stars);
         std::unique_ptr<DS_ABObj_Constructor> item = ReadItem(w.TakeData());
         return item ? DS_SafePtr<DS_ABObj>(item->CreateRenderObj()) : DS_SafePtr<DS_ABObj>();
       }},
      {"lightning",
       [](const DS_FileLink3* link) {
         DS_LightningGN bolt;
         bolt.images = {DS_ImageFileLink(u"white.png", 1)};
         bolt.effectLink = DS_HLSLEffectFile(u"common_res.dll", kSpriteGlowEffectId);
         Assign(bolt.effectLink, link);
         bolt.start.value = D3DXVECTOR3(10, 24, 0);
         bolt.end.value = D3DXVECTOR3(86, 24, 0);
         bolt.passes.value = 4;
         bolt.displacement.SetValue(60);
         bolt.coreWidth.value = 2;
         bolt.glowWidth.value = 6;
         bolt.seed.value = 5;
         bolt.primaryColour.value = 0x00FFFFFF;
         bolt.secondaryColour.value = 0x00FF4000;
         return DS_SafePtr<DS_ABObj>(bolt.CreateRenderObj());
       }},
      {"image animation",
       [](const DS_FileLink3* link) {
         DS_StaticAnimation animation;
         animation.images = {DS_ImageFileLink(u"white.png", 1)};
         Assign(animation.effectLink, link);
         const float corners[4][2] = {{30, 14}, {30, 34}, {66, 14}, {66, 34}};  // A, B, C, D
         for (int i = 0; i < 4; ++i)
           animation.region.corners[static_cast<size_t>(i)].value = D3DXVECTOR3(corners[i][0], corners[i][1], 0);
         animation.primaryColour.value = 0x0000FFFF;
         return DS_SafePtr<DS_ABObj>(animation.CreateRenderObj());
       }},
      {"explosion",
       [](const DS_FileLink3* link) {
         const DS_HLSLEffectFile own(u"common_res.dll", 423);
         return item_records::Explosion(link != nullptr ? link : &own);
       }},
      {"electric discharge",
       [](const DS_FileLink3* link) {
         DS_DischargeFXConstructor arc;
         Assign(arc.effectLink, link);
         arc.start.value = D3DXVECTOR3(10, 20, 0);
         arc.end.value = D3DXVECTOR3(86, 28, 0);
         arc.spriteCount.value = 12;
         arc.spriteSize.value = 20;
         arc.spriteColour.value = 0x00FFFFCC;
         arc.texture2 = DS_ImageFileLink(u"white.png", 1);
         arc.glowColour.value = 0x0099FF;
         return DS_SafePtr<DS_ABObj>(arc.CreateRenderObj());
       }},
      {"text sprite", [](const DS_FileLink3* link) { return item_records::StaticTextSprite(kTextGuid, link); }},
      {"flat text",
       [](const DS_FileLink3* link) {
         archive_writer::FlatTextRecord record;
         record.region = {{{40, 16, 0}, {40, 24, 0}, {56, 16, 0}, {56, 24, 0}}};
         record.pictures.links = {{u"text.png", 1}, {u"text.png", 1}, {u"back.png", 1}};
         record.timeLine = archive_writer::ContinuesTimeLineRecord{};
         if (link != nullptr) record.effect = {link->path, link->id};
         ArchiveWriter w;
         archive_writer::WriteFlatText(w, record);
         std::unique_ptr<DS_ABObj_Constructor> item = ReadItem(w.TakeData());
         return item ? DS_SafePtr<DS_ABObj>(item->CreateRenderObj()) : DS_SafePtr<DS_ABObj>();
       }},
  };
  Check(cases);
}

// Smoke draws its puffs straight onto the scene: through our sprite effect it shows them as it does with
// no effect at all, in their picture's colour (the effect is shared, so the smoke picks its own technique
// and hands the effect its picture).
TEST_F(OwnMediaTest, SmokeThroughOurSpriteEffectShowsAsWithoutAnEffect) {
  if (HasFatalFailure()) return;
  auto draw = [&](const DS_HLSLEffectFile& link) {
    platform::SRand(7);
    DS_Smoke smoke;
    smoke.images = {DS_ImageFileLink(u"white.png", 1)};
    smoke.effectLink = link;
    smoke.position.value = D3DXVECTOR3(48, 30, 0);
    smoke.rate.value = 10;
    smoke.lifetime.SetValue(50);
    smoke.secondCount.value = 12;
    smoke.primaryColour.value = 0x0000FFFF;  // yellow
    DS_SafePtr<DS_ABObj> object(smoke.CreateRenderObj());
    object->AdvanceTime(0.0f);
    return Frame({object}, object->NeedsBackground() ? 1 : 0);
  };
  const Image plain = draw(DS_HLSLEffectFile());
  const Image effect = draw(DS_HLSLEffectFile(u"common_res.dll", kSpriteMaskEffectId));
  ASSERT_EQ(plain.pixels.size(), effect.pixels.size());
  int yellow = 0;
  for (size_t i = 0; i < plain.pixels.size(); ++i) {
    EXPECT_TRUE(platform::testing::ColorNear(effect.pixels[i] | 0xFF000000, plain.pixels[i] | 0xFF000000, 2)) << i;
    const D3DCOLOR c = effect.pixels[i];
    yellow += ((c >> 16) & 0xFF) > 0x80 && ((c >> 8) & 0xFF) > 0x80 && (c & 0xFF) < 0x60 ? 1 : 0;
  }
  EXPECT_GT(yellow, 10);
}

TEST_F(OwnMediaTest, PicturesAndMeshesOfTheMeshObjects) {
  if (HasFatalFailure()) return;
  // A clock of 300 pixels at the canvas's middle, and a butterfly held still there.
  auto clock = [](auto assign) {
    return [assign](const DS_FileLink3* link) {
      DS_ClockConstructor item;
      item.rectangle.extra1.value = 48;
      item.rectangle.extra2.value = 24;
      item.size.value = 300;
      if (link != nullptr) assign(item, *link);
      return DS_SafePtr<DS_ABObj>(item.CreateRenderObj());
    };
  };
  auto butterfly = [](auto assign) {
    return [assign](const DS_FileLink3* link) {
      DS_ButterflyConstructor item;
      item.textureLink = DS_ImageFileLink(u"white.png", 1);
      item.motionSpeed.value = 0;
      if (link != nullptr) assign(item, *link);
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
  };
  const std::vector<Case> cases = {
      {"clock mesh", clock([](DS_ClockConstructor& c, const DS_FileLink3& l) {
         c.meshLink = DS_MeshFile(l.path, static_cast<int32_t>(l.id));
       }),
       0.0f},
      {"clock face",
       clock([](DS_ClockConstructor& c, const DS_FileLink3& l) { c.textureLink = DS_ImageFileLink(l); }), 0.0f},
      {"clock hands",
       clock([](DS_ClockConstructor& c, const DS_FileLink3& l) { c.handsLink = DS_ImageFileLink(l); }), 0.0f},
      {"butterfly body mesh", butterfly([](DS_ButterflyConstructor& b, const DS_FileLink3& l) {
         b.bodyMesh = DS_MeshFile(l.path, static_cast<int32_t>(l.id));
       }),
       0.0f},
      {"butterfly body picture",
       butterfly([](DS_ButterflyConstructor& b, const DS_FileLink3& l) { b.bodyTexture = DS_ImageFileLink(l); }),
       0.0f},
      {"butterfly wing mesh", butterfly([](DS_ButterflyConstructor& b, const DS_FileLink3& l) {
         b.meshLink = DS_MeshFile(l.path, static_cast<int32_t>(l.id));
       }),
       0.0f},
  };
  Check(cases);
}

}  // namespace
