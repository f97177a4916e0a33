/*
 * Loads, prepares, animates and draws six kinds of slide light: flame, glass ball, matrix code,
 * underwater, lake and water ring. A ReadBody fills the parameters in stream order and ends with
 * the shared base record; Prepare then turns them into buffers and textures, and the view and
 * camera methods lay these out again when the picture or its fit changes. Advance moves the
 * time-driven values, which Render and DrawBorders send to the device. Effects that need the
 * finished scene run in DrawBorders, where SelectTarget hands back the layer the scene was drawn
 * into. Device states are shared between the passes, so the drawing methods set what they need and
 * put back what later passes rely on.
 */
#include "lights/light_kinds.h"

#include <algorithm>
#include <cmath>

#include <cstring>

#include "core/archive.h"
#include "core/param_read.h"
#include "document/loaded_image.h"
#include "platform/image/d3dx_texture.h"
#include "render/buffer_lock.h"
#include "render/d3d_helpers.h"
#include "render/device_values.h"
#include "render/render_context.h"
#include "render/vertex_formats.h"

namespace {

// Texture stage states take a DWORD, so a float such as a bump matrix entry has to arrive as its
// bit pattern: 1.0f becomes 0x3F800000, whereas a plain conversion would give 1. Copying the bytes
// avoids the aliasing trouble of a pointer cast.
DWORD FloatBits(float f) {
  DWORD bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

// Every light appends the whole viewport, as scene items do.
bool AppendViewportRect(ScreenRectList& list) {
  ScreenRect rect;
  if (const DS_RenderContext* context = CurrentRenderContext()) {
    const DS_RenderContext::Size viewport = context->Viewport();
    rect.width = static_cast<int32_t>(viewport.width);
    rect.height = static_cast<int32_t>(viewport.height);
  }
  // A rectangle is appended even without a render context; it then keeps the size a new ScreenRect
  // has.
  list.push_back(rect);
  return true;
}

// Writes the positions and texture coordinates of a 4-vertex XYZ | TEX1 record.
void WriteGridQuad(DrawRecord& record, const GridVertex (&vertices)[4]) {
  // Writes nothing when the lock fails or the record holds vertices of another size, since a
  // GridVertex write with the wrong stride would land across vertex borders. Callers pass the
  // corners in strip order.
  VertexLock locked(record);
  if (!locked || locked.Layout().stride != sizeof(GridVertex)) return;
  for (int i = 0; i < locked.Count(4); ++i) *locked.As<GridVertex>(i) = vertices[i];
}

// Moves the corners and leaves the texture coordinates alone, so a quad filled once by
// WriteGridQuad can follow the picture size. The positions must come in the same corner order as
// in that first write, or the image turns or flips on the quad.
void WriteGridPositions(DrawRecord& record, const float (&positions)[4][2]) {
  VertexLock locked(record);
  if (!locked || locked.Layout().stride != sizeof(GridVertex)) return;
  for (int i = 0; i < locked.Count(4); ++i) {
    GridVertex* v = locked.As<GridVertex>(i);
    v->x = positions[i][0];
    v->y = positions[i][1];
    v->z = 0.0f;
  }
}

// The strip fields are set whether or not the vertex buffer was made, so callers test the returned
// result before they write vertices.
HRESULT CreateGridQuad(DrawRecord& record) {
  const HRESULT hr = record.CreateVertices(4, sizeof(GridVertex), GridVertex::kFvf);
  record.primType = D3DPT_TRIANGLESTRIP;
  record.primCount = 2;
  return hr;
}

}  // namespace

void ReadLightBaseRecord(DS_IOF_Archive& archive, DS_2D_Light& light) {
  qvk_string name;
  uint32_t version = 0;
  // When no header can be read, the base fields stay as they were.
  if (archive.ReadClassHeader(name, version)) light.DS_2D_Light::ReadBody(archive, version);
}

// Gives the chunk its quad indices, then presets the texture coordinates of its 4 * n vertices;
// positions and colours start at zero and are left for later writes. The result is that of the
// index step: a vertex lock that fails or a stride that differs only skips the presetting.
HRESULT BuildSpriteQuads(MeshChunk& chunk, int n) {
  const HRESULT hr = chunk.BuildQuadIndices(n);
  if (FAILED(hr) || n < 1) return hr;
  VertexLock locked(chunk);
  if (!locked || locked.Layout().stride != sizeof(ParticleVertex24)) return hr;
  // Corner order within a quad: bottom left, top left, bottom right, top right. The remainder
  // picks the corner, so vertex 5 is corner 1 of the second quad and gets (0, 0).
  static constexpr float kUv[4][2] = {{0, 1}, {0, 0}, {1, 1}, {1, 0}};
  const int count = locked.Count(4 * n);
  for (int i = 0; i < count; ++i) {
    *locked.As<ParticleVertex24>(i) = ParticleVertex24{0, 0, 0, 0, kUv[i % 4][0], kUv[i % 4][1]};
  }
  return hr;
}

// ---- Flame ----------------------------------------------------------------------------------------------

BumpDistortPass::BumpDistortPass() {
  speed.Configure(0.001f, 0.0f, 50);
}

// Succeeds when the effect is there. A missing bump texture or quad does not count as failure; the
// drawing code tests the quad's buffer itself. The 800 x 600 corners hold until SetSize puts in
// the picture's size, while the texture coordinates written here stay.
bool BumpDistortPass::Load() {
  if (SUCCEEDED(CreateGridQuad(quad))) {
    WriteGridQuad(quad, {{0, 600, 0, 0, 1}, {0, 0, 0, 0, 0}, {800, 600, 0, 1, 1}, {800, 0, 0, 1, 0}});
  }
  DS_DocResManager* document = CurrentDocument();
  if (document == nullptr) return false;
  bumpTexture = TextureRef(document->GetLinkTextures(bumpImage).CurrentTexture());
  effect = document->GetEffect(effectLink);
  return static_cast<bool>(effect);
}

// Fits the quad to the picture, with the corners in Load's order, and keeps height over width for
// the bump scale: 800 x 600 gives 0.75. A picture without width counts as square, which avoids the
// division by zero.
void BumpDistortPass::SetSize(float w, float h) {
  WriteGridPositions(quad, {{0, h}, {0, 0}, {w, h}, {w, 0}});
  aspect = w > 0 ? h / w : 1.0f;
}

DS_FlameLight::DS_FlameLight() = default;

// The stream has no field markers, so the reads must keep this order and each version test its
// place. Version 1 stores the fire's speed directly and carries two more image links; from version
// 2 on, the fire has a nested record of its own with a header and version.
void DS_FlameLight::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  archive.stream->ReadInt(flamesOn.value);
  archive.stream->ReadInt(distortionOn.value);
  archive.stream->ReadUInt(flameOffset.value);
  if (version == 1) ReadAndNotify(archive, fire->speed);
  ReadImageFileLink(archive, distortion.bumpImage);
  ReadFileLink(archive, distortion.effectLink);
  ReadAndNotify(archive, distortion.speed);
  ReadAndNotify(archive, distortion.strength);
  ReadAndNotify(archive, distortion.bumpScale);
  if (version == 1) {
    // These two links are read just to move the stream past them; left unread, the base record
    // would start at the wrong byte.
    DS_ImageFileLink skipped;
    ReadImageFileLink(archive, skipped);
    ReadImageFileLink(archive, skipped);
  }
  if (version >= 2) {
    qvk_string name;
    uint32_t fireVersion = 0;
    if (archive.ReadClassHeader(name, fireVersion)) {
      // The nested record is read into a new object that replaces the old one afterwards, and just
      // when its header was readable. Thus fire keeps pointing at an object, which Prepare and
      // Advance use without a test.
      auto read = std::make_unique<DS_FireFX>();
      read->ReadBody(archive, fireVersion);
      fire = std::move(read);
    }
  }
  ReadLightBaseRecord(archive, *this);
}

bool DS_FlameLight::AppendScreenRect(ScreenRectList& list) {
  return AppendViewportRect(list);
}

// The quads must exist before UpdateCamera writes the picture's size into them, and the base
// Prepare runs first because the camera step takes that size from imageInfo. The fire effect is
// loaded before its technique can be readied.
void DS_FlameLight::Prepare() {
  DS_2D_Light::Prepare();
  if (SUCCEEDED(CreateGridQuad(flameQuad))) {
    WriteGridQuad(flameQuad, {{0, 0, 0, 0, 0}, {800, 0, 0, 1, 0}, {0, 600, 0, 0, 0.95f}, {800, 600, 0, 1, 0.95f}});
  }
  // Without its effect the distortion is switched off for good here, so DrawBorders does not fetch
  // the scene for a pass it could not draw.
  if (!distortion.Load()) distortionOn.value = 0;
  UpdateCamera();
  fire->LoadEffect(nullptr);
  // The light draws its flames with a technique of its own.
  if (ID3DXEffect* effect = fire->Effect()) effect->ReadyTechnique("AsEffect");
}

// Runs again when the picture changes. The distortion quad covers the whole picture, while the
// flame quad takes just the band that FlameBandFor works out from the height and the offset.
void DS_FlameLight::UpdateCamera() {
  DS_2D_Light::UpdateCamera();
  const float w = static_cast<float>(imageInfo.width), h = static_cast<float>(imageInfo.height);
  distortion.SetSize(w, h);
  const FlameBand band = FlameBandFor(h, flameOffset.value);
  // The flame quad's order is top left, top right, bottom left, bottom right, as Prepare wrote it,
  // and differs from the distortion quad's order.
  WriteGridPositions(flameQuad, {{0, band.top}, {w, band.top}, {0, band.bottom}, {w, band.bottom}});
}

// Sets the full set of states this light draws with, as a device reset puts render, stage and
// sampler states back to their defaults. Stage 1 is off and stage 0 shows the texture alone; the
// blend factors suit textures with alpha.
void DS_FlameLight::OnResetDevice() {
  if (IDirect3DDevice9* device = CurrentDevice()) {
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    device->SetTransform(D3DTS_WORLD, &identity);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
    device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
    for (DWORD sampler = 0; sampler < 4; ++sampler) {
      device->SetSamplerState(sampler, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
      device->SetSamplerState(sampler, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    }
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
  }
  if (DS_DocResManager* document = CurrentDocument()) document->OnResetDevice();
  UpdateView(viewQuad);
  // Tries the largest multiple of the back buffer first and settles for the first size the targets
  // accept. With a scale count of 2 and a 1024 x 768 back buffer it asks for 2048 x 1536, then for
  // 1024 x 768. When no size is accepted the loop simply ends.
  for (int k = RenderTargetScaleCount; k >= 1; --k) {
    if (targets.Resize(static_cast<uint32_t>(k) * BackBufferWidth, static_cast<uint32_t>(k) * BackBufferHeight))
      break;
  }
}

// Fire and camera move on even without a distortion effect; the rest only feeds that effect's
// parameters, so it stops early when there is none.
void DS_FlameLight::Advance(float t) {
  fire->Advance(t);
  camera.Advance(t);
  if (!distortion.effect) return;
  // The comma operator makes the order certain: Tick brings the speed's own clock up to t, then
  // localTime is read. Read first, it would be one frame old.
  const float time = (distortion.speed.Tick(t), distortion.speed.localTime);
  ID3DXEffect* effect = distortion.effect.Get();
  // Effect parameters are found by name, so these strings must match the effect's own spelling.
  // The slider result is scaled by 0.05: a result of 10 is passed as 0.5.
  effect->SetFloat("stenght", distortion.strength.result * 0.05f);
  // Both coordinates shift at the same rate with opposite signs, so the bump pattern drifts
  // diagonally.
  const float offset[2] = {time, -time};
  effect->SetFloatArray("Offset", offset, 2);
  const float b = distortion.bumpScale.result;
  // The vertical scale is reduced by the picture's aspect so that bumps keep their proportions on
  // a wide picture: b = 2 on 800 x 600 gives 2 and 1.5.
  const float scale[2] = {b, distortion.aspect * b};
  effect->SetFloatArray("bump_scale", scale, 2);
}

// Draws the picture through the base class, then the flames over it. With flames switched off, or
// without a device or effect, the picture alone remains.
void DS_FlameLight::Render(int frame) {
  DS_2D_Light::Render(frame);
  if (flamesOn.value == 0) return;
  IDirect3DDevice9* device = CurrentDevice();
  ID3DXEffect* effect = fire->Effect();
  if (device == nullptr || effect == nullptr) return;
  DWORD clipPlanes = 0;
  // User clip planes are switched off for the flame pass and the old mask is put back after it, so
  // later drawing keeps the clipping it had.
  device->GetRenderState(D3DRS_CLIPPLANEENABLE, &clipPlanes);
  device->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
  // The parameters depend on the flame quad and must be set before the passes are drawn.
  fire->SetFlameParams(flameQuad);
  effect->SetTechnique("AsEffect");
  DrawMesh(flameQuad, effect);
  device->SetRenderState(D3DRS_CLIPPLANEENABLE, clipPlanes);
}

// The last pass of the frame. With distortion on, the finished scene is taken from the layer
// target and drawn back through the bump effect; the border quads follow, so they are not
// distorted.
void DS_FlameLight::DrawBorders(int) {
  IDirect3DDevice9* device = CurrentDevice();
  if (distortionOn.value != 0) {
    // SelectTarget is called even if the effect or the quad turns out to be missing, because it
    // also changes where drawing goes from here on.
    TextureRef* scene = SelectTarget(false);
    ID3DXEffect* effect = distortion.effect.Get();
    if (device != nullptr && effect != nullptr && distortion.quad.vb) {
      SetNodeTransforms(distortion.quad);
      effect->SetTexture("Background", scene->Get());
      effect->SetTexture("Bumpmap", distortion.bumpTexture.Get());
      effect->SetTechnique("BumpmapDistortLow2");
      // The quad is bound by hand and not through its record, so the vertex format and stride
      // given here must agree with GridVertex.
      device->SetFVF(GridVertex::kFvf);
      device->SetStreamSource(0, distortion.quad.vb.Get(), 0, sizeof(GridVertex));
      DrawPasses(effect, false, [&] { device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2); });
      // The effect lets go of the layer target, so that a device reset finds no default-pool texture held.
      effect->SetTexture("Background", nullptr);
    }
  }
  if (device != nullptr) device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  if (DS_RenderContext* context = CurrentRenderContext()) context->DrawBorderQuads();
  // Blending is left on, as OnResetDevice set it up for the next frame.
  if (device != nullptr) device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
}

// ---- Glass ball -----------------------------------------------------------------------------------------

float DS_GlassBallLight::sharedPhase = 0.0f;
// These statics make one clock for the ball lights together: the phase belongs to the class, so a
// new ball goes on turning from the angle the last one reached.
float DS_GlassBallLight::sharedPreviousClock = 0.0f;
bool DS_GlassBallLight::sharedClockStarted = false;

DS_GlassBallLight::DS_GlassBallLight() = default;

// The image links come first, then the speed, the plain numbers and the two colours. Values read
// straight from the stream fill just the raw field; the speed goes through ReadAndNotify, as its
// result is used by Advance.
void DS_GlassBallLight::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  ReadImageFileLink(archive, highlightImage);
  ReadImageFileLink(archive, shadingImage);
  ReadImageFileLink(archive, standImage);
  ReadImageFileLink(archive, backdropImage);
  ReadAndNotify(archive, rotationSpeed);
  archive.stream->ReadInt(ballOffset.value.x);
  archive.stream->ReadInt(ballOffset.value.y);
  archive.stream->ReadUInt(ballSize.value);
  archive.stream->ReadUInt(bulge.value);
  archive.stream->ReadInt(highlightOn.value);
  archive.stream->ReadInt(shadingOn.value);
  archive.stream->ReadInt(standOn.value);
  archive.stream->ReadInt(backdropMode.value);
  archive.stream->ReadInt(motion.value);
  archive.stream->ReadULong(topColour.value);
  archive.stream->ReadULong(bottomColour.value);
  // Version 1 speeds are on another scale and are mapped onto the present one after reading. With
  // whole numbers 0 becomes 33, 50 becomes 66 and 100 becomes 99, so an old slide keeps at least a
  // slow turn.
  if (version < 2) rotationSpeed.SetValue(2 * rotationSpeed.value / 3 + 33);
  ReadLightBaseRecord(archive, *this);
}

bool DS_GlassBallLight::AppendScreenRect(ScreenRectList& list) {
  return AppendViewportRect(list);
}

// ---- Matrix code ----------------------------------------------------------------------------------------

DS_MatrixCodeLight::DS_MatrixCodeLight() = default;

// Fields of later versions stand between the transparency and the base record. The version tests
// keep an older record from losing the start of its base record to a field it does not have.
void DS_MatrixCodeLight::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  archive.stream->ReadUInt(cellSize.value);
  archive.stream->ReadUInt(density.value);
  archive.stream->ReadUInt(glitchCount.value);
  archive.stream->ReadInt(flicker.value);
  archive.stream->ReadInt(backgroundMode.value);
  archive.stream->ReadInt(startMode.value);
  archive.stream->ReadULong(glyphColour.value);
  archive.stream->ReadULong(highlightColour.value);
  ReadAndNotify(archive, transparency);
  if (version >= 2) ReadImageFileLink(archive, glyphImage);
  if (version >= 3) archive.stream->ReadInt(glyphsInFront.value);
  ReadLightBaseRecord(archive, *this);
}

bool DS_MatrixCodeLight::AppendScreenRect(ScreenRectList& list) {
  return AppendViewportRect(list);
}

// Builds a part of n separate quads with 16-bit indices and preset texture coordinates. It first
// drops the index buffer and zeroes the counts, so a part whose build fails midway is passed over
// by DrawGlyphs. Indices of 16 bits reach 65536 vertices, so the chunk limit must not go above
// 16384 quads.
HRESULT BuildSpriteQuads(DS_MeshPart& part, int n) {
  part.ib.Reset();
  part.indexLock = nullptr;
  part.indexedPrimCount = 0;
  part.primType = D3DPT_TRIANGLELIST;
  part.primCount = 0;
  if (n < 0 || n > DS_MatrixCodeLight::kQuadsPerChunk) return D3DERR_INVALIDCALL;
  // An empty part is a valid result, not an error: RebuildBuffers makes one chunk more than the
  // full ones, and that chunk may have no quads.
  if (n == 0) {
    part.vb.Reset();
    part.vertexCount = 0;
    return S_OK;
  }
  HRESULT hr = part.Create(4 * n);
  IDirect3DDevice9* device = CurrentDevice();
  if (FAILED(hr) || device == nullptr) return FAILED(hr) ? hr : D3DERR_INVALIDCALL;
  hr = device->CreateIndexBuffer(static_cast<UINT>(6 * n * sizeof(uint16_t)), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                 D3DPOOL_MANAGED, &part.ib, nullptr);
  if (FAILED(hr)) {
    part.ib.Reset();
    return hr;
  }
  {
    // The inner scope ends the index lock before the vertices are touched. The index count is
    // checked against 6 * n so the copy loop cannot run past the buffer.
    IndexLock indices(part.ib.Get(), part.indexLock);
    if (indices && indices.Indices() != nullptr && indices.Count() >= static_cast<uint32_t>(6 * n)) {
      uint16_t* out = indices.Indices();
      for (int i = 0; i < n; ++i) {
        // Two triangles share the diagonal between corners 1 and 2. Quad 1 starts at vertex 4 and
        // gets the indices 4, 5, 6 and 6, 5, 7.
        const auto base = static_cast<uint16_t>(4 * i);
        const uint16_t pattern[6] = {base,
                                     uint16_t(base + 1),
                                     uint16_t(base + 2),
                                     uint16_t(base + 2),
                                     uint16_t(base + 1),
                                     uint16_t(base + 3)};
        std::memcpy(out + 6 * i, pattern, sizeof pattern);
      }
    }
  }
  VertexLock locked(part);
  if (locked && locked.Layout().stride == sizeof(ParticleVertex24)) {
    // Same corner order as the vertices Step writes: bottom left, top left, bottom right, top
    // right.
    static constexpr float kUv[4][2] = {{0, 1}, {0, 0}, {1, 1}, {1, 0}};
    const int count = locked.Count(4 * n);
    for (int i = 0; i < count; ++i) {
      *locked.As<ParticleVertex24>(i) = ParticleVertex24{0, 0, 0, 0, kUv[i % 4][0], kUv[i % 4][1]};
    }
  }
  // The counts are filled in last, when both buffers exist: 100 quads give 200 triangles.
  part.indexedPrimCount = 2 * n;
  part.primCount = 2 * n;
  return S_OK;
}

// Turns the stored parameters into grid settings, then builds in order of dependence: the grid
// from the settings and the scene fit, the buffers from the grid's cell count, the luminance map
// from the picture.
void DS_MatrixCodeLight::Prepare() {
  DS_2D_Light::Prepare();
  DS_2D_Light::UpdateView(QuadCorners{});
  // The glyph strip is taken as square cells stacked downwards, so height over width counts them,
  // and two more are added: a strip 32 wide and 960 high gives 30 + 2 = 32.
  TextureInfo glyphs;
  if (DS_DocResManager* document = CurrentDocument())
    glyphs = GetTextureWithSize(document->GetLinkTextures(glyphImage));
  // A strip that could not be loaded has no width: one glyph, drawn untextured.
  const int glyphCount = glyphs.width > 0 ? static_cast<int>(glyphs.height / glyphs.width) + 2 : 1;
  // The chunks present now get the texture before RebuildBuffers runs, since that method copies
  // the first chunk's texture to the others.
  for (DS_MeshPart& chunk : chunks) chunk.texture = platform::ComPtr<IDirect3DBaseTexture9>(glyphs.texture.Get());
  // The limits are applied to the unsigned value before the cast, so a huge stored number cannot
  // turn negative. A cell size of 0 becomes 1, and a density of 0 or 250 becomes 1 or 100.
  settings.cellSize = std::max(static_cast<int>(std::min(cellSize.value, 1u << 20)), 1);
  settings.density = static_cast<int>(std::clamp(density.value, 1u, 100u));
  settings.glitchCount = static_cast<int>(std::min(glitchCount.value, 1u << 30));
  settings.flicker = flicker.value;
  settings.startMode = startMode.value;
  settings.glyphCount = glyphCount;
  RebuildGrid();
  RebuildBuffers();
  BuildLuminanceMap();
}

// The grid takes its size from the scene fit, which the base call may change, so grid and buffers
// are made anew after it.
void DS_MatrixCodeLight::ApplyCamera(int newFitMode) {
  DS_2D_Light::ApplyCamera(newFitMode);
  RebuildGrid();
  RebuildBuffers();
}

// A changed picture alters both the brightness map and the fit, so everything derived from them is
// rebuilt here.
void DS_MatrixCodeLight::UpdateCamera() {
  DS_2D_Light::UpdateCamera();
  BuildLuminanceMap();
  RebuildGrid();
  RebuildBuffers();
}

void DS_MatrixCodeLight::OnResetDevice() {
  DS_2D_Light::OnResetDevice();
  if (IDirect3DDevice9* device = CurrentDevice()) {
    // Modulating colour and alpha lets the glyph texture shape the quad while the vertex colour
    // sets its tint and opacity.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  }
}

void DS_MatrixCodeLight::SetAlphaBlend(TexturedDrawRecord& quad) {
  DS_2D_Light::SetAlphaBlend(quad);
  // Set after the base call so that the vertex alpha counts along with the texture's.
  if (IDirect3DDevice9* device = CurrentDevice()) device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
}

// Replaces the grid by one for the current fit, so the running columns start afresh. The sizes are
// capped at 2^20 before the cast to int.
void DS_MatrixCodeLight::RebuildGrid() {
  const DS_SceneFit& fit = GetCurrentSceneFit();
  grid = std::make_unique<MatrixGrid>(settings, static_cast<int>(std::min(fit.imageWidth, 1u << 20)),
                                      static_cast<int>(std::min(fit.imageHeight, 1u << 20)));
  grid->ShuffleGlitches();
  // The cursor holds a pointer to the grid, and the old grid is gone by now, so it must be made
  // again whenever the grid is.
  cursor = MatrixGridCursor(grid.get());
}

// Needs RebuildGrid to have run first: the buffers must have room for as many quads as the cursor
// will deliver.
void DS_MatrixCodeLight::RebuildBuffers() {
  // The grid's own cell count: columns and rows as the grid was built.
  quadCount = grid ? grid->columns * grid->rows : 0;
  // The division rounds down and one is added for the remainder. When the cells fill two chunks
  // exactly, three are made and the third is empty.
  const size_t count = static_cast<size_t>(quadCount / kQuadsPerChunk + 1);
  // Surplus chunks let go of their buffers and texture; new ones take the first chunk's texture.
  chunks.resize(count);
  for (size_t i = 0; i < chunks.size(); ++i) {
    // Full chunks take kQuadsPerChunk, the last one what is left. The index stays at or below
    // quadCount / kQuadsPerChunk, so n cannot be negative.
    const int n = std::min(quadCount - kQuadsPerChunk * static_cast<int>(i), kQuadsPerChunk);
    BuildSpriteQuads(chunks[i], n);
    if (i > 0) chunks[i].texture = chunks[0].texture;
  }
}

// Reduces the picture to 256 x 256 brightness values for the mode in which the glyphs take their
// light from it. Step looks the map up by cell position, so its size does not depend on the grid.
void DS_MatrixCodeLight::BuildLuminanceMap() {
  if (backgroundMode.value == 0) {
    luminance.clear();
    // Clearing alone would keep the quarter of a million floats allocated; shrinking asks for them
    // to be released while the picture mode has no use for them.
    luminance.shrink_to_fit();
    return;
  }
  if (backgroundMode.value != 1) return;
  // Filling with zero first means that a failed copy or lock leaves a complete black map, and Step
  // still finds 256 * 256 entries.
  luminance.assign(256 * 256, 0.0f);
  // A 32-bit copy: every texel read is a whole texel.
  TextureRef copy = CopyTextureScaled(imageInfo.texture.Get(), 256, 256, D3DFMT_X8R8G8B8);
  D3DLOCKED_RECT rect{};
  if (!copy || FAILED(copy->LockRect(0, &rect, nullptr, D3DLOCK_READONLY)) || rect.pBits == nullptr) return;
  for (int y = 0; y < 256; ++y) {
    // Rows are found by the pitch, which may be larger than 256 * 4 bytes.
    const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(rect.pBits) + y * rect.Pitch);
    for (int x = 0; x < 256; ++x) {
      const uint32_t texel = row[x];
      const float r = static_cast<float>((texel >> 16) & 0xFF), g = static_cast<float>((texel >> 8) & 0xFF),
                  b = static_cast<float>(texel & 0xFF);
      // The usual luma weights add up to 1, so white gives 1.0, black 0 and pure green 0.587.
      luminance[static_cast<size_t>(y) * 256 + x] =
          0.299f * r / 255.0f + 0.587f * g / 255.0f + 0.114f * b / 255.0f;
    }
  }
  copy->UnlockRect(0);
}

// Moves the glyph columns on by one step and rewrites the vertices of the chunks. Render calls it
// before drawing, so the buffers hold this frame's state.
void DS_MatrixCodeLight::Step() {
  camera.Advance(frameValue);
  if (!grid) return;
  // The cursor goes back to the start of the grid for the new frame; each Next then describes one
  // further quad, across chunk borders.
  cursor.Restart();
  StepMatrixColumns(*grid, cursor.previousVisible, quadCount);
  // The size test guards the lookup below: the map is empty in the plain picture mode and is
  // indexed up to 65535.
  const bool luminanceMode = backgroundMode.value == 1 && luminance.size() == 256 * 256;
  const float opacity = transparency.result;
  const float h = static_cast<float>(grid->cellSize) / 2;
  MatrixQuad quad;
  for (size_t c = 0; c < chunks.size(); ++c) {
    const int first = static_cast<int>(c) * kQuadsPerChunk;
    const int n = std::min(quadCount - first, kQuadsPerChunk);
    // The last chunk can be empty when the cells fill the ones before it exactly.
    if (n <= 0) break;
    VertexLock locked(chunks[c]);
    if (!locked || locked.Layout().stride != sizeof(ParticleVertex24) || locked.Count(4 * n) < 4 * n) continue;
    for (int i = 0; i < n; ++i) {
      // The same quad object serves the whole loop, so the mask is reset to full to keep one
      // glyph's mask from reaching the next.
      quad.colourMask = 0xFFFFFFFF;
      cursor.Next(quad);
      float lum = 0.0f;
      if (luminanceMode) {
        // The cell of the quad, from its centre.
        const int row = static_cast<int>(quad.y) / std::max(grid->cellSize, 1);
        const int column = static_cast<int>(quad.x) / std::max(grid->cellSize, 1);
        // Maps the cell to the 256-row map: row 12 of 48 gives 256 * 12 / 48 = 64. The clamp
        // covers centres that lie outside the grid, and the lower limit of 1 keeps the divisor
        // from being zero.
        const int ly = std::clamp(256 * row / std::max(grid->rows, 1), 0, 255);
        const int lx = std::clamp(256 * column / std::max(grid->columns, 1), 0, 255);
        lum = luminance[static_cast<size_t>(ly) * 256 + lx];
      }
      const D3DCOLOR colour =
          MatrixGlyphColour(quad, opacity, luminanceMode, lum, glyphColour.value, highlightColour.value);
      ParticleVertex24* v = locked.As<ParticleVertex24>(4 * i);
      // Corners lie half a cell around the centre, with y growing downwards: a centre of 100 and a
      // cell of 16 span 92 to 108. The order must match the index pattern of BuildSpriteQuads.
      v[0] = {quad.x - h, quad.y + h, 0.0f, colour, quad.u0, quad.v1};
      v[1] = {quad.x - h, quad.y - h, 0.0f, colour, quad.u0, quad.v0};
      v[2] = {quad.x + h, quad.y + h, 0.0f, colour, quad.u1, quad.v1};
      v[3] = {quad.x + h, quad.y - h, 0.0f, colour, quad.u1, quad.v0};
    }
  }
}

// Draws the chunks with the fixed pipeline. It is called either from Render, before the scene's
// objects, or from DrawBorders, after them; glyphsInFront decides which.
void DS_MatrixCodeLight::DrawGlyphs() {
  IDirect3DDevice9* device = CurrentDevice();
  DS_RenderContext* context = CurrentRenderContext();
  if (device == nullptr || context == nullptr) return;
  device->SetShaderProgram(nullptr);
  ModulateTextureByDiffuse(device);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  SetNodeTransforms(GetMeshNode());
  for (const DS_MeshPart& chunk : chunks) {
    // Skips empty chunks and those whose buffers could not be made.
    if (!chunk.vb || !chunk.ib || chunk.vertexCount <= 0) continue;
    // Without a glyph strip the quads show their colours alone.
    if (chunk.texture) {
      device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
      device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    } else {
      device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
      device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    }
    device->SetTexture(0, chunk.texture.Get());
    device->SetIndices(chunk.ib.Get());
    device->SetFVF(ParticleVertex24::kFvf);
    device->SetStreamSource(0, chunk.vb.Get(), 0, sizeof(ParticleVertex24));
    device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, static_cast<UINT>(chunk.vertexCount), 0,
                                 static_cast<UINT>(chunk.indexedPrimCount));
  }
  // Back to opaque drawing and plain modulation, so the chunk without a texture leaves no trace in
  // the stage states.
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
}

// Mode 0 shows the picture and mode 1 a black ground on which the glyphs carry its brightness.
// With other modes nothing is drawn or cleared behind the glyphs.
void DS_MatrixCodeLight::Render(int frame) {
  Step();
  IDirect3DDevice9* device = CurrentDevice();
  if (backgroundMode.value == 0) {
    // The plain picture: the stage selects the texture for it.
    if (device != nullptr) device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    DS_2D_Light::Render(frame);
  } else if (backgroundMode.value == 1 && device != nullptr) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000, 1.0f, 0);
    // A clear that asks for a depth buffer fails as a whole where none is attached. As a call of
    // its own it cannot take the colour clear down with it.
    device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
  }
  if (glyphsInFront.value == 0) DrawGlyphs();
}

// The borders come after the glyphs, so they cover glyph quads that reach beyond the picture.
void DS_MatrixCodeLight::DrawBorders(int) {
  if (glyphsInFront.value == 1) DrawGlyphs();
  if (DS_RenderContext* context = CurrentRenderContext()) context->DrawBorderQuads();
}

// ---- Underwater -----------------------------------------------------------------------------------------

void FakeUndervater::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  // Version 1 stored just a speed, on a scale twice as fast, so it is halved: 50 becomes 25. Later
  // versions store the effect as a nested record, which replaces the present object once its
  // header has been read; otherwise that object stays in use.
  if (version == 1) {
    ReadAndNotify(archive, effect->speed);
    effect->speed.SetValue(effect->speed.value / 2);
  } else if (version >= 2) {
    qvk_string name;
    uint32_t effectVersion = 0;
    if (archive.ReadClassHeader(name, effectVersion)) {
      auto read = std::make_unique<DS_UnderwaterFX>();
      read->ReadBody(archive, effectVersion);
      effect = std::move(read);
    }
  }
  ReadLightBaseRecord(archive, *this);
}

bool FakeUndervater::AppendScreenRect(ScreenRectList& list) {
  return AppendViewportRect(list);
}

// The effect is loaded after the base Prepare, and after ReadBody may have exchanged the effect
// object.
void FakeUndervater::Prepare() {
  DS_2D_Light::Prepare();
  effect->LoadEffect(nullptr);
}

void FakeUndervater::Advance(float t) {
  camera.Advance(t);
  effect->Advance(t);
}

// The whole effect happens in this last pass: the finished scene is taken from the layer target,
// drawn through the shader and then framed by the border quads.
void FakeUndervater::DrawBorders(int) {
  // Stored in the light before the effect runs, because the effect receives the light itself as
  // its argument and no texture.
  layerTexture = *SelectTarget(false);
  effect->Render(*this);
  // The effect lets go of the layer target, so that a device reset finds no default-pool texture held.
  if (ID3DXEffect* shader = effect->Effect()) shader->SetTexture("Background", nullptr);
  if (DS_RenderContext* context = CurrentRenderContext()) context->DrawBorderQuads();
}

// ---- Lake -----------------------------------------------------------------------------------------------

FakeLake2D::FakeLake2D() {
  speed.Configure(0.02f, 0.0f, 50);
}

// Records before version 2 begin directly with the image GUID, so the numeric fields stand inside
// the version test and the rest outside it.
void FakeLake2D::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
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
  // The stream reads a bool while the field is a byte. The local starts from the present value, so
  // a read that leaves it untouched changes nothing, and the field ends up as 0 or 1.
  bool flag = bumpFlag != 0;
  archive.stream->ReadBool(flag);
  bumpFlag = flag ? 1 : 0;
  ReadLightBaseRecord(archive, *this);
}

int FakeLake2D::ReflectionEdge() const {
  // Size 1 gives an edge of 256; a stored 9 counts as 4 and gives 2048, and a negative size counts
  // as 0. The clamp also keeps the shift count valid.
  return 128 << std::clamp(reflectionSize.value, 0, 4);
}

bool FakeLake2D::AppendScreenRect(ScreenRectList& list) {
  return AppendViewportRect(list);
}

// ---- Water ring -----------------------------------------------------------------------------------------

DS_WaterRingLight::DS_WaterRingLight() = default;

// The mode is stored in every version, hence outside the test. The first six numbers are kept raw
// and turned into surface constants by Prepare; the three parameters read with ReadAndNotify are
// used through their results.
void DS_WaterRingLight::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  if (version >= 2) {
    archive.stream->ReadUInt(speed.value);
    archive.stream->ReadUInt(stretch.value);
    archive.stream->ReadUInt(resolution.value);
    archive.stream->ReadUInt(dropStrength.value);
    archive.stream->ReadUInt(damping.value);
    archive.stream->ReadUInt(refraction.value);
    ReadAndNotify(archive, dropRate);
    ReadAndNotify(archive, shininess);
    ReadAndNotify(archive, sharpness);
  }
  archive.stream->ReadInt(mode.value);
  ReadLightBaseRecord(archive, *this);
}

bool DS_WaterRingLight::AppendScreenRect(ScreenRectList& list) {
  return AppendViewportRect(list);
}

namespace {

// With a black diffuse colour the light adds nothing but its highlights, so the texture's own
// colours stay as they are and just the wave glints are added. Prepare and OnResetDevice both call
// it, since a reset loses the material.
void SetWaterMaterial(IDirect3DDevice9* device, const DS_WaterRingLight& light) {
  D3DMATERIAL9 material{};
  material.Diffuse = {0, 0, 0, 1};
  const float g = light.shininess.result;
  material.Specular = {g, g, g, 0};
  material.Power = light.sharpness.result;
  device->SetMaterial(&material);
}

}  // namespace

// Sizes the water for the current picture and resolution. Both buffers are dropped because their
// sizes follow the surface; until CreateSurfaceBuffers makes new ones, Advance writes no vertices
// and DrawSurface draws nothing. A first drop keeps the water from starting flat.
void DS_WaterRingLight::RebuildSurface() {
  const float s = PictureScale();
  surface.Resize(WaterSurfaceSize(resolution.value, stretch.value, s), s);
  vertices.Reset();
  indices.Reset();
  surface.AddRandomDrop();
}

// Makes whichever buffer is missing. The indices depend on the surface's size alone and are
// written once; the vertices change with the waves, so that buffer is dynamic and Advance fills
// it. Both lie in the default pool and so have to be released before a device reset. The indices
// have 16 bits, which limits the surface to 65536 vertices.
void DS_WaterRingLight::CreateSurfaceBuffers() {
  IDirect3DDevice9* device = CurrentDevice();
  if (device == nullptr) return;
  const int n = surface.VertexCount();
  const UINT indexBytes = static_cast<UINT>(surface.IndexCount()) * sizeof(uint16_t);
  if (!indices && SUCCEEDED(device->CreateIndexBuffer(indexBytes, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                                      D3DPOOL_DEFAULT, &indices, nullptr))) {
    void* data = nullptr;
    if (SUCCEEDED(indices->Lock(0, 0, &data, 0)) && data != nullptr) {
      surface.WriteIndices(static_cast<uint16_t*>(data));
      indices->Unlock();
    }
  }
  if (!vertices && FAILED(device->CreateVertexBuffer(static_cast<UINT>(n * sizeof(WaterVertex)),
                                                     D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, kWaterVertexFvf,
                                                     D3DPOOL_DEFAULT, &vertices, nullptr))) {
    vertices.Reset();
  }
}

// Sets up the camera and the surface constants. These are in place before RebuildSurface runs,
// because it already adds a first drop.
void DS_WaterRingLight::Prepare() {
  DS_2D_Light::Prepare();
  surface.table = &GetWaterRefractionTable();
  D3DXMATRIX rotation, translation;
  // The camera is turned by a quarter circle about the x axis and lifted to height 120, which
  // makes it look straight down on the water. The view matrix is the inverse of this placement,
  // and the height returns as the eye point in Advance.
  D3DXMatrixRotationX(&rotation, -1.5707964f);
  D3DXMatrixTranslation(&translation, 0.0f, 120.0f, 0.0f);
  D3DXMatrixMultiply(&surfaceCamera, &rotation, &translation);
  D3DXMatrixInverse(&surfaceView, nullptr, &surfaceCamera);
  // Raw settings become factors: a speed of 50 gives 1 + 0.02 * 50 = 2.0, and a drop strength of
  // 50 gives 0.35 + 0.1 = 0.45, where the 0.1 keeps drops visible at strength 0.
  surface.speedFactor = 1.0f + 0.02f * static_cast<float>(speed.value);
  surface.dropDepth = 0.007f * static_cast<float>(dropStrength.value) + 0.1f;
  surface.damping = WaterDamping(damping.value);
  surface.refractionDepth = 0.01f * static_cast<float>(refraction.value);
  RebuildSurface();
  if (IDirect3DDevice9* device = CurrentDevice()) SetWaterMaterial(device, *this);
}

// Restores the light, material, transforms and stage states, then rebuilds what a reset destroys.
// Lighting and specular are left off here; Render and DrawBorders switch them on around the water.
void DS_WaterRingLight::OnResetDevice() {
  if (IDirect3DDevice9* device = CurrentDevice()) {
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = lightColour;
    light.Specular = {1, 1, 1, 0};
    light.Direction = {lightDirection.x, lightDirection.y, lightDirection.z};
    device->SetLight(0, &light);
    device->LightEnable(0, TRUE);
    SetWaterMaterial(device, *this);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    device->SetTransform(D3DTS_VIEW, &surfaceView);
    device->SetTransform(D3DTS_WORLD, &identity);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    for (DWORD stage = 0; stage < 2; ++stage) {
      device->SetTextureStageState(stage, D3DTSS_COLORARG1, D3DTA_TEXTURE);
      device->SetTextureStageState(stage, D3DTSS_COLORARG2, D3DTA_CURRENT);
      device->SetTextureStageState(stage, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
      device->SetTextureStageState(stage, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
      device->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, 0);
    }
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    // Refraction pushes lookups beyond the picture's edge; mirrored addressing shows the picture's
    // reflection there and not a stretched edge texel.
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR);
    device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_MIRROR);
  }
  RebuildSurface();
  // The buffers take their sizes from the surface, so they are created after RebuildSurface.
  // UpdateView then sends the water projection to the device, which has lost its transforms.
  CreateSurfaceBuffers();
  UpdateView(viewQuad);
  if (DS_DocResManager* document = CurrentDocument()) document->OnResetDevice();
  for (int k = RenderTargetScaleCount; k >= 1; --k) {
    if (targets.Resize(static_cast<uint32_t>(k) * BackBufferWidth, static_cast<uint32_t>(k) * BackBufferHeight))
      break;
  }
}

// A Direct3D 9 device cannot be reset while default-pool resources are held, so both buffers are
// let go here; OnResetDevice makes them again.
void DS_WaterRingLight::OnLostDevice() {
  DS_2D_Light::OnLostDevice();
  indices.Reset();
  vertices.Reset();
}

// Adds drops by the clock, steps the waves and uploads the new vertices. The simulation goes on
// without a vertex buffer; only the upload is skipped.
void DS_WaterRingLight::Advance(float t) {
  camera.Advance(t);
  // When the clock has jumped back, as on a restart, the last drop would lie in the future and
  // hold back new ones until the clock caught up.
  if (t < lastDropTime) lastDropTime = t;
  // A drop rate of 0 makes the interval infinite: no drops after the first.
  if (t - lastDropTime > 1.0f / dropRate.result) {
    surface.AddRandomDrop();
    lastDropTime = t;
  }
  // The step takes no time argument, so the waves move by one step per call, however much time
  // went by.
  surface.StepCells();
  if (!vertices) return;
  scratch.resize(static_cast<size_t>(surface.VertexCount()));
  // The vertices are built in ordinary memory and copied in one go, because the locked buffer is
  // write-only. The point (0, 120, 0) is the camera's position from Prepare.
  surface.WriteVertices(scratch.data(), D3DXVECTOR3(0.0f, 120.0f, 0.0f));
  void* data = nullptr;
  // Discarding hands out fresh memory, so the driver need not wait for the previous frame's draw
  // to finish.
  if (FAILED(vertices->Lock(0, 0, &data, D3DLOCK_DISCARD)) || data == nullptr) return;
  std::memcpy(data, scratch.data(), scratch.size() * sizeof(WaterVertex));
  vertices->Unlock();
}

// Extends the base view by the water's own orthographic projection. A quad without width or height
// leaves the view as it is and returns the current fit.
DS_SceneFit& DS_WaterRingLight::UpdateView(const QuadCorners& quad) {
  const float w = quad.c[3].x - quad.c[0].x, h = quad.c[2].y - quad.c[1].y;
  if (w == 0.0f || h == 0.0f) return GetCurrentSceneFit();
  DS_SceneFit& fit = DS_2D_Light::UpdateView(quad);
  const float a = 15.0f / PictureScale();
  // A picture without size counts as the back buffer's, so the projection stays finite.
  const float pw = imageInfo.width > 0 ? static_cast<float>(imageInfo.width) : static_cast<float>(BackBufferWidth);
  const float ph =
      imageInfo.height > 0 ? static_cast<float>(imageInfo.height) : static_cast<float>(BackBufferHeight);
  // The right and bottom limits grow with the screen while the left and top stay put. With a scale
  // of 1, a = 15: a picture as wide as the back buffer gives cx = 15 and a range of -15 to 15, and
  // one half as wide gives cx = 30 and -15 to 45, so the water fills the left half.
  const float cx = (static_cast<float>(BackBufferWidth) / std::max(pw, 1.0f)) * a;
  const float cy = (static_cast<float>(BackBufferHeight) / std::max(ph, 1.0f)) * 15.0f;
  D3DXMatrixOrthoOffCenterRH(&surfaceProjection, -a, 2.0f * cx - a, 15.0f - 2.0f * cy, 15.0f, -1.0f, 2000.0f);
  if (IDirect3DDevice9* device = CurrentDevice()) device->SetTransform(D3DTS_PROJECTION, &surfaceProjection);
  return fit;
}

// Does the base class's work step by step. The base UpdateView is called by name first, because
// the override returns early for a quad without size and would then leave the base view unchanged.
void DS_WaterRingLight::ApplyCamera(int newFitMode) {
  fitMode = newFitMode;
  camera.ApplyView(viewQuad, imageInfo, newFitMode, 0);
  DS_2D_Light::UpdateView(viewQuad);
  UpdateView(viewQuad);
}

void DS_WaterRingLight::BeginBlend(DrawRecord* quad) {
  DS_2D_Light::BeginBlend(quad);
  // The base call may switch blending on; this light's quads are drawn opaque.
  if (IDirect3DDevice9* device = CurrentDevice()) device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
}

namespace {

// Runs `draw` with fixed-function lighting off, and switches lighting on after it.
template <class Draw>
void DrawUnlit(Draw&& draw) {
  if (IDirect3DDevice9* device = CurrentDevice()) device->SetRenderState(D3DRS_LIGHTING, FALSE);
  draw();
  if (IDirect3DDevice9* device = CurrentDevice()) device->SetRenderState(D3DRS_LIGHTING, TRUE);
}

}  // namespace

// The four drawing overrides below keep slide objects out of the water's lighting: lit by that
// light and its black diffuse material, they would not show their own colours.
void DS_WaterRingLight::DrawQuads(DynamicMeshChunk& chunk, ID3DXEffect* effect, int firstQuad, int quadCount) {
  DrawUnlit([&] { DS_2D_Light::DrawQuads(chunk, effect, firstQuad, quadCount); });
}

void DS_WaterRingLight::DrawMeshPart(DS_MeshPartSet& parts) {
  DrawUnlit([&] { DS_2D_Light::DrawMeshPart(parts); });
}

void DS_WaterRingLight::DrawSpriteArray(DS_SpriteArrayObj& sprites) {
  DrawUnlit([&] { DS_2D_Light::DrawSpriteArray(sprites); });
}

// Draws the mesh once per node with the fixed pipeline. The scene's view and projection are set
// explicitly because the water leaves its own matrices on the device.
void DS_WaterRingLight::DrawMeshPartFixed(DS_MeshPartSet& parts) {
  IDirect3DDevice9* device = CurrentDevice();
  DS_RenderContext* context = CurrentRenderContext();
  if (device == nullptr || context == nullptr) return;
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetTransform(D3DTS_VIEW, &context->viewToScreen);
  device->SetTransform(D3DTS_PROJECTION, &context->projection);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  DS_MeshPart& part = parts.part;
  if (part.vb && part.ib && part.indexedPrimCount > 0) {
    // The buffers are bound once; the nodes differ only in their world matrix. Null nodes are
    // passed over.
    part.Bind();
    for (TransformNode* node : parts.nodes) {
      if (node == nullptr) continue;
      context->SetWorldTransform(node->world);
      device->DrawIndexedPrimitive(static_cast<D3DPRIMITIVETYPE>(part.primType), 0, 0,
                                   static_cast<UINT>(part.vertexCount), 0,
                                   static_cast<UINT>(part.indexedPrimCount));
    }
  }
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  device->SetRenderState(D3DRS_LIGHTING, TRUE);
}

// Depth test and blending are switched off before the base call and again after it, as that call
// may change them; the quad is to replace what lies under it.
void DS_WaterRingLight::SetAlphaBlend(TexturedDrawRecord& quad) {
  IDirect3DDevice9* device = CurrentDevice();
  if (device == nullptr) return;
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  DS_2D_Light::SetAlphaBlend(quad);
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
}

// In mode 0 the scene goes to the layer with fit mode 0, and SelectTarget returns to fit mode 1
// when the layer is handed back. Other modes keep their view.
void DS_WaterRingLight::BeginRender() {
  DS_2D_Light::BeginRender();
  if (mode.value != 0) return;
  fitMode = 0;
  camera.ApplyView(viewQuad, imageInfo, 0, 0);
  DS_2D_Light::UpdateView(viewQuad);
  UpdateView(viewQuad);
}

// The counterpart of BeginRender: in mode 0 the view is put back before the base class changes
// targets, so what follows is laid out for fit mode 1.
TextureRef* DS_WaterRingLight::SelectTarget(bool clear) {
  if (mode.value == 0) {
    fitMode = 1;
    camera.ApplyView(viewQuad, imageInfo, 1, 0);
    DS_2D_Light::UpdateView(viewQuad);
    UpdateView(viewQuad);
  }
  return DS_2D_Light::SelectTarget(clear);
}

// Draws the water with the given texture: the picture itself in mode 0, the finished scene in mode
// 1. The projection and index buffer come from UpdateView and CreateSurfaceBuffers; without
// buffers nothing is drawn.
void DS_WaterRingLight::DrawSurface(IDirect3DTexture9* texture) {
  IDirect3DDevice9* device = CurrentDevice();
  DS_RenderContext* context = CurrentRenderContext();
  if (device == nullptr || context == nullptr || !vertices || !indices) return;
  DWORD clipPlanes = 0;
  // The water has its own transforms, so clip planes set for the scene are turned off for this
  // draw and put back at the end.
  device->GetRenderState(D3DRS_CLIPPLANEENABLE, &clipPlanes);
  device->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
  UpdateView(viewQuad);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  // The scene's world chain and view: where the canvas stands on the screen.
  D3DXMATRIX chain;
  const D3DXMATRIX sceneWorld = context->WorldTransform(identity);
  D3DXMatrixMultiply(&chain, &sceneWorld, &context->viewToScreen);
  const float pw = std::max(static_cast<float>(GetTargetWidth()), 1.0f);
  const float ph = std::max(static_cast<float>(GetTargetHeight()), 1.0f);
  // The offset is divided by the scale because it will be applied before the scale: 100 pixels at
  // scale 0.5 on a target 800 wide give 200 / 800 = 0.25 of the surface's width. A zero scale
  // counts as no offset.
  const float fx = chain._11 != 0.0f ? (chain._41 / chain._11) / pw : 0.0f;
  const float fz = chain._22 != 0.0f ? (chain._42 / chain._22) / ph : 0.0f;
  // The chain's offset is in screen pixels, and the surface's projection counts a picture's width as the
  // surface's: the offset reaches the surface as the fractions above, in its own units, and the chain
  // keeps only its scale and turn. (Added as pixels it would push the surface out of view as soon as
  // black bands fit the picture inside the screen.)
  chain._41 = chain._42 = chain._43 = 0.0f;
  const float w = surface.width, d = surface.depth;
  D3DXMATRIX place, back, world;
  // The matrices act from left to right: shift by half the surface plus the offset, turn into the
  // view, scale, shift back. This makes the scale pivot on the left and top edges and not on the
  // centre: at scale 0.5 the edge x = -w / 2 goes to 0, stays there and returns to -w / 2. At
  // scale 1 without an offset the two shifts cancel.
  D3DXMatrixTranslation(&place, w / 2 + w * fx, 0.0f, d / 2 + d * fz);
  D3DXMatrixTranslation(&back, -w / 2, d / 2, 0.0f);
  D3DXMatrixMultiply(&world, &place, &surfaceView);
  D3DXMatrixMultiply(&world, &world, &chain);
  D3DXMatrixMultiply(&world, &world, &back);
  device->SetTransform(D3DTS_WORLD, &world);
  device->SetTransform(D3DTS_PROJECTION, &surfaceProjection);
  // The view is already part of the world matrix, so the device's own view must be the identity or
  // it would count twice.
  device->SetTransform(D3DTS_VIEW, &identity);
  device->SetTexture(0, texture);
  device->SetFVF(kWaterVertexFvf);
  device->SetStreamSource(0, vertices.Get(), 0, sizeof(WaterVertex));
  device->SetIndices(indices.Get());
  const int n = surface.VertexCount();
  // A strip of n indices holds n - 2 triangles.
  device->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, 0, static_cast<UINT>(n), 0,
                               static_cast<UINT>(surface.IndexCount() - 2));
  device->SetRenderState(D3DRS_CLIPPLANEENABLE, clipPlanes);
}

// Mode 1 draws the plain picture here and leaves the water to DrawBorders, where it can bend the
// objects too. Otherwise the water is drawn now, with the picture as its texture, and the objects
// stay dry above it.
void DS_WaterRingLight::Render(int frame) {
  IDirect3DDevice9* device = CurrentDevice();
  if (device == nullptr) return;
  device->SetRenderState(D3DRS_LIGHTING, TRUE);
  device->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
  if (mode.value == 1) {
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    DS_2D_Light::Render(frame);
  } else {
    DrawSurface(imageInfo.texture.Get());
  }
  // Lighting goes off again so that what is drawn after this shows its own colours.
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
}

void DS_WaterRingLight::DrawBorders(int) {
  IDirect3DDevice9* device = CurrentDevice();
  if (device == nullptr) return;
  device->SetRenderState(D3DRS_LIGHTING, TRUE);
  device->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
  // The scene the objects drew is handed back with the screen target cleared for the water.
  if (mode.value == 1) DrawSurface(SelectTarget(true)->Get());
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
  // The borders come last and unlit, so the water's highlights do not reach them.
  if (DS_RenderContext* context = CurrentRenderContext()) context->DrawBorderQuads();
}

// ---- Lake drawing ---------------------------------------------------------------------------------------

namespace {

// Swaps red and blue, as a COLORREF keeps red in the lowest byte: 0x408000 becomes 0x008040. The
// alpha byte comes out as 0, so callers add their own.
D3DCOLOR ColorrefToD3D(uint32_t ref) {
  return ((ref & 0xFF) << 16) | (ref & 0xFF00) | ((ref >> 16) & 0xFF);
}

}  // namespace

// Creates the three quads, then lets UpdateCamera place them; in the other order the layout would
// have no buffers to write to. The empty rectangles given to the tint quads are replaced in that
// step.
void FakeLake2D::Prepare() {
  DS_2D_Light::Prepare();
  lakeQuad.CreateVertices(6, sizeof(LakeVertex), D3DFVF_XYZ | D3DFVF_TEX2);
  lakeQuad.primType = D3DPT_TRIANGLELIST;
  lakeQuad.primCount = 2;
  const D3DCOLOR tint = ColorrefToD3D(tintColour.value);
  tintQuad.InitWorldColorQuad(RectF{}, 0xFF000000 | tint);
  shoreStrip.InitWorldColorQuad(RectF{}, 0xFF000000 | tint);
  // The tint goes from m at one end of the lake to o at the other: an opacity of 0.25 with a fade
  // of 0.6 gives o = 0.1. The shore strip starts from the same o and runs out to 0, so the two
  // meet without a step.
  const float m = tintOpacity.result, o = (1.0f - tintFade.result) * m;
  tintQuad.SetWorldCornerAlphas(m, m, o, o);
  shoreStrip.SetWorldCornerAlphas(o, o, 0.0f, 0.0f);
  BuildBumpMap();
  UpdateCamera();
  if (DS_DocResManager* document = CurrentDocument()) {
    // The bump map the project stored wins over one made here.
    if (IDirect3DTexture9* stored = document->GetTextureByGuid(bumpGuid)) bumpMap = TextureRef(stored);
  }
  // Cleared last, so the call above passes without building; calls after the first Prepare do
  // build a map.
  bumpMapPending = false;
}

// The reflection is a square copy of the picture, so it is renewed together with the picture; the
// size is limited in the same way as in ReflectionEdge.
void FakeLake2D::UpdateCamera() {
  DS_2D_Light::UpdateCamera();
  StoreSquareTextureCopy(reflection, imageInfo.texture.Get(), std::clamp(reflectionSize.value, 0, 4));
  LayoutLake();
}

// Places the three quads from one water line. With a = 0.25, a height of 600 and a shore of 7, the
// lake and its tint cover 450 to 600 and the strip 443 to 450.
void FakeLake2D::LayoutLake() {
  const float w = static_cast<float>(imageInfo.width), h = static_cast<float>(imageInfo.height);
  const float a = WaterLine();
  const std::array<LakeVertex, 6> vertices = LayoutLakeVertices(w, h, a, bumpTiling.result);
  {
    // The scope releases the lock before the other two quads are written. A vertex size other than
    // LakeVertex means the buffer is not ours to fill, and it is left alone.
    VertexLock locked(lakeQuad);
    if (locked && locked.Layout().stride == sizeof(LakeVertex)) {
      for (int i = 0; i < locked.Count(6); ++i) *locked.As<LakeVertex>(i) = vertices[static_cast<size_t>(i)];
    }
  }
  const float line = (1.0f - a) * h;
  tintQuad.WriteWorldRect(0.0f, line, w, a * h);
  const float shore = static_cast<float>(shoreHeight.value);
  shoreStrip.WriteWorldRect(0.0f, line - shore, w, shore);
}

void FakeLake2D::SetWaterStages() {
  IDirect3DDevice9* device = CurrentDevice();
  if (device == nullptr) return;
  // Stage 0 adds no colour of its own: its signed texel, multiplied by the matrix, is added to the
  // coordinates stage 1 uses for the reflection. Both stages therefore have to be set together,
  // and the bump map must be in stage 0.
  device->SetTexture(0, bumpMap.Get());
  device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  device->SetTextureStageState(0, D3DTSS_BUMPENVMAT00, FloatBits(bumpMatrix[0]));
  device->SetTextureStageState(0, D3DTSS_BUMPENVMAT01, FloatBits(bumpMatrix[1]));
  device->SetTextureStageState(0, D3DTSS_BUMPENVMAT10, FloatBits(bumpMatrix[2]));
  device->SetTextureStageState(0, D3DTSS_BUMPENVMAT11, FloatBits(bumpMatrix[3]));
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_BUMPENVMAP);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
  device->SetTexture(1, reflection.Get());
  device->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  // Stage 1 shows the displaced reflection alone, so the ripple appears only as movement in the
  // mirrored picture.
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
    // Both samplers mirror at the edges, so a lookup pushed out of the picture by the ripple finds
    // its reflection. SetWaterStages then changes sampler 0 to clamping.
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
    SetWaterStages();
    device->SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    // SetWaterStages has switched stage 1 on. It rests from here until Render sets the stages for
    // the lake quad, or other draws would show the reflection.
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  }
  if (DS_DocResManager* document = CurrentDocument()) document->OnResetDevice();
  for (int k = RenderTargetScaleCount; k >= 1; --k) {
    if (targets.Resize(static_cast<uint32_t>(k) * BackBufferWidth, static_cast<uint32_t>(k) * BackBufferHeight))
      break;
  }
}

// The matrix is only computed here, from the speed's own clock after its tick; SetWaterStages
// sends it to the device when the lake is drawn.
void FakeLake2D::Advance(float t) {
  camera.Advance(t);
  speed.Tick(t);
  bumpMatrix = LakeBumpMatrix(speed.localTime);
}

// Draws from back to front: the picture, the rippled reflection over its lower part, then the tint
// and the shore strip blended on top.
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
    // Set after the base drawing, which uses stage 0 for the picture and would otherwise overwrite
    // the bump setup.
    SetWaterStages();
    device->SetShaderProgram(nullptr);
    device->SetFVF(D3DFVF_XYZ | D3DFVF_TEX2);
    device->SetStreamSource(0, lakeQuad.vb.Get(), 0, sizeof(LakeVertex));
    device->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
    device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2);
  }
  // The reflection is released and stage 1 switched off before the tint quads, which have no use
  // for a second stage.
  device->SetTexture(1, nullptr);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  for (DrawRecord* quad : {&tintQuad, &shoreStrip}) {
    if (!quad->vb) continue;
    SetNodeTransforms(*quad);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    // Colour and alpha both come from the vertices, so the corner alphas set in Prepare make the
    // gradient and the texture bound to stage 0 plays no part.
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    device->SetFVF(WorldColorVertex::kFvf);
    device->SetStreamSource(0, quad->vb.Get(), 0, sizeof(WorldColorVertex));
    device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
  }
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  // The arguments go back to the texture; the objects drawn next would otherwise appear in their
  // vertex colours.
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
}

void FakeLake2D::DrawSpriteArray(DS_SpriteArrayObj& sprites) {
  DS_2D_Light::DrawSpriteArray(sprites);
  if (IDirect3DDevice9* device = CurrentDevice())
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
}

void FakeLake2D::DrawWithWrap(WrapDrawable& drawable, float value) {
  DrawWrapped(drawable, value, D3DTADDRESS_MIRROR);
}

// Works in three steps: the ripple picture is drawn to a render target under a grey veil, the
// result is copied out and turned into normals, and these are converted to signed offsets. A
// failure on the way leaves the present bump map in use. It opens a scene of its own, so it must
// not be called between another BeginScene and EndScene.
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
  platform::ComPtr<IDirect3DSurface9> savedTarget, savedDepth, surface;
  // The caller's targets are kept and put back after the drawing. The depth surface is taken off
  // meanwhile, since one smaller than the new target would not be valid with it.
  device->GetRenderTarget(0, &savedTarget);
  device->GetDepthStencilSurface(&savedDepth);
  target->GetSurfaceLevel(0, &surface);
  device->SetRenderTarget(0, surface.Get());
  device->SetDepthStencilSurface(nullptr);
  // In Direct3D 9 pixel centres lie on whole coordinates, so the corners below are moved by half a
  // pixel. This puts the texels exactly on the pixels; without it the copy would be slightly
  // blurred.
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
    // The veil's alpha is the fade: 0.5 gives 127, so the top row ends up about half way to mid
    // grey. Evened-out heights have smaller slopes and so weaker ripples.
    const D3DCOLOR top =
        (static_cast<D3DCOLOR>(std::clamp(bumpFade.result, 0.0f, 1.0f) * 255.0f) << 24) | 0x808080;
    // Same grey with alpha 0, so only the opacity changes from top to bottom.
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
  // The copy is taken after the target is unbound. The default-pool target is no longer needed
  // then and goes at once.
  const TextureRef flattened = CopyTextureScaled(target.Get(), desc.Width, desc.Height, D3DFMT_A8R8G8B8);
  target.Reset();
  if (!flattened) return;
  TextureRef normals;
  // Heights are read from the red channel, which is enough for a grey picture; the amplitude
  // scales the slopes.
  if (FAILED(
          D3DXCreateTexture(device, desc.Width, desc.Height, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &normals)) ||
      FAILED(D3DXComputeNormalMap(normals.Get(), flattened.Get(), nullptr, 0, D3DX_CHANNEL_RED,
                                  static_cast<float>(bumpAmplitude.value)))) {
    return;
  }
  if (TextureRef bumps = CopyTextureScaled(normals.Get(), desc.Width, desc.Height, D3DFMT_V8U8)) bumpMap = bumps;
}

// ---- Glass ball drawing ---------------------------------------------------------------------------------

namespace {

// Two coordinate pairs that MakeBallQuad fills alike. The ball passes read the first for stage 0,
// while stage 1 gets generated coordinates from SetBallView.
struct BallVertex {  // XYZ | TEX2
  float x, y, z;
  float u0, v0, u1, v1;
};
constexpr DWORD kBallFvf = D3DFVF_XYZ | D3DFVF_TEX2;

// Builds a four-corner strip in the managed pool, which survives a device reset, so Prepare alone
// has to create it. The result is empty when there is no device or no buffer. Corners go bottom
// left, top left, bottom right, top right, with y upwards.
VertexBufferRef MakeBallQuad(const float (&positions)[4][2]) {
  IDirect3DDevice9* device = CurrentDevice();
  VertexBufferRef vb;
  if (device == nullptr || FAILED(device->CreateVertexBuffer(4 * sizeof(BallVertex), D3DUSAGE_WRITEONLY, kBallFvf,
                                                             D3DPOOL_MANAGED, &vb, nullptr))) {
    return {};
  }
  static constexpr float kUv[4][2] = {{0, 1}, {0, 0}, {1, 1}, {1, 0}};
  void* data = nullptr;
  if (SUCCEEDED(vb->Lock(0, 0, &data, 0)) && data != nullptr) {
    auto* out = static_cast<BallVertex*>(data);
    for (int i = 0; i < 4; ++i)
      out[i] = {positions[i][0], positions[i][1], 0.0f, kUv[i][0], kUv[i][1], kUv[i][0], kUv[i][1]};
    vb->Unlock();
  }
  return vb;
}

// Turns a screen rectangle into strip order: bottom left, top left, bottom right, top right. Since
// y grows downwards on the screen, y1 is the lower edge.
QuadCorners RectCorners(float x0, float y0, float x1, float y1) {
  QuadCorners q;
  q.c[0].x = x0, q.c[0].y = y1;
  q.c[1].x = x0, q.c[1].y = y0;
  q.c[2].x = x1, q.c[2].y = y1;
  q.c[3].x = x1, q.c[3].y = y0;
  return q;
}

// Leaves textures and stages to the caller. Format and stride must be those of the vertices in the
// record.
void DrawScreenRecord(IDirect3DDevice9* device, DrawRecord& record, DWORD fvf, UINT stride) {
  if (!record.vb) return;
  device->SetFVF(fvf);
  device->SetStreamSource(0, record.vb.Get(), 0, stride);
  device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
}

}  // namespace

float DS_GlassBallLight::ViewWidth() const {
  // The size of the pushed view counts while one is active and has a width; otherwise the back
  // buffer's, at least 1 because callers divide by it.
  return static_cast<float>(pushedView && pushedWidth > 0 ? pushedWidth : std::max(BackBufferWidth, 1u));
}

float DS_GlassBallLight::ViewHeight() const {
  return static_cast<float>(pushedView && pushedHeight > 0 ? pushedHeight : std::max(BackBufferHeight, 1u));
}

void DS_GlassBallLight::PushView(uint32_t width, uint32_t height, int viewFitMode) {
  // The flag in force is put on the stack so PopView can bring it back; an unmatched PopView finds
  // the stack empty and leaves the flag alone.
  pushedStack.push_back(pushedView);
  pushedView = 1;
  pushedWidth = width;
  pushedHeight = height;
  DS_2D_Light::PushView(width, height, viewFitMode);
}

void DS_GlassBallLight::PopView() {
  if (!pushedStack.empty()) {
    pushedView = pushedStack.back();
    pushedStack.pop_back();
  }
  DS_2D_Light::PopView();
}

// Uploads the table of signed offsets that bend the lookup into the scene. Without a device or
// texture the reference is left empty.
void DS_GlassBallLight::BuildRefractionMap() {
  IDirect3DDevice9* device = CurrentDevice();
  refractionMap.Reset();
  if (device == nullptr ||
      FAILED(device->CreateTexture(256, 256, 1, 0, D3DFMT_V16U16, D3DPOOL_MANAGED, &refractionMap, nullptr))) {
    refractionMap.Reset();
    return;
  }
  const auto map = BuildGlassRefractionMap();
  D3DLOCKED_RECT locked;
  if (FAILED(refractionMap->LockRect(0, &locked, nullptr, 0))) return;
  for (int r = 0; r < 256; ++r) {
    // A texel is two 16-bit values, so a row takes 256 * 4 = 1024 bytes. Rows are copied one by
    // one because the pitch may be larger.
    std::memcpy(static_cast<uint8_t*>(locked.pBits) + r * locked.Pitch, &map[static_cast<size_t>(r) * 256],
                256 * 4);
  }
  refractionMap->UnlockRect(0);
}

// Fills a background of two colours for slides without a backdrop picture; it also stands in when
// that picture cannot be loaded.
void DS_GlassBallLight::BuildGradient() {
  IDirect3DDevice9* device = CurrentDevice();
  gradient.Reset();
  if (device == nullptr ||
      FAILED(D3DXCreateTexture(device, 256, 256, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &gradient))) {
    gradient.Reset();
    return;
  }
  // Every level holds the same vertical gradient.
  for (DWORD level = 0; level < gradient->GetLevelCount(); ++level) {
    D3DSURFACE_DESC desc;
    D3DLOCKED_RECT locked;
    if (FAILED(gradient->GetLevelDesc(level, &desc)) || FAILED(gradient->LockRect(level, &locked, nullptr, 0)))
      continue;
    for (UINT y = 0; y < desc.Height; ++y) {
      // The row is scaled to 256 steps so that smaller levels show the same gradient: row 16 of a
      // level 64 high uses step 64.
      const uint32_t colour =
          GlassGradientRow(topColour.value, bottomColour.value, static_cast<int>(y * 256 / desc.Height));
      auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch);
      std::fill(row, row + desc.Width, colour);
    }
    gradient->UnlockRect(level);
  }
}

// An alpha-only texture that separates the ball's disc from its surroundings. DrawBorders uses it
// to lay the backdrop around the ball, and its 1024 texels a side keep the rim smooth.
void DS_GlassBallLight::BuildDiscMask() {
  IDirect3DDevice9* device = CurrentDevice();
  discMask.Reset();
  if (device == nullptr ||
      FAILED(device->CreateTexture(1024, 1024, 1, 0, D3DFMT_A8, D3DPOOL_MANAGED, &discMask, nullptr))) {
    discMask.Reset();
    return;
  }
  D3DLOCKED_RECT locked;
  if (FAILED(discMask->LockRect(0, &locked, nullptr, 0))) return;
  for (int r = 0; r < 1024; ++r) {
    uint8_t* row = static_cast<uint8_t*>(locked.pBits) + r * locked.Pitch;
    for (int c = 0; c < 1024; ++c) row[c] = GlassDiscMaskTexel(r, c);
  }
  discMask->UnlockRect(0);
}

// Loads the images, computes the three textures and creates the quads, then chooses the backdrop.
// UpdateView comes last because it writes into the records made here.
void DS_GlassBallLight::Prepare() {
  DS_2D_Light::Prepare();
  if (DS_DocResManager* document = CurrentDocument()) {
    highlightTexture = TextureRef(document->GetLinkTextures(highlightImage).CurrentTexture());
    shadingTexture = TextureRef(document->GetLinkTextures(shadingImage).CurrentTexture());
    standTexture = TextureRef(document->GetLinkTextures(standImage).CurrentTexture());
  }
  BuildRefractionMap();
  BuildGradient();
  BuildDiscMask();
  QuadCorners screen;
  screen.SetBackBufferRect();
  // The gradient is a first choice that keeps the record drawable if the method returns early
  // below; the final backdrop is set further down.
  backdropRecord.SetTexture(gradient.Get(), screen);
  for (TexturedDrawRecord& record : scrollRecords) {
    record.CreateBuffer();
    record.WriteVertices(screen);
  }
  ballQuad = MakeBallQuad({{-256, -256}, {-256, 256}, {256, -256}, {256, 256}});
  standQuad = MakeBallQuad({{-230.4f, -372.193f}, {-230.4f, -185.614f}, {232.9f, -372.193f}, {232.9f, -185.614f}});
  if (!ballQuad || !standQuad) return;
  for (DrawRecord& bar : bars) bar.InitScreenColorQuad(QuadCorners{}, 0xFF000000);
  // ApplyCamera hands this value to the base class as the fit mode, and DrawBorders draws the bars
  // only when it is 1.
  backdropState = backdropMode.value == 1 ? 1 : 2;
  if (DS_DocResManager* document = CurrentDocument()) {
    backdropPicture = GetTextureWithSize(document->GetLinkTextures(backdropImage));
  }
  // The picture is used just in mode 1 and when it was loaded; in the other cases the gradient
  // takes its place.
  backdropTexture = backdropMode.value == 1 && backdropPicture.texture ? backdropPicture.texture : gradient;
  backdropRecord.SetTexture(backdropTexture.Get(), screen);
  UpdateView(viewQuad);
}

void DS_GlassBallLight::OnResetDevice() {
  DS_2D_Light::OnResetDevice();
  IDirect3DDevice9* device = CurrentDevice();
  if (device == nullptr) return;
  device->SetSamplerState(1, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  device->SetSamplerState(1, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  device->SetSamplerState(1, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  device->SetSamplerState(1, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
  // The matrix has no cross terms, so the refraction map's two components act separately: a full
  // offset of 1 moves the lookup by 0.2 across and by 0.25 down.
  device->SetTextureStageState(0, D3DTSS_BUMPENVMAT00, FloatBits(0.2f));
  device->SetTextureStageState(0, D3DTSS_BUMPENVMAT01, FloatBits(0.0f));
  device->SetTextureStageState(0, D3DTSS_BUMPENVMAT10, FloatBits(0.0f));
  device->SetTextureStageState(0, D3DTSS_BUMPENVMAT11, FloatBits(0.25f));
  device->SetTextureStageState(0, D3DTSS_BUMPENVLSCALE, FloatBits(1.0f));
  device->SetTextureStageState(0, D3DTSS_BUMPENVLOFFSET, FloatBits(0.0f));
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
  device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
}

// The view is renewed on each call, since a moving camera shifts the picture's rectangle, the bars
// and the ball.
void DS_GlassBallLight::Advance(float t) {
  camera.Advance(t);
  UpdateView(viewQuad);
  if (motion.value == 0) {
    swing = 0.0f;
    return;
  }
  // The first call merely notes the time. Otherwise the first difference would be the whole clock
  // value and the ball would jump.
  if (!sharedClockStarted) {
    sharedPreviousClock = t;
    sharedClockStarted = true;
  }
  // The phase grows by elapsed time, so a change of speed bends the motion without a jump: an
  // elapsed time of 1 at a speed of 2 adds 0.125.
  sharedPhase += (t - sharedPreviousClock) * rotationSpeed.result * 0.0625f;
  sharedPreviousClock = t;
  if (motion.value == 3) swing = GlassSwing(sharedPhase);
  if (motion.value == 1 || motion.value == 2) {
    // Modes 1 and 2 scroll in opposite directions at half the phase. Taking off the floor keeps
    // the fraction in 0 to 1 for negative values too: a phase of 0.5 in mode 1 gives -0.25, hence
    // 0.75.
    const float shift = (motion.value == 1 ? -0.5f : 0.5f) * sharedPhase;
    scroll = shift - std::floor(shift);
    const float w = static_cast<float>(targets.width), h = static_cast<float>(targets.height);
    // Two copies side by side always fill the width: at 0.75 on a target 800 wide they cover 600
    // to 1400 and -200 to 600.
    scrollRecords[0].WriteVertices(RectCorners(scroll * w, 0.0f, scroll * w + w, h));
    scrollRecords[1].WriteVertices(RectCorners((scroll - 1.0f) * w, 0.0f, scroll * w, h));
  }
}

void DS_GlassBallLight::OnLostDevice() {
  DS_2D_Light::OnLostDevice();
  // DrawScrolledScene leaves a layer target in these records, and a device reset fails while such
  // a texture is held.
  for (TexturedDrawRecord& record : scrollRecords) record.texture.Reset();
}

// Redraws the finished scene shifted sideways and wrapped around, before the ball refracts it. It
// needs an open off-screen pass, as it reads one target of the pair and writes to the other.
void DS_GlassBallLight::DrawScrolledScene() {
  IDirect3DDevice9* device = CurrentDevice();
  if (device == nullptr || !PassOpen()) return;
  // The scene drawn so far, read while the other target of the pair takes the shifted copy.
  const TextureRef scene(targets.Current());
  FlipTarget(true);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  // Clamping keeps the seam between the two copies from picking up mirrored texels; the mirrored
  // addressing is put back afterwards.
  device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  device->SetTexture(0, scene.Get());
  for (TexturedDrawRecord& record : scrollRecords) {
    record.texture = scene;
    DrawScreenRecord(device, record, ScreenTexturedVertex::kFvf, sizeof(ScreenTexturedVertex));
  }
  device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR);
}

void DS_GlassBallLight::UpdateBallShape() {
  shape = GlassBallShapeFor(ballSize.value, bulge.value, ratioY, viewScaleX);
}

// Works out from the camera where the picture lies on the screen and lays out the backdrop, the
// bars and the ball to match. The scale, offset and ratio fields set here are what SetBallView and
// DrawBorders calculate with.
DS_SceneFit& DS_GlassBallLight::UpdateView(const QuadCorners& quad) {
  DS_SceneFit& fit = DS_2D_Light::UpdateView(quad);
  DS_RenderContext* context = CurrentRenderContext();
  if (context == nullptr) return fit;
  D3DXMATRIX identity, m;
  D3DXMatrixIdentity(&identity);
  const D3DXMATRIX world = context->WorldTransform(identity);
  D3DXMatrixMultiply(&m, &world, &context->viewToScreen);
  // A zero scale is replaced by 1 because DrawBorders divides by these values.
  viewScaleX = m._11 != 0.0f ? m._11 : 1.0f;
  viewScaleY = m._22 != 0.0f ? m._22 : 1.0f;
  viewOffsetX = m._41;
  viewOffsetY = m._42;
  // The picture's rectangle on the screen as the camera shows it.
  const float pw = static_cast<float>(std::max(imageInfo.width, 1u));
  const float ph = static_cast<float>(std::max(imageInfo.height, 1u));
  const float sw = static_cast<float>(std::max(BackBufferWidth, 1u));
  const float sh = static_cast<float>(std::max(BackBufferHeight, 1u));
  // The rectangle is cut to the screen. A picture 800 wide at scale 1 and offset 112 on a screen
  // of 1024 runs from 112 to 912, which gives a ratio of 800 / 1024 = 0.78. One that lies wholly
  // outside gives ratio 1, again to keep later divisions valid.
  const float x0 = std::clamp(m._41, 0.0f, sw), y0 = std::clamp(m._42, 0.0f, sh);
  const float x1 = std::clamp(m._41 + m._11 * pw, 0.0f, sw), y1 = std::clamp(m._42 + m._22 * ph, 0.0f, sh);
  ratioX = x1 > x0 ? (x1 - x0) / sw : 1.0f;
  ratioY = y1 > y0 ? (y1 - y0) / sh : 1.0f;
  backdropRecord.WriteVertices(RectCorners(x0, y0, x1, y1));
  // The four parts of the screen the picture leaves free: above, below, left and right. Where the
  // picture reaches the edge, the bar has no area.
  const QuadCorners outside[4] = {RectCorners(0, 0, sw, y0), RectCorners(0, y1, sw, sh),
                                  RectCorners(0, y0, x0, y1), RectCorners(x1, y0, sw, y1)};
  for (size_t i = 0; i < bars.size(); ++i) {
    // Before Prepare has created the bars they have no buffer, and UpdateView can already be
    // called then.
    if (bars[i].vb) bars[i].InitScreenColorQuad(outside[i], 0xFF000000);
  }
  // Comes last because the shape depends on the ratio and scale just computed.
  UpdateBallShape();
  return fit;
}

// The requested fit mode is ignored: the picture backdrop uses its own state and the other modes
// use 2.
void DS_GlassBallLight::ApplyCamera(int) {
  DS_2D_Light::ApplyCamera(backdropMode.value == 1 ? backdropState : 2);
  UpdateView(viewQuad);
}

// Places the ball and computes the texture matrix for stage 1. With refract set, the matrix looks
// into the scene and includes the swing and the ball's position; without it, the matrix fits the
// backdrop. DrawBorders calls it once for each use, since the second call overwrites
// textureMatrix.
void DS_GlassBallLight::SetBallView(bool refract) {
  IDirect3DDevice9* device = CurrentDevice();
  if (device == nullptr) return;
  const float wv = ViewWidth(), hv = ViewHeight();
  const float pw = static_cast<float>(std::max(imageInfo.width, 1u));
  const float ph = static_cast<float>(std::max(imageInfo.height, 1u));
  const LightPoint offset = ballOffset.value;
  const float distance = shape.cameraDistance;
  // The position is scaled about a corner 250 units from the centre and then brought to the
  // camera's distance. At scale 1 without an offset this leaves y = offset.y * distance / 600, and
  // x likewise with the opposite sign.
  float y = ((static_cast<float>(offset.y) + 250.0f) * viewScaleY - 250.0f + viewOffsetY * 500.0f / hv / ratioY) *
            (distance / 600.0f);
  float x = ((static_cast<float>(offset.x) + 250.0f) * viewScaleX - 250.0f + viewOffsetX * 500.0f / wv / ratioX) *
            (distance / -600.0f);
  if (backdropMode.value == 1) {
    y *= ratioY;
    x *= (wv / hv) * ratioX;
  }
  float texU = 0.0f, texV = 0.0f;
  if (refract) {
    // A stronger bulge weakens the shift that follows the ball's position: a bulge of 50 gives 1.5
    // - 0.25 = 1.25, and 100 gives 1.0.
    const float k = 1.5f - 0.01f * std::floor(static_cast<float>(bulge.value) / 2.0f);
    texU = shape.swingAmplitude * swing - (x / wv) * k / (pw / ph);
    texV = (y / hv) * k;
  }
  D3DXMATRIX world, view, projection;
  D3DXMatrixTranslation(&world, x, y, 0.0f);
  const D3DXVECTOR3 eye(0.0f, 0.0f, distance), at(0.0f, 0.0f, 0.0f), up(0.0f, 1.0f, 0.0f);
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  D3DXMatrixPerspectiveFovLH(&projection, 3.1415927f / 4.0f, wv / hv, 1.0f, 3000.0f);
  device->SetTransform(D3DTS_WORLD, &world);
  device->SetTransform(D3DTS_VIEW, &view);
  device->SetTransform(D3DTS_PROJECTION, &projection);
  float aspect = pw / ph;
  // The backdrop pass uses the proportions of the backdrop picture if there is one, so that it is
  // not stretched to those of the slide's picture.
  if (!refract && backdropMode.value != 0 && backdropPicture.height > 0)
    aspect = static_cast<float>(backdropPicture.width) / static_cast<float>(backdropPicture.height);
  D3DXMATRIX lens;
  D3DXMatrixPerspectiveFovLH(&lens, 3.1415927f / 4.0f, aspect, 1.0f, 3000.0f);
  // Depth after projection at the ball's distance, scaled by the shape's refraction depth. It
  // serves as the divisor below; if it is 0, the scale becomes 0 and no division takes place.
  const float l = lens._33 * (std::fabs(distance) * shape.refractionDepth) + lens._43;
  D3DXMatrixIdentity(&textureMatrix);
  // The factors 0.5 and -0.5 turn projected coordinates from -1..1 into texture coordinates, with
  // v running downwards; the 0.5 added in the offsets moves the centre to the middle of the
  // texture.
  textureMatrix._11 = l != 0.0f ? lens._11 / l * 0.5f : 0.0f;
  textureMatrix._22 = l != 0.0f ? lens._22 / l * -0.5f : 0.0f;
  textureMatrix._33 = 0.0f;
  textureMatrix._44 = 0.0f;
  // Just the fraction of the shift is kept, so a long turn loses no precision: -0.25 becomes 0.75
  // and gives 1.25 with the centre added.
  textureMatrix._41 = (texU - std::floor(texU)) + 0.5f;
  textureMatrix._42 = texV + 0.5f;
  device->SetTransform(D3DTS_TEXTURE1, &textureMatrix);
  device->SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
  // Stage 1 takes its coordinates from the vertex position in camera space, extended by w = 1.
  // That is why the offsets stand in the fourth row of the matrix.
  device->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION | 1);
}

// Composes the final image in layers: the backdrop, the scene refracted through the ball,
// highlight and shading, the backdrop again around the disc, the stand and the bars. Blending is
// off for the first two and on from the highlight onwards.
void DS_GlassBallLight::DrawBorders(int) {
  IDirect3DDevice9* device = CurrentDevice();
  if (device == nullptr) return;
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  // Must come before SelectTarget: the scrolling needs the off-screen pass still open, and the
  // scene fetched below has to be the shifted one.
  if (motion.value == 1 || motion.value == 2) DrawScrolledScene();
  // The scene drawn into the layer target; the screen is not cleared, the backdrop covers it.
  TextureRef scene = *SelectTarget(false);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  device->SetTexture(0, backdropRecord.texture.Get());
  DrawScreenRecord(device, backdropRecord, ScreenTexturedVertex::kFvf, sizeof(ScreenTexturedVertex));
  if (ballQuad) {
    SetBallView(true);
    device->SetTexture(0, refractionMap.Get());
    device->SetTexture(1, scene.Get());
    // The refraction map in stage 0 displaces the lookup into the scene in stage 1. At this point
    // the square quad is covered whole; its corners are hidden later by the disc mask.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_BUMPENVMAP);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetFVF(kBallFvf);
    device->SetStreamSource(0, ballQuad.Get(), 0, sizeof(BallVertex));
    device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
    // From here on textureMatrix fits the backdrop, which the mask pass below builds on.
    SetBallView(false);
    // Highlight and shading over the ball; stage 1 rests while it has no texture.
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // The ball's vertices have no colour, and Direct3D then takes white, so modulating leaves the
    // images as they are.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->SetTexture(1, nullptr);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    if (highlightOn.value && highlightTexture) {
      device->SetTexture(0, highlightTexture.Get());
      device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
    }
    if (shadingOn.value && shadingTexture) {
      device->SetTexture(0, shadingTexture.Get());
      device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
    }
    // The backdrop everywhere outside the ball's disc.
    device->SetTexture(0, discMask.Get());
    device->SetTexture(1, backdropTexture.Get());
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    // A copy is changed, so the field keeps what SetBallView computed.
    D3DXMATRIX backdrop = textureMatrix;
    const float wv = ViewWidth(), hv = ViewHeight();
    // Takes the camera's scale and offset out of the coordinates so this piece lines up with the
    // backdrop already on the screen. With an offset of 100 on a view 1000 wide, ratio 1 and scale
    // 2, 0.5 becomes (0.5 - 0.1) / 2 = 0.2.
    backdrop._11 /= viewScaleX;
    backdrop._22 /= viewScaleY;
    backdrop._41 = (backdrop._41 - viewOffsetX / wv / ratioX) / viewScaleX;
    backdrop._42 = (backdrop._42 - viewOffsetY / hv / ratioY) / viewScaleY;
    device->SetTransform(D3DTS_TEXTURE1, &backdrop);
    // Stage 0 supplies the mask's alpha and stage 1 the backdrop's colour, so blending covers what
    // lies outside the disc and spares the ball.
    device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
    device->SetTexture(1, nullptr);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    if (standOn.value && standQuad && standTexture) {
      device->SetTexture(0, standTexture.Get());
      // The stand has its own vertex buffer; the passes before it shared the ball's. It still uses
      // the ball's transforms and so moves with it.
      device->SetStreamSource(0, standQuad.Get(), 0, sizeof(BallVertex));
      device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
    }
  }
  device->SetTexture(0, nullptr);
  if (backdropMode.value == 1 && backdropState == 1) {
    for (DrawRecord& bar : bars) BeginBlend(&bar);
  }
  // Generated coordinates and the texture matrix are switched off, or the next drawing that uses
  // stage 1 would get the ball's mapping in place of its own coordinates.
  device->SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
  device->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
}
