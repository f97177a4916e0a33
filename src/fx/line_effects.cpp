/*
 * Reads, animates and draws four effects laid out around a line: a page-like swing, a turn, a
 * stretch and caustic light. In the first three, wave kinds 0 and 1 hold one end of the range and
 * higher kinds move between the ends by WaveValue, with the time line's fade scaling the result.
 * Which end kind 0 holds differs: forward for the swing, backward for the turn and the stretch.
 * The swing and the stretch refresh their line in Advance, before Render sends it.
 */
#include "fx/line_effects.h"

#include <algorithm>
#include <cmath>

#include "core/archive.h"
#include "core/param_read.h"
#include "document/slide_renderer.h"

DS_PerspectiveFX::DS_PerspectiveFX() {
  speed.Configure(0.02f, 0.0f, speed.value);
}

void DS_PerspectiveFX::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  ReadAndNotify(archive, forward);
  ReadAndNotify(archive, gain);
  // This slot holds the wave kind from version 2 on but a direction in version 1, so it is read
  // into a local first.
  int third = 0;
  archive.stream->ReadInt(third);
  if (version >= 3) ReadAndNotify(archive, backward);
  if (version >= 2) {
    waveKind.value = third;
  } else {
    // An old one-way swing becomes a sine swing to one side.
    backward.SetValue(forward.value);
    waveKind.value = 3;
    // The forward amount was copied to backward before this, so clearing one side leaves the
    // other. Raw 100 becomes 100 forward and 0 back for direction 0, 0 and 100 for direction 1,
    // and 100 both ways otherwise.
    if (third == 0) backward.SetValue(0);
    if (third == 1) forward.SetValue(0);
  }
  ReadLineBody(archive);
}

void DS_PerspectiveFX::Advance(float clock) {
  DS_FX_Constructor::Advance(clock);
  UpdateLine();
}

void DS_PerspectiveFX::Render(DS_2D_Light& renderer) {
  SetLineParams(renderer);
  if (!effect) return;
  float b = forward.result, c = backward.result, w;
  if (waveKind.value == 0) {
    c = 0.0f;
    w = 1.0f;
  } else if (waveKind.value < 2) {
    b = 0.0f;
    w = -1.0f;
  } else {
    w = WaveValue(waveKind.value);
  }
  // The larger amount becomes 1; m carries the size back into both parameters.
  const float m = std::max(b, c);
  // With both amounts 0 the division is skipped, and m = 0 then makes both parameters 0.
  if (m > 0.0f) {
    b /= m;
    c /= m;
  }
  // w = 1 gives b and w = -1 gives -c. Amounts 0.2 and 0.1 become 1 and 0.5, so the angle runs
  // from 0.75 + 0.25 = 1 down to -0.75 + 0.25 = -0.5 radians at full fade.
  const double e = static_cast<double>(TimeLineAlpha()) *
                   ((static_cast<double>(b) + c) / 2.0 * w + (static_cast<double>(b) - c) / 2.0);
  // Zero at rest and negative on either side of it: at 1 radian it is about -0.46 x m. The sine
  // below keeps its sign, so it tells the two sides apart.
  effect->SetFloat("amplitude", static_cast<float>((std::fabs(std::cos(e)) - 1.0) * m));
  effect->SetFloat("p_amplitude", static_cast<float>(std::sin(e) * gain.result * m * 10.0));
  DrawRegion(renderer);
}

DS_TurnFX::DS_TurnFX() {
  speed.Configure(0.02f, 0.0f, 50);
}

void DS_TurnFX::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  // A version 1 record has none of these fields, so the constructor's ranges and sine stay in
  // force.
  if (version >= 2) {
    ReadAndNotify(archive, backwardRange);
    ReadAndNotify(archive, forwardRange);
    archive.stream->ReadInt(waveKind.value);
  }
  ReadPerspectiveBody(archive);
}

void DS_TurnFX::Render(DS_2D_Light& renderer) {
  SetCommonParams(renderer);
  if (!effect) return;
  // Takes the bare effect pointer, so it has to follow the null test.
  SetRotationMatrices(renderer, effect.Get(), static_cast<int>(direction.value), centre.value.x, centre.value.y);
  float lo = -backwardRange.result, hi = forwardRange.result, w;
  if (waveKind.value == 0) {
    hi = 0.0f;
    w = -1.0f;
  } else if (waveKind.value < 2) {
    lo = 0.0f;
    w = 1.0f;
  } else {
    w = WaveValue(waveKind.value);
  }
  // w = -1 gives lo and w = 1 gives hi, which is why the fixed kinds set w to an end. With both
  // ranges at 0.2, w = 0 gives 0, the rest position.
  const float e = lo + (hi - lo) * (w + 1.0f) * 0.5f;
  // A first factor of 0 (raw 0) would divide by 0: it counts as 1, as in the perspective block.
  const float parameters[2] = {TimeLineAlpha() * e, k1.result > 0.0f ? 1.0f / k1.result : 1.0f};
  effect->SetFloatArray("PerspectivePrm", parameters, 2);
  DrawRegion(renderer);
}

DS_StretchFX::DS_StretchFX() {
  speed.Configure(0.05f, 0.0f, speed.value);
}

void DS_StretchFX::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  archive.stream->ReadInt(waveKind.value);
  ReadAndNotify(archive, forward);
  ReadAndNotify(archive, backward);
  ReadLineBody(archive);
}

void DS_StretchFX::Advance(float clock) {
  DS_FX_Constructor::Advance(clock);
  float v;
  if (waveKind.value == 0) {
    v = -backward.result;
  } else if (waveKind.value < 2) {
    v = forward.result;
  } else {
    v = Swing(WaveValue(waveKind.value), forward.result, backward.result);
  }
  // The fade is already included here, so Render must not apply it again.
  currentAmount = v * TimeLineAlpha();
  UpdateLine();
}

void DS_StretchFX::Render(DS_2D_Light& renderer) {
  SetLineParams(renderer);
  if (!effect) return;
  effect->SetFloat("amplitude", currentAmount);
  DrawRegion(renderer);
}

DS_CausticFX::DS_CausticFX() {
  speed.Configure(0.01f, 0.0f, 100);
}

void DS_CausticFX::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  ReadAndNotify(archive, brightness);
  ReadAndNotify(archive, scaleX);
  ReadAndNotify(archive, scaleY);
  archive.stream->ReadULong(blendColour.value);
  archive.stream->ReadInt(blendMode.value);
  archive.stream->ReadInt(layerMode.value);
  ReadAndNotify(archive, power);
  // Version 1 has no perspective fields, so those keep their defaults.
  if (version >= 2) {
    ReadPerspectiveBody(archive);
  } else {
    ReadLineBody(archive);
  }
}

void DS_CausticFX::Render(DS_2D_Light& renderer) {
  SetPerspectiveParams(renderer);
  if (!effect) return;
  const float scale[2] = {scaleX.result, scaleY.result};
  effect->SetFloatArray("cauScale", scale, 2);
  effect->SetFloat("fTime", EffectTime());
  // The fade dims only the brightness; the power, scale and colour stay as set.
  effect->SetFloat("fBrightness", brightness.result * TimeLineAlpha());
  effect->SetFloat("fPower", power.result);
  // The strength beside the colour is fixed at 1, because brightness goes to the effect
  // separately.
  const D3DXVECTOR4 colour = ColorrefToVector(blendColour.value, 1.0f);
  effect->SetVector("BlendColor", &colour);
  effect->SetTexture("Mask", maskTexture.Get());
  effect->SetTexture("Background", renderer.GetLayerTexture()->Get());
  if (const char* technique = BlendTechnique(blendMode.value)) effect->SetTechnique(technique);
  renderer.DrawMesh(renderer.GetMeshNode(), effect.Get());
}
