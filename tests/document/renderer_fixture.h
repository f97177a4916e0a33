// The headless device with a render context and a document made current, and a slide renderer
// started as a slide starts it, for the tests of the renderer and of what draws through it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive_writer/records_resources.h"
#include "archive_writer/records_scene.h"
#include "document/doc_res_manager.h"
#include "document/slide_renderer.h"
#include "document/wrap_drawable.h"
#include "platform/device/vertex_formats.h"
#include "platform/effect/effect.h"
#include "render/context_slots.h"
#include "render/render_context.h"
#include "resource_fixture.h"
#include "scene_fixture.h"

namespace renderer_testing {

using platform::testing::Image;

// A quad over a w x h canvas that shows its texture twice across (u from 0 to 2, v from 0 to 1). Update
// scrolls the texture by the value through stage 0's texture transform and records the value.
class ScrollingQuad : public WrapDrawable {
 public:
  ScrollingQuad(IDirect3DDevice9& device, float w, float h) : device_(device) {
    BuildGrid(1, 1);
    SetGridCorners({0, 0, 0, 0, 0}, {w, 0, 0, 2, 0}, {0, h, 0, 0, 1}, {w, h, 0, 2, 1});
  }
  void Update(float value) override {
    updates.push_back(value);
    D3DXMATRIX scroll;
    D3DXMatrixIdentity(&scroll);
    scroll._31 = value;
    device_.SetTransform(D3DTS_TEXTURE0, &scroll);
    device_.SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
  }

  std::vector<float> updates;

 private:
  IDirect3DDevice9& device_;
};

class RendererTest : public resource_testing::ResourceTest {
 protected:
  void SetUp() override {
    ResourceTest::SetUp();
    if (HasFatalFailure()) return;
    BackBufferWidth = kWidth;
    BackBufferHeight = kHeight;
    context_.sceneView = std::make_unique<DS_SceneView>();
    SetCurrentRenderContext(&context_);
    manager_ = std::make_unique<DS_DocResManager>();
    SetCurrentDocumentSlot(manager_.get());
    device().SetRenderState(D3DRS_COLORWRITEENABLE,
                            D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN | D3DCOLORWRITEENABLE_BLUE);
  }
  void TearDown() override {
    renderer_.reset();
    manager_.reset();
    SetCurrentDocumentSlot(nullptr);
    SetCurrentRenderContext(nullptr);
    BackBufferWidth = BackBufferHeight = 0;
    ResourceTest::TearDown();
  }

  platform::ComPtr<ID3DXEffect> MakeEffect(const char* source) {
    platform::ComPtr<ID3DXEffect> effect;
    std::string errors;
    EXPECT_EQ(platform::CreateEffect(&device(), source, std::strlen(source), &effect, &errors), S_OK) << errors;
    return effect;
  }

  // The document holds `picture` as image ("bg.png", 1); a renderer shows it, started as a slide
  // starts, with the camera record `camera` and the fit mode the player gives every slide.
  void StartSlide(const fixtures::Picture& picture, int fitMode = 1,
                  const archive_writer::CameraRecord& camera = archive_writer::CameraRecord{}) {
    archive_writer::DocResManagerRecord record;
    record.images.push_back({{u"bg.png", 1}, {{fixtures::Png(picture, 4), 0.0f}}});
    archive_writer::SlideRendererRecord light;
    light.background = {u"bg.png", 1};
    light.camera = camera;
    StartRenderer(record, light, fitMode, true);
  }

  // The document reads `record`; a renderer reads `light` and is built as a slide builds it (its view the
  // unit square first where `unitViewFirst`), then started on the whole target with the camera on and
  // the fit mode `fitMode`.
  void StartRenderer(const archive_writer::DocResManagerRecord& record,
                     const archive_writer::SlideRendererRecord& light, int fitMode, bool unitViewFirst = false) {
    archive_writer::ArchiveWriter w;
    archive_writer::WriteDocResManagerBody(w, record);
    ASSERT_TRUE(
        scene_testing::ReadArchive(w.TakeData(), [&](DS_IOF_Archive& archive) { manager_->Read(archive, 4); }));
    archive_writer::ArchiveWriter lw;
    archive_writer::WriteSlideRendererBody(lw, light);
    renderer_ = makeRenderer_ ? makeRenderer_() : std::make_unique<DS_2D_Light>();
    ASSERT_TRUE(scene_testing::ReadArchive(lw.TakeData(),
                                           [&](DS_IOF_Archive& archive) { renderer_->ReadBody(archive, 3); }));
    renderer_->Prepare();
    if (unitViewFirst) {
      QuadCorners unit;
      unit.c[0].y = unit.c[2].x = unit.c[2].y = unit.c[3].x = 1.0f;
      renderer_->UpdateView(unit);
    }
    QuadCorners screen;
    screen.SetBackBufferRect();
    renderer_->UpdateView(screen);
    renderer_->EnableCamera(1);
    renderer_->OnResetDevice();
    renderer_->ApplyCamera(fitMode);
  }

  // One frame as the slide draws it: a pass is opened when objects need captures.
  Image Frame(RenderObjectList objects = {}, int captures = 0) {
    device().BeginScene();
    device().Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    if (captures > 0) {
      device().Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000, 1.0f, 0);
      renderer_->BeginRender();
    }
    renderer_->Render(0);
    renderer_->Composite(objects, captures);
    renderer_->DrawBorders(0);
    device().SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device().EndScene();
    return Read();
  }

  // `frames` frames at `rate` a second of `objects`, each as the slide draws it (a pass opened for the
  // captures the objects announce); the last frame read back.
  Image PlayFrames(const RenderObjectList& objects, int frames, float rate) {
    Image image;
    for (int i = 0; i < frames; ++i) {
      int captures = 0;
      for (const auto& entry : objects) {
        entry->AdvanceTime(static_cast<float>(i) / rate);
        captures += entry->NeedsBackground();
      }
      image = Frame(objects, captures);
    }
    return image;
  }

  DS_RenderContext context_;
  std::unique_ptr<DS_DocResManager> manager_;
  std::unique_ptr<DS_2D_Light> renderer_;
  // Makes the renderer StartRenderer starts (a plain slide renderer when empty).
  std::function<std::unique_ptr<DS_2D_Light>()> makeRenderer_;
};

// The ordinary slide that no object may spoil: a slate background on a canvas of 128 x 32, letterboxed
// into the 64 x 48 screen (shown at 64 x 16 from y 16), a red square behind the object and a green one in
// front of it, both 16 canvas units wide. The document also holds "white.png", 8 x 8 opaque white.
// A fixture that sets canvasHeight_ to 96 before SetUp gets a canvas of 128 x 96 that fills the screen.
class SandwichTest : public RendererTest {
 protected:
  static constexpr D3DCOLOR kSlate = 0xFF304060, kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlack = 0xFF000000;

  void SetUp() override {
    RendererTest::SetUp();
    if (HasFatalFailure()) return;
    archive_writer::DocResManagerRecord record;
    record.images.push_back(
        {{u"bg.png", 1},
         {{fixtures::Png(fixtures::Picture{128, canvasHeight_, std::vector<D3DCOLOR>(128 * canvasHeight_, kSlate)},
                         4),
           0.0f}}});
    FileBlob blob;
    blob.name = u"white.png";
    blob.data = fixtures::Png(fixtures::Picture{8, 8, std::vector<D3DCOLOR>(64, 0xFFFFFFFF)}, 4);
    record.tableA.push_back({{u"white.png", 1}, {blob}});
    archive_writer::SlideRendererRecord light;
    light.background = {u"bg.png", 1};
    StartRenderer(record, light, 1, true);
    if (HasFatalFailure()) return;
    solid_ = MakeEffect(R"(
float4 Colour = float4(0.0, 1.0, 0.0, 1.0);
float4 Solid() : COLOR0 { return Colour; }
technique Solid { pass P0 { AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha;
                            PixelShader = compile ps_2_0 Solid(); } }
)");
  }
  void TearDown() override {
    squares_.clear();
    solid_ = nullptr;
    RendererTest::TearDown();
  }

  uint32_t canvasHeight_ = 32;

  // `frames` frames of 1/30 s with `object` between the squares (PlayFrames); the last frame read back.
  Image DrawBetween(const DS_SafePtr<DS_ABObj>& object, int frames = 3) {
    return DrawBetween(RenderObjectList{object}, frames);
  }
  // The same with the objects `middle` (the one in front first) between the squares.
  Image DrawBetween(const RenderObjectList& middle, int frames) {
    if (squares_.empty()) squares_ = {Square(96, 8, kGreen), Square(8, 8, kRed)};
    RenderObjectList objects{squares_[0]};
    objects.insert(objects.end(), middle.begin(), middle.end());
    objects.push_back(squares_[1]);
    return PlayFrames(objects, frames, 30.0f);
  }

  // Both squares, the background and the letterbox bands as they are without the object (away from the
  // canvas middle, x 40 to 88, where the object may draw).
  static ::testing::AssertionResult Intact(const Image& image) {
    const struct {
      uint32_t x, y;
      D3DCOLOR colour;
      const char* what;
    } probes[] = {{8, 24, kRed, "the square behind"}, {52, 24, kGreen, "the square in front"},
                  {16, 24, kSlate, "the background"}, {16, 18, kSlate, "the background"},
                  {60, 30, kSlate, "the background"}, {32, 6, kBlack, "the upper band"},
                  {32, 42, kBlack, "the lower band"}};
    for (const auto& p : probes) {
      const D3DCOLOR got = image.at(p.x, p.y);
      int most = 0;
      for (int shift : {0, 8, 16})
        most = std::max(most, std::abs(static_cast<int>((got >> shift) & 0xFF) -
                                       static_cast<int>((p.colour >> shift) & 0xFF)));
      if (most > 3)
        return ::testing::AssertionFailure()
               << p.what << " at (" << p.x << ", " << p.y << ") is " << platform::testing::Hex(got);
    }
    return ::testing::AssertionSuccess();
  }

 private:
  // A solid square of 16 canvas units at (x, y), drawn through the renderer's mesh service.
  DS_SafePtr<DS_ABObj> Square(float x, float y, D3DCOLOR colour) {
    DS_SafePtr<DS_ABObj> object = scene_testing::MakeObject();
    auto quad = std::make_shared<DS_MeshNode>();
    quad->CreateVertexBuffer(4);
    quad->primType = D3DPT_TRIANGLESTRIP;
    quad->primCount = 2;
    void* data = nullptr;
    quad->vb->Lock(0, 0, &data, 0);
    auto* v = static_cast<GridVertex*>(data);
    v[0] = {x, y + 16, 0, 0, 1};
    v[1] = {x, y, 0, 0, 0};
    v[2] = {x + 16, y + 16, 0, 1, 1};
    v[3] = {x + 16, y, 0, 1, 0};
    quad->vb->Unlock();
    scene_testing::AsTest(object).draw = [this, quad, colour](DS_2D_Light& renderer) {
      const float rgba[4] = {((colour >> 16) & 0xFF) / 255.0f, ((colour >> 8) & 0xFF) / 255.0f,
                             (colour & 0xFF) / 255.0f, 1.0f};
      solid_->SetFloatArray("Colour", rgba, 4);
      renderer.DrawMesh(*quad, solid_.Get());
    };
    return object;
  }

  platform::ComPtr<ID3DXEffect> solid_;
  std::vector<DS_SafePtr<DS_ABObj>> squares_;
};

}  // namespace renderer_testing
