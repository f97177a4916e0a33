/*
 * Turns stored parameters into the values that three rippling shaders take. ReadBody fills the
 * parameters; Render hands the derived values to the effect by name and then draws, and does
 * nothing while no effect is loaded. The straight waves and the water keep direction vectors
 * computed from whole degrees, refreshed by callbacks on the parameters. The water also computes
 * its turning bump transform in Advance, so Render shows the state of the latest Advance.
 */
#include "fx/waves.h"

#include <algorithm>
#include <cmath>

#include "core/archive.h"
#include "core/param_read.h"
#include "document/doc_res_manager.h"
#include "document/slide_renderer.h"

namespace {

constexpr float kPi = 3.1415927f;

// D3DX treats v as a row vector, so a positive angle turns x towards y: (1, 0) by 90 degrees gives
// (0, 1).
D3DXVECTOR4 Rotated(const D3DXVECTOR4& v, float degrees) {
  D3DXMATRIX rotation;
  D3DXMatrixRotationZ(&rotation, degrees * kPi / 180.0f);
  D3DXVECTOR4 out;
  D3DXVec4Transform(&out, &v, &rotation);
  return out;
}

}  // namespace

// ---- DS_WavesFX ------------------------------------------------------------------------------------------

DS_WavesFX::DS_WavesFX() {
  effectLink = DS_HLSLEffectFile(kCommonResModule, 77);
  speed.SetValue(25);
  timing.flags |= 0x1;
  callbacks_.Connect(this, &DS_WavesFX::UpdateVectors, directionDegrees);
  callbacks_.Connect(this, &DS_WavesFX::UpdateVectors, reverse);
  UpdateVectors();
}

// The callbacks are bound to this object, so callbacks_ is left out of the list and connected
// afresh. A new member must be added to the list by hand, or the copy gets its default value.
DS_WavesFX::DS_WavesFX(const DS_WavesFX& other)
    : DS_FX_Constructor(other),
      amplitude(other.amplitude),
      waveLength(other.waveLength),
      directionDegrees(other.directionDegrees),
      reverse(other.reverse) {
  callbacks_.Connect(this, &DS_WavesFX::UpdateVectors, directionDegrees);
  callbacks_.Connect(this, &DS_WavesFX::UpdateVectors, reverse);
  UpdateVectors();
}

void DS_WavesFX::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  ReadAndNotify(archive, amplitude);
  ReadAndNotify(archive, waveLength);
  archive.stream->ReadUInt(directionDegrees.value);
  archive.stream->ReadInt(reverse.value);
  ReadFxRecord(archive);
}

// Taking the angle from 360 reverses the turn. For 90 degrees, turn is 270, travel is (0, -1) and
// crest is (1, 0), or (0, 1) with reverse set. With reverse, crest equals -travel, so Render sends
// the same vector as both directions.
void DS_WavesFX::UpdateVectors() {
  const float turn = 360.0f - static_cast<float>(directionDegrees.value);
  travel = Rotated(D3DXVECTOR4(1.0f, 0.0f, 0.0f, 0.0f), turn);
  crest = Rotated(reverse.value != 0 ? D3DXVECTOR4(-1.0f, 0.0f, 0.0f, 0.0f) : D3DXVECTOR4(0.0f, 1.0f, 0.0f, 0.0f),
                  turn);
}

// Tied to the class's own shader, since another source may draw something even at amplitude 0. The
// height is the same product that Render sends, so a timeline alpha of 0 counts too.
bool DS_WavesFX::LeavesSceneUnchanged() const {
  return mode.value == 1 && LinksOwnSource(kOwnEffectId) && amplitude.result * TimeLineAlpha() == 0.0f;
}

void DS_WavesFX::Render(DS_2D_Light& renderer) {
  if (!effect) return;
  const float direction[2] = {-travel.x, -travel.y};
  effect->SetFloatArray("direction", direction, 2);
  effect->SetFloatArray("direction_n", &crest.x, 2);
  effect->SetFloat("frequency", 1.0f / waveLength.result);
  const float height = amplitude.result * TimeLineAlpha();
  effect->SetFloat("amplitude", height);
  effect->SetFloat("time", EffectTime() * 0.08f);
  // The source bounds the frequency and the time; the phase stays a number while the scale is not too large
  // (beyond 2^24 a float has no fraction, so no phase is infinite there either).
  const float across = TargetWidth(renderer) / TargetHeight(renderer) / EffectiveZoom(),
              up = 1.0f / EffectiveZoom();
  // An infinite frequency passes because the source bounds it, but NaN does not. A zoom of 0 makes
  // across and up infinite and so gives false; a 1920 by 1080 target at zoom 1 gives 1.78 and 1.
  const bool finite = std::isfinite(height) && !std::isnan(1.0f / waveLength.result) &&
                      std::isfinite(EffectTime()) && across < 1.0e15f && up < 1.0e15f;
  DrawFullScreenHeldToMask(renderer, kOwnEffectId, finite);
}

// ---- DS_UnderwaterFX ---------------------------------------------------------------------------------------

DS_UnderwaterFX::DS_UnderwaterFX() {
  effectLink = DS_HLSLEffectFile(kCommonResModule, 88);
  speed.SetValue(25);
}

void DS_UnderwaterFX::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  ReadAndNotify(archive, amplitude);
  ReadAndNotify(archive, waveLength);
  ReadFxRecord(archive);
}

void DS_UnderwaterFX::Render(DS_2D_Light& renderer) {
  if (!effect) return;
  const float a = TargetWidth(renderer) / TargetHeight(renderer);
  // The aspect ratio evens out the two axes: a 1600 by 800 target with wave length 0.1 gives 20
  // and 10, which is one per 80 pixels both ways.
  const float frequency[2] = {a / waveLength.result, 1.0f / waveLength.result};
  effect->SetFloatArray("frequency", frequency, 2);
  effect->SetFloat("amplitude", amplitude.result);
  effect->SetFloat("time", EffectTime() * 0.08f);
  DrawFullScreen(renderer);
}

// ---- DS_WaterFX ------------------------------------------------------------------------------------------

DS_WaterFX::DS_WaterFX() {
  effectLink = DS_HLSLEffectFile(kCommonResModule, 90);
  zoom.SetValue(30);
  speed.Configure(0.02f, 0.0f, 50);
  callbacks_.Connect(this, &DS_WaterFX::UpdateDirection, flowDegrees);
  UpdateDirection();
}

// flow is recomputed rather than copied, while bumpTransform is copied, so the copy has a usable
// transform before its first Advance.
DS_WaterFX::DS_WaterFX(const DS_WaterFX& other)
    : DS_FX_Constructor(other),
      p1(other.p1),
      p2(other.p2),
      p3(other.p3),
      p4(other.p4),
      flowDegrees(other.flowDegrees),
      shadows(other.shadows),
      lightHeight(other.lightHeight),
      colour(other.colour),
      bumpLink(other.bumpLink),
      bumpTexture(other.bumpTexture),
      bumpTransform(other.bumpTransform) {
  callbacks_.Connect(this, &DS_WaterFX::UpdateDirection, flowDegrees);
  UpdateDirection();
}

void DS_WaterFX::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  ReadAndNotify(archive, p1);
  ReadAndNotify(archive, p2);
  ReadAndNotify(archive, p3);
  ReadAndNotify(archive, p4);
  archive.stream->ReadUInt(flowDegrees.value);
  ReadAndNotify(archive, shadows);
  ReadAndNotify(archive, lightHeight);
  archive.stream->ReadULong(colour.value);
  ReadImageFileLink(archive, bumpLink);
  ReadFxRecord(archive);
}

void DS_WaterFX::UpdateDirection() {
  flow = Rotated(D3DXVECTOR4(1.0f, 0.0f, 0.0f, 0.0f), static_cast<float>(flowDegrees.value));
}

void DS_WaterFX::NotePictures() const {
  DS_FX_Constructor::NotePictures();
  NoteLinkTexturesAhead(bumpLink);
}

void DS_WaterFX::LoadEffect(IDirect3DTexture9* mask) {
  // The held texture is replaced only when the link yields a different one. Without a current
  // document the old one stays, and the base load runs in either case.
  if (DS_DocResManager* document = CurrentDocument()) {
    IDirect3DTexture9* texture =
        document->GetLinkTextures(bumpLink, DS_ImageFileLink(kCommonResModule, kBumpImageId), kClassName)
            .CurrentTexture();
    if (texture != bumpTexture.Get()) bumpTexture = TextureRef(texture);
  }
  DS_FX_Constructor::LoadEffect(mask);
}

// The base call comes first because the phase is taken from the effect's time. The result is a
// rotation scaled by P2: at time 0 with P2 at 0.02 it is (0.02, 0, 0, 0.02).
void DS_WaterFX::Advance(float clock) {
  DS_FX_Constructor::Advance(clock);
  const float phase = EffectTime() * 0.5f * 9.0f;
  const float c = std::cos(phase) * p2.result, s = std::sin(phase) * p2.result;
  bumpTransform = D3DXVECTOR4(c, -s, s, c);
}

float DS_WaterFX::ProfileP1() const {
  // Within these limits k in Render runs from 19999 down to about 1.002, so k - 1 stays above 0.
  return std::clamp(p1.result, 0.0001f, 0.999f);
}

void DS_WaterFX::Render(DS_2D_Light& renderer) {
  if (!effect) return;
  const float profile = ProfileP1();
  // A profile of 0.5 gives k = 3, first = (-0.5, -1, -0.5) and a middle value of (1.732 + 3) / 2 =
  // 2.366 in second.
  const float k = 2.0f / profile - 1.0f;
  effect->SetTexture("BumpMap", bumpTexture.Get());
  effect->SetVector("BampTrans", &bumpTransform);
  const float first[3] = {profile - 1.0f, -1.0f, profile - 1.0f};
  effect->SetFloatArray("P1", first, 3);
  const float second[3] = {1.0f, (std::sqrt(k) + k) / (k - 1.0f), 1.0f};
  effect->SetFloatArray("P2", second, 3);
  const float time = 2.0f * EffectTime();
  effect->SetFloat("Time", time);
  // The minus signs point both vectors against the flow. A larger P4 shortens the first, a larger
  // P3 lengthens the second.
  const float d1 = -0.5f / p4.result, d2 = -0.5f * p3.result;
  const float direction1[2] = {flow.x * d1, flow.y * d1};
  const float direction2[2] = {flow.x * d2, flow.y * d2};
  effect->SetFloatArray("Direction1", direction1, 2);
  effect->SetFloatArray("Direction2", direction2, 2);
  effect->SetFloat("Shadows", shadows.result);
  // The fixed x and y keep the length above 0. A light height of 2 gives length 3 and the vector
  // (1/3, 2/3, 2/3).
  D3DXVECTOR3 half(1.0f, 2.0f, lightHeight.result);
  D3DXVec3Normalize(&half, &half);
  effect->SetFloatArray("Vhalf", &half.x, 3);
  const D3DXVECTOR4 tint = ColorrefToVector(colour.value);
  effect->SetFloatArray("Color", &tint.x, 3);

  // What our source's pixels need of these values that is the same for every pixel, worked out once
  // here instead of in every pixel (see the source), limited as the source limits them so that no
  // infinity reaches the pixels. A source of a project's own takes none of these names and ignores them.
  constexpr double kTurn = 6.283185307179586;
  // NaN needs its own test because clamp would let it through; it arises when an infinite d1 meets
  // a flow component of 0.
  const auto limited = [](float v) { return std::isnan(v) ? 0.0f : std::clamp(v, -65504.0f, 65504.0f); };
  const float along[2] = {limited(direction1[0]), limited(direction1[1])};
  const double start = static_cast<double>(limited(time)) / kTurn;
  // Phases are counted in turns. Whole turns do not change a periodic wave and would cost a float
  // its precision, so only the fraction of the start is kept: a time of 10 is 1.5915 turns and
  // leaves 0.5915.
  const float wave[3] = {static_cast<float>(along[0] / kTurn), static_cast<float>(along[1] / kTurn),
                         static_cast<float>(start - std::floor(start))};
  effect->SetFloatArray("Wave", wave, 3);
  const float steep = second[1] > 1.0001f ? std::min(second[1], 65504.0f) : 1.0001f;
  // first[0] + 1 is the profile again. At 0.5, with steep 2.366, the pair is 1.866 and 0.808.
  const float slope[2] = {steep - 0.5f, (first[0] + 1.0f) * steep * (steep - 1.0f) * 0.5f};
  effect->SetFloatArray("Slope", slope, 2);
  // The floor keeps the divisor at 1e-6 or more, so a zero direction gives (0, 0) instead of NaN.
  const float length = std::sqrt(std::max(along[0] * along[0] + along[1] * along[1], 1e-12f));
  const float flowUnit[2] = {along[0] / length, along[1] / length};
  effect->SetFloatArray("Flow", flowUnit, 2);
  const D3DXVECTOR4& turn = bumpTransform;
  const float origin[2] = {limited(direction2[0] * time) + turn.x, limited(direction2[1] * time) + turn.y};
  effect->SetFloatArray("RippleOrigin", origin, 2);
  const D3DXVECTOR4 rows(9.0f * turn.x, 9.0f * turn.y, 9.0f * turn.z, 9.0f * turn.w);
  effect->SetVector("RippleTurn", &rows);
  // Offsets the rows of RippleTurn so that they cancel at (0.5, 0.5): 9 * 0.5 * (x + z) - 4.5 * (x
  // + z) = 0.
  const float base[3] = {-4.5f * (turn.x + turn.z), -4.5f * (turn.y + turn.w), -first[1]};
  effect->SetFloatArray("RippleBase", base, 3);
  const float lightLength = std::sqrt(std::max(D3DXVec3Dot(&half, &half), 1e-12f));
  const float light[3] = {half.x / lightLength, half.y / lightLength, half.z / lightLength};
  effect->SetFloatArray("Light", light, 3);
  effect->SetFloat("ShadowWeight", std::clamp(shadows.result, 0.0f, 1.0f));
  DrawFullScreen(renderer);
}
