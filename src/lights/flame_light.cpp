/*
 * Draws a slide with a band of flames over its lower part and, while the distortion is on, shows
 * the result through a bump-mapped shimmer. PreparePart creates the two quads first, because
 * UpdateCamera then fits their corners to the picture. Advance moves the fire and the shimmer on
 * and hands the shimmer's values to its effect. Render lays the flames over the slide, and
 * DrawBorders afterwards reads that scene as a texture for the shimmer. When the shimmer's effect
 * cannot be loaded, distortionOn is cleared and the light goes on without it.
 */
#include "lights/flame_light.h"

#include "core/archive.h"
#include "core/param_read.h"
#include "document/loaded_image.h"
#include "document/pictures_ahead.h"
#include "lights/light_common.h"
#include "render/buffer_lock.h"
#include "render/device_values.h"
#include "render/render_context.h"
#include "render/vertex_formats.h"

// ---- Without a device: the flame band -------------------------------------------------------------------

FlameBand FlameBandFor(float h, unsigned offset) {
  // The band is 0.65 of the picture high and moves down by half a percent of the picture per
  // offset step. A picture 600 high gives 210 to 600 at offset 0 and 270 to 660 at offset 20, so
  // the foot can lie below the picture.
  const float bottom = (1.0f + 0.005f * static_cast<float>(offset)) * h;
  return {bottom - 0.65f * h, bottom};
}

// ---- The light ------------------------------------------------------------------------------------------

namespace {

// Writes the positions and texture coordinates of a 4-vertex XYZ | TEX1 record.
void WriteGridQuad(DrawRecord& record, const GridVertex (&vertices)[4]) {
  VertexLock locked(record);
  // A record that cannot be locked, or that has another vertex layout, keeps what it holds.
  if (!locked || locked.Layout().stride != sizeof(GridVertex)) return;
  for (int i = 0; i < locked.Count(4); ++i) *locked.As<GridVertex>(i) = vertices[i];
}

// Moves the corners but keeps the texture coordinates from WriteGridQuad, so the corners must come
// in the same order as in that first write.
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

HRESULT CreateGridQuad(DrawRecord& record) {
  const HRESULT hr = record.CreateVertices(4, sizeof(GridVertex), GridVertex::kFvf);
  // The strip's shape is set even when the buffer could not be made; callers look at the result
  // before they write vertices.
  record.primType = D3DPT_TRIANGLESTRIP;
  record.primCount = 2;
  return hr;
}

}  // namespace

BumpDistortPass::BumpDistortPass() {
  speed.Configure(0.001f, 0.0f, 50);
}

void BumpDistortPass::MakeQuad() {
  if (SUCCEEDED(CreateGridQuad(quad))) {
    // The corners run bottom left, top left, bottom right, top right, with v growing downwards.
    // The 800 by 600 size holds until SetSize puts in the picture's own.
    WriteGridQuad(quad, {{0, 600, 0, 0, 1}, {0, 0, 0, 0, 0}, {800, 600, 0, 1, 1}, {800, 0, 0, 1, 0}});
  }
}

bool BumpDistortPass::Load() {
  // Set before anything can fail, so that Advance does not ask again at every step after a failed
  // attempt.
  loaded = true;
  DS_DocResManager* document = CurrentDocument();
  if (document == nullptr) return false;
  bumpTexture = TextureRef(
      document->GetLinkTextures(bumpImage, DS_ImageFileLink(kCommonResModule, kBumpImageId), u"DS_FlameLight")
          .CurrentTexture());
  effect = document->GetEffect(effectLink, {u"DS_FlameLight", {"BumpmapDistortLow2"}});
  return static_cast<bool>(effect);
}

void BumpDistortPass::SetSize(float w, float h) {
  WriteGridPositions(quad, {{0, h}, {0, 0}, {w, h}, {w, 0}});
  // An 800 by 600 picture gives 0.75; a width of 0 gives 1 instead of a division by zero.
  aspect = w > 0 ? h / w : 1.0f;
}

DS_FlameLight::DS_FlameLight() = default;

void DS_FlameLight::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  archive.stream->ReadInt(flamesOn.value);
  archive.stream->ReadInt(distortionOn.value);
  archive.stream->ReadUInt(flameOffset.value);
  // Version 1 keeps just the fire's speed, read here into the default fire; later versions carry a
  // whole fire record further down.
  if (version == 1) ReadAndNotify(archive, fire->speed);
  ReadImageFileLink(archive, distortion.bumpImage);
  ReadFileLink(archive, distortion.effectLink);
  ReadAndNotify(archive, distortion.speed);
  ReadAndNotify(archive, distortion.strength);
  ReadAndNotify(archive, distortion.bumpScale);
  if (version == 1) {
    // These two links are read to move the stream past them, or the base record below would start
    // at the wrong place.
    DS_ImageFileLink skipped;
    ReadImageFileLink(archive, skipped);
    ReadImageFileLink(archive, skipped);
  }
  if (version >= 2) {
    qvk_string name;
    uint32_t fireVersion = 0;
    if (archive.ReadClassHeader(name, fireVersion)) {
      // The new fire takes the default one's place after its body has been read. Without a class
      // header the default stays, so the pointer is not left null.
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

void DS_FlameLight::NotePictures() const {
  NoteLinkTexturesAhead(fire->patternLink);
  NoteLinkTexturesAhead(fire->noiseLink);
  if (distortionOn.value != 0) NoteLinkTexturesAhead(distortion.bumpImage);
}

bool DS_FlameLight::PreparePart(int part) {
  if (part == 0) return DS_2D_Light::PreparePart(0);
  if (part != 1) return false;
  if (SUCCEEDED(CreateGridQuad(flameQuad))) {
    // The corners run top left, top right, bottom left, bottom right, and UpdateCamera has to keep
    // to this order.
    WriteGridQuad(flameQuad, {{0, 0, 0, 0, 0}, {800, 0, 0, 1, 0}, {0, 600, 0, 0, 0.95f}, {800, 600, 0, 1, 0.95f}});
  }
  distortion.MakeQuad();
  // The shimmer's picture and effect are asked for once it shows: a light without it draws with neither.
  if (distortionOn.value != 0 && !distortion.Load()) distortionOn.value = 0;
  // Comes after both quads are made, since it writes their real positions.
  UpdateCamera();
  // The light draws its flames with a technique of its own, asked of the fire's effect while they show.
  fire->heldBy = u"DS_FlameLight";
  fire->drawnByLight = true;
  fire->lightShowsFlames = flamesOn.value != 0;
  fire->LoadEffect(nullptr);
  return true;
}

void DS_FlameLight::UpdateCamera() {
  DS_2D_Light::UpdateCamera();
  const float w = static_cast<float>(imageInfo.width), h = static_cast<float>(imageInfo.height);
  // The shimmer's quad is sized even while it is off, so one turned on during the show already
  // fits.
  distortion.SetSize(w, h);
  const FlameBand band = FlameBandFor(h, flameOffset.value);
  WriteGridPositions(flameQuad, {{0, band.top}, {w, band.top}, {0, band.bottom}, {w, band.bottom}});
}

void DS_FlameLight::OnResetDevice() {
  if (IDirect3DDevice9* device = CurrentDevice()) {
    // A device reset puts Direct3D's states back to their defaults, so the ones the light relies
    // on are set again here.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    device->SetTransform(D3DTS_WORLD, &identity);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
    device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    // Disabling stage 1 ends the texture cascade, so stage 0's plain texture colour is the result.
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
  // The largest scale is tried first and the first size that can be made is kept: with a count of
  // 2 and a 1024 by 768 back buffer, 2048 by 1536 and then 1024 by 768.
  for (int k = RenderTargetScaleCount; k >= 1; --k) {
    if (targets.Resize(static_cast<uint32_t>(k) * BackBufferWidth, static_cast<uint32_t>(k) * BackBufferHeight))
      break;
  }
}

void DS_FlameLight::Advance(float t) {
  fire->lightShowsFlames = flamesOn.value != 0;
  fire->RefreshEffect();
  fire->Advance(t);
  camera.Advance(t);
  // A shimmer turned on while the show runs asks for its picture and effect then.
  if (distortionOn.value != 0 && !distortion.loaded && !distortion.Load()) distortionOn.value = 0;
  if (!distortion.effect) return;
  // The comma makes Tick run before localTime is read, so the time already includes this step.
  const float time = (distortion.speed.Tick(t), distortion.speed.localTime);
  ID3DXEffect* effect = distortion.effect.Get();
  effect->SetFloat("stenght", distortion.strength.result * 0.05f);
  // The two parts of the offset run in opposite directions as time grows.
  const float offset[2] = {time, -time};
  effect->SetFloatArray("Offset", offset, 2);
  const float b = distortion.bumpScale.result;
  // For an 800 by 600 picture and a result of 1 this is 1 across and 0.75 down, following the
  // picture's proportions.
  const float scale[2] = {b, distortion.aspect * b};
  effect->SetFloatArray("bump_scale", scale, 2);
}

void DS_FlameLight::Render(int frame) {
  DS_2D_Light::Render(frame);
  if (flamesOn.value == 0) return;
  IDirect3DDevice9* device = CurrentDevice();
  ID3DXEffect* effect = fire->Effect();
  if (device == nullptr || effect == nullptr) return;
  DWORD clipPlanes = 0;
  device->GetRenderState(D3DRS_CLIPPLANEENABLE, &clipPlanes);
  // Clip planes would cut the flames, so they are off for this draw and put back afterwards for
  // whatever is drawn next.
  device->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
  fire->SetFlameParams(flameQuad);
  effect->SetTechnique("AsEffect");
  DrawMesh(flameQuad, effect);
  device->SetRenderState(D3DRS_CLIPPLANEENABLE, clipPlanes);
}

void DS_FlameLight::DrawBorders(int) {
  IDirect3DDevice9* device = CurrentDevice();
  if (distortionOn.value != 0) {
    // Selecting the target hands back the scene with its flames as a texture, which the effect
    // reads below.
    TextureRef* scene = SelectTarget(false);
    ID3DXEffect* effect = distortion.effect.Get();
    if (device != nullptr && effect != nullptr && distortion.quad.vb) {
      SetNodeTransforms(distortion.quad);
      effect->SetTexture("Background", scene->Get());
      effect->SetTexture("Bumpmap", distortion.bumpTexture.Get());
      effect->SetTechnique("BumpmapDistortLow2");
      device->SetFVF(GridVertex::kFvf);
      device->SetStreamSource(0, distortion.quad.vb.Get(), 0, sizeof(GridVertex));
      DrawPasses(effect, false, [&] { device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2); });
      // The effect lets go of the layer target, so that a device reset finds no default-pool texture held.
      effect->SetTexture("Background", nullptr);
    }
  }
  // With culling off the border quads show whichever way their corners turn.
  if (device != nullptr) device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  if (DS_RenderContext* context = CurrentRenderContext()) context->DrawBorderQuads();
  if (device != nullptr) device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
}
