// A 1920 x 1080 frame of a slide drawn through each light kind, against the floor that every frame of a
// slide must reach: the frame's clears, the background picture, one more full-target textured pass and
// the present. Frame and floor alternate on the same device, each finished on the GPU before the next.
// Targets: frame_over_floor at most 3 for the simulated lights (matrix code, water rings), at most 2 for
// the others.
//
// The layer targets are made at the back buffer's size here (the player tries three times that first).
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "archive_writer/records_resources.h"
#include "common/picture_stage.h"
#include "core/archive.h"
#include "core/resource_buffer.h"
#include "demo_project/pictures.h"
#include "document/doc_res_manager.h"
#include "document/register_classes.h"
#include "document/resource_module.h"
#include "fx/register_classes.h"
#include "lights/light_kinds.h"
#include "lights/register_classes.h"
#include "platform/device/device.h"
#include "platform/module/modules.h"
#include "platform/window/window.h"
#include "render/context_slots.h"
#include "render/render_context.h"
#include "render/scene_view.h"
#include "resources/program_resources.h"

namespace {

// The device and a document holding a 1920 x 1080 picture; each benchmark shows it through one light.
struct Stage : bench::PictureStage {
  Stage() : PictureStage("lights bench") {
    if (device) RegisterLightsClasses();
  }

  // `light` shows the picture, built and started as a slide builds and starts its renderer.
  void Show(std::unique_ptr<DS_2D_Light> light) {
    renderer = std::move(light);
    renderer->imageLink.path = u"bench.png";
    renderer->imageLink.id = 1;
    renderer->Prepare();
    renderer->UpdateView(QuadCorners{});
    renderer->ApplyCamera(1);
    QuadCorners screen;
    screen.SetBackBufferRect();
    renderer->UpdateView(screen);
    renderer->EnableCamera(1);
    renderer->OnResetDevice();
  }

  // One frame of the slide without objects: the layer pass when the light needs the scene off screen.
  void Frame(float t) {
    renderer->Advance(t);
    const int captures = renderer->NeedsSceneCapture() ? 1 : 0;
    device->BeginScene();
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    if (captures > 0) {
      device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000, 1.0f, 0);
      renderer->BeginRender();
    }
    renderer->Render(0);
    RenderObjectList none;
    renderer->Composite(none, captures);
    renderer->DrawBorders(0);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->EndScene();
    device->Present(nullptr, nullptr, nullptr, nullptr);
    glFinish();
  }

  // The floor, with the background picture; a light may leave a shader or stage states behind.
  void Floor() { DrawFloor(renderer->imageInfo.texture.Get(), true); }
};

Stage& TheStage() {
  static Stage stage;
  return stage;
}

std::unique_ptr<DS_2D_Light> MakeLight(int kind) {
  switch (kind) {
    case 0: return std::make_unique<DS_FlameLight>();
    case 1: return std::make_unique<DS_GlassBallLight>();
    case 2: {
      // Small cells and dense rain: the most quads a usual slide asks for.
      auto matrix = std::make_unique<DS_MatrixCodeLight>();
      matrix->cellSize.value = 12;
      matrix->density.value = 60;
      matrix->glyphColour.value = 0x0030D040;
      matrix->highlightColour.value = 0x00E0FFE0;
      return matrix;
    }
    case 3: return std::make_unique<FakeUndervater>();
    case 4: return std::make_unique<FakeLake2D>();
    default: return std::make_unique<DS_WaterRingLight>();
  }
}

const char* const kKindNames[] = {"flame", "glass ball", "matrix code", "underwater", "lake", "water rings"};
const double kTargets[] = {2.0, 2.0, 3.0, 2.0, 2.0, 3.0};

void BM_LightFrame(benchmark::State& state) {
  Stage& stage = TheStage();
  if (!stage.device) {
    state.SkipWithError("no device");
    return;
  }
  const int kind = static_cast<int>(state.range(0));
  state.SetLabel(kKindNames[kind]);
  stage.Show(MakeLight(kind));

  bench::TimeFrameAgainstFloor(state, stage);
  stage.renderer.reset();
  state.counters["target"] = kTargets[kind];
}

BENCHMARK(BM_LightFrame)->DenseRange(0, 5)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
