// A 1920 x 1080 frame of a slide with one full-screen shader effect of each kind drawn now, against
// the floor that every frame of such a slide must reach: the frame's clears, the background picture,
// one more full-target textured pass (what any effect that reads the picture costs at least) and the
// present. Frame and floor alternate on the same device, each finished on the GPU before the next.
// Target: frame_over_floor at most 1.5.
//
// Mode 0 draws over the picture; mode 1 reads the picture drawn so far through the slide's layer pass.
// The layer targets are made at the back buffer's size here (the player tries three times that first,
// which multiplies the pixels of every pass through them by nine on a software rasteriser).
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "archive_writer/records_resources.h"
#include "archive_writer/records_scene.h"
#include "common/picture_stage.h"
#include "core/archive.h"
#include "core/resource_buffer.h"
#include "demo_project/pictures.h"
#include "document/doc_res_manager.h"
#include "document/register_classes.h"
#include "document/resource_module.h"
#include "document/slide_renderer.h"
#include "fx/blur.h"
#include "fx/fire.h"
#include "fx/register_classes.h"
#include "fx/waves.h"
#include "platform/device/device.h"
#include "platform/module/modules.h"
#include "platform/window/window.h"
#include "render/context_slots.h"
#include "render/render_context.h"
#include "render/scene_view.h"
#include "resources/program_resources.h"

namespace {

constexpr int kWidth = bench::PictureStage::kWidth, kHeight = bench::PictureStage::kHeight;

// The device, a document holding a 1920 x 1080 picture and a slide renderer showing it.
struct Stage : bench::PictureStage {
  Stage() : PictureStage("fx bench") {
    if (!device) return;
    archive_writer::SlideRendererRecord light;
    light.background = {u"bench.png", 1};
    light.camera.mode = 0;
    renderer = std::make_unique<DS_2D_Light>();
    Read([&](archive_writer::ArchiveWriter& w) { archive_writer::WriteSlideRendererBody(w, light); },
         [&](DS_IOF_Archive& archive) { renderer->ReadBody(archive, 3); });
    renderer->Prepare();
    QuadCorners screen;
    screen.SetBackBufferRect();
    renderer->UpdateView(screen);
    renderer->EnableCamera(1);
    renderer->OnResetDevice();
    renderer->ApplyCamera(1);
  }
  ~Stage() { objects.clear(); }

  // One frame of the slide: the layer pass when an object needs the picture, the background, the
  // objects, the borders and the present.
  void Frame(float t) {
    int captures = 0;
    for (const auto& object : objects) {
      object->AdvanceTime(t);
      captures += object->NeedsBackground();
    }
    device->BeginScene();
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    if (captures > 0) renderer->BeginRender();
    renderer->Render(0);
    renderer->Composite(objects, captures);
    renderer->DrawBorders(0);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->EndScene();
    device->Present(nullptr, nullptr, nullptr, nullptr);
    glFinish();
  }

  // The floor, with the renderer's target as the picture.
  void Floor() { DrawFloor(renderer->GetTargetTexture().Get(), false); }

  RenderObjectList objects;
};

Stage& TheStage() {
  static Stage stage;
  return stage;
}

// The kinds drawn now, each covering the whole picture.
std::unique_ptr<DS_FX_Constructor> MakeEffect(int kind) {
  switch (kind) {
    case 0: return std::make_unique<DS_WavesFX>();
    case 1: return std::make_unique<DS_UnderwaterFX>();
    case 2: return std::make_unique<DS_WaterFX>();
    case 3: {
      auto blur = std::make_unique<DS_BlureFX>();
      blur->radius.SetValue(16);
      return blur;
    }
    default: {
      auto fire = std::make_unique<DS_FireFX>();
      fire->region.SetRect(static_cast<float>(kWidth), static_cast<float>(kHeight),
                           D3DXVECTOR3(kWidth / 2.0f, kHeight / 2.0f, 0.0f));
      return fire;
    }
  }
}

const char* const kKindNames[] = {"waves", "underwater", "water", "blur", "fire"};

void BM_EffectFrame(benchmark::State& state) {
  Stage& stage = TheStage();
  if (!stage.device) {
    state.SkipWithError("no device");
    return;
  }
  const int kind = static_cast<int>(state.range(0));
  const int mode = static_cast<int>(state.range(1));
  state.SetLabel(std::string(kKindNames[kind]) + (mode == 0 ? ", mode 0" : ", mode 1"));
  stage.objects.clear();
  std::unique_ptr<DS_FX_Constructor> item = MakeEffect(kind);
  item->mode.Assign(mode);
  stage.objects.emplace_back(item->CreateRenderObj());  // the effect is made and readied here

  bench::TimeFrameAgainstFloor(state, stage);
  stage.objects.clear();
}

BENCHMARK(BM_EffectFrame)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->Args({4, 0})  // the fire draws over its region whatever its mode
    ->Iterations(60)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
