// Quads per second through the device against the same quads drawn with plain OpenGL in the same run. Each
// quad changes what the drawing Parts change between draws: the texture, the blend factors and the world
// matrix; quads come from one managed vertex buffer (XYZ | DIFFUSE | TEX1, triangle strips of four vertices).
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/plain_gl.h"
#include "platform/device/device.h"
#include "platform/math/d3dx_math.h"
#include "platform/window/window.h"

namespace {

using namespace platform;

constexpr uint32_t kSize = 256;
constexpr int kQuads = 2000;

struct Vertex {
  float x, y, z;
  D3DCOLOR color;
  float u, v;
};
constexpr DWORD kFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;

D3DXMATRIX Translation(float x, float y) {
  D3DXMATRIX m;
  D3DXMatrixTranslation(&m, x, y, 0.f);
  return m;
}

// Everything both paths share: a hidden window, the device on it, the quads and two textures.
struct Scene {
  std::unique_ptr<Window> window;
  std::unique_ptr<GlContext> context;
  std::unique_ptr<Device> device;
  ComPtr<VertexBuffer> vertices;
  ComPtr<Texture> textures[2];
  D3DXMATRIX projection;
  std::vector<Vertex> data;

  Scene() {
    std::string error;
    window = Window::Create(WindowOptions{"bench", {int(kSize), int(kSize)}}, &error);
    context = window->CreateGlContext(&error);
    D3DPRESENT_PARAMETERS pp;
    pp.BackBufferWidth = pp.BackBufferHeight = kSize;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    device = Device::Create(*context, pp, &error);
    if (!device) {
      std::fprintf(stderr, "no device: %s\n", error.c_str());
      std::abort();
    }
    // Quads of 12 x 12 units at the origin; the world matrix places each.
    for (int i = 0; i < kQuads; ++i) {
      const D3DCOLOR c = 0xFF000000 | static_cast<D3DCOLOR>(i * 2654435761u >> 8);
      data.push_back({0.f, 0.f, 0.f, c, 0.f, 0.f});
      data.push_back({12.f, 0.f, 0.f, c, 1.f, 0.f});
      data.push_back({0.f, 12.f, 0.f, c, 0.f, 1.f});
      data.push_back({12.f, 12.f, 0.f, c, 1.f, 1.f});
    }
    device->CreateVertexBuffer(static_cast<UINT>(data.size() * sizeof(Vertex)), D3DUSAGE_WRITEONLY, kFvf,
                               D3DPOOL_MANAGED, &vertices, nullptr);
    void* p = nullptr;
    vertices->Lock(0, 0, &p, 0);
    std::memcpy(p, data.data(), data.size() * sizeof(Vertex));
    vertices->Unlock();
    for (int t = 0; t < 2; ++t) {
      device->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &textures[t], nullptr);
      D3DLOCKED_RECT locked;
      textures[t]->LockRect(0, &locked, nullptr, 0);
      const std::vector<uint32_t> texels = bench::CheckerTexels(t);
      std::memcpy(locked.pBits, texels.data(), texels.size() * sizeof(uint32_t));
      textures[t]->UnlockRect(0);
    }
    D3DXMatrixOrthoOffCenterLH(&projection, 0.f, kSize, kSize, 0.f, -5000.f, 5000.f);
  }
  // The plain-GL context may be current (or gone) at exit: the device's objects are released on its own.
  ~Scene() { context->MakeCurrent(); }
  static D3DXMATRIX WorldOf(int i) { return Translation(float((i * 7) % 240), float((i * 13) % 240)); }
};

Scene& TheScene() {
  static Scene scene;
  return scene;
}

// One frame of quads through the device, with the drawing Parts' per-draw state changes.
void DeviceFrame(Scene& s) {
  s.context->MakeCurrent();
  Device& d = *s.device;
  d.SetRenderState(D3DRS_LIGHTING, FALSE);
  d.SetRenderState(D3DRS_ZENABLE, FALSE);
  d.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  d.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  d.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  d.SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  d.SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  D3DXMATRIX view;
  D3DXMatrixIdentity(&view);
  d.SetTransform(D3DTS_VIEW, &view);
  d.SetTransform(D3DTS_PROJECTION, &s.projection);
  d.Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
  d.SetFVF(kFvf);
  d.SetStreamSource(0, s.vertices, 0, sizeof(Vertex));
  for (int i = 0; i < kQuads; ++i) {
    d.SetTexture(0, s.textures[i & 1]);
    d.SetRenderState(D3DRS_SRCBLEND, (i & 2) ? D3DBLEND_ONE : D3DBLEND_SRCALPHA);
    d.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    const D3DXMATRIX world = Scene::WorldOf(i);
    d.SetTransform(D3DTS_WORLD, &world);
    d.DrawPrimitive(D3DPT_TRIANGLESTRIP, static_cast<UINT>(i * 4), 2);
  }
  glFinish();
}

// The same frame in plain GL: one program, one vertex array, the same per-draw changes made directly. It runs on
// a context of its own, so that neither path sees the other's GL state.
struct PlainGl {
  std::unique_ptr<GlContext> context;
  GLuint program = 0, vao = 0, vbo = 0;
  bench::PlainGlTargets targets;
  GLint wvp = -1;

  explicit PlainGl(Scene& s) {
    std::string error;
    context = s.window->CreateGlContext(&error);
    const char* vs = R"(#version 450 core
layout(location = 0) in vec3 position;
layout(location = 2) in vec4 color;
layout(location = 3) in vec2 uv;
layout(location = 0) out vec4 vColor;
layout(location = 1) out vec2 vUv;
uniform mat4 wvp;
void main() { gl_Position = wvp * vec4(position, 1.0); vColor = color; vUv = uv; })";
    const char* fs = R"(#version 450 core
layout(location = 0) in vec4 vColor;
layout(location = 1) in vec2 vUv;
layout(location = 0) out vec4 outColor;
uniform sampler2D tex;
void main() { outColor = texture(tex, vUv) * vColor; })";
    program = bench::LinkPlainGlProgram(vs, fs);
    wvp = glGetUniformLocation(program, "wvp");
    glCreateBuffers(1, &vbo);
    glNamedBufferStorage(vbo, static_cast<GLsizeiptr>(s.data.size() * sizeof(Vertex)), s.data.data(), 0);
    glCreateVertexArrays(1, &vao);
    glEnableVertexArrayAttrib(vao, 0);
    glVertexArrayAttribFormat(vao, 0, 3, GL_FLOAT, GL_FALSE, 0);
    glEnableVertexArrayAttrib(vao, 2);
    glVertexArrayAttribFormat(vao, 2, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 12);
    glEnableVertexArrayAttrib(vao, 3);
    glVertexArrayAttribFormat(vao, 3, 2, GL_FLOAT, GL_FALSE, 16);
    for (GLuint a : {0u, 2u, 3u}) glVertexArrayAttribBinding(vao, a, 0);
    glVertexArrayVertexBuffer(vao, 0, vbo, 0, sizeof(Vertex));
    targets.Create(kSize);
  }

  void Frame() {
    context->MakeCurrent();
    targets.BeginFrame(kSize, program, vao);
    Scene& s = TheScene();
    for (int i = 0; i < kQuads; ++i) {
      glBindTextureUnit(0, targets.textures[i & 1]);
      glBlendFunc((i & 2) ? GL_ONE : GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      const D3DXMATRIX world = Scene::WorldOf(i);
      D3DXMATRIX m;
      D3DXMatrixMultiply(&m, &world, &s.projection);
      glUniformMatrix4fv(wvp, 1, GL_FALSE, &m._11);
      glDrawArrays(GL_TRIANGLE_STRIP, i * 4, 4);
    }
    glFinish();
  }
};

PlainGl& ThePlainGl() {
  static PlainGl gl(TheScene());
  return gl;
}

void BM_DeviceQuads(benchmark::State& state) {
  Scene& s = TheScene();
  DeviceFrame(s);  // warm-up: programs, samplers, vertex arrays
  for (auto _ : state) DeviceFrame(s);
  state.SetItemsProcessed(state.iterations() * kQuads);
}

void BM_PlainGlQuads(benchmark::State& state) {
  PlainGl& gl = ThePlainGl();
  gl.Frame();
  for (auto _ : state) gl.Frame();
  state.SetItemsProcessed(state.iterations() * kQuads);
}

// Both paths frame by frame in one run; "ratio" is the device's quad rate over plain GL's.
void BM_DeviceOverPlainGl(benchmark::State& state) {
  Scene& s = TheScene();
  PlainGl& gl = ThePlainGl();
  using Clock = std::chrono::steady_clock;
  Clock::duration deviceTime{}, glTime{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    gl.Frame();
    auto t1 = Clock::now();
    DeviceFrame(s);
    auto t2 = Clock::now();
    glTime += t1 - t0;
    deviceTime += t2 - t1;
  }
  state.counters["ratio"] =
      std::chrono::duration<double>(glTime).count() / std::chrono::duration<double>(deviceTime).count();
  state.SetItemsProcessed(state.iterations() * kQuads * 2);
}

BENCHMARK(BM_DeviceQuads)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainGlQuads)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeviceOverPlainGl)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
