/*
 * Draws flames over a four-cornered region by scrolling a noise and a pattern texture through a
 * shader. Loading holds the two textures and lays out the grid, whose texture coordinates carry
 * the pattern scale. Each draw first sends the matrices, textures and scrolls, a step that an
 * outside owner can also call with a node of its own, then adds the colours, the picture and the
 * time-line fade. The effect must be loaded before drawing, because without it the draw does
 * nothing.
 */
#include "fx/fire.h"

#include <algorithm>
#include <cmath>

#include "core/archive.h"
#include "core/param_read.h"
#include "document/doc_res_manager.h"
#include "document/slide_renderer.h"
#include "render/context_slots.h"
#include "render/media_rectangle.h"
#include "render/render_context.h"

namespace {

// The current frame of an image link's textures (the class's own picture `ownId` when the link gives
// none), held in `slot` (unchanged when it is the same).
void HoldCurrentTexture(const DS_ImageFileLink& link, int32_t ownId, TextureRef& slot) {
  DS_DocResManager* document = CurrentDocument();
  // Without a document the slot keeps the texture it had.
  if (document == nullptr) return;
  IDirect3DTexture9* texture =
      document->GetLinkTextures(link, DS_ImageFileLink(kCommonResModule, ownId), DS_FireFX::kClassName)
          .CurrentTexture();
  if (texture != slot.Get()) slot = TextureRef(texture);
}

}  // namespace

DS_FireFX::DS_FireFX() {
  effectLink = DS_HLSLEffectFile(kCommonResModule, 92);
  speed.Configure(0.02f, 0.0f, 50);
}

void DS_FireFX::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  if (version >= 2) {
    // Version 2 alone stores the region here and one more integer after the links. Both tests must
    // match the stored layout, or every later field would be read from the wrong place.
    if (version == 2) ReadMediaQuad(archive, region);
    archive.stream->ReadULong(colourA.value);
    archive.stream->ReadULong(colourB.value);
    archive.stream->ReadInt(fireInt.value);
    ReadImageFileLink(archive, patternLink);
    ReadImageFileLink(archive, noiseLink);
    if (version == 2) archive.stream->ReadInt(storedInt.value);
    ReadAndNotify(archive, density);
    ReadAndNotify(archive, brightness);
    ReadAndNotify(archive, patternScale);
  }
  ReadFxRecord(archive);
}

void DS_FireFX::NotePictures() const {
  DS_FX_Constructor::NotePictures();
  NoteLinkTexturesAhead(patternLink);
  NoteLinkTexturesAhead(noiseLink);
}

void DS_FireFX::LoadEffect(IDirect3DTexture9* mask) {
  DS_FX_Constructor::LoadEffect(mask);
  HoldCurrentTexture(patternLink, kPatternImageId, patternTexture);
  HoldCurrentTexture(noiseLink, kNoiseImageId, noiseTexture);
  grid.BuildGrid(8, 8);
  // This must follow BuildGrid, since it sets the corners of that grid.
  UpdateFlameQuad();
}

EffectTechniques DS_FireFX::DrawnTechniques() const {
  if (!drawnByLight) return {"Main"};
  return {lightShowsFlames ? "AsEffect" : nullptr};
}

// Keep the choice in step with DrawnTechniques. "AsEffect" is asked of the effect itself, so that
// branch needs a loaded effect.
void DS_FireFX::ReadyTechniques() {
  if (!drawnByLight) {
    ReadyTechnique("Main");
  } else if (effect && lightShowsFlames) {
    effect->ReadyTechnique("AsEffect");
  }
}

void DS_FireFX::UpdateFlameQuad() {
  // A scale of 0 would repeat the pattern without end: it repeats once instead.
  const float s = patternScale.result > 0.0f ? patternScale.result : 1.0f;
  const float across = 1.0f / s;
  static constexpr float kV[4] = {0.0f, 1.0f, 0.0f, 1.0f};
  QuadCorners::Corner corners[4];
  for (int i = 0; i < 4; ++i) {
    const D3DXVECTOR3& p = region.corners[static_cast<size_t>(i)].value;
    // Corners 0 and 1 lie at u = 0, corners 2 and 3 at the far end, and v alternates. Raw 50 is a
    // scale of 0.5, so u runs to 2 and the pattern repeats twice.
    corners[i] = {p.x, p.y, p.z, i < 2 ? 0.0f : across, kV[i]};
  }
  grid.SetGridCorners(corners[0], corners[1], corners[2], corners[3]);
}

void DS_FireFX::SetFlameParams(const TransformNode& node) {
  if (!effect) return;
  D3DXMATRIX worldViewProj, viewProj;
  // Identity matrices stand in when there is no render context.
  D3DXMatrixIdentity(&worldViewProj);
  D3DXMatrixIdentity(&viewProj);
  if (const DS_RenderContext* context = CurrentRenderContext()) {
    context->GetWorldViewProjection(&worldViewProj, node.world);
    D3DXMatrixMultiply(&viewProj, &context->viewToScreenMirrored, &context->projection);
  }
  effect->SetMatrix("WorldViewProj", &worldViewProj);
  effect->SetMatrix("ViewProj", &viewProj);
  effect->SetTexture("Noise", noiseTexture.Get());
  effect->SetTexture("Pattern", patternTexture.Get());
  const float t = EffectTime();
  const float c11[2] = {0.0f, 1.3f * t}, c12[2] = {0.0f, 2.1f * t}, c13[2] = {0.0f, 2.3f * t};
  effect->SetFloatArray("c11", c11, 2);
  effect->SetFloatArray("c12", c12, 2);
  effect->SetFloatArray("c13", c13, 2);
  // What our source's pixels need of the scrolls, worked out once here (see the source); a source of a
  // project's own takes none of these names and ignores them.
  const auto wrapped = [](float v) { return std::isfinite(v) ? v - std::floor(v) : 0.0f; };
  // Only the fractions are sent, and a time that is not finite gives 0. At t = 2 the scrolls 2.6
  // and 4.2 become 0.6 and 0.2, and the flicker's 4.6 becomes 0.6.
  const D3DXVECTOR4 scrolls(wrapped(c11[0]), wrapped(c11[1]), wrapped(c12[0]), wrapped(c12[1]));
  effect->SetVector("Scrolls", &scrolls);
  effect->SetFloat("Flicker", wrapped(c13[1]));
}

void DS_FireFX::Render(DS_2D_Light& renderer) {
  if (!effect) return;
  IDirect3DDevice9* device = CurrentDevice();
  DWORD clipPlanes = 0;
  if (device != nullptr) {
    // The caller's clip planes are saved, switched off for this draw and put back at the end; a
    // return added in between would leave them off.
    device->GetRenderState(D3DRS_CLIPPLANEENABLE, &clipPlanes);
    device->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
  }
  SetFlameParams(grid);
  const D3DXVECTOR4 low = ColorrefToVector(colourB.value);
  const D3DXVECTOR4 high = ColorrefToVector(colourA.value);
  effect->SetFloatArray("ColorK1", &low.x, 3);
  // The ramp is a difference to be added to the low colour, so 0 gives colour B and 1 gives colour
  // A. The default yellow over red leaves only green in it.
  const float ramp[3] = {high.x - low.x, high.y - low.y, high.z - low.z};
  effect->SetFloatArray("ColorK2", ramp, 3);
  const float scale[2] = {1.0f / SceneWidth(), 1.0f / SceneHeight()};
  effect->SetFloatArray("bg_scale_factor", scale, 2);
  effect->SetTexture("Mask", maskTexture.Get());
  effect->SetTexture("Background", renderer.GetLayerTexture()->Get());
  const float a = TimeLineAlpha();
  // Brightness fades with the square of the time line while the cut moves linearly to -1. With the
  // defaults (0.3 and 0), a = 0.5 gives 0.075 and -0.5; at a = 0 they are 0 and -1 whatever the
  // settings.
  const float shown = brightness.result * a * a, cut = (density.result + 1.0f) * a - 1.0f;
  effect->SetFloat("Brightness", shown);
  effect->SetFloat("Density", cut);
  // Strength and Cut are limited forms of the two values above: a brightness of 0.3 gives a
  // strength of 1.
  effect->SetFloat("Strength", std::clamp(shown, 0.0f, 65504.0f) * 3.3333333f);
  effect->SetFloat("Cut", std::clamp(cut, -1.0f, 1.0f));
  // Our source shapes the fire by where a pixel lies across the region: u times the pattern scale (the scale of
  // UpdateFlameQuad).
  effect->SetFloat("PatternScale", patternScale.result > 0.0f ? patternScale.result : 1.0f);
  SelectTechnique("Main");
  renderer.DrawIndexedMesh(grid, effect.Get());
  if (device != nullptr) device->SetRenderState(D3DRS_CLIPPLANEENABLE, clipPlanes);
}
