// The effect runtime's two costs:
// - compiling a typical two-pass effect cold (a source not seen before): the effect file read, each pass's
//   shaders through glslang and SPIRV-Cross, and, for CreateEffect, the programs linked on the device;
// - drawing through an effect (SetVector, SetTexture, Begin, BeginPass, draw, EndPass, End) against the same
//   draw with a fixed GL program set on the device directly, both in one run; "ratio" is the effect path's time
//   over the fixed program's.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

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
    std::vector<Vertex> data;
    for (int i = 0; i < kDraws; ++i) {
      const float x = float((i * 7) % 240), y = float((i * 13) % 240);
      data.push_back({x, y, 0.f, 1.f, 0xFFFFFFFF, 0.f, 0.f});
      data.push_back({x + 16, y, 0.f, 1.f, 0xFFFFFFFF, 1.f, 0.f});
      data.push_back({x, y + 16, 0.f, 1.f, 0xFFFFFFFF, 0.f, 1.f});
      data.push_back({x + 16, y + 16, 0.f, 1.f, 0xFFFFFFFF, 1.f, 1.f});
    }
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
      for (int k = 0; k < 256; ++k) {
        static_cast<D3DCOLOR*>(locked.pBits)[k] = ((k ^ (k >> 4)) & 1) ^ t ? 0xFFFFFFFF : 0x80404040;
      }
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

void BM_EffectOverFixedProgram(benchmark::State& state) {
  Scene& s = TheScene();
  using Clock = std::chrono::steady_clock;
  Clock::duration effectTime{}, fixedTime{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    s.FixedFrame();
    const auto t1 = Clock::now();
    s.EffectFrame();
    const auto t2 = Clock::now();
    fixedTime += t1 - t0;
    effectTime += t2 - t1;
  }
  state.counters["ratio"] =
      std::chrono::duration<double>(effectTime).count() / std::chrono::duration<double>(fixedTime).count();
  state.SetItemsProcessed(state.iterations() * kDraws * 2);
}

BENCHMARK(BM_CompileTwoPassEffectCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreateTwoPassEffectCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreateTwoPassEffectCached)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EffectDraws)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FixedProgramDraws)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EffectOverFixedProgram)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
