// The text sprite constructors: records by version, the scroll step and texture ranges, the link's hit
// test, the window-to-scene mapping it goes through, a text sprite drawn where its position puts it, and a
// link hit where it is drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "archive_writer/records_objects.h"
#include "core/archive.h"
#include "document/register_classes.h"
#include "document/timing.h"
#include "objects/register_classes.h"
#include "objects/text/static_text.h"
#include "objects/text/text_constructors.h"
#include "render/d3d_helpers.h"
#include "render/render_context.h"
#include "renderer_fixture.h"
#include "scene_fixture.h"
#include "sprites/constructors/sprite_batch.h"

namespace {

using archive_writer::ArchiveWriter;

template <class T>
std::unique_ptr<T> ReadTextItemAs(const std::vector<uint8_t>& bytes, uint32_t* sentinel = nullptr) {
  std::unique_ptr<DS_ABObj_Constructor> item;
  EXPECT_TRUE(scene_testing::ReadArchive(bytes, [&](DS_IOF_Archive& archive) {
    item = archive.ReadObject<DS_ABObj_Constructor>();
    if (sentinel) archive.stream->ReadUInt(*sentinel);
  }));
  T* typed = dynamic_cast<T*>(item.get());
  if (typed) item.release();
  return std::unique_ptr<T>(typed);
}

class TextConstructorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterDocumentClasses();
    RegisterObjectsClasses();
    fit_ = GetCurrentSceneFit();
  }
  void TearDown() override { GetCurrentSceneFit() = fit_; }
  DS_SceneFit fit_;
};

TEST_F(TextConstructorTest, ALinkRecordOfVersionThreeFromItsTable) {
  const GUID guid{0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
  ArchiveWriter w;
  w.ClassHeader(u"DS_TextLinkConstructor", 1).UInt(2);
  w.ClassHeader(u"DS_StaticTextConstructor", 3).Int(7).Int(8).WString(u"Next");
  w.Int(40).UInt(400).Int(1).WString(u"Serif");
  w.Guid(guid).WString(u"picture").Bool(false);
  w.ClassHeader(u"DS_StatBaseFXCtrl", 2).Float(100.0f).Float(50.0f).Float(0.0f).UInt(20).UInt(101);
  w.ClassHeader(u"DS_BaseFXCtrl", 1);
  w.ClassHeader(u"DS_FXParticleSystemCtrl", 1).WString(u"common_res.dll").Int64(200);
  w.ClassHeader(u"DS_BaseSpriteProp", 7);
  w.ClassHeader(u"DS_ViewObjCtrl", 2).Int(0).Int(640).Int(0).Int(480).Int(0).Int(0);
  w.Float(0.0f).Float(1.0f).Float(0.0f).Float(1.0f).Bool(false).UInt(60);
  archive_writer::ItemBaseRecord base;
  base.name = u"link";
  archive_writer::WriteItemBase(w, base);
  w.UInt(1).UInt(64).UInt(25).Int(1).ULong(0x00FF00).Float(
      0.5f);  // count, size, transparency, blend, colour, spin
  w.Float(0.0f).Float(1.0f).Float(1.0f).Float(1.0f);
  w.WString(u"").Int64(0).WString(u"").Int64(0);  // texture links
  w.UInt(1).Float(0.0f).UInt(4).Float(2.0f).Bool(true);
  w.Int(0).Int(1).Int(0).Int(0).UInt(150);  // kind, vertical flip, horizontal flip, refresh, animation speed
  w.UInt(0xC0FFEE);
  uint32_t sentinel = 0;
  std::unique_ptr<DS_TextLinkConstructor> link = ReadTextItemAs<DS_TextLinkConstructor>(w.TakeData(), &sentinel);
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(sentinel, 0xC0FFEEu);
  EXPECT_EQ(link->targetSlide.value, 2u);
  EXPECT_EQ(link->integerB.value, 8);
  EXPECT_EQ(link->text.value, u"Next");
  EXPECT_EQ(link->font.value.face, u"Serif");
  EXPECT_EQ(link->font.value.weight, 400);
  EXPECT_TRUE(link->pictureGuid == guid);
  EXPECT_EQ(link->pictureName, u"picture");
  EXPECT_EQ(link->flag, 0);
  EXPECT_FLOAT_EQ(link->position.value.x, 100.0f);
  EXPECT_EQ(link->height.value, 20u);
  EXPECT_EQ(link->width.value, 101u);
  EXPECT_EQ(link->effectLink.id, 200);
  EXPECT_EQ(link->area.right.value, 640);
  EXPECT_EQ(link->motionSpeed.value, 60u);
  EXPECT_EQ(link->name, u"link");
  EXPECT_EQ(link->spriteSize.value, 64u);
  EXPECT_EQ(link->transparency.result, 191);
  EXPECT_EQ(link->spriteColour.value, 0x00FF00u);
  EXPECT_EQ(link->frameCount, 4u);
  EXPECT_EQ(link->frameStrip, 1);
  EXPECT_EQ(link->verticalFlip.value, 1);
  EXPECT_EQ(link->horizontalFlip.value, 0);
  EXPECT_FLOAT_EQ(link->animationSpeed.result, 1.5f);
}

TEST_F(TextConstructorTest, AVersionOneTextGetsARandomTimeLineOfItsDurationsWhenShownIsSet) {
  for (uint32_t shown : {0u, 4000u}) {
    archive_writer::TextConstructorRecord record;
    record.fadeIn = 500;
    record.fadeOut = 700;
    record.shown = shown;
    record.hidden = 2000;
    ArchiveWriter w;
    archive_writer::WriteStaticTextConstructor(w, record, 1);
    w.UInt(0xC0FFEE);
    uint32_t sentinel = 0;
    std::unique_ptr<DS_StaticTextConstructor> text =
        ReadTextItemAs<DS_StaticTextConstructor>(w.TakeData(), &sentinel);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(sentinel, 0xC0FFEEu);
    auto* random = dynamic_cast<QVK_RandomTimeLine*>(text->timing.Current());
    if (shown == 0) {
      EXPECT_EQ(random, nullptr);
      continue;
    }
    ASSERT_NE(random, nullptr);
    EXPECT_EQ(random->params.shownMin.value, 400u);
    EXPECT_EQ(random->params.shownMax.value, 400u);
    EXPECT_EQ(random->params.hiddenMin.value, 200u);
    EXPECT_EQ(random->params.hiddenMax.value, 200u);
    EXPECT_EQ(random->params.fadeIn.value, 50u);
    EXPECT_EQ(random->params.fadeOut.value, 70u);
  }
}

TEST_F(TextConstructorTest, AVersionOneScrollingTextShowsTheWholePicture) {
  archive_writer::ScrollingTextRecord record;
  record.period = 4;
  record.text.fx.width = 80;
  record.text.fx.height = 20;
  ArchiveWriter w;
  archive_writer::WriteScrollingTextConstructor(w, record, 1);
  std::unique_ptr<DS_ScrollingTextConstructor> text = ReadTextItemAs<DS_ScrollingTextConstructor>(w.TakeData());
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->verticalDivisor, 0.0f);
  SpriteInstance sprite;
  text->UpdateParticle(sprite);
  EXPECT_FLOAT_EQ(sprite.uEnd, 80.0f);  // divisors of 0 count as 1, never infinite ranges
  EXPECT_FLOAT_EQ(sprite.vEnd, 20.0f);
  EXPECT_FLOAT_EQ(sprite.halfWidth, 40.0f);
}

TEST(ScrollingText, TheWindowsFollowThePhase) {
  struct Case {
    int direction;
    float dt;
    bool hidden;
    float uPhase, vPhase, uWindow, vWindow;
  };
  const Case cases[] = {
      {0, 1.0f, false, 0.25f, 0.0f, -0.25f, 0.0f}, {1, 1.0f, false, -0.25f, 0.0f, 0.25f, 0.0f},
      {2, 2.0f, false, 0.0f, 0.5f, 0.0f, 0.5f},    {3, 3.0f, false, 0.0f, -0.75f, 0.0f, -1.25f},
      {0, 1.0f, true, 0.0f, 0.0f, 1.0f, 0.0f},
  };
  for (const Case& c : cases) {
    DS_ScrollingTextConstructor text;
    text.period.value = 4;
    text.direction.value = c.direction;
    text.ScrollStep(c.dt, c.hidden);
    SCOPED_TRACE(c.direction);
    EXPECT_FLOAT_EQ(text.uPhase, c.uPhase);
    EXPECT_FLOAT_EQ(text.vPhase, c.vPhase);
    EXPECT_FLOAT_EQ(text.uWindow, c.uWindow);
    EXPECT_FLOAT_EQ(text.vWindow, c.vWindow);
  }
  DS_ScrollingTextConstructor still;  // a period of 0 does not move
  still.ScrollStep(1.0f, false);
  EXPECT_EQ(still.uPhase, 0.0f);
}

TEST_F(TextConstructorTest, ALinkIsHitWithinHalfItsWholeSizeAndNotWhileHidden) {
  // A scene fit that maps window pixels onto scene pixels one to one.
  DS_SceneFit& fit = GetCurrentSceneFit();
  fit.imageWidth = 400;
  fit.imageHeight = 300;
  fit.fitted.c[0].x = 0.0f;
  fit.fitted.c[3].x = 400.0f;
  fit.fitted.c[1].y = 0.0f;
  fit.fitted.c[2].y = 300.0f;
  fit.xScale = fit.yScale = 1.0f;
  DS_TextLinkConstructor link;
  link.position.value = D3DXVECTOR3(200.0f, 100.0f, 0.0f);
  link.width.value = 101;
  link.height.value = 21;
  struct Case {
    float x, y;
    bool hit;
  };
  for (const Case& c : {Case{150, 100, true}, Case{250, 110, true}, Case{149, 100, false}, Case{251, 100, false},
                        Case{200, 89, false}, Case{200, 111, false}}) {
    EXPECT_EQ(link.HitTest(c.x, c.y), c.hit) << c.x << "," << c.y;
  }
  // The window's factors scale the point first.
  fit.xScale = 2.0f;
  EXPECT_TRUE(link.HitTest(100.0f, 100.0f));
  fit.xScale = 1.0f;
  EXPECT_EQ(link.OnMouseHover(200, 100), 1);
  link.timing.Current()->state = QVK_Timing::kHidden;
  EXPECT_EQ(link.OnMouseHover(200, 100), 0);
}

// A window point maps back to the scene point that drawing puts there: through the canvas fitted into the
// screen (scaled, letterboxed) and the camera's view while it is on; without a render context, through the
// scene fit's fitted quad.
TEST(MapWindowToScene, UndoesTheCanvasFitAndTheCamera) {
  struct Case {
    const char* name;
    RectF screen;
    float canvasW, canvasH;
    int fitMode;
    bool camera;
  };
  const Case cases[] = {
      {"scaled", {0, 0, 1024, 768}, 640, 480, 1, false},
      {"letterboxed", {0, 0, 1280, 720}, 640, 480, 1, false},
      {"pillarboxed, camera on", {0, 0, 1024, 768}, 800, 400, 1, true},
      {"direct", {0, 0, 1024, 768}, 640, 480, DS_RenderContext::kDirect, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DS_RenderContext context;
    context.sceneView = std::make_unique<DS_SceneView>();
    context.FitCanvas(c.screen, c.canvasW, c.canvasH, c.fitMode);
    if (c.camera) {
      // Looking at (300, 200) from the middle of the view, zoomed in by 1.5.
      D3DXMATRIX to, zoom, back;
      D3DXMatrixTranslation(&to, -300.0f, -200.0f, 0.0f);
      D3DXMatrixScaling(&zoom, 1.5f, 1.5f, 1.0f);
      D3DXMatrixTranslation(&back, c.canvasW / 2.0f, c.canvasH / 2.0f, 0.0f);
      context.cameraMatrix = to * zoom * back;
      context.cameraOn = true;
    }
    SetCurrentRenderContext(&context);
    for (const D3DXVECTOR3 scene : {D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(320, 240, 0), D3DXVECTOR3(101, 377, 0)}) {
      const D3DXMATRIX toWindow = context.WorldTransform(IdentityMatrix()) * context.viewToScreen;
      D3DXVECTOR3 window;
      D3DXVec3TransformCoord(&window, &scene, &toWindow);
      const D3DXVECTOR3 back = MapWindowToScene(window.x, window.y, 7.0f);
      EXPECT_NEAR(back.x, scene.x, 1e-2f) << scene.x << "," << scene.y;
      EXPECT_NEAR(back.y, scene.y, 1e-2f) << scene.x << "," << scene.y;
      EXPECT_EQ(back.z, 7.0f);
    }
    SetCurrentRenderContext(nullptr);
  }
  // Without a render context: the place in the fitted quad, scaled to the picture.
  DS_SceneFit& fit = GetCurrentSceneFit();
  const DS_SceneFit saved = fit;
  fit.imageWidth = 800;
  fit.imageHeight = 600;
  fit.fitted.c[0].x = 100.0f;  // a quad of 400 x 300 window pixels at (100, 50)
  fit.fitted.c[3].x = 500.0f;
  fit.fitted.c[1].y = 50.0f;
  fit.fitted.c[2].y = 350.0f;
  const D3DXVECTOR3 p = MapWindowToScene(300.0f, 200.0f, 7.0f);
  fit = saved;
  EXPECT_FLOAT_EQ(p.x, 400.0f);
  EXPECT_FLOAT_EQ(p.y, 300.0f);
  EXPECT_FLOAT_EQ(p.z, 7.0f);
}

// --- drawing ---

using platform::testing::Image;
using renderer_testing::RendererTest;

class TextSpriteDrawTest : public RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    if (HasFatalFailure()) return;
    RegisterDocumentClasses();
    RegisterObjectsClasses();
  }

  // Stores a plain white picture of `width` x `height` under `guid` among the document's images.
  void StoreWhitePicture(const GUID& guid, const char16_t* name, uint32_t width, uint32_t height) {
    archive_writer::DocResManagerRecord images;
    archive_writer::GuidImageEntry entry;
    entry.guid = guid;
    entry.name = name;
    entry.flag = 1;
    entry.bytes.data = resource_testing::SolidPng(width, height, 0xFFFFFFFF);
    images.guidImages.push_back(entry);
    ArchiveWriter iw;
    archive_writer::WriteDocResManagerBody(iw, images);
    ASSERT_TRUE(scene_testing::ReadArchive(iw.TakeData(), [&](DS_IOF_Archive& a) { manager_->Read(a, 4); }));
  }
};

TEST_F(TextSpriteDrawTest, TheTextPictureIsDrawnAtThePositionInTheSpriteColour) {
  StartSlide(fixtures::Picture{kWidth, kHeight, std::vector<D3DCOLOR>(kWidth * kHeight, 0xFF000000)});
  if (HasFatalFailure()) return;
  const GUID guid{0xABCDEF01, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  StoreWhitePicture(guid, u"text", 16, 8);
  if (HasFatalFailure()) return;

  archive_writer::TextConstructorRecord record;
  record.picture = guid;
  record.fx.position[0] = 20.0f;
  record.fx.position[1] = 30.0f;
  record.fx.width = 16;
  record.fx.height = 8;
  record.fx.sprites.colour = 0x0000FF;  // red
  record.fx.sprites.view.base.data.timing.timeLine = archive_writer::ContinuesTimeLineRecord{};
  ArchiveWriter w;
  archive_writer::WriteStaticTextConstructor(w, record);
  std::unique_ptr<DS_StaticTextConstructor> item = ReadTextItemAs<DS_StaticTextConstructor>(w.TakeData());
  ASSERT_NE(item, nullptr);
  DS_SafePtr<DS_ABObj> object(item->CreateRenderObj());
  object->AdvanceTime(0.0f);
  const Image image = Frame({object});
  EXPECT_EQ(image.at(20, 30) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(image.at(13, 27) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(image.at(10, 30) & 0xFFFFFF, 0x000000u);
  EXPECT_EQ(image.at(20, 36) & 0xFFFFFF, 0x000000u);
}

// A text link drawn on a canvas scaled up to the screen, letterboxed in it, and under a camera: the window
// points of its drawn picture hit it, points just beside it do not; a single-object text link over the
// same scene rectangle answers alike where no camera moves the scene.
TEST_F(TextSpriteDrawTest, ALinkIsHitWhereItIsDrawn) {
  struct Case {
    const char* name;
    uint32_t canvasW, canvasH;
    int cameraMode;
  };
  for (const Case& c : {Case{"scaled", 32, 24, 0}, Case{"letterboxed", 32, 12, 0}, Case{"camera", 32, 24, 1}}) {
    SCOPED_TRACE(c.name);
    renderer_.reset();  // a document of its own for each slide
    manager_ = std::make_unique<DS_DocResManager>();
    SetCurrentDocumentSlot(manager_.get());
    archive_writer::CameraRecord camera;
    camera.mode = c.cameraMode;
    StartSlide(fixtures::Picture{c.canvasW, c.canvasH, std::vector<D3DCOLOR>(c.canvasW * c.canvasH, 0xFF000000)},
               1, camera);
    if (HasFatalFailure()) return;
    renderer_->Advance(0.0f);  // the camera takes its place
    const GUID guid{0xABCDEF02, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    StoreWhitePicture(guid, u"link", 12, 4);
    if (HasFatalFailure()) return;

    // A picture of 12 x 4 scene units about (16, 6).
    archive_writer::TextConstructorRecord record;
    record.picture = guid;
    record.fx.position[0] = 16.0f;
    record.fx.position[1] = 6.0f;
    record.fx.width = 12;
    record.fx.height = 4;
    record.fx.sprites.colour = 0x0000FF;  // red
    record.fx.sprites.view.base.data.timing.timeLine = archive_writer::ContinuesTimeLineRecord{};
    ArchiveWriter w;
    archive_writer::WriteTextLinkConstructor(w, 1, record);
    std::unique_ptr<DS_TextLinkConstructor> item = ReadTextItemAs<DS_TextLinkConstructor>(w.TakeData());
    ASSERT_NE(item, nullptr);
    DS_SafePtr<DS_ABObj> object(item->CreateRenderObj());
    object->AdvanceTime(0.0f);
    const Image image = Frame({object});
    auto& link = static_cast<DS_TextLinkConstructor&>(*object->item);

    // The drawn picture's pixels.
    int left = kWidth, right = -1, top = kHeight, bottom = -1;
    for (uint32_t y = 0; y < kHeight; ++y) {
      for (uint32_t x = 0; x < kWidth; ++x) {
        if ((image.at(x, y) & 0xFF0000) < 0x800000) continue;
        left = std::min(left, static_cast<int>(x));
        right = std::max(right, static_cast<int>(x));
        top = std::min(top, static_cast<int>(y));
        bottom = std::max(bottom, static_cast<int>(y));
      }
    }
    ASSERT_GE(right - left, 20);  // 12 units at least twice as wide on the screen
    ASSERT_GE(bottom - top, 6);
    const int cx = (left + right) / 2, cy = (top + bottom) / 2;
    struct Point {
      int x, y;
      bool hit;
    };
    // Just beside it: two pixels, a scene unit's half or less, past its first or last drawn pixel.
    const Point points[] = {{cx, cy, true},         {left, top, true},       {right, bottom, true},
                            {left - 2, cy, false},  {right + 2, cy, false},  {cx, top - 2, false},
                            {cx, bottom + 2, false}};
    DS_TextLink single;
    single.quad.corners[0].value = D3DXVECTOR3(10.0f, 4.0f, 0.0f);
    single.quad.corners[3].value = D3DXVECTOR3(22.0f, 8.0f, 0.0f);
    for (const Point& p : points) {
      const auto x = static_cast<float>(p.x), y = static_cast<float>(p.y);
      EXPECT_EQ(link.HitTest(x, y), p.hit) << p.x << "," << p.y;
      if (c.cameraMode == 0) {
        EXPECT_EQ(single.HitTest(x, y), p.hit) << p.x << "," << p.y;
      }
    }
    EXPECT_EQ(link.OnMouseHover(cx, cy), 1);
    EXPECT_EQ(link.OnMouseHover(right + 2, cy), 0);
  }
}

}  // namespace

namespace {

TEST(SpriteConstructorBases, FramesStepRoundTheStripAndACountOfZeroCountsAsOne) {
  DS_StaticTextConstructor sprites;
  sprites.frameCount = 3;
  EXPECT_EQ(sprites.NextFrame(0), 1u);
  EXPECT_EQ(sprites.NextFrame(2), 0u);
  sprites.frameCount = 0;  // would divide by zero
  EXPECT_EQ(sprites.NextFrame(0), 0u);
  EXPECT_EQ(sprites.NextFrame(5), 0u);
  // The clocks: a step above 0.2 s counts as 0.2 s; going back moves the motion clock only.
  sprites.motionSpeed.value = 50;
  sprites.StepClocks(0.0f);
  sprites.StepClocks(1.0f);
  EXPECT_FLOAT_EQ(sprites.motionTime, 0.2f);
  EXPECT_FLOAT_EQ(sprites.animationTime, 0.2f);
  sprites.StepClocks(0.9f);
  EXPECT_FLOAT_EQ(sprites.motionTime, 0.3f);
  EXPECT_FLOAT_EQ(sprites.animationTime, 0.2f);
}

}  // namespace
