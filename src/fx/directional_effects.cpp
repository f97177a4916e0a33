/*
 * Moves pictures along a set direction in three ways: a shift of the whole picture, a waterfall of
 * overlapping drifting layers, and clouds sliding over a region. Each reads its own fields and
 * then the shared direction fields, from which the direction vector, amount, zoom and speed used
 * here come. The waterfall and the clouds resolve their image links in LoadEffect and draw on a
 * two-by-two grid made there. The shift and the waterfall prepare their offsets in Advance for
 * Render to send, while the clouds work theirs out from the effect time as they draw.
 */
#include "fx/directional_effects.h"

#include <algorithm>
#include <cmath>

#include "core/archive.h"
#include "core/param_read.h"
#include "document/doc_res_manager.h"
#include "document/slide_renderer.h"
#include "render/perspective_params.h"

// ---- DS_MoveFX -------------------------------------------------------------------------------------------

DS_MoveFX::DS_MoveFX() {
  effectLink = DS_HLSLEffectFile(kCommonResModule, 91);
  speed.Configure(0.02f, 0.0f, 50);
  // A raw 50 at this scale is a shift of 0.01.
  amount.Configure(0.0002f, 0.0f, 50);
}

void DS_MoveFX::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  archive.stream->ReadInt(waveKind.value);
  // In newer records the backward amount stands before the direction fields, so it has to be read
  // at this point.
  if (version >= 2) ReadAndNotify(archive, backward);
  ReadDirectionBody(archive);
  // Old records had one amount for both ways and counted the wave kinds from the sine.
  if (version < 2) {
    // Copied after ReadDirectionBody because nothing before that call reads the amount.
    backward.scale = amount.scale;
    backward.offset = amount.offset;
    backward.value = amount.value;
    // The three fields were assigned directly, so listeners are told by hand once all of them
    // agree.
    backward.NotifyListeners(nullptr);
  }
  // Applies to version 2 as well. Old kind 0 becomes 3 and 1 becomes 4, which keeps old records
  // off the steady kinds 0 and 1 in Advance.
  if (version < 3) waveKind.value += 3;
}

void DS_MoveFX::Advance(float clock) {
  DS_FX_Constructor::Advance(clock);
  float s;
  // Kinds 0 and 1 hold a steady shift, forward or back, both by the same amount; the backward
  // amount counts just in the swinging kinds from 2 up.
  if (waveKind.value == 0) {
    s = amount.result;
  } else if (waveKind.value < 2) {
    s = -amount.result;
  } else {
    s = Swing(WaveValue(waveKind.value), amount.result, backward.result);
  }
  const float a = TimeLineAlpha();
  // Negated like the offsets of the other two effects. Direction (1, 0), amount 0.01 and alpha 0.5
  // give (-0.005, 0).
  shift[0] = -directionVector.x * s * a;
  shift[1] = -directionVector.y * s * a;
}

void DS_MoveFX::Render(DS_2D_Light& renderer) {
  if (!effect) return;
  effect->SetFloatArray("Direction", shift, 2);
  DrawFullScreen(renderer);
}

// ---- DS_WaterfallFX --------------------------------------------------------------------------------------

DS_WaterfallFX::DS_WaterfallFX() {
  // Passing the current raw values back changes the scales and keeps the inherited defaults.
  speed.Configure(0.02f, 0.0f, speed.value);
  amount.Configure(0.004f, 0.0f, amount.value);
}

void DS_WaterfallFX::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  ReadAndNotify(archive, layerOpacity);
  archive.stream->ReadUInt(layerCount.value);
  ReadAndNotify(archive, noiseAmount);
  // Has to be read in its place, or the threshold and all that follows would be taken from the
  // wrong bytes.
  ReadAndNotify(archive, spare);
  ReadAndNotify(archive, threshold);
  ReadImageFileLink(archive, noiseImage);
  archive.stream->ReadULong(baseColour.value);
  archive.stream->ReadInt(hide.value);
  ReadDirectionBody(archive);
}

void DS_WaterfallFX::NotePictures() const {
  DS_FX_Constructor::NotePictures();
  NoteLinkTexturesAhead(noiseImage);
}

void DS_WaterfallFX::LoadEffect(IDirect3DTexture9* mask) {
  // DrawnTechniques, Advance and Render go by the size of this list, not by layerCount, so the cap
  // holds for all three. Before this call there are no layers, and a count of 0 leaves it empty.
  layers.resize(std::min(layerCount.value, kMaxLayers));
  if (DS_DocResManager* document = CurrentDocument()) {
    // An image that yields no texture leaves the noise pass without one (it samples as black).
    IDirect3DTexture9* texture =
        document->GetLinkTextures(noiseImage, RecordClassName(typeid(*this))).CurrentTexture();
    // The held reference is left alone when a reload yields the same texture. With no current
    // document the earlier texture stays.
    if (texture != noiseTexture.Get()) noiseTexture = TextureRef(texture);
  }
  DS_FX_Constructor::LoadEffect(mask);
  grid.BuildGrid(2, 2);
  UpdateQuad();
}

// Mirrors the tests in Render, including the raw noise amount; a condition changed in one must
// change in the other.
EffectTechniques DS_WaterfallFX::DrawnTechniques() const {
  EffectTechniques drawn;
  if (hide.value != 0) return drawn;
  if (noiseAmount.value != 0) drawn.Add("Noise");
  if (!layers.empty()) drawn.Add("ColorWaves");
  return drawn;
}

void DS_WaterfallFX::Advance(float clock) {
  DS_FX_Constructor::Advance(clock);
  const float t = EffectTime();
  const float dx = directionVector.x, dy = directionVector.y;
  // With no layers this is 0, but the division by it sits inside the loop, which then never runs.
  const float n = static_cast<float>(layers.size());
  float p = t;
  for (Layer& layer : layers) {
    // Each layer's phase runs from 0 to 1 and starts over. With four layers at time 0.1 the phases
    // are 0.1, 0.35, 0.6 and 0.85.
    const float f = p - std::trunc(p);
    layer.shiftX = -dx * f * amount.result;
    layer.shiftY = -dy * f * amount.result;
    // Peaks at phase 0.5 and is 0 at both ends, so a layer has no weight when its shift jumps back
    // to the start. Phase 0.25 gives half the layer opacity. With four layers the weights add up
    // to the same total at any time, so the flow does not flicker.
    layer.transluency = (1.0f - std::fabs(2.0f * f - 1.0f)) * layerOpacity.result;
    p += 1.0f / n;
  }
  const float z = EffectiveZoom();
  // Divided by the zoom just as bump_scale is in Render, so offset and scale stay in step.
  // Direction (1, 0) at time 2 and zoom 2 gives -0.1.
  noiseShift[0] = -dx * 0.1f * t / z;
  noiseShift[1] = -dy * 0.1f * t / z;
}

void DS_WaterfallFX::Render(DS_2D_Light& renderer) {
  if (!effect) return;
  effect->SetTexture("Mask", GetMaskImage());
  effect->SetTexture("Background", renderer.GetLayerTexture()->Get());
  // A hidden waterfall draws nothing at all, not even the plain background.
  if (hide.value != 0) return;
  if (noiseAmount.value != 0) {
    effect->SetTexture("NoiseMap", noiseTexture.Get());
    effect->SetTechnique("Noise");
    effect->SetFloatArray("noise_shift", noiseShift, 2);
    const float z = EffectiveZoom();
    // The aspect ratio in x keeps the pattern from stretching: a 1920 by 1080 target at zoom 1
    // gives about (1.78, 1).
    const float scale[2] = {TargetWidth(renderer) / TargetHeight(renderer) / z, 1.0f / z};
    effect->SetFloatArray("bump_scale", scale, 2);
    effect->SetFloat("noise_amplitude", noiseAmount.result);
    renderer.DrawIndexedMesh(grid, effect.Get());
  }
  if (layers.empty()) return;
  effect->SetTechnique("ColorWaves");
  const D3DXVECTOR4 colour = ColorrefToVector(baseColour.value);
  effect->SetFloatArray("base_color", &colour.x, 3);
  // The effect looks parameters up by name, so this spelling has to match its source; a mismatch
  // fails without notice, as the result is not checked.
  effect->SetFloat("treshold", threshold.result);
  for (const Layer& layer : layers) {
    // Reads two floats from shiftX on, so shiftY must stay directly after it in Layer.
    effect->SetFloatArray("shift", &layer.shiftX, 2);
    effect->SetFloat("transluency", layer.transluency);
    renderer.DrawIndexedMesh(grid, effect.Get());
  }
}

// ---- DS_CloudFX ------------------------------------------------------------------------------------------

DS_CloudFX::DS_CloudFX() {
  zoom.Configure(0.008f, 0.0f, zoom.value);
  speed.Configure(0.001f, 0.0f, speed.value);
}

void DS_CloudFX::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  archive.stream->ReadULong(colour1.value);
  archive.stream->ReadULong(colour2.value);
  ReadImageFileLink(archive, cloudImage);
  // Read to keep the stream in step; LoadEffect resolves cloudImage alone.
  ReadImageFileLink(archive, secondImage);
  ReadAndNotify(archive, threshold);
  ReadAndNotify(archive, density);
  ReadAndNotify(archive, perspectiveS);
  ReadAndNotify(archive, perspectiveH);
  ReadAndNotify(archive, perspectiveV);
  archive.stream->ReadInt(perspectiveFlip.value);
  ReadAndNotify(archive, perspectiveFifth);
  ReadAndNotify(archive, perspectiveSixth);
  ReadDirectionBody(archive);
}

void DS_CloudFX::NotePictures() const {
  DS_FX_Constructor::NotePictures();
  NoteLinkTexturesAhead(cloudImage);
}

void DS_CloudFX::LoadEffect(IDirect3DTexture9* mask) {
  // The frame current now is the one the clouds keep showing.
  if (DS_DocResManager* document = CurrentDocument())
    clouds = document->GetLinkTextures(cloudImage, RecordClassName(typeid(*this)));
  DS_FX_Constructor::LoadEffect(mask);
  // The grid comes first because UpdateQuad writes corners just when a vertex buffer exists.
  grid.BuildGrid(2, 2);
  UpdateQuad();
}

void DS_CloudFX::UpdateQuad() {
  const float w = SceneWidth(), h = SceneHeight();
  const D3DXVECTOR3* c[4];
  for (size_t i = 0; i < 4; ++i) c[i] = &region.corners[i].value;
  if (grid.vb) {
    // Corners run down the left edge and then down the right: 0 and 1 have u = 0, 2 and 3 have u =
    // 1.
    grid.SetGridCorners({c[0]->x, c[0]->y, c[0]->z, 0.0f, 0.0f}, {c[1]->x, c[1]->y, c[1]->z, 0.0f, 1.0f},
                        {c[2]->x, c[2]->y, c[2]->z, 1.0f, 0.0f}, {c[3]->x, c[3]->y, c[3]->z, 1.0f, 1.0f});
  }
  // Width and left edge, then height and top edge, as fractions of the scene. In a 1000 by 500
  // scene, a region from (100, 50) to (600, 300) gives (0.5, 0.1, 0.5, 0.1). Corner 1 is not
  // consulted, so this describes an upright rectangle. It is refreshed even without a vertex
  // buffer.
  maskTexShift = D3DXVECTOR4((c[2]->x - c[0]->x) / w, c[0]->x / w, (c[3]->y - c[2]->y) / h, c[0]->y / h);
}

void DS_CloudFX::Render(DS_2D_Light& renderer) {
  if (!effect) return;
  effect->SetTexture("Mask", maskTexture.Get());
  // An image that yields no texture leaves the clouds without one (they sample as black: no cloud).
  effect->SetTexture("Background", clouds.CurrentTexture());
  const float z = EffectiveZoom();
  const float scale[2] = {TargetWidth(renderer) / TargetHeight(renderer) / z, 1.0f / z};
  effect->SetFloatArray("Scale", scale, 2);
  effect->SetFloat("Threshold", threshold.result);
  effect->SetFloat("Density", density.result);
  const D3DXVECTOR4 k1 = ColorrefToVector(colour1.value), k2 = ColorrefToVector(colour2.value);
  effect->SetFloatArray("ColorK1", &k1.x, 3);
  effect->SetFloatArray("ColorK2", &k2.x, 3);
  const float t = EffectTime();
  // Despite the name this is the distance covered so far, speed and time already multiplied in, so
  // it keeps growing with the effect time.
  const float velocity[2] = {-directionVector.x * t, -directionVector.y * t};
  effect->SetFloatArray("Velocity", velocity, 2);
  effect->SetVector("mask_tex_shift", &maskTexShift);
  PerspectiveParams::Apply(effect.Get(), perspectiveS.result, perspectiveH.result, perspectiveV.result,
                           perspectiveFlip.value != 0);
  DrawRegion(renderer);
}
