// The headless device with a render context and a document made current, and a slide renderer
// started as a slide starts it, for the tests of the renderer and of what draws through it.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "archive_writer/records_resources.h"
#include "archive_writer/records_scene.h"
#include "document/doc_res_manager.h"
#include "document/slide_renderer.h"
#include "document/wrap_drawable.h"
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
    renderer_ = std::make_unique<DS_2D_Light>();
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

  DS_RenderContext context_;
  std::unique_ptr<DS_DocResManager> manager_;
  std::unique_ptr<DS_2D_Light> renderer_;
};

}  // namespace renderer_testing
