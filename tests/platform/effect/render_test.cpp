// The conformance set: each effect file under conformance/ drawn on the headless device and checked by the pixels
// read back; and the runtime's rules (state save and restore, parameters, links and first draws, failures).
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/device/device_fixture.h"
#include "platform/device/warm_up.h"
#include "platform/device/write_count.h"
#include "platform/effect/effect.h"
#include "platform/effect/effect_fixture.h"
#include "platform/effect/fx_compiler.h"

namespace platform {
namespace {

using namespace effect_testing;

// --- The conformance set ---

TEST_F(EffectRenderTest, BlendStatesComeFromThePassAndAreRestored) {
  auto fx = Load("blend_states.fx");
  ASSERT_TRUE(fx);
  ClearTo(kBlue);
  DrawFull(*fx);
  EXPECT_TRUE(ColorNear(Opaque(Read().at(10, 10)), 0xFF800080 /* half red over blue */, 2));
  EXPECT_EQ(RenderState(D3DRS_ALPHABLENDENABLE), FALSE);
  EXPECT_EQ(RenderState(D3DRS_SRCBLEND), D3DBLEND_ONE);
  EXPECT_EQ(RenderState(D3DRS_DESTBLEND), D3DBLEND_ZERO);

  // A fixed-function draw after End is opaque again.
  DrawScreenQuad(0, 0, 4, 4, kGreen);
  EXPECT_TRUE(ColorNear(Read().at(1, 1), kGreen));

  ASSERT_EQ(fx->SetTechnique("Lighten"), S_OK);
  ClearTo(0xFF404040);
  DrawFull(*fx);
  EXPECT_TRUE(ColorNear(Read().at(10, 10), 0xFFFF4040 /* max per channel */, 1));
  EXPECT_EQ(RenderState(D3DRS_BLENDOP), D3DBLENDOP_ADD);
}

TEST_F(EffectRenderTest, StatesTheCallerSetsAfterBeginPassWin) {
  auto fx = Load("blend_states.fx");
  ASSERT_TRUE(fx);
  ClearTo(kBlue);
  UINT passes = 0;
  ASSERT_EQ(fx->Begin(&passes, 0), S_OK);
  ASSERT_EQ(fx->BeginPass(0), S_OK);
  device().SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  DrawScreenQuad(0, 0, kWidth, kHeight, kWhite);
  fx->EndPass();
  fx->End();
  // Full red plus half the blue beneath.
  EXPECT_TRUE(ColorNear(Opaque(Read().at(10, 10)), 0xFFFF0080, 2));
  EXPECT_EQ(RenderState(D3DRS_SRCBLEND), D3DBLEND_ONE) << "End puts back what was there at Begin";
}

TEST_F(EffectRenderTest, SamplerAddressingAndFilteringComeFromSamplerState) {
  auto fx = Load("sampler_states.fx");
  ASSERT_TRUE(fx);
  // Two texels: black, white.
  auto stripes = MakeTexture(2, 1, {kBlack, kWhite});
  ASSERT_EQ(fx->SetTexture("Stripes", stripes), S_OK);
  // u runs from -1 to 2 across the 48-pixel-wide quad: thirds of 16 pixels.
  auto draw = [&](const char* technique) {
    EXPECT_EQ(fx->SetTechnique(technique), S_OK);
    ClearTo(kBlue);
    DrawPasses(*fx, 0, 0, 48, 8, kWhite, -1, 0, 2, 1);
    return Read();
  };
  Image clamp = draw("Clamp");
  EXPECT_TRUE(ColorNear(clamp.at(2, 4), kBlack));   // u < 0 clamps to the first texel
  EXPECT_TRUE(ColorNear(clamp.at(20, 4), kBlack));  // u 0.25
  EXPECT_TRUE(ColorNear(clamp.at(28, 4), kWhite));  // u 0.75
  EXPECT_TRUE(ColorNear(clamp.at(45, 4), kWhite));  // u > 1 clamps to the last texel
  Image wrap = draw("Wrap");
  EXPECT_TRUE(ColorNear(wrap.at(2, 4), kBlack));   // u -0.9 wraps to 0.1
  EXPECT_TRUE(ColorNear(wrap.at(13, 4), kWhite));  // u -0.17 wraps to 0.83
  EXPECT_TRUE(ColorNear(wrap.at(45, 4), kWhite));  // u 1.83 wraps to 0.83
  Image mirror = draw("Mirror");
  EXPECT_TRUE(ColorNear(mirror.at(2, 4), kWhite, 40));  // u -0.9 mirrors to 0.9
  // Linear filtering: half way between the texel centres the two mix.
  EXPECT_TRUE(ColorNear(mirror.at(24, 4), 0xFF8F8F8F, 4));
  Image empty = draw("Empty");
  EXPECT_TRUE(ColorNear(empty.at(10, 4), 0xFF000040)) << "an unbound texture reads (0, 0, 0, 1)";
}

TEST_F(EffectRenderTest, ParametersStartWithTheirInitialValuesAndKeepWhatIsSet) {
  auto fx = Load("initial_values.fx");
  ASSERT_TRUE(fx);
  ClearTo(kBlack);
  DrawFull(*fx);
  EXPECT_TRUE(ColorNear(Read().at(5, 5), 0xFF4080BF, 1));

  // Another size writes what fits: the first float of the vector, one float of the matrix.
  const D3DXVECTOR4 gain(4, 9, 9, 9);
  EXPECT_EQ(fx->SetVector("Gain", &gain), S_OK);
  EXPECT_EQ(fx->SetFloat("Base", 0.125f), S_OK);
  EXPECT_EQ(fx->SetBool("UseTint", TRUE), S_OK);
  EXPECT_EQ(fx->SetInt("Index", 0), S_OK);
  // Unknown names change nothing.
  EXPECT_EQ(fx->SetFloat("NoSuchParameter", 1), D3DERR_INVALIDCALL);
  EXPECT_EQ(fx->SetTexture("Gain", nullptr), D3DERR_INVALIDCALL);
  ClearTo(kBlack);
  DrawFull(*fx);
  // Base (0.125, 0.5, 0.75, 1) * 4 * 0.5, tinted red.
  EXPECT_TRUE(ColorNear(Read().at(5, 5), 0xFF400000, 1));
  float base[4] = {};
  EXPECT_EQ(fx->GetFloatArray("Base", base, 4), S_OK);
  EXPECT_EQ(base[0], 0.125f);
  EXPECT_EQ(base[1], 0.5f);

  // Raw values in the parameter's own layout.
  const float pair[2] = {0.5f, 0.5f};
  EXPECT_EQ(fx->SetValue("Pair", pair, sizeof pair), S_OK);
  const int32_t index = 1;
  EXPECT_EQ(fx->SetValue("Index", &index, sizeof index), S_OK);
  ClearTo(kBlack);
  DrawFull(*fx);
  EXPECT_TRUE(ColorNear(Read().at(5, 5), kGreen, 1));
}

TEST_F(EffectRenderTest, TwoTechniquesChosenByName) {
  auto fx = Load("two_techniques.fx");
  ASSERT_TRUE(fx);
  ASSERT_EQ(fx->GetTechniqueCount(), 2u);
  EXPECT_STREQ(fx->GetTechniqueName(1), "Green");
  EXPECT_EQ(fx->GetTechniqueName(2), nullptr);
  EXPECT_STREQ(fx->GetCurrentTechnique(), "Red") << "a fresh effect starts on its first technique";
  DrawFull(*fx);
  EXPECT_TRUE(ColorNear(Read().at(5, 5), kRed));

  EXPECT_EQ(fx->SetTechnique("Green"), S_OK);
  EXPECT_EQ(fx->SetTechnique("Purple"), D3DERR_INVALIDCALL);
  EXPECT_EQ(fx->SetTechnique(nullptr), D3DERR_INVALIDCALL);
  EXPECT_STREQ(fx->GetCurrentTechnique(), "Green") << "an unknown name keeps the technique chosen before";
  DrawFull(*fx);
  EXPECT_TRUE(ColorNear(Read().at(5, 5), kGreen));
}

TEST_F(EffectRenderTest, MultiplePassesDrawInOrder) {
  auto fx = Load("multipass.fx");
  ASSERT_TRUE(fx);
  EXPECT_EQ(fx->GetPassCount(), 2u);
  ClearTo(kBlue);
  DrawFull(*fx);
  EXPECT_TRUE(ColorNear(Read().at(5, 5), 0xFFFF8000, 1));
  EXPECT_EQ(RenderState(D3DRS_ALPHABLENDENABLE), FALSE);
}

TEST_F(EffectRenderTest, PixelShaderOnlyPassUsesTheDeviceTransforms) {
  auto fx = Load("pixel_only.fx");
  ASSERT_TRUE(fx);
  D3DXMATRIX world, identity, projection = PixelProjection();
  D3DXMatrixTranslation(&world, 16, 8, 0);
  D3DXMatrixIdentity(&identity);
  device().SetTransform(D3DTS_WORLD, &world);
  device().SetTransform(D3DTS_VIEW, &identity);
  device().SetTransform(D3DTS_PROJECTION, &projection);
  device().SetRenderState(D3DRS_LIGHTING, FALSE);
  device().SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  ClearTo(kBlack);
  UINT passes = 0;
  ASSERT_EQ(fx->Begin(&passes, 0), S_OK);
  ASSERT_EQ(fx->BeginPass(0), S_OK);
  const D3DCOLOR white[4] = {kWhite, kWhite, kWhite, kWhite};
  DrawWorldQuad(0, 0, 32, 32, white);  // lands on pixels 16..47 x 8..39
  fx->EndPass();
  fx->End();
  const Image image = Read();
  EXPECT_TRUE(ColorNear(image.at(14, 20), kBlack));
  EXPECT_TRUE(ColorNear(image.at(20, 6), kBlack));
  EXPECT_TRUE(ColorNear(image.at(49, 20), kBlack));
  // Colour (u, 1, v) from the interpolated texture coordinates.
  EXPECT_TRUE(ColorNear(image.at(17, 9), 0xFF08FF08, 2));
  EXPECT_TRUE(ColorNear(image.at(46, 38), 0xFFEFFFEF, 2));
  EXPECT_TRUE(ColorNear(image.at(32, 24), 0xFF80FF80, 2));
}

TEST_F(EffectRenderTest, SemanticsVposAndWidthsBetweenStages) {
  auto fx = Load("semantics.fx");
  ASSERT_TRUE(fx);
  const D3DXVECTOR4 toClip(2.f / kWidth, -2.f / kHeight, -1, 1);
  ASSERT_EQ(fx->SetVector("ScreenToClip", &toClip), S_OK);
  ClearTo(kBlack);
  DrawFull(*fx, 0xFF20C040);
  const Image image = Read();
  for (uint32_t y : {0u, 1u, 17u, kHeight - 1}) {
    for (uint32_t x : {0u, 1u, 2u, 33u, kWidth - 1}) {
      if ((x + y) % 2 == 1) {
        EXPECT_TRUE(ColorNear(image.at(x, y), 0xFF20C040)) << x << "," << y;
      } else {
        // (0.25, 0.5, u) with u at the pixel's centre.
        const uint32_t blue = static_cast<uint32_t>((x + 0.5f) / kWidth * 255.f + 0.5f);
        EXPECT_TRUE(ColorNear(image.at(x, y), 0xFF408000 | blue, 2)) << x << "," << y;
      }
    }
  }
}

TEST_F(EffectRenderTest, TextureLookupFunctions) {
  auto fx = Load("texture_functions.fx");
  ASSERT_TRUE(fx);
  // Level 0: red on the left, blue on the right; level 1: green.
  auto texture = MipTexture({{kRed, kBlue, kRed, kBlue}, {kGreen}}, 2);
  ASSERT_EQ(fx->SetTexture("Levels", texture), S_OK);
  struct Case {
    const char* technique;
    D3DCOLOR left, right;
  };
  for (const Case& c : {Case{"Plain", kRed, kBlue}, Case{"Lod", kGreen, kGreen}, Case{"Proj", kRed, kBlue}}) {
    ASSERT_EQ(fx->SetTechnique(c.technique), S_OK);
    ClearTo(kBlack);
    DrawFull(*fx);
    const Image image = Read();
    EXPECT_TRUE(ColorNear(image.at(12, 20), c.left)) << c.technique;
    EXPECT_TRUE(ColorNear(image.at(52, 20), c.right)) << c.technique;
  }
  ASSERT_EQ(fx->SetTechnique("Lod"), S_OK);
  ASSERT_EQ(fx->SetFloat("Lod", 0), S_OK);
  DrawFull(*fx);
  EXPECT_TRUE(ColorNear(Read().at(12, 20), kRed));
}

TEST_F(EffectRenderTest, VertexShaderMatricesMatchD3dx) {
  auto fx = Load("vertex_matrices.fx");
  ASSERT_TRUE(fx);
  const D3DXMATRIX projection = PixelProjection();
  D3DXMATRIX shift;
  D3DXMatrixTranslation(&shift, 10, 5, 0);
  ASSERT_EQ(fx->SetMatrix("WorldViewProj", &projection), S_OK);
  ASSERT_EQ(fx->SetMatrix("RowMajorWvp", &projection), S_OK);
  ASSERT_EQ(fx->SetMatrix("Shift", &shift), S_OK);
  device().SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  struct Case {
    const char* technique;
    D3DCOLOR color;
  };
  for (const Case& c : {Case{"Main", kWhite}, Case{"RowMajor", kWhite}, Case{"VertexOnly", kGreen}}) {
    ASSERT_EQ(fx->SetTechnique(c.technique), S_OK);
    ClearTo(kBlack);
    UINT passes = 0;
    ASSERT_EQ(fx->Begin(&passes, 0), S_OK);
    ASSERT_EQ(fx->BeginPass(0), S_OK);
    const D3DCOLOR white[4] = {kWhite, kWhite, kWhite, kWhite};
    DrawWorldQuad(0, 0, 20, 10, white);  // moved to 10..30 x 5..15
    fx->EndPass();
    fx->End();
    const Image image = Read();
    EXPECT_TRUE(ColorNear(image.at(11, 6), c.color)) << c.technique;
    EXPECT_TRUE(ColorNear(image.at(28, 13), c.color)) << c.technique;
    EXPECT_TRUE(ColorNear(image.at(8, 6), kBlack)) << c.technique;
    EXPECT_TRUE(ColorNear(image.at(31, 6), kBlack)) << c.technique;
    EXPECT_TRUE(ColorNear(image.at(11, 3), kBlack)) << c.technique;
    EXPECT_TRUE(ColorNear(image.at(11, 16), kBlack)) << c.technique;
  }
}

TEST_F(EffectRenderTest, AuthoringToolStyleEffect) {
  auto fx = Load("authoring_style.fx");
  ASSERT_TRUE(fx);
  EXPECT_STREQ(fx->GetString("Description"), "Desaturates the picture");
  auto picture = MakeTexture(2, 1, {0xFFFF0000, 0xFF0000FF});
  ASSERT_EQ(fx->SetTexture("Picture", picture), S_OK);
  ClearTo(kBlack);
  DrawFull(*fx);
  Image image = Read();
  EXPECT_TRUE(ColorNear(image.at(10, 10), 0xFF4C4C4C, 2));  // luma of red
  EXPECT_TRUE(ColorNear(image.at(50, 10), 0xFF1D1D1D, 2));  // luma of blue
  ASSERT_EQ(fx->SetFloat("Amount", 0), S_OK);
  DrawFull(*fx);
  EXPECT_TRUE(ColorNear(Read().at(10, 10), kRed));
}

// --- The runtime's rules ---

TEST_F(EffectRenderTest, ValuesReachARunningPassAtCommitChanges) {
  auto fx = Load("initial_values.fx");
  ASSERT_TRUE(fx);
  ClearTo(kBlack);
  UINT passes = 0;
  ASSERT_EQ(fx->Begin(&passes, 0), S_OK);
  ASSERT_EQ(fx->BeginPass(0), S_OK);
  fx->SetFloat("Gain", 0);
  DrawScreenQuad(0, 0, 8, 8, kWhite);  // still drawn with the values BeginPass took
  ASSERT_EQ(fx->CommitChanges(), S_OK);
  DrawScreenQuad(8, 0, 16, 8, kWhite);
  fx->EndPass();
  fx->End();
  const Image image = Read();
  EXPECT_TRUE(ColorNear(image.at(3, 3), 0xFF4080BF, 1));
  EXPECT_TRUE(ColorNear(Opaque(image.at(11, 3)), kBlack, 1));
}

TEST_F(EffectRenderTest, EndRestoresStatesTexturesAndTheFixedFunctionPipeline) {
  auto fx = Load("sampler_states.fx");
  ASSERT_TRUE(fx);
  auto stripes = MakeTexture(2, 1, {kBlack, kWhite});
  auto other = MakeTexture(1, 1, {kGreen});
  fx->SetTexture("Stripes", stripes);
  device().SetTexture(0, other);
  device().SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR);
  ASSERT_EQ(fx->SetTechnique("Clamp"), S_OK);
  DrawFull(*fx);
  ComPtr<BaseTexture> bound;
  device().GetTexture(0, &bound);
  EXPECT_EQ(bound.Get(), static_cast<BaseTexture*>(other.Get()));
  DWORD address = 0;
  device().GetSamplerState(0, D3DSAMP_ADDRESSU, &address);
  EXPECT_EQ(address, D3DTADDRESS_MIRROR);
  EXPECT_EQ(device().GetShaderProgram(), nullptr);

  // With D3DXFX_DONOTSAVESTATE the pass's states stay.
  UINT passes = 0;
  ASSERT_EQ(fx->Begin(&passes, D3DXFX_DONOTSAVESTATE), S_OK);
  ASSERT_EQ(fx->BeginPass(0), S_OK);
  fx->EndPass();
  fx->End();
  device().GetSamplerState(0, D3DSAMP_ADDRESSU, &address);
  EXPECT_EQ(address, D3DTADDRESS_CLAMP);
  EXPECT_NE(device().GetShaderProgram(), nullptr);
  device().SetShaderProgram(nullptr);
}

TEST_F(EffectRenderTest, MakingAnEffectLeavesTheDeviceAndItsTargetsAsTheyWere) {
  // A new effect draws each pass once on its own to have its programs ready; the caller sees none of it.
  ComPtr<Texture> canvas;
  ASSERT_EQ(device().CreateTexture(kWidth, kHeight, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                   &canvas, nullptr),
            S_OK);
  ComPtr<Surface> canvasSurface, backBuffer;
  ASSERT_EQ(canvas->GetSurfaceLevel(0, &canvasSurface), S_OK);
  device().GetRenderTarget(0, &backBuffer);
  ClearTo(kBlue);
  ASSERT_EQ(device().SetRenderTarget(0, canvasSurface.Get()), S_OK);
  device().Clear(0, nullptr, D3DCLEAR_TARGET, kGreen, 1.f, 0);
  const D3DVIEWPORT9 viewport{2, 3, 20, 10, 0.25f, 0.75f};
  device().SetViewport(&viewport);
  const RECT scissor{1, 2, 30, 40};
  device().SetScissorRect(&scissor);
  ComPtr<VertexBuffer> stream;
  ASSERT_EQ(device().CreateVertexBuffer(256, 0, 0, D3DPOOL_MANAGED, &stream, nullptr), S_OK);
  device().SetStreamSource(0, stream, 32, 28);
  device().SetFVF(testing::kWorldFvf);
  auto texture = MakeTexture(1, 1, {kRed});
  device().SetTexture(0, texture);
  device().SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  ComPtr<Surface> depth;
  ASSERT_EQ(device().CreateDepthStencilSurface(kWidth, kHeight, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE,
                                               &depth, nullptr),
            S_OK);
  device().SetDepthStencilSurface(depth.Get());

  auto fx = Make(ReadConformanceFile("blend_states.fx") + "\n// made while a target of the caller is bound\n");
  ASSERT_TRUE(fx);
  EXPECT_STREQ(fx->GetCurrentTechnique(), fx->GetTechniqueName(0));
  ComPtr<Surface> target;
  device().GetRenderTarget(0, &target);
  EXPECT_EQ(target.Get(), canvasSurface.Get());
  ComPtr<Surface> depthAfter;
  device().GetDepthStencilSurface(&depthAfter);
  EXPECT_EQ(depthAfter.Get(), depth.Get());
  D3DVIEWPORT9 v{};
  device().GetViewport(&v);
  EXPECT_TRUE(v.X == viewport.X && v.Y == viewport.Y && v.Width == viewport.Width && v.Height == viewport.Height &&
              v.MinZ == viewport.MinZ && v.MaxZ == viewport.MaxZ);
  RECT r{};
  device().GetScissorRect(&r);
  EXPECT_TRUE(r.left == scissor.left && r.top == scissor.top && r.right == scissor.right &&
              r.bottom == scissor.bottom);
  ComPtr<VertexBuffer> boundStream;
  UINT offset = 0, stride = 0;
  device().GetStreamSource(0, &boundStream, &offset, &stride);
  EXPECT_EQ(boundStream.Get(), stream.Get());
  EXPECT_EQ(offset, 32u);
  EXPECT_EQ(stride, 28u);
  DWORD fvf = 0;
  device().GetFVF(&fvf);
  EXPECT_EQ(fvf, testing::kWorldFvf);
  ComPtr<BaseTexture> boundTexture;
  device().GetTexture(0, &boundTexture);
  EXPECT_EQ(boundTexture.Get(), static_cast<BaseTexture*>(texture.Get()));
  EXPECT_EQ(RenderState(D3DRS_ALPHABLENDENABLE), TRUE);
  EXPECT_EQ(device().GetShaderProgram(), nullptr);
  // Neither the caller's target nor the back buffer was drawn on.
  const Image drawn = Read(canvasSurface.Get());
  for (D3DCOLOR pixel : drawn.pixels) ASSERT_EQ(Opaque(pixel), kGreen);
  device().SetRenderTarget(0, backBuffer.Get());
  const Image screen = Read();
  for (D3DCOLOR pixel : screen.pixels) ASSERT_EQ(Opaque(pixel), kBlue);
}

TEST_F(EffectRenderTest, AMatrixDrawsWithItsOwnValuesAfterTheEffectIsMade) {
  // Making the effect draws its pass once with other matrices; its first real draw has the file's values.
  auto fx = Make(R"(
float4x4 Mix = { 0, 1, 0, 1,  1, 0, 0, 1,  0, 0, 1, 1,  0, 0, 0, 1 };
float4 PS() : COLOR0 { return mul(float4(1, 0, 0, 0), Mix); }
technique T { pass { PixelShader = compile ps_2_0 PS(); } }
)");
  ASSERT_TRUE(fx);
  ClearTo(kBlack);
  DrawFull(*fx);
  EXPECT_TRUE(ColorNear(Opaque(Read().at(20, 20)), kGreen));
}

TEST_F(EffectRenderTest, APixelShaderMayReadWhatTheVertexShaderLeavesOut) {
  // GL refuses to link an input no output feeds; Direct3D 9 draws, and so must we.
  auto fx = Make(R"(
float4 VS(float4 p : POSITION, out float2 t : TEXCOORD0) : POSITION { t = 0.5; return float4(p.x / 32 - 1, 1 - p.y / 24, 0, 1); }
float4 PS(float2 a : TEXCOORD1, float4 c : COLOR1, float2 t : TEXCOORD0) : COLOR0 { return float4(a, c.x, t.x); }
technique T { pass { VertexShader = compile vs_3_0 VS(); PixelShader = compile ps_3_0 PS(); } }
)");
  ASSERT_TRUE(fx);
  ClearTo(kBlue);
  DrawFull(*fx);
  EXPECT_TRUE(ColorNear(Read().at(20, 20), 0x80000000, 1));
}

TEST_F(EffectRenderTest, CallsOutOfOrderFail) {
  auto fx = Load("two_techniques.fx");
  ASSERT_TRUE(fx);
  UINT passes = 0;
  EXPECT_EQ(fx->BeginPass(0), D3DERR_INVALIDCALL);
  EXPECT_EQ(fx->End(), D3DERR_INVALIDCALL);
  ASSERT_EQ(fx->Begin(&passes, 0), S_OK);
  EXPECT_EQ(fx->Begin(&passes, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(fx->SetTechnique("Green"), D3DERR_INVALIDCALL);
  EXPECT_EQ(fx->BeginPass(1), D3DERR_INVALIDCALL);
  EXPECT_EQ(fx->CommitChanges(), D3DERR_INVALIDCALL);
  ASSERT_EQ(fx->BeginPass(0), S_OK);
  EXPECT_EQ(fx->BeginPass(0), D3DERR_INVALIDCALL);
  // A lost device ends what was begun.
  EXPECT_EQ(fx->OnLostDevice(), S_OK);
  EXPECT_EQ(fx->OnResetDevice(), S_OK);
  EXPECT_EQ(device().GetShaderProgram(), nullptr);
  EXPECT_EQ(fx->Begin(&passes, 0), S_OK);
  EXPECT_EQ(fx->End(), S_OK);
}

// A parameter set to a render target (the default pool) lets it go when the device is lost, so that the device
// resets once the target's owner has let go of it too; a parameter set to a managed texture, which lives through
// the loss, keeps it.
TEST_F(EffectRenderTest, ALostDeviceResetsThoughAParameterWasSetToARenderTarget) {
  auto fx = Load("sampler_states.fx");
  ASSERT_TRUE(fx);
  ComPtr<Texture> target, picture;
  ASSERT_EQ(
      device().CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr),
      D3D_OK);
  ASSERT_EQ(device().CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &picture, nullptr), D3D_OK);
  ASSERT_EQ(fx->SetTexture("Stripes", target.Get()), S_OK);
  ASSERT_EQ(fx->SetTexture("Nothing", picture.Get()), S_OK);
  device().NotifyLost();
  EXPECT_EQ(fx->OnLostDevice(), S_OK);
  target = nullptr;  // the owner's own lost-device step
  D3DPRESENT_PARAMETERS params = device().PresentParameters();
  EXPECT_EQ(device().Reset(&params), D3D_OK);
  picture->AddRef();
  EXPECT_EQ(picture->Release(), 2u) << "the managed texture's parameter let it go";
}

TEST_F(EffectRenderTest, LinksAndFirstDrawsInADeferredScopeWaitAndComeOneAtATime) {
  ComPtr<Surface> target;
  ASSERT_EQ(device().GetRenderTarget(0, &target), S_OK);
  // First draws go to a target of their own: the bound one is not written.
  const uint64_t targetWrites = RenderTargetWriteCount(target.Get());
  auto firstDraws = [this] { return WarmUpOf(device()).FirstDrawCount(); };
  auto programs = [] { return Device::LiveGlObjects().programs; };
  // Two techniques of one pass each: two new programs, each linked and drawn once.
  const std::string source = ReadConformanceFile("two_techniques.fx") + "\n// linked and drawn later\n";
  ComPtr<Effect> fx;
  uint64_t drawn = firstDraws();
  int64_t linked = programs();
  {
    const WarmUpService::Deferral later(WarmUpOf(device()));
    fx = Make(source);
  }
  ASSERT_TRUE(fx);
  EXPECT_EQ(firstDraws(), drawn);
  EXPECT_EQ(programs(), linked);
  EXPECT_EQ(WarmUpOf(device()).QueuedCount(), 1u);
  // A step at a time: the two links, then the two first draws.
  EXPECT_FALSE(WarmUpOf(device()).Step([] { return true; }));
  EXPECT_EQ(programs() - linked, 1);
  EXPECT_EQ(firstDraws(), drawn);
  EXPECT_FALSE(WarmUpOf(device()).Step([] { return true; }));
  EXPECT_EQ(programs() - linked, 2);
  EXPECT_FALSE(WarmUpOf(device()).Step([] { return true; }));
  EXPECT_EQ(firstDraws() - drawn, 1u);
  EXPECT_TRUE(WarmUpOf(device()).Step([] { return false; }));
  EXPECT_EQ(firstDraws() - drawn, 2u);
  EXPECT_EQ(WarmUpOf(device()).QueuedCount(), 0u);
  EXPECT_EQ(RenderTargetWriteCount(target.Get()), targetWrites);
  // An effect made again from the source queues nothing: its programs are linked and drawn.
  {
    const WarmUpService::Deferral later(WarmUpOf(device()));
    EXPECT_TRUE(Make(source));
  }
  EXPECT_EQ(WarmUpOf(device()).QueuedCount(), 0u);
  // An effect released before its turn leaves the queue; without the scope everything comes at once.
  {
    const WarmUpService::Deferral later(WarmUpOf(device()));
    EXPECT_TRUE(Make(ReadConformanceFile("two_techniques.fx") + "\n// released before its turn\n"));
  }
  EXPECT_EQ(WarmUpOf(device()).QueuedCount(), 0u);
  drawn = firstDraws();
  linked = programs();
  const ComPtr<Effect> now = Make(ReadConformanceFile("two_techniques.fx") + "\n// linked and drawn at once\n");
  EXPECT_TRUE(now);
  EXPECT_EQ(firstDraws() - drawn, 2u);
  EXPECT_EQ(programs() - linked, 2);
  // An effect used before its turn links at that use and draws as any other.
  ComPtr<Effect> early;
  {
    const WarmUpService::Deferral later(WarmUpOf(device()));
    early = Make(ReadConformanceFile("two_techniques.fx") + "\n// used before its turn\n");
  }
  ASSERT_TRUE(early);
  for (const char* technique : {"Red", "Green"}) {
    ASSERT_EQ(early->SetTechnique(technique), S_OK);
    ClearTo(kBlack);
    DrawPasses(*early, 0, 0, 8, 8);
    EXPECT_TRUE(ColorNear(Opaque(Read().at(3, 3)), technique[0] == 'R' ? 0xFFFF0000 : 0xFF00FF00, 1));
  }
  EXPECT_TRUE(WarmUpOf(device()).Step([] { return false; }));
  EXPECT_EQ(WarmUpOf(device()).QueuedCount(), 0u);
}

// A warm-up service that stops drops what it queued and from then on leaves every piece of the work to be done the
// plain way: an effect made in a deferral links and first-draws at once, a source queued for translation is not,
// nothing is handed to a worker or noted. An effect dropped from the queue links at its first use and draws as any
// other; the service started again defers as before.
TEST_F(EffectRenderTest, AStoppedWarmUpServiceLeavesTheWorkToBeDoneAtOnce) {
  WarmUpService& warmUp = WarmUpOf(device());
  const std::string source = ReadConformanceFile("two_techniques.fx");
  ComPtr<Effect> dropped;
  {
    const WarmUpService::Deferral later(warmUp);
    dropped = Make(source + "\n// dropped from the queue\n");
  }
  ASSERT_TRUE(dropped);
  EXPECT_EQ(warmUp.QueuedCount(), 1u);
  warmUp.Stop();
  EXPECT_FALSE(warmUp.Running());
  EXPECT_EQ(warmUp.QueuedCount(), 0u);
  uint64_t drawn = warmUp.FirstDrawCount();
  {
    const WarmUpService::Deferral later(warmUp);
    EXPECT_FALSE(warmUp.Defers());
    EXPECT_TRUE(Make(source + "\n// made while the service is stopped\n"));
  }
  EXPECT_EQ(warmUp.QueuedCount(), 0u);
  EXPECT_EQ(warmUp.FirstDrawCount() - drawn, 2u);
  const uint64_t ahead = EffectsTranslatedAhead();
  PrepareEffectSource(device(), source + "\n// queued while the service is stopped\n");
  EXPECT_EQ(warmUp.PendingTranslations(), 0u);
  warmUp.FinishTranslations();
  EXPECT_EQ(EffectsTranslatedAhead(), ahead);
  EXPECT_EQ(warmUp.HandDrawAhead(testing::kScreenFvf), 0u);
  warmUp.RecordDrawStates(true);
  EXPECT_FALSE(warmUp.RecordsDrawStates());
  for (const char* technique : {"Red", "Green"}) {
    ASSERT_EQ(dropped->SetTechnique(technique), S_OK);
    ClearTo(kBlack);
    DrawPasses(*dropped, 0, 0, 8, 8);
    EXPECT_TRUE(ColorNear(Opaque(Read().at(3, 3)), technique[0] == 'R' ? kRed : kGreen, 1));
  }
  warmUp.Start();
  drawn = warmUp.FirstDrawCount();
  ComPtr<Effect> again;
  {
    const WarmUpService::Deferral later(warmUp);
    again = Make(source + "\n// made once the service runs again\n");
  }
  ASSERT_TRUE(again);
  EXPECT_EQ(warmUp.QueuedCount(), 1u);
  EXPECT_TRUE(warmUp.Step([] { return false; }));
  EXPECT_EQ(warmUp.FirstDrawCount() - drawn, 2u);
}

// A device whose options turn the translation worker and the later links and first draws off does that work at
// once, as a stopped service would, while the rest of its service runs: a source prepared ahead is translated only
// when its effect is made, and an effect made in a deferral links and first-draws there and draws.
class EffectRenderWithoutWorkAheadTest : public EffectRenderTest {
 protected:
  void SetUp() override {
    deviceOptions_.warmUp.translationWorker = false;
    deviceOptions_.warmUp.laterFirstDraws = false;
    EffectRenderTest::SetUp();
  }
};

TEST_F(EffectRenderWithoutWorkAheadTest, TheEffectsWorkIsDoneWhenTheyAreMade) {
  WarmUpService& warmUp = WarmUpOf(device());
  ASSERT_TRUE(warmUp.Running());
  const std::string source = ReadConformanceFile("two_techniques.fx") + "\n// with no work ahead\n";
  const uint64_t ahead = EffectsTranslatedAhead();
  PrepareEffectSource(device(), source);
  EXPECT_EQ(warmUp.PendingTranslations(), 0u);
  warmUp.FinishTranslations();
  EXPECT_EQ(EffectsTranslatedAhead(), ahead);
  const uint64_t drawn = warmUp.FirstDrawCount();
  ComPtr<Effect> fx;
  {
    const WarmUpService::Deferral later(warmUp);
    EXPECT_FALSE(warmUp.Defers());
    fx = Make(source);
  }
  ASSERT_TRUE(fx);
  EXPECT_EQ(warmUp.QueuedCount(), 0u);
  EXPECT_EQ(warmUp.FirstDrawCount() - drawn, 2u);
  for (const char* technique : {"Red", "Green"}) {
    ASSERT_EQ(fx->SetTechnique(technique), S_OK);
    ClearTo(kBlack);
    DrawPasses(*fx, 0, 0, 8, 8);
    EXPECT_TRUE(ColorNear(Opaque(Read().at(3, 3)), technique[0] == 'R' ? kRed : kGreen, 1));
  }
  warmUp.RecordDrawStates(true);
  EXPECT_TRUE(warmUp.RecordsDrawStates()) << "the states noted ahead are a part of their own";
  warmUp.RecordDrawStates(false);
}

class EffectRenderWithWorkerTest : public EffectRenderTest {
 protected:
  void SetUp() override {
    deviceOptions_.drawAheadWorker = DrawAheadWorkerUse::kOn;
    EffectRenderTest::SetUp();
  }
};

TEST_F(EffectRenderWithWorkerTest, FirstDrawsMadeLaterAreDrawnOnlyAfterTheWorkerHasDrawnThem) {
  ComPtr<Surface> target;
  ASSERT_EQ(device().GetRenderTarget(0, &target), S_OK);
  const uint64_t targetWrites = RenderTargetWriteCount(target.Get());
  // Three effects of two single-pass techniques: six programs, each first drawn by the worker, then here.
  std::vector<ComPtr<Effect>> effects;
  {
    const WarmUpService::Deferral later(WarmUpOf(device()));
    for (const char* salt : {"one", "two", "three"}) {
      effects.push_back(Make(ReadConformanceFile("two_techniques.fx") + "\n// worker " + salt + "\n"));
      ASSERT_TRUE(effects.back());
    }
  }
  EXPECT_EQ(WarmUpOf(device()).QueuedCount(), 3u);
  const uint64_t drawn = WarmUpOf(device()).FirstDrawCount();
  const uint64_t worker = WarmUpOf(device()).DrawsMadeByWorker();
  // Frames of the player's loop: a step at a time, never waiting. At every moment the first draws made here are
  // no more than the worker has made.
  bool finished = false;
  size_t calls = 0;
  while (!finished) {
    finished = WarmUpOf(device()).Step([] { return true; });
    ++calls;
    const uint64_t here = WarmUpOf(device()).FirstDrawCount() - drawn;
    const uint64_t there = WarmUpOf(device()).DrawsMadeByWorker() - worker;
    ASSERT_LE(here, there) << "after call " << calls;
    if (!finished) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  EXPECT_EQ(WarmUpOf(device()).FirstDrawCount() - drawn, 6u);
  EXPECT_EQ(WarmUpOf(device()).DrawsMadeByWorker() - worker, 6u);
  EXPECT_EQ(WarmUpOf(device()).QueuedCount(), 0u);
  EXPECT_EQ(RenderTargetWriteCount(target.Get()), targetWrites);
  // The effects draw as they would have.
  for (const char* technique : {"Red", "Green"}) {
    ASSERT_EQ(effects[1]->SetTechnique(technique), S_OK);
    ClearTo(kBlack);
    DrawPasses(*effects[1], 0, 0, 8, 8);
    EXPECT_TRUE(ColorNear(Opaque(Read().at(3, 3)), technique[0] == 'R' ? 0xFFFF0000 : 0xFF00FF00, 1));
  }
}

TEST_F(EffectRenderTest, FailuresYieldNoEffectAndAMessage) {
  struct Case {
    const char* source;
    const char* message;
  };
  const Case cases[] = {
      {"technique T { pass { PixelShader = compile ps_2_0 Missing(); } }",
       "bad.fx(1): error: no function 'Missing'"},
      {"float4 PS() : COLOR {\n return nothing;\n}\ntechnique T { pass { PixelShader = compile ps_2_0 PS(); } }",
       "bad.fx(2): error: 'nothing'"},
      {"float4 PS() : COLOR { return 0; }\ntechnique T { pass { PixelShader = asm { ps_2_0 }; } }",
       "bad.fx(2): error: pixel shader assembly is not supported"},
      {"#error no", "bad.fx(1): error: #error no"},
      {"\xff\xfe\x00garbage{{{", "bad.fx(1): error:"},
  };
  for (const Case& c : cases) {
    ComPtr<Effect> fx;
    std::string errors;
    const std::string source = c.source;
    EXPECT_EQ(CreateEffect(&device(), source.data(), source.size(), &fx, &errors, {}, "bad.fx"), E_FAIL);
    EXPECT_FALSE(fx);
    EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
  }
  ComPtr<Effect> fx;
  EXPECT_EQ(CreateEffect(nullptr, "x", 1, &fx, nullptr), D3DERR_INVALIDCALL);
  EXPECT_EQ(CreateEffect(&device(), nullptr, 4, &fx, nullptr), D3DERR_INVALIDCALL);
}

}  // namespace
}  // namespace platform
