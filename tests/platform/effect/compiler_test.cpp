#include "platform/effect/fx_compiler.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/effect/effect.h"
#include "platform/effect/fx_parser.h"

namespace platform::fx {
namespace {

struct Compiled {
  EffectDesc desc;
  std::vector<CompiledStage> stages;
};

Compiled CompileAll(const std::string& source) {
  Compiled c;
  c.desc = ParseEffect(source, "test.fx", nullptr);
  for (const ShaderDesc& s : c.desc.shaders) {
    c.stages.push_back(CompileStage(c.desc, s));
  }
  return c;
}

std::string CompileErrorOf(const std::string& source) {
  try {
    CompileAll(source);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

bool Has(const std::string& glsl, const std::string& text) {
  return glsl.find(text) != std::string::npos;
}

TEST(EffectCompiler, StageInterfaceFollowsTheDeviceLocationsAsVec4) {
  const Compiled c = CompileAll(R"(
struct VsOut {
  float4 Pos : POSITION;
  float2 Uv : TEXCOORD1;
  float4 Tint : COLOR0;
  float3 Normal : NORMAL;
  float Size : PSIZE;
  float Fog : FOG;
};
VsOut VS(float3 p : POSITION, float3 n : NORMAL, float4 c : COLOR0, float2 t : TEXCOORD0, float4 s : COLOR1)
{
  VsOut o; o.Pos = float4(p, 1); o.Uv = t; o.Tint = c * s; o.Normal = n; o.Size = 1; o.Fog = 0.5; return o;
}
struct PsOut { float4 C0 : COLOR0; float4 C1 : COLOR1; float Depth : DEPTH; };
PsOut PS(float4 uv : TEXCOORD1, float3 tint : COLOR0, float3 n : NORMAL, float2 pixel : VPOS, float face : VFACE)
{
  PsOut o; o.C0 = uv; o.C1 = float4(tint * n, face); o.Depth = pixel.x; return o;
}
technique T { pass { VertexShader = compile vs_3_0 VS(); PixelShader = compile ps_3_0 PS(); } }
)");
  ASSERT_EQ(c.stages.size(), 2u);
  const std::string& vs = c.stages[0].glsl;
  const std::string& ps = c.stages[1].glsl;
  // Vertex inputs sit at the device's attribute locations, at their own widths.
  for (const char* input :
       {"layout(location = 0) in vec3", "layout(location = 1) in vec3", "layout(location = 2) in vec4",
        "layout(location = 3) in vec2", "layout(location = 11) in vec4"}) {
    EXPECT_TRUE(Has(vs, input)) << input << "\n" << vs;
  }
  // Varyings are vec4 on both sides, whatever width each stage declares.
  for (const char* output : {"layout(location = 3) out vec4", "layout(location = 0) out vec4",
                             "layout(location = 11) out vec4", "layout(location = 10) out float"}) {
    EXPECT_TRUE(Has(vs, output)) << output << "\n" << vs;
  }
  for (const char* input :
       {"layout(location = 3) in vec4", "layout(location = 0) in vec4", "layout(location = 11) in vec4"}) {
    EXPECT_TRUE(Has(ps, input)) << input << "\n" << ps;
  }
  EXPECT_TRUE(Has(vs, "gl_Position")) << vs;
  EXPECT_TRUE(Has(vs, "gl_PointSize")) << vs;
  // Every vertex stage ends with Direct3D 9's half-pixel shift.
  EXPECT_TRUE(Has(vs, "uniform vec2 ts_HalfPixel;"));
  EXPECT_TRUE(Has(vs, "    gl_Position.xy += ts_HalfPixel * gl_Position.w;\n}")) << vs;
  EXPECT_FALSE(Has(ps, "ts_HalfPixel"));
  // Pixel built-ins and outputs.
  EXPECT_TRUE(Has(ps, "(gl_FragCoord - vec4(0.5, 0.5, 0.0, 0.0)).xy")) << ps;
  EXPECT_TRUE(Has(ps, "gl_FrontFacing ? 1.0 : -1.0")) << ps;
  EXPECT_TRUE(Has(ps, "gl_FragDepth")) << ps;
  EXPECT_TRUE(Has(ps, "layout(location = 1) out vec4")) << ps;
}

TEST(EffectCompiler, AProgramsFirstDrawFeedsTheVertexFormatAndTheTextureShapeItWillBeDrawnWith) {
  // The inputs a vertex stage reads pick the layout of its first draw's vertices; without a vertex stage, the
  // colours and coordinate sets the pixel stage reads (the device's own vertex stage passes them on). Coloured
  // vertices draw particles and sprites, which read pictures (sides powers of two); other programs read targets
  // the canvas's size, whose sides mostly are not.
  struct Case {
    bool vertexStage;        // the stage compiled: a vertex stage, else a pixel stage alone
    const char* parameters;  // of the stage, each one read
    const char* sum;
    DWORD format;
    bool picture;  // the samplers read a picture-like stand-in, else a render target
  };
  const Case cases[] = {
      {true, "float3 p : POSITION, float2 t : TEXCOORD0", "float4(p, 1) + t.xyxy", D3DFVF_XYZ | D3DFVF_TEX1,
       false},
      {true, "float3 p : POSITION", "float4(p, 1)", D3DFVF_XYZ | D3DFVF_TEX1, false},
      {true, "float3 p : POSITION, float4 c : COLOR0, float2 t : TEXCOORD0", "float4(p, 1) + c + t.xyxy",
       D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1, true},
      {true, "float3 p : POSITION, float4 c : COLOR0, float2 t : TEXCOORD1", "float4(p, 1) + c + t.xyxy",
       D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX2, true},
      {true, "float3 p : POSITION, float3 n : NORMAL, float4 s : COLOR1, float2 t : TEXCOORD2",
       "float4(p + n, 1) + s + t.xyxy", D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_SPECULAR | D3DFVF_TEX3, false},
      {false, "", "1", D3DFVF_XYZ | D3DFVF_TEX1, false},
      {false, "float2 t : TEXCOORD0", "t.xyxy", D3DFVF_XYZ | D3DFVF_TEX1, false},
      {false, "float4 c : COLOR0", "c", D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1, true},
      {false, "float4 c : COLOR0, float2 t : TEXCOORD0", "c + t.xyxy", D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1,
       true},
      {false, "float4 c : COLOR0, float2 t : TEXCOORD1", "c + t.xyxy", D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX2,
       true},
      {false, "float4 s : COLOR1, float2 t : TEXCOORD2", "s + t.xyxy", D3DFVF_XYZ | D3DFVF_SPECULAR | D3DFVF_TEX3,
       false},
  };
  for (const Case& c : cases) {
    const std::string source = c.vertexStage
                                   ? std::string("float4 VS(") + c.parameters + ") : POSITION { return " + c.sum +
                                         "; }\ntechnique T { pass { VertexShader = compile vs_3_0 VS(); } }"
                                   : std::string("float4 PS(") + c.parameters + ") : COLOR { return " + c.sum +
                                         "; }\ntechnique T { pass { PixelShader = compile ps_3_0 PS(); } }";
    const Compiled compiled = CompileAll(source);
    ASSERT_EQ(compiled.stages.size(), 1u) << source;
    const CompiledStage* stage = &compiled.stages[0];
    const DWORD format = c.vertexStage ? FirstDrawVertexFormat(stage) : FirstDrawVertexFormat(nullptr, stage);
    EXPECT_EQ(format, c.format) << source;
    const FirstDrawTexture texture = FirstDrawTextureFor(format);
    EXPECT_EQ(texture.renderTarget, !c.picture) << source;
    const bool powersOfTwo =
        (texture.width & (texture.width - 1)) == 0 && (texture.height & (texture.height - 1)) == 0;
    EXPECT_EQ(powersOfTwo, c.picture) << source;
  }
  // The device's own vertex stage and no pixel stage: the slides' quads, a position and one coordinate set.
  EXPECT_EQ(FirstDrawVertexFormat(nullptr), D3DFVF_XYZ | D3DFVF_TEX1);
}

TEST(EffectCompiler, UniformsAndSamplerUnits) {
  const Compiled c = CompileAll(R"(
float4x4 M;
float4x3 Bones[2];
float2 Offset;
int Mode;
bool Flag;
texture T;
sampler2D A = sampler_state { Texture = <T>; };
sampler2D Unused;
sampler2D B;
sampler2D Fixed : register(s0);
sampler2D VsMap;
float4 VS(float4 p : POSITION) : POSITION { return mul(p, M) + float4(mul(p, Bones[1]), 0) + tex2Dlod(VsMap, p); }
float4 PS(float2 uv : TEXCOORD0) : COLOR
{
  float4 c = tex2D(B, uv) + tex2D(A, uv + Offset) + tex2D(Fixed, uv);
  return Flag ? c * Mode : c;
}
technique T { pass { VertexShader = compile vs_3_0 VS(); PixelShader = compile ps_3_0 PS(); } }
)");
  ASSERT_EQ(c.stages.size(), 2u);
  auto find = [](const CompiledStage& s, const std::string& name) -> const UniformSlot* {
    for (const UniformSlot& u : s.uniforms) {
      if (u.parameter == name) {
        return &u;
      }
    }
    return nullptr;
  };
  const UniformSlot* m = find(c.stages[0], "M");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->glslColumns, 4u);
  EXPECT_EQ(m->glslRows, 4u);
  // HLSL rows become the GLSL matrix's columns.
  const UniformSlot* bones = find(c.stages[0], "Bones");
  ASSERT_NE(bones, nullptr);
  EXPECT_EQ(bones->glslColumns, 4u);
  EXPECT_EQ(bones->glslRows, 3u);
  EXPECT_EQ(bones->elements, 2u);
  const UniformSlot* offset = find(c.stages[1], "Offset");
  ASSERT_NE(offset, nullptr);
  EXPECT_EQ(offset->glslRows, 2u);
  EXPECT_EQ(offset->type, BaseType::Float);
  ASSERT_NE(find(c.stages[1], "Mode"), nullptr);
  EXPECT_EQ(find(c.stages[1], "Mode")->type, BaseType::Int);
  ASSERT_NE(find(c.stages[1], "Flag"), nullptr);
  EXPECT_EQ(find(c.stages[1], "Flag")->type, BaseType::Uint);

  // Pixel samplers: register(s0) keeps unit 0, the others take free units in declaration order; vertex
  // samplers start at their own base.
  ASSERT_EQ(c.stages[1].samplers.size(), 3u);
  std::map<std::string, uint32_t> units;
  for (const SamplerSlot& s : c.stages[1].samplers) {
    units[s.parameter] = s.unit;
  }
  EXPECT_EQ(units["Fixed"], 0u);
  EXPECT_EQ(units["A"], 1u);
  EXPECT_EQ(units["B"], 2u);
  ASSERT_EQ(c.stages[0].samplers.size(), 1u);
  EXPECT_EQ(c.stages[0].samplers[0].unit, kVertexSamplerBase);
  EXPECT_TRUE(Has(c.stages[1].glsl, "layout(binding = 2) uniform sampler2D ts_ps_s2;")) << c.stages[1].glsl;
}

TEST(EffectCompiler, FaultsNameTheEffectLine) {
  struct Case {
    const char* source;
    const char* message;
  };
  const Case cases[] = {
      {"float4 PS() : COLOR\n{\n  return undefinedThing;\n}\ntechnique T { pass { PixelShader = compile ps_2_0 "
       "PS(); } }",
       "test.fx(3): error: 'undefinedThing' : unknown variable"},
      {"float4 VS(float4 p : BLENDWEIGHT3) : POSITION { return p; }\n"
       "technique T { pass { VertexShader = compile vs_2_0 VS(); } }",
       "test.fx(2): error: vertex shader 'VS': vertex input semantic 'BLENDWEIGHT3' is not supported"},
      {"float4 PS(float4 c : WHATEVER) : COLOR { return c; }\n"
       "technique T { pass { PixelShader = compile ps_3_0 PS(); } }",
       "semantic 'WHATEVER' is not supported between the vertex and pixel stages"},
      {"float4 PS(float4 c : COLOR0) : TEXCOORD0 { return c; }\n"
       "technique T { pass { PixelShader = compile ps_3_0 PS(); } }",
       "pixel output semantic 'TEXCOORD0' is not supported"},
  };
  for (const Case& c : cases) {
    const std::string error = CompileErrorOf(c.source);
    EXPECT_NE(error.find(c.message), std::string::npos) << c.source << "\n gave: " << error;
  }
}

TEST(EffectCompiler, PreparingTheTranslationCompilesItsOwnEffectAndCountsNoStage) {
  // The effect caches' tests count the stages compiled around the first use of the translation worker, which
  // prepares the translation first.
  const uint64_t before = StageCompileCount();
  EXPECT_NO_THROW(PrepareTranslation());
  EXPECT_EQ(StageCompileCount(), before);
}

}  // namespace
}  // namespace platform::fx
