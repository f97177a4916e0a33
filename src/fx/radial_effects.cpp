/*
 * Reads, animates and draws four effects around a centre point: expansion, ring waves, rotation
 * and bending. Three of them store an amount or angle in Advance for Render to send, so Advance
 * must come first; the ring wave works everything out from the clock while drawing. Each reader
 * takes its own fields first and the shared central record last. Fields that an older record lacks
 * keep the values they had.
 */
#include "fx/radial_effects.h"

#include <cmath>

#include "core/archive.h"
#include "core/param_read.h"
#include "document/slide_renderer.h"

DS_ExpandFX::DS_ExpandFX() {
  effectLink = DS_HLSLEffectFile(kCommonResModule, 102);
  speed.Configure(0.02f, 0.0f, 50);
}

void DS_ExpandFX::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  ReadAndNotify(archive, forward);
  ReadAndNotify(archive, backward);
  archive.stream->ReadInt(waveKind.value);
  // Version 1 numbered only the moving kinds. Old 0 becomes 2 and old 1 becomes 3, past the two
  // fixed kinds.
  if (version < 2) waveKind.value += 2;
  ReadCentralRecord(archive);
}

void DS_ExpandFX::Advance(float clock) {
  DS_FX_Constructor::Advance(clock);
  float value;
  // Kind 0 holds the forward amount and kind 1 the backward one, the reverse of DS_StretchFX.
  if (waveKind.value == 0) {
    value = forward.result;
  } else if (waveKind.value < 2) {
    value = -backward.result;
  } else {
    value = Swing(WaveValue(waveKind.value), forward.result, backward.result);
  }
  currentAmount = value * TimeLineAlpha();
}

void DS_ExpandFX::Render(DS_2D_Light& renderer) {
  SetCenterParam(renderer);
  if (!effect) return;
  // The signed amount is split into two parameters that are not negative: 0.3 gives {0.3, 0} and
  // -0.2 gives {0, 0.2}.
  const float amplitude[2] = {currentAmount > 0.0f ? currentAmount : 0.0f,
                              currentAmount > 0.0f ? 0.0f : -currentAmount};
  effect->SetFloatArray("amplitude", amplitude, 2);
  DrawFullScreen(renderer);
}

DS_RadialWaveFX::DS_RadialWaveFX() {
  effectLink = DS_HLSLEffectFile(kCommonResModule, 103);
  speed.SetValue(50);
}

void DS_RadialWaveFX::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  if (version >= 2) {
    ReadAndNotify(archive, amplitude);
    ReadAndNotify(archive, wavelength);
    ReadAndNotify(archive, aspect);
    archive.stream->ReadInt(reverse.value);
  }
  ReadCentralRecord(archive);
}

bool DS_RadialWaveFX::LeavesSceneUnchanged() const {
  // Only an exact 0 counts as no change. A NaN amplitude fails the comparison, so the effect is
  // still drawn.
  return mode.value == 1 && LinksOwnSource(kOwnEffectId) && amplitude.result * TimeLineAlpha() == 0.0f;
}

void DS_RadialWaveFX::Render(DS_2D_Light& renderer) {
  if (!effect) return;
  const float center[2] = {(centre.value.x + groupOffset.x) / SceneWidth(),
                           (centre.value.y + groupOffset.y) / SceneHeight()};
  effect->SetFloatArray("center", center, 2);
  // Aspect 75 on an 800 x 600 target gives 600 / 800 = 0.75, and a larger aspect makes the factor
  // smaller. Aspect 0 makes it infinite, which the range test below turns into finite = false.
  const float factor[2] = {1.0f, 75.0f * TargetHeight(renderer) / (aspect.result * TargetWidth(renderer))};
  effect->SetFloatArray("bg_scale_factor", factor, 2);
  // A wavelength of 0 gives an infinite frequency. The test below lets that through and stops only
  // NaN.
  effect->SetFloat("frequency", 1.0f / wavelength.result);
  const float height = amplitude.result * TimeLineAlpha();
  effect->SetFloat("amplitude", height);
  // Reverse changes only the sign: at an effect time of 10 the effect gets -0.8, or 0.8 when
  // reversed.
  effect->SetFloat("time", EffectTime() * (reverse.value != 0 ? 0.08f : -0.08f));
  // A ring's move along the radius is finite wherever the centre and the scale factor are.
  const bool finite = std::isfinite(height) && std::isfinite(center[0]) && std::isfinite(center[1]) &&
                      factor[1] > 0.0f && factor[1] < 1.0e15f && !std::isnan(1.0f / wavelength.result) &&
                      std::isfinite(EffectTime());
  DrawFullScreenHeldToMask(renderer, kOwnEffectId, finite);
}

DS_RotationFX::DS_RotationFX() {
  speed.Configure(0.005f, 0.0f, speed.value);
  timing.timeMode.Assign(2);
}

void DS_RotationFX::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  ReadAndNotify(archive, ellipseRatio);
  archive.stream->ReadUInt(axisAngle.value);
  archive.stream->ReadInt(reverse.value);
  if (version >= 2) {
    archive.stream->ReadInt(fixedAngle.value);
    ReadAndNotify(archive, startAngle);
  }
  ReadCentralRecord(archive);
}

void DS_RotationFX::Advance(float clock) {
  DS_FX_Constructor::Advance(clock);
  const float sign = reverse.value != 0 ? -1.0f : 1.0f;
  // The sign covers the start angle too: start 1 and time 2 give 3, or -3 when reversed. In fixed
  // mode the clock drops out and the fade turns the picture from 0 to the start angle, so half a
  // fade gives 0.5.
  currentAngle = fixedAngle.value == 0 ? (EffectTime() + startAngle.result) * sign
                                       : sign * TimeLineAlpha() * startAngle.result;
}

float DS_RotationFX::Ratio() const {
  // Render divides by this, so a ratio of 0 becomes 1, a plain circle.
  return ellipseRatio.result > 0.0f ? ellipseRatio.result : 1.0f;
}

void DS_RotationFX::Render(DS_2D_Light& renderer) {
  if (!effect) return;
  D3DXMATRIX m;
  D3DXMatrixRotationZ(&m, currentAngle);
  // Stretching one term and shrinking the other makes points run along an ellipse while areas stay
  // the same. With ratio 2 and a quarter turn, (1, 0) goes to (0, 2) and (0, 2) goes to (-1, 0).
  m._12 *= Ratio();
  m._21 /= Ratio();
  const float beta = static_cast<float>(axisAngle.value) * 3.1415927f / 180.0f;
  D3DXMATRIX into, back, t;
  D3DXMatrixRotationZ(&into, -beta);
  D3DXMatrixRotationZ(&back, beta);
  // D3DX multiplies row vectors, so the steps apply from left to right: turn the ellipse's axis
  // onto x, rotate along the ellipse, turn back. Another order would tilt the ellipse wrongly.
  D3DXMatrixMultiply(&t, &into, &m);
  D3DXMatrixMultiply(&t, &t, &back);
  const float transform[4] = {t._11, t._12, t._21, t._22};
  effect->SetFloatArray("coord_transf", transform, 4);
  const float offset[2] = {-(centre.value.x + groupOffset.x) / ViewportWidth(),
                           -(centre.value.y + groupOffset.y) / ViewportHeight()};
  effect->SetFloatArray("offset", offset, 2);
  // The fade reaches the picture's alpha only in time mode 1. The constructor sets mode 2, which
  // draws at full alpha.
  const D3DXVECTOR4 mix(1.0f, 1.0f, 1.0f, timing.timeMode.value == 1 ? TimeLineAlpha() : 1.0f);
  effect->SetVector("mix_color", &mix);
  DrawFullScreen(renderer);
}

DS_BendFX::DS_BendFX() {
  speed.Configure(0.02f, 0.0f, speed.value);
}

void DS_BendFX::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  ReadAndNotify(archive, forward);
  ReadAndNotify(archive, backward);
  ReadAndNotify(archive, bend);
  archive.stream->ReadInt(waveKind.value);
  // The shift is 3 here, not 2 as in DS_ExpandFX: an old 0 becomes wave kind 3.
  if (version < 2) waveKind.value += 3;
  ReadCentralRecord(archive);
}

void DS_BendFX::Advance(float clock) {
  DS_FX_Constructor::Advance(clock);
  // Both fixed kinds use the forward amount, with opposite signs. The backward amount counts only
  // in the swing.
  if (waveKind.value == 0) {
    currentAngle = -forward.result;
  } else if (waveKind.value < 2) {
    currentAngle = forward.result;
  } else {
    currentAngle = Swing(WaveValue(waveKind.value), forward.result, backward.result);
  }
}

void DS_BendFX::Render(DS_2D_Light& renderer) {
  SetCenterParam(renderer);
  if (!effect) return;
  // The stored angle has no fade in it, unlike the amount in DS_ExpandFX, so it is applied here.
  // The bend below is sent unfaded.
  effect->SetFloat("Angle", currentAngle * TimeLineAlpha());
  effect->SetFloat("Bend", bend.result);
  DrawRegion(renderer);
}
