/*
 * Draws a picture whose lower part is covered by rippling water that mirrors the part above.
 * PreparePart builds the quads and the bump map, starts resampling the picture on a worker and, in
 * its last part, takes the result and lays out the geometry through UpdateCamera. Advance turns a
 * small bump matrix with time, and Render draws the picture, then the water quad with that matrix,
 * then two tinted quads blended over it. The bump map is either a stored texture or one
 * BuildBumpMap makes by rendering a ripple picture and turning its heights into slopes.
 * OnResetDevice, Render and BuildBumpMap share the device's stage states, so each sets those it
 * depends on or puts them back for the next draw.
 */
#include "lights/lake_light.h"

#include <algorithm>
#include <cmath>

#include "core/archive.h"
#include "core/param_read.h"
#include "document/pictures_ahead.h"
#include "lights/light_common.h"
#include "platform/image/d3dx_texture.h"
#include "render/buffer_lock.h"
#include "render/d3d_helpers.h"
#include "render/device_values.h"
#include "render/vertex_formats.h"

// ---- Without a device: the layout and the bump rotation -------------------------------------------------

std::array<LakeVertex, 6> LayoutLakeVertices(float w, float h, float a, float s) {
  // The water takes the lowest share a of the height. The first coordinate pair addresses the bump
  // map, the second the reflection, whose v runs backwards from the water line to give the mirror
  // image. With h 600 and a 0.25 the line is at 450, and v goes from 0.75 there to 0.5 at the
  // bottom edge. When a exceeds 0.5, v ends below 0 and relies on mirrored addressing: a of 0.6
  // gives -0.2, read as 0.2.
  const float line = (1.0f - a) * h;
  const LakeVertex topLeft{0, line, 0, 0.01f, 0.01f, 0, 1.0f - a};
  const LakeVertex bottomLeft{0, h, 0, 0.01f, s, 0, 1.0f - 2.0f * a};
  const LakeVertex bottomRight{w, h, 0, s, s, 1, 1.0f - 2.0f * a};
  const LakeVertex topRight{w, line, 0, s, 0.01f, 1, 1.0f - a};
  return {topLeft, bottomLeft, bottomRight, topLeft, bottomRight, topRight};
}

// A rotation scaled to 0.04, in the order 00, 01, 10, 11 that SetWaterStages passes on. Time 0
// gives {0.04, 0, 0, 0.04}, and a full turn takes about 1.4 units of time (2 pi / 4.5). The scale
// bounds the ripple: a bump of 1 along one axis moves the reflection lookup by 0.04 of the
// texture.
std::array<float, 4> LakeBumpMatrix(float time) {
  const float angle = 4.5f * time;
  const float c = 0.04f * std::cos(angle), s = 0.04f * std::sin(angle);
  return {c, -s, s, c};
}

// ---- The light ------------------------------------------------------------------------------------------

FakeLake2D::FakeLake2D() {
  speed.Configure(0.02f, 0.0f, 50);
}

void FakeLake2D::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  // Older bodies do not carry these values, so the members keep what they held before. The reads
  // follow the order of the stream and must not be rearranged.
  if (version >= 2) {
    ReadAndNotify(archive, bumpTiling);
    ReadAndNotify(archive, speed);
    ReadAndNotify(archive, waterLine);
    ReadAndNotify(archive, bumpFade);
    ReadAndNotify(archive, tintOpacity);
    ReadAndNotify(archive, tintFade);
    archive.stream->ReadUInt(bumpAmplitude.value);
    archive.stream->ReadUInt(shoreHeight.value);
    archive.stream->ReadInt(reflectionSize.value);
    archive.stream->ReadULong(tintColour.value);
  }
  ReadGuid(archive, bumpGuid);
  archive.stream->ReadWString(bumpName);
  bool flag = bumpFlag != 0;
  archive.stream->ReadBool(flag);
  bumpFlag = flag ? 1 : 0;
  ReadLightBaseRecord(archive, *this);
}

// Side of the square reflection in pixels: settings 0 to 4 give 128 to 2048, and others are
// clamped to the nearer end. The resampling calls clamp the same way, so the size and the copy
// agree.
int FakeLake2D::ReflectionEdge() const {
  return 128 << std::clamp(reflectionSize.value, 0, 4);
}

bool FakeLake2D::AppendScreenRect(ScreenRectList& list) {
  return AppendViewportRect(list);
}

namespace {

// Swaps red and blue: 0x00FF8040 becomes 0x004080FF. Alpha comes out 0, so callers that want an
// opaque colour must OR it in.
D3DCOLOR ColorrefToD3D(uint32_t ref) {
  return ((ref & 0xFF) << 16) | (ref & 0xFF00) | ((ref >> 16) & 0xFF);
}

}  // namespace

// After the picture: the lake's quads and bump map, the picture read back and resampled for the reflection on a
// worker thread, then the reflection made from it.
void FakeLake2D::NotePictures() const {
  NoteGuidImageAhead(bumpGuid);
}

bool FakeLake2D::PreparePart(int part) {
  switch (part) {
    case 0: return DS_2D_Light::PreparePart(0);
    case 1: {
      lakeQuad.CreateVertices(6, sizeof(LakeVertex), D3DFVF_XYZ | D3DFVF_TEX2);
      lakeQuad.primType = D3DPT_TRIANGLELIST;
      lakeQuad.primCount = 2;
      const D3DCOLOR tint = ColorrefToD3D(tintColour.value);
      // The rectangles stay empty here; LayoutLake places both quads once the picture's size is
      // used in part 3.
      tintQuad.InitWorldColorQuad(RectF{}, 0xFF000000 | tint);
      shoreStrip.InitWorldColorQuad(RectF{}, 0xFF000000 | tint);
      // The tint runs between m and o, and the shore strip carries on from o to nothing, so both
      // must use the same o to meet without a step. Opacity 0.8 with fade 0.25 gives m 0.8 and o
      // 0.6.
      const float m = tintOpacity.result, o = (1.0f - tintFade.result) * m;
      tintQuad.SetWorldCornerAlphas(m, m, o, o);
      shoreStrip.SetWorldCornerAlphas(o, o, 0.0f, 0.0f);
      BuildBumpMap();
      return true;
    }
    case 2:
      // The resampling alone (a picture of 2048 x 2048 to 256 x 256) would fill most of a frame.
      reflectionAhead = SquareTextureCopyAhead(imageInfo.texture.Get(), std::clamp(reflectionSize.value, 0, 4));
      return true;
    case 3: {
      UpdateCamera();
      if (DS_DocResManager* document = CurrentDocument()) {
        // The bump map the project stored wins over one made here.
        if (IDirect3DTexture9* stored = document->GetTextureByGuid(bumpGuid)) bumpMap = TextureRef(stored);
      }
      // While this flag is set, BuildBumpMap returns at once and leaves bumpMap alone. Clearing it
      // here lets later calls build a map.
      bumpMapPending = false;
      return true;
    }
    default: return false;
  }
}

// Only part 3 takes the worker's result, so only it has something to wait for.
bool FakeLake2D::WaitForPart(int part, std::chrono::milliseconds limit) {
  return part != 3 || reflectionAhead.WaitForWorker(limit);
}

void FakeLake2D::UpdateCamera() {
  DS_2D_Light::UpdateCamera();
  // Takes the copy begun in part 2. If none was started, the picture is resampled here, on the
  // calling thread, which can be slow for a large picture.
  if (reflectionAhead.Started()) {
    reflection = reflectionAhead.Take();
  } else {
    StoreSquareTextureCopy(reflection, imageInfo.texture.Get(), std::clamp(reflectionSize.value, 0, 4));
  }
  LayoutLake();
}

void FakeLake2D::LayoutLake() {
  const float w = static_cast<float>(imageInfo.width), h = static_cast<float>(imageInfo.height);
  const float a = WaterLine();
  const std::array<LakeVertex, 6> vertices = LayoutLakeVertices(w, h, a, bumpTiling.result);
  {
    VertexLock locked(lakeQuad);
    // Writing with another stride would put vertices at wrong offsets, so a buffer that is not
    // laid out as LakeVertex is left untouched.
    if (locked && locked.Layout().stride == sizeof(LakeVertex)) {
      for (int i = 0; i < locked.Count(6); ++i) *locked.As<LakeVertex>(i) = vertices[static_cast<size_t>(i)];
    }
  }
  // The same line as in LayoutLakeVertices, so the tint covers exactly the water and the strip
  // ends where it begins. With h 600, a 0.25 and a shore of 40, the tint spans 450 to 600 and the
  // strip 410 to 450.
  const float line = (1.0f - a) * h;
  tintQuad.WriteWorldRect(0.0f, line, w, a * h);
  const float shore = static_cast<float>(shoreHeight.value);
  shoreStrip.WriteWorldRect(0.0f, line - shore, w, shore);
}

// Stage 0 draws no colour of its own: it reads a (du, dv) pair, multiplies it by the bump matrix
// and adds the result to the coordinates of stage 1, which then shows the reflection alone. Both
// stages must therefore be set together, with the bump map in stage 0.
void FakeLake2D::SetWaterStages() {
  IDirect3DDevice9* device = CurrentDevice();
  if (device == nullptr) return;
  device->SetTexture(0, bumpMap.Get());
  device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  // These states take a DWORD that holds the bits of a float; an ordinary conversion would turn
  // 0.04 into 0.
  device->SetTextureStageState(0, D3DTSS_BUMPENVMAT00, FloatBits(bumpMatrix[0]));
  device->SetTextureStageState(0, D3DTSS_BUMPENVMAT01, FloatBits(bumpMatrix[1]));
  device->SetTextureStageState(0, D3DTSS_BUMPENVMAT10, FloatBits(bumpMatrix[2]));
  device->SetTextureStageState(0, D3DTSS_BUMPENVMAT11, FloatBits(bumpMatrix[3]));
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_BUMPENVMAP);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
  device->SetTexture(1, reflection.Get());
  device->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
}

void FakeLake2D::OnResetDevice() {
  if (IDirect3DDevice9* device = CurrentDevice()) {
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    device->SetTransform(D3DTS_WORLD, &identity);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFF);
    device->SetRenderState(D3DRS_DITHERENABLE, TRUE);
    device->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    for (DWORD sampler = 0; sampler < 2; ++sampler) {
      device->SetSamplerState(sampler, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
      device->SetSamplerState(sampler, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
      device->SetSamplerState(sampler, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR);
      device->SetSamplerState(sampler, D3DSAMP_ADDRESSV, D3DTADDRESS_MIRROR);
    }
    device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    device->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // Puts sampler 0 back to clamping after the loop above; sampler 1 keeps the mirrored
    // addressing that the reflection's v may need. Stage 1 is switched off again below, so that
    // plain draws use stage 0 alone.
    SetWaterStages();
    device->SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  }
  if (DS_DocResManager* document = CurrentDocument()) document->OnResetDevice();
  // Tries the largest multiple of the back buffer first and keeps the first size that succeeds.
  // With a count of 2 and a back buffer of 1920 x 1080 it asks for 3840 x 2160, then 1920 x 1080.
  for (int k = RenderTargetScaleCount; k >= 1; --k) {
    if (targets.Resize(static_cast<uint32_t>(k) * BackBufferWidth, static_cast<uint32_t>(k) * BackBufferHeight))
      break;
  }
}

void FakeLake2D::Advance(float t) {
  camera.Advance(t);
  speed.Tick(t);
  // Computed after the tick, so it uses the clock's new value; SetWaterStages hands it to the
  // device at the next Render.
  bumpMatrix = LakeBumpMatrix(speed.localTime);
}

void FakeLake2D::Render(int frame) {
  IDirect3DDevice9* device = CurrentDevice();
  if (device == nullptr) return;
  device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
  // The picture is drawn with the plain stage the frame ends with (after a reset stage 0 still holds the
  // bump operation, which would draw the first frame's picture white).
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  DS_2D_Light::Render(frame);
  if (lakeQuad.vb) {
    SetNodeTransforms(lakeQuad);
    SetWaterStages();
    device->SetShaderProgram(nullptr);
    device->SetFVF(D3DFVF_XYZ | D3DFVF_TEX2);
    device->SetStreamSource(0, lakeQuad.vb.Get(), 0, sizeof(LakeVertex));
    // Stage 1 must read the second coordinate pair, the mirrored one; with pair 0 it would look up
    // the reflection at the bump map's coordinates.
    device->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
    device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2);
  }
  // Stage 1 has to go off before the tint quads, since it selects its texture alone and would
  // replace their colour.
  device->SetTexture(1, nullptr);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  // Colour and alpha both come from the vertices here. The blend factors are not set in this loop:
  // it relies on the source alpha pair from OnResetDevice, which BuildBumpMap also leaves in
  // place.
  for (DrawRecord* quad : {&tintQuad, &shoreStrip}) {
    if (!quad->vb) continue;
    SetNodeTransforms(*quad);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    device->SetFVF(WorldColorVertex::kFvf);
    device->SetStreamSource(0, quad->vb.Get(), 0, sizeof(WorldColorVertex));
    device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
  }
  // Undoes the blending and the diffuse arguments, so later draws take their colour and alpha from
  // the texture again.
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
}

void FakeLake2D::DrawSpriteArray(DS_SpriteArrayObj& sprites) {
  DS_2D_Light::DrawSpriteArray(sprites);
  // Whatever the sprites' drawing set, stage 0 is left taking its alpha from argument 1 alone, as
  // the tint pass does.
  if (IDirect3DDevice9* device = CurrentDevice())
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
}

void FakeLake2D::DrawWithWrap(WrapDrawable& drawable, float value) {
  // Mirroring folds coordinates past an edge back into the picture, so no hard seam shows there.
  DrawWrapped(drawable, value, D3DTADDRESS_MIRROR);
}

// Makes the bump map in four steps: render the ripple heights, copy them out of the render target,
// compute normals, convert to signed pairs. An early return leaves the former bumpMap in use. It
// opens a scene of its own, and Direct3D 9 does not nest scenes, so call it outside BeginScene and
// EndScene.
void FakeLake2D::BuildBumpMap() {
  if (bumpMapPending) return;
  IDirect3DDevice9* device = CurrentDevice();
  DS_DocResManager* document = CurrentDocument();
  if (device == nullptr || document == nullptr) return;
  TextureRef source = document->ResourceCache().GetBuiltInTexture();
  if (!source) return;
  D3DSURFACE_DESC desc;
  if (FAILED(source->GetLevelDesc(0, &desc))) return;
  TextureRef target;
  if (FAILED(device->CreateTexture(desc.Width, desc.Height, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                   D3DPOOL_DEFAULT, &target, nullptr))) {
    return;
  }
  // The getters add a reference to each surface, which these pointers release on leaving.
  platform::ComPtr<IDirect3DSurface9> savedTarget, savedDepth, surface;
  device->GetRenderTarget(0, &savedTarget);
  device->GetDepthStencilSurface(&savedDepth);
  target->GetSurfaceLevel(0, &surface);
  device->SetRenderTarget(0, surface.Get());
  // A depth surface smaller than the colour target would be invalid with it, and this flat drawing
  // needs none.
  device->SetDepthStencilSurface(nullptr);
  const float w = static_cast<float>(desc.Width), h = static_cast<float>(desc.Height);
  device->BeginScene();
  {
    // The ripple picture over the whole target, then a grey veil fading out downwards.
    const ScreenTexturedVertex picture[4] = {{-0.5f, h - 0.5f, 0, 1, 0xFFFFFFFF, 0, 1},
                                             {-0.5f, -0.5f, 0, 1, 0xFFFFFFFF, 0, 0},
                                             {w - 0.5f, h - 0.5f, 0, 1, 0xFFFFFFFF, 1, 1},
                                             {w - 0.5f, -0.5f, 0, 1, 0xFFFFFFFF, 1, 0}};
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetTexture(0, source.Get());
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device->SetFVF(ScreenTexturedVertex::kFvf);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, picture, sizeof picture[0]);
    // The veil pulls heights towards a constant grey, and equal heights have no slope, so the
    // water is calmer where it is denser. The map's top lies at the water line, so the ripples die
    // away with distance. A fade of 0.5 gives alpha 127, turning a height of 200 at the top into
    // about 164. The clamp keeps the shifted alpha within its 8 bits.
    const D3DCOLOR top =
        (static_cast<D3DCOLOR>(std::clamp(bumpFade.result, 0.0f, 1.0f) * 255.0f) << 24) | 0x808080;
    const D3DCOLOR bottom = 0x00808080;
    const ScreenColorVertex veil[4] = {{-0.5f, h - 0.5f, 0, 1, bottom},
                                       {-0.5f, -0.5f, 0, 1, top},
                                       {w - 0.5f, h - 0.5f, 0, 1, bottom},
                                       {w - 0.5f, -0.5f, 0, 1, top}};
    device->SetTexture(0, nullptr);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetFVF(ScreenColorVertex::kFvf);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, veil, sizeof veil[0]);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  }
  device->EndScene();
  device->SetRenderTarget(0, savedTarget.Get());
  device->SetDepthStencilSurface(savedDepth.Get());
  // The normal map computation has to read the heights, and a render target in the default pool
  // cannot be locked, so it works on a copy.
  const TextureRef flattened = CopyTextureScaled(target.Get(), desc.Width, desc.Height, D3DFMT_A8R8G8B8);
  target.Reset();
  if (!flattened) return;
  TextureRef normals;
  // The red channel serves as the height, and bumpAmplitude scales the slopes: a larger value
  // gives stronger ripples.
  if (FAILED(
          D3DXCreateTexture(device, desc.Width, desc.Height, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &normals)) ||
      FAILED(D3DXComputeNormalMap(normals.Get(), flattened.Get(), nullptr, 0, D3DX_CHANNEL_RED,
                                  static_cast<float>(bumpAmplitude.value)))) {
    return;
  }
  // V8U8 stores the signed (du, dv) pairs that the bump operation of stage 0 reads. If the
  // conversion fails, the old map stays.
  if (TextureRef bumps = CopyTextureScaled(normals.Get(), desc.Width, desc.Height, D3DFMT_V8U8)) bumpMap = bumps;
}
