/*
 * Reads, loads and draws five picture distortions and bump effects. A record's raw numbers go into
 * scaled parameters first, and the shared base record is read last. Loading then takes the effect
 * and any bump picture and stretches a 2 x 2 grid over the region. Drawing passes the scaled
 * results, the clocks and the geometry to the shader by name before the draw call, so a value set
 * after it would miss that draw. The three periodic distortions differ mainly in how they turn
 * their geometry into shader values.
 */
#include "fx/distortion_effects.h"

#include <cmath>
#include <limits>

#include "core/archive.h"
#include "core/param_read.h"
#include "document/doc_res_manager.h"
#include "document/pictures_ahead.h"
#include "document/slide_renderer.h"

namespace {

// The filter the bump map is decoded with.
constexpr DWORD kBumpFilter = D3DX_FILTER_TRIANGLE;

// The phase every distortion shares: the fraction of t / 2 pi.
float Shift(float t) {
  // Subtracting the floor keeps the phase from 0 up to 1 for negative times too: t = 10 gives 1.59
  // and so 0.59, t = -1 gives -0.16 and so 0.84.
  const float q = t / 6.2831855f;
  return q - std::floor(q);
}

}  // namespace

DS_VardakLinear::DS_VardakLinear() {
  // Only the scales and offsets change here; the raw values left by the base constructor are
  // passed back in.
  speed.Configure(0.1f, 0.0f, speed.value);
  amount.Configure(0.002f, 0.0f, amount.value);
}

void DS_VardakLinear::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  // A version-1 record starts directly with the direction part, so these fields keep their
  // defaults and hasPivot stays false, which LoadEffect relies on.
  if (version >= 2) {
    ReadAndNotify(archive, tilt);
    ReadAndNotify(archive, factor);
    archive.stream->ReadUInt(lineDirection.value);
    // The angle was written straight into the value, so its vectors have to be worked out by hand.
    lineDirection.Update();
    archive.stream->ReadFloat(pivot.value.x);
    archive.stream->ReadFloat(pivot.value.y);
    archive.stream->ReadFloat(pivot.value.z);
    hasPivot = true;
  }
  ReadDirectionBody(archive);
}

void DS_VardakLinear::LoadEffect(IDirect3DTexture9* mask) {
  // Items read from projects keep their GUID, so a record without a pivot (version 1) is centred too.
  if (keepGuid == 0 || !hasPivot) {
    // The pivot is half the fitted image size: an 800 x 600 image gives (400, 300, 0).
    const DS_SceneFit& fit = GetCurrentSceneFit();
    pivot.value =
        D3DXVECTOR3(static_cast<float>(fit.imageWidth) * 0.5f, static_cast<float>(fit.imageHeight) * 0.5f, 0.0f);
    // Both marks are needed to get past the test above; with either one unset, the next load would
    // move the pivot back to the middle.
    keepGuid = 1;
    hasPivot = true;
    // The pivot was assigned directly, so the listeners are told here.
    pivot.NotifyListeners(nullptr);
  }
  DS_FX_Constructor::LoadEffect(mask);
  grid.BuildGrid(2, 2);
  UpdateQuad();
}

void DS_VardakLinear::Render(DS_2D_Light& renderer) {
  SetCommonParams(renderer);
  if (!effect) return;
  SetRotationMatrices(renderer, effect.Get(), static_cast<int>(lineDirection.value), pivot.value.x, pivot.value.y);
  // A factor of 0 (raw 0) would divide by 0: it counts as 1.
  const float perspective[2] = {tilt.result, factor.result > 0.0f ? 1.0f / factor.result : 1.0f};
  // The shader gets the reciprocal of the factor: raw 50 is 0.5 and is sent as 2, raw 100 is sent
  // as 1.
  effect->SetFloatArray("PerspectivePrm", perspective, 2);
  // The amount is the length factor of the displacement: raw 50 x 0.002 multiplies both components
  // by 0.1.
  const float direction[2] = {directionVector.x * amount.result, directionVector.y * amount.result};
  effect->SetFloatArray("Direction", direction, 2);
  effect->SetFloat("Shift", Shift(EffectTime()));
  DrawRegion(renderer);
}

DS_VardakRadial::DS_VardakRadial() {
  speed.Configure(0.1f, 0.0f, speed.value);
}

void DS_VardakRadial::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  ReadAndNotify(archive, amplitude);
  if (version >= 2) {
    archive.stream->ReadInt(orientation.value);
  } else {
    // Set explicitly, so an object that held another orientation does not keep it after reading an
    // older record.
    orientation.value = 0;
  }
  ReadCentralRecord(archive);
}

void DS_VardakRadial::Render(DS_2D_Light& renderer) {
  SetCenterParam(renderer);
  if (!effect) return;
  // One of the two amplitudes is always 0. Raw 20 is 0.1, sent as (0, 0.1) for orientation 0 and
  // as (0.1, 0) for any other value.
  const float amplitudes[2] = {orientation.value != 0 ? amplitude.result : 0.0f,
                               orientation.value != 0 ? 0.0f : amplitude.result};
  effect->SetFloatArray("Amplitude", amplitudes, 2);
  effect->SetFloat("Shift", Shift(EffectTime()));
  DrawRegion(renderer);
}

DS_VardakVortical::DS_VardakVortical() {
  speed.Configure(0.1f, 0.0f, speed.value);
}

void DS_VardakVortical::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  ReadAndNotify(archive, deformation);
  archive.stream->ReadUInt(ellipseAngle.value);
  archive.stream->ReadInt(reverse.value);
  ReadAndNotify(archive, amplitude);
  ReadCentralRecord(archive);
}

void DS_VardakVortical::Render(DS_2D_Light& renderer) {
  SetCenterParam(renderer);
  if (!effect) return;
  // The stored angle is in whole degrees and D3DX wants radians: 90 becomes 1.5708.
  const float a = static_cast<float>(ellipseAngle.value) * 3.1415927f / 180.0f;
  D3DXMATRIX into, back;
  D3DXMatrixRotationZ(&into, a);
  // The opposite angle makes this the inverse of the first matrix; the two must change together or
  // the picture would stay turned.
  D3DXMatrixRotationZ(&back, -a);
  effect->SetMatrix("r_matrix2", &into);
  effect->SetMatrix("r_matrix3", &back);
  effect->SetFloat("ElipsDeform", deformation.result);
  // Only the value 1 reverses the swirl; 0, 2 or a negative number leaves the sign alone.
  effect->SetFloat("Amplitude", reverse.value == 1 ? -amplitude.result : amplitude.result);
  effect->SetFloat("Shift", Shift(EffectTime()));
  DrawRegion(renderer);
}

DS_HeatDistortion::DS_HeatDistortion() {
  riseSpeed.Configure(0.001f, 0.0f, riseSpeed.value);
  // The first step of the rise clock is 0, whatever the clock then reads.
  riseSpeed.lastClock = std::numeric_limits<float>::infinity();
}

void DS_HeatDistortion::ReadBody(DS_IOF_Archive& archive, uint32_t version) {
  ReadAndNotify(archive, riseSpeed);
  ReadAndNotify(archive, strength);
  ReadAndNotify(archive, bumpScale);
  if (version >= 3) {
    ReadPerspectiveBody(archive);
  } else {
    // No geometry in these versions: the effect is centred on the scene when it is loaded.
    ReadFxRecord(archive);
  }
}

void DS_HeatDistortion::NotePictures() const {
  DS_FX_Constructor::NotePictures();
  // The same link that LoadEffect asks for; change both together.
  NoteLinkTexturesAhead(DS_ImageFileLink(kCommonResModule, 62));
}

void DS_HeatDistortion::LoadEffect(IDirect3DTexture9* mask) {
  LoadLineWithGrid(mask);
  if (DS_DocResManager* document = CurrentDocument()) {
    IDirect3DTexture9* texture =
        document->GetLinkTextures(DS_ImageFileLink(kCommonResModule, 62)).CurrentTexture();
    // The reference is replaced only when the texture differs. Without a document the one already
    // held stays.
    if (texture != bumpTexture.Get()) bumpTexture = TextureRef(texture);
  }
}

void DS_HeatDistortion::Advance(float clock) {
  DS_FX_Constructor::Advance(clock);
  riseSpeed.Tick(clock);
}

void DS_HeatDistortion::Render(DS_2D_Light& renderer) {
  SetLineParams(renderer);
  SetPerspectiveParams(renderer);
  if (!effect) return;
  // Two scales apply: raw 100 x 0.002 is 0.2, and x 0.05 sends 0.01. The parameter name must match
  // the shader's spelling.
  effect->SetFloat("stenght", strength.result * 0.05f);
  const float rise = riseSpeed.localTime;
  // The rise moves both components by equal and opposite amounts: 0.25 gives (0.25, -0.25).
  const float offset[2] = {rise, -rise};
  effect->SetFloatArray("Offset", offset, 2);
  const float k = bumpScale.result;
  // The second scale is corrected by the target's shape: k = 1 on a 1920 x 1080 target gives (1,
  // 0.5625).
  const float scale[2] = {k, k * TargetHeight(renderer) / TargetWidth(renderer)};
  effect->SetFloatArray("bump_scale", scale, 2);
  effect->SetTexture("Bumpmap", bumpTexture.Get());
  DrawRegion(renderer);
}

DS_BumpFX::DS_BumpFX() {
  animationSpeed.Configure(0.02f, 0.0f, 50);
}

void DS_BumpFX::ReadBody(DS_IOF_Archive& archive, uint32_t) {
  archive.stream->ReadInt(animationKind.value);
  archive.stream->ReadInt(waveKind.value);
  ReadAndNotify(archive, amount);
  ReadImageFileLink(archive, bumpImage);
  // This has to follow the reading of the link, and uses the same filter as the GetImage call in
  // LoadEffect.
  NotePictureAhead(bumpImage, kBumpFilter);
  ReadAndNotify(archive, elevation);
  ReadAndNotify(archive, azimuth);
  ReadAndNotify(archive, animationSpeed);
  ReadFxRecord(archive);
}

void DS_BumpFX::LoadEffect(IDirect3DTexture9* mask) {
  DS_FX_Constructor::LoadEffect(mask);
  grid.BuildGrid(2, 2);
  if (DS_DocResManager* document = CurrentDocument())
    bump = document->GetImage(bumpImage, kBumpFilter, RecordClassName(typeid(*this)));
  UpdateQuad();
}

void DS_BumpFX::UpdateQuad() {
  DS_FX_Constructor::UpdateQuad();
  const float w = SceneWidth(), h = SceneHeight();
  const D3DXVECTOR3& c0 = region.corners[0].value;
  // Only corner 0, the x of corner 2 and the y of corner 3 are used. In a 1000 x 500 scene, a
  // region from (100, 50) to (600, 300) gives the origin (0.1, 0.1) and the scales (2, 2).
  const float u0 = c0.x / w, v0 = c0.y / h;
  const float du = region.corners[2].value.x / w - u0, dv = region.corners[3].value.y / h - v0;
  // A region of no width or height has no bump coordinates: the zero transform (its grid covers no
  // pixel in mode 0).
  bumpTransform = du != 0.0f && dv != 0.0f ? D3DXVECTOR4(u0, v0, 1.0f / du, 1.0f / dv) : D3DXVECTOR4(0, 0, 0, 0);
}

void DS_BumpFX::Render(DS_2D_Light& renderer) {
  if (!effect) return;
  effect->SetTexture("Background", renderer.GetLayerTexture()->Get());
  // One texel of the bump image in texture coordinates, 1/256 for 256 pixels. A size of 0 counts
  // as 1, which avoids a division by zero.
  const float step[2] = {1.0f / static_cast<float>(bump.imageWidth > 0 ? bump.imageWidth : 1),
                         1.0f / static_cast<float>(bump.imageHeight > 0 ? bump.imageHeight : 1)};
  effect->SetFloatArray("BumpStep", step, 2);
  effect->SetVector("BumpTexScale", &bumpTransform);
  const float e = elevation.radians, z = azimuth.radians;
  // Built from two angles, the vector has length 1: elevation 45 and azimuth 0 give (-0.707, 0,
  // 0.707). The ambient light below is what z lacks to 1, here 0.293.
  const float light[3] = {-std::cos(z) * std::cos(e), -std::sin(z) * std::cos(e), std::sin(e)};
  effect->SetFloatArray("LightDir", light, 3);
  effect->SetFloat("AmbientLight", 1.0f - std::sin(e));
  const float a = TimeLineAlpha();
  // The wave is moved from -1..1 to 0..1 and then faded: a wave of 0.5 with a fade of 0.8 gives
  // 0.6. A kind of 0 or below uses the fade alone.
  const float k = waveKind.value > 0 ? (WaveValue(waveKind.value + 1) + 1.0f) * 0.5f * a : a;
  float animator[2] = {amount.result, 0.0f};
  // With an amount of 10 and k = 0.6, kind 0 sends (6, 0) and kind 1 sends (10, 0.4); other kinds
  // send (10, 0), with no animation.
  if (animationKind.value == 0) animator[0] = amount.result * k;
  if (animationKind.value == 1) animator[1] = 1.0f - k;
  effect->SetFloatArray("Animator", animator, 2);
  if (IDirect3DTexture9* frame = bump.CurrentFrame()) effect->SetTexture("Bumpmap1", frame);
  if (mode.value == 0) {
    effect->SetTechnique("Main");
    renderer.DrawIndexedMesh(grid, effect.Get());
  } else {
    effect->SetTechnique("MainFX");
    renderer.DrawMesh(renderer.GetMeshNode(), effect.Get());
  }
}
