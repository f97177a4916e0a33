/*
 * Computes the strength, colour and position of lights laid over the picture. The two plain lights
 * turn the effect's time into a flicker value during Render and multiply it by the strength and
 * the time line's alpha. The wave light uses its flicker setting in Advance instead, to place a
 * band between two points, so Advance has to run before Render uploads that position. Light
 * records of different versions meet in ReadLightBody, which brings older ones to the current
 * fields.
 */
#include "fx/light_effects.h"

#include <cmath>

#include "core/archive.h"
#include "core/noise.h"
#include "core/param_read.h"
#include "document/slide_renderer.h"

namespace {

void ReadPoint(DS_IOF_Archive& archive, D3DXVECTOR3& point) {
  archive.stream->ReadFloat(point.x);
  archive.stream->ReadFloat(point.y);
  archive.stream->ReadFloat(point.z);
}

// The slow sine every light flickers with, between 0 and 1.
float SlowSine(float t) {
  // Starts at 0.5 for t = 0 and repeats about every 31.4 units of t (2π / 0.2).
  return (std::sin(t * 0.2f) + 1.0f) * 0.5f;
}

float Noise(float t) {
  return (static_cast<float>(OctaveNoise1D(2, static_cast<double>(t) * 10.0, 75.0, 0.5)) + 1.0f) * 0.5f;
}

}  // namespace

const char* BlendTechnique(int blend) {
  static const char* const kNames[] = {"Blend_Normal", "Blend_Screen", "Blend_ColorDodge", "Linear_Dodge",
                                       "Blend_Sum"};
  // Null for an index outside 0 to 4, so callers must test the result. Records store the index, so
  // the order of the names must not change.
  return blend >= 0 && blend < 5 ? kNames[blend] : nullptr;
}

DS_LightFX::DS_LightFX() {
  effectLink = DS_HLSLEffectFile(kCommonResModule, 76);
  speed.SetValue(40);
  timing.flags |= 0x1;
}

void DS_LightFX::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  ReadAndNotify(archive, strength);
  archive.stream->ReadInt(flicker.value);
  ReadFxRecord(archive);
}

float DS_LightFX::Multiplier() const {
  const float t = EffectTime();
  float b;
  // 2 and above is noise, 1 is the sine switched hard on or off, and anything else is the smooth
  // sine. At t = 0 with strength 0.8 and alpha 1, the smooth sine gives 0.4, while the switched
  // one gives 0 because 0.5 is not above the threshold.
  if (flicker.value >= 2) {
    b = Noise(t);
  } else {
    b = SlowSine(t);
    if (flicker.value == 1) b = b > 0.5f ? 1.0f : 0.0f;
  }
  return strength.result * b * TimeLineAlpha();
}

void DS_LightFX::Render(DS_2D_Light& renderer) {
  if (!effect) return;
  effect->SetFloat("multiplier", Multiplier());
  DrawFullScreen(renderer);
}

float DS_LightFX_II::Flicker() const {
  const float t = EffectTime();
  // Numbered one higher than in DS_LightFX: 0 and unknown values mean a steady light here, and the
  // sine starts at 1.
  switch (flicker.value) {
    case 1: return SlowSine(t);
    case 2: return SlowSine(t) > 0.5f ? 1.0f : 0.0f;
    case 3: return Noise(t);
    default: return 1.0f;
  }
}

void DS_LightFX_II::Render(DS_2D_Light& renderer) {
  if (!effect) return;
  const D3DXVECTOR4 colourAndStrength =
      ColorrefToVector(colour.value, strength.result * Flicker() * TimeLineAlpha());
  effect->SetVector("BlendColor", &colourAndStrength);
  effect->SetTexture("Mask", maskTexture.Get());
  effect->SetTexture("Background", renderer.GetLayerTexture()->Get());
  // With an unknown blend the effect keeps the technique it already had.
  if (const char* technique = BlendTechnique(blend.value)) effect->SetTechnique(technique);
  renderer.DrawMesh(renderer.GetMeshNode(), effect.Get());
}

void DS_LightFX_II::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  ReadLightBody(archive, version);
}

void DS_LightFX_II::ReadLightBody(DS_IOF_Archive& archive, uint32_t version) {
  ReadAndNotify(archive, strength);
  archive.stream->ReadInt(flicker.value);
  archive.stream->ReadInt(blend.value);
  archive.stream->ReadULong(colour.value);
  if (version >= 3) archive.stream->ReadInt(modeSelector.value);
  ReadFxRecord(archive);
  // Done after ReadFxRecord, so version 1 ends with resource 190 whatever link that record set.
  // Stored blend 3 moves to 4, from "Linear_Dodge" to "Blend_Sum".
  if (version < 2) {
    effectLink = DS_HLSLEffectFile(kCommonResModule, 190);
    if (blend.value == 3) blend.value = 4;
  }
}

DS_LightWaveFX::DS_LightWaveFX() {
  // Changes the scale but keeps the raw speed the base constructor left; a raw 40 would give 0.8.
  speed.Configure(0.02f, 0.0f, speed.value);
}

void DS_LightWaveFX::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  ReadPoint(archive, pointA.value);
  ReadPoint(archive, pointB.value);
  archive.stream->ReadUInt(waveWidth.value);
  if (version >= 2) archive.stream->ReadInt(oneWay.value);
  qvk_string name;
  uint32_t lightVersion = 0;
  archive.ReadClassHeader(name, lightVersion);
  // Passes the version from the inner header, not the wave's own, as the two are counted
  // separately.
  ReadLightBody(archive, lightVersion);
}

void DS_LightWaveFX::Advance(float clock) {
  DS_FX_Constructor::Advance(clock);
  float d;
  if (flicker.value != 0) {
    float w = WaveValue(flicker.value + 1);
    // One way: the back swing of the wave sweeps forwards again.
    if (oneWay.value != 0 && flicker.value < 3 && std::cos(angle.result + EffectTime()) < 0.0f) w = -w;
    // Maps -1 to point A and 1 to point B. The negation above turns d into 1 - d, so 0.75 becomes
    // 0.25.
    d = (w + 1.0f) * 0.5f;
  } else {
    // Without flicker the time line's alpha moves the band from A to B, so Render leaves alpha out
    // of the strength in that case.
    d = TimeLineAlpha();
  }
  const D3DXVECTOR3& a = pointA.value;
  const D3DXVECTOR3& b = pointB.value;
  wavePosition = a + (b - a) * d;
  const D3DXVECTOR3 back = a - b;
  D3DXVec3Normalize(&waveDirection, &back);
}

bool DS_LightWaveFX::LeavesSceneUnchanged() const {
  // Must match the strength in Render, or a visible band could be skipped. The source is checked
  // too, since another effect might alter the picture even at strength 0.
  const float s = flicker.value != 0 ? strength.result * TimeLineAlpha() : strength.result;
  return modeSelector.value == 0 && LinksOwnSource(kOwnEffectId) && s <= 0.0f;
}

void DS_LightWaveFX::Render(DS_2D_Light& renderer) {
  if (!effect) return;
  effect->SetFloatArray("WaveDir", &waveDirection.x, 2);
  effect->SetFloatArray("WavePos", &wavePosition.x, 2);
  const float size[2] = {ViewportWidth(), ViewportHeight()};
  effect->SetFloatArray("BgSize", size, 2);
  // A width of 0 gives an infinite frequency: a band of no width, which the effect source draws as none.
  effect->SetFloat("WaveFreq", 3.1415927f / static_cast<float>(waveWidth.value));
  const float s = flicker.value != 0 ? strength.result * TimeLineAlpha() : strength.result;
  const D3DXVECTOR4 colourAndStrength = ColorrefToVector(colour.value, s);
  effect->SetVector("BlendColor", &colourAndStrength);
  effect->SetTexture("Mask", maskTexture.Get());
  effect->SetTexture("Background", renderer.GetLayerTexture()->Get());
  // Fixed, so the blend value from the record does not select the technique here.
  effect->SetTechnique("Blend_Normal");
  renderer.DrawMesh(renderer.GetMeshNode(), effect.Get());
}
