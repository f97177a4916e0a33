/*
 * Loads four colour effects from their records, works out their values at each time step and hands
 * those to their shaders. Raw settings become results while the record is read, Advance combines
 * the results with the wave and the time line's fade, and Render sends what the last Advance left
 * behind, so Advance has to run first. The saturation effect reuses the wave's record body and
 * Render, and differs by filling the same band and amount fields in its own way. Day to night has
 * no step of its own here and takes its fade from the time line while drawing.
 */
#include "fx/colour_effects.h"

#include <algorithm>
#include <cmath>

#include "core/archive.h"
#include "core/param_read.h"
#include "document/slide_renderer.h"

namespace {

// (f, 0) for a factor below 1 (scale towards 0), else (2 - f, f - 1) (blend towards 1).
void SetShift(ID3DXEffect* effect, const char* name, float factor) {
  // The two branches meet at 1, which gives (1, 0), no change. A factor of 0.4 gives (0.4, 0), 1.5
  // gives (0.5, 0.5) and 2 gives (0, 1).
  const float shift[2] = {factor < 1.0f ? factor : 2.0f - factor, factor < 1.0f ? 0.0f : factor - 1.0f};
  effect->SetFloatArray(name, shift, 2);
}

}  // namespace

// ---- DS_ColorShiftFX -------------------------------------------------------------------------------------

DS_ColorShiftFX::DS_ColorShiftFX() {
  speed.Configure(0.02f, 0.0f, 50);
}

// The stream is sequential, so the order of these reads is the record's layout; moving one
// misreads everything after it.
void DS_ColorShiftFX::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  archive.stream->ReadInt(waveKind.value);
  ReadAndNotify(archive, hueAmplitude);
  ReadAndNotify(archive, hueOffset);
  ReadAndNotify(archive, saturationChange);
  ReadAndNotify(archive, valueChange);
  ReadFxRecord(archive);
}

void DS_ColorShiftFX::Advance(float clock) {
  const float alpha = TimeLineAlpha();
  const float t = EffectTime();
  // The change is faded, not the factor, so alpha 0 gives exactly 1. A raw 150 gives 0.5, which at
  // alpha 0.5 makes a factor of 1.25, sent as (0.75, 0.25).
  float s = saturationChange.result * alpha + 1.0f;
  float v = valueChange.result * alpha + 1.0f;
  float g;
  switch (waveKind.value) {
    case 0: g = 0.0f; break;
    case 1: {
      // The shift blinks on every other second.
      const float n = std::fmod(std::floor(t), 2.0f) != 0.0f ? 1.0f : 0.0f;
      // Gating the distance from 1 leaves the factor at 1 in the off seconds; gating the factor
      // itself would drop it to 0. The hue offset is not gated and stays on throughout.
      s = (s - 1.0f) * n + 1.0f;
      v = (v - 1.0f) * n + 1.0f;
      g = hueAmplitude.result * n;
      break;
    }
    // One full turn each 2 pi of effect time, whatever the hue amplitude: a time of 3.14 gives
    // about 0.5.
    case 5: g = t / 6.2831855f; break;
    default: g = WaveValue(waveKind.value) * hueAmplitude.result; break;
  }
  saturationFactor = s;
  valueFactor = v;
  // Offset and wave fade together: offset 0.25 and wave 0.1 at alpha 0.5 give 0.175.
  hueShift = (hueOffset.result + g) * alpha;
  DS_FX_Constructor::Advance(clock);
}

void DS_ColorShiftFX::Render(DS_2D_Light& renderer) {
  if (!effect) return;
  effect->SetFloat("color_shift", hueShift);
  SetShift(effect.Get(), "val_shift", valueFactor);
  SetShift(effect.Get(), "sat_shift", saturationFactor);
  DrawFullScreen(renderer);
}

// ---- DS_SaturationWaveFX ---------------------------------------------------------------------------------

DS_SaturationWaveFX::DS_SaturationWaveFX() {
  speed.Configure(0.01f, 0.0f, 50);
}

void DS_SaturationWaveFX::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  ReadSaturationBody(archive);
}

// Kept apart from ReadBody so that the saturation effect can call it after reading the nested
// header itself.
void DS_SaturationWaveFX::ReadSaturationBody(DS_IOF_Archive& archive) {
  archive.stream->ReadInt(waveKind.value);
  ReadAndNotify(archive, storedPercent);
  ReadAndNotify(archive, amount);
  archive.stream->ReadUInt(sweep.value);
  // The raw direction was read directly, so its vector has to be derived here before Advance
  // projects onto it.
  sweep.Update();
  archive.stream->ReadUInt(bandWidth.value);
  ReadFxRecord(archive);
}

void DS_SaturationWaveFX::Advance(float clock) {
  DS_FX_Constructor::Advance(clock);
  // Set again at each step because wave kind 1 may have left it at 0.
  upper = 1;
  const float dx = sweep.direction.x, dy = sweep.direction.y;
  float low = 0.0f, high = 0.0f;
  for (size_t i = 0; i < 4; ++i) {
    const D3DXVECTOR3& corner = region.corners[i].value;
    // Length of the corner along the sweep. The sweep's y runs opposite to the region's, hence the
    // minus here and again in bandPosition.
    const float p = corner.x * dx - corner.y * dy;
    // The first corner seeds both ends, so the range is right even when all projections are
    // negative.
    low = i == 0 ? p : std::min(low, p);
    high = i == 0 ? p : std::max(high, p);
  }
  rangeMin = low;
  // The extra width lets the band travel clear of the last corner: projections 100 to 500 with
  // width 100 give a range of 100 to 600.
  rangeMax = high + static_cast<float>(bandWidth.value);
  const float t = EffectTime();
  const float f = t - std::floor(t);
  float s;
  switch (waveKind.value) {
    case 0: s = 1.0f; break;
    case 1:
      // Render swaps SatMax and SatMin by this flag, so sweeps in odd seconds exchange the two
      // sides of those in even seconds.
      upper = std::fmod(std::floor(t), 2.0f) == 0.0f ? 1 : 0;
      s = f;
      break;
    // A triangle, there and back within each second: a fraction of 0.25 gives 0.5, 0.5 gives 1 and
    // 0.75 gives 0.5 again.
    case 2: s = 1.0f - 2.0f * std::fabs(f - 0.5f); break;
    default: s = t; break;
  }
  s *= TimeLineAlpha();
  // The fade moves the band rather than weakening it; at alpha 0 it rests at rangeMin. With the
  // range 100 to 600, s = 0.5 puts it at 350.
  const float position = rangeMin + (rangeMax - rangeMin) * s;
  bandPosition = D3DXVECTOR3(position * dx, -position * dy, 0.0f);
  currentAmount = amount.result;
}

void DS_SaturationWaveFX::Render(DS_2D_Light& renderer) {
  if (!effect) return;
  const float size[2] = {ViewportWidth(), ViewportHeight()};
  effect->SetFloatArray("BgSize", size, 2);
  const float direction[2] = {sweep.direction.x, -sweep.direction.y};
  effect->SetFloatArray("WaveDir", direction, 2);
  // Passes x and y as two adjacent floats of the vector; z is left out.
  effect->SetFloatArray("WavePos", &bandPosition.x, 2);
  // A band width of 0 gives an infinite frequency: a hard edge, which the effect source keeps finite.
  effect->SetFloat("WaveFreq", 3.1415927f / static_cast<float>(bandWidth.value));
  effect->SetFloat("SatMax", upper != 0 ? currentAmount : 0.0f);
  effect->SetFloat("SatMin", upper != 0 ? 0.0f : currentAmount);
  effect->SetTexture("Mask", maskTexture.Get());
  effect->SetTexture("Background", renderer.GetLayerTexture()->Get());
  DrawRegion(renderer);
}

// ---- DS_SaturationFX -------------------------------------------------------------------------------------

DS_SaturationFX::DS_SaturationFX() {
  bandWidth.Assign(0);
  // Handing back the inherited raw value changes just the scale: 50 now means a speed of 5 instead
  // of 0.5.
  speed.Configure(0.1f, 0.0f, speed.value);
}

void DS_SaturationFX::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  qvk_string name;
  uint32_t version = 0;
  // The nested header has to be consumed to reach the fields, although its name and version are
  // not used.
  archive.ReadClassHeader(name, version);
  ReadSaturationBody(archive);
}

void DS_SaturationFX::Advance(float clock) {
  DS_FX_Constructor::Advance(clock);
  // Maps a wave of 1 to 0, 0 to 0.5 and -1 to 1; kind 0 holds the full amount. The base step is
  // called directly, so the wave's sweep is skipped and upper keeps its initial 1.
  const float c = waveKind.value == 0 ? 1.0f : (WaveValue(waveKind.value + 1) - 1.0f) * -0.5f;
  currentAmount = amount.result * c * TimeLineAlpha();
  bandPosition = D3DXVECTOR3(ViewportWidth(), 0.0f, 0.0f);
}

// ---- DS_DayToNight ---------------------------------------------------------------------------------------

void DS_DayToNight::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  archive.stream->ReadULong(multiplyColour.value);
  archive.stream->ReadUInt(softLight.hue.value);
  archive.stream->ReadUInt(softLight.saturation.value);
  archive.stream->ReadUInt(softLight.brightness.value);
  for (float& channel : softLight.colour) archive.stream->ReadFloat(channel);
  ReadAndNotify(archive, desaturation);
  ReadFxRecord(archive);
}

std::unique_ptr<DS_FX_Constructor> DS_DayToNight::Clone() const {
  auto copy = std::make_unique<DS_DayToNight>(*this);
  // Replaces the colour read from the record with the one derived from the three stored numbers.
  copy->softLight.SetHSB(softLight.hue.value, softLight.saturation.value, softLight.brightness.value);
  return copy;
}

// Tests the same sine that Render sends as "Fade", so the two must change together. Alpha 0 gives
// 0 and answers true; alpha 0.01 gives about 0.016 and answers false.
bool DS_DayToNight::LeavesSceneUnchanged() const {
  // The kind's own source (our module has no resource 0) mixes in its night colours by the fade.
  return mode.value == 1 && LinksOwnSource(0) && std::sin(TimeLineAlpha() * 1.5707964f) <= 0.0f;
}

void DS_DayToNight::Render(DS_2D_Light& renderer) {
  if (!effect) return;
  SetCommonParams(renderer);
  const D3DXVECTOR4 multiply = ColorrefToVector(multiplyColour.value, 1.0f);
  effect->SetVector("mul_color", &multiply);
  effect->SetFloatArray("soft_light_color", softLight.colour.data(), 4);
  // A quarter sine rises fast and then levels off: alpha 0.5 already gives about 0.71.
  effect->SetFloat("Fade", std::sin(TimeLineAlpha() * 1.5707964f));
  effect->SetFloat("Disaturate", desaturation.result);
  DrawRegion(renderer);
}
