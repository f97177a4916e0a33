// The set-up the effect and light benchmarks share: a 1920 x 1080 window with its device, the program's
// and the resource module's resources, and a document holding one 1920 x 1080 picture under the link
// ("bench.png", 1), for a slide renderer to show.
#pragma once

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "archive_writer/records_resources.h"
#include "common/frame_timing.h"
#include "core/archive.h"
#include "core/resource_buffer.h"
#include "demo_project/pictures.h"
#include "document/doc_res_manager.h"
#include "document/register_classes.h"
#include "document/resource_module.h"
#include "document/slide_renderer.h"
#include "fx/register_classes.h"
#include "platform/device/device.h"
#include "platform/module/modules.h"
#include "platform/window/window.h"
#include "render/context_slots.h"
#include "render/device_values.h"
#include "render/render_context.h"
#include "render/scene_view.h"
#include "render/vertex_formats.h"
#include "resources/program_resources.h"

namespace bench {

struct PictureStage {
  static constexpr int kWidth = 1920, kHeight = 1080;

  // Leaves `device` null where no window or device could be made.
  explicit PictureStage(const char* title) {
    std::string error;
    window = platform::Window::Create({title, {kWidth, kHeight}}, &error);
    if (!window) return;
    SDL_SetWindowSize(window->handle(), kWidth, kHeight);
    context = window->CreateGlContext(&error);
    D3DPRESENT_PARAMETERS params;
    params.BackBufferWidth = kWidth;
    params.BackBufferHeight = kHeight;
    params.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    device = context ? platform::Device::Create(*context, params, &error) : nullptr;
    if (!device) return;
    SetCurrentDevice(device.get());
    BackBufferWidth = kWidth;
    BackBufferHeight = kHeight;
    RenderTargetScaleCount = 1;
    resources::InstallProgramResources();
    platform::SetModuleSearchPath({std::filesystem::path(TESSAROLL_COMMON_RES_DLL).parent_path()});
    InstallResourceModuleLookup();
    RegisterDocumentClasses();
    RegisterFxClasses();
    renderContext.sceneView = std::make_unique<DS_SceneView>();
    SetCurrentRenderContext(&renderContext);
    manager = std::make_unique<DS_DocResManager>();
    SetCurrentDocumentSlot(manager.get());

    archive_writer::DocResManagerRecord record;
    archive_writer::ImageTableEntry picture;
    picture.key = {u"bench.png", 1};
    picture.frames.push_back({demo_project::PaintDawn(kWidth, kHeight).png, 0.0f});
    record.images.push_back(std::move(picture));
    Read([&](archive_writer::ArchiveWriter& w) { archive_writer::WriteDocResManagerBody(w, record); },
         [&](DS_IOF_Archive& archive) { manager->Read(archive, 4); });
  }
  ~PictureStage() {
    renderer.reset();
    manager.reset();
    SetCurrentDocumentSlot(nullptr);
    SetCurrentRenderContext(nullptr);
    SetCurrentDevice(nullptr);
  }
  PictureStage(const PictureStage&) = delete;
  PictureStage& operator=(const PictureStage&) = delete;

  // What `write` writes, read back by `read` from memory, as a project's reader meets it.
  static void Read(const std::function<void(archive_writer::ArchiveWriter&)>& write,
                   const std::function<void(DS_IOF_Archive&)>& read) {
    archive_writer::ArchiveWriter w;
    write(w);
    const std::vector<uint8_t> bytes = w.TakeData();
    ResourceBuffer buffer;
    buffer.SetMemory(bytes);
    DS_IOF_Archive archive(&buffer);
    read(archive);
  }

  // The floor a frame is timed against: the clears, `picture` over the whole target, one more full-target
  // textured pass blended over it, the present. With `plainStages` the shader program, the lighting and
  // the first two texture stages are first put back to a plain texture lookup, for renderers that leave
  // them otherwise. `first`, when given, runs inside the scene before the clears (work the floor holds
  // beside the frame's own, such as passes into off-screen targets).
  void DrawFloor(IDirect3DTexture9* picture, bool plainStages, const std::function<void()>& first = {}) {
    const float w = kWidth, h = kHeight;
    const ScreenTexturedVertex quad[4] = {{-0.5f, h - 0.5f, 0.0f, 1.0f, 0xFFFFFFFF, 0.0f, 1.0f},
                                          {-0.5f, -0.5f, 0.0f, 1.0f, 0xFFFFFFFF, 0.0f, 0.0f},
                                          {w - 0.5f, h - 0.5f, 0.0f, 1.0f, 0xFFFFFFFF, 1.0f, 1.0f},
                                          {w - 0.5f, -0.5f, 0.0f, 1.0f, 0xFFFFFFFF, 1.0f, 0.0f}};
    device->BeginScene();
    if (first) first();
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    if (plainStages) {
      device->SetShaderProgram(nullptr);
      device->SetRenderState(D3DRS_LIGHTING, FALSE);
    }
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    if (plainStages) {
      device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
      device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
      device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    }
    device->SetTexture(0, picture);
    device->SetFVF(ScreenTexturedVertex::kFvf);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenTexturedVertex));
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenTexturedVertex));
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->EndScene();
    device->Present(nullptr, nullptr, nullptr, nullptr);
    glFinish();
  }

  std::unique_ptr<platform::Window> window;
  std::unique_ptr<platform::GlContext> context;
  std::unique_ptr<platform::Device> device;
  DS_RenderContext renderContext;
  std::unique_ptr<DS_DocResManager> manager;
  std::unique_ptr<DS_2D_Light> renderer;
};

// Times `stage`'s frame against its floor, one after the other at 60 frames a second of the stage's clock,
// after ten warm-up rounds of both; the frame is the iteration time. Reports frame_ms, floor_ms and
// frame_over_floor.
template <class Stage>
void TimeFrameAgainstFloor(benchmark::State& state, Stage& stage) {
  float t = 0.0f;
  for (int i = 0; i < 10; ++i) stage.Frame(t += 1.0f / 60.0f), stage.Floor();
  TimeFrameThenFloor(
      state, [&] { stage.Frame(t += 1.0f / 60.0f); }, [&] { stage.Floor(); });
}

}  // namespace bench
