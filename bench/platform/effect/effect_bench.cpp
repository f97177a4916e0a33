// The effect runtime's costs:
// - compiling a typical two-pass effect cold (a source not seen before): the effect file read, each pass's
//   shaders through glslang and SPIRV-Cross, and, for CreateEffect, the programs linked on the device;
// - the first draw of a new effect against its later draws: a driver that finishes a program's machine code at
//   the first draw that uses it would stall the show there; "first_over_steady" must stay at most 2;
// - drawing through an effect (SetVector, SetTexture, Begin, BeginPass, draw, EndPass, End) against the same
//   draws in plain OpenGL on a context of its own (no device in the way), and against a fixed GL program set on
//   the device directly, all in one run; "effect_over_plain_gl" is the effect path's time over plain GL's
//   (target: at most 1.2), "fixed_over_plain_gl" the device's own share.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/plain_gl.h"
#include "platform/device/device.h"
#include "platform/effect/effect.h"
#include "platform/effect/fx_compiler.h"
#include "platform/effect/fx_parser.h"
#include "platform/window/window.h"

namespace {

using namespace platform;

constexpr uint32_t kSize = 256;
constexpr int kDraws = 500;

// A two-pass blur of the kind the drawing Parts use: a vertex shader and a pixel shader per pass.
const char* const kTwoPassEffect = R"(
float4x4 WorldViewProj : WORLDVIEWPROJECTION;
float2 TexelSize = float2(1.0 / 256, 1.0 / 256);
float4 Color = float4(1, 1, 1, 1);
texture Background;
sampler2D BackgroundSampler = sampler_state
{
    Texture = <Background>;
    MinFilter = Linear; MagFilter = Linear; MipFilter = None;
    AddressU = Clamp; AddressV = Clamp;
};

struct VertexOut { float4 Position : POSITION; float2 Uv : TEXCOORD0; };

VertexOut Transform(float4 p : POSITION, float2 uv : TEXCOORD0)
{
    VertexOut o;
    o.Position = mul(p, WorldViewProj);
    o.Uv = uv;
    return o;
}

float4 Blur(float2 uv : TEXCOORD0, uniform float2 direction) : COLOR0
{
    static const float weights[5] = { 0.227027, 0.1945946, 0.1216216, 0.054054, 0.016216 };
    float4 sum = tex2D(BackgroundSampler, uv) * weights[0];
    for (int i = 1; i < 5; ++i)
    {
        float2 offset = direction * TexelSize * i;
        sum += tex2D(BackgroundSampler, uv + offset) * weights[i];
        sum += tex2D(BackgroundSampler, uv - offset) * weights[i];
    }
    return sum * Color;
}

technique Blur
{
    pass Horizontal
    {
        AlphaBlendEnable = false;
        VertexShader = compile vs_2_0 Transform();
        PixelShader = compile ps_2_0 Blur(float2(1, 0));
    }
    pass Vertical
    {
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        VertexShader = compile vs_2_0 Transform();
        PixelShader = compile ps_2_0 Blur(float2(0, 1));
    }
}
)";

// A one-pass effect for the draw comparison: a textured, tinted quad with alpha blending from the pass.
const char* const kDrawEffect = R"(
float4 Color = float4(1, 1, 1, 1);
texture Tex;
sampler2D TexSampler = sampler_state { Texture = <Tex>; MinFilter = Linear; MagFilter = Linear; };
float4 Tinted(float2 uv : TEXCOORD0) : COLOR0 { return tex2D(TexSampler, uv) * Color; }
technique Main
{
    pass { AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha; PixelShader = compile ps_2_0 Tinted(); }
}
)";

// The same pixel stage written by hand, for the fixed program.
const char* const kFixedPixelStage = R"(#version 450
layout(location = 2) in vec4 uv;
layout(location = 0) out vec4 color;
layout(binding = 0) uniform sampler2D tex;
uniform vec4 tint;
void main() { color = texture(tex, uv.xy) * tint; }
)";

struct Vertex {
  float x, y, z, rhw;
  D3DCOLOR color;
  float u, v;
};
constexpr DWORD kFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// kDraws quads of 16 x 16 pixels spread over the target, four vertices each.
std::vector<Vertex> QuadVertices() {
  std::vector<Vertex> data;
  for (int i = 0; i < kDraws; ++i) {
    const float x = float((i * 7) % 240), y = float((i * 13) % 240);
    data.push_back({x, y, 0.f, 1.f, 0xFFFFFFFF, 0.f, 0.f});
    data.push_back({x + 16, y, 0.f, 1.f, 0xFFFFFFFF, 1.f, 0.f});
    data.push_back({x, y + 16, 0.f, 1.f, 0xFFFFFFFF, 0.f, 1.f});
    data.push_back({x + 16, y + 16, 0.f, 1.f, 0xFFFFFFFF, 1.f, 1.f});
  }
  return data;
}

struct Scene {
  std::unique_ptr<Window> window;
  std::unique_ptr<GlContext> context;
  std::unique_ptr<Device> device;
  ComPtr<VertexBuffer> quads;
  ComPtr<Texture> textures[2];
  ComPtr<Effect> effect;
  std::unique_ptr<ShaderProgram> fixed;
  GLint tintLocation = -1;

  Scene() {
    // Programs are measured as a first run meets them: not from the driver's cache of earlier runs on disk.
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    std::string error;
    window = Window::Create(WindowOptions{"bench", {int(kSize), int(kSize)}}, &error);
    context = window ? window->CreateGlContext(&error) : nullptr;
    D3DPRESENT_PARAMETERS pp;
    pp.BackBufferWidth = pp.BackBufferHeight = kSize;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    device = context ? Device::Create(*context, pp, &error) : nullptr;
    if (!device) {
      std::fprintf(stderr, "no device: %s\n", error.c_str());
      std::abort();
    }
    const std::vector<Vertex> data = QuadVertices();
    device->CreateVertexBuffer(static_cast<UINT>(data.size() * sizeof(Vertex)), D3DUSAGE_WRITEONLY, kFvf,
                               D3DPOOL_MANAGED, &quads, nullptr);
    void* p = nullptr;
    quads->Lock(0, 0, &p, 0);
    std::memcpy(p, data.data(), data.size() * sizeof(Vertex));
    quads->Unlock();
    for (int t = 0; t < 2; ++t) {
      device->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &textures[t], nullptr);
      D3DLOCKED_RECT locked;
      textures[t]->LockRect(0, &locked, nullptr, 0);
      const std::vector<uint32_t> texels = bench::CheckerTexels(t);
      std::memcpy(locked.pBits, texels.data(), texels.size() * sizeof(D3DCOLOR));
      textures[t]->UnlockRect(0);
    }
    std::string errors;
    if (FAILED(CreateEffect(device.get(), kDrawEffect, std::strlen(kDrawEffect), &effect, &errors))) {
      std::abort();
    }
    fixed = device->CreateShaderProgram("", kFixedPixelStage, &errors);
    if (!fixed) {
      std::fprintf(stderr, "%s\n", errors.c_str());
      std::abort();
    }
    tintLocation = fixed->UniformLocation("tint");
  }

  // The plain-GL context may be current at exit: the device's objects are released on its own.
  ~Scene() {
    if (context) context->MakeCurrent();
  }

  void Begin() {
    context->MakeCurrent();
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
    device->SetFVF(kFvf);
    device->SetStreamSource(0, quads, 0, sizeof(Vertex));
  }
  static D3DXVECTOR4 Tint(int i) { return D3DXVECTOR4(1.f, float(i % 7) / 7.f, 1.f, 0.75f); }

  void EffectFrame() {
    Begin();
    for (int i = 0; i < kDraws; ++i) {
      const D3DXVECTOR4 tint = Tint(i);
      effect->SetVector("Color", &tint);
      effect->SetTexture("Tex", textures[i & 1]);
      UINT passes = 0;
      effect->Begin(&passes, 0);
      effect->BeginPass(0);
      device->DrawPrimitive(D3DPT_TRIANGLESTRIP, static_cast<UINT>(i * 4), 2);
      effect->EndPass();
      effect->End();
    }
    glFinish();
  }

  void FixedFrame() {
    Begin();
    for (int i = 0; i < kDraws; ++i) {
      const D3DXVECTOR4 tint = Tint(i);
      device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
      device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
      device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
      device->SetTexture(0, textures[i & 1]);
      glProgramUniform4fv(fixed->Handle(), tintLocation, 1, &tint.x);
      device->SetShaderProgram(fixed.get());
      device->DrawPrimitive(D3DPT_TRIANGLESTRIP, static_cast<UINT>(i * 4), 2);
      device->SetShaderProgram(nullptr);
      device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    }
    glFinish();
  }
};

Scene& TheScene() {
  static Scene scene;
  return scene;
}

// A source the cache has not seen: the same effect with a comment naming the iteration.
std::string FreshSource(int64_t n) {
  return std::string(kTwoPassEffect) + "\n// " + std::to_string(n) + "\n";
}

void BM_CompileTwoPassEffectCold(benchmark::State& state) {
  // glslang builds its built-in tables once per process; that is not part of any one effect.
  fx::EffectDesc warm = fx::ParseEffect(FreshSource(-1), "bench.fx", nullptr);
  fx::CompileStage(warm, warm.shaders[0]);
  int64_t n = 0;
  for (auto _ : state) {
    const fx::EffectDesc desc = fx::ParseEffect(FreshSource(n++), "bench.fx", nullptr);
    for (const fx::ShaderDesc& shader : desc.shaders) {
      benchmark::DoNotOptimize(fx::CompileStage(desc, shader));
    }
  }
}

void BM_CreateTwoPassEffectCold(benchmark::State& state) {
  Scene& s = TheScene();
  int64_t n = 1000000;
  for (auto _ : state) {
    const std::string source = FreshSource(n++);
    ComPtr<Effect> fx;
    if (FAILED(CreateEffect(s.device.get(), source.data(), source.size(), &fx, nullptr))) {
      state.SkipWithError("the effect does not compile");
      return;
    }
  }
}

void BM_CreateTwoPassEffectCached(benchmark::State& state) {
  Scene& s = TheScene();
  const std::string source = FreshSource(-2);
  ComPtr<Effect> keep;  // holds the linked programs, as the document's cache does
  CreateEffect(s.device.get(), source.data(), source.size(), &keep, nullptr);
  for (auto _ : state) {
    ComPtr<Effect> fx;
    CreateEffect(s.device.get(), source.data(), source.size(), &fx, nullptr);
  }
}

void BM_EffectDraws(benchmark::State& state) {
  Scene& s = TheScene();
  s.EffectFrame();
  for (auto _ : state) s.EffectFrame();
  state.SetItemsProcessed(state.iterations() * kDraws);
}

void BM_FixedProgramDraws(benchmark::State& state) {
  Scene& s = TheScene();
  s.FixedFrame();
  for (auto _ : state) s.FixedFrame();
  state.SetItemsProcessed(state.iterations() * kDraws);
}

// The effect frame's draws in plain GL: one program, one vertex array, the tint and texture changed per draw. It
// runs on a context of its own, so that neither path sees the other's GL state.
struct PlainGl {
  std::unique_ptr<GlContext> context;
  GLuint program = 0, vao = 0, vbo = 0;
  bench::PlainGlTargets targets;
  GLint tint = -1;

  explicit PlainGl(Scene& s) {
    std::string error;
    context = s.window->CreateGlContext(&error);
    if (!context) {
      std::fprintf(stderr, "no plain GL context: %s\n", error.c_str());
      std::abort();
    }
    context->MakeCurrent();
    const char* vs = R"(#version 450 core
layout(location = 0) in vec4 position;
layout(location = 2) in vec4 color;
layout(location = 3) in vec2 uv;
layout(location = 0) out vec2 vUv;
uniform vec2 size;
void main() {
  gl_Position = vec4((position.x + 0.5) / size.x * 2.0 - 1.0, 1.0 - (position.y + 0.5) / size.y * 2.0, 0.0, 1.0);
  vUv = uv;
})";
    const char* fs = R"(#version 450 core
layout(location = 0) in vec2 vUv;
layout(location = 0) out vec4 outColor;
uniform sampler2D tex;
uniform vec4 tint;
void main() { outColor = texture(tex, vUv) * tint; })";
    program = bench::LinkPlainGlProgram(vs, fs);
    tint = glGetUniformLocation(program, "tint");
    glProgramUniform2f(program, glGetUniformLocation(program, "size"), float(kSize), float(kSize));
    const std::vector<Vertex> data = QuadVertices();
    glCreateBuffers(1, &vbo);
    glNamedBufferStorage(vbo, static_cast<GLsizeiptr>(data.size() * sizeof(Vertex)), data.data(), 0);
    glCreateVertexArrays(1, &vao);
    glEnableVertexArrayAttrib(vao, 0);
    glVertexArrayAttribFormat(vao, 0, 4, GL_FLOAT, GL_FALSE, 0);
    glEnableVertexArrayAttrib(vao, 2);
    glVertexArrayAttribFormat(vao, 2, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 16);
    glEnableVertexArrayAttrib(vao, 3);
    glVertexArrayAttribFormat(vao, 3, 2, GL_FLOAT, GL_FALSE, 20);
    for (GLuint a : {0u, 2u, 3u}) glVertexArrayAttribBinding(vao, a, 0);
    glVertexArrayVertexBuffer(vao, 0, vbo, 0, sizeof(Vertex));
    targets.Create(kSize);
  }

  void Frame() {
    context->MakeCurrent();
    targets.BeginFrame(kSize, program, vao);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    for (int i = 0; i < kDraws; ++i) {
      const D3DXVECTOR4 t = Scene::Tint(i);
      glProgramUniform4fv(program, tint, 1, &t.x);
      glBindTextureUnit(0, targets.textures[i & 1]);
      glDrawArrays(GL_TRIANGLE_STRIP, i * 4, 4);
    }
    glFinish();
  }
};

PlainGl& ThePlainGl() {
  static PlainGl gl(TheScene());
  return gl;
}

void BM_PlainGlDraws(benchmark::State& state) {
  PlainGl& gl = ThePlainGl();
  gl.Frame();
  for (auto _ : state) gl.Frame();
  state.SetItemsProcessed(state.iterations() * kDraws);
}

// The three paths frame by frame in one run, so that they meet the same load on the machine.
void BM_EffectOverPlainGl(benchmark::State& state) {
  Scene& s = TheScene();
  PlainGl& gl = ThePlainGl();
  using Clock = std::chrono::steady_clock;
  Clock::duration effectTime{}, fixedTime{}, glTime{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    gl.Frame();
    const auto t1 = Clock::now();
    s.FixedFrame();
    const auto t2 = Clock::now();
    s.EffectFrame();
    const auto t3 = Clock::now();
    glTime += t1 - t0;
    fixedTime += t2 - t1;
    effectTime += t3 - t2;
  }
  const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
  const double draws = static_cast<double>(state.iterations()) * kDraws;
  state.counters["plain_gl_us_per_draw"] = seconds(glTime) / draws * 1e6;
  state.counters["effect_us_per_draw"] = seconds(effectTime) / draws * 1e6;
  state.counters["effect_over_plain_gl"] = seconds(effectTime) / seconds(glTime);  // target: at most 1.2
  state.counters["fixed_over_plain_gl"] = seconds(fixedTime) / seconds(glTime);
  state.SetItemsProcessed(state.iterations() * kDraws * 3);
}

// A new two-pass effect, then its first draw (both passes over the target, read from a picture of a size that is
// not a power of two, as the screen-sized targets effects read are) against the same draw made again.
void BM_FirstDrawAfterCreate(benchmark::State& state) {
  Scene& s = TheScene();
  s.context->MakeCurrent();
  ComPtr<Texture> picture;
  s.device->CreateTexture(320, 180, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &picture, nullptr);
  D3DLOCKED_RECT locked;
  if (picture && SUCCEEDED(picture->LockRect(0, &locked, nullptr, 0))) {
    for (int y = 0; y < 180; ++y) {
      auto* row = reinterpret_cast<D3DCOLOR*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch);
      for (int x = 0; x < 320; ++x) row[x] = 0xFF000000u | static_cast<D3DCOLOR>(x * 0x010203 + y * 0x030201);
    }
    picture->UnlockRect(0);
  }
  const Vertex quad[4] = {{-0.5f, -0.5f, 0.f, 1.f, 0xFFFFFFFF, 0.f, 0.f},
                          {kSize - 0.5f, -0.5f, 0.f, 1.f, 0xFFFFFFFF, 1.f, 0.f},
                          {-0.5f, kSize - 0.5f, 0.f, 1.f, 0xFFFFFFFF, 0.f, 1.f},
                          {kSize - 0.5f, kSize - 0.5f, 0.f, 1.f, 0xFFFFFFFF, 1.f, 1.f}};
  D3DXMATRIX wvp;
  D3DXMatrixOrthoOffCenterLH(&wvp, -0.5f, kSize - 0.5f, kSize - 0.5f, -0.5f, 0.f, 1.f);
  using Clock = std::chrono::steady_clock;
  const auto draw = [&](Effect& fx) {
    const auto t0 = Clock::now();
    s.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
    fx.SetMatrix("WorldViewProj", &wvp);
    fx.SetTexture("Background", picture);
    s.device->SetFVF(kFvf);
    UINT passes = 0;
    fx.Begin(&passes, 0);
    for (UINT p = 0; p < passes; ++p) {
      fx.BeginPass(p);
      s.device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex));
      fx.EndPass();
    }
    fx.End();
    glFinish();
    return std::chrono::duration<double>(Clock::now() - t0).count();
  };
  constexpr int kSteadyDraws = 5;
  double createSeconds = 0.0, firstSeconds = 0.0, steadySeconds = 0.0;
  int64_t n = 0;
  for (auto _ : state) {
    // Each effect's code differs (one weight moves by a step too small to see), so no program compiled before
    // can serve it.
    std::string source = FreshSource(2000000 + n);
    const std::string weight = "0.227027";
    source.replace(source.find(weight), weight.size(), std::to_string(0.227027 + 1e-6 * static_cast<double>(++n)));
    const auto c0 = Clock::now();
    ComPtr<Effect> fx;
    if (FAILED(CreateEffect(s.device.get(), source.data(), source.size(), &fx, nullptr))) {
      state.SkipWithError("the effect does not compile");
      return;
    }
    glFinish();
    createSeconds += std::chrono::duration<double>(Clock::now() - c0).count();
    const double first = draw(*fx);
    state.SetIterationTime(first);
    firstSeconds += first;
    std::vector<double> steady;
    for (int i = 0; i < kSteadyDraws; ++i) steady.push_back(draw(*fx));
    std::sort(steady.begin(), steady.end());
    steadySeconds += steady[kSteadyDraws / 2];
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["create_ms"] = createSeconds / iterations * 1e3;
  state.counters["first_draw_ms"] = firstSeconds / iterations * 1e3;
  state.counters["steady_draw_ms"] = steadySeconds / iterations * 1e3;
  state.counters["first_over_steady"] = firstSeconds / steadySeconds;  // target: at most 2
}

BENCHMARK(BM_CompileTwoPassEffectCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreateTwoPassEffectCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreateTwoPassEffectCached)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EffectDraws)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FixedProgramDraws)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainGlDraws)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EffectOverPlainGl)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_FirstDrawAfterCreate)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

}  // namespace
