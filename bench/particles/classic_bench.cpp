// A classic fountain of 20,000 live particles on the headless device, each in one run:
//   - its frame step (the particles stepped, this frame's births made and spread, the quads built into
//     the layer's vertex buffer) against a hand-written loop doing the same arithmetic on plain arrays,
//     with heap allocations counted per frame (they come from births, never from the live particles);
//   - its whole frame at 1920 x 1080 (clear, background, the step, the draw, present) against the floor
//     of that frame (clear, background quad, present) plus the same quads drawn directly from a plain
//     buffer with the device's fixed-function path.
// The fountain: 4,000 particles a second living 5 s (a range of 500 at 100 units per second), 12 units
// wide, blended normally, one colour, rising in a fan of 40 degrees.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "common/allocation_count.h"
#include "core/colour_param.h"
#include "core/math_helpers.h"
#include "document/doc_res_manager.h"
#include "document/resource_module.h"
#include "document/slide_renderer.h"
#include "particles/kernel/routines.h"
#include "particles/classic/burst_fountain_smoke.h"
#include "platform/device/device.h"
#include "platform/module/modules.h"
#include "platform/sys/crt_rand.h"
#include "platform/window/window.h"
#include "render/context_slots.h"
#include "render/device_values.h"
#include "render/render_context.h"
#include "render/vertex_formats.h"
#include "resources/program_resources.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr float kStep = 1.0f / 60.0f;
constexpr uint32_t kRateRaw = 20000;  // x 0.2: 4,000 per second
constexpr uint32_t kSpeedRaw = 25;    // x 4: 100 units per second
constexpr uint32_t kRange = 500;      // 5 s
constexpr uint32_t kSize = 12;
constexpr uint32_t kColour = 0x40C0FF;

// The headless device at a back buffer of w x h, made the process device, with a document, a render
// context and a slide renderer showing the resource module's default background.
class Scene {
 public:
  Scene(int width, int height) : width_(width), height_(height) {
    platform::SetModuleSearchPath({std::filesystem::path(TESSAROLL_COMMON_RES_DLL).parent_path()});
    resources::InstallProgramResources();
    InstallResourceModuleLookup();
    std::string error;
    window_ = platform::Window::Create({"classic bench", {width, height}}, &error);
    if (!window_) return;
    SDL_SetWindowSize(window_->handle(), width, height);
    context_ = window_->CreateGlContext(&error);
    if (!context_) return;
    D3DPRESENT_PARAMETERS params;
    params.BackBufferWidth = static_cast<UINT>(width);
    params.BackBufferHeight = static_cast<UINT>(height);
    params.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    device_ = platform::Device::Create(*context_, params, &error);
    if (!device_) return;
    SetCurrentDevice(device_.get());
    BackBufferWidth = static_cast<uint32_t>(width);
    BackBufferHeight = static_cast<uint32_t>(height);
    renderContext_.sceneView = std::make_unique<DS_SceneView>();
    SetCurrentRenderContext(&renderContext_);
    document_ = std::make_unique<DS_DocResManager>();
    SetCurrentDocumentSlot(document_.get());
    device_->SetRenderState(D3DRS_COLORWRITEENABLE,
                            D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN | D3DCOLORWRITEENABLE_BLUE);
    renderer_ = std::make_unique<DS_2D_Light>();
    renderer_->Prepare();
    QuadCorners unit;
    unit.c[0].y = unit.c[2].x = unit.c[2].y = unit.c[3].x = 1.0f;
    renderer_->UpdateView(unit);
    QuadCorners screen;
    screen.SetBackBufferRect();
    renderer_->UpdateView(screen);
    renderer_->EnableCamera(1);
    renderer_->OnResetDevice();
    renderer_->ApplyCamera(1);
  }
  ~Scene() {
    renderer_.reset();
    document_.reset();
    SetCurrentDocumentSlot(nullptr);
    SetCurrentRenderContext(nullptr);
    SetCurrentDevice(nullptr);
    device_.reset();
    context_.reset();
    window_.reset();
  }

  bool Ready() const { return renderer_ != nullptr; }
  platform::Device& Device() { return *device_; }
  DS_2D_Light& Renderer() { return *renderer_; }
  float Width() const { return static_cast<float>(width_); }
  float Height() const { return static_cast<float>(height_); }

 private:
  int width_, height_;
  std::unique_ptr<platform::Window> window_;
  std::unique_ptr<platform::GlContext> context_;
  std::unique_ptr<platform::Device> device_;
  DS_RenderContext renderContext_;
  std::unique_ptr<DS_DocResManager> document_;
  std::unique_ptr<DS_2D_Light> renderer_;
};

// The stored fountain at (x, y), rising.
QVK_FontainPtclSys MakeFountain(float x, float y) {
  QVK_FontainPtclSys fountain;
  fountain.counter.rate.SetValue(kRateRaw);
  fountain.particleSpeed.SetValue(kSpeedRaw);
  fountain.range.value = kRange;
  fountain.sector.value = 90;
  fountain.sector.Update();
  fountain.sector.spread.value = 40;
  fountain.emitter.point.value = D3DXVECTOR3(x, y, 0.0f);
  ParticleAppearance& look = fountain.appearance;
  look.texture.value.links = {DS_ImageFileLink(u"common_res.dll", 228)};
  look.effectFile = DS_HLSLEffectFile(u"common_res.dll", kClassicParticleEffectId);
  look.particleSize.value = kSize;
  look.colours.colours.value = {kColour};
  return fountain;
}

// ---- The frame step -------------------------------------------------------------------------------------------

void BM_FountainStepAndQuads(benchmark::State& state) {
  Scene scene(640, 480);
  if (!scene.Ready()) {
    state.SkipWithError("no headless device");
    return;
  }
  platform::SRand(1);
  QVK_FontainPtclSys stored = MakeFountain(320.0f, 470.0f);
  std::unique_ptr<DS_ABObj> object = stored.CreateRenderObj();  // pre-run: 5 s of particles
  auto& mech = static_cast<QVK_ParticleSystemMech&>(*object);
  QVK_ParticleSystemCtrl& fountain = *mech.controller;
  float t = 0.0f;
  for (int i = 0; i < 120; ++i) fountain.Advance(t += kStep);  // the layer reaches its size
  int64_t allocations = 0, births = 0, frames = 0, live = 0;
  for (auto _ : state) {
    const size_t before = fountain.particles.size();
    const int64_t allocationsBefore = bench::AllocationCount();
    const float accumulated = static_cast<QVK_FontainPtclSys&>(fountain).counter.accumulator;
    fountain.Advance(t += kStep);
    allocations += bench::AllocationCount() - allocationsBefore;
    births += static_cast<int64_t>((accumulated + kStep) * 4000.0f);
    live += static_cast<int64_t>(before);
    ++frames;
  }
  state.SetItemsProcessed(live);
  state.counters["live_particles"] = static_cast<double>(live) / static_cast<double>(frames);
  state.counters["births_per_frame"] = static_cast<double>(births) / static_cast<double>(frames);
  state.counters["allocs_per_frame"] = static_cast<double>(allocations) / static_cast<double>(frames);
  state.counters["allocs_per_birth"] = static_cast<double>(allocations) / static_cast<double>(births);
  state.counters["allocs_per_live_particle"] = static_cast<double>(allocations) / static_cast<double>(live);
}
BENCHMARK(BM_FountainStepAndQuads)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same fountain's records stepped and built by hand: every live particle aged against the
// fountain's lifetime, coloured (one colour), moved, its direction taken, and its quad built with the
// same size and opacity curves, matrix transform, atlas cell, placement and colour packing; this
// step's births take the places of the dead with the same random draws, and nothing is allocated.
struct HandFountain {
  RoutineParticleList& particles;
  std::vector<ParticleVertex24> vertices;
  float accumulator = 0.0f;
  const float lifetime = static_cast<float>(kRange) / (kSpeedRaw * 4.0f);
  const D3DXVECTOR3 point;

  void Born(QVK_RoutineParticle& p) const {
    D3DXMatrixIdentity(&p.matrix);
    p.position = point;
    p.age = 0.0f;
    p.constantAcceleration = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    p.atlasCell[0] = p.atlasCell[1] = 1.0f;
    p.atlasCell[2] = static_cast<float>(platform::Rand() % 1);
    p.atlasCell[3] = static_cast<float>(platform::Rand() % 1);
    platform::RandUnit();  // the colour routine's phase
    p.colour = kColour;
    p.angleWeight = platform::RandUnit();
    p.sizeWeight = platform::RandUnit();
    p.opacityWeight = platform::RandUnit();
    const float u = platform::RandUnit() * 0.0f;
    D3DXMatrixRotationZ(&p.matrix, -((0.0f + u) * 3.1415927f / 180.0f));
    const D3DXVECTOR3 v = RandomVectorInArc(1.0f, 70.0f, 110.0f);
    p.velocity = v;
    p.position += v * (platform::RandUnit() * 0.0f);
    p.velocity *= kSpeedRaw * 4.0f;
    p.opacityWeight = 0.0f;
  }

  // The appearance's default curves: grow until 0, shrink from 1, start and end 0.
  static float Envelope(float s, float t) {
    const float until = 0.0f, from = 1.0f, start = 0.0f, end = 0.0f;
    if (t < until) return s * (t / until * (1.0f - start) + start);
    if (t > from) return from == 1.0f ? s * end : s * ((1.0f - t) / (1.0f - from) * (1.0f - end) + end);
    return s;
  }

  void Step(float dt) {
    accumulator += dt;
    int births = static_cast<int>(accumulator * 4000.0f);
    accumulator -= static_cast<float>(births) / 4000.0f;
    for (auto it = particles.begin(); it != particles.end();) {
      QVK_RoutineParticle& p = **it;
      p.age += dt;
      if (!(p.age <= lifetime)) {
        if (births > 0) {
          --births;
          Born(p);
        } else {
          it = particles.erase(it);
          continue;
        }
      }
      for (float& m : p.multipliers) m = 1.0f;
      p.stepAcceleration = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
      p.colour = kColour;
      const D3DXVECTOR3 a = p.constantAcceleration + p.stepAcceleration;
      const float half = 0.5f * dt * dt;
      p.position += p.velocity * dt + a * half;
      p.velocity += a * dt;
      if (D3DXVec3Length(&p.velocity) > 0.0f) {
        D3DXVec3Normalize(&p.direction, &p.velocity);
      } else {
        p.direction = D3DXVECTOR3(0.0f, 1.0f, 0.0f);
      }
      p.perpendicular.x = -p.direction.y;
      p.perpendicular.y = p.direction.x;
      ++it;
    }
    const float width = static_cast<float>(kSize), height = width;
    if (vertices.size() < 4 * particles.size()) vertices.resize(4 * particles.size());
    size_t i = 0;
    for (const RoutineParticleHandle& handle : particles) {
      const QVK_RoutineParticle& p = *handle;
      ParticleVertex24* quad = &vertices[4 * i++];
      const float defaults[4][2] = {{0, 1}, {0, 0}, {1, 1}, {1, 0}};
      for (int k = 0; k < 4; ++k) quad[k].u = defaults[k][0], quad[k].v = defaults[k][1];
      const float t = p.age / lifetime;
      const float f = Envelope((1.0f - 0.0f * p.sizeWeight) * p.multipliers[1], t);
      const float o = Envelope((1.0f - 0.0f * p.opacityWeight) * p.multipliers[2], t);
      D3DXVECTOR3 a(width * f, 0.0f, 0.0f), b(0.0f, height * f, 0.0f);
      D3DXVec3TransformCoord(&a, &a, &p.matrix);
      D3DXVec3TransformCoord(&b, &b, &p.matrix);
      for (int k = 0; k < 4; ++k) {
        quad[k].u = quad[k].u * p.atlasCell[0] + p.atlasCell[2];
        quad[k].v = quad[k].v * p.atlasCell[1] + p.atlasCell[3];
      }
      const D3DXVECTOR3 c = p.position + p.direction * p.multipliers[4] + p.perpendicular * p.multipliers[5];
      const D3DXVECTOR3 ha = a / 2.0f, hb = b / 2.0f;
      const D3DXVECTOR3 corners[4] = {c - ha + hb, c - ha - hb, c + ha + hb, c + ha - hb};
      for (int k = 0; k < 4; ++k) quad[k].x = corners[k].x, quad[k].y = corners[k].y, quad[k].z = corners[k].z;
      SetQuadVertexColors(p.colour, 255.0f * o, quad);
    }
  }
};

void BM_HandWrittenFountain(benchmark::State& state) {
  platform::SRand(1);
  QVK_FontainPtclSys fountain = MakeFountain(320.0f, 470.0f);
  fountain.Reset();  // the same pre-run: 5 s of particles, in the same records
  HandFountain hand{
      fountain.particles, {}, 0.0f, static_cast<float>(kRange) / (kSpeedRaw * 4.0f), fountain.emitter.point.value};
  for (int i = 0; i < 120; ++i) hand.Step(kStep);
  int64_t allocations = 0, live = 0;
  for (auto _ : state) {
    live += static_cast<int64_t>(fountain.particles.size());
    const int64_t before = bench::AllocationCount();
    hand.Step(kStep);
    allocations += bench::AllocationCount() - before;
  }
  benchmark::DoNotOptimize(hand.vertices.data());
  state.SetItemsProcessed(live);
  state.counters["live_particles"] = static_cast<double>(live) / static_cast<double>(state.iterations());
  state.counters["allocs_per_frame"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_HandWrittenFountain)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// ---- The whole frame ----------------------------------------------------------------------------------------

void BM_FountainFrame1080(benchmark::State& state) {
  Scene scene(1920, 1080);
  if (!scene.Ready()) {
    state.SkipWithError("no headless device");
    return;
  }
  platform::Device& device = scene.Device();
  DS_2D_Light& renderer = scene.Renderer();
  const DS_RenderContext* context = CurrentRenderContext();
  platform::SRand(1);
  QVK_FontainPtclSys stored = MakeFountain(context->viewWidth / 2.0f, context->viewHeight - 10.0f);
  DS_SafePtr<DS_ABObj> object(stored.CreateRenderObj());
  auto& mech = static_cast<QVK_ParticleSystemMech&>(*object);
  RenderObjectList objects{object};
  float t = 0.0f;

  auto timed = [](auto&& pass) {
    const auto t0 = Clock::now();
    pass();
    return std::chrono::duration<double>(Clock::now() - t0).count();
  };
  auto frame = [&] {
    object->AdvanceTime(t += kStep);
    device.BeginScene();
    device.Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    renderer.Render(0);
    renderer.Composite(objects, 0);
    device.EndScene();
    device.Present(nullptr, nullptr, nullptr, nullptr);
    glFinish();
  };
  // The same quads from a plain buffer, drawn with the fixed-function path over the floor's frame.
  const unsigned int maxQuads = 40000;
  platform::ComPtr<IDirect3DVertexBuffer9> plainVertices;
  device.CreateVertexBuffer(maxQuads * 4 * sizeof(ParticleVertex24), D3DUSAGE_WRITEONLY, ParticleVertex24::kFvf,
                            D3DPOOL_MANAGED, &plainVertices, nullptr);
  std::vector<ParticleVertex24> copy;
  auto floorPass = [&](bool withQuads) {
    device.BeginScene();
    device.Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    renderer.Render(0);
    if (withQuads && !mech.layers.empty() && mech.layers[0].vb) {
      const unsigned int quads = std::min(mech.quadCounts[0], maxQuads);
      void* data = nullptr;
      if (SUCCEEDED(plainVertices->Lock(0, quads * 4 * sizeof(ParticleVertex24), &data, 0))) {
        std::memcpy(data, copy.data(), quads * 4 * sizeof(ParticleVertex24));
        plainVertices->Unlock();
      }
      device.SetTransform(D3DTS_VIEW, &context->viewToScreen);
      device.SetTransform(D3DTS_PROJECTION, &context->projection);
      D3DXMATRIX world;
      D3DXMatrixIdentity(&world);
      device.SetTransform(D3DTS_WORLD, &world);
      device.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
      device.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
      device.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
      device.SetTexture(0, mech.controller->appearance.images.at(0).CurrentFrame());
      device.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
      device.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
      device.SetIndices(mech.layers[0].ib.Get());
      device.SetFVF(ParticleVertex24::kFvf);
      device.SetStreamSource(0, plainVertices.Get(), 0, sizeof(ParticleVertex24));
      device.DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, quads * 4, 0, quads * 2);
      device.SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    }
    device.EndScene();
    device.Present(nullptr, nullptr, nullptr, nullptr);
    glFinish();
  };
  for (int i = 0; i < 120; ++i) frame();  // compiling, the layer reaching its size
  double frameSeconds = 0.0, floorSeconds = 0.0, quadsSeconds = 0.0;
  int64_t frames = 0, quads = 0;
  for (auto _ : state) {
    const double seconds = timed(frame);
    state.SetIterationTime(seconds);
    frameSeconds += seconds;
    // the quads the frame drew, in a plain copy (taken outside the timing)
    {
      void* data = nullptr;
      MeshChunk& layer = mech.layers[0];
      const size_t count = 4 * size_t{mech.quadCounts[0]};
      if (SUCCEEDED(layer.vb->Lock(0, 0, &data, 0))) {
        const auto* v = static_cast<const ParticleVertex24*>(data);
        copy.assign(v, v + count);
        layer.vb->Unlock();
      }
      quads += mech.quadCounts[0];
    }
    floorSeconds += timed([&] { floorPass(false); });
    quadsSeconds += timed([&] { floorPass(true); });
    ++frames;
  }
  const double n = static_cast<double>(frames);
  state.counters["quads"] = static_cast<double>(quads) / n;
  state.counters["frame_ms"] = frameSeconds / n * 1e3;
  state.counters["floor_ms"] = floorSeconds / n * 1e3;
  state.counters["floor_and_quads_ms"] = quadsSeconds / n * 1e3;
  state.counters["frame_over_floor_and_quads"] = frameSeconds / quadsSeconds;  // target: at most 1.5
}
BENCHMARK(BM_FountainFrame1080)->Iterations(300)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
