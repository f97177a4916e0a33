/*
 * Checks what the effect reader makes of source text: parameters with their initial values,
 * sampler and pass states, shader entries, and the HLSL left over for the shader compiler. A test
 * passes one source through Parse and inspects the EffectDesc that comes back, or goes through
 * ParseErrorOf to get the message of a rejected source. Links inside the description are indices,
 * with -1 for none, so the tests compare them with FindParameter or use them to index the shader
 * list. Several checks rely on entries keeping the order of the source.
 */
#include "platform/effect/fx_parser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/device/d3d9_types.h"

namespace platform::fx {
namespace {

// The name given here is what fault messages begin with, as in "test.fx(2): error:". There is no
// include handler, so sources in these tests must not use #include.
EffectDesc Parse(const std::string& source) {
  return ParseEffect(source, "test.fx", nullptr);
}

// An accepted source gives an empty string, which contains none of the expected messages, so the
// caller's check fails as it should. Exceptions of other types pass through and fail the test.
std::string ParseErrorOf(const std::string& source) {
  try {
    Parse(source);
  } catch (const SourceError& e) {
    return e.what();
  }
  return "";
}

// A missing name is reported, then the first parameter stands in so that the remaining checks can
// run; with no parameters at all, at() throws. The reference points into d, which must outlive it.
const ParameterDesc& Param(const EffectDesc& d, const std::string& name) {
  const int i = d.FindParameter(name);
  EXPECT_GE(i, 0) << name;
  return d.parameters.at(static_cast<size_t>(i < 0 ? 0 : i));
}

TEST(EffectParser, ParametersWithTypesSemanticsAndInitialValues) {
  const EffectDesc d = Parse(R"(
static const float PI = 3.5;
float4x4 WorldViewProj : WORLDVIEWPROJECTION < string UIName = "wvp"; float UIMin = -1; >;
float  Scalar = 2.5f;
float2 Pair = { 1, -2 };
float3 Spread = 0.5;
float4 Ctor = float4(float2(1, 2), 3 * 2, PI);
float4 Cast = (float4)1;
half3 Half = half3(1, 2, 3) / 2;
int Count = 7;
bool Flag = true;
float Row[3] = { 1, 2, 3 };
float2 Unsized[] = { 1, 2, 3, 4 };
vector<float, 3> Templ = { 9, 8, 7 };
matrix<float, 2, 3> Small = { 1, 2, 3, 4, 5, 6 };
const float Constant = 4;
uniform extern float Qualified = -1;
float NotConstant = sin(1);
string Name = "hello" " world";
)");
  struct Case {
    const char* name;
    BaseType type;
    // A vector is one row, so float3 has 1 row and 3 columns. Zero elements means that the
    // parameter is not an array, which differs from an array of one.
    uint32_t rows, columns, elements;
    // The values lie flat, element after element and row after row.
    std::vector<float> initial;
  };
  // Initializers are evaluated while parsing. Ctor flattens float2(1, 2), works out 3 * 2 and
  // takes PI from the static constant, giving 1, 2, 6, 3.5. A single scalar spreads over all
  // components, as in Spread and Cast. Unsized has four numbers for a two-component type, hence 2
  // elements.
  const Case cases[] = {
      {"WorldViewProj", BaseType::Float, 4, 4, 0, std::vector<float>(16, 0.f)},
      {"Scalar", BaseType::Float, 1, 1, 0, {2.5f}},
      {"Pair", BaseType::Float, 1, 2, 0, {1, -2}},
      {"Spread", BaseType::Float, 1, 3, 0, {0.5f, 0.5f, 0.5f}},
      {"Ctor", BaseType::Float, 1, 4, 0, {1, 2, 6, 3.5f}},
      {"Cast", BaseType::Float, 1, 4, 0, {1, 1, 1, 1}},
      {"Half", BaseType::Float, 1, 3, 0, {0.5f, 1, 1.5f}},
      {"Count", BaseType::Int, 1, 1, 0, {7}},
      {"Flag", BaseType::Bool, 1, 1, 0, {1}},
      {"Row", BaseType::Float, 1, 1, 3, {1, 2, 3}},
      {"Unsized", BaseType::Float, 1, 2, 2, {1, 2, 3, 4}},
      {"Templ", BaseType::Float, 1, 3, 0, {9, 8, 7}},
      {"Small", BaseType::Float, 2, 3, 0, {1, 2, 3, 4, 5, 6}},
      {"Constant", BaseType::Float, 1, 1, 0, {4}},
      {"Qualified", BaseType::Float, 1, 1, 0, {-1}},
      // An initializer that is not a constant expression leaves zeros.
      {"NotConstant", BaseType::Float, 1, 1, 0, {0}},
  };
  for (const Case& c : cases) {
    const ParameterDesc& p = Param(d, c.name);
    EXPECT_EQ(p.type, c.type) << c.name;
    EXPECT_EQ(p.rows, c.rows) << c.name;
    EXPECT_EQ(p.columns, c.columns) << c.name;
    EXPECT_EQ(p.elements, c.elements) << c.name;
    // Exact comparison works because the expected numbers, such as 2.5 and 0.5, have exact binary
    // forms.
    EXPECT_EQ(p.initial, c.initial) << c.name;
  }
  EXPECT_LT(d.FindParameter("PI"), 0) << "static globals are not parameters";
  const ParameterDesc& wvp = Param(d, "WorldViewProj");
  EXPECT_EQ(wvp.semantic, "WORLDVIEWPROJECTION");
  // Annotations keep their source order; a string value lands in text and a numeric one in
  // numbers.
  ASSERT_EQ(wvp.annotations.size(), 2u);
  EXPECT_EQ(wvp.annotations[0].name, "UIName");
  EXPECT_EQ(wvp.annotations[0].text, "wvp");
  EXPECT_EQ(wvp.annotations[1].numbers, std::vector<float>{-1});
  EXPECT_EQ(Param(d, "Name").type, BaseType::String);
  // Adjacent string literals are joined, as in C.
  EXPECT_EQ(Param(d, "Name").text, "hello world");
}

TEST(EffectParser, TexturesAndSamplers) {
  const EffectDesc d = Parse(R"(
texture Tex < string ResourceName = "a.png"; >;
Texture2D Other;
sampler2D Plain;
sampler2D Linear : register(s3) = sampler_state {
  Texture = <Tex>;
  MinFilter = LINEAR; MagFilter = Point; MipFilter = NONE;
  AddressU = Clamp; ADDRESSV = wrap;
  BorderColor = 0xFF00FF00;
  MipMapLodBias = -0.5;
};
sampler Generic = sampler_state { texture = (Other); AddressU = D3DTADDRESS_MIRROR; };
)");
  EXPECT_EQ(Param(d, "Tex").type, BaseType::Texture);
  // A sampler declared without a state block has no texture to refer to.
  EXPECT_EQ(Param(d, "Plain").samplerTexture, -1);
  const ParameterDesc& s = Param(d, "Linear");
  EXPECT_EQ(s.type, BaseType::Sampler);
  EXPECT_EQ(s.samplerRegister, 3);
  EXPECT_EQ(s.samplerTexture, d.FindParameter("Tex"));
  struct Expect {
    uint32_t state;
    double value;
  };
  // In source order. State names and values match whatever their case, as ADDRESSV and wrap show.
  // The border colour 4278255360 is 0xFF00FF00 in decimal; a double holds any 32-bit value
  // exactly.
  const Expect expected[] = {{D3DSAMP_MINFILTER, D3DTEXF_LINEAR},  {D3DSAMP_MAGFILTER, D3DTEXF_POINT},
                             {D3DSAMP_MIPFILTER, D3DTEXF_NONE},    {D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP},
                             {D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP}, {D3DSAMP_BORDERCOLOR, 4278255360.0},
                             {D3DSAMP_MIPMAPLODBIAS, -0.5}};
  // The block has eight assignments but seven states, because Texture goes to samplerTexture
  // instead.
  ASSERT_EQ(s.samplerStates.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(s.samplerStates[i].state, expected[i].state) << i;
    // Stops the test here on a wrong count, since the next line reads the first number.
    ASSERT_EQ(s.samplerStates[i].value.numbers.size(), 1u) << i;
    EXPECT_EQ(s.samplerStates[i].value.numbers[0], expected[i].value) << i;
  }
  // Direct3D 9 takes the LOD bias as the bits of a float in a DWORD, unlike the enumerated states,
  // so the kind of value has to be kept with the number.
  EXPECT_EQ(s.samplerStates[6].valueType, ValueType::Float);
  // A texture in parentheses is resolved like one in angle brackets, and the next check shows that
  // a full D3D constant name serves as well as the short form.
  EXPECT_EQ(Param(d, "Generic").samplerTexture, d.FindParameter("Other"));
  EXPECT_EQ(Param(d, "Generic").samplerStates[0].value.numbers[0], D3DTADDRESS_MIRROR);

  // The compiler sees the samplers without their states, and no textures.
  EXPECT_NE(d.hlsl.find("sampler2D Linear ;"), std::string::npos) << d.hlsl;
  EXPECT_EQ(d.hlsl.find("sampler_state"), std::string::npos) << d.hlsl;
  // This one search covers the texture's name, the Texture2D declaration and the Texture
  // assignment, since all of them contain "Tex".
  EXPECT_EQ(d.hlsl.find("Tex"), std::string::npos) << d.hlsl;
}

TEST(EffectParser, TechniquesPassesAndStates) {
  // The first pass mixes the kinds of state, short and full constant names, indexed states and
  // references to parameters. Its vertex shader comes through a variable and its pixel shader is
  // compiled in place; the second pass repeats that compile expression.
  const EffectDesc d = Parse(R"(
float Ref = 0.25;
float4x4 Xf;
texture T;
sampler2D S = sampler_state { Texture = <T>; };
float4 PS(float2 uv : TEXCOORD0) : COLOR { return tex2D(S, uv); }
float4 VS(float4 p : POSITION) : POSITION { return p; }
VertexShader SharedVs = compile vs_2_0 VS();
technique First < string Script = "Technique=First;"; >
{
  pass P0 < int Order = 1; >
  {
    AlphaBlendEnable = TRUE;
    SrcBlend = SrcAlpha; DestBlend = D3DBLEND_INVSRCALPHA; BlendOp = Max;
    ZEnable = false; CullMode = None;
    ColorWriteEnable = RED | GREEN | BLUE;
    AlphaRef = <Ref>;
    FogColor = float4(1, 0, 0, 1);
    AddressU[1] = Clamp;
    ColorOp[0] = Modulate; ColorArg1[0] = Texture | Complement;
    Sampler[2] = (S);
    Texture[3] = <T>;
    WorldTransform[1] = <Xf>;
    LightEnable[0] = true;
    VertexShader = (SharedVs);
    PixelShader = compile ps_2_0 PS();
  }
  pass { VertexShader = NULL; PixelShader = compile ps_2_0 PS(); }
};
technique { pass Only { } }
)");
  ASSERT_EQ(d.techniques.size(), 2u);
  const TechniqueDesc& t = d.techniques[0];
  EXPECT_EQ(t.name, "First");
  // The annotation's text contains '=' and ';', which must not end it while inside the quotes.
  EXPECT_EQ(t.annotations.at(0).text, "Technique=First;");
  ASSERT_EQ(t.passes.size(), 2u);
  EXPECT_EQ(d.techniques[1].name, "");
  EXPECT_EQ(d.techniques[1].passes[0].name, "Only");
  // A pass that sets no shader reads as -1, the same as the explicit NULL checked further down.
  EXPECT_EQ(d.techniques[1].passes[0].vertexShader, -1);
  EXPECT_EQ(d.techniques[1].passes[0].pixelShader, -1);

  const PassDesc& p = t.passes[0];
  EXPECT_EQ(p.name, "P0");
  EXPECT_EQ(p.annotations.at(0).numbers, std::vector<float>{1});
  struct Expect {
    StateKind kind;
    uint32_t state;
    uint32_t index;
    double value;  // -1: a parameter reference
  };
  // In source order, with the number in brackets as the index, or 0 without one. The colour mask
  // is 1 | 2 | 4 = 7 for red, green and blue. WorldTransform[1] carries its index in both fields,
  // as D3DTS_WORLD + 1 and as 1. For FogColor the table holds just the first component.
  const Expect expected[] = {
      {StateKind::Render, D3DRS_ALPHABLENDENABLE, 0, 1},
      {StateKind::Render, D3DRS_SRCBLEND, 0, D3DBLEND_SRCALPHA},
      {StateKind::Render, D3DRS_DESTBLEND, 0, D3DBLEND_INVSRCALPHA},
      {StateKind::Render, D3DRS_BLENDOP, 0, D3DBLENDOP_MAX},
      {StateKind::Render, D3DRS_ZENABLE, 0, 0},
      {StateKind::Render, D3DRS_CULLMODE, 0, D3DCULL_NONE},
      {StateKind::Render, D3DRS_COLORWRITEENABLE, 0, 7},
      {StateKind::Render, D3DRS_ALPHAREF, 0, -1},
      {StateKind::Render, D3DRS_FOGCOLOR, 0, 1},
      {StateKind::Sampler, D3DSAMP_ADDRESSU, 1, D3DTADDRESS_CLAMP},
      {StateKind::TextureStage, D3DTSS_COLOROP, 0, D3DTOP_MODULATE},
      {StateKind::TextureStage, D3DTSS_COLORARG1, 0, D3DTA_TEXTURE | D3DTA_COMPLEMENT},
      {StateKind::SamplerObject, 0, 2, -1},
      {StateKind::Texture, 0, 3, -1},
      {StateKind::Transform, D3DTS_WORLD + 1, 1, -1},
  };
  // The two shader assignments are not in this list either; they are kept as the pass's shader
  // indices.
  ASSERT_EQ(p.states.size(), std::size(expected)) << "the light state is read and dropped";
  for (size_t i = 0; i < std::size(expected); ++i) {
    const StateAssignment& s = p.states[i];
    EXPECT_EQ(s.kind, expected[i].kind) << i;
    EXPECT_EQ(s.state, expected[i].state) << i;
    EXPECT_EQ(s.index, expected[i].index) << i;
    // A negative entry can mark a reference because no literal value in the table is below zero.
    if (expected[i].value < 0) {
      EXPECT_GE(s.value.parameter, 0) << i;
    } else {
      ASSERT_FALSE(s.value.numbers.empty()) << i;
      EXPECT_EQ(s.value.numbers[0], expected[i].value) << i;
    }
  }
  // The positions 7, 8 and 12 are those of AlphaRef, FogColor and Sampler in the table above, so a
  // state added before them shifts these numbers too.
  EXPECT_EQ(p.states[7].value.parameter, d.FindParameter("Ref"));
  EXPECT_EQ(p.states[8].value.numbers, (std::vector<double>{1, 0, 0, 1}));
  EXPECT_EQ(p.states[12].value.parameter, d.FindParameter("S"));

  // Shaders: the shader variable and the repeated compile expression are one shader each.
  ASSERT_EQ(d.shaders.size(), 2u);
  // The variable and the pass must hold the same index, not two equal copies of the shader.
  EXPECT_EQ(p.vertexShader, Param(d, "SharedVs").shader);
  EXPECT_EQ(d.shaders[p.vertexShader].stage, ShaderStage::Vertex);
  EXPECT_EQ(d.shaders[p.pixelShader].entry, "PS");
  EXPECT_EQ(d.shaders[p.pixelShader].profile, "ps_2_0");
  EXPECT_EQ(t.passes[1].vertexShader, -1);
  EXPECT_EQ(t.passes[1].pixelShader, p.pixelShader);

  for (const char* framework : {"technique", "pass", "Script", "SharedVs", "compile"}) {
    EXPECT_EQ(d.hlsl.find(framework), std::string::npos) << framework << " in\n" << d.hlsl;
  }
}

TEST(EffectParser, CompileArgumentsMakeAWrapperEntry) {
  // An entry point cannot be handed uniform arguments when it is compiled, so the parser writes a
  // wrapper that keeps the other parameters and passes the arguments on. Pass A covers a default
  // value and a void function with an out parameter, and pass B gives both arguments itself.
  const EffectDesc d = Parse(R"(
float Gain = 2;
float4 PS(float2 uv : TEXCOORD0, uniform float k, uniform float2 o = float2(1, 1)) : COLOR0 { return k * o.x; }
void VS(float4 p : POSITION, out float4 q : POSITION, uniform int mode) { q = p * mode; }
technique T {
  pass A { PixelShader = compile ps_2_0 PS(Gain * 2); VertexShader = compile vs_2_0 VS(3); }
  pass B { PixelShader = compile ps_2_0 PS(1, float2(0, 1)); }
}
)");
  // Both passes compile PS, but with different arguments, so they do not share a shader as equal
  // compile expressions do.
  ASSERT_EQ(d.shaders.size(), 3u);
  // The wrappers are numbered in the order of the compile expressions: pass A's pixel shader is 0
  // and its vertex shader 1.
  EXPECT_EQ(d.shaders[0].entry, "ts_entry0");
  EXPECT_NE(d.hlsl.find(
                "float4 ts_entry0(float2 uv : TEXCOORD0): COLOR0 { return PS(uv, (Gain * 2), (float2(1, 1))); }"),
            std::string::npos)
      << d.hlsl;
  // A void function is called without return, and the out parameter is passed by its name alone.
  EXPECT_NE(d.hlsl.find("void ts_entry1(float4 p : POSITION, out float4 q : POSITION) { VS(p, q, (3)); }"),
            std::string::npos)
      << d.hlsl;
  // The given argument replaces the default float2(1, 1).
  EXPECT_NE(d.hlsl.find("return PS(uv, (1), (float2(0, 1)));"), std::string::npos) << d.hlsl;
  // Uniform parameters lose their initializers; the compiler gets plain declarations.
  EXPECT_NE(d.hlsl.find("float Gain ;"), std::string::npos) << d.hlsl;
}

TEST(EffectParser, GeneratedLinesMapBackToTheSource) {
  const EffectDesc d = Parse(
      "float a;\n\n\n#define X float b;\nX\nfloat4 F() : COLOR { return 0; }\n"
      "technique T { pass { PixelShader = compile ps_2_0 F(); } }\n");
  // At least three, since what the technique leaves behind does not matter here.
  ASSERT_GE(d.hlslLines.size(), 3u);
  EXPECT_EQ(d.hlslLines[0].line, 1);
  EXPECT_EQ(d.hlslLines[1].line, 5);  // the macro's expansion stands where it was used
  EXPECT_EQ(d.hlslLines[2].line, 6);
}

TEST(EffectParser, FaultsAreReportedWithTheirLine) {
  struct Case {
    const char* source;
    const char* message;
  };
  const Case cases[] = {
      {"float4 PS() : COLOR { return 0; }\ntechnique T { pass { PixelShader = asm { ps_2_0 mov oC0, c0 }; } }",
       "test.fx(2): error: pixel shader assembly is not supported"},
      {"technique T {\n pass { Frobnicate = 1; } }", "test.fx(2): error: unknown state 'Frobnicate'"},
      {"technique T { pass { SrcBlend = Sideways; } }", "cannot read the value of state 'SrcBlend'"},
      {"sampler2D s = sampler_state { Texture = <Missing>; };", "expected a texture for 'Texture'"},
      {"sampler2D s = sampler_state { Wobble = 1; };", "unknown sampler state 'Wobble'"},
      {"technique T { pass { PixelShader = compile ps_2_0 Missing(); } }", "no function 'Missing' to compile"},
      {"float4 F() : COLOR { return 0; }\ntechnique T { pass { PixelShader = compile vs_2_0 F(); } }",
       "profile 'vs_2_0' does not fit a pixel shader"},
      {"float4 F() : COLOR { return 0; }\ntechnique T { pass { PixelShader = compile fx_2_0 F(); } }",
       "unknown shader profile 'fx_2_0'"},
      {"float4 F(uniform float k) : COLOR { return k; }\ntechnique T { pass { PixelShader = compile ps_2_0 F(); } "
       "}",
       "no argument for uniform parameter 'k'"},
      {"technique10 T { pass P {} }", "'technique10' is not supported"},
      {"technique T { pass P { ZEnable = true; }", "expected 'pass' at the end of the file"},
      {"technique T { pass P { ZEnable = true }", "unbalanced '}' in state assignment"},
      {"float a[0];", "array size of 'a' is not a constant"},
      {"float a[100000];", "array size of 'a' is not a constant"},
      {"float a[] = sin(1);", "cannot size array 'a'"},
      {"float a; float a;", "redefinition of 'a'"},
      {"float4 F( : COLOR { }", "unterminated parameter list"},
      {"float x = ;", "missing initial value of 'x'"},
      {"float4 F() { return float4(1, 2, 3, 4]; }", "unbalanced ']'"},
      {"VertexShader v[2];", "arrays of shaders are not supported"},
      {"technique T { pass { ColorOp[9] = Modulate; } }", "out of range"},
  };
  // Each source is parsed afresh, and a mismatch prints the source with the message it gave, so
  // one run shows all the failing cases.
  for (const Case& c : cases) {
    const std::string error = ParseErrorOf(c.source);
    EXPECT_NE(error.find(c.message), std::string::npos) << c.source << "\n gave: " << error;
  }
}

}  // namespace
}  // namespace platform::fx
