// A 1920 x 1080 frame of a slide with one full-screen shader effect of each kind drawn now, against
// the floor that every frame of such a slide must reach: the frame's clears, the background picture,
// one more full-target textured pass (what any effect that reads the picture costs at least) and the
// present. Frame and floor alternate on the same device, each finished on the GPU before the next.
// Target: frame_over_floor at most 1.5.
// The blur's own work is fixed: every frame it draws the layer into one target of the renderer's set and
// that into the other, two full-target passes at the set's size, before its composite. Its floor adds those
// two passes (a clear and a textured quad into each of two targets of the set's size).
//
// Mode 0 draws over the picture; mode 1 reads the picture drawn so far through the slide's layer pass.
// The layer targets are made at the back buffer's size here, as the player's device gives them on a software
// rasteriser (on a graphics card the player's are three times that size).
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
  ~Stage() {
    objects.clear();
    for (auto& target : floorTargets) target.Reset();
  }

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

  // The floor, with the renderer's target as the picture; with `targetPasses`, that many more passes into
  // targets of the renderer's set's size first, each cleared and then filled with the picture.
  void Floor(int targetPasses = 0) {
    IDirect3DTexture9* picture = renderer->GetTargetTexture().Get();
    if (targetPasses > 0) {
      DrawFloor(picture, false, [&] { TargetPasses(picture, targetPasses); });
    } else {
      DrawFloor(picture, false);
    }
  }

  // `count` passes, alternating between two targets of the set's size: a clear to transparent black, the
  // picture over the whole target; the back buffer is the target again afterwards.
  void TargetPasses(IDirect3DTexture9* picture, int count) {
    const uint32_t tw = renderer->targets.width, th = renderer->targets.height;
    for (auto& target : floorTargets) {
      if (!target && FAILED(device->CreateTexture(tw, th, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                                  D3DPOOL_DEFAULT, &target, nullptr)))
        return;
    }
    const float w = static_cast<float>(tw), h = static_cast<float>(th);
    const ScreenTexturedVertex quad[4] = {{-0.5f, h - 0.5f, 0.0f, 1.0f, 0xFFFFFFFF, 0.0f, 1.0f},
                                          {-0.5f, -0.5f, 0.0f, 1.0f, 0xFFFFFFFF, 0.0f, 0.0f},
                                          {w - 0.5f, h - 0.5f, 0.0f, 1.0f, 0xFFFFFFFF, 1.0f, 1.0f},
                                          {w - 0.5f, -0.5f, 0.0f, 1.0f, 0xFFFFFFFF, 1.0f, 0.0f}};
    platform::ComPtr<IDirect3DSurface9> backBuffer;
    device->GetRenderTarget(0, &backBuffer);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetFVF(ScreenTexturedVertex::kFvf);
    IDirect3DTexture9* source = picture;
    for (int i = 0; i < count; ++i) {
      IDirect3DTexture9* target = floorTargets[i % 2].Get();
      platform::ComPtr<IDirect3DSurface9> level;
      target->GetSurfaceLevel(0, &level);
      device->SetRenderTarget(0, level.Get());
      device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000, 1.0f, 0);
      device->SetTexture(0, source);
      device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenTexturedVertex));
      source = target;
    }
    device->SetTexture(0, nullptr);
    device->SetRenderTarget(0, backBuffer.Get());
  }

  RenderObjectList objects;
  platform::ComPtr<IDirect3DTexture9> floorTargets[2];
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

  if (kind == 3) {
    // The blur's floor holds its two full-target passes: target 1.5 against it.
    float t = 0.0f;
    for (int i = 0; i < 10; ++i) stage.Frame(t += 1.0f / 60.0f), stage.Floor(2);
    bench::TimeFrameThenFloor(
        state, [&] { stage.Frame(t += 1.0f / 60.0f); }, [&] { stage.Floor(2); });
  } else {
    bench::TimeFrameAgainstFloor(state, stage);
  }
  stage.objects.clear();
}

BENCHMARK(BM_EffectFrame)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->Args({4, 0})  // the fire draws over its region whatever its mode
    ->Iterations(60)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
