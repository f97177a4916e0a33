// The memory of render targets: each kind that owns targets gives them storage only when it first draws into
// them (targets it never draws into take none), gives it back on device loss, and a slide that stops showing
// gives back its layer targets' memory even where an effect or a sampler still holds them; going through a slide
// ahead gives its targets none.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "document/blur_surface.h"
#include "document/document_fixture.h"
#include "render/losable.h"
#include "render/render_target_set.h"
#include "renderer_fixture.h"

namespace {

using platform::testing::TexturesWithStorageOf;

class TargetMemoryTest : public renderer_testing::RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    if (HasFatalFailure()) return;
    StartSlide(fixtures::Picture{16, 16, std::vector<D3DCOLOR>(256, 0xFF102030)});
  }
};

TEST_F(TargetMemoryTest, EachKindTakesMemoryAtItsFirstDrawAndGivesItBackOnLoss) {
  QVK_BlurSurface blur;
  QVK_PrerenderSurface prerender(24, 20);
  RenderTargetSet* guidSet = nullptr;
  struct Kind {
    const char* name;
    uint32_t width, height;
    std::function<void()> make, draw, lose;
    int drawn;  // targets with storage after the first draw
  };
  const Kind kinds[] = {
      // The slide's layer targets: a pass with one capture draws into the current target only.
      {"slide renderer", 3 * kWidth, 3 * kHeight, [&] { renderer_->OnResetDevice(); },
       [&] {
         device().BeginScene();
         renderer_->BeginRender();
         renderer_->Render(0);
         renderer_->SelectTarget(true);
         device().EndScene();
       },
       [&] { renderer_->OnLostDevice(); }, 1},
      // A GUID image's set (no picture to restore): drawn into through its current target.
      {"document GUID set", 512, 512, [&] { guidSet = &manager_->GetRenderTargetByGuid(GUID{77}); },
       [&] {
         guidSet->BeginRender();
         device().Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
         guidSet->EndRender(false);
       },
       [&] { manager_->OnLostDevice(); }, 1},
      // A blur without an effect captures into A; B, which only its passes use, takes nothing.
      {"blur surface", 40, 30,
       [&] {
         blur.baseWidth = 40;
         blur.baseHeight = 30;
         blur.OnResetDevice();
       },
       [&] {
         device().BeginScene();
         blur.BeginCapture(*renderer_);
         blur.Blur(*renderer_, 1);
         device().EndScene();
       },
       [&] { blur.OnLostDevice(); }, 1},
      {"prerender surface", 24, 20, [&] { prerender.OnResetDevice(); },
       [&] {
         SurfaceRef level, saved;
         device().GetRenderTarget(0, &saved);
         prerender.texture->GetSurfaceLevel(0, &level);
         device().SetRenderTarget(0, level.Get());
         device().Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
         device().SetRenderTarget(0, saved.Get());
       },
       [&] { prerender.OnLostDevice(); }, 1},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    kind.make();
    EXPECT_EQ(TexturesWithStorageOf(kind.width, kind.height), 0);
    kind.draw();
    EXPECT_EQ(TexturesWithStorageOf(kind.width, kind.height), kind.drawn);
    for (DWORD sampler = 0; sampler < 16; ++sampler) device().SetTexture(sampler, nullptr);
    kind.lose();
    EXPECT_EQ(TexturesWithStorageOf(kind.width, kind.height), 0);
  }
}

class SlideTargetMemoryTest : public document_testing::DocumentTest {
 protected:
  // A show of two slides of one item each, built (an item named "capture ..." draws into the slide's layer).
  std::unique_ptr<DS_SlideShow_Light> TwoSlides(std::u16string first, std::u16string second) {
    archive_writer::SlideShowRecord root;
    root.slides = {document_testing::Slide(1, 10, 1), document_testing::Slide(1, 10, 1)};
    root.slides[0].items = {document_testing::Item(std::move(first))};
    root.slides[1].items = {document_testing::Item(std::move(second))};
    return LoadBuilt(document_testing::ProjectBytes(root));
  }
  // The show moved on to `t` and drawn.
  void Frame(DS_SlideShow_Light& document, float t) {
    document.FrameMove(t);
    device_->BeginScene();
    document.Render(0);
    device_->EndScene();
  }
};

TEST_F(SlideTargetMemoryTest, ASlidesLayerTargetsHoldMemoryOnlyWhileItShows) {
  std::unique_ptr<DS_SlideShow_Light> document = TwoSlides(u"capture a", u"b");
  auto frame = [&](float t) { Frame(*document, t); };

  document->FrameMove(100.0f);  // slide 0 starts: its targets exist, without memory
  // Their size is the one the device allows (see LayerTargetsTakeTheScaleTheDeviceAllows); at the screen's
  // size the back buffer is one more texture of it.
  const uint32_t w = document->slides[0]->Renderer().targets.width,
                 h = document->slides[0]->Renderer().targets.height;
  ASSERT_GT(w, 0u);
  const int others = w == kWidth && h == kHeight ? 1 : 0;
  auto TexturesWithStorageOf = [&](uint32_t width, uint32_t height) {
    return platform::testing::TexturesWithStorageOf(width, height) - others;
  };
  EXPECT_EQ(TexturesWithStorageOf(w, h), 0);
  frame(100.1f);  // its pass draws into one of them
  EXPECT_EQ(TexturesWithStorageOf(w, h), 1);

  // What still holds the layer when the slide ends (an effect's parameter, a sampler) does not keep its memory.
  const TextureRef held = document->slides[0]->Renderer().targets.current;
  ASSERT_TRUE(held);
  device_->SetTexture(3, held.Get());
  frame(111.01f);
  EXPECT_EQ(document->CurrentSlideIndex(), 1);
  EXPECT_EQ(TexturesWithStorageOf(w, h), 0);
  platform::ComPtr<IDirect3DBaseTexture9> bound;
  device_->GetTexture(3, &bound);
  EXPECT_FALSE(bound);

  frame(123.05f);  // slide 0 again: new targets, memory from its first pass
  EXPECT_EQ(document->CurrentSlideIndex(), 0);
  EXPECT_EQ(TexturesWithStorageOf(w, h), 1);
  document->GoToSlide(1);
  EXPECT_EQ(TexturesWithStorageOf(w, h), 0);
}

// Going through the next slide's first frame ahead gives none of its layer targets memory: its draws only note
// their states (drawing those ahead later gives the targets their memory, a step of the spare time each).
TEST_F(SlideTargetMemoryTest, GoingThroughTheNextSlideAheadGivesItsTargetsNoMemory) {
  std::unique_ptr<DS_SlideShow_Light> document = TwoSlides(u"capture a", u"capture b");
  document->FrameMove(100.0f);
  Frame(*document, 100.1f);
  const platform::DeviceMemory before = device_->MemoryInUse();
  const int64_t textures = platform::Device::LiveGlObjects().textures;
  ASSERT_TRUE(document->RehearseNextSlide());
  const platform::DeviceMemory after = device_->MemoryInUse();
  EXPECT_EQ(after.targetBytes, before.targetBytes);
  EXPECT_EQ(after.spareTargetBytes, before.spareTargetBytes);
  EXPECT_EQ(platform::Device::LiveGlObjects().textures, textures);
}

// The slide's layer targets take the scale the device allows: three times the screen where it makes targets of
// any size (a graphics card), the screen's size where it makes none larger than the back buffer (a software
// rasteriser). The slide's pass draws its picture over the whole target, at either size.
TEST_F(SlideTargetMemoryTest, LayerTargetsTakeTheScaleTheDeviceAllows) {
  archive_writer::SlideShowRecord root;
  root.slides = {document_testing::Slide(1, 10, 1)};
  root.slides[0].renderer = document_testing::Renderer({u"bg.png", 1});
  root.slides[0].items = {document_testing::Item(u"capture a")};
  const std::vector<uint8_t> bytes =
      document_testing::ProjectBytes(root, document_testing::Media({{u"bg.png", 64, 40, 0xFF3060A0}}));
  const struct {
    platform::RenderTargetLimit limit;
    uint32_t scale;
  } cases[] = {{platform::RenderTargetLimit::kNone, 3}, {platform::RenderTargetLimit::kBackBuffer, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scale);
    platform::DeviceOptions options;
    options.renderTargets = c.limit;
    ASSERT_NO_FATAL_FAILURE(MakeDevice(options));
    std::unique_ptr<DS_SlideShow_Light> document = LoadBuilt(bytes);
    const int screens = TexturesWithStorageOf(kWidth, kHeight);  // the back buffer
    document->FrameMove(100.0f);
    document->FrameMove(100.1f);
    device_->BeginScene();
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    document->Render(0);
    device_->EndScene();
    const RenderTargetSet& targets = document->slides[0]->Renderer().targets;
    const uint32_t w = c.scale * kWidth, h = c.scale * kHeight;
    EXPECT_EQ(targets.width, w);
    EXPECT_EQ(targets.height, h);
    EXPECT_EQ(TexturesWithStorageOf(w, h), (c.scale == 1 ? screens : 0) + 1);

    // The target drawn into: the pass maps the canvas onto the whole target.
    ASSERT_TRUE(targets.Current());
    platform::ComPtr<IDirect3DSurface9> level, copy;
    targets.Current()->GetSurfaceLevel(0, &level);
    ASSERT_EQ(device_->CreateOffscreenPlainSurface(w, h, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr),
              D3D_OK);
    ASSERT_EQ(device_->GetRenderTargetData(level.Get(), copy.Get()), D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    auto at = [&](uint32_t x, uint32_t y) {
      D3DCOLOR color;
      std::memcpy(&color, static_cast<const uint8_t*>(locked.pBits) + size_t{y} * locked.Pitch + x * 4, 4);
      return color & 0xFFFFFF;
    };
    for (const auto& [x, y] : {std::pair{w / 2, h / 2}, {0u, 0u}, {w - 1, 0u}, {0u, h - 1}, {w - 1, h - 1}})
      EXPECT_EQ(at(x, y), 0x3060A0u) << x << ", " << y;
    copy->UnlockRect();
    document.reset();
    documentResources_.reset();
    SetCurrentDocumentSlot(nullptr);
  }
}

}  // namespace
