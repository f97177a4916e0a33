/*
 * Reads, animates and draws three lights: a brightness multiplier, a blended coloured light and a
 * coloured band that travels between two points. The first two work out their flicker while
 * drawing, from the effect's clock. The band instead keeps its position and direction from
 * Advance, so Advance has to run before Render. It also reuses the coloured light's fields and
 * record reader, but takes the flicker kind as a way of moving. Each reader follows the stream
 * order exactly, because a skipped or extra field shifts everything after it.
 */
#include "fx/lighting_effects.h"

#include <algorithm>
#include <cmath>

#include "core/archive.h"
#include "core/noise.h"
#include "core/param_read.h"
#include "document/slide_renderer.h"
#include "render/context_slots.h"
#include "render/pixel_bounds.h"
#include "render/render_context.h"
#include "render/scissor_scope.h"

namespace {

void ReadPoint(DS_IOF_Archive& archive, D3DXVECTOR3& point) {
  archive.stream->ReadFloat(point.x);
  archive.stream->ReadFloat(point.y);
  archive.stream->ReadFloat(point.z);
}

// The slow sine every light flickers with, between 0 and 1.
float SlowSine(float t) {
  // One cycle lasts about 31.4 units of t (2 pi / 0.2). At t = 0 the result is exactly 0.5.
  return (std::sin(t * 0.2f) + 1.0f) * 0.5f;
}

// A noise value of -1 maps to 0 and 1 maps to 1. Nothing is clamped, so a value outside that range
// stays outside 0 to 1.
float Noise(float t) {
  return (static_cast<float>(OctaveNoise1D(2, static_cast<double>(t) * 10.0, 75.0, 0.5)) + 1.0f) * 0.5f;
}

}  // namespace

const char* BlendTechnique(int blend) {
  // The position in this table is the blend number stored in records, so reordering it changes how
  // existing records draw. The limit of 5 below must follow its length.
  static const char* const kNames[] = {"Blend_Normal", "Blend_Screen", "Blend_ColorDodge", "Linear_Dodge",
                                       "Blend_Sum"};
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
  // Kinds below 0 fall through to the smooth sine, like kind 0.
  if (flicker.value >= 2) {
    b = Noise(t);
  } else {
    b = SlowSine(t);
    // The comparison is strict, so the light is off at t = 0, where the sine is exactly 0.5.
    if (flicker.value == 1) b = b > 0.5f ? 1.0f : 0.0f;
  }
  // With the default raw strength 40 (0.4), a smooth sine at t = 0 and a full fade, this gives 0.4
  // x 0.5 x 1 = 0.2.
  return strength.result * b * TimeLineAlpha();
}

void DS_LightFX::Render(DS_2D_Light& renderer) {
  if (!effect) return;
  effect->SetFloat("multiplier", Multiplier());
  DrawFullScreen(renderer);
}

// The kinds are numbered differently from DS_LightFX: 0 is steady here but a sine there, and the
// on-off switching is 2 here but 1 there.
float DS_LightFX_II::Flicker() const {
  const float t = EffectTime();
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
  if (const char* technique = BlendTechnique(blend.value)) effect->SetTechnique(technique);
  renderer.DrawMesh(renderer.GetMeshNode(), effect.Get());
}

void DS_LightFX_II::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  ReadLightBody(archive, version);
}

// DS_LightWaveFX calls this directly for its nested record, so the version passed must be that of
// the light's record, not of the record around it.
void DS_LightFX_II::ReadLightBody(DS_IOF_Archive& archive, uint32_t version) {
  ReadAndNotify(archive, strength);
  archive.stream->ReadInt(flicker.value);
  archive.stream->ReadInt(blend.value);
  archive.stream->ReadULong(colour.value);
  if (version >= 3) archive.stream->ReadInt(modeSelector.value);
  ReadFxRecord(archive);
  // The base record names the effect, so an earlier assignment of the link would be overwritten by
  // it. Blend 3 to 4 turns "Linear_Dodge" into "Blend_Sum".
  if (version < 2) {
    effectLink = DS_HLSLEffectFile(kCommonResModule, 190);
    if (blend.value == 3) blend.value = 4;
  }
}

DS_LightWaveFX::DS_LightWaveFX() {
  // Handing speed.value back keeps the raw speed and changes only its scaling.
  speed.Configure(0.02f, 0.0f, speed.value);
}

void DS_LightWaveFX::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  ReadPoint(archive, pointA.value);
  ReadPoint(archive, pointB.value);
  archive.stream->ReadUInt(waveWidth.value);
  if (version >= 2) archive.stream->ReadInt(oneWay.value);
  // The nested record has its own header and version. Reading a version 3 light with the wave's
  // version 2 would skip the mode selector and misplace all later fields.
  qvk_string name;
  uint32_t lightVersion = 0;
  archive.ReadClassHeader(name, lightVersion);
  ReadLightBody(archive, lightVersion);
}

void DS_LightWaveFX::Advance(float clock) {
  DS_FX_Constructor::Advance(clock);
  float d;
  if (flicker.value != 0) {
    // Flicker 0 is taken by the fade, so the wave kinds start one higher: flicker 2 asks for wave
    // kind 3, the sine. When a one-way sine starts to fall, w jumps from 1 to -1, so the band
    // leaps from B back to A.
    float w = WaveValue(flicker.value + 1);
    // One way: the back swing of the wave sweeps forwards again.
    if (oneWay.value != 0 && flicker.value < 3 && std::cos(angle.result + EffectTime()) < 0.0f) w = -w;
    d = (w + 1.0f) * 0.5f;
  } else {
    d = TimeLineAlpha();
  }
  const D3DXVECTOR3& a = pointA.value;
  const D3DXVECTOR3& b = pointB.value;
  // d = 0 is point A and d = 1 is point B. From (0, 0) to (100, 0), d = 0.25 puts the band at (25,
  // 0).
  wavePosition = a + (b - a) * d;
  const D3DXVECTOR3 back = a - b;
  D3DXVec3Normalize(&waveDirection, &back);
}

bool DS_LightWaveFX::LeavesSceneUnchanged() const {
  // Must match the strength used in Render. With kind 0 the fade already moves the band, so it
  // doesn't dim it as well.
  const float s = flicker.value != 0 ? strength.result * TimeLineAlpha() : strength.result;
  return modeSelector.value == 0 && LinksOwnSource(kOwnEffectId) && s <= 0.0f;
}

void DS_LightWaveFX::Render(DS_2D_Light& renderer) {
  if (!effect) return;
  // Only x and y are sent, though z took part in the normalising: points at different depths give
  // a direction shorter than 1 in the plane.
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
  effect->SetTechnique("Blend_Normal");
  RECT band{}, viewport{};
  // The qualified GetMeshNode call below gives the base class's own node. BandPixels assumes that
  // flat rectangle, so any other mesh takes the single full draw.
  DS_MeshNode& canvas = renderer.GetMeshNode();
  IDirect3DDevice9* device = CurrentDevice();
  if (!heldToBand || !LinksOwnSource(kOwnEffectId) || !std::isfinite(s) ||
      &canvas != &renderer.DS_2D_Light::GetMeshNode() ||
      !BandPixels(renderer, size, 3.1415927f / static_cast<float>(waveWidth.value), &band, &viewport)) {
    renderer.DrawMesh(canvas, effect.Get());
    return;
  }
  // Where no light falls our source gives the scene as "CopyScene" reads it: the light is drawn over the band's
  // pixels, the copy over the rest of the target.
  const RECT parts[] = {{viewport.left, viewport.top, viewport.right, band.top},
                        {viewport.left, band.bottom, viewport.right, viewport.bottom},
                        {viewport.left, band.top, band.left, band.bottom},
                        {band.right, band.top, viewport.right, band.bottom},
                        band};
  // The parts tile the viewport without overlap. For 800 x 600 and a band from (100, 200) to (300,
  // 400), the strips are 800 x 200 above and below, 100 x 200 left, 500 x 200 right, and the band
  // is 200 x 200.
  for (const RECT& part : parts) {
    if (part.left >= part.right || part.top >= part.bottom) continue;
    const ScissorScope held(device, &part);
    // The address test works because the loop variable is a reference; a copy would never match
    // parts[4].
    effect->SetTechnique(&part == &parts[4] ? "Blend_Normal" : "CopyScene");
    renderer.DrawMesh(canvas, effect.Get());
  }
  // An empty band is skipped and would leave "CopyScene" selected.
  effect->SetTechnique("Blend_Normal");
}

// Cuts the canvas's unit square down to the strip the light reaches, boxes what is left, and
// projects that box to pixels with the matrix of the canvas.
bool DS_LightWaveFX::BandPixels(DS_2D_Light& renderer, const float size[2], float freq, RECT* out,
                                RECT* target) const {
  IDirect3DDevice9* device = CurrentDevice();
  const DS_RenderContext* context = CurrentRenderContext();
  const float dx = waveDirection.x, dy = waveDirection.y, px = wavePosition.x, py = wavePosition.y;
  // The source lights a pixel where |(uv size - position) . direction| x min(freq, 1e6) is under a quarter turn.
  const float reach = 1.5707964f / std::min(freq, 1.0e6f);
  // A width of 0 passes: its infinite frequency is capped at 1e6, which leaves a tiny but finite
  // reach. The negated comparison also rejects NaN.
  if (device == nullptr || context == nullptr || !(freq > 0.0f) || !std::isfinite(reach) || !std::isfinite(dx) ||
      !std::isfinite(dy) || !std::isfinite(px) || !std::isfinite(py) || !std::isfinite(size[0]) ||
      !std::isfinite(size[1]))
    return false;
  // The phase is linear over the canvas's uv square: t(u, v) = a u + b v - c. The square cut to |t| <= reach
  // (a pixel of the light's units and a hundredth more for the rounding of the source's arithmetic).
  const double a = double{size[0]} * dx, b = double{size[1]} * dy, c = double{px} * dx + double{py} * dy;
  // A width of 100 gives a frequency of 0.0314, a reach of 50 and a limit of 51.5.
  const double limit = double{reach} * 1.01 + 1.0;
  struct Point {
    double u, v;
  };
  // A line crosses a convex outline at most twice, so each of the two cuts adds at most two
  // points: 4 can grow to 8, the size of both arrays.
  Point polygon[8] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, clipped[8];
  int count = 4;
  for (const double sign : {1.0, -1.0}) {
    // Keeps sign x t <= limit.
    int kept = 0;
    for (int i = 0; i < count; ++i) {
      const Point& p = polygon[i];
      const Point& q = polygon[(i + 1) % count];
      const double fp = sign * (a * p.u + b * p.v - c) - limit, fq = sign * (a * q.u + b * q.v - c) - limit;
      if (fp <= 0.0) clipped[kept++] = p;
      // The edge crosses the limit. With fp = -10 and fq = 30, k is 0.25, a quarter of the way
      // from p to q. A corner exactly on the limit may be stored twice, which doesn't alter the
      // box.
      if ((fp < 0.0) != (fq < 0.0) && fp != fq) {
        const double k = fp / (fp - fq);
        clipped[kept++] = {p.u + k * (q.u - p.u), p.v + k * (q.v - p.v)};
      }
    }
    count = kept;
    std::copy(clipped, clipped + kept, polygon);
  }
  D3DVIEWPORT9 viewport{};
  if (FAILED(device->GetViewport(&viewport))) return false;
  *target = RECT{static_cast<LONG>(viewport.X), static_cast<LONG>(viewport.Y),
                 static_cast<LONG>(viewport.X + viewport.Width), static_cast<LONG>(viewport.Y + viewport.Height)};
  // An empty box at the viewport's corner makes Render's lower strip cover the whole viewport with
  // the copy, and leaves its other parts empty.
  if (count == 0) {
    *out = RECT{static_cast<LONG>(viewport.X), static_cast<LONG>(viewport.Y), static_cast<LONG>(viewport.X),
                static_cast<LONG>(viewport.Y)};
    return true;
  }
  // The bounds start inverted so that the first point sets both ends. A diagonal band gets a box
  // much larger than itself, which costs extra pixels but leaves the picture the same.
  double u0 = 1.0, v0 = 1.0, u1 = 0.0, v1 = 0.0;
  for (int i = 0; i < count; ++i) {
    u0 = std::min(u0, polygon[i].u), u1 = std::max(u1, polygon[i].u);
    v0 = std::min(v0, polygon[i].v), v1 = std::max(v1, polygon[i].v);
  }
  const float w = static_cast<float>(renderer.imageInfo.width), h = static_cast<float>(renderer.imageInfo.height);
  D3DXMATRIX m;
  context->GetWorldViewProjection(&m, renderer.GetMeshNode().world);
  PixelBounds bounds;
  bounds.viewport = viewport;
  if (!bounds.Add(m, D3DXVECTOR3(static_cast<float>(u0) * w, static_cast<float>(v0) * h, 0.0f),
                  D3DXVECTOR3(static_cast<float>(u1) * w, static_cast<float>(v1) * h, 0.0f)))
    return false;
  // Two pixels more each way for the rasteriser's rounding and the half-pixel offset.
  *out = bounds.Rect(2);
  return true;
}
